/*
 * Shows a text bubble beside a target widget by filtering the target's events. Enter starts a
 * one-shot timer that ends in showNow(), which builds a new bubble, places it and adds it as a
 * layer to the window's overlay host; leave, press and hide events go to hide(), which cancels the
 * timer and drops the bubble. The tooltip is a child of its target, so it goes away with it.
 */
#include "design_system/components/zavix_tooltip.h"

#include "design_system/components/overlay_host.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/overlay_tokens.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {

const ZavixTooltipMetrics& kTooltipM = kTooltipMetrics;

QFont tipFont()
{
    return zavixFont(kTooltipM.textSize, 500);
}

class Bubble : public ThemedWidget {
public:
    Bubble(QString text, QWidget* parent) : ThemedWidget(parent), text_(std::move(text))
    {
        // A bubble that took the mouse could pull the pointer off the target, and the Leave event
        // would hide it again.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        view_ = TextView(text_, tipFont(), kTooltipM.textSize * kTooltipM.lineHeight);
        // The height is worked out from this same width, so text longer than maxTextWidth wraps
        // and the bubble grows downwards.
        const qreal w = std::min<qreal>(view_.naturalWidth() + 1, kTooltipM.maxTextWidth);
        resize(int(std::ceil(w + 2 * kTooltipM.padX)), int(std::ceil(view_.heightForWidth(w) + 2 * kTooltipM.padY)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(s.toastBackground);
        p.drawRoundedRect(QRectF(rect()), kTooltipM.radius, kTooltipM.radius);
        view_.paint(p, QRectF(kTooltipM.padX, kTooltipM.padY, width() - 2 * kTooltipM.padX, height() - 2 * kTooltipM.padY),
                    QColor(255, 255, 255, kTooltipM.textAlpha));
    }

private:
    QString text_;
    TextView view_;
};

} // namespace

ZavixTooltip::ZavixTooltip(QWidget* target, std::function<QString()> text, int delayMs)
    : QObject(target), target_(target), text_(std::move(text)), delayMs_(delayMs)
{
    target_->installEventFilter(this);
}

void ZavixTooltip::showNow()
{
    timer_.cancel();
    // The text is asked for at show time, so it can follow the target's state; an empty answer
    // shows nothing.
    const QString text = text_ ? text_() : QString();
    if (text.isEmpty() || !target_->isVisible())
        return;
    hide();
    OverlayHost* host = OverlayHost::of(target_);
    auto* bubble = new Bubble(text, host);
    // Below the target, centred, kept inside the window; above when no room.
    // The host covers the window from its origin: window coordinates are host coordinates.
    const QRect t(target_->mapTo(target_->window(), QPoint(0, 0)), target_->size());
    int x = t.center().x() - bubble->width() / 2;
    int y = t.bottom() + kTooltipM.gap;
    // With a windowPad of 8, a host 300 high and a bubble 30 high, y = 262 still fits and 263 goes
    // above.
    if (y + bubble->height() > host->height() - kTooltipM.windowPad)
        y = t.top() - kTooltipM.gap - bubble->height();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow; a bubble wider than the window starts at the left pad.
    x = std::clamp(x, kTooltipM.windowPad, std::max(kTooltipM.windowPad, host->width() - kTooltipM.windowPad - bubble->width()));
    bubble->move(x, y);
    host->addLayer(bubble, false);
    bubble_ = bubble;
}

void ZavixTooltip::hide()
{
    timer_.cancel();
    if (bubble_) {
        OverlayHost* host = OverlayHost::of(target_);
        host->removeLayer(bubble_);
        bubble_->deleteLater();
        bubble_ = nullptr;
    }
}

bool ZavixTooltip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target_)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
        // A second Enter neither restarts the wait nor replaces a bubble already on screen.
        if (!bubble_ && !timer_.isActive()) {
            timer_ = OverlayHost::of(target_)->scheduler().singleShot(delayMs_, [this] { showNow(); });
        }
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        hide();
        break;
    case QEvent::ToolTip:
        return true; // ours replaces the stock one
    default:
        break;
    }
    return false;
}

} // namespace pelmora
