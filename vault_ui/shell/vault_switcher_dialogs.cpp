// The name dialogs of the vault switcher: "New vault" and "Rename vault".
#include "vault_ui/shell/vault_switcher.h"

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"

#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// A body that reports its layout's height for a width, so the card fits it.
class VaultNameBody : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    // Needs a layout to be installed already, since it is dereferenced unchecked. Wrapped text
    // makes the height depend on the width; a layout without that trait falls back to its
    // preferred height.
    int heightForWidth(int w) const override
    {
        return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : layout()->totalSizeHint().height();
    }
};

// Answers once: the first of submit, cancel or dismissal wins.
struct VaultNameAnswer {
    std::function<void(const std::optional<QString>&)> onResult;
    std::optional<QString> name;
    bool done = false;
    // A null pointer means no name was given, which leaves the optional empty.
    void finish(const QString* chosen)
    {
        if (done)
            return;
        // Set before the callback runs, so a callback that closes the dialog and lands here again
        // is ignored.
        done = true;
        if (chosen)
            name = *chosen;
        if (onResult)
            onResult(name);
    }
};

} // namespace

// Builds the form, opens it and returns at once; the answer arrives later through onResult, at
// most once. Both kinds share the field and the buttons, while the create form adds an explanation
// and a hint and opens wider, at 360 against 320.
SettingsDialog* openVaultNameDialog(QWidget* context, VaultNameDialogKind kind, const QString& initial,
                                    std::function<void(const std::optional<QString>&)> onResult)
{
    const bool zh = AppLocalizations::of(context).isZh();
    const bool creating = kind == VaultNameDialogKind::create;

    auto* body = new VaultNameBody;
    body->setObjectName(QStringLiteral("vaultNameBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace12);
    if (creating) {
        auto* explain = new ZavixLabel(pick(zh,
                                            u"Name your new vault. It shares your master password — one unlock opens "
                                            u"everything.",
                                            u"为新保险库起一个名字。它与其它保险库共用同一个主密码,一次解锁全部打开。"),
                                       ZavixTextStyle{ZavixTextSize::caption, 400, 0, 1.5}, ZavixColorRole::textSecondary, body);
        column->addWidget(explain);
    }
    ZavixInputOptions o;
    o.controller = new ZavixTextController(initial, body);
    if (creating)
        o.hint = pick(zh, u"e.g. Work / Family / Shared", u"例如:工作 / 家庭 / 共享");
    o.autofocus = true;
    auto* input = new ZavixInput(o, body);
    input->setObjectName(QStringLiteral("vaultNameInput"));
    column->addWidget(new ZavixField(pick(zh, u"Vault name", u"保险库名称"), input, std::nullopt, body));
    auto* error = new ZavixLabel(QString(), ZavixTextStyle{ZavixTextSize::caption, 400}, ZavixColorRole::danger, body);
    error->setObjectName(QStringLiteral("vaultNameError"));
    // Hidden until a blank name is submitted, so the card opens without room for an error.
    error->setVisible(false);
    column->addWidget(error);

    const QString title = creating ? pick(zh, u"New vault", u"新建保险库") : pick(zh, u"Rename vault", u"重命名保险库");
    SettingsDialog* dialog = SettingsDialog::open(context, title, body, creating ? 360 : 320, true);
    dialog->setObjectName(creating ? QStringLiteral("createVaultDialog") : QStringLiteral("renameVaultDialog"));
    // Shared by the submit and closed handlers, which outlive this function, so both see the same
    // done flag.
    auto answer = std::make_shared<VaultNameAnswer>();
    answer->onResult = std::move(onResult);
    QPointer<SettingsDialog> guard(dialog);
    // Serves both Enter in the field and the primary button. The closing check ignores a second
    // submit while the card is on its way out.
    auto submit = [guard, input, error, answer, creating, zh] {
        if (!guard || guard->isClosing())
            return;
        // Trimmed before the check, so "  " counts as blank and " Work " is answered as "Work".
        const QString name = input->text().trimmed();
        if (name.isEmpty()) {
            // Only the create form says why nothing happened.
            if (creating) {
                error->setText(pick(zh, u"Please enter a vault name", u"请输入保险库名称"));
                error->setVisible(true);
                input->setError(true);
                // The error line makes the body taller, so the card has to be measured again.
                guard->refit();
            }
            return;
        }
        // The name must be recorded before closing: the closed signal finishes with no name, and
        // only the first call counts.
        answer->finish(&name);
        guard->close();
    };
    QObject::connect(input, &ZavixInput::submitted, dialog, [submit](const QString&) { submit(); });
    ZavixButton* primary =
        dialog->addButton(creating ? pick(zh, u"Create", u"创建") : pick(zh, u"Save", u"保存"), true, submit);
    primary->setObjectName(QStringLiteral("vaultNameSubmit"));
    ZavixButton* cancel = dialog->addButton(pick(zh, u"Cancel", u"取消"), false, [guard] {
        if (guard)
            guard->close();
    });
    cancel->setObjectName(QStringLiteral("vaultNameCancel"));
    // Cancel, Esc and a click beside the card all close it without a name.
    QObject::connect(dialog, &SettingsDialog::closed, dialog, [answer] { answer->finish(nullptr); });
    input->focusEditor();
    return dialog;
}

// Turns the callback dialog into something a coroutine can await. The context is used only to open
// the dialog, so callers must check their own widget again once this returns.
QCoro::Task<std::optional<QString>> askVaultName(QWidget* context, VaultNameDialogKind kind, QString initial)
{
    // A flag and a text: what the dialog answered, without handing an empty
    // optional from one frame to the next.
    async::Completer<std::pair<bool, QString>> answer;
    openVaultNameDialog(context, kind, initial, [answer](const std::optional<QString>& name) {
        // "Work" becomes (true, "Work") and a cancel becomes (false, ""); the flag, not the text,
        // tells the two apart.
        answer.complete(std::pair<bool, QString>(name.has_value(), name.value_or(QString())));
    });
    const std::pair<bool, QString> result = co_await answer;
    std::optional<QString> name;
    if (result.first)
        name = result.second;
    co_return name;
}

} // namespace pelmora::ui
