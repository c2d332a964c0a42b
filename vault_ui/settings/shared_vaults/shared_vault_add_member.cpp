// The two-step add-member dialog: fetch their identity, then compare its
// fingerprint out of band and add them.
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/shared_vaults/shared_vault_dialogs.h"
#include "vault_ui/settings/shared_vaults/shared_vault_parts.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sharing/shared_vault_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

namespace pelmora::ui {

namespace {

// Runs both steps in one form. fetchIdentity and acceptNewKey go through startRefresh, whose
// coroutine stores identity_ and builds step 2; confirmAdd checks the input there and starts
// add(). The two coroutines are static and take copies plus a QPointer, because the dialog can
// close while they wait: they touch the form only after stillShown() has confirmed it.
class AddMemberForm : public SharedDialogForm {
public:
    AddMemberForm(rx::Container& container, QString vaultId) : container_(container), vaultId_(std::move(vaultId)) {}

    void buildFetchStep()
    {
        column()->addWidget(new ZavixLabel(
            pick(this, u"Enter their user ID. They must have already published their identity key to the same sync storage.",
                          u"输入对方的 User ID。对方必须已经把自己的身份密钥发布到同一个同步存储。"),
            ZavixTextStyles::small(), ZavixColorRole::textSecondary, this));
        addCaption(pick(this, u"Their user ID (email)", u"对方 User ID(邮箱)"));
        theirUserId_ = addInput(QStringLiteral("theirUserId"), QStringLiteral("friend@example.com"), false);
        addErrorLine();
    }

    void fetchIdentity()
    {
        // Trimmed, so an ID of spaces alone counts as empty and pasted blanks do not reach the
        // lookup.
        const QString user = theirUserId_->text().trimmed();
        if (user.isEmpty())
            return setError(pick(this, u"Please enter their user ID", u"请填写对方的 User ID"));
        // The pin is left in place, so a key that differs from it can come back marked as changed.
        startRefresh(user, false, pick(this, u"Fetching their identity", u"获取对方的身份信息"));
    }

    // Step 2, rebuilt whenever the identity or the choices change. Typed text
    // survives: the inputs live across rebuilds.
    void buildConfirmStep()
    {
        // Read before clearContent() takes the old inputs away, and written into the new ones
        // below. On the first build both pointers are null and the texts start empty.
        const QString ownUser = ownUserId_ ? ownUserId_->text() : QString();
        const QString password = password_ ? password_->text() : QString();
        clearContent();
        ownUserId_ = nullptr;
        password_ = nullptr;
        // identity_ must hold a value here; fetch assigns it right before calling this.
        const SharedIdentity& id = *identity_;
        setDialogTitle(pick(this, u"Add member (2 of 2) — verify the fingerprint", u"加成员(2/2)— 带外核对安全指纹"));
        QString line = id.userId;
        // An ID of u1 with the name Ann reads "u1 (Ann)"; without a name the ID stands alone.
        if (id.displayName)
            line += QStringLiteral(" (") + *id.displayName + QLatin1Char(')');
        auto* who = new ZavixLabel(line, ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, this);
        who->setObjectName(QStringLiteral("identityLine"));
        column()->addWidget(who);
        // Decided afresh from the identity on each build, so the banner goes once a refresh no
        // longer reports a changed key.
        if (identityChanged())
            column()->addWidget(buildTofuBanner(id.userId));
        column()->addWidget(new SharedFingerprintBox(id.fingerprint, this));

        auto* notice = new SyncPanel(this);
        auto* noticeRow = new QHBoxLayout(notice);
        noticeRow->setContentsMargins(kNoticeInsets);
        noticeRow->setSpacing(kSpace8);
        noticeRow->addWidget(new SyncRoleIcon(ZavixIcons::shieldAlert, 16, ZavixColorRole::warning, notice), 0, Qt::AlignTop);
        noticeRow->addWidget(new ZavixLabel(
                                 pick(this, u"Verify this security fingerprint with them over an out-of-band channel — phone, in person, or Signal. A forged fingerprint means an attacker gets access to this shared vault.",
                                               u"请通过电话 / 当面 / Signal 等带外渠道,与对方核对这串安全指纹是否一致。指纹被伪造,意味着攻击者会拿到这个共享保险库的访问权。"),
                                 ZavixTextStyles::small(), ZavixColorRole::text, notice),
                             1);
        column()->addWidget(notice);

        addCaption(pick(this, u"Your user ID", u"你的 User ID"));
        ownUserId_ = addInput(QStringLiteral("ownUserId"), QStringLiteral("you@example.com"), false);
        ownUserId_->setText(ownUser);
        addCaption(pick(this, u"Your master password", u"你的主密码"));
        password_ = addInput(QStringLiteral("masterPassword"), pick(this, u"Master password", u"主密码"), true);
        password_->setText(password);
        addCaption(pick(this, u"Role", u"角色"));
        auto* chips = new QWidget(this);
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(kNoMargins);
        chipRow->setSpacing(kSpace8);
        // The pill's callback copies value, because it runs long after this function has returned.
        // The object name is more than a label: setRole finds the pill to select by it.
        const auto chip = [&](const char16_t* en, const char16_t* zh, const QString& value) {
            auto* pill = new SyncPill(pick(this, en, zh), role_ == value, [this, value] { setRole(value); }, chips);
            pill->setObjectName(QStringLiteral("role-") + value);
            chipRow->addWidget(pill);
        };
        chip(u"Admin", u"管理员", QStringLiteral("admin"));
        chip(u"Member", u"成员", QStringLiteral("member"));
        chipRow->addStretch(1);
        column()->addWidget(chips);
        verifiedBox_ = new ZavixCheckbox(
            verified_, [this](bool v) { setVerified(v); },
            pick(this, u"I have verified this fingerprint with them out of band", u"我已通过带外渠道与对方核对了安全指纹"),
            ZavixCheckboxSize::md, this);
        verifiedBox_->setObjectName(QStringLiteral("verified"));
        column()->addWidget(verifiedBox_);
        addErrorLine();
        // Replaces the first step's action, fetchIdentity, which reads an input that is no longer
        // part of this step.
        setPrimary(pick(this, u"Add", u"加入"), [this] { confirmAdd(); });
        refit();
    }

