/*
 * Draws the desktop sidebar: a vault switcher on top, a scrolling list of navigation rows, and a
 * footer for settings and locking. The rows are not widgets but plain data painted by one list
 * widget, which therefore does its own layout, hit testing, keyboard movement and accessibility. A
 * change of location, item list or selection leads to a rebuild that replaces the rows as a whole.
 * A click, a key or an assistive press comes back as a row index, which the sidebar turns into a
 * route or a selection, so an index holds just until the next rebuild.
 */
#include "vault_ui/shell/desktop_sidebar.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_table.h"
#include "vault_ui/shell/vault_switcher.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/lock_app.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/color_scheme.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/log/logger.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

namespace {

constexpr int kDesktopSidebarRowHeight = 30;
constexpr int kRowGap = 1;
constexpr int kCaptionHeight = 28;
constexpr int kSideMargin = 10;
constexpr int kDesktopSidebarHeaderHeight = 56;
constexpr qreal kRowRadius = kRadiusXs;
constexpr qreal kIconSize = 15;

// How a row is painted inside its box: icon, label, then the count at the
// right; captions in small spaced capitals.
struct SidebarRowMetrics {
    qreal inset = 8; // the icon from the left, the count from the right
    qreal iconGap = 9;
    qreal countGap = 8;
    qreal labelSize = ZavixTextSize::body;
    int labelWeight = 500;
    int selectedWeight = 600;
    qreal countSize = ZavixTextSize::small;
    int countWeight = 600;
    qreal captionSize = 10;
    int captionWeight = 600;
    qreal captionSpacing = 0.9;
    qreal captionTop = 10;
    qreal captionOpacity = 0.78;
    int listTop = 4;
    int listBottom = 8;
    int dividerRoom = 1; // the column keeps off the divider on its right
    // The footer's divider sits this far above the footer's row.
    qreal footerDividerGap = 18.5;
    // Where the label starts, counted from the row's left edge: 8 + 15 + 9 = 32. List rows and
    // footer buttons share it, so their labels keep the same offset.
    constexpr qreal labelLeft() const { return inset + kIconSize + iconGap; }
};
constexpr SidebarRowMetrics kSidebarRow{};
QColor slateGrey()
{
    return QColor(0x64, 0x74, 0x8B);
}

// A footer button: icon and text, or the icon alone. It takes the Tab
// focus, shows a ring while it has it and opens with Enter or Space.
class FooterButton : public ZavixInteractive, public AccessibleComponent {
public:
    FooterButton(ZavixIcons icon, QString text, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent), icon_(icon),
          text_(std::move(text)), onTap_(std::move(onTap))
    {
        ensureAccessibleFactory();
        setAccessibleName(text_);
        setFixedHeight(kDesktopSidebarRowHeight);
        // Empty text makes a 30 by 30 square that shows just the icon. The accessible name set
        // above is then empty too, so the code that makes such a button must name it afterwards,
        // as is done for the lock button.
        if (text_.isEmpty())
            setFixedWidth(kDesktopSidebarRowHeight);
        refreshInteractive();
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State&) const override {}
    // A press from assistive tools runs the same callback as activate(), and counts as handled
    // even when no callback is set.
    bool accessiblePress() override
    {
        activate();
        return true;
    }

protected:
    void activate() override
    {
        if (onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(scheme().sidebarHover);
            p.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
        }
        if (hasFocusRing()) {
            p.setPen(QPen(scheme().accent, 2));
            p.setBrush(Qt::NoBrush);
            // The 2 px pen is centred on its path, so moving the path in by 1 px keeps the whole
            // ring within the widget instead of having its outer half clipped.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRowRadius, kRowRadius);
        }
        if (text_.isEmpty()) {
            paintIcon(p, QRectF(rect()), icon_, kIconSize, scheme().sidebarText);
            return;
        }
        const SidebarRowMetrics& m = kSidebarRow;
        paintIcon(p, QRectF(m.inset, 0, kIconSize, height()), icon_, kIconSize, scheme().sidebarText);
        drawElidedText(p, QRectF(m.labelLeft(), 0, width() - m.labelLeft(), height()), text_,
                       zavixFont(m.labelSize, m.labelWeight), scheme().sidebarText);
    }

private:
    ZavixIcons icon_;
    QString text_;
    std::function<void()> onTap_;
};

// One painted row as assistive tools see it: a list item (a caption is
// static text) named by its label and count, pressed like a click.
class SidebarRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SidebarRowAccessible(SidebarNavList* list, int index) : list_(list), index_(index) {}

