/*
 * Shows short messages one at a time in a pill at the bottom of an overlay. ToastManager::show
 * finds the overlay host and its queue; the queue keeps one toast on screen and at most one
 * waiting. present creates the widget, places it, starts its entry and arms its timer. A timeout,
 * the action or a newer request goes through dismissCurrent to exit, and the exited signal leads
 * to onExited, which removes the widget and presents the waiting request. progress_ drives the
 * fade and the slide.
 */
#include "design_system/components/zavix_toast.h"

#include "design_system/components/accessible.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/overlay_tokens.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

namespace {
const ZavixToastMetrics& kToastM = kToastMetrics;

QFont messageFont()
{
    return zavixFont(kToastM.messageSize, 500, -0.1);
}
QFont actionFont()
{
    return zavixFont(kToastM.messageSize, 600, -0.1);
}
} // namespace

// The action link of a toast: accent text on a pressable stadium.
class ToastAction : public ZavixInteractive, public AccessibleComponent {
public:
    ToastAction(QString label, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive({.pointerCursor = true}, parent), label_(std::move(label)), onTap_(std::move(onTap))
    {
        ensureAccessibleFactory();
        setAccessibleName(label_);
        refreshInteractive();
    }
    QSize sizeHint() const override
    {
        return {int(std::ceil(textWidth(label_, actionFont()) + 2 * kToastM.actionPadX)),
                int(std::ceil(QFontMetricsF(actionFont()).height() + 2 * kToastM.actionPadY))};
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State&) const override {}
    bool accessiblePress() override
    {
        activate();
        return true;
    }

protected:
    void activate() override
    {
        auto cb = onTap_;
        if (cb)
            guardedCall(this, "ToastAction.onTap", cb);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ZavixColorScheme& s = scheme();
        if (isHovered() || isPressed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(s.accent, isPressed() ? kToastM.actionPressedOpacity : kToastM.actionHoverOpacity));
            const qreal r = height() / 2.0;
            p.drawRoundedRect(QRectF(rect()), r, r);
        }
        p.setFont(actionFont());
        p.setPen(s.accent);
        p.drawText(QRectF(rect()), Qt::AlignCenter, label_);
    }

private:
    QString label_;
    std::function<void()> onTap_;
};

ToastWidget::ToastWidget(QString message, ToastOptions options, QWidget* parent)
    : ThemedWidget(parent), message_(std::move(message)), options_(std::move(options))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(message_);
    // Needs both a label and a handler. The button only emits actionTriggered; the queue calls
    // onAction after dismissing the toast.
    if (options_.actionLabel && options_.onAction)
        action_ = new ToastAction(*options_.actionLabel, [this] { emit actionTriggered(); }, this);
    anim_ = new QVariantAnimation(this);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        // The action is a child widget: it cannot fade, so it shows once the pill is in.
        if (action_)
            action_->setVisible(progress_ > kToastM.actionShowsAt);
        update();
    });
    // finished also comes at the end of the entry, so exited is sent only when the toast was
    // leaving.
    connect(anim_, &QVariantAnimation::finished, this, [this] {
        if (exiting_)
            emit exited();
    });
}

QWidget* ToastWidget::action() const
{
    return action_;
}

bool ToastWidget::hasAction() const
{
    return action_ != nullptr;
}

qreal ToastWidget::chromeWidth() const
{
    // Padding, the dot and its gap; then the divider and action, or the end padding.
    const qreal end = hasAction() ? kToastM.dividerGap + kToastM.dividerWidth + action_->sizeHint().width() + kToastM.actionInset
                                  : kToastM.padX;
    return kToastM.padX + kToastM.dot + kToastM.dotGap + end;
}

// The message gets its natural width if it fits, else the room left, and wraps. With a message of
// 300, chrome of 60 and a limit of 400, min(301, 340) gives 301; a limit of 300 gives 240. The
// minimum width wins over both, so a very narrow area can make the pill exceed its limit.
qreal ToastWidget::textWidthFor(qreal maxPillWidth) const
{
    return std::max<qreal>(kToastM.minMessageWidth,
                           std::min(textWidth(message_, messageFont()) + 1, maxPillWidth - chromeWidth()));
}

