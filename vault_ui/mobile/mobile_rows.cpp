/*
 * Draws the phone screens' boxes and tappable item rows, and turns presses into navigation or
 * quick actions. MobilePressable tells a tap from a hold: a press arms a timer, a hold that fires
 * sets longPressed_, and activate() then ignores the release. MobileItemRow adds an item, which
 * its tap and hold handlers read when they run, so setItem can give the row another item without
 * new handlers. Its icon is rebuilt only when the values it is drawn from change.
 */
#include "vault_ui/mobile/mobile_rows.h"

#include "app_core/services/common/app_routes.h"
#include "vault_ui/common/site_icons.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/vault/list/item_list_logic.h"
#include "vault_ui/vault/list/item_quick_actions.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/rx/rx.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

constexpr qreal kMobileRowRadius = kRadiusLg;

std::shared_ptr<AppRouter> mobileRowsRouter(rx::Container& container)
{
    // Null when the container holds no router; both navigation helpers test for that and then push
    // nothing.
    return container.exists(appRouterProvider) ? container.read(appRouterProvider) : nullptr;
}

} // namespace

// ---- boxes

void paintMobileBox(QPainter& painter, const QRectF& rect, qreal radius, const ZavixColorScheme& scheme)
{
    // Left on: the boxed rows paint their dividers smoothly after the box.
    painter.setRenderHint(QPainter::Antialiasing);
    paintOutlinedRoundedRect(painter, rect, radius, scheme.surface, scheme.border);
}

MobileBoxedRows::MobileBoxedRows(Style style, QWidget* parent) : ThemedWidget(parent), style_(style)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(style_.margins);
    column_->setSpacing(style_.spacing);
}

void MobileBoxedRows::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintMobileBox(p, QRectF(rect()), style_.radius, scheme());
    // A divider under every row but the last one shown.
    QList<const QWidget*> rows;
    // The shown rows are gathered first because which one is last is known only after the walk.
    // Spacers and nested layouts have no widget and get no divider.
    for (int i = 0; i < column_->count(); ++i) {
        const QWidget* w = column_->itemAt(i)->widget();
        if (w && !w->isHidden())
            rows.append(w);
    }
    for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
        // QRect::bottom() is top + height - 1, so one more is the first line below the row: top 10
        // and height 56 give bottom 65 and y 66.
        const qreal y = rows[i]->geometry().bottom() + 1;
        p.fillRect(QRectF(style_.dividerStart, y, width() - style_.dividerStart - style_.dividerEnd,
                          style_.dividerThickness),
                   scheme().divider);
    }
}

// ---- MobilePressable

MobilePressable::MobilePressable(platform::Scheduler& scheduler, QString accessibleName, std::function<void()> onTap,
                                 std::function<void()> onLongPress, bool framed, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      scheduler_(scheduler), onTap_(std::move(onTap)), onLongPress_(std::move(onLongPress)), framed_(framed)
{
    ensureAccessibleFactory();
    setAccessibleName(accessibleName);
    // Goes through the setter so the accessible description is set too. The setter takes its
    // argument by value, so moving the member out and back in loses nothing.
    setOnLongPress(std::move(onLongPress_));
}

void MobilePressable::setOnLongPress(std::function<void()> onLongPress)
{
    // The description follows the callback: assistive tools hear of quick actions only while there
    // is a handler, and an empty callback clears the text.
    onLongPress_ = std::move(onLongPress);
    setAccessibleDescription(onLongPress_ ? pick(this, u"Double tap and hold for quick actions",
                                                            u"长按打开快捷操作")
                                          : QString());
}

bool MobilePressable::accessiblePress()
{
    activate();
    return true;
}

// Qt may send this while the child is still being constructed, so only what holds for a plain
// QWidget is used on it.
void MobilePressable::childEvent(QChildEvent* event)
{
    // The row takes every press: its labels and icons only show.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    ZavixInteractive::childEvent(event);
}

void MobilePressable::pressedAt(QPointF)
{
    // Each press starts clean, so a hold whose release never reached the row cannot swallow this
    // tap.
    longPressed_ = false;
    if (!onLongPress_)
        return;
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    // The press is checked again when the timer fires, so one that ended without passing through
    // mouseReleaseEvent opens nothing.
    holdTimer_ = scheduler_.singleShot(hold, [this] {
        if (isPressed())
            longPress();
    });
}

void MobilePressable::mousePressEvent(QMouseEvent* event)
{
    // Opens the quick actions at once and skips the base handler, so the right click is not
    // handled as an ordinary press. Without a handler it goes to the base class like other
    // buttons.
    if (event->button() == Qt::RightButton && onLongPress_) {
        event->accept();
        longPress();
        return;
    }
    ZavixInteractive::mousePressEvent(event);
}

// Stops a hold that is still counting. One that has already fired keeps longPressed_ set, so its
// release still does not tap.
void MobilePressable::cancelHold()
{
    holdTimer_.cancel();
}

void MobilePressable::mouseReleaseEvent(QMouseEvent* event)
{
    holdTimer_.cancel();
    ZavixInteractive::mouseReleaseEvent(event);
    // Cleared only after the base handler has run, since an activate() made from there must still
    // see the flag.
    longPressed_ = false;
}

void MobilePressable::keyPressEvent(QKeyEvent* event)
{
    // The customary context-menu keys do what a hold does, so quick actions need no pointer.
    // Modifiers are compared exactly: Ctrl+Shift+F10 goes to the base class.
    const bool menuKey = event->key() == Qt::Key_Menu
                         || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && onLongPress_) {
        longPress();
        return;
    }
    ZavixInteractive::keyPressEvent(event);
}