    // The index stands for a position, not for a certain row: after setRows() the same object
    // describes whatever row is there now. It turns invalid while the list is too short for it or
    // once the list widget is gone. Callers of row() must check this first, because row() itself
    // checks no bounds.
    bool isValid() const override { return list_ && index_ < int(list_->rows().size()); }
    // A painted row has no QObject through which Qt could find this interface, so the list
    // registers it and reaches it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return isValid() && t == QAccessible::Name ? list_->rowAccessibleName(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // rowRect() is in the list's coordinates, while assistive tools work in screen
        // coordinates. Mapping the corner is enough, as the size stays the same.
        const QRect box = list_->rowRect(index_);
        return {list_->mapToGlobal(box.topLeft()), box.size()};
    }
    QAccessible::Role role() const override
    {
        return isValid() && row().caption ? QAccessible::StaticText : QAccessible::ListItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !list_->isVisible();
        if (!row().caption) {
            s.focusable = true;
            s.selectable = true;
            s.selected = row().selected;
            s.focused = list_->hasFocus() && list_->currentRow() == index_;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && !row().caption ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        // Emits the same signal as a click, so the sidebar handles both alike. The keyboard's row
        // does not move.
        if (isValid() && !row().caption && name == pressAction())
            emit list_->rowActivated(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    const SidebarRow& row() const { return list_->rows()[size_t(index_)]; }

    QPointer<SidebarNavList> list_;
    int index_;
};

// The list as assistive tools see it: one child per row, the ringed row
// holding the focus.
class SidebarListAccessible : public QAccessibleWidget {
public:
    explicit SidebarListAccessible(SidebarNavList* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~SidebarListAccessible() override
    {
        // The row interfaces are held by Qt's accessibility cache under their ids, not by this
        // object, so without this loop they would stay registered after the list is gone.
        for (QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(list()->rows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Interfaces are made on demand and in order, which keeps the position in ids_ equal to
        // the row index: asking for row 4 first makes those for 0 to 4. Entries stay when the list
        // shrinks and serve again when it grows.
        while (int(ids_.size()) <= index)
            ids_.push_back(QAccessible::registerAccessibleInterface(new SidebarRowAccessible(list(), int(ids_.size()))));
        return QAccessible::accessibleInterface(ids_[size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
    }

private:
    SidebarNavList* list() const { return static_cast<SidebarNavList*>(widget()); }

    mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* sidebarAccessibleFactory(const QString&, QObject* object)
{
    // The cast goes by the object's real type, not by the class name Qt passes in. Null leaves
    // other objects to the remaining factories.
    if (auto* list = qobject_cast<SidebarNavList*>(object))
        return new SidebarListAccessible(list);
    return nullptr;
}

} // namespace

// ---- SidebarNavList

SidebarNavList::SidebarNavList(QWidget* parent) : ThemedWidget(parent)
{
    // A function-local static runs its initialiser once, so further lists do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(sidebarAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // Without tracking, Qt sends move events just while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    // Tab reaches the list; a click opens a row without taking the focus.
    setFocusPolicy(Qt::TabFocus);
}

QString SidebarNavList::rowAccessibleName(int index) const
{
    if (index < 0 || index >= int(rows_.size()))
        return {};
    const SidebarRow& row = rows_[size_t(index)];
    // A zero or absent count is left out, as it is in painting: label "A" with count 3 reads "A,
    // 3", with count 0 just "A".
    if (row.count && *row.count > 0)
        return row.label + QLatin1String(", ") + QString::number(*row.count);
    return row.label;
}

// Skips captions and gives the next row that can be opened, or -1 when there is none. The start
// itself is not looked at and may lie just outside the list: -1 with step 1 finds the first row,
// the list's size with step -1 finds the last. The step must not be 0, or a caption would keep the
// loop going forever.
int SidebarNavList::nextRow(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < int(rows_.size()); i += step)
        if (!rows_[size_t(i)].caption)
            return i;
    return -1;
}

void SidebarNavList::setCurrent(int index)
{
    if (index < 0 || index >= int(rows_.size()))
        return;
    current_ = index;
    const QRect box = rowRect(index);
    // Scrolls the nearest enclosing scroll area so that the row is in sight. The point is the
    // row's middle and the margin its full height: a row from y 32, 30 high, has its middle near
    // 47, so about 17 to 77 is brought into view, which leaves some room above and below the row.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureVisible(box.center().x(), box.center().y(), 0, box.height());
            break;
        }
    }
    update();
    // Qt sees one focused widget however the ring moves inside it, so a move between rows has to
    // be announced here. The child index in the event is the row index, which matches the order of
    // the list's accessible children.
    if (QAccessible::isActive() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(index);
        QAccessible::updateAccessibility(&event);
    }
}

void SidebarNavList::focusInEvent(QFocusEvent* event)
{
    ThemedWidget::focusInEvent(event);
    int start = current_;
    // The ring returns to the row it was on if that can still be opened. Otherwise it goes to the
    // selected row, and failing that to the first row that is no caption. An empty list gives -1,
    // which setCurrent() ignores.
    if (start < 0 || start >= int(rows_.size()) || rows_[size_t(start)].caption) {
        const auto selected = std::find_if(rows_.begin(), rows_.end(), [](const SidebarRow& r) { return r.selected; });
        start = selected != rows_.end() ? int(selected - rows_.begin()) : nextRow(-1, 1);
    }
    setCurrent(start);
}

void SidebarNavList::focusOutEvent(QFocusEvent* event)
{
    ThemedWidget::focusOutEvent(event);
    update();
}

void SidebarNavList::keyPressEvent(QKeyEvent* event)
{
    // Keys of the number pad carry KeypadModifier, so it is let through; with other modifiers the
    // key goes to the base class, which leaves shortcuts alone.
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
        ThemedWidget::keyPressEvent(event);
        return;
    }
    int to = -1;
    switch (event->key()) {
    case Qt::Key_Down:
        to = nextRow(current_, 1);
        break;
    case Qt::Key_Up:
        to = nextRow(current_, -1);
        break;
    case Qt::Key_Home:
        to = nextRow(-1, 1);
        break;
    case Qt::Key_End:
        to = nextRow(int(rows_.size()), -1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat is ignored so that holding the key opens the row once. The key ends here
        // even if nothing is opened.
        if (!event->isAutoRepeat() && current_ >= 0 && current_ < int(rows_.size()) && !rows_[size_t(current_)].caption)
            emit rowActivated(current_);
        return;
    default:
        ThemedWidget::keyPressEvent(event);
        return;
    }
    // At either end nextRow() gives -1 and the ring stays where it is; it does not wrap around.
    if (to >= 0)
        setCurrent(to);
}

void SidebarNavList::setRows(std::vector<SidebarRow> rows)
{
    rows_ = std::move(rows);
    // Must follow the new rows at once: rowRect() reads the boxes made here, and updateGeometry()
    // below has Qt ask for a size hint built from the new height.
    layoutRows();
    if (hovered_ >= int(rows_.size()))
        hovered_ = -1;
    // When the list became shorter than the keyboard's position, the ring falls back to the last
    // row that can be opened, or to -1 if there is none.
    if (current_ >= int(rows_.size()))
        current_ = nextRow(int(rows_.size()), -1);
    updateGeometry();
    update();
}

void SidebarNavList::layoutRows()
{
    rects_.clear();
    int y = kSidebarRow.listTop;
    for (const SidebarRow& row : rows_) {
        const int h = row.caption ? kCaptionHeight : kDesktopSidebarRowHeight;
        // The width is stored as 0 and filled in by rowRect(), so a resize needs no new layout. A
        // caption and two rows get y = 4, 32 and 63: the caption is 28 high with no gap after it,
        // a row is 30 high with a gap of 1. The content height is then 94 + 8 = 102.
        rects_.emplace_back(kSideMargin, y, 0, h);
        y += h + (row.caption ? 0 : kRowGap);
    }
    contentHeight_ = y + kSidebarRow.listBottom;
    // The scroll area resizes its widget to the viewport but not below this minimum, and that is
    // what makes a long list scroll instead of being squeezed.
    setMinimumHeight(contentHeight_);
}

QRect SidebarNavList::rowRect(int index) const
{
    if (index < 0 || index >= int(rects_.size()))
        return {};
    QRect r = rects_[size_t(index)];
    r.setWidth(width() - 2 * kSideMargin);
    return r;
}

QSize SidebarNavList::sizeHint() const
{
    return {DesktopSidebar::kWidth, contentHeight_};
}

int SidebarNavList::rowAt(const QPoint& pos) const
{
    // Captions, the side margins and the 1 px gaps between rows belong to no row, so hovering or
    // clicking there gives -1.
    for (int i = 0; i < int(rows_.size()); ++i)
        if (!rows_[size_t(i)].caption && rowRect(i).contains(pos))
            return i;
    return -1;
}

void SidebarNavList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints when the pointer enters another row, not on each move within the same one.
    if (row != hovered_) {
        hovered_ = row;
        update();
    }
}

void SidebarNavList::leaveEvent(QEvent*)
{
    if (hovered_ != -1) {
        hovered_ = -1;
        update();
    }
}

void SidebarNavList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(event->position().toPoint());
    if (row >= 0)
        emit rowActivated(row);
}

void SidebarNavList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZavixColorScheme& s = scheme();
    const SidebarRowMetrics& m = kSidebarRow;
    const QFont captionFont = zavixFont(m.captionSize, m.captionWeight, m.captionSpacing);
    const QFont countFont = zavixFont(m.countSize, m.countWeight);
    for (int i = 0; i < int(rows_.size()); ++i) {
        const SidebarRow& row = rows_[size_t(i)];
        const QRectF r = rowRect(i);
        if (row.caption) {
            drawElidedText(p, r.adjusted(m.inset, m.captionTop, 0, 0), row.label.toUpper(), captionFont,
                           withOpacity(s.textTertiary, m.captionOpacity));
            // Captions stop here, so neither a highlight nor the keyboard's ring is painted on
            // them.
            continue;
        }
        if (row.selected || i == hovered_) {
            p.setPen(Qt::NoPen);
            p.setBrush(row.selected ? s.sidebarSelected : s.sidebarHover);
            p.drawRoundedRect(r, kRowRadius, kRowRadius);
        }
        // Selection wins over alert: a selected row with an alert gets the accent colour, not the
        // danger one. The count and the label follow the same order.
        const QColor iconColor = row.selected ? s.accent : row.alert ? s.danger : slateGrey();
        paintIcon(p, QRectF(r.left() + m.inset, r.top(), kIconSize, r.height()), row.icon, kIconSize, iconColor);
        // The right end of the free space, which the count uses up before the label is drawn. In a
        // list 200 wide the row spans 10 to 190, so this starts at 182; a count 14 wide moves it
        // to 160, and the label gets 42 to 160.
        qreal right = r.right() - m.inset;
        if (row.count && *row.count > 0) {
            const QString text = QString::number(*row.count);
            const qreal w = textWidth(text, countFont);
            const QColor c = row.selected ? s.accent : row.alert ? s.danger : s.textTertiary;
            drawElidedText(p, QRectF(right - w, r.top(), w + 1, r.height()), text, countFont, c,
                           Qt::AlignRight | Qt::AlignVCenter);
            right -= w + m.countGap;
        }
        const qreal left = r.left() + m.labelLeft();
        const QColor labelColor = row.selected ? s.text : row.alert ? s.danger : s.sidebarText;
        drawElidedText(p, QRectF(left, r.top(), right - left, r.height()), row.label,
                       zavixFont(m.labelSize, row.selected ? m.selectedWeight : m.labelWeight), labelColor);
        // The keyboard's row: an accent outline inside its box.
        if (i == current_ && hasFocus()) {
            p.setPen(QPen(s.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), kRowRadius, kRowRadius);
        }
    }
}

// ---- DesktopSidebar

DesktopSidebar::DesktopSidebar(rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container)
{
    setFixedWidth(kWidth);
    const AppLocalizations& l10n = AppLocalizations::of(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSpace0, kSpace0, kSidebarRow.dividerRoom, kSpace0);
    column->setSpacing(kSpace0);

    header_ = new QWidget(this);
    header_->setFixedHeight(kDesktopSidebarHeaderHeight);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(kSpace8, kSpace6, kSpace8, kSpace6);
    headerRow->addWidget(new VaultSwitcher(container_, header_));
    column->addWidget(header_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    followThemeScrollBars(scroll);
    nav_ = new SidebarNavList;
    nav_->setObjectName(QStringLiteral("sidebarNav"));
    nav_->setAccessibleName(pick(l10n, QStringLiteral("Sidebar"), QStringLiteral("侧边栏")));
    // The list was made without a parent; from here the scroll area owns it.
    scroll->setWidget(nav_);
    // The scroll area itself is no stop of the Tab chain.
    scroll->setFocusPolicy(Qt::NoFocus);
    column->addWidget(scroll, 1);
    connect(nav_, &SidebarNavList::rowActivated, this, &DesktopSidebar::activateRow);

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(kSideMargin, kSpace8, kSideMargin, kSpace10);
    footerRow->setSpacing(kSpace4);
    auto* settings = new FooterButton(ZavixIcons::settings, pick(l10n, QStringLiteral("Settings"), QStringLiteral("设置")),
                                      [this] { openSettings(); }, footer);
    auto* lockButton = new FooterButton(ZavixIcons::lock, QString(), [this] { lock(); }, footer);
    lockButton->setToolTip(pick(l10n, QStringLiteral("Lock vault"), QStringLiteral("锁定保险库")));
    lockButton->setAccessibleName(lockButton->toolTip());
    // The themed tooltip every other button shows, not the stock one.
    new ZavixTooltip(lockButton, [lockButton] { return lockButton->toolTip(); });
    lockButton->setObjectName(QStringLiteral("sidebarLock"));
    settings->setObjectName(QStringLiteral("sidebarSettings"));
    footerRow->addWidget(settings, 1);
    footerRow->addWidget(lockButton);
    column->addWidget(footer);

    // Without a router in the container the sidebar still works as a view: currentLocation() gives
    // "/" and go() does nothing.
    if (container_.exists(appRouterProvider)) {
        const std::shared_ptr<AppRouter>& router = container_.read(appRouterProvider);
        router_ = router;
        // The location is not watched through the scope, so this signal is what marks the right
        // row after a navigation. The scope is made further down, so nothing in between may
        // navigate.
        connect(router.get(), &AppRouter::locationChanged, this, [this] { scope_->rebuildNow(); });
    }
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    // The first run fills the list and makes the watches, which are set up inside rebuild(). It
    // has to come last because rebuild() writes to nav_.
    scope_->rebuildNow();
}

DesktopSidebar::~DesktopSidebar() = default;

const std::vector<SidebarRow>& DesktopSidebar::rows() const
{
    return nav_->rows();
}

QString DesktopSidebar::currentLocation() const
{
    const std::shared_ptr<AppRouter> router = router_.lock();
    return router ? locationPath(router->location()) : QStringLiteral("/");
}

void DesktopSidebar::go(const QString& location)
{
    if (const std::shared_ptr<AppRouter> router = router_.lock())
        router->go(location);
}

void DesktopSidebar::rebuild()
{
    const VaultItemList& list = scope_->watch(vaultServiceProvider);
    const SidebarSelection selection = scope_->watch(sidebarSelectionProvider);
    // Counting walks every item: once per list, not per hover or selection.
    if (!counted_ || !list.isSameList(countedList_)) {
        // The first rows shown while the whole list comes are no count.
        const VaultService& service = container_.notifier(vaultServiceProvider);
        // An unloaded service gives empty counts, and the list is still remembered as counted. The
        // real numbers come once the service hands out a list that isSameList() tells apart from
        // this one.
        counts_ = service.hasLoaded() ? SidebarCounts::of(service) : SidebarCounts{};
        countedList_ = list;
        counted_ = true;
        ++countPasses_;
    }
    nav_->setRows(sidebarRows(AppLocalizations::of(this), currentLocation(), selection, counts_));
}

void DesktopSidebar::activateRow(int index)
{
    const std::vector<SidebarRow>& rows = nav_->rows();
    if (index < 0 || index >= int(rows.size()))
        return;
    // Copied, not referenced: go() can lead to a rebuild before it returns, and setRows() would
    // then replace the vector that a reference points into.
    const SidebarRow row = rows[size_t(index)];
    if (!row.route.isEmpty()) {
        go(row.route);
        return;
    }
    if (!row.selection)
        return;
    // A selection applies to the page at "/", so from a page such as "/settings" the sidebar goes
    // there first and then sets the selection. A row with neither route nor selection has returned
    // above.
    if (currentLocation() != QLatin1String("/"))
        go(QStringLiteral("/"));
    container_.set(sidebarSelectionProvider, *row.selection);
}

void DesktopSidebar::openSettings()
{
    go(QStringLiteral("/settings"));
}

void DesktopSidebar::lock()
{
    QPointer<DesktopSidebar> self(this);
    const LockApp lockApp = container_.read(lockAppProvider);
    // The lock path clears the flag even when the core fails; a failure is
    // logged and the location stays.
    runDetached(
        [](QPointer<DesktopSidebar> guard, LockApp lockPath) -> QCoro::Task<void> {
            // The guard and the lock function are parameters, not captures, because a coroutine
            // keeps its parameters in its own frame. Captures would live in the temporary lambda,
            // which is gone after the first suspension.
            QCoro::Task<void> call = lockPath();
            co_await call;
            // The sidebar may have been destroyed while the lock was under way, in which case
            // there is nothing left to navigate from. An exception from the call above skips this
            // step.
            if (guard)
                guard->go(QStringLiteral("/unlock"));
        }(self, lockApp),
        container_.read(loggerProvider), QStringLiteral("Sidebar: lock failed: "));
}

void DesktopSidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), scheme().sidebarBackground);
    p.fillRect(QRectF(0, header_->height() - 0.5, width(), 0.5), scheme().divider);
    // The layout leaves 1 px free at the right, so no child covers this half-pixel line.
    p.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), scheme().divider);
    // Measured from the bottom edge, so the line keeps its distance to the footer at any height:
    // in a sidebar 700 high it lies at 700 - 30 - 18.5 = 651.5.
    const QRectF footer(0, height() - kDesktopSidebarRowHeight - kSidebarRow.footerDividerGap, width(), 0.5);
    p.fillRect(footer, scheme().divider);
}

} // namespace pelmora::ui
