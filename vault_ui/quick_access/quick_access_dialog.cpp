/*
 * Hosts the quick-access card in an overlay layer and lets a caller await its closing. show()
 * opens the layer and suspends on a completer, which the layer completes when it has closed or is
 * destroyed. close() and isOpen() find the layer again through the window's overlay host, so no
 * pointer to it is kept here. The layer takes its content size from the card and, in an opaque
 * window, also masks the window to the card's outline.
 */
#include "vault_ui/quick_access/quick_access_dialog.h"

#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/theme/opaque_window.h"
#include "design_system/theme/painting.h"
#include "design_system/tokens/overlay_tokens.h"
#include "platform/async/completer.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/quick_access/quick_access_card.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

namespace pelmora::ui {

namespace {

class QuickAccessLayer : public OverlayLayer {
public:
    QuickAccessLayer(QWidget* context, rx::Container& container, async::Completer<void> done)
        : OverlayLayer(context, inOpaqueWindow(context) ? QColor(Qt::transparent) : dialogBarrier(brightnessOf(context)),
                       true, kDialogMetrics.motion),
          opaque_(inOpaqueWindow(context)), done_(done)
    {
        setObjectName(QStringLiteral("pelmoraQuickAccessLayer"));
        QPointer<QuickAccessLayer> self(this);
        // The card's constructor already calls the relayout callback, while card_ is still null;
        // contentGeometry() must therefore cope without a card.
        card_ = new QuickAccessCard(
            container, context, [self] { if (self) self->close(); },
            [self] { if (self) self->updateGeometryNow(); });
        setContent(card_);
        connect(this, &OverlayLayer::dismissed, this, [this] { close(); });
        connect(this, &OverlayLayer::closed, this, [done] { done.complete(); });
    }
    ~QuickAccessLayer() override
    {
        // The completer is copied because the queued call runs after this object is gone. It is
        // posted to the application object, since calls queued on a dying object are dropped and
        // show() would then wait forever.
        async::Completer<void> done = done_;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done.complete(); }, Qt::QueuedConnection);
    }
    void updateGeometryNow()
    {
        relayout();
        shapeWindow();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        OverlayLayer::resizeEvent(event);
        shapeWindow();
    }
    void showEvent(QShowEvent* event) override
    {
        OverlayLayer::showEvent(event);
        shapeWindow();
    }
    void paintEvent(QPaintEvent* event) override
    {
        // Nothing shows through an opaque window: the card's own colour
        // fills it out to its shape's edge.
        if (opaque_) {
            QPainter p(this);
            p.fillRect(rect(), scheme().surfaceRaised);
        }
        OverlayLayer::paintEvent(event);
    }

    QRect contentGeometry() const override
    {
        // The wanted size is cut to the layer and centred: a 600 by 500 card in an 800 by 400
        // layer becomes 600 by 400 at (100, 0). Without a card yet, the open panel's size stands
        // in.
        const QSize want = card_ ? card_->preferred() : QSize(kQaMetrics.panel.openWidth, kQaMetrics.panel.openHeight);
        const int w = std::min(want.width(), width());
        const int h = std::min(want.height(), height());
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }

    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        if (opaque_)
            return;
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kQaMetrics.panel.radius, s, &shadows_);
    }

private:
    // In an opaque window only the card is the window: the rest of it,
    // barrier and shadow, would be drawn black.
    void shapeWindow()
    {
        // A hidden layer is skipped here; showEvent() calls again once it is visible.
        if (!opaque_ || !isVisible())
            return;
        QPainterPath card;
        // The content rectangle is in the layer's coordinates but the mask is in the window's, so
        // it is shifted by the layer's offset in the window.
        card.addRoundedRect(QRectF(contentGeometry().translated(mapTo(window(), QPoint(0, 0)))),
                            kQaMetrics.panel.radius, kQaMetrics.panel.radius);
        window()->setMask(QRegion(card.toFillPolygon().toPolygon()));
    }

    bool opaque_ = false;
    async::Completer<void> done_;
    ShadowCache shadows_;
    QuickAccessCard* card_ = nullptr;
};

QuickAccessLayer* openLayer(QWidget* context)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        return nullptr;
    // A layer that is already closing does not count: meanwhile isOpen() is false and a second
    // close() returns false.
    for (QWidget* layer : host->layers()) {
        auto* qa = dynamic_cast<QuickAccessLayer*>(layer);
        if (qa && !qa->isClosing())
            return qa;
    }
    return nullptr;
}

} // namespace

QCoro::Task<void> QuickAccessDialog::show(QWidget* context, rx::Container& container)
{
    async::Completer<void> done;
    auto* layer = new QuickAccessLayer(context, container, done);
    layer->open();
    co_await done;
}

bool QuickAccessDialog::close(QWidget* context)
{
    QuickAccessLayer* layer = openLayer(context);
    if (!layer)
        return false;
    layer->close();
    return true;
}

bool QuickAccessDialog::isOpen(QWidget* context)
{
    return openLayer(context) != nullptr;
}

} // namespace pelmora::ui
