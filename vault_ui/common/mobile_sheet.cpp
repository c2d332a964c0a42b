/*
 * Draws a bottom sheet, sizes it to its content and lets it be dragged down and away.
 * openBottomSheet puts the body in a SheetLayer, which asks it for its height at the capped width
 * and rests it on the window's bottom edge. The header height comes from the title's wrapped line
 * count, and the content's position, the sheet's height and the drag area all use it. A dismissal
 * by the layer or a swipe leads to close(), and the closed signal or the layer's destructor then
 * runs the callback.
 */
#include "vault_ui/common/mobile_sheet.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/overlay_tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace pelmora::ui {

namespace {
const MobileSheetMetrics& m = kMobileSheetMetrics;

QFont mobileSheetTitleFont()
{
    return zavixFont(m.titleSize, 600);
}

// Lines the title takes in the given width, one at least.
int mobileSheetTitleLines(const QString& title, int width)
{
    // The 40 is the 20 pixel margin on each side that paintEvent leaves. Subtracting 0.01 before
    // rounding up absorbs rounding noise: a ratio of 2.004 counts as 2 lines, 2.3 as 3. An empty
    // title still counts as one line.
    const QFontMetricsF fm(mobileSheetTitleFont());
    const qreal textWidth = std::max(1, width - 40);
    const QRectF box = fm.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, title);
    const int lines = int(std::ceil(box.height() / fm.lineSpacing() - 0.01));
    return std::clamp(lines, 1, m.titleMaxLines);
}

int mobileSheetTitleHeight(const QString& title, int width)
{
    // titleHeight already holds the first line, so just the extra ones add line spacing: three
    // lines at a spacing of 20.5 give 36 + 41 = 77.
    const int extraLines = mobileSheetTitleLines(title, width) - 1;
    return m.titleHeight + int(std::ceil(extraLines * QFontMetricsF(mobileSheetTitleFont()).lineSpacing()));
}
} // namespace

MobileSheet::MobileSheet(std::optional<QString> title, QWidget* child, qreal maxHeightFactor, QWidget* parent)
    : ThemedWidget(parent), title_(std::move(title)), child_(child), maxHeightFactor_(maxHeightFactor)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title_.value_or(pick(parent, u"Sheet", u"面板")));
    // The child must not be null. Reparenting makes the sheet its owner, and its coordinates
    // relative to the sheet.
    child_->setParent(this);
}

int MobileSheet::headerHeightFor(int width) const
{
    // Without a title this is 8 + 5 + 8 = 21; a one-line title makes it 57.
    return m.handleTop + m.handleHeight + m.handleGap + (title_ ? mobileSheetTitleHeight(*title_, width) : 0);
}

int MobileSheet::heightFor(int width, int windowHeight) const
{
    // Wrapping content is measured at the given width, since its size hint could be for another. A
    // negative hint, which Qt uses for no preference, counts as 0. With a one-line title, content
    // of 700 needs 57 + 700 + 12 = 769, but a window 800 high at factor 0.85 caps it at 680.
    const int content = child_->hasHeightForWidth() ? child_->heightForWidth(width) : child_->sizeHint().height();
    const int natural = headerHeightFor(width) + std::max(0, content) + m.bottomInset;
    return std::min(natural, int(maxHeightFactor_ * windowHeight));
}

void MobileSheet::resizeEvent(QResizeEvent*)
{
    // The content takes what is left under the header; a scrolling child scrolls in it.
    child_->setGeometry(0, headerHeight(), width(), std::max(0, height() - headerHeight() - m.bottomInset));
}

void MobileSheet::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded at the top only: the bottom runs off the window's edge.
    QPainterPath panel;
    const QRectF r = rect();
    // The path runs one pixel below the widget, so the outline's bottom edge is clipped away.
    panel.moveTo(r.left(), r.bottom() + 1);
    panel.lineTo(r.left(), r.top() + m.radius);
    panel.quadTo(r.left(), r.top(), r.left() + m.radius, r.top());
    panel.lineTo(r.right() + 1 - m.radius, r.top());
    panel.quadTo(r.right() + 1, r.top(), r.right() + 1, r.top() + m.radius);
    panel.lineTo(r.right() + 1, r.bottom() + 1);
    panel.closeSubpath();
    p.fillPath(panel, s.surfaceRaised);
    p.setPen(QPen(s.divider, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(panel);

    const QRectF handle((width() - m.handleWidth) / 2.0, m.handleTop, m.handleWidth, m.handleHeight);
    p.setPen(Qt::NoPen);
    // The stronger border: the plain one all but vanishes on the dark sheet.
    p.setBrush(s.borderStrong);
    p.drawRoundedRect(handle, m.handleHeight / 2.0, m.handleHeight / 2.0);

    if (title_) {
        // Same margins and width as the line count used, so the text wraps here as it was
        // measured.
        const QRectF box(20, m.handleTop + m.handleHeight + m.handleGap, width() - 40,
                         mobileSheetTitleHeight(*title_, width()));
        if (mobileSheetTitleLines(*title_, width()) == 1) {
            drawElidedText(p, box, *title_, mobileSheetTitleFont(), s.text);
        } else {
            p.setFont(mobileSheetTitleFont());
            p.setPen(s.text);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, *title_);
        }
    }
}

