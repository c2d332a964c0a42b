#pragma once

// The dialog in which the person picks, item by item, whether the local or
// the remote version of a conflicting item wins.

#include "app_core/services/sync/sync_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora::ui {

class SettingsDialog;

// YYYY-MM-DD HH:MM in local time, the year unpadded.
QString formatConflictTime(const QDateTime& time);
// The first 8 characters of an item id (the whole id when shorter).
QString shortConflictItemId(const QString& id);

// One decision per distinct item id, all "local" to begin with, in list order.
SyncDecisionList initialConflictDecisions(const QList<PendingConflict>& pending);

// Opens the dialog (a click beside it does not close it). `onResult` gets the
// decisions for "Apply & sync", or none for "Cancel".
SettingsDialog* openSyncConflictDialog(QWidget* ctx, const QList<PendingConflict>& pending,
                                       std::function<void(std::optional<SyncDecisionList>)> onResult);
QCoro::Task<std::optional<SyncDecisionList>> showSyncConflictDialog(QWidget* ctx, QList<PendingConflict> pending);

} // namespace pelmora::ui
