#pragma once

#include "app_core/services/smart_paste.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora::ui {

class SettingsDialog;

// The account to fill from parsed groups: none for no group, the only group
// at once, else the one the user taps in the chooser (none on Cancel or
// dismissal).
QCoro::Task<std::optional<SmartPastePrefill>> pickSmartPasteGroup(QWidget* context, QList<SmartPastePrefill> groups);

// The chooser itself, for two groups or more; `onDone` is called once.
SettingsDialog* openSmartPasteChooser(QWidget* context, const QList<SmartPastePrefill>& groups,
                                      std::function<void(std::optional<SmartPastePrefill>)> onDone);

} // namespace pelmora::ui
