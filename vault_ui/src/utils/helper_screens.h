#pragma once

namespace pelmora::ui {

class ScreenCatalog;

// The outcome toasts, the copy toast and the master-password dialog, for the
// screen renderer.
void registerHelperScreens(ScreenCatalog& catalog);

} // namespace pelmora::ui
