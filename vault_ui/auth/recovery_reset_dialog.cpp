/*
 * Shows a modal card on its own overlay layer, where a user sets a new master password with a
 * recovery key or erases the local data. open() builds card and layer; the controls lead to
 * submit() or eraseLocal(), which check the state and start a detached coroutine that does the
 * work. busy_ keeps a second operation from starting, and done_ marks the dialog as settled. The
 * coroutines test a QPointer and done_ after each wait, because the dialog may be dismissed or
 * destroyed meanwhile. The result callback is handed out by finish() or, failing that, by the
 * destructor.
 */
#include "vault_ui/auth/recovery_reset_dialog.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

const ZavixDialogMetrics& kM = kDialogMetrics;

} // namespace

// Centres the card in the overlay, sized from the card's own height-for-width, and paints the
// floating shadow behind it. A dismissal is passed to the card, which settles the result and
// closes the layer from finish().
class RecoveryLayer : public OverlayLayer {
public:
    RecoveryLayer(QWidget* context, RecoveryResetDialog* card)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, kM.motion), card_(card)
    {
        setAccessibleName(pick(context, u"Dismiss", u"关闭"));
        setContent(card);
        // The card is the connection's context object, so Qt drops the connection when the card is
        // destroyed. dismiss() does not look at busy_: a dismissal during a running call is
        // accepted, and the coroutine finds done_ set when it resumes.
        connect(this, &OverlayLayer::dismissed, card, [card] { card->dismiss(); });
    }
    // Needed after the card's height changes, since contentGeometry() reads that height. The
    // repaint lets the shadow follow the new rectangle.
    void refit()
    {
        relayout();
        update();
    }

protected:
    QRect contentGeometry() const override
    {
        // The padding is added for both sides, so it is the text column that is held to 400
        // pixels, not the card. A smaller cardWidthFor() result wins.
        const int w = std::min(ConfirmDialog::cardWidthFor(width()), 400 + 2 * int(kM.padding));
        // Keeps 48 pixels of the overlay's height free: in an overlay 600 high, a card that wants
        // 700 gets 552 and starts at y = 24. The max() with 0 prevents a negative height when the
        // overlay is lower than 48.
        const int h = std::min(card_->heightForWidth(w), std::max(0, height() - 48));
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }
    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kM.radius, s, &shadows_);
    }

private:
    RecoveryResetDialog* card_;
    ShadowCache shadows_;
};

