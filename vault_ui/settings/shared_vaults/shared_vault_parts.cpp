/*
 * Supplies the texts, the fingerprint box and the dialog form that the shared vault screens have
 * in common. openSharedDialog() opens a dialog around a form, adds two buttons without actions and
 * hands them to the form, which from then on decides what they do from its busy flag and its
 * primary action. Callers add their content after the dialog is open and then call refit().
 * Buttons and other ways of closing all end in finish(), which reports a single answer.
 */
#include "vault_ui/settings/shared_vaults/shared_vault_parts.h"

#include "vault_ui/common/kept_column.h"
#include "vault_ui/common/selectable_text.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora::ui {

QString sharedVaultRoleLabel(bool zh, const QString& role)
{
    if (role == QLatin1String("owner"))
        return pick(zh, QStringLiteral("Owner"), QStringLiteral("所有者"));
    if (role == QLatin1String("admin"))
        return pick(zh, QStringLiteral("Admin"), QStringLiteral("管理员"));
    if (role == QLatin1String("member"))
        return pick(zh, QStringLiteral("Member"), QStringLiteral("成员"));
    // An unknown role is shown as it came instead of being hidden: "viewer" stays "viewer" in both
    // languages.
    return role;
}

QString sharedVaultRoleLabel(const QWidget* ctx, const QString& role)
{
    return sharedVaultRoleLabel(AppLocalizations::of(ctx).isZh(), role);
}

ZavixLabel* sharedVaultCaption(const QString& text, QWidget* parent)
{
    return new ZavixLabel(text, ZavixTextStyles::caption().withWeight(600), ZavixColorRole::textSecondary, parent);
}

QWidget* sharedVaultMonoText(const QString& text, bool small, QWidget* parent)
{
    QFont font = ZavixTextStyles::monospace().font();
    // One pixel smaller, but never below 10: 13 becomes 12, while 10 stays 10.
    if (small)
        font.setPixelSize(std::max(10, font.pixelSize() - 1));
    auto* mono = new SelectableText(text, font, small ? ZavixColorRole::textSecondary : ZavixColorRole::text, true, parent);
    // The name goes on the inner label, so callers can give the outer widget a name of their own
    // and the label can still be found.
    mono->label()->setObjectName(QStringLiteral("monoText"));
    return mono;
}

// ---- fingerprint box

SharedFingerprintBox::SharedFingerprintBox(QString fingerprint, QWidget* parent)
    : ThemedWidget(parent), fingerprint_(std::move(fingerprint))
{
    setObjectName(QStringLiteral("fingerprintBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSpace12, kSpace10, kSpace8, kSpace10);
    row->setSpacing(kSpace8);
    // Uses the member, because the constructor's parameter has already been moved from.
    QWidget* text = sharedVaultMonoText(fingerprint_, false, this);
    text->setObjectName(QStringLiteral("fingerprintText"));
    row->addWidget(text, 1);
    auto* button = new ZavixIconButton(ZavixIcons::copy, [this] { copy(); },
                                       pick(this, u"Copy fingerprint", u"复制安全指纹"), 28, false, this);
    button->setObjectName(QStringLiteral("copyFingerprint"));
    // Aligned to the top so that the button stays level with the first line when the fingerprint
    // wraps.
    row->addWidget(button, 0, Qt::AlignTop);
}

void SharedFingerprintBox::copy()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(fingerprint_, QClipboard::Clipboard);
    ToastManager::show(this, pick(this, u"Fingerprint copied", u"已复制安全指纹"));
}

int SharedFingerprintBox::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void SharedFingerprintBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusMd, scheme().fill, scheme().border);
}

// ---- dialog form

SharedDialogForm::SharedDialogForm(QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(kSpace8);
}

int SharedDialogForm::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void SharedDialogForm::clearContent()
{
    retireLayoutWidgets(column_);
    // The line was one of the widgets just removed, so the pointer must not be kept. error_ is
    // left alone, and a later addErrorLine() shows the same message again.
    errorLine_ = nullptr;
}

void SharedDialogForm::addCaption(const QString& text)
{
    auto* label = sharedVaultCaption(text, this);
    label->setContentsMargins(kSpace2, kSpace4, kSpace0, kSpace0);
    column_->addWidget(label);
}

ZavixInput* SharedDialogForm::addInput(const QString& name, const QString& hint, bool obscure)
{
    ZavixInputOptions o;
    o.hint = hint;
    o.obscure = obscure;
    o.onChanged = [](const QString&) {};
    auto* in = new ZavixInput(o, this);
    in->setObjectName(name);
    // setBusy() reaches only the inputs that exist when it is called, so one added during a
    // running action has to pick up the lock here.
    if (QLineEdit* line = in->lineEdit())
        line->setReadOnly(busy_);
    column_->addWidget(in);
    return in;
}

void SharedDialogForm::addErrorLine()
{
    errorLine_ = new ZavixLabel(error_.value_or(QString()), ZavixTextStyles::small(), ZavixColorRole::danger, this);
    errorLine_->setObjectName(QStringLiteral("errorText"));
    // Besides hiding an empty line, this marks its visibility as set explicitly, which is what
    // makes refit() leave it hidden.
    errorLine_->setVisible(error_.has_value());
    column_->addWidget(errorLine_);
}

