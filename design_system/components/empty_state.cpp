/*
 * Paints a centred block of icon circle, title, optional subtitle and button, and plays its
 * entrance when first shown. blockHeight() adds up the same pieces and gaps that paintEvent()
 * stacks, and the height hints and blockRect() rest on it, so the two must change together. One
 * animation drives t_ from 0 to 1, and opacity, scale and rise are worked out from t_ at paint
 * time. Until that animation ends the button stays hidden and a snapshot of it is painted instead.
 */
#include "design_system/components/empty_state.h"

#include "design_system/components/value_animation.h"
#include "design_system/components/zavix_button.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/display_tokens.h"
#include "design_system/theme/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

namespace {
const ZavixEmptyStateMetrics& kEmptyStateM = kEmptyStateMetrics;

TextView emptyStateTitleView(const QString& t)
{
    const ZavixTextStyle st = ZavixTextStyles::heading();
    TextView v(t, st.font(), st.lineHeight());
    v.setAlignment(Qt::AlignHCenter);
    return v;
}
TextView subtitleView(const QString& t)
{
    TextView v(t, zavixFont(kEmptyStateM.subtitleSize), kEmptyStateM.subtitleSize * kEmptyStateM.subtitleLineHeight);
    v.setAlignment(Qt::AlignHCenter);
    return v;
}
} // namespace

ZavixEmptyState::ZavixEmptyState(ZavixIcons icon, QString title, std::optional<QString> subtitle, ZavixButton* action,
                                 QWidget* parent)
    : ThemedWidget(parent), icon_(icon), title_(std::move(title)), subtitle_(std::move(subtitle)), action_(action)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Expanding);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(title_);
    if (action_) {
        action_->setParent(this);
        // An explicit hide keeps the button from appearing together with its parent; the end of
        // the entrance shows it.
        action_->hide();
    }
}

void ZavixEmptyState::setTexts(const QString& title, std::optional<QString> subtitle)
{
    // New texts never replay the entrance.
    title_ = title;
    subtitle_ = std::move(subtitle);
    setAccessibleName(title_);
    updateGeometry();
    // The block's height may have changed without a resize, so the button is placed again here.
    // The handler ignores its event, which makes null fine.
    resizeEvent(nullptr);
    update();
}

qreal ZavixEmptyState::blockHeight(qreal width) const
{
    qreal h = kEmptyStateM.circle + kEmptyStateM.circleGap + emptyStateTitleView(title_).heightForWidth(width);
    if (subtitle_)
        h += kEmptyStateM.subtitleGap + subtitleView(*subtitle_).heightForWidth(width);
    if (action_)
        h += kEmptyStateM.actionGap + action_->sizeHint().height();
    return h;
}

QRectF ZavixEmptyState::blockRect() const
{
    // The floor of 0 keeps the width from going negative when the widget is narrower than its two
    // side margins.
    const qreal w = std::min<qreal>(kEmptyStateM.maxWidth, std::max<qreal>(0, width() - 2 * kEmptyStateM.sideMargin));
    const qreal h = blockHeight(w);
    // A block taller than the widget gets a negative top and spills over equally above and below.
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

int ZavixEmptyState::heightForWidth(int width) const
{
    const qreal w = std::min<qreal>(kEmptyStateM.maxWidth, std::max<qreal>(0, width - 2 * kEmptyStateM.sideMargin));
    // Rounded up, so a fractional text height never loses its last row.
    return int(std::ceil(blockHeight(w)));
}

QSize ZavixEmptyState::sizeHint() const
{
    return {kEmptyStateM.widthHint, heightForWidth(kEmptyStateM.widthHint)};
}

void ZavixEmptyState::resizeEvent(QResizeEvent*)
{
    if (!action_)
        return;
    const QRectF b = blockRect();
    const QSize s = action_->sizeHint();
    // The button takes the bottom of the block, the room blockHeight() added last for it.
    action_->setGeometry(int(b.center().x() - s.width() / 2.0), int(b.bottom() - s.height()), s.width(), s.height());
}

void ZavixEmptyState::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An existing animation means the entrance has begun before, so hiding and showing again does
    // not replay it.
    if (ctrl_)
        return;
    ctrl_ = makeAnim(this, kEmptyStateM.enterMs, QEasingCurve::OutCubic, [this](qreal v) {
        t_ = v;
        update();
    });
    connect(ctrl_, &QVariantAnimation::finished, this, [this] {
        t_ = 1;
        actionSnapshot_ = QPixmap();
        if (action_)
            action_->show();
        update();
    });
    if (action_) {
        // The button needs its final size and place before the grab, as the snapshot is drawn at
        // its geometry.
        resizeEvent(nullptr);
        actionSnapshot_ = action_->grab();
    }
    animateTo(ctrl_, 0.0, 1.0);
}

void ZavixEmptyState::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = blockRect();
    p.setOpacity(t_);
    // Scales about the block's centre: the centre is moved to the origin, scaled, then put back,
    // lowered by the part of the rise still left.
    p.translate(b.center().x(), b.center().y() + currentOffsetFraction() * b.height());
    p.scale(currentScale(), currentScale());
    p.translate(-b.center().x(), -b.center().y());

    const QRectF circle(b.center().x() - kEmptyStateM.circle / 2, b.top(), kEmptyStateM.circle, kEmptyStateM.circle);
    p.setPen(Qt::NoPen);
    p.setBrush(s.fill);
    p.drawEllipse(circle);
    paintIcon(p, circle, icon_, kEmptyStateM.icon, s.textSecondary);
    qreal y = circle.bottom() + kEmptyStateM.circleGap;
    const TextView t = emptyStateTitleView(title_);
    const qreal th = t.heightForWidth(b.width());
    t.paint(p, QRectF(b.left(), y, b.width(), th), s.text);
    y += th;
    if (subtitle_) {
        y += kEmptyStateM.subtitleGap;
        const TextView st = subtitleView(*subtitle_);
        const qreal sh = st.heightForWidth(b.width());
        st.paint(p, QRectF(b.left(), y, b.width(), sh), s.textSecondary);
        y += sh;
    }
    // Drawn under the same transform as the text, so the button moves and fades with the block;
    // once the real one is visible, the picture would double it.
    if (action_ && !actionSnapshot_.isNull() && !action_->isVisible())
        p.drawPixmap(action_->geometry().topLeft(), actionSnapshot_);
}

} // namespace pelmora