QSizeF ToastWidget::pillSizeFor(qreal maxWidth) const
{
    const qreal tw = textWidthFor(maxWidth);
    TextView text(message_, messageFont());
    const qreal th = text.heightForWidth(tw);
    const qreal w = chromeWidth() + tw;
    qreal h = std::max<qreal>(th, kToastM.dot);
    if (hasAction())
        h = std::max<qreal>(h, action_->sizeHint().height());
    return {std::ceil(w), std::ceil(h + 2 * kToastM.padY)};
}

QRectF ToastWidget::pillRect() const
{
    // The inverse of placeIn: the widget is the pill plus margins, and the shadows spill into
    // those margins.
    return QRectF(kToastM.marginX, kToastM.marginTop, width() - 2 * kToastM.marginX, height() - kToastM.marginTop - kToastM.marginBottom);
}

void ToastWidget::placeIn(const QRect& area)
{
    const QSizeF pill = pillSizeFor(area.width() - 2 * kToastM.marginX);
    const QSize size(int(pill.width() + 2 * kToastM.marginX), int(pill.height() + kToastM.marginTop + kToastM.marginBottom));
    // QRect::bottom() is the last row inside, hence the + 1. In an area from 0 and 600 high, a
    // toast of 80 gets y = 599 + 1 - 80 = 520.
    setGeometry(area.left() + (area.width() - size.width()) / 2, area.bottom() + 1 - size.height(), size.width(),
                size.height());
    // Has to follow setGeometry, as pillRect reads the widget's new size.
    if (action_) {
        const QSize as = action_->sizeHint();
        const QRectF pr = pillRect();
        action_->setGeometry(int(pr.right() - kToastM.actionInset - as.width()), int(pr.center().y() - as.height() / 2.0),
                             as.width(), as.height());
    }
}

void ToastWidget::enter(bool animate)
{
    exiting_ = false;
    anim_->stop();
    if (!animate) {
        progress_ = 1;
        update();
        return;
    }
    anim_->setDuration(kToastM.enterMs);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    anim_->setStartValue(progress_);
    anim_->setEndValue(1.0);
    anim_->start();
}

void ToastWidget::exit(bool animate)
{
    // Later calls are ignored, so the fade is not restarted and exited comes once.
    if (exiting_)
        return;
    exiting_ = true;
    timer_.cancel();
    anim_->stop();
    if (!animate) {
        progress_ = 0;
        // Emitted before exit returns, so the queue may already have presented the next toast when
        // the caller goes on.
        emit exited();
        return;
    }
    anim_->setDuration(kToastM.exitMs);
    anim_->setEasingCurve(QEasingCurve::InCubic);
    // A toast dismissed during its entry leaves from where it is: from 0.4 it fades to 0 without
    // first jumping to 1.
    anim_->setStartValue(progress_);
    anim_->setEndValue(0.0);
    anim_->start();
}