    // Updates the pills in place instead of rebuilding the step, so the inputs are not touched.
    // For "admin", the pill named role-admin is selected and the other deselected; a value
    // matching no pill would leave both off.
    void setRole(const QString& value)
    {
        role_ = value;
        for (SyncPill* pill : findChildren<SyncPill*>())
            pill->setSelected(pill->objectName() == QStringLiteral("role-") + value);
    }
    void setVerified(bool value)
    {
        verified_ = value;
        // Before step 2 there is no box yet; the stored value is then used when the box is
        // created.
        if (verifiedBox_)
            verifiedBox_->setValue(value);
    }
    const QString& role() const { return role_; }
    // Only the exact status "changed" counts. No identity yet, or an identity without a status,
    // gives false.
    bool identityChanged() const { return identity_ && identity_->pinStatus == std::optional<QString>(QStringLiteral("changed")); }

    // The checks run in a fixed order (own ID, password, pinned key, tick box) and the first that
    // fails shows its message and ends the attempt, so nothing is sent until all four hold.
    void confirmAdd()
    {
        const QString ownUser = ownUserId_->text().trimmed();
        // Unlike the user ID the password is not trimmed, as blanks can be part of it.
        const QString password = password_->text();
        if (ownUser.isEmpty())
            return setError(pick(this, u"Please enter your own user ID", u"请填写你自己的 User ID"));
        if (password.isEmpty())
            return setError(pick(this, u"Please enter your master password", u"请输入主密码"));
        // A key that differs from the pinned one is added only after it was
        // accepted: ticking the box alone must not let a swapped key in.
        if (identityChanged())
            return setError(pick(this, u"Their public key doesn't match what's on file. Verify the new fingerprint with them, then accept the new key before adding them",
                                          u"对方的公钥与本机记录不一致。请先带外核对新的安全指纹并接受新公钥,再加入"));
        if (!verified_)
            return setError(pick(this, u"Please tick the box confirming you verified the fingerprint out of band",
                                          u"请先勾选「我已通过带外渠道与对方核对了安全指纹」"));
        const QString context = pick(this, u"Adding the member", u"添加成员");
        std::shared_ptr<SharedVaultService> service;
        // Reading the provider can throw. It is caught before setBusy(true), so the form shows the
        // error and stays usable.
        try {
            service = container_.read(sharedVaultServiceProvider);
        } catch (...) {
            return setError(friendlyError(std::current_exception(), context, this));
        }
        // Must come before add() is called: a QCoro task starts running at the call and may fail
        // without ever suspending. Set afterwards, these two lines would wipe out its error and
        // leave the form busy.
        setBusy(true);
        setError(std::nullopt);
        // The identity is copied into the coroutine, so the keys sent are those held at the moment
        // of the press.
        runDetached(add(QPointer<SharedDialogForm>(this), service, vaultId_, ownUser, password, role_, *identity_, context),
                    container_.read(loggerProvider), QStringLiteral("Add member: "));
    }

