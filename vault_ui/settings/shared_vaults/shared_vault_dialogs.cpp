/*
 * Builds the dialogs that create a shared vault, turn on sharing and rotate identity keys, and
 * wraps them, along with the add-member dialog, as awaitable calls. An opener creates a form,
 * hands it to openSharedDialog() with a primary button wired to submit(), and then fills it with
 * build() and refit(). submit() validates on the spot, marks the form busy and starts a detached
 * static coroutine that holds the form through a QPointer, because the user may close the dialog
 * while the service works. The coroutine then finishes the dialog, shows an error in it or, for
 * identities, swaps the inputs for a fingerprint view.
 */
#include "vault_ui/settings/shared_vaults/shared_vault_dialogs.h"

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/shared_vaults/shared_vault_parts.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sharing/shared_vault_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

namespace pelmora::ui {

namespace {

// The string is built on the first call and returned by reference from then on, so both forms log
// their detached work under the same prefix.
const QString& dialogsLogPrefix()
{
    static const QString prefix = QStringLiteral("Shared vault dialogs: ");
    return prefix;
}

// The secondary text colour is the default; the rotation notice passes the stronger text role
// because it sits inside a danger panel. The label belongs to the given parent.
ZavixLabel* dialogsParagraph(const QString& text, QWidget* parent, ZavixColorRole role = ZavixColorRole::textSecondary)
{
    return new ZavixLabel(text, ZavixTextStyles::small(), role, parent);
}

// ---- create a shared vault

class CreateVaultForm : public SharedDialogForm {
public:
    // Keeps a reference to the container, not a copy, so the container has to outlive the form.
    // The inputs do not exist until build() has run.
    explicit CreateVaultForm(rx::Container& container) : container_(container) {}

    // Creates the inputs that submit() dereferences without a null check, so it has to run before
    // the primary button can be pressed.
    void build()
    {
        addCaption(pick(this, u"User ID (email)", u"User ID(邮箱)"));
        userId_ = addInput(QStringLiteral("userId"), QStringLiteral("you@example.com"), false);
        addCaption(pick(this, u"Vault name", u"保险库名称"));
        name_ = addInput(QStringLiteral("vaultName"), pick(this, u"e.g. Netflix family account", u"例:Netflix 家庭账号"), false);
        addCaption(pick(this, u"Master password", u"主密码"));
        password_ = addInput(QStringLiteral("masterPassword"), pick(this, u"Master password", u"主密码"), true);
        // Comes last so that the error line follows the inputs in the column.
        addErrorLine();
    }

