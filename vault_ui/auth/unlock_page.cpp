/*
 * Builds the screen that opens a locked vault by master password or by biometrics, and paints its
 * submit square, its shaking field and its hint card. Both ways report alike on a living page:
 * success sets isUnlockedProvider and routes to "/", while a failure goes to setError() and
 * returns the focus to the password field. busy_ is the gate they share with the recovery dialog;
 * it is set before a call goes out and released when the call is done. Coroutines keep a QPointer
 * to the page and test it after waiting, because the page can be destroyed while a call is out.
 * Hint and capability load in the background, so the widgets that depend on them start hidden.
 */
#include "vault_ui/auth/unlock_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"
#include "vault_ui/auth/recovery_reset_dialog.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/motion.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/input_tokens.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora::ui {

namespace {

// The submit square at the end of the field.
struct UnlockActionMetrics {
    int size = 32;
    qreal glyph = 16;
    // Leaves the ring a box of 32 - 2 * 9 = 14 pixels a side.
    qreal spinnerInset = 9;
    qreal spinnerStroke = 2;
};
constexpr UnlockActionMetrics kUnlockAction{};

// The stored hint's card: a caption, then the hint wrapped to at most the
// card's width less its padding.
struct HintBubbleMetrics {
    int maxWidth = 320;
    int padX = 14;
    int padTop = 12;
    int captionGap = 4;
    int padBottom = 12;
    int caretHalfWidth = 7;
    qreal radius = kRadiusMd;
    // The caret's tip stands this far above the field block's lower edge.
    int aboveBlockBottom = 48;
    // The least gap between the card and the product name above it.
    int clearOfName = 10;
};
constexpr HintBubbleMetrics kHintBubble{};

// The submit square at the end of the field: a lock, or a ring while busy.
class UnlockAction : public ZavixInteractive {
public:
    UnlockAction(std::function<void()> onTap, QWidget* parent = nullptr)
        : ZavixInteractive({.pointerCursor = true}, parent), onTap_(std::move(onTap))
    {
        setFixedSize(kUnlockAction.size, kUnlockAction.size);
        spin_ = new QVariantAnimation(this);
        spin_->setStartValue(0.0);
        spin_->setEndValue(1.0);
        spin_->setDuration(900);
        // A loop count of -1 repeats until stop(), so the ring turns for as long as the call
        // takes.
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            phase_ = v.toReal();
            update();
        });
        // Called from this constructor's body, where virtual calls already reach the overrides of
        // this class; during the base constructor they would not.
        refreshInteractive();
    }
    // The field places its suffix at the suffix's size hint.
    QSize sizeHint() const override { return {kUnlockAction.size, kUnlockAction.size}; }
    // The answer changes with busy_, which is why setBusy() calls refreshInteractive() after each
    // change.
    bool takesTaps() const override { return !busy_; }
    void setBusy(bool busy)
    {
        busy_ = busy;
        if (busy)
            spin_->start();
        else
            spin_->stop();
        refreshInteractive();
        update();
    }

protected:
    void activate() override
    {
        // Tests busy_ again, so an activation that arrives during a call is dropped. An empty
        // onTap_ is skipped because calling an empty std::function throws.
        if (!busy_ && onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadiusSm, kRadiusSm);
        p.fillPath(shape, scheme().accent);
        const UnlockActionMetrics& m = kUnlockAction;
        if (busy_)
            paintSpinner(p, QRectF(rect()).adjusted(m.spinnerInset, m.spinnerInset, -m.spinnerInset, -m.spinnerInset),
                         Qt::white, m.spinnerStroke, phase_);
        else
            paintIcon(p, QRectF(rect()), ZavixIcons::lock, m.glyph, Qt::white);
    }

private:
    std::function<void()> onTap_;
    QVariantAnimation* spin_;
    qreal phase_ = 0;
    bool busy_ = false;
};

constexpr int kUnlockErrorSwitchMs = 240;
const RevealStyle kUnlockReveal{320, 0.04, QEasingCurve::OutCubic};

} // namespace

// Moves its one child sideways while the shake runs. The box reaches past
// the child on every side, by more than the shake's sway and the focus ring,
// so neither the ring nor the border is ever cut at the box's edge; the
// column places the child as if the box were not there.
class ShakeBox : public QWidget {
public:
    // The sway peaks a little above 8 pixels, which leaves nearly 4 of these 12 for the ring. The
    // shake is sideways only, so kReachY needs no share for it.
    static constexpr int kReach = 12;      // sideways: the sway and the ring
    static constexpr int kReachY = 4;      // above and below: the ring

