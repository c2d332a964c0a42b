#pragma once

#include "vault_ui/settings/settings_sub_page.h"

#include "app_core/services/sharing/shared_vault_service.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

class QVBoxLayout;

namespace pelmora::ui {


class KeptColumn;
class SettingsDialog;

// A role in its colour on a light tint of it: accent for owners, success for
// admins, the secondary text colour for anything else.
class SharedRoleBadge : public ThemedWidget {
    Q_OBJECT
public:
    explicit SharedRoleBadge(QString role, QWidget* parent = nullptr);
    const QString& role() const { return role_; }
    ZavixColorRole colorRole() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString role_;
};

// The screen at "/settings/shared-vaults/<id>": the members of one shared
// vault, adding them, and removing them in two strengths.
class SharedVaultMembersPage : public SettingsSubPage {
    Q_OBJECT
public:
    SharedVaultMembersPage(rx::Container& container, QString sharedVaultId, QWidget* parent = nullptr);
    ~SharedVaultMembersPage() override;

    const QString& sharedVaultId() const { return id_; }

    // The page's flows, public for the renderer and tests.
    void addMember();
    void showMemberMenu(const SharedMember& member);
    // The confirmation of each strength; on confirm, the credentials dialog.
    SettingsDialog* confirmSoftRevoke(const SharedMember& member);
    SettingsDialog* confirmHardRevoke(const SharedMember& member);
    SettingsDialog* openCredentials(const SharedMember& member, bool hard);

private:
    QString barTitle() const override;
    void rebuild() override;
    QWidget* buildHeader();
    QWidget* buildMembersCard(const QList<SharedMember>& members);
    QWidget* buildMemberRow(const SharedMember& member, bool divider, QWidget* parent);
    QWidget* buildErrorCard(std::exception_ptr error);
    QString failureText(std::exception_ptr error) const;
    static QCoro::Task<void> runAdd(QPointer<SharedVaultMembersPage> self);
    static QCoro::Task<void> runMenu(QPointer<SharedVaultMembersPage> self, SharedMember member);
    static QCoro::Task<void> runRevoke(QPointer<SharedVaultMembersPage> self, std::shared_ptr<SharedVaultDirectCalls> direct,
                                       QString ownUserId, QString password, QString vaultId, QString memberUserId,
                                       bool hard);

    rx::Container& container_;
    QString id_;
    QWidget* content_ = nullptr;
    std::unique_ptr<KeptColumn> kept_;
    rx::AsyncValue<QList<SharedMember>> shown_ = rx::AsyncValue<QList<SharedMember>>::loading();
};

} // namespace pelmora::ui