    // Adds nobody by itself. It forgets the stored key, fetches the identity again and rebuilds
    // step 2 with the fingerprint that came back, after which the user still has to press Add.
    void acceptNewKey()
    {
        if (identity_)
            startRefresh(identity_->userId, true,
                         pick(this, u"Refreshing their identity", u"刷新对方的身份信息"));
    }

    const std::optional<SharedIdentity>& identity() const { return identity_; }

private:
    // Shown only for a changed key. Its button is the way past the check in confirmAdd that
    // otherwise refuses such a key.
    QWidget* buildTofuBanner(const QString& userId)
    {
        auto* banner = new SyncPanel(this, ZavixColorRole::danger);
        banner->setObjectName(QStringLiteral("tofuWarning"));
        auto* col = new QVBoxLayout(banner);
        col->setContentsMargins(kNoticeInsets);
        col->setSpacing(kSpace6);
        auto* head = new QHBoxLayout;
        head->setSpacing(kSpace8);
        head->addWidget(new SyncRoleIcon(ZavixIcons::shieldAlert, 16, ZavixColorRole::danger, banner), 0, Qt::AlignTop);
        head->addWidget(new ZavixLabel(pick(this, u"Warning: their public key doesn't match what's on file",
                                                     u"警告:对方的公钥与本机记录不一致"),
                                       ZavixTextStyles::small().withWeight(600), ZavixColorRole::danger, banner),
                        1);
        col->addLayout(head);
        col->addWidget(new ZavixLabel(
            pick(this,
                          u"This device remembers a different public key for %1, and the one just fetched is new. That can mean:\n"
                          u"  • They switched devices or reset their identity key (legitimate)\n"
                          u"  • Their identity document on the sync layer was swapped by someone in the middle (an attack)\n\n"
                          u"Verify the new security fingerprint with them out of band, by phone or in person. If it really was a device change, tap \"Accept the new key\" to overwrite what's stored here; otherwise cancel and contact them.",
                          u"本机记录的 %1 是另一把公钥,这次取到的是新的。可能是:\n"
                          u"  • 对方换了设备 / 重置了身份密钥(合法)\n"
                          u"  • 同步层的身份文档被中间人替换(攻击)\n\n"
                          u"请带外(电话 / 当面)与对方核对新的安全指纹。确认确实是换设备后,点「接受新公钥」覆盖本机记录;否则请取消并联系对方。")
                .arg(userId),
            ZavixTextStyles::small(), ZavixColorRole::text, banner));
        ZavixButton::Options o;
        o.variant = ZavixButtonVariant::secondary;
        o.size = ZavixButtonSize::sm;
        auto* accept = new ZavixButton(pick(this, u"Accept the new key (they did switch devices)", u"接受新公钥(对方确实换了设备)"),
                                       [this] { acceptNewKey(); }, o, banner);
        accept->setObjectName(QStringLiteral("acceptNewKey"));
        auto* acceptRow = new QHBoxLayout;
        acceptRow->addStretch(1);
        acceptRow->addWidget(accept);
        col->addLayout(acceptRow);
        return banner;
    }

    // Fetches (after forgetting the pin, when accepting) and shows step 2.
    void startRefresh(const QString& userId, bool clearPin, const QString& context)
    {
        // Both handles are read here and passed on by value, so the services stay alive until the
        // coroutine ends, even if the dialog is gone by then.
        std::shared_ptr<SharedVaultService> service;
        std::shared_ptr<SharedVaultDirectCalls> direct;
        try {
            service = container_.read(sharedVaultServiceProvider);
            // A null direct is how fetch knows that the pin has to stay.
            if (clearPin)
                direct = container_.read(sharedVaultDirectCallsProvider);
        } catch (...) {
            return setError(friendlyError(std::current_exception(), context, this));
        }
        // Before the call to fetch(), for the same reason as in confirmAdd: the task starts at
        // once and may already report an error.
        setBusy(true);
        setError(std::nullopt);
        runDetached(fetch(QPointer<SharedDialogForm>(this), service, direct, userId, context),
                    container_.read(loggerProvider), QStringLiteral("Add member: "));
    }