    explicit ShakeBox(QWidget* child, QWidget* parent = nullptr) : QWidget(parent), child_(child)
    {
        child_->setParent(this);
        anim_ = new QVariantAnimation(this);
        anim_->setStartValue(0.0);
        anim_->setEndValue(1.0);
        anim_->setDuration(450);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const qreal t = v.toReal();
            // Five half waves whose height falls evenly from 9 to 0. At t = 0.1 the sine is 1 and
            // the offset 9 * 0.9 = 8.1; at t = 0.3 the sine is -1 and the offset -6.3; at t = 1
            // the last factor brings it to 0. A larger 9 needs a larger kReach.
            offset_ = std::sin(std::numbers::pi * t * 5) * 9 * (1 - t);
            place();
        });
        connect(anim_, &QVariantAnimation::finished, this, [this] {
            offset_ = 0;
            place();
        });
        // Focus given to the box lands on the child, so callers need not know that the field is
        // wrapped.
        setFocusProxy(child_);
    }
    void shake()
    {
        // start() does nothing on a running animation; stopping first makes a second failure shake
        // again from the beginning.
        anim_->stop();
        anim_->start();
    }
    // Where the child rests, in the parent's coordinates.
    QRect fieldGeometry() const { return geometry().marginsRemoved(margins()); }
    QSize sizeHint() const override { return child_->sizeHint().grownBy(margins()); }
    QSize minimumSizeHint() const override { return child_->minimumSizeHint().grownBy(margins()); }
    static QMargins margins() { return {kReach, kReachY, kReach, kReachY}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Computed from the resting rectangle each time, so offsets never add up, and a resize in the
    // middle of a shake keeps the current sway.
    void place() { child_->setGeometry(rect().marginsRemoved(margins()).translated(qRound(offset_), 0)); }
    QWidget* child_;
    QVariantAnimation* anim_;
    qreal offset_ = 0;
};

// The stored hint over the field: a raised card with a caret pointing down.
// The widget is larger than the card by kShade on every side, so the card's
// shadow is never cut off at the widget's edge.
class HintBubble : public ThemedWidget {
public:
    static constexpr int kShade = 14;
    static constexpr int kCaret = 7;

    explicit HintBubble(QWidget* parent) : ThemedWidget(parent)
    {
        // The card floats over other widgets of the column, so presses have to pass through it to
        // whatever lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void setTexts(const QString& caption, const QString& hint)
    {
        caption_ = caption;
        hint_ = hint;
        // No layout manages the bubble, so it takes its own size here. Callers must set the texts
        // before they read visibleRect() or place the bubble.
        resize(sizeHint());
        update();
    }
    QString hint() const { return hint_; }
    // The card and its caret within the widget.
    QRect visibleRect() const { return rect().adjusted(kShade, kShade, -kShade, -kShade); }
    QSize sizeHint() const override
    {
        const QFontMetrics cap(ZavixTextStyles::small().font());
        const QFontMetrics body(ZavixTextStyles::body().font());
        // A pixel to spare: the advance is rounded, the wrap is not.
        const HintBubbleMetrics& m = kHintBubble;
        // The wider of caption and hint, plus 2, but at most 320 - 2 * 14 = 292. A hint that needs
        // 500 gets 292 and wraps; one that needs 100, with a shorter caption, gets 102 and stays
        // on one line.
        const int inner = std::min(m.maxWidth - 2 * m.padX,
                                   std::max(cap.horizontalAdvance(caption_), body.horizontalAdvance(hint_)) + 2);
        // The height of 10000 is only a generous bound: the rectangle that comes back is as tall
        // as the wrapped lines. paintEvent() has to use the same font and flags, or the text would
        // not fit the height worked out here.
        const QRect text = body.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap | Qt::AlignHCenter, hint_);
        return {inner + 2 * m.padX + 2 * kShade,
                m.padTop + cap.height() + m.captionGap + text.height() + m.padBottom + kCaret + 2 * kShade};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area(visibleRect());
        // Inset by half a pixel so that a one-pixel outline falls on whole pixels. The card ends
        // kCaret above the visible area's lower edge, and the caret fills that strip.
        const QRectF card(area.left() + 0.5, area.top() + 0.5, area.width() - 1, area.height() - kCaret - 1);
        QPainterPath shape;
        const HintBubbleMetrics& m = kHintBubble;
        shape.addRoundedRect(card, m.radius, m.radius);
        for (const BoxShadow& sh : floatingShadows(brightness()))
            paintBoxShadow(p, card, m.radius, sh);
        paintOutlinedPath(p, shape, s.surfaceRaised, s.border);
        QPainterPath caret;
        const qreal cx = area.center().x();
        // The caret's base starts half a pixel above the card's lower edge and is filled after the
        // outline, so it covers the border between its two corners and joins the card without a
        // line across.
        caret.moveTo(cx - m.caretHalfWidth, card.bottom() - 0.5);
        caret.lineTo(cx + m.caretHalfWidth, card.bottom() - 0.5);
        caret.lineTo(cx, area.bottom() + 1);
        caret.closeSubpath();
        p.fillPath(caret, s.surfaceRaised);
        const QFontMetrics cap(ZavixTextStyles::small().font());
        p.setFont(ZavixTextStyles::small().font());
        p.setPen(s.textSecondary);
        p.drawText(QRectF(card.left() + m.padX, card.top() + m.padTop, card.width() - 2 * m.padX, cap.height()),
                   Qt::AlignHCenter, caption_);
        p.setFont(ZavixTextStyles::body().font());
        p.setPen(s.text);
        // Measured from the card's top, with the same terms as sizeHint(): padding, caption, gap.
        // A change to one needs the same change in the other.
        const qreal textTop = m.padTop + m.captionGap + cap.height();
        p.drawText(QRectF(card.left() + m.padX, card.top() + textTop, card.width() - 2 * m.padX,
                          card.height() - textTop - m.padBottom),
                   Qt::TextWordWrap | Qt::AlignHCenter, hint_);
    }

private:
    QString caption_;
    QString hint_;
};

