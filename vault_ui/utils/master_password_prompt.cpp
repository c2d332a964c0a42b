/*
 * Shows a modal card that hands a typed password to a caller-supplied check and reports a single
 * bool. ask() wraps open() for coroutines; open() builds the card, puts it on a
 * MasterPasswordLayer and gives the input the focus. A submit runs the check asynchronously:
 * acceptance ends in finish(true), while a rejection or an exception shows an error and leaves the
 * card open for another try. The done_ flag, shared by finish(), the destructor and the resumed
 * check, lets only the first ending report a result.
 */
#include "vault_ui/utils/master_password_prompt.h"

#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"
#include "vault_ui/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {
const ZavixDialogMetrics& kMasterPasswordPromptM = kDialogMetrics;
constexpr int kInputGap = 16;
constexpr int kErrorGap = 8;

struct PromptTexts {
    // textsFor() fills these by position, so a new or moved member must change both of its lists
    // in step.
    QString title, hint, confirm, cancel, incorrect, failed;
};

PromptTexts textsFor(bool zh)
{
    if (zh)
        return {QStringLiteral("请输入主密码确认"), QStringLiteral("主密码"), QStringLiteral("确认"),
                QStringLiteral("取消"), QStringLiteral("主密码不正确,请重新输入。"),
                QStringLiteral("暂时无法验证主密码,请重试。")};
    return {QStringLiteral("Confirm with master password"), QStringLiteral("Master password"),
            QStringLiteral("Confirm"), QStringLiteral("Cancel"),
            QStringLiteral("That master password is incorrect. Please try again."),
            QStringLiteral("The master password could not be checked. Please try again.")};
}
} // namespace

// Sizes and centres the card and paints the shadow behind it. It is a friend of the card because
// its dismiss handler calls the private finish().
class MasterPasswordLayer : public OverlayLayer {
public:
    MasterPasswordLayer(QWidget* context, MasterPasswordPrompt* card)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, kMasterPasswordPromptM.motion), card_(card)
    {
        setAccessibleName(pick(context, u"Dismiss", u"关闭"));
        setContent(card);
        // Dismissing counts as a refusal. With the card as context object, the connection ends
        // when the card is destroyed.
        connect(this, &OverlayLayer::dismissed, card, [card] { card->finish(false); });
    }

    void refit()
    {
        relayout();
        update();
    }

protected:
    QRect contentGeometry() const override
    {
        const int w = ConfirmDialog::cardWidthFor(width());
        const int h = card_->heightForWidth(w);
        // The card is centred, but a card taller than the layer starts at the top instead of above
        // it: with a layer height of 600, a card of 200 gets y = 200, and one of 700 gets 0 rather
        // than -50.
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }

    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kMasterPasswordPromptM.radius, s, &shadows_);
    }

private:
    MasterPasswordPrompt* card_;
    ShadowCache shadows_;
};

MasterPasswordPrompt::MasterPasswordPrompt(QString reason, Verify verify, bool zh)
    : verify_(std::move(verify)), zh_(zh)
{
    const PromptTexts t = textsFor(zh_);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(t.title);

    title_ = new ZavixLabel(t.title, ZavixTextStyles::title(), ZavixColorRole::text, this);
    message_ = new ZavixLabel(std::move(reason), ZavixTextStyles::body(), ZavixColorRole::textSecondary, this);
    ZavixInputOptions io;
    io.hint = t.hint;
    io.obscure = true;
    io.autofocus = true;
    // Editing clears the last error. The check first avoids laying out the card again on every
    // keystroke.
    io.onChanged = [this](const QString&) {
        if (!errorText().isEmpty())
            showError({});
    };
    io.onSubmitted = [this](const QString&) { submit(); };
    input_ = new ZavixInput(io, this);
    error_ = new ZavixLabel(QString(), ZavixTextStyles::caption(), ZavixColorRole::danger, this);
    error_->hide();

    ZavixButton::Options primary;
    primary.variant = ZavixButtonVariant::primary;
    primary.size = ZavixButtonSize::md;
    confirm_ = new ZavixButton(t.confirm, [this] { submit(); }, primary, this);
    // Copied from primary so both buttons keep the same size.
    ZavixButton::Options ghost = primary;
    ghost.variant = ZavixButtonVariant::ghost;
    cancel_ = new ZavixButton(t.cancel, [this] { finish(false); }, ghost, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kMasterPasswordPromptM.padding), int(kMasterPasswordPromptM.padding), int(kMasterPasswordPromptM.padding), kMasterPasswordPromptM.barPadY);
    column->setSpacing(kSpace0);
    column->addWidget(title_);
    column->addSpacing(int(kMasterPasswordPromptM.titleGap));
    column->addWidget(message_);
    column->addSpacing(kInputGap);
    column->addWidget(input_);
    // This spacer stays in the layout even while the error label is hidden, so showing an error
    // adds only the label's own height.
    column->addSpacing(kErrorGap);
    column->addWidget(error_);
    column->addSpacing(int(kMasterPasswordPromptM.messageGap));
    auto* bar = new QHBoxLayout;
    bar->setSpacing(kMasterPasswordPromptM.buttonGap);
    bar->addStretch(1);
    bar->addWidget(confirm_);
    bar->addWidget(cancel_);
    column->addLayout(bar);
    setFocusProxy(input_);
}

