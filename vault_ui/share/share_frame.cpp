#include "vault_ui/share/share_frame.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelmora::ui {

namespace {

const ZavixDialogMetrics& kShareFrameM = kDialogMetrics;
constexpr int kMaxWidth = 480 + 48;
constexpr int kShareHeadingGap = 14;
constexpr int kShareWindowMargin = 16;

// The band at the bottom of the window that a one-line toast takes, its
// shadow margins included (they take clicks too). The card stays above it,
// so the outcome toasts of copying and saving never cover its controls.
int shareToastBand()
{
    const ZavixToastMetrics& m = kToastMetrics;
    const qreal line = QFontMetricsF(zavixFont(m.messageSize, 500, -0.1)).height();
    // A copy's toast carries an action, a little taller than the text.
    const qreal action = std::ceil(QFontMetricsF(zavixFont(m.messageSize, 600, -0.1)).height() + 2 * m.actionPadY);
    return int(std::ceil(m.marginTop + m.marginBottom + 2 * m.padY + std::max({line, qreal(m.dot), action})));
}

class ShareLayer : public OverlayLayer {
public:
    ShareLayer(QWidget* context, ShareCard* card, async::Completer<void> done)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, kShareFrameM.motion), card_(card), done_(done)
    {
        setObjectName(QStringLiteral("pelmoraShareLayer"));
        setAccessibleName(pick(context, u"Dismiss", u"关闭"));
        setContent(card);
        connect(this, &OverlayLayer::dismissed, this, [this] { close(); });
        connect(this, &OverlayLayer::closed, this, [done] { done.complete(); });
    }
    ~ShareLayer() override
    {
        async::Completer<void> done = done_;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done.complete(); }, Qt::QueuedConnection);
    }
    void refit()
    {
        relayout();
        update();
    }

protected:
    QRect contentGeometry() const override
    {
        const int w = std::min(kMaxWidth, width() - 2 * kShareWindowMargin);
        const int bottom = height() - shareToastBand();
        const int h = std::max(0, std::min(card_->heightForWidth(w), bottom - kShareWindowMargin));
        // Centred, unless that would reach into the toast's band.
        const int y = std::max(0, std::min((height() - h) / 2, bottom - h));
        return QRect((width() - w) / 2, y, w, h);
    }
    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kShareFrameM.radius, s, &shadows_);
    }

private:
    ShareCard* card_;
    async::Completer<void> done_;
    ShadowCache shadows_;
};

} // namespace

ShareCard::ShareCard(const QString& title, const QString& actionLabel)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kShareFrameM.padding), int(kShareFrameM.padding), int(kShareFrameM.padding), kShareFrameM.barPadY);
    column->setSpacing(kSpace0);
    heading_ = new ZavixLabel(title, ZavixTextStyles::title(), ZavixColorRole::text, this);
    column->addWidget(heading_);
    column->addSpacing(kShareHeadingGap);
    // The content scrolls when the window is too short for it; the title and
    // the action stay in view.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("shareScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    followThemeScrollBars(scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(kNoMargins);
    body_->setSpacing(kSpace0);
    scroll_->setWidget(content);
    // setWidget turns the content's fill on; the card's own surface shows through.
    content->setAutoFillBackground(false);
    // The content is sized by its height for the viewport's width; its
    // layout's minimum would measure wrapped text at a narrow width and leave
    // a blank band under it.
    content->setMinimumSize(1, 1);
    column->addWidget(scroll_, 1);
    column->addSpacing(int(kShareFrameM.messageGap));
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    ZavixButton::Options ghost;
    ghost.variant = ZavixButtonVariant::ghost;
    action_ = new ZavixButton(actionLabel, [this] { closeDialog(); }, ghost, this);
    action_->setObjectName(QStringLiteral("shareDialogAction"));
    bar->addWidget(action_);
    column->addLayout(bar);
}

void ShareCard::closeDialog()
{
    if (layer_)
        layer_->close();
}

void ShareCard::refit()
{
    if (auto* layer = static_cast<ShareLayer*>(layer_.data()))
        layer->refit();
}

int ShareCard::heightForWidth(int width) const
{
    // The whole content's height plus the fixed parts around it; the layer
    // caps it at the window and the content scrolls for the rest.
    const QMargins m = layout()->contentsMargins();
    const int inner = width - m.left() - m.right();
    QWidget* content = scroll_->widget();
    QLayout* l = content->layout();
    const int bodyH = l->hasHeightForWidth() ? l->totalHeightForWidth(inner) : l->totalSizeHint().height();
    return m.top() + heading_->heightForWidth(inner) + kShareHeadingGap + bodyH + int(kShareFrameM.messageGap) +
           action_->sizeHint().height() + m.bottom();
}

QSize ShareCard::sizeHint() const
{
    return {kMaxWidth, heightForWidth(kMaxWidth)};
}

QCoro::Task<void> ShareCard::present(QWidget* context, ShareCard* card)
{
    async::Completer<void> done;
    auto* layer = new ShareLayer(context, card, done);
    card->layer_ = layer;
    layer->open();
    co_await done;
}

void ShareCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintDialogCard(p, QRectF(rect()), kShareFrameM.radius, kShareFrameM.borderWidth, scheme().surface, scheme().border);
}

} // namespace pelmora::ui
