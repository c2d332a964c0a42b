/*
 * Draws the shared frame of the onboarding and unlock pages, and two small controls that work by
 * pointer and keyboard. A page builds its column and hands it to setContent, which centres it
 * between two stretches inside a scroll area. The background is painted by the scaffold itself, so
 * the widgets stacked on it stay unfilled. Back is a child of the scaffold rather than of the
 * scrolled area, and its visibility is worked out again when the page is shown and when the
 * router's location changes.
 */
#include "vault_ui/auth/auth_scaffold.h"

#include "design_system/components/motion.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/tokens/button_tokens.h"
#include "design_system/theme/gradients.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_table.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

AuthBackButton::AuthBackButton(std::function<void()> onPressed, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      onPressed_(std::move(onPressed))
{
    setFixedSize(36, 36);
    setAccessibleName(pick(this, QStringLiteral("Back"), QStringLiteral("返回")));
    refreshInteractive();
}

void AuthBackButton::activate()
{
    // An empty handler is allowed; calling an empty std::function would throw.
    if (onPressed_)
        onPressed_();
}

void AuthBackButton::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the outline's path on pixel centres, 0.5 to 35.5 in a 36-pixel
    // box, so a thin stroke is neither blurred nor cut at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadiusSm, kRadiusSm);
    paintOutlinedPath(p, shape, isPressed() || isHovered() ? QBrush(s.hover) : QBrush(Qt::NoBrush),
                      hasFocusRing() ? s.accent : s.divider);
    paintRipple(p, shape, s.textSecondary);
    paintIcon(p, QRectF(rect()), ZavixIcons::chevronLeft, 16, s.textSecondary);
}

AuthLink::AuthLink(QString text, std::function<void()> onTap, bool danger, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      text_(std::move(text)), onTap_(std::move(onTap)), danger_(danger)
{
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshInteractive();
}

QSize AuthLink::sizeHint() const
{
    const QFontMetrics fm(ZavixTextStyles::label().font());
    // Four pixels of room on each side; the lower four also hold the underline that paintEvent
    // draws.
    return {fm.horizontalAdvance(text_) + 8, fm.height() + 8};
}

void AuthLink::activate()
{
    if (onTap_)
        onTap_();
}

void AuthLink::setFaint(bool faint)
{
    faint_ = faint;
    update();
}

void AuthLink::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Danger wins over faint, so setFaint has no visible effect on a danger link.
    QColor c = danger_ ? s.danger : faint_ ? s.textTertiary : s.accent;
    if (!isInteractive())
        c.setAlphaF(0.4);
    p.setFont(ZavixTextStyles::label().font());
    p.setPen(c);
    p.drawText(rect(), Qt::AlignCenter, text_);
    if (hasFocusRing() || isHovered()) {
        const QFontMetrics fm(p.font());
        const int w = fm.horizontalAdvance(text_);
        // The text is centred, so its baseline lies at (height - font height) / 2 + ascent. With a
        // font 16 high and an ascent of 12 the widget is 24 high, the baseline is at 16 and the
        // line at (24 + 12) / 2 + 2 = 20, still inside the widget.
        const qreal y = (height() + fm.ascent()) / 2.0 + 2;
        p.drawLine(QPointF((width() - w) / 2.0, y), QPointF((width() + w) / 2.0, y));
    }
}

namespace {

// The base under the welcome mesh: pale grey-blue to white, or deep blue to near black.
void paintBase(QPainter& p, const QRectF& box, bool dark)
{
    // The centre sits on the top edge, left of the middle by 0.4 of half the width. A box of 1000
    // by 800 gives x = 500 - 200 = 300 and a radius of 1.4 * 800 = 1120.
    const QPointF centre(box.center().x() - 0.4 * box.width() / 2, box.top());
    QRadialGradient g(centre, 1.4 * std::min(box.width(), box.height()));
    if (dark) {
        g.setColorAt(0, QColor(0x14, 0x1d, 0x33));
        g.setColorAt(0.5, QColor(0x0d, 0x12, 0x20));
        g.setColorAt(1, QColor(0x07, 0x09, 0x0f));
    } else {
        g.setColorAt(0, QColor(0xe6, 0xec, 0xf5));
        g.setColorAt(0.5, QColor(0xf3, 0xf6, 0xfa));
        g.setColorAt(1, QColor(0xff, 0xff, 0xff));
    }
    p.fillRect(box, g);
}

} // namespace

