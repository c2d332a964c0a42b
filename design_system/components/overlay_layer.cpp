/*
 * Runs a modal layer through opening, resting and closing, driven by one animation whose value
 * progress_ sets the barrier's alpha and the content's opacity and scale. While it moves, the real
 * content is hidden and a snapshot is painted instead; the finished handler swaps the content back
 * in or, when closing, takes the layer off the host and deletes it. Content should be set before
 * open(), which takes the snapshot. Hidden content doubles as the sign that a motion is running,
 * for painting and for Tab.
 */
#include "design_system/components/overlay_layer.h"

#include "design_system/components/overlay_host.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace pelmora {

OverlayLayer::OverlayLayer(QWidget* context, QColor barrier, bool dismissible, Motion motion)
    : ThemedWidget(nullptr), host_(OverlayHost::of(context)), barrier_(std::move(barrier)), dismissible_(dismissible),
      motion_(motion)
{
    setFocusPolicy(Qt::StrongFocus);
    anim_ = new QVariantAnimation(this);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        update();
    });
    // One handler ends both directions, told apart by closing_. On closing, the host lets go of
    // the layer before closed() is emitted, and deletion is deferred because this runs inside a
    // signal of the layer's own child.
    connect(anim_, &QVariantAnimation::finished, this, [this] {
        if (closing_) {
            host_->removeLayer(this);
            emit closed();
            deleteLater();
            return;
        }
        settled_ = true;
        snapshot_ = QPixmap();
        if (content_) {
            content_->show();
            // A field that asked for the focus while the content moved gets it now.
            QWidget* asked = content_->focusWidget();
            QWidget* now = window()->focusWidget();
            // The focus moves only if nobody holds it or the layer itself does, so a widget that
            // took it during the motion keeps it.
            if (asked && asked != now && (now == nullptr || now == this))
                asked->setFocus(Qt::OtherFocusReason);
        }
        update();
    });
}

OverlayLayer::~OverlayLayer() = default;

void OverlayLayer::setContent(QWidget* content)
{
    content_ = content;
    content_->setParent(this);
    relayout();
}

void OverlayLayer::open()
{
    // Must precede setFocus(): the host records the current focus here, and would otherwise record
    // this layer instead of the widget to return to.
    host_->addLayer(this, true);
    setGeometry(host_->rect());
    relayout();
    setFocus(Qt::PopupFocusReason);
    startMotion(true);
}

void OverlayLayer::close()
{
    if (closing_)
        return;
    // Set before the motion starts, because the finished handler reads it to choose between
    // settling and removal.
    closing_ = true;
    startMotion(false);
}

void OverlayLayer::startMotion(bool opening)
{
    anim_->stop();
    if (!host_->animationsEnabled()) {
        progress_ = opening ? 1 : 0;
        if (content_)
            content_->setVisible(opening);
        if (opening) {
            settled_ = true;
        } else {
            host_->removeLayer(this);
            emit closed();
            deleteLater();
        }
        update();
        return;
    }
    // The content is drawn from a snapshot while it moves.
    if (content_) {
        content_->show();
        snapshot_ = content_->grab();
        content_->hide();
    }
    anim_->setDuration(opening ? motion_.openMs : motion_.closeMs);
    anim_->setEasingCurve(opening ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    // Starts from the current progress, so closing a layer that is 0.4 open runs from 0.4 to 0
    // without a jump, though over the full closing time.
    anim_->setStartValue(progress_);
    anim_->setEndValue(opening ? 1.0 : 0.0);
    anim_->start();
}

void OverlayLayer::relayout()
{
    if (!content_)
        return;
    // Brings the layout up to date first, so that size hints are current when contentGeometry() is
    // asked.
    if (content_->layout())
        content_->layout()->activate();
    content_->setGeometry(contentGeometry());
}

void OverlayLayer::resizeEvent(QResizeEvent*)
{
    relayout();
}

void OverlayLayer::paintContentBackdrop(QPainter&, const QRectF&) {}

void OverlayLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor b = barrier_;
    // Scales the barrier's own alpha: 0.5 at progress 0.4 paints at 0.2.
    b.setAlphaF(b.alphaF() * float(progress_));
    p.fillRect(rect(), b);
    if (!content_)
        return;
    const QRectF cr = QRectF(content_->geometry());
    p.save();
    p.setOpacity(progress_);
    // Runs from fromScale to 1: with 0.9, half way gives 0.95. The translations around the scaling
    // keep the content's centre fixed.
    const qreal scale = motion_.fromScale + (1 - motion_.fromScale) * progress_;
    if (scale != 1) {
        p.translate(cr.center());
        p.scale(scale, scale);
        p.translate(-cr.center());
    }
    paintContentBackdrop(p, cr);
    if (!snapshot_.isNull() && !content_->isVisible())
        p.drawPixmap(cr.topLeft(), snapshot_);
    p.restore();
}

void OverlayLayer::mousePressEvent(QMouseEvent* event)
{
    // Presses that the content's children leave unhandled arrive here, and must not count as
    // clicks on the barrier.
    if (content_ && content_->geometry().contains(event->position().toPoint()))
        return;
    if (dismissible_ && !closing_)
        onDismiss();
}

void OverlayLayer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (dismissible_ && !closing_)
            onDismiss();
        // Esc stops here even when the layer cannot be dismissed, so it does not act on anything
        // behind it.
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void OverlayLayer::onDismiss()
{
    // Only announces the request; the layer stays open until close() is called.
    emit dismissed();
}

bool OverlayLayer::focusNextPrevChild(bool next)
{
    // Keyboard focus stays inside the layer while it is open. While the
    // content moves it is hidden behind its snapshot; a Tab then still
    // walks its fields, and the one chosen takes the focus when it lands.
    const bool moving = content_ && !content_->isVisible();
    QList<QWidget*> chain;
    for (QWidget* w : findChildren<QWidget*>()) {
        const bool shown = moving && content_->isAncestorOf(w) ? w->isVisibleTo(content_) : w->isVisible();
        if (shown && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    // Returning true tells Qt the Tab was handled, which keeps the focus from leaving a layer with
    // no fields.
    if (chain.isEmpty())
        return true;
    QWidget* current = moving ? content_->focusWidget() : focusWidget();
    qsizetype i = chain.indexOf(current);
    // Wraps at both ends: with three fields, going back from index 0 gives (0 + 2) % 3 = 2.
    // Without a current field, Tab starts at the first and Backtab at the last.
    i = i < 0 ? (next ? 0 : chain.size() - 1) : (i + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace pelmora