void MobilePressable::longPress()
{
    // Set before the callback, so a release delivered while the callback runs is already known to
    // end a hold.
    longPressed_ = true;
    if (onLongPress_)
        onLongPress_();
}

void MobilePressable::activate()
{
    // The release that ends a long press is no tap.
    if (longPressed_)
        return;
    if (onTap_)
        onTap_();
}

void MobilePressable::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZavixColorScheme& s = scheme();
    // Half a pixel in on each side lets a one-pixel outline cover whole pixels: a row 320 wide
    // gets edges at 0.5 and 319.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kMobileRowRadius, kMobileRowRadius);
    if (framed_)
        paintOutlinedPath(p, shape, s.surface, s.border);
    if (isHovered() || isPressed()) {
        p.setPen(Qt::NoPen);
        p.setBrush(s.hover);
        p.drawPath(shape);
    }
    if (hasFocusRing()) {
        p.setPen(QPen(s.accent, 2));
        p.setBrush(Qt::NoBrush);
        // The ring's path lies 1.5 from the widget's edge, so its pen of width 2 covers 0.5 to 2.5
        // and is not cut off.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kMobileRowRadius, kMobileRowRadius);
    }
    paintRipple(p, shape, s.text);
}

// ---- item glyph and row

QWidget* makeMobileItemGlyph(rx::Container& container, const VaultItem& item, qreal size, qreal radius,
                             bool siteTileAlways, QWidget* parent)
{
    // Other kinds get a category icon unless the caller asks for the site tile; a login gets the
    // tile either way.
    if (!siteTileAlways && item.kind() != ItemKind::login)
        return new CategoryIcon(categoryKeyOf(item.kind()), size, radius, parent);
    // A passkey is tied to its relying party's id, which is a domain, so that stands in for the
    // host.
    const std::optional<QString> host = item.isPasskey() ? item.passkeyRpId() : item.host();
    auto* tile = new BrandFavicon(host, item.title(), QByteArray(), size, radius, parent);
    // The memory cache answers rows rebuilt on every change of the list at once.
    showSiteIcon(tile, container, siteIconKey(item));
    return tile;
}

QString mobileSiteIconKey(const VaultItem& item)
{
    return siteIconKey(item);
}

namespace {

// What the row's icon is drawn from: a new icon only when one of these changes.
struct MobileGlyphSource {
    bool siteTile = false;
    QString category;
    std::optional<QString> host;
    QString iconKey;
    bool operator==(const MobileGlyphSource&) const = default;
};

// Must follow the choices makeMobileItemGlyph makes when siteTileAlways is false, as rows call it;
// an input left out here would leave an outdated icon on the row. The title is absent because
// setItem hands it to the kept tile.
MobileGlyphSource mobileGlyphSource(const VaultItem& item)
{
    if (item.kind() != ItemKind::login)
        return {false, categoryKeyOf(item.kind()), std::nullopt, QString()};
    return {true, QString(), item.isPasskey() ? item.passkeyRpId() : item.host(), siteIconKey(item)};
}

} // namespace

