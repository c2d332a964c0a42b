#pragma once

namespace pelmora::ui {

struct RouteScreens;

// Fills the onboarding and unlock screens of the route table.
void installAuthScreens(RouteScreens& screens);

} // namespace pelmora::ui