    // userId is a copy on purpose: acceptNewKey passes a reference into identity_, which is
    // overwritten at the end of this coroutine.
    static QCoro::Task<void> fetch(QPointer<SharedDialogForm> self, std::shared_ptr<SharedVaultService> service,
                                   std::shared_ptr<SharedVaultDirectCalls> direct, QString userId, QString context)
    {
        std::optional<SharedIdentity> fetched;
        // The lambda captures by reference, which holds because this coroutine stays suspended,
        // with its locals alive, until the lambda's task is done. Exceptions from either call come
        // back as failure instead of leaving the coroutine.
        const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
            // The pin goes first, so that the fetch after it is not compared with the old key. If
            // clearing throws, the fetch is skipped.
            if (direct) {
                QCoro::Task<void> clearing = direct->clearIdentityPin(userId);
                co_await clearing;
            }
            QCoro::Task<SharedIdentity> fetching = service->fetchRemoteIdentity(userId);
            fetched = co_await fetching;
        });
        // The dialog may have closed during the wait; the result is then dropped without touching
        // the form.
        if (!SharedDialogForm::stillShown(self))
            co_return;
        // The cast holds because startRefresh, the one caller, passes its own this.
        auto* form = static_cast<AddMemberForm*>(self.data());
        form->setBusy(false);
        // identity_ and the step on screen stay as they were, so a failed first fetch leaves step
        // 1 open for another try, and a failed accept leaves the banner in place.
        if (failure || !fetched) {
            form->setError(friendlyError(failure, context, form));
            co_return;
        }
        // Stored before the build, which reads everything it shows about the other person from
        // identity_.
        form->identity_ = *fetched;
        form->buildConfirmStep();
    }

    static QCoro::Task<void> add(QPointer<SharedDialogForm> self, std::shared_ptr<SharedVaultService> service,
                                 QString vaultId, QString ownUser, QString password, QString role,
                                 SharedIdentity identity, QString context)
    {
        // Here the lambda just returns the service's task. The service pointer and the arguments
        // it refers to live in this coroutine's frame until the wait is over.
        const std::exception_ptr failure = co_await async::failureOf([&] {
            // The closing true is a constant because confirmAdd has already turned back an
            // unticked box.
            return service->addSharedMember(vaultId, ownUser, password, role, identity.userId, identity.identityKey1,
                                            identity.identityKey2, true);
        });
        if (!SharedDialogForm::stillShown(self))
            co_return;
        if (!failure) {
            self->finish(true);
            co_return;
        }
        // Busy is lifted only on failure, where the form stays open with its fields as typed and
        // Add can be pressed again.
        self->setBusy(false);
        self->setError(friendlyError(failure, context, self));
    }

    rx::Container& container_;
    QString vaultId_;
    ZavixInput* theirUserId_ = nullptr;
    // This and password_ point at the inputs of the latest step 2 build only, and are null before
    // it.
    ZavixInput* ownUserId_ = nullptr;
    ZavixInput* password_ = nullptr;
    ZavixCheckbox* verifiedBox_ = nullptr;
    // Must equal the value of one of the chips, as that decides which pill starts selected. The
    // string goes to addSharedMember unchanged.
    QString role_ = QStringLiteral("member");
    bool verified_ = false;
    // Empty until the first successful fetch, then replaced as a whole by each later one.
    std::optional<SharedIdentity> identity_;
};

} // namespace

// Opens the dialog on step 1 with Next bound to fetchIdentity; buildConfirmStep later swaps title
// and button for those of step 2.
SettingsDialog* openAddSharedMemberDialog(QWidget* ctx, rx::Container& container, QString sharedVaultId,
                                          std::function<void(bool)> onResult)
{
    auto* form = new AddMemberForm(container, std::move(sharedVaultId));
    SettingsDialog* dialog = openSharedDialog(ctx, form, QStringLiteral("addMemberDialog"),
                                              pick(ctx, u"Add member (1 of 2)", u"加成员(1/2)"), 480,
                                              pick(ctx, u"Next", u"下一步"), false, [form] { form->fetchIdentity(); },
                                              std::move(onResult));
    form->buildFetchStep();
    // Called once the fields are in, as at the end of buildConfirmStep, because the content has
    // just changed.
    form->refit();
    return dialog;
}

} // namespace pelmora::ui