    // Checks the fields from top to bottom and stops at the first empty one, so one message shows
    // at a time and nothing has been started when it does.
    void submit()
    {
        const QString user = userId_->text().trimmed();
        const QString name = name_->text().trimmed();
        // The password is taken exactly as typed, since leading or trailing spaces can be part of
        // it.
        const QString password = password_->text();
        if (user.isEmpty())
            return setError(pick(this, u"Please enter your user ID (email)", u"请填写 User ID(邮箱)"));
        if (name.isEmpty())
            return setError(pick(this, u"Please enter a vault name", u"请填写保险库名称"));
        if (password.isEmpty())
            return setError(pick(this, u"Please enter your master password", u"请输入主密码"));
        const QString context = pick(this, u"Creating the shared vault", u"创建共享保险库");
        std::shared_ptr<SharedVaultService> service;
        // Reading the provider can throw. That is caught here, before setBusy(true), so the form
        // stays usable and shows the reason.
        try {
            service = container_.read(sharedVaultServiceProvider);
        } catch (...) {
            return setError(friendlyError(std::current_exception(), context, this));
        }
        // These two calls must come before run(): a QCoro task starts executing as soon as it is
        // called, so a quick failure may already clear the busy state and set an error, which
        // later calls here would overwrite.
        setBusy(true);
        setError(std::nullopt);
        // The coroutine gets a QPointer and copies of the values, so it does not depend on the
        // form staying alive. The logger goes to runDetached() because nobody awaits this task.
        runDetached(run(QPointer<SharedDialogForm>(this), service, name, user, password, context),
                    container_.read(loggerProvider), dialogsLogPrefix());
    }

private:
    // Static, with parameters passed by value: they live in the coroutine frame, so closing the
    // dialog during the await cannot leave the coroutine reading a deleted form's fields.
    static QCoro::Task<void> run(QPointer<SharedDialogForm> self, std::shared_ptr<SharedVaultService> service,
                                 QString name, QString user, QString password, QString context)
    {
        // failureOf() hands back a thrown exception as a value, with null meaning success.
        // Capturing by reference works because the captured parameters sit in this frame, which
        // stays suspended until the call ends.
        const std::exception_ptr failure = co_await async::failureOf(
            [&] { return service->createSharedVault(name, user, password); });
        // The dialog may have gone during the await, so this check has to precede each use of
        // self. Closing the dialog does not cancel the service call from here.
        if (!SharedDialogForm::stillShown(self))
            co_return;
        // Success ends the dialog with true, so the busy state is not lifted first.
        if (!failure) {
            self->finish(true);
            co_return;
        }
        // After a failure the form is released with its inputs untouched, so the user can correct
        // a field and submit again.
        self->setBusy(false);
        self->setError(friendlyError(failure, context, self));
    }

    rx::Container& container_;
    ZavixInput* userId_ = nullptr;
    ZavixInput* name_ = nullptr;
    ZavixInput* password_ = nullptr;
};

// ---- turn on sharing and rotate the identity: a form, then the new fingerprint

class IdentityForm : public SharedDialogForm {
public:
    // One class serves both flows. The rotate flag is fixed at construction and picks the inputs,
    // the checks, the service call and the texts of the result view.
    IdentityForm(rx::Container& container, bool rotate) : container_(container), rotate_(rotate) {}

    // Rotating creates password_ and consent_; turning on sharing creates userId_, password_ and
    // displayName_. The other pointers stay null, so submit() has to branch on the same flag
    // before touching them.
    void build()
    {
        if (!rotate_) {
            column()->addWidget(dialogsParagraph(
                pick(this, u"Generates a long-term identity key pair on this device. The private key is encrypted with your master password and never leaves it.",
                        u"在本机生成一对长期身份密钥。私钥用你的主密码加密后只留在本地。"),
                this));
            addCaption(pick(this, u"User ID (email)", u"User ID(邮箱)"));
            userId_ = addInput(QStringLiteral("userId"), QStringLiteral("you@example.com"), false);
            addCaption(pick(this, u"Master password", u"主密码"));
            password_ = addInput(QStringLiteral("masterPassword"), pick(this, u"Master password", u"主密码"), true);
            addCaption(pick(this, u"Display name (optional)", u"显示名(可选)"));
            displayName_ = addInput(QStringLiteral("displayName"),
                                    pick(this, u"Nickname, visible to shared vault members", u"昵称(共享保险库的成员会看到)"),
                                    false);
        } else {
            auto* box = new SyncPanel(this, ZavixColorRole::danger);
            box->setObjectName(QStringLiteral("rotateExplanation"));
            auto* inner = new QVBoxLayout(box);
            inner->setContentsMargins(kNoticeInsets);
            inner->addWidget(dialogsParagraph(
                pick(this,
                        u"When to use this: you suspect your identity private key has leaked (device stolen, malware reading local files), or you simply want to replace it.\n\n"
                        u"What happens:\n"
                        u"• A brand-new X25519 + Ed25519 key pair is generated on this device\n"
                        u"• Your old identity key is overwritten and cannot be recovered\n"
                        u"• Shared vaults you belong to are encrypted to your old public key → they become temporarily inaccessible → you'll need each vault's admin to re-invite you with your new fingerprint\n"
                        u"• Your own copy of the key in vaults you created is voided too — it isn't re-encrypted to you automatically, so an admin has to add you back",
                        u"何时用:怀疑身份私钥泄露(设备被偷 / 恶意软件读到本地文件),或想主动更换身份密钥。\n\n"
                        u"会发生什么:\n"
                        u"• 本机生成全新的 X25519 + Ed25519 密钥对\n"
                        u"• 旧的身份密钥被覆盖,无法恢复\n"
                        u"• 已加入的共享保险库都是用旧公钥加密的 → 旋转后暂时无法访问 → 你需要联系每个保险库的管理员,用新的安全指纹重新邀请你\n"
                        u"• 你自己创建的共享保险库里,属于你的那份密钥也会作废 —— 目前不会自动重新加密给你自己,需要管理员手动把你加回去"),
                box, ZavixColorRole::text));
            column()->addWidget(box);
            addCaption(pick(this, u"Master password (confirm)", u"主密码(确认)"));
            password_ = addInput(QStringLiteral("masterPassword"), pick(this, u"Master password", u"主密码"), true);
            // The box does not take on the new value by itself: the callback writes it back. It
            // captures this instead of the pointer because consent_ is assigned only after the
            // constructor returns, well before a click can arrive.
            consent_ = new ZavixCheckbox(
                false, [this](bool v) { consent_->setValue(v); },
                pick(this, u"I understand: shared vaults I belong to will be temporarily inaccessible, and each vault's admin has to re-invite me with my new fingerprint",
                        u"我已了解后果:已加入的共享保险库将暂时无法访问,需要每个保险库的管理员用新的安全指纹重新邀请我"),
                ZavixCheckboxSize::md, this);
            consent_->setObjectName(QStringLiteral("consent"));
            column()->addWidget(consent_);
        }
        addErrorLine();
    }

