#pragma once

namespace pelmora::ui {
class ScreenCatalog;
}

namespace pelmora {

// The frame's own screen states: the command-line write confirmation.
void registerFrameScreens(ui::ScreenCatalog& catalog);

} // namespace pelmora
