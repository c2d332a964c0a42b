#pragma once

// The dialogs of the shared-vault screens: create a shared vault, turn on
// sharing, rotate the own identity keys, and add a member. Each `open…`
// returns the dialog at once and reports its result (true only for success)
// once; each `show…` awaits it.

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace pelmora::ui {

class SettingsDialog;

SettingsDialog* openCreateSharedVaultDialog(QWidget* ctx, rx::Container& container, std::function<void(bool)> onResult);
SettingsDialog* openEnableSharingDialog(QWidget* ctx, rx::Container& container, std::function<void(bool)> onResult);
SettingsDialog* openRotateSelfIdentityDialog(QWidget* ctx, rx::Container& container,
                                             std::function<void(bool)> onResult);
SettingsDialog* openAddSharedMemberDialog(QWidget* ctx, rx::Container& container, QString sharedVaultId,
                                          std::function<void(bool)> onResult);

QCoro::Task<bool> showCreateSharedVaultDialog(QWidget* ctx, rx::Container& container);
QCoro::Task<bool> showEnableSharingDialog(QWidget* ctx, rx::Container& container);
QCoro::Task<bool> showAddSharedMemberDialog(QWidget* ctx, rx::Container& container, QString sharedVaultId);

} // namespace pelmora::ui