    // Validates according to the flow, reads both services and then hands over to run(). Each
    // early return leaves the form idle with a message.
    void submit()
    {
        const QString password = password_->text();
        QString user;
        // Stays nullopt when the name is blank, so the service can tell "no name" from a name: "
        // Ann " becomes "Ann", while "   " leaves it unset.
        std::optional<QString> displayName;
        if (rotate_) {
            // Consent is checked before the password, so a rotation cannot start without the box
            // being ticked, even when the password is filled in.
            if (!consent_->value())
                return setError(pick(this, u"Please confirm you understand the consequences — shared vaults you belong to will be temporarily inaccessible",
                                        u"请先确认已了解后果(已加入的共享保险库将暂时无法访问)"));
            if (password.isEmpty())
                return setError(pick(this, u"Please enter your master password", u"请输入主密码"));
        } else {
            user = userId_->text().trimmed();
            if (user.isEmpty())
                return setError(pick(this, u"Please enter your user ID (email)", u"请填写 User ID(邮箱)"));
            if (password.isEmpty())
                return setError(pick(this, u"Please enter your master password", u"请输入主密码"));
            const QString name = displayName_->text().trimmed();
            if (!name.isEmpty())
                displayName = name;
        }
        const QString context = rotate_ ? pick(this, u"Rotating your identity keys", u"旋转身份密钥")
                                        : pick(this, u"Turning on sharing", u"启用共享");
        std::shared_ptr<SharedVaultService> service;
        std::shared_ptr<SharedVaultDirectCalls> direct;
        // Both providers are read in one try block, so if either throws, no identity call has been
        // made and the form is not yet busy.
        try {
            service = container_.read(sharedVaultServiceProvider);
            direct = container_.read(sharedVaultDirectCallsProvider);
        } catch (...) {
            return setError(friendlyError(std::current_exception(), context, this));
        }
        // As in the other form, busy state and error are set before the task is created, because
        // the task begins running inside the call below.
        setBusy(true);
        setError(std::nullopt);
        runDetached(run(QPointer<SharedDialogForm>(this), service, direct, rotate_, user, password, displayName, context),
                    container_.read(loggerProvider), dialogsLogPrefix());
    }