RecoveryResetDialog::RecoveryResetDialog(rx::Container& container, bool zh) : container_(container), zh_(zh)
{
    // paintEvent() draws a rounded card, so the corners outside the curve must let the layer
    // behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
    const QString title = pick(zh, "Reset with Recovery Key", "用恢复密钥重设主密码");
    setAccessibleName(title);

    ZavixInputOptions ko;
    ko.hint = QStringLiteral("QZ-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX");
    ko.monospace = true;
    ko.textCapitalization = ZavixCapitalization::characters;
    ko.autocorrect = false;
    ko.onChanged = [](const QString&) {};
    key_ = new ZavixInput(ko, this);
    ZavixInputOptions po;
    po.obscure = true;
    po.hint = pick(zh, "New master password (12+ characters)", "新主密码(至少 12 位)");
    po.onChanged = [](const QString&) {};
    pw1_ = new ZavixInput(po, this);
    po.hint = pick(zh, "Confirm new master password", "确认新主密码");
    // Added after pw1_ was built from the same options, so Enter submits from the confirmation
    // field and not from the first password field.
    po.onSubmitted = [this](const QString&) { submit(); };
    pw2_ = new ZavixInput(po, this);
    errorLabel_ = authLabel({}, ZavixTextStyles::caption(), ZavixColorRole::danger, this);
    // A hidden label takes no room in the layout, so the card starts at its shorter height and
    // grows when setError() shows a text.
    errorLabel_->hide();
    erase_ = new AuthLink(
        pick(zh, "No Recovery Key? Erase local data and start over", "没有恢复密钥?抹掉本机数据重新开始"),
        [this] {
            if (!busy_)
                eraseLocal();
        },
        true, this);

    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::md;
    reset_ = new ZavixButton(
        pick(zh, "Reset master password", "重设主密码"), [this] { submit(); }, primary, this);
    ZavixButton::Options ghost = primary;
    ghost.variant = ZavixButtonVariant::ghost;
    cancel_ = new ZavixButton(
        pick(zh, "Cancel", "取消"),
        [this] {
            if (!busy_)
                finish(Result::none);
        },
        ghost, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kM.padding), int(kM.padding), int(kM.padding), kM.barPadY);
    column->setSpacing(kSpace12);
    column->addWidget(authLabel(title, ZavixTextStyles::title(), ZavixColorRole::text, this));
    column->addWidget(authLabel(pick(zh,
                                     "Enter the Recovery Key from your Emergency Kit and set a new master password. "
                                     "All data is preserved.",
                                     "输入应急套件上的恢复密钥,并设置一个新的主密码。数据全部保留。"),
                                ZavixTextStyles::small(), ZavixColorRole::textSecondary, this));
    column->addWidget(key_);
    column->addWidget(pw1_);
    column->addWidget(pw2_);
    column->addWidget(errorLabel_);
    column->addWidget(erase_, 0, Qt::AlignHCenter);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(kM.buttonGap);
    bar->addStretch(1);
    bar->addWidget(reset_);
    bar->addWidget(cancel_);
    column->addLayout(bar);
    setFocusProxy(key_);
    // Tab follows the order on screen, with the erase link ahead of the two buttons.
    setTabOrder(key_, pw1_);
    setTabOrder(pw1_, pw2_);
    setTabOrder(pw2_, erase_);
    setTabOrder(erase_, reset_);
    setTabOrder(reset_, cancel_);
}

RecoveryResetDialog* RecoveryResetDialog::open(QWidget* context, rx::Container& container,
                                               std::function<void(Result)> onResult)
{
    auto* card = new RecoveryResetDialog(container, AppLocalizations::of(context).isZh());
    // The callback and layer_ are both in place before the layer opens, so a dismissal from then
    // on finds what finish() needs.
    card->onResult_ = std::move(onResult);
    auto* layer = new RecoveryLayer(context, card);
    card->layer_ = layer;
    layer->open();
    card->key_->focusEditor();
    return card;
}

// Covers a card that is destroyed without finish(), and hands Result::none to postGuarded(). The
// lambda owns its copy of the callback and reads nothing from the dialog.
RecoveryResetDialog::~RecoveryResetDialog()
{
    if (done_)
        return;
    done_ = true;
    // An empty std::function tests false, so nothing is posted when the caller gave no callback.
    if (auto callback = std::move(onResult_))
        postGuarded(this, "RecoveryResetDialog.onResult", [callback] { callback(Result::none); });
}

// An empty text clears and hides the message. Showing or hiding it changes the card's height, so
// the layer has to be laid out again.
void RecoveryResetDialog::setError(const QString& text)
{
    error_ = text;
    errorLabel_->setText(text);
    errorLabel_->setVisible(!text.isEmpty());
    // The downcast holds because open() is the one place that sets layer_, and it stores a
    // RecoveryLayer.
    if (layer_)
        static_cast<RecoveryLayer*>(layer_.data())->refit();
}

// The input fields stay editable while busy, which is why submit() has to test busy_ itself.
void RecoveryResetDialog::setBusy(bool busy)
{
    busy_ = busy;
    reset_->setLoading(busy);
    cancel_->setEnabled(!busy);
    erase_->setEnabled(!busy);
}

