/*
 * Builds two dialogs: a fixed table of keyboard shortcuts and the form that changes the master
 * password. The form's state and steps live in ChangePasswordFlow, a child of the dialog. Its
 * submit() checks the fields and starts a coroutine, which may ask for a biometric confirmation,
 * changes the password, turns biometric unlock off and marks the vault as locked. The user can
 * close the dialog while parts of this wait, so the coroutine checks that it still exists before
 * touching it.
 */
#include "vault_ui/settings/settings_dialogs.h"

#include "vault_ui/common/settings_dialog_body.h"

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_labels.h"
#include "vault_ui/utils/biometric_confirm.h"
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/auth_state.h"
#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/quick_access/key_labels.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

SettingsDialog* showShortcutsDialog(QWidget* context, rx::Container& container)
{
    // Read once when the dialog opens, so a choice made later shows the next time it is opened.
    // The automatic choice appears as its translated text, not as a key.
    const QString first = platformKeyLabel(hotkeyChoiceText(AppLocalizations::of(context), container.read(hotkeyChoiceProvider)), ControlGlyph::super);
    // Both texts point at string literals, which live as long as the program; the key is a QString
    // because most are computed by platformKeyLabel.
    struct Line {
        QString key;
        const char16_t* en;
        const char16_t* zh;
    };
    // Combinations with a modifier go through platformKeyLabel to suit the platform, while plain
    // keys are written as shown. A new entry needs no other change, as the loop below gives each
    // one its own row.
    const Line lines[] = {
        {first, u"Open Quick Access (global)", u"打开 Quick Access(全局)"},
        {platformKeyLabel(QStringLiteral("⌘F")), u"Focus the search box", u"聚焦搜索框"},
        {platformKeyLabel(QStringLiteral("⌘N")), u"New login", u"新建登录"},
        {platformKeyLabel(QStringLiteral("⌘E")), u"Edit the selected item", u"编辑选中条目"},
        {platformKeyLabel(QStringLiteral("⌘⇧C")), u"Copy the selected item's password", u"复制选中条目密码"},
        {platformKeyLabel(QStringLiteral("⌘L")), u"Lock now", u"立即锁定"},
        {platformKeyLabel(QStringLiteral("⌘↵")), u"Save (item editor)", u"保存(编辑条目)"},
        {QStringLiteral("↑ ↓"), u"Move through items and commands", u"在列表 / 命令间移动"},
        {QStringLiteral("↵"), u"Quick Access: copy password / run command", u"Quick Access:复制密码 / 执行命令"},
        {QStringLiteral("/"), u"Quick Access: command mode", u"Quick Access:命令模式"},
        {QStringLiteral("Esc"), u"Close dialog / cancel", u"关闭弹框 / 取消"},
        {platformKeyLabel(QStringLiteral("⌃⇧L")), u"Browser extension: fill the current page", u"浏览器扩展:填充当前页"},
    };
    auto* body = new SettingsDialogBody;
    body->setObjectName(QStringLiteral("shortcuts"));
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(kNoMargins);
    grid->setHorizontalSpacing(kSpace14);
    grid->setVerticalSpacing(kSpace8);
    grid->setColumnMinimumWidth(0, 150);
    grid->setColumnStretch(1, 1);
    int r = 0;
    for (const Line& line : lines) {
        auto* key = new ZavixLabel(line.key, ZavixTextStyles::body().withWeight(700), ZavixColorRole::text, body);
        key->setObjectName(QStringLiteral("key"));
        grid->addWidget(key, r, 0, Qt::AlignTop);
        grid->addWidget(new ZavixLabel(pick(context, line.en, line.zh), ZavixTextStyles::body(),
                                       ZavixColorRole::textSecondary, body),
                        r, 1, Qt::AlignTop);
        ++r;
    }
    SettingsDialog* dialog =
        SettingsDialog::open(context, pick(context, u"Keyboard shortcuts", u"键盘快捷键"), body, 360, true);
    dialog->setObjectName(QStringLiteral("shortcutsDialog"));
    dialog->addButton(pick(context, u"Done", u"完成"), true, [dialog] { dialog->close(); });
    return dialog;
}

namespace {

// The change-master-password dialog's own state and steps.
class ChangePasswordFlow : public QObject {
public:
    // Being the dialog's child, the flow is deleted along with it. The page is kept separately
    // because the final toast is shown there once the dialog has closed.
    ChangePasswordFlow(SettingsDialog* dialog, QWidget* page, rx::Container& container)
        : QObject(dialog), dialog_(dialog), page_(page), container_(&container)
    {
    }

