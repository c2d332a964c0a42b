#include "vault_ui/shell/desktop_sidebar.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_table.h"
#include "vault_ui/shell/vault_switcher.h"

#include "app_core/services/lock_app.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/color_scheme.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "app_core/services/run_detached.h"
#include "platform/log/logger.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

constexpr int kDesktopSidebarRowHeight = 30;
constexpr int kRowGap = 1;
constexpr int kCaptionHeight = 28;
constexpr int kSideMargin = 10;
constexpr int kDesktopSidebarHeaderHeight = 56;
constexpr qreal kRowRadius = 6;
constexpr qreal kIconSize = 15;
QColor slateGrey()
{
    return QColor(0x64, 0x74, 0x8B);
}

// A footer button: icon and text, or the icon alone.
class FooterButton : public ThemedWidget {
public:
    FooterButton(ZavixIcons icon, QString text, std::function<void()> onTap, QWidget* parent)
        : ThemedWidget(parent), icon_(icon), text_(std::move(text)), onTap_(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(kDesktopSidebarRowHeight);
        if (text_.isEmpty())
            setFixedWidth(kDesktopSidebarRowHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(scheme().sidebarHover);
            p.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
        }
        if (text_.isEmpty()) {
            paintIcon(p, QRectF(rect()), icon_, kIconSize, scheme().sidebarText);
            return;
        }
        paintIcon(p, QRectF(8, 0, kIconSize, height()), icon_, kIconSize, scheme().sidebarText);
        drawElidedText(p, QRectF(8 + kIconSize + 9, 0, width() - 8 - kIconSize - 9, height()), text_,
                       zavixFont(13, 500), scheme().sidebarText);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    ZavixIcons icon_;
    QString text_;
    std::function<void()> onTap_;
};

} // namespace

// ---- SidebarNavList

SidebarNavList::SidebarNavList(QWidget* parent) : ThemedWidget(parent)
{
    setMouseTracking(true);
}

void SidebarNavList::setRows(std::vector<SidebarRow> rows)
{
    rows_ = std::move(rows);
    layoutRows();
    if (hovered_ >= int(rows_.size()))
        hovered_ = -1;
    updateGeometry();
    update();
}

void SidebarNavList::layoutRows()
{
    rects_.clear();
    int y = 4;
    for (const SidebarRow& row : rows_) {
        const int h = row.caption ? kCaptionHeight : kDesktopSidebarRowHeight;
        rects_.emplace_back(kSideMargin, y, 0, h);
        y += h + (row.caption ? 0 : kRowGap);
    }
    contentHeight_ = y + 8;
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
    for (int i = 0; i < int(rows_.size()); ++i)
        if (!rows_[size_t(i)].caption && rowRect(i).contains(pos))
            return i;
    return -1;
}

void SidebarNavList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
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
    const QFont captionFont = zavixFont(10, 600, 0.9);
    const QFont countFont = zavixFont(11, 600);
    for (int i = 0; i < int(rows_.size()); ++i) {
        const SidebarRow& row = rows_[size_t(i)];
        const QRectF r = rowRect(i);
        if (row.caption) {
            drawElidedText(p, r.adjusted(8, 10, 0, 0), row.label.toUpper(), captionFont,
                           withOpacity(s.textTertiary, 0.78));
            continue;
        }
        if (row.selected || i == hovered_) {
            p.setPen(Qt::NoPen);
            p.setBrush(row.selected ? s.sidebarSelected : s.sidebarHover);
            p.drawRoundedRect(r, kRowRadius, kRowRadius);
        }
        const QColor iconColor = row.selected ? s.accent : row.alert ? s.danger : slateGrey();
        paintIcon(p, QRectF(r.left() + 8, r.top(), kIconSize, r.height()), row.icon, kIconSize, iconColor);
        qreal right = r.right() - 8;
        if (row.count && *row.count > 0) {
            const QString text = QString::number(*row.count);
            const qreal w = textWidth(text, countFont);
            const QColor c = row.selected ? s.accent : row.alert ? s.danger : s.textTertiary;
            drawElidedText(p, QRectF(right - w, r.top(), w + 1, r.height()), text, countFont, c,
                           Qt::AlignRight | Qt::AlignVCenter);
            right -= w + 8;
        }
        const qreal left = r.left() + 8 + kIconSize + 9;
        const QColor labelColor = row.selected ? s.text : row.alert ? s.danger : s.sidebarText;
        drawElidedText(p, QRectF(left, r.top(), right - left, r.height()), row.label,
                       zavixFont(13, row.selected ? 600 : 500), labelColor);
    }
}

// ---- DesktopSidebar

DesktopSidebar::DesktopSidebar(rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container)
{
    setFixedWidth(kWidth);
    const AppLocalizations& l10n = AppLocalizations::of(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    header_->setFixedHeight(kDesktopSidebarHeaderHeight);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(8, 6, 8, 6);
    headerRow->addWidget(new VaultSwitcher(container_, header_));
    column->addWidget(header_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    followThemeScrollBars(scroll);
    nav_ = new SidebarNavList;
    scroll->setWidget(nav_);
    column->addWidget(scroll, 1);
    connect(nav_, &SidebarNavList::rowActivated, this, &DesktopSidebar::activateRow);

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(kSideMargin, 8, kSideMargin, 10);
    footerRow->setSpacing(4);
    auto* settings = new FooterButton(ZavixIcons::settings, pick(l10n, QStringLiteral("Settings"), QStringLiteral("设置")),
                                      [this] { openSettings(); }, footer);
    auto* lockButton = new FooterButton(ZavixIcons::lock, QString(), [this] { lock(); }, footer);
    lockButton->setToolTip(pick(l10n, QStringLiteral("Lock vault"), QStringLiteral("锁定保险库")));
    lockButton->setAccessibleName(lockButton->toolTip());
    lockButton->setObjectName(QStringLiteral("sidebarLock"));
    settings->setObjectName(QStringLiteral("sidebarSettings"));
    footerRow->addWidget(settings, 1);
    footerRow->addWidget(lockButton);
    column->addWidget(footer);

    if (container_.exists(appRouterProvider)) {
        const std::shared_ptr<AppRouter>& router = container_.read(appRouterProvider);
        router_ = router;
        connect(router.get(), &AppRouter::locationChanged, this, [this] { scope_->rebuildNow(); });
    }
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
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
        counts_ = SidebarCounts::of(container_.notifier(vaultServiceProvider));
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
    const SidebarRow row = rows[size_t(index)];
    if (!row.route.isEmpty()) {
        go(row.route);
        return;
    }
    if (!row.selection)
        return;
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
            QCoro::Task<void> call = lockPath();
            co_await call;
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
    p.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), scheme().divider);
    const QRectF footer(0, height() - kDesktopSidebarRowHeight - 18.5, width(), 0.5);
    p.fillRect(footer, scheme().divider);
}

} // namespace pelmora::ui