UnlockPage::UnlockPage(rx::Container& container, QString location, QWidget* parent)
    : QWidget(parent), container_(container)
{
    scaffold_ = new AuthScaffold(container, std::move(location), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scaffold_);

    auto* column = new QWidget;
    column->setMaximumWidth(380);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    auto* logo = new PelmoraLogo(64);
    rows->addWidget(logo, 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace14);
    ZavixLabel* name = authLabel(pick(this, "Pelmora", "岚匣"), authStyle(ZavixTextSize::title, 600), ZavixColorRole::text, column,
                                 Qt::AlignHCenter);
    name_ = name;
    rows->addWidget(name);
    // The gap under the name; it grows to hold the hint bubble once a hint
    // is known, so the bubble never lies over the name.
    bubbleRoom_ = new QWidget(column);
    bubbleRoom_->setFixedHeight(kSpace28);
    rows->addWidget(bubbleRoom_);

    ZavixInputOptions io;
    io.hint = pick(this, "Master password", "主密码");
    io.prefixIcon = ZavixIcons::lock;
    io.monospace = true;
    io.obscure = true;
    io.large = true;
    // Typing withdraws the hint, and also the wish for it: a hint that finishes loading afterwards
    // stays hidden until the next failure.
    io.onChanged = [this](const QString&) { setShowHint(false); };
    io.onSubmitted = [this](const QString&) { unlock(); };
    input_ = new ZavixInput(io);
    auto* action = new UnlockAction([this] { unlock(); });
    // Kept as a plain QWidget pointer because the class is local to this source file and the
    // header cannot name it. setBusy() casts it back, so nothing but an UnlockAction may be stored
    // here.
    action_ = action;
    input_->setSuffix(action);
    input_->editor()->installEventFilter(this);
    shake_ = new ShakeBox(input_, column);
    addReachingWidget(rows, shake_, ShakeBox::margins());

    // The label paints over its whole rectangle: the gap above it is the holder's.
    auto* errorHolder = new QWidget(column);
    auto* errorRows = new QVBoxLayout(errorHolder);
    errorRows->setContentsMargins(kSpace2, kSpace8, kSpace0, kSpace0);
    // setError() finds the holder as errorLabel_->parentWidget(), and shows, hides and cross-fades
    // that. The label must therefore stay a direct child of the holder.
    errorLabel_ = authLabel({}, ZavixTextStyles::small(), ZavixColorRole::danger, errorHolder);
    errorRows->addWidget(errorLabel_);
    errorHolder->hide();
    rows->addWidget(errorHolder);

    bioBlock_ = new QWidget(column);
    auto* bioRows = new QVBoxLayout(bioBlock_);
    bioRows->setContentsMargins(kSpace0, kSpace24, kSpace0, kSpace0);
    bioRows->setSpacing(kSpace16);
    auto* orRow = new QHBoxLayout;
    const auto divider = [this] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        QPalette pal = line->palette();
        pal.setColor(QPalette::WindowText, scaffold_->scheme().divider);
        line->setPalette(pal);
        return line;
    };
    orRow->addWidget(divider(), 1);
    orRow->addWidget(authLabel(pick(this, "OR", "或"), ZavixTextStyles::small(), ZavixColorRole::textTertiary,
                               bioBlock_));
    orRow->addWidget(divider(), 1);
    bioRows->addLayout(orRow);
    // One callback for the page's life: it is never replaced from inside itself.
    bioButton_ = new ZavixIconButton(
        ZavixIcons::fingerprint,
        [this] {
            if (busy_)
                return;
            // Read at the tap rather than when the button is made, because loadCapability() sets
            // bioEnabled_ later. On a vault without biometrics enabled, the tap explains how to
            // turn them on instead of prompting.
            if (bioEnabled_)
                runDetached(biometricUnlock(), container_.read(loggerProvider),
                            QStringLiteral("biometric unlock failed: "));
            else
                showEnableHint();
        },
        QStringLiteral("Touch ID"), 52, false, bioBlock_);
    bioButton_->setAccessibleName(QStringLiteral("Touch ID"));
    bioRows->addWidget(bioButton_, 0, Qt::AlignHCenter);
    // Hidden until the capability says biometrics are there.
    bioBlock_->hide();
    rows->addWidget(bioBlock_);

    ZavixButton::Options ghost;
    ghost.variant = ZavixButtonVariant::ghost;
    ghost.size = ZavixButtonSize::sm;
    forgot_ = new ZavixButton(
        pick(this, "Forgot master password?", "忘记主密码?"),
        [this] {
            if (!busy_)
                showRecoveryDialog();
        },
        ghost, column);
    // Stays out of sight until the second failed password; unlockWith() shows it.
    forgot_->hide();
    rows->addSpacing(kSpace12);
    motionHolder(rows, forgot_, Qt::AlignHCenter);

    // The page enters element by element.
    const std::pair<QWidget*, int> entrances[] = {{logo, 0}, {name, 30}, {shake_, 160}};
    for (const auto& [element, delayMs] : entrances)
        Reveal::attach(element, delayMs, kUnlockReveal);

    // Added to the column but to no layout, so it can overlap its neighbours. It must exist before
    // shake_ gets the event filter, whose placeBubble() uses it.
    bubble_ = new HintBubble(column);
    // The bubble follows the field whenever the column is laid out again.
    shake_->installEventFilter(this);
    scaffold_->setContent(column);
    setFocusProxy(input_);
    setTabOrder(input_, forgot_);

    const log::Logger logger = container.read(loggerProvider);
    // The loads start after all widgets are built. A QCoro task runs at once up to its first
    // suspension, so one that never suspends would touch bubble_, bubbleRoom_ or bioBlock_ while
    // still inside this constructor.
    runDetached(loadHint(), logger, QStringLiteral("password hint failed: "));
    runDetached(loadCapability(), logger, QStringLiteral("biometric capability failed: "));
    // The posted step belongs to the scheduler and not to the page, so it can come up after the
    // page is gone; the QPointer then reads null and the step does nothing.
    const QPointer<UnlockPage> self(this);
    container.scheduler().post([self] {
        if (self)
            self->maybeAutoBiometric();
    });
}

