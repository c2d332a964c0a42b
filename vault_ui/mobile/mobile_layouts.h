#pragma once

namespace pelmora::ui {

// Hands the vault's pages their phone layouts: the phone home and the phone
// item view. Called by whoever assembles the screens; calling it again is harmless.
void installMobileLayouts();

} // namespace pelmora::ui
