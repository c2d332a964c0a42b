#include "vault_ui/quick_access/quick_access_dialog.h"

#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/overlay_tokens.h"
#include "platform/async/completer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace pelmora::ui {

namespace {

constexpr int kCardWidth = 520;
constexpr int kCardHeight = 360;
constexpr qreal kRadius = 14;
constexpr qreal kPadding = 20;

const char* const kTitle = "Quick Access";

class QuickAccessCard : public ThemedWidget {
public:
    explicit QuickAccessCard(std::function<void()> onClose)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(QString::fromLatin1(kTitle));
        close_ = new ZavixIconButton(ZavixIcons::close, std::move(onClose), QStringLiteral("Close"), 28, false, this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QSize s = close_->sizeHint();
        close_->setGeometry(int(width() - kPadding - s.width()), int(kPadding - 4), s.width(), s.height());
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        p.fillPath(card, scheme().surfaceRaised);
        p.setPen(QPen(scheme().border, 1));
        p.drawPath(card);
        const ZavixTextStyle st = ZavixTextStyles::title();
        p.setFont(st.font());
        p.setPen(scheme().text);
        p.drawText(QRectF(kPadding, kPadding, width() - 3 * kPadding - close_->width(), st.lineHeight()),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kTitle));
    }

private:
    ZavixIconButton* close_;
};

class QuickAccessLayer : public OverlayLayer {
public:
    QuickAccessLayer(QWidget* context, async::Completer<void> done)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, kDialogMetrics.motion), done_(done)
    {
        setObjectName(QStringLiteral("pelmoraQuickAccessLayer"));
        setContent(new QuickAccessCard([this] { close(); }));
        connect(this, &OverlayLayer::dismissed, this, [this] { close(); });
        connect(this, &OverlayLayer::closed, this, [done] { done.complete(); });
    }
    // Torn down without closing (the window went): whoever waits learns it
    // in a later turn, never inside the teardown.
    ~QuickAccessLayer() override
    {
        async::Completer<void> done = done_;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done.complete(); }, Qt::QueuedConnection);
    }

protected:
    QRect contentGeometry() const override
    {
        const int w = std::min(kCardWidth, width());
        const int h = std::min(kCardHeight, height());
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }

    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kRadius, s, &shadows_);
    }

private:
    async::Completer<void> done_;
    ShadowCache shadows_;
};

QuickAccessLayer* openLayer(QWidget* context)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        return nullptr;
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
    Q_UNUSED(container);
    async::Completer<void> done;
    auto* layer = new QuickAccessLayer(context, done);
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
