#pragma once

#include "app_core/services/vault/smart_paste.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora::ui {

// Wipes and empties parsed groups: pasted text never outlives its use.
void wipeSmartPasteGroups(QList<SmartPastePrefill>& groups);

// The account to fill from parsed groups: none for no group, the only group
// at once, else the one the user taps in the chooser (none on Cancel or
// dismissal).
QCoro::Task<std::optional<SmartPastePrefill>> pickSmartPasteGroup(QWidget* context, QList<SmartPastePrefill> groups);

// The chooser itself, for two groups or more: a dialog, or a bottom sheet on
// the phone layout. `onDone` is called once. Returns the dialog or the sheet.
QWidget* openSmartPasteChooser(QWidget* context, const QList<SmartPastePrefill>& groups,
                              std::function<void(std::optional<SmartPastePrefill>)> onDone);

} // namespace pelmora::ui