void SharedDialogForm::setError(std::optional<QString> text)
{
    // Stored even when there is no error line yet; addErrorLine() reads it when the line is made.
    error_ = std::move(text);
    if (errorLine_) {
        errorLine_->setText(error_.value_or(QString()));
        errorLine_->setVisible(error_.has_value());
    }
    refit();
}

void SharedDialogForm::setBusy(bool busy)
{
    busy_ = busy;
    for (ZavixInput* in : findChildren<ZavixInput*>())
        if (QLineEdit* line = in->lineEdit())
            line->setReadOnly(busy);
    applyButtons();
}

// Both buttons must exist, as they are used here without a check. They were added with empty
// actions, and applyButtons() gives them their first real ones.
void SharedDialogForm::attach(SettingsDialog* dialog, ZavixButton* primary, ZavixButton* cancel,
                              std::function<void()> onPrimary)
{
    dialog_ = dialog;
    primary_ = primary;
    cancel_ = cancel;
    onPrimary_ = std::move(onPrimary);
    primary_->setObjectName(QStringLiteral("primaryButton"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    applyButtons();
}

void SharedDialogForm::setPrimary(const QString& label, std::function<void()> onPrimary)
{
    onPrimary_ = std::move(onPrimary);
    if (primary_)
        primary_->setLabel(label);
    // During a busy phase the new action is only stored, and it reaches the button when
    // setBusy(false) runs.
    applyButtons();
}

void SharedDialogForm::pressPrimary()
{
    // Follows the same busy rule as the button itself, so an action can't be started twice by this
    // route.
    if (!busy_ && onPrimary_)
        onPrimary_();
}

void SharedDialogForm::applyButtons()
{
    if (primary_) {
        primary_->setLoading(busy_);
        // While busy both buttons get an empty action, so a press neither repeats the work nor
        // cancels it. The stored onPrimary_ is untouched and comes back afterwards.
        primary_->setOnPressed(busy_ ? std::function<void()>() : onPrimary_);
    }
    if (cancel_)
        cancel_->setOnPressed(busy_ ? std::function<void()>() : std::function<void()>([this] { finish(false); }));
}

void SharedDialogForm::setDialogTitle(const QString& title, bool danger)
{
    if (!dialog_)
        return;
    dialog_->setAccessibleName(title);
    // The heading is found by its object name. If there is none, only the accessible name changes.
    if (auto* heading = dialog_->findChild<ZavixLabel*>(QStringLiteral("dialogTitle"))) {
        heading->setText(title);
        heading->setRole(danger ? ZavixColorRole::danger : ZavixColorRole::text);
    }
}

void SharedDialogForm::finish(bool result)
{
    if (answered_)
        return;
    // Set before the callback and the close, because closing emits closed, which calls
    // finish(false) again. With finish(true) the callback gets true, and the second call returns
    // at once without reporting false.
    answered_ = true;
    if (onResult)
        onResult(result);
    if (dialog_)
        dialog_->close();
}

// Static and given the QPointer, so it can be asked about a form that may already be deleted, for
// example after a wait.
bool SharedDialogForm::stillShown(const QPointer<SharedDialogForm>& form)
{
    return form && form->dialog_ && !form->dialog_->isClosing();
}

// Call this after any change to the content of an open dialog. Widgets whose visibility was set
// explicitly are skipped, so hidden ones stay hidden.
void SharedDialogForm::refit()
{
    // Widgets added while the dialog is open are shown at once, so the card's
    // height counts them.
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget(); w && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
    // The layout's cached sizes have to be dropped first, or the dialog would be fitted to the old
    // content.
    column_->invalidate();
    updateGeometry();
    if (dialog_)
        dialog_->refit();
}

SettingsDialog* openSharedDialog(QWidget* ctx, SharedDialogForm* form, const QString& objectName, const QString& title,
                                 int maxContentWidth, const QString& primaryLabel, bool primaryDanger,
                                 std::function<void()> onPrimary, std::function<void(bool)> onResult)
{
    // Set before the dialog opens, so an answer is never lost however early it comes.
    form->onResult = std::move(onResult);
    SettingsDialog* dialog = SettingsDialog::open(ctx, title, form, maxContentWidth, true);
    dialog->setObjectName(objectName);
    form->setAutoFillBackground(false);
    ZavixButton* primary = dialog->addButton(primaryLabel, true, {});
    primary->setDanger(primaryDanger);
    ZavixButton* cancel = dialog->addButton(pick(ctx, QStringLiteral("Cancel"), QStringLiteral("取消")), false, {});
    form->attach(dialog, primary, cancel, std::move(onPrimary));
    QPointer<SharedDialogForm> guard(form);
    // Covers a dialog closed without its buttons, which counts as a cancel. After a button press
    // finish() has already answered, and this call does nothing.
    QObject::connect(dialog, &SettingsDialog::closed, form, [guard] {
        if (guard)
            guard->finish(false);
    });
    return dialog;
}

} // namespace pelmora::ui