void RecoveryResetDialog::submit()
{
    // A reset or an erase is out: Enter sends nothing.
    if (busy_ || done_)
        return;
    const QString password = pw1_->text();
    // size() counts UTF-16 units: 11 letters are refused, 12 pass. This test precedes the
    // comparison, so a short password that also differs from its confirmation gets the length
    // message.
    if (password.size() < 12) {
        setError(pick(zh_, "New master password must be at least 12 characters", "新主密码至少 12 位"));
        return;
    }
    if (pw2_->text() != password) {
        setError(pick(zh_, "The new passwords do not match", "两次输入的新主密码不一致"));
        return;
    }
    runDetached(resetWith(key_->text(), password), container_.read(loggerProvider),
                QStringLiteral("recovery reset failed: "));
}

// Takes both strings by value, so they live in the coroutine frame and the lambda can refer to
// them across the wait.
QCoro::Task<> RecoveryResetDialog::resetWith(QString key, QString password)
{
    const QPointer<RecoveryResetDialog> self(this);
    rx::Container& container = container_;
    setBusy(true);
    setError({});
    // Held here for the length of the call.
    std::shared_ptr<VaultInfoService> service;
    // The outcome arrives as an exception_ptr, null on success, so the lines after the wait run
    // for success and failure alike.
    const std::exception_ptr failure = co_await async::failureOf([&] {
        service = container.read(vaultInfoServiceProvider);
        return service->resetMasterPasswordWithRecoveryKey(password, key);
    });
    password.fill(QChar(0));
    // A destroyed dialog has dealt with its callback in the destructor, a settled one in finish();
    // neither has anything left to show.
    if (!self || self->done_)
        co_return;
    if (failure) {
        // The card stays open with its three fields untouched, so the user can correct one and try
        // again.
        setError(friendlyError(failure, ErrorContext::recovery, this));
        setBusy(false);
        co_return;
    }
    setBusy(false);
    finish(Result::reset);
}

void RecoveryResetDialog::eraseLocal()
{
    if (busy_ || done_)
        return;
    runDetached(eraseConfirmed(), container_.read(loggerProvider), QStringLiteral("erase failed: "));
}

QCoro::Task<> RecoveryResetDialog::eraseConfirmed()
{
    const QPointer<RecoveryResetDialog> self(this);
    rx::Container& container = container_;
    QCoro::Task<bool> ask = confirmEraseLocalData(this, zh_);
    const bool confirmed = co_await ask;
    // busy_ is not set while the question is on screen, so a reset may have started in the
    // meantime. Testing it again keeps the two operations from overlapping.
    if (!confirmed || !self || self->done_ || self->busy_)
        co_return;
    setBusy(true);
    setError({});
    // The data is gone whether or not the dialog is still there to say so.
    QCoro::Task<async::CallFailure> erasing = eraseLocalData(container);
    const std::exception_ptr failure = co_await erasing;
    if (!self || self->done_)
        co_return;
    setBusy(false);
    if (failure)
        setError(friendlyError(failure, ErrorContext::recovery, this));
    else
        finish(Result::erased);
}

void RecoveryResetDialog::finish(Result result)
{
    if (done_)
        return;
    // Set before close(), so a dismissal or destruction that follows from closing finds the dialog
    // already settled and reports nothing more.
    done_ = true;
    key_->setText(QString());
    pw1_->setText(QString());
    pw2_->setText(QString());
    // Held in a local, so the call after close() does not depend on the member.
    auto callback = std::move(onResult_);
    if (layer_)
        layer_->close();
    if (callback)
        guardedCall(this, "RecoveryResetDialog.onResult", [&] { callback(result); });
}

int RecoveryResetDialog::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

QSize RecoveryResetDialog::sizeHint() const
{
    return {kM.maxWidth, heightForWidth(kM.maxWidth)};
}

void RecoveryResetDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintDialogCard(p, QRectF(rect()), kM.radius, kM.borderWidth, scheme().surface, scheme().border);
}

} // namespace pelmora::ui