// The base class is initialised before the members, so the title is read from the parameter before
// item_ takes it over. The tap handler looks up item_ when it runs and opens the item shown at
// that moment.
MobileItemRow::MobileItemRow(rx::Container& container, VaultItem item, bool framed, QWidget* parent)
    : MobilePressable(
          container.scheduler(), item.title(), [this] { openMobileItem(container_, item_.id()); }, {}, framed,
          parent),
      container_(container), item_(std::move(item))
{
    setObjectName(QStringLiteral("mobileItemRow"));
    // Held by address, so the container must outlive the row and any sheet opened from it. The row
    // itself is held by QPointer, which turns null once the row is destroyed.
    rx::Container* c = &container;
    QPointer<MobileItemRow> self(this);
    setOnLongPress([c, self] {
        if (!self)
            return;
        // The window hosts the sheet: the row may show another item by the
        // time it closes.
        const QString id = self->item_.id();
        runDetached(showItemQuickActions(self->window(), *c, self->item_, [c, id] { editMobileItem(*c, id); }),
                    c->read(loggerProvider), QStringLiteral("Phone quick actions: "));
    });
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(kNoticeInsets);
    layout_->setSpacing(kSpace12);
    // Built from item_, as the parameter has been moved from. The size and radius must match those
    // in replaceGlyph, or the icon would change shape on an update.
    glyph_ = makeMobileItemGlyph(container, item_, 32, 8, false, this);
    layout_->addWidget(glyph_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kSpace2);
    title_ = new ZavixLabel(item_.title(), ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, this);
    title_->setMaxLines(1);
    texts->addWidget(title_);
    ZavixTextStyle small = ZavixTextStyles::body();
    small.size = 12;
    // Hidden while the item has no subtitle, so the title alone is centred.
    subtitle_ = new ZavixLabel(QString(), small, ZavixColorRole::textSecondary, this);
    subtitle_->setMaxLines(1);
    texts->addWidget(subtitle_);
    layout_->addLayout(texts, 1);
    layout_->addWidget(new ZavixIcon(ZavixIcons::chevronRight, 16, std::nullopt, this));
    showTexts();
}

void MobileItemRow::setItem(VaultItem item)
{
    if (item == item_)
        return;
    // Compared before item_ is overwritten, while both the old and the new item are at hand.
    const bool sameGlyph = mobileGlyphSource(item) == mobileGlyphSource(item_);
    item_ = std::move(item);
    // A hold begun on the previous item opens nothing.
    cancelHold();
    setAccessibleName(item_.title());
    showTexts();
    // A kept site tile still needs the new title. For a CategoryIcon the cast gives null and there
    // is nothing left to update.
    if (!sameGlyph)
        replaceGlyph();
    else if (auto* tile = qobject_cast<BrandFavicon*>(glyph_))
        tile->setTitle(item_.title());
}

void MobileItemRow::showTexts()
{
    title_->setText(item_.title());
    const QString subtitle = mobileRowSubtitle(item_);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void MobileItemRow::replaceGlyph()
{
    // A fresh tile: a site-icon fetch still under way for the old one lands nowhere.
    QWidget* fresh = makeMobileItemGlyph(container_, item_, 32, 8, false, this);
    // replaceWidget hands back the old layout item, which the caller must delete; the old widget
    // is not deleted with it and goes separately.
    delete layout_->replaceWidget(glyph_, fresh);
    delete glyph_;
    glyph_ = fresh;
    // A child added to a parent already on screen stays hidden until shown; otherwise it appears
    // together with the row.
    if (isVisible())
        glyph_->show();
}

QSize MobileItemRow::sizeHint() const
{
    // Constant, so hiding the subtitle does not change the height the row asks for.
    return {320, 56};
}

void openMobileItem(rx::Container& container, const QString& itemId)
{
    // Written before the push, so the page being opened can already read the selection; it is set
    // even when there is no router.
    container.set(selectedItemIdProvider, std::optional<QString>(itemId));
    if (const std::shared_ptr<AppRouter> router = mobileRowsRouter(container))
        router->push(AppRoutes::itemPath(itemId));
}

// Unlike openMobileItem, leaves the selected item as it was.
void editMobileItem(rx::Container& container, const QString& itemId)
{
    if (const std::shared_ptr<AppRouter> router = mobileRowsRouter(container))
        router->push(AppRoutes::editItemPath(itemId));
}

} // namespace pelmora::ui