MasterPasswordPrompt* MasterPasswordPrompt::open(QWidget* context, QString reason, Verify verify,
                                                 std::function<void(bool)> onResult)
{
    auto* card = new MasterPasswordPrompt(std::move(reason), std::move(verify), AppLocalizations::of(context).isZh());
    // Set before the layer opens, so a dismissal from then on has a callback to reach.
    card->onResult_ = std::move(onResult);
    auto* layer = new MasterPasswordLayer(context, card);
    card->layer_ = layer;
    layer->open();
    card->input_->focusEditor();
    return card;
}

QCoro::Task<bool> MasterPasswordPrompt::ask(QWidget* context, QString reason, Verify verify)
{
    // The callback holds a copy of the completer, which the coroutine awaits below. Cancelling,
    // dismissing, success and teardown all come through that callback, so the wait ends in each
    // case.
    async::Completer<bool> answer;
    open(context, std::move(reason), std::move(verify), [answer](bool verified) { answer.complete(verified); });
    co_return co_await answer;
}

MasterPasswordPrompt::~MasterPasswordPrompt()
{
    // Torn down unanswered (the window went away): not confirmed, told once
    // the teardown is over.
    if (done_)
        return;
    done_ = true;
    // The callback is moved into the posted lambda, which uses nothing of the card, since the card
    // is gone when it runs.
    if (auto callback = std::move(onResult_))
        postGuarded(this, "MasterPasswordPrompt.onResult", [callback] { callback(false); });
}

QString MasterPasswordPrompt::errorText() const
{
    // isHidden() looks at the label's own flag, so the answer does not depend on whether the
    // window is on screen.
    return error_->isHidden() ? QString() : error_->text();
}

void MasterPasswordPrompt::showError(const QString& text)
{
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    input_->setError(!text.isEmpty());
    // The card grows or shrinks by the error line.
    if (layer_)
        static_cast<MasterPasswordLayer*>(layer_.data())->refit();
}

void MasterPasswordPrompt::showIncorrect()
{
    showError(textsFor(zh_).incorrect);
}

void MasterPasswordPrompt::submit()
{
    // Nothing is sent while a check is out, or for an empty field.
    if (verifying_ || done_ || input_->text().isEmpty())
        return;
    // The returned task is dropped on purpose: the coroutine has already started and runs on by
    // itself.
    verifyTyped(input_->text());
}

QCoro::Task<> MasterPasswordPrompt::verifyTyped(QString password)
{
    // The card may be destroyed while the check is out, so after the await members are reached
    // only through this guarded pointer.
    const QPointer<MasterPasswordPrompt> self(this);
    // A local copy keeps the callable and its captures alive for the whole check, even if the card
    // and its verify_ go away.
    const Verify verify = verify_;
    verifying_ = true;
    confirm_->setLoading(true);
    bool verified = false;
    bool failed = false;
    try {
        // Started inside the try, so an exception thrown by the call itself is handled like one
        // thrown during the await.
        QCoro::Task<bool> check = verify(std::move(password));
        verified = co_await check;
    } catch (...) {
        failed = true;
    }
    // A card cancelled during the check has already reported false; a late acceptance must not
    // change that.
    if (!self || self->done_)
        co_return;
    self->verifying_ = false;
    self->confirm_->setLoading(false);
    if (verified) {
        self->finish(true);
        co_return;
    }
    // A check that threw says nothing about the password, so it gets the "could not be checked"
    // text, not "incorrect".
    self->showError(failed ? textsFor(self->zh_).failed : textsFor(self->zh_).incorrect);
    if (QLineEdit* line = self->input_->lineEdit())
        line->selectAll();
    self->input_->focusEditor();
}

void MasterPasswordPrompt::finish(bool verified)
{
    if (done_)
        return;
    // Set before the layer closes, so a dismissal arriving during the close returns at the top.
    done_ = true;
    // The typed password does not outlive the dialog's answer.
    input_->setText(QString());
    // Moved out to a local, so the callback runs last, after the layer has been told to close.
    auto callback = std::move(onResult_);
    if (layer_)
        layer_->close();
    if (callback)
        guardedCall(this, "MasterPasswordPrompt.onResult", [&] { callback(verified); });
}

int MasterPasswordPrompt::heightForWidth(int width) const
{
    // The layout skips a hidden error label, so the height follows the error state; showError()
    // therefore has the layer refit.
    return layout()->totalHeightForWidth(width);
}

QSize MasterPasswordPrompt::sizeHint() const
{
    return {kMasterPasswordPromptM.maxWidth, heightForWidth(kMasterPasswordPromptM.maxWidth)};
}

void MasterPasswordPrompt::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, kMasterPasswordPromptM.radius, kMasterPasswordPromptM.radius);
    p.fillPath(shape, s.surface);
    // A stroke is centred on its path, so the path is inset by half the border to stay inside the
    // widget. A border of 2 moves each edge in by 1 and reduces the corner radius by 1, keeping
    // the curve parallel to the fill's.
    const qreal half = kMasterPasswordPromptM.borderWidth / 2;
    p.setPen(QPen(s.border, kMasterPasswordPromptM.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), kMasterPasswordPromptM.radius - half, kMasterPasswordPromptM.radius - half);
}

} // namespace pelmora::ui