    // The widgets belong to the dialog and its body; the flow only points at them.
    // showChangeMasterPasswordDialog has to set all six before submit() can run, as none is
    // checked for null.
    ZavixInput* current = nullptr;
    ZavixInput* next = nullptr;
    ZavixInput* confirm = nullptr;
    ZavixLabel* error = nullptr;
    ZavixButton* change = nullptr;
    ZavixButton* cancel = nullptr;

    void showError(const QString& text)
    {
        // An empty text clears the message and hides the label, so showError({}) also serves as
        // the reset.
        error->setText(text);
        error->setVisible(!text.isEmpty());
        // Showing or hiding the message changes the body's height, which the card does not follow
        // until it is refitted.
        dialog_->refit();
    }

    // Cancel's enabled state is also what the Escape handler looks at, so disabling it here blocks
    // both ways out while the change runs.
    void setBusy(bool busy)
    {
        busy_ = busy;
        change->setLoading(busy);
        change->setEnabled(!busy);
        cancel->setEnabled(!busy);
    }

    void submit()
    {
        // Enter in the last field calls submit() directly, so a disabled button alone would not
        // stop it.
        if (busy_)
            return;
        const QString cur = current->text();
        const QString nxt = next->text();
        // The confirmation field is not tested here: if it alone is empty, it differs from the new
        // password and the next check reports a mismatch.
        if (cur.isEmpty() || nxt.isEmpty())
            return showError(pick(dialog_, u"Please fill in all fields", u"请填完所有字段"));
        if (nxt != confirm->text())
            return showError(pick(dialog_, u"The two new passwords do not match", u"两次新密码不一致"));
        // Compared last, so this message appears only when both new entries already agree.
        if (nxt == cur)
            return showError(pick(dialog_, u"The new password must differ from the old one", u"新密码不能与旧密码相同"));
        // The coroutine outlives this call. It takes both passwords by value, so they sit in its
        // own frame whatever happens to the fields.
        runDetached(run(this, cur, nxt), container_->read(loggerProvider),
                    QStringLiteral("Settings: change master password failed: "));
    }

private:
    static QCoro::Task<void> run(ChangePasswordFlow* flow, QString cur, QString nxt)
    {
        // These guarded pointers are copied out because the flow can be deleted during a co_await.
        // As the flow is the dialog's child, finding the dialog alive also means the flow may be
        // used.
        QPointer<SettingsDialog> dialog(flow->dialog_);
        QPointer<QWidget> page(flow->page_);
        rx::Container* c = flow->container_;
        // Asked only while biometric unlock is on; the typed current password
        // is checked by the core anyway.
        bool confirmed = true;
        try {
            QCoro::Task<BiometricCapability> ask = c->read(biometricServiceProvider)->capability();
            const BiometricCapability cap = co_await ask;
            // Where biometrics are unavailable or switched off, confirmed stays true and the typed
            // password alone decides. The dialog is tested as well, since it may have closed
            // during the wait above.
            if (cap.available && cap.enabled && dialog) {
                QCoro::Task<bool> check = requireBiometricConfirm(dialog, *c, pick(dialog, u"Change master password", u"修改主密码"));
                confirmed = co_await check;
            }
        } catch (...) {
            // An exception from the capability query or from the prompt counts as a refusal, so
            // the change never goes ahead on an unclear answer.
            confirmed = false;
        }
        // If the dialog was closed during the confirmation, this ends the run before anything has
        // been changed.
        if (!dialog)
            co_return;
        if (!confirmed) {
            flow->showError(pick(dialog, u"Authentication cancelled — action not performed", u"已取消身份验证 — 操作未执行"));
            co_return;
        }
        // Removes the message of an earlier attempt before the button shows that work is under
        // way.
        flow->showError({});
        flow->setBusy(true);
        // The lambda refers to locals of this coroutine, which stay alive because it is awaited
        // right here. The order matters: when changeMasterPassword throws, the two steps after it
        // are skipped, so biometric unlock stays on and the vault stays open.
        const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
            QCoro::Task<void> changePw = c->notifier(authServiceProvider).changeMasterPassword(cur, nxt);
            co_await changePw;
            QCoro::Task<void> off = c->read(biometricServiceProvider)->disable();
            co_await off;
            c->set(isUnlockedProvider, false);
        });
        // A null exception_ptr means success. On failure the typed text is left in the fields and
        // the buttons come back, so the user can correct one entry and try again.
        if (failure) {
            if (!dialog)
                co_return;
            flow->showError(changeFailureText(dialog, failure));
            flow->setBusy(false);
            co_return;
        }
        // The dialog can be gone by now; the change stands, and the toast is left out too.
        if (!dialog)
            co_return;
        dialog->close();
        // Shown on the page, which has its own guard because it can disappear independently of the
        // dialog.
        if (page)
            ToastManager::show(page, pick(page, u"Master password changed — please unlock with the new password",
                                         u"主密码已修改 — 请用新密码重新解锁"));
    }

    // By the failure's kind, never by its wording.
    static QString changeFailureText(const QWidget* ctx, std::exception_ptr failure)
    {
        // Rethrowing is how the type behind an exception_ptr is reached. An AuthException of
        // another kind leaves its handler without returning and gets the general text below, as
        // does any other exception.
        try {
            std::rethrow_exception(failure);
        } catch (const AuthException& e) {
            if (e.error().kind == AuthErrorKind::invalidCredentials)
                return pick(ctx, u"The current password is incorrect", u"旧密码错误");
        } catch (...) {
        }
        // The core's reason, in the interface language where its kind is known.
        return pick(ctx, u"Could not change password: ", u"修改失败:") + friendlyError(failure, ErrorContext::none, ctx);
    }

    QPointer<SettingsDialog> dialog_;
    QPointer<QWidget> page_;
    // Not guarded like the two above: the container has to outlive the flow and any coroutine
    // still running.
    rx::Container* container_;
    // True from the start of the change until it fails. Success does not reset it, because the
    // dialog then closes.
    bool busy_ = false;
};

} // namespace

