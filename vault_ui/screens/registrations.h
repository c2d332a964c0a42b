#pragma once

namespace pelmora::ui {

class ScreenCatalog;

// Each module's screen states for the screen renderer. The renderer lists the
// ones it calls (pelmora/screens/main.cpp); a module adds its function there
// when its screens land, so no placeholder definitions are needed.
void registerDesignSamples(ScreenCatalog& catalog);
void registerHelperScreens(ScreenCatalog& catalog);
void registerFrameScreens(ScreenCatalog& catalog);
void registerShellScreens(ScreenCatalog& catalog);
void registerDetailScreens(ScreenCatalog& catalog);
void registerGeneratorScreens(ScreenCatalog& catalog);
void registerEditorScreens(ScreenCatalog& catalog);
void registerAuthScreens(ScreenCatalog& catalog);
void registerQuickAccessScreens(ScreenCatalog& catalog);
void registerSettingsScreens(ScreenCatalog& catalog);
void registerItemScreens(ScreenCatalog& catalog);
void registerSyncScreens(ScreenCatalog& catalog);
void registerSharedVaultScreens(ScreenCatalog& catalog);
void registerWatchtowerScreens(ScreenCatalog& catalog);
void registerPhoneScreens(ScreenCatalog& catalog);

} // namespace pelmora::ui