AuthScaffold::AuthScaffold(rx::Container& container, QString location, QWidget* parent)
    : ThemedWidget(parent), container_(container), location_(std::move(location))
{
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // No stop of the Tab chain of its own: the fields inside are the stops.
    scroll_->setFocusPolicy(Qt::NoFocus);
    followThemeScrollBars(scroll_);
    // The inner widget follows the viewport's size, which gives the stretches around the column
    // spare height to share.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Viewport, scroll area and inner widget all leave their background unfilled; any one of them
    // filling it would hide what paintEvent draws.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    inner_ = new QWidget;
    inner_->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(inner_);
    rows->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // Equal stretches above and below centre the column vertically; setContent inserts its row at
    // index 1, between them.
    rows->addStretch(1);
    rows->addStretch(1);
    scroll_->setWidget(inner_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scroll_);

    // The router is looked up at the press, not captured, so the handler holds no reference to it.
    back_ = new AuthBackButton(
        [this] {
            if (std::shared_ptr<AppRouter> r = router())
                r->pop();
        },
        this);
    back_->move(12, 12);
    back_->hide();
    if (std::shared_ptr<AppRouter> r = router())
        connect(r.get(), &AppRouter::locationChanged, this, [this] { refreshBack(); });
}

std::shared_ptr<AppRouter> AuthScaffold::router() const
{
    if (!container_.exists(appRouterProvider))
        return nullptr;
    return container_.read(appRouterProvider);
}

void AuthScaffold::setContent(QWidget* content)
{
    auto* rows = static_cast<QVBoxLayout*>(inner_->layout());
    if (content_) {
        // Hidden at once but deleted from the event loop, so a handler of the old column that is
        // still running does not lose its widget.
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    // The column's box reaches past it on both sides by the widest shadow a
    // button casts, so what stands at its edges (a full-width button's
    // shadow, a field's focus ring) is drawn whole; the row still places the
    // column by its own width.
    const int reach = boxShadowReach(*primaryDropShadow(true, false)).left();
    const QMargins sideways(reach, 0, reach, 0);
    // The limit grows by the same amount as the margins added below, so the usable width is
    // unchanged. With a reach of 12, a column limited to 460 becomes 484 wide with 24 of margins;
    // one without its own limit gets 540 + 24.
    content_->setMaximumWidth(std::min(content_->maximumWidth(), kMaxContentWidth) + 2 * reach);
    if (QLayout* inside = content_->layout())
        inside->setContentsMargins(inside->contentsMargins() + sideways);
    // The column fills the width it is given up to its maximum, centred by
    // equal stretches (an alignment would shrink it to its size hint).
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    addReachingWidget(row, content_, sideways);
    // Against two stretches of 1 the column takes nearly all the width until its maximum stops it;
    // what is left over is then split evenly.
    row->setStretchFactor(content_, 1000);
    row->addStretch(1);
    rows->insertLayout(1, row);
    setFocusProxy(nullptr);
}

void AuthScaffold::refreshBack()
{
    std::shared_ptr<AppRouter> r = router();
    // Asks about this page's own location, not the router's current one, so a page lower in the
    // stack answers for itself.
    back_->setVisible(r && r->canPopFrom(location_));
    back_->raise();
}

void AuthScaffold::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    refreshBack();
}

void AuthScaffold::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    back_->raise();
}

void AuthScaffold::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // The base goes first, because the mesh is painted over it.
    paintBase(p, box, brightness() == ZavixBrightness::dark);
    ZavixGradients::paintWelcomeMesh(p, box, scheme(), brightness());
}

} // namespace pelmora::ui