// The order of construction follows from who needs whom: the body with its fields comes first,
// then the dialog that shows it, then the flow that needs the dialog, and last the buttons, whose
// handlers need the flow.
SettingsDialog* showChangeMasterPasswordDialog(QWidget* context, rx::Container& container)
{
    auto* body = new SettingsDialogBody;
    body->setObjectName(QStringLiteral("changeMasterPassword"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace12);
    column->addWidget(new ZavixLabel(pick(context, u"After changing, the vault will be locked. Please unlock with the new password.",
                                         u"改完后会锁定保险库,请用新密码重新解锁。"),
                                     ZavixTextStyles::body(), ZavixColorRole::textSecondary, body));
    // Makes one masked input with a text controller of its own, so the three fields do not share
    // their text. The body owns the controllers.
    const auto input = [body](const QString& name) {
        ZavixInputOptions o;
        // Without a controller the input would only show a value and take no typing.
        o.controller = new ZavixTextController(QString(), body);
        o.monospace = true;
        o.obscure = true;
        auto* in = new ZavixInput(o, body);
        in->setObjectName(name);
        return in;
    };
    ZavixInput* current = input(QStringLiteral("current"));
    ZavixInput* next = input(QStringLiteral("new"));
    ZavixInput* confirm = input(QStringLiteral("confirm"));
    column->addWidget(new ZavixField(pick(context, u"Current master password", u"旧主密码"), current));
    column->addWidget(new ZavixField(pick(context, u"New master password", u"新主密码"), next));
    column->addWidget(new ZavixField(pick(context, u"Confirm new master password", u"确认新主密码"), confirm));
    auto* error = new ZavixLabel(QString(), ZavixTextStyles::caption(), ZavixColorRole::danger, body);
    error->setObjectName(QStringLiteral("error"));
    // Hidden until showError has something to say, so it takes no room in the card's first height.
    error->hide();
    column->addWidget(error);

    SettingsDialog* dialog =
        SettingsDialog::open(context, pick(context, u"Change master password", u"修改主密码"), body, 380, false);
    dialog->setObjectName(QStringLiteral("changeMasterPasswordDialog"));
    auto* flow = new ChangePasswordFlow(dialog, context, container);
    flow->current = current;
    flow->next = next;
    flow->confirm = confirm;
    flow->error = error;
    flow->change = dialog->addButton(pick(context, u"Change", u"修改"), true, [flow] { flow->submit(); });
    flow->cancel = dialog->addButton(pick(context, u"Cancel", u"取消"), false, [dialog] { dialog->close(); });
    // Enter moves down the fields and, in the last, changes as the button does.
    QObject::connect(current, &ZavixInput::submitted, next, [next] { next->focusEditor(); });
    QObject::connect(next, &ZavixInput::submitted, confirm, [confirm] { confirm->focusEditor(); });
    QObject::connect(confirm, &ZavixInput::submitted, dialog, [flow] { flow->submit(); });
    // Escape is Cancel: never while the change runs.
    dialog->setOnEscape([flow, dialog] {
        // setBusy disables Cancel during the change, so its state tells whether closing is
        // allowed.
        if (flow->cancel->isEnabled())
            dialog->close();
    });
    flow->change->setObjectName(QStringLiteral("change"));
    // The typed passwords do not outlive the dialog.
    QObject::connect(dialog, &SettingsDialog::closed, dialog, [current, next, confirm] {
        // The inputs still exist at this point, because close() emits closed() before it closes
        // the layer. This runs for each way of closing: Cancel, Escape and success.
        current->setText(QString());
        next->setText(QString());
        confirm->setText(QString());
    });
    current->focusEditor();
    return dialog;
}

} // namespace pelmora::ui