void MobileSheet::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < headerHeight()) {
        // Global coordinates, because the sheet moves under the pointer and local ones would shift
        // with it. A set dragFrom_ also marks a drag in progress for the move and release
        // handlers.
        dragFrom_ = event->globalPosition();
        restAt_ = pos();
        event->accept();
        return;
    }
    ThemedWidget::mousePressEvent(event);
}

void MobileSheet::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragFrom_)
        return ThemedWidget::mouseMoveEvent(event);
    // Clamped at 0, so the sheet can't be pulled above its resting place.
    const int dy = std::max(0, int(event->globalPosition().y() - dragFrom_->y()));
    move(restAt_.x(), restAt_.y() + dy);
}

void MobileSheet::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragFrom_)
        return ThemedWidget::mouseReleaseEvent(event);
    const int dy = int(event->globalPosition().y() - dragFrom_->y());
    dragFrom_.reset();
    // A sheet 200 high goes after 50 pixels, one 400 high after 72. On dismissal it stays where it
    // was dragged to; a shorter drag puts it back at restAt_.
    if (dy >= std::min(m.swipeDismiss, height() / 4)) {
        emit swipedDown();
        return;
    }
    move(restAt_);
}

QRect bottomSheetGeometry(const QSize& window, int bodyHeight, qreal heightFactor)
{
    // In a 1000 by 800 window, a body of 700 at factor 9/16 gets 560 by 450, placed at x 220, y
    // 350.
    const int w = std::min(window.width(), m.maxWidth);
    const int h = std::min(bodyHeight, int(window.height() * heightFactor));
    return QRect((window.width() - w) / 2, window.height() - h, w, h);
}

namespace {

class SheetLayer : public OverlayLayer {
public:
    SheetLayer(QWidget* context, MobileSheet* body, std::function<void()> onClosed, qreal heightFactor)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, ZavixLayerMotion{180, 140, 1.0}),
          body_(body), onClosed_(std::move(onClosed)), heightFactor_(heightFactor)
    {
        setContent(body);
        connect(this, &OverlayLayer::dismissed, this, [this] { close(); });
        connect(body, &MobileSheet::swipedDown, this, [this] { close(); });
        connect(this, &OverlayLayer::closed, this, [this] { finish(); });
    }
    // Covers a layer destroyed before closed was emitted, so the callback still runs.
    ~SheetLayer() override { finish(); }

protected:
    QRect contentGeometry() const override
    {
        const QSize window = size();
        // Must match the width bottomSheetGeometry picks, or the height would be measured for
        // different wrapping. The body's own factor caps the height first and heightFactor_
        // second, so the smaller one wins.
        const int w = std::min(window.width(), kMobileSheetMetrics.maxWidth);
        return bottomSheetGeometry(window, body_->heightFor(w, window.height()), heightFactor_);
    }

private:
    void finish()
    {
        // The callback is taken out before it runs, so a second finish(), from the destructor or
        // from within the callback, finds nothing to call. The explicit null is needed because a
        // moved-from std::function may still hold something.
        if (auto callback = std::move(onClosed_)) {
            onClosed_ = nullptr;
            guardedCall(this, "MobileSheet.onClosed", [&] { callback(); });
        }
    }

    MobileSheet* body_;
    std::function<void()> onClosed_;
    qreal heightFactor_;
};

} // namespace

OverlayLayer* openBottomSheet(QWidget* context, MobileSheet* body, std::function<void()> onClosed,
                              std::optional<qreal> heightFactor)
{
    // With no share given, the body's own factor is used, and the second cap in contentGeometry
    // then changes nothing.
    auto* layer =
        new SheetLayer(context, body, std::move(onClosed), heightFactor.value_or(body->maxHeightFactor()));
    layer->open();
    return layer;
}

} // namespace pelmora::ui