    // The result view: the new fingerprint and whether others can fetch it.
    void showResult(const SharedIdentity& identity, bool published)
    {
        // Copies the identity into the form, because the parameter refers to a value in the frame
        // of run(), which ends soon after this method returns.
        identity_ = identity;
        published_ = published;
        // Empties the column first; otherwise the fingerprint would be added below the old inputs.
        clearContent();
        setDialogTitle(rotate_ ? pick(this, u"Rotated — your new fingerprint", u"已旋转 — 新的安全指纹")
                               : pick(this, u"Sharing is on — save your security fingerprint", u"已启用 — 请记下你的安全指纹"));
        column()->addWidget(dialogsParagraph(
            rotate_ ? pick(this, u"A new identity key pair has been generated. Read the new security fingerprint to the admin of every shared vault you belong to, by phone or in person, so they can re-invite you with your new public key.",
                              u"已生成新的身份密钥对。把这串新的安全指纹通过电话 / 当面告诉所有已加入的共享保险库的管理员,让他们用新公钥重新邀请你。")
                    : pick(this, u"Read this security fingerprint to the other person by phone or in person. It's how they verify you out of band before adding you as a member.",
                              u"把这串安全指纹通过电话 / 当面读给对方,作为他把你加为成员前的带外校验依据。"),
            this));
        column()->addWidget(new SharedFingerprintBox(identity.fingerprint, this));
        // There are three outcomes: published gives a success card in either flow, unpublished
        // after a rotation gives a danger card, and unpublished after turning on sharing gives a
        // warning. Rotation is graded harder because others would still be handed the old public
        // key.
        HintCard* card = nullptr;
        if (published) {
            card = new HintCard(ZavixIcons::check, HintTone::success, std::nullopt,
                                rotate_ ? pick(this, u"Your new identity key has been published to your sync storage. Others will receive the new public key the next time they fetch your identity.",
                                                  u"新的身份密钥已发布到同步存储 —— 其他人下次获取你的身份信息时就能拿到新公钥。")
                                        : pick(this, u"Your identity key has been published to your sync storage. Others can now fetch your public info and add you as a member.",
                                                  u"身份密钥已发布到同步存储 —— 其他人可以获取到你的公开信息,并把你加为成员。"),
                                this);
        } else if (rotate_) {
            card = new HintCard(ZavixIcons::alert, HintTone::danger, std::nullopt,
                                pick(this, u"Your new identity key couldn't be published to sync storage (sync may not be set up).\nUntil it is, others still get your old public key, and adding you as a member will fail verification with the new one. Configure sync under Settings → Sync settings, then come back and publish again.",
                                        u"新的身份密钥未能发布到同步存储(可能尚未配置同步)。\n在配置好同步之前,别人拿到的仍是你的旧公钥,加成员时无法用新密钥通过校验。请先在 设置 → 同步设置 里配置同步存储,再回来重新发布。"),
                                this);
        } else {
            card = new HintCard(ZavixIcons::alert, HintTone::warning, std::nullopt,
                                pick(this, u"Your identity key couldn't be published to sync storage (sync isn't set up yet).\nUntil then nobody can fetch your public key, so nobody can add you to a shared vault. Configure sync under Settings → Sync settings, then come back and publish again with your master password.",
                                        u"身份密钥未能发布到同步存储(尚未配置同步)。\n别人现在拿不到你的公钥,也就没法把你加进共享保险库。请先在 设置 → 同步设置 里配置同步存储,再回来用主密码重新发布。"),
                                this);
        }
        card->setObjectName(published ? QStringLiteral("publishedCard") : QStringLiteral("unpublishedCard"));
        column()->addWidget(card);
        // Added after a rotation whether or not publishing worked, since the old key pair is
        // replaced in both cases.
        if (rotate_)
            column()->addWidget(new HintCard(ZavixIcons::alert, HintTone::warning, std::nullopt,
                                             pick(this, u"Your old identity key pair is now void. Every vault previously shared with you must be re-encrypted to your new public key before you can open it again.",
                                                     u"旧的身份密钥对已作废 —— 此前分享给你的保险库,都要用新公钥重新加密后你才能再打开。"),
                                             this));
        // Once the identity exists the only way on is "Done".
        if (cancelButton())
            cancelButton()->hide();
        // The rotation dialog opens with a danger button; "Done" destroys nothing, so the mark is
        // taken off.
        if (primaryButton())
            primaryButton()->setDanger(false);
        // Replaces submit() as the button's action, so the rotation or set-up cannot be run a
        // second time from this view. The result is true even if publishing failed, because the
        // identity itself exists by now.
        setPrimary(pick(this, u"Done", u"完成"), [this] { finish(true); });
        // The new content differs in height from the form, so the size is worked out again once
        // everything has been added.
        refit();
    }

private:
    // Works in two stages: create or replace the identity, then publish it. A failure in the first
    // stage returns to the form, while one in the second still leads to the result view.
    static QCoro::Task<void> run(QPointer<SharedDialogForm> self, std::shared_ptr<SharedVaultService> service,
                                 std::shared_ptr<SharedVaultDirectCalls> direct, bool rotate, QString user,
                                 QString password, std::optional<QString> displayName, QString context)
    {
        // failureOf() reports just the exception, so the identity is carried out of the lambda
        // through this variable. It stays empty if the call throws.
        std::optional<SharedIdentity> identity;
        const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
            // Rotation needs nothing but the password. For that flow submit() leaves user empty
            // and displayName unset, and neither is read here.
            if (rotate) {
                QCoro::Task<SharedIdentity> call = service->rotateSelfIdentity(password);
                identity = co_await call;
            } else {
                QCoro::Task<SharedIdentity> call = service->enableSharing(user, password, displayName);
                identity = co_await call;
            }
        });
        if (!SharedDialogForm::stillShown(self))
            co_return;
        // Publishing is not attempted without a new identity. The form is released with its inputs
        // intact for another try.
        if (failure || !identity) {
            self->setBusy(false);
            self->setError(friendlyError(failure, context, self));
            co_return;
        }
        // A failed publication is no failure of the dialog: the result view explains it.
        bool published = false;
        // Must follow the identity call, as there is nothing new to publish before it. The same
        // password is used again, which is why it is kept in this frame across both awaits.
        try {
            QCoro::Task<void> publishing = direct->publishSelfIdentity(password);
            co_await publishing;
            published = true;
        } catch (...) {
            published = false;
        }
        // Checked a second time because publishing is another suspension during which the dialog
        // can be closed.
        if (!SharedDialogForm::stillShown(self))
            co_return;
        // The busy state is lifted before the view changes, because the same primary button
        // becomes "Done".
        self->setBusy(false);
        // The downcast holds because IdentityForm::submit() is where this coroutine is started,
        // with its own form as self.
        static_cast<IdentityForm*>(self.data())->showResult(*identity, published);
    }

