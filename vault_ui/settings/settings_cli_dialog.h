#pragma once

// The command-line tool dialog of the settings page.

#include <QString>

class QWidget;

namespace pelmora::ui {

class SettingsDialog;

// Where the tool installed beside the running executable is, or would be,
// for the install command. Never from PATH.
QString cliPathForDisplay(const QString& appDir);
// "ln -s '<path>' ~/.local/bin/pelmora", the path shell-quoted.
QString cliInstallCommand(const QString& path);
// The set-up steps for the tool beside this executable, over context.
SettingsDialog* showCliSetupDialog(QWidget* context);

} // namespace pelmora::ui