bool UnlockPage::hintShown() const
{
    // Asks the widget and not showHint_, which can be true while no hint is loaded. It is also
    // false while the page itself is not on screen.
    return bubble_->isVisible();
}

QWidget* UnlockPage::productName() const
{
    return name_;
}

QWidget* UnlockPage::hintBubble() const
{
    return bubble_;
}

QRect UnlockPage::hintRect() const
{
    return bubble_->visibleRect().translated(bubble_->pos());
}

QString UnlockPage::hintText() const
{
    return bubble_->hint();
}

bool UnlockPage::eventFilter(QObject* watched, QEvent* event)
{
    // A press on the field hides the bubble and still reaches the field.
    if (watched == input_->editor() && event->type() == QEvent::MouseButtonPress)
        setShowHint(false);
    // The box moves when the gap above it changes height, as in fitBubbleRoom(), and the bubble
    // goes along. A shake moves only the child inside the box, so it sends no event here and the
    // bubble stays still.
    if (watched == shake_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeBubble();
    return QWidget::eventFilter(watched, event);
}

void UnlockPage::setShowHint(bool show)
{
    // Remembers the wish even when there is no hint yet; loadHint() reads it and calls this method
    // again once the hint has come.
    showHint_ = show;
    const bool visible = show && hint_.has_value();
    if (visible) {
        // Texts first: they set the bubble's size, and placeBubble() centres and lifts it by that
        // size.
        bubble_->setTexts(pick(this, "Password hint", "密码提示"), *hint_);
        placeBubble();
        // Each appearance rises into place.
        if (!bubble_->isVisible())
            Reveal::attach(bubble_, 0, RevealStyle{260, 0, QEasingCurve::OutCubic, 6, 0.96});
    }
    bubble_->setVisible(visible);
}

void UnlockPage::placeBubble()
{
    // Centred over the field block, its lower edge 48 above the block's.
    const QRect block = shake_->fieldGeometry();
    const QRect card = bubble_->visibleRect();
    // card.bottom() is measured inside the bubble, so subtracting it puts the card's edge, not the
    // widget's, at the target. With the block's bottom at 200 and a widget 100 high, card.bottom()
    // is 85 and y is 200 - 48 - 85 = 67; the card's edge then lands on 67 + 85 = 152, which is 48
    // above the block's.
    bubble_->move(block.x() + (block.width() - bubble_->width()) / 2, block.bottom() - kHintBubble.aboveBlockBottom - card.bottom());
    // Siblings paint in stacking order; raising keeps the card above the others in the column.
    bubble_->raise();
}

void UnlockPage::fitBubbleRoom()
{
    // Sized when the hint arrives, not when it shows: the field does not move
    // under the person's hands after a failed attempt.
    int room = kSpace28;
    if (hint_) {
        // Sets the texts although the bubble may stay hidden, because the height used below comes
        // from them.
        bubble_->setTexts(pick(this, "Password hint", "密码提示"), *hint_);
        // How far the bubble's tip stands above the field's top edge; negative when the tip
        // reaches into the field. For a field 44 high it is 48 - 44 = 4, and a card of 90 with its
        // caret then needs 90 + 4 + 10 = 104.
        const int overField = kHintBubble.aboveBlockBottom - int(kInputMetrics.largeHeight);
        room = std::max(room, bubble_->visibleRect().height() + overField + kHintBubble.clearOfName);
    }
    bubbleRoom_->setFixedHeight(room);
}

void UnlockPage::setError(const QString& text)
{
    // A new message cross-fades over the one shown; the first one simply appears.
    QWidget* holder = errorLabel_->parentWidget();
    // Has to be taken before setText() changes the label. It stays null for a first message, a
    // repeated one and a cleared one, and those change without a fade.
    const QPixmap before = !error_.isEmpty() && !text.isEmpty() && text != error_ ? snapshotOf(holder) : QPixmap();
    error_ = text;
    errorLabel_->setText(text);
    if (!before.isNull())
        crossFade(holder, before, kUnlockErrorSwitchMs, QEasingCurve::Linear, QEasingCurve::Linear);
    errorLabel_->parentWidget()->setVisible(!text.isEmpty());
    // Field and label follow the same text, so setError({}) both hides the message and clears the
    // field's error state.
    input_->setError(!text.isEmpty());
}

void UnlockPage::setBusy(bool busy)
{
    // The input is not disabled here, so Enter can still arrive during a call; unlock() tests
    // busy_ for that reason.
    busy_ = busy;
    static_cast<UnlockAction*>(action_)->setBusy(busy);
    forgot_->setEnabled(!busy);
    bioButton_->setEnabled(!busy);
}

void UnlockPage::focusField()
{
    input_->focusEditor();
}

QCoro::Task<> UnlockPage::loadHint()
{
    const QPointer<UnlockPage> self(this);
    std::optional<QString> hint;
    try {
        // Held in the coroutine's frame across the wait, so the service lives at least until its
        // call has finished.
        std::shared_ptr<VaultInfoService> service = container_.read(vaultInfoServiceProvider);
        QCoro::Task<std::optional<QString>> call = service->masterPasswordHint();
        hint = co_await call;
    } catch (...) {
        // No bubble on this visit.
    }
    if (!self)
        co_return;
    // Empty both when no hint is stored and when loading failed; the two cases look the same from
    // here on.
    hint_ = hint;
    fitBubbleRoom();
    // A password can fail before the hint has loaded. In that case showHint_ is still set, and the
    // bubble appears now unless typing or a press on the field has cleared it since.
    if (showHint_)
        setShowHint(true);
}

QCoro::Task<> UnlockPage::loadCapability()
{
    const QPointer<UnlockPage> self(this);
    BiometricCapability capability;
    try {
        QCoro::Task<BiometricCapability> call = container_.future(biometricCapabilityProvider);
        capability = co_await call;
    } catch (...) {
        // A load error: neither available nor enabled.
    }
    if (!self)
        co_return;
    // Availability decides whether the block is seen at all; enabled decides only how the button
    // looks and what a tap on it does.
    bioAvailable_ = capability.available;
    bioEnabled_ = capability.enabled;
    bioBlock_->setVisible(bioAvailable_);
    bioButton_->setActive(bioEnabled_);
}

void UnlockPage::maybeAutoBiometric()
{
    rx::Container& container = container_;
    if (container.read(autoBiometricTriedProvider)) {
        focusField();
        return;
    }
    // Set before the timer starts, so leaving the page within the 250 ms still uses up the one
    // automatic attempt. A later page only focuses its field.
    container.set(autoBiometricTriedProvider, true);
    // Cancelled with the page: nothing waits on a page that is gone.
    autoTimer_ = container.scheduler().singleShot(250, [this] {
        runDetached(autoBiometricStep(), container_.read(loggerProvider),
                    QStringLiteral("automatic biometric unlock failed: "));
    });
}

QCoro::Task<> UnlockPage::autoBiometricStep()
{
    const QPointer<UnlockPage> self(this);
    BiometricCapability capability;
    try {
        // Waits for the capability itself instead of reading bioEnabled_, since loadCapability()
        // may still be running when the timer fires.
        QCoro::Task<BiometricCapability> call = container_.future(biometricCapabilityProvider);
        capability = co_await call;
    } catch (...) {
    }
    if (!self)
        co_return;
    // Text and busy_ are read after the wait, so someone who has begun to type or has already
    // submitted is not interrupted by a prompt. In each of the other cases the field gets the
    // focus.
    if (capability.available && capability.enabled && input_->text().isEmpty() && !busy_) {
        QCoro::Task<> run = biometricUnlock();
        co_await run;
    } else {
        focusField();
    }
}

void UnlockPage::unlock()
{
    // An unlock already out: Enter sends nothing.
    if (busy_)
        return;
    const QString password = input_->text();
    if (password.isEmpty()) {
        setError(pick(this, "Please enter your master password", "请输入主密码"));
        return;
    }
    runDetached(unlockWith(password), container_.read(loggerProvider), QStringLiteral("unlock failed: "));
}

// Takes the password by value: a coroutine copies its parameters into its frame, whereas a
// reference would dangle once unlock() returns at the first suspension.
QCoro::Task<> UnlockPage::unlockWith(QString password)
{
    const QPointer<UnlockPage> self(this);
    // Bound before the wait, because container_ cannot be read through a page that no longer
    // exists.
    rx::Container& container = container_;
    setError({});
    setBusy(true);
    bool opened = false;
    try {
        AuthService& auth = container.notifier(authServiceProvider);
        QCoro::Task<void> call = auth.unlock(password);
        co_await call;
        opened = true;
    } catch (...) {
    }
    password.fill(QChar(0));
    if (opened) {
        // Done whether or not the page survived, because the vault is open either way. Only the
        // navigation needs the page.
        container.set(isUnlockedProvider, true);
        if (self)
            routerGo(container, QStringLiteral("/"));
    } else if (self) {
        // The exception was swallowed above and is not passed on; authFailureText() gets the
        // container and a fallback sentence to work with.
        setError(authFailureText(container, this, QStringLiteral("unlock"),
                                 pick(this, "Unlock failed. Please try again.", "解锁失败,请重试。")));
        // After the first failure the count is 1 and the recovery button stays hidden. The second
        // makes it 2 and reveals the button; from the third on it is already showing, so its
        // entrance is not replayed.
        ++failures_;
        // The recovery entry fades in as it appears.
        if (failures_ >= 2 && forgot_->isHidden())
            Reveal::attach(forgot_->parentWidget(), 0, kUnlockReveal);
        forgot_->setVisible(failures_ >= 2);
        setShowHint(true);
        shake_->shake();
        ++shakes_;
        focusField();
    }
    // Tested again, since the change of route above may have taken the page down.
    if (self)
        setBusy(false);
}

QCoro::Task<> UnlockPage::biometricUnlock()
{
    if (busy_)
        co_return;
    const QPointer<UnlockPage> self(this);
    rx::Container& container = container_;
    setError({});
    // Set before the first suspension, so a second tap or Enter finds busy_ already true and no
    // two unlocks overlap.
    setBusy(true);
    std::optional<BiometricUnlockResult> result;
    // Held here for the length of the call.
    std::shared_ptr<BiometricService> service;
    const std::exception_ptr failure = co_await async::failureOf([&] {
        service = container.read(biometricServiceProvider);
        return service->unlockDetailed();
    }, result);
    if (!self)
        co_return;
    if (failure) {
        setError(friendlyError(failure, pick(this, "Biometric", "生物识别"), this));
        focusField();
    } else {
        // Dereferencing relies on failureOf() having filled result whenever it returns no
        // exception.
        switch (*result) {
        case BiometricUnlockResult::success:
            container.set(isUnlockedProvider, true);
            routerGo(container, QStringLiteral("/"));
            break;
        // Cancelling leaves no message: the error was cleared at the start, and the person simply
        // goes on with the password.
        case BiometricUnlockResult::canceled:
            focusField();
            break;
        case BiometricUnlockResult::invalidated:
            setError(pick(this,
                         "Touch ID was reset (due to a system or app update) — unlock with your master password, "
                         "then re-enable it in Settings.",
                         "Touch ID 已重置(系统或应用更新导致)— 请用主密码解锁,然后到 设置 → Touch ID 解锁 重新开启"));
            focusField();
            break;
        case BiometricUnlockResult::failed:
            setError(pick(this, "Biometric unlock failed — please use your master password", "生物识别解锁失败,请使用主密码"));
            focusField();
            break;
        }
    }
    if (self)
        setBusy(false);
}

void UnlockPage::showEnableHint()
{
    // Built out of line: an inline default-constructed one trips a false
    // "maybe uninitialized" in g++ 12.
    ToastOptions options = toastOptionsFor(ToastKind::success);
    options.tone = ToastTone::info;
    options.icon = ZavixIcons::fingerprint;
    ToastManager::show(this,
                       pick(this,
                           "This vault hasn't enabled Touch ID yet. Unlock with your master password, then enable it "
                           "in Settings → Security.",
                           "此保险库还没启用 Touch ID,请先用主密码解锁后到 设置 → 安全 里开启。"),
                       options);
}

void UnlockPage::showRecoveryDialog()
{
    // The method is public, so it makes this check itself and does not depend on the button's
    // callback.
    if (busy_)
        return;
    const QPointer<UnlockPage> self(this);
    rx::Container* container = &container_;
    // The answer comes after this method has returned, so the lambda holds a QPointer and a plain
    // container pointer instead of this. Results other than erased and reset leave the page as it
    // was.
    RecoveryResetDialog::open(this, container_, [self, container](RecoveryResetDialog::Result result) {
        if (!self)
            return;
        if (result == RecoveryResetDialog::Result::erased) {
            ToastManager::show(self, pick(self, "Local data erased", "已抹掉本机数据"));
            routerGo(*container, QStringLiteral("/welcome"));
        } else if (result == RecoveryResetDialog::Result::reset) {
            // Puts the page back to its state before any failure, since the count and the hint
            // belong to the old password. hint_ must be emptied before fitBubbleRoom(), which then
            // returns the gap to kSpace28.
            self->failures_ = 0;
            self->forgot_->hide();
            self->hint_.reset();
            self->setShowHint(false);
            self->fitBubbleRoom();
            self->setError({});
            self->input_->setText(QString());
            self->focusField();
            ToastManager::show(self, pick(self, "Master password reset — unlock with your new password",
                                         "已重设主密码,请用新主密码解锁"));
        }
    });
}

} // namespace pelmora::ui
