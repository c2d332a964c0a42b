#pragma once

// The dialogs the settings page opens: keyboard shortcuts and the master
// password change.

class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

class SettingsDialog;

// The keyboard shortcuts, the quick-access one as chosen in the settings.
SettingsDialog* showShortcutsDialog(QWidget* context, rx::Container& container);
// Changes the master password, then locks the vault.
SettingsDialog* showChangeMasterPasswordDialog(QWidget* context, rx::Container& container);

} // namespace pelmora::ui