    rx::Container& container_;
    bool rotate_;
    ZavixInput* userId_ = nullptr;
    ZavixInput* password_ = nullptr;
    ZavixInput* displayName_ = nullptr;
    ZavixCheckbox* consent_ = nullptr;
    std::optional<SharedIdentity> identity_;
    bool published_ = false;
};

// Turns a callback-style opener into an awaitable. The completer is copied into the callback, and
// completing that copy resumes the await below, so the task stays suspended until the dialog
// reports its result.
QCoro::Task<bool> awaitSharedDialog(std::function<void(std::function<void(bool)>)> open)
{
    async::Completer<bool> answer;
    open([answer](bool result) { answer.complete(result); });
    const bool result = co_await answer;
    co_return result;
}

} // namespace

// The order matters: the form is placed in its dialog first, build() then adds the inputs, and
// refit() sizes the dialog to them. The button's lambda keeps the concrete form type so that it
// can reach submit().
SettingsDialog* openCreateSharedVaultDialog(QWidget* ctx, rx::Container& container, std::function<void(bool)> onResult)
{
    auto* form = new CreateVaultForm(container);
    SettingsDialog* dialog = openSharedDialog(ctx, form, QStringLiteral("createSharedVaultDialog"),
                                              pick(ctx, u"New shared vault", u"新建共享保险库"), 460,
                                              pick(ctx, u"Create", u"创建"), false, [form] { form->submit(); },
                                              std::move(onResult));
    form->build();
    form->refit();
    return dialog;
}