// The time includes the entry animation, because present arms the timer right after enter.
void ToastWidget::armTimer(platform::Scheduler& scheduler, std::function<void()> onTimeout)
{
    timer_ = scheduler.singleShot(options_.durationMs, std::move(onTimeout));
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(progress_);
    // Slides up while fading in: at progress 0.25 the pill is still 0.75 of rise too low.
    p.translate(0, (1 - progress_) * kToastM.rise);
    const QRectF pill = pillRect();
    const qreal r = pill.height() / 2;
    for (const BoxShadow& sh : floatingShadows(brightness()))
        paintBoxShadow(p, pill, r, sh, &shadows_);
    p.setPen(Qt::NoPen);
    p.setBrush(s.toastBackground);
    p.drawRoundedRect(pill, r, r);

    // Dot, message, divider; the action is a child widget.
    const QRectF dot(pill.left() + kToastM.padX, pill.center().y() - kToastM.dot / 2, kToastM.dot, kToastM.dot);
    p.setBrush(toastDotColor(s, options_.tone));
    p.drawEllipse(dot);
    paintIcon(p, dot, options_.icon, kToastM.dotGlyph, Qt::white);
    // Repeats the measurement of pillSizeFor from the final pill; the half pixel is slack against
    // rounding, which could otherwise wrap the text onto another line.
    const qreal tw = textWidthFor(pill.width() + 0.5);
    TextView text(message_, messageFont());
    const qreal th = text.heightForWidth(tw);
    text.paint(p, QRectF(dot.right() + kToastM.dotGap, pill.center().y() - th / 2, tw, th), Qt::white);
    if (action_) {
        const qreal x = action_->geometry().left() - kToastM.dividerWidth;
        p.fillRect(QRectF(x, pill.center().y() - kToastM.dividerHeight / 2, kToastM.dividerWidth, kToastM.dividerHeight),
                   withOpacity(Qt::white, kToastM.dividerOpacity));
    }
}

// The host must be an OverlayHost, as the methods static_cast parent() to it.
ToastQueue::ToastQueue(QObject* host) : QObject(host)
{
    setObjectName(QStringLiteral("pelmoraToastQueue"));
}

ToastWidget* ToastQueue::current() const
{
    return current_;
}

// The request always goes into pending_ first. If toast A is showing and B then C arrive before it
// has gone, C overwrites B and is the one presented.
void ToastQueue::request(const QString& message, ToastOptions options)
{
    // A newer toast replaces any that is still waiting.
    pending_ = Request{message, std::move(options)};
    if (!current_) {
        auto next = std::move(*pending_);
        pending_.reset();
        present(std::move(next));
        return;
    }
    dismissCurrent();
}

void ToastQueue::dismissCurrent()
{
    if (!current_)
        return;
    auto* host = static_cast<OverlayHost*>(parent());
    current_->exit(host->animationsEnabled());
}

void ToastQueue::present(Request request)
{
    auto* host = static_cast<OverlayHost*>(parent());
    auto* toast = new ToastWidget(request.message, request.options, host);
    current_ = toast;
    connect(toast, &ToastWidget::exited, this, [this, toast] { 
        if (current_ == toast)
            onExited();
    });
    auto onAction = request.options.onAction;
    // Dismissing comes first, so a toast requested by onAction waits behind the leaving one, or
    // shows at once if that is already gone.
    connect(toast, &ToastWidget::actionTriggered, this, [this, host, onAction] {
        dismissCurrent();
        if (onAction)
            guardedCall(host, "ToastOptions.onAction", onAction);
    });
    auto place = [host, toast] { toast->placeIn(host->rect()); };
    // toast is the context object, so the connection ends with it.
    connect(host, &OverlayHost::geometryChanged, toast, place);
    place();
    host->addLayer(toast, false);
    toast->enter(host->animationsEnabled());
    toast->armTimer(host->scheduler(), [this, toast] {
        if (current_ == toast)
            dismissCurrent();
    });
    emit shown(request.message);
}

void ToastQueue::onExited()
{
    auto* host = static_cast<OverlayHost*>(parent());
    ToastWidget* old = current_;
    current_ = nullptr;
    host->removeLayer(old);
    // Deletion is put off because this can run inside the toast's own signal and, with animations
    // off, inside the click of its action button.
    old->deleteLater();
    if (pending_) {
        auto next = std::move(*pending_);
        // Emptied before present, or the same request would come up again at the next exit.
        pending_.reset();
        present(std::move(next));
    }
}

void ToastManager::show(QWidget* context, const QString& message, ToastOptions options)
{
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        return;
    // One queue per host, made on first use and owned by the host; the empty name matches any, so
    // the type decides.
    auto* queue = host->findChild<ToastQueue*>(QString(), Qt::FindDirectChildrenOnly);
    if (!queue)
        queue = new ToastQueue(host);
    queue->request(message, std::move(options));
}

} // namespace pelmora