// Passes false to get the set-up flow. The callback receives true once the user confirms the
// fingerprint view with "Done", not when the key pair is created.
SettingsDialog* openEnableSharingDialog(QWidget* ctx, rx::Container& container, std::function<void(bool)> onResult)
{
    auto* form = new IdentityForm(container, false);
    SettingsDialog* dialog = openSharedDialog(ctx, form, QStringLiteral("enableSharingDialog"),
                                              pick(ctx, u"Turn on sharing", u"启用共享功能"), 460,
                                              pick(ctx, u"Turn on", u"启用"), false, [form] { form->submit(); },
                                              std::move(onResult));
    form->build();
    form->refit();
    return dialog;
}

// Uses the same form in its rotation flow, with the danger flag set for the primary button.
SettingsDialog* openRotateSelfIdentityDialog(QWidget* ctx, rx::Container& container, std::function<void(bool)> onResult)
{
    auto* form = new IdentityForm(container, true);
    SettingsDialog* dialog = openSharedDialog(ctx, form, QStringLiteral("rotateIdentityDialog"),
                                              pick(ctx, u"Rotate identity keys", u"旋转身份密钥"), 480,
                                              pick(ctx, u"Rotate keys", u"旋转密钥"), true, [form] { form->submit(); },
                                              std::move(onResult));
    // Sets the title again with the second argument true. The result view later calls
    // setDialogTitle() without it, which puts that argument back to its default.
    form->setDialogTitle(pick(ctx, u"Rotate identity keys", u"旋转身份密钥"), true);
    form->build();
    form->refit();
    return dialog;
}

// The lambda may hold ctx and a reference to the container because awaitSharedDialog() invokes it
// before first suspending, so the dialog is already open when the task object is returned.
QCoro::Task<bool> showCreateSharedVaultDialog(QWidget* ctx, rx::Container& container)
{
    QCoro::Task<bool> shown = awaitSharedDialog(
        [ctx, &container](std::function<void(bool)> done) { openCreateSharedVaultDialog(ctx, container, std::move(done)); });
    const bool result = co_await shown;
    co_return result;
}

QCoro::Task<bool> showEnableSharingDialog(QWidget* ctx, rx::Container& container)
{
    QCoro::Task<bool> shown = awaitSharedDialog(
        [ctx, &container](std::function<void(bool)> done) { openEnableSharingDialog(ctx, container, std::move(done)); });
    const bool result = co_await shown;
    co_return result;
}

// Takes the id by value and copies it into the lambda, so the caller's string need not outlive the
// call.
QCoro::Task<bool> showAddSharedMemberDialog(QWidget* ctx, rx::Container& container, QString sharedVaultId)
{
    QCoro::Task<bool> shown = awaitSharedDialog([ctx, &container, sharedVaultId](std::function<void(bool)> done) {
        openAddSharedMemberDialog(ctx, container, sharedVaultId, std::move(done));
    });
    const bool result = co_await shown;
    co_return result;
}

} // namespace pelmora::ui
