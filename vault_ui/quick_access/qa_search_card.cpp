// The quick-access card while unlocked: the search bar with its buttons, the
// result or command list, the footer's hints.
#include "vault_ui/quick_access/quick_access_card.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/quick_access/foreground_app.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/theme/text_styles.h"
#include "vault_ui/common/site_icons.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_detail_cards.h"
#include "vault_ui/quick_access/qa_extension_banner.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/quick_access/qa_suggestions.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/vault/list/item_list_logic.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>

namespace pelmora::ui {

namespace {

// Drives the unlocked card from the text of one search field. Edits, hovers and arrow keys move an
// index and end in refresh, which takes its rows from commandRows or itemRows, hands them to the
// list and then settles the item on show. itemRows also fills shown_ and lastActive_, so it has to
// run before anything that reads the selection. buildSearch comes before layoutSearch, which uses
// the widgets without checking them. active_ counts items in shown_ and not rows, which can start
// with a heading.
const QuickAccessMetrics::Panel& qaPanel = kQaMetrics.panel;

// The cached list holds the core's summaries, which carry a login's user
// name only as its subtitle (the host stands there when it has none).
QString userNameOf(const VaultItem& item)
{
    // A user name the item holds itself is returned as it stands, even an empty one; the subtitle
    // is only the fallback.
    if (item.username())
        return *item.username();
    const bool byUser = item.kind() == ItemKind::login || item.kind() == ItemKind::emailAccount;
    // A login with subtitle "anna" and host "shop" gives "anna"; with "shop" in both it gives an
    // empty string, so the host is not passed off as a user name.
    if (byUser && item.subtitle() && item.subtitle() != item.host())
        return *item.subtitle();
    return QString();
}

} // namespace

// The mode is read from the text each time and kept in no flag, so the two cannot drift apart.
// "/ge" lists commands, while "a/b" or a slash after a space is an ordinary search. Without a
// search bar it is false.
bool QuickAccessCard::commandMode() const
{
    return search_ && search_->text().startsWith(QLatin1Char('/'));
}

// Where the lists start: under the search bar, and under the banner when shown.
int QuickAccessCard::contentTop() const
{
    // Painting and layout both start from this value, which keeps the divider and the lists level
    // when the banner comes or goes.
    return qaPanel.barHeight + (banner_ ? qaPanel.bannerBand : 0);
}

// Paints only what is not a widget: the dividers, the hints and the empty message. Child widgets
// draw on top of it, so layoutSearch has to leave the lines uncovered.
void QuickAccessCard::paintSearch(QPainter& p)
{
    const int footTop = height() - qaPanel.footerHeight;
    p.setPen(QPen(scheme().divider, qaPanel.hairline));
    p.drawLine(QPointF(0, qaPanel.barHeight), QPointF(width(), qaPanel.barHeight));
    // The upright line begins below the banner, which spans both columns.
    p.drawLine(QPointF(qaPanel.leftWidth, contentTop()), QPointF(qaPanel.leftWidth, footTop));
    p.drawLine(QPointF(0, footTop), QPointF(width(), footTop));
    p.setFont(ZavixTextStyles::small().font());
    p.setPen(scheme().textTertiary);
    p.drawText(QRect(width() - qaPanel.edge - qaPanel.escWidth, 0, qaPanel.escWidth, qaPanel.barHeight), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Esc"));
    // Name and key hints share this one rectangle and are told apart by alignment alone, so a long
    // hint in a narrow card would run towards the name.
    const QRect foot(qaPanel.edge, footTop, width() - 2 * qaPanel.edge, qaPanel.footerHeight);
    p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, pick(context_, "Pelmora Quick Access", "岚匣 Quick Access"));
    p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
               commandMode() ? pick(context_, "↑↓ pick command · ⏎ run · Esc close", "↑↓ 选择命令 · ⏎ 执行 · Esc 关闭")
                             : pick(context_, "↑↓ navigate · ⏎ copy password · / commands · Esc close",
                                    "↑↓ 选择 · ⏎ 复制密码 · / 命令 · Esc 关闭"));
    // With no item to show the right column is bare, and the message is centred in the room
    // between banner and footer.
    if (!shownDetail()) {
        p.setFont(ZavixTextStyles::body().font());
        p.setPen(scheme().textSecondary);
        p.drawText(QRect(qaPanel.leftWidth, contentTop(), width() - qaPanel.leftWidth, footTop - contentTop()), Qt::AlignCenter,
                   pick(context_, "Search for a password, or pick an item", "搜索密码或选择一个条目"));
    }
}

// Places the children by the card's present size, and must run again when that size, the banner or
// the pin button changes. A bar 50 high with tools of 30 would put them 10 from the top.
void QuickAccessCard::layoutSearch()
{
    // Right to left: "Esc", open main window, pin (when offered), generate.
    const int toolTop = (qaPanel.barHeight - qaPanel.toolSize) / 2;
    int x = width() - qaPanel.edge - qaPanel.escWidth - qaPanel.escGap - qaPanel.toolSize;
    openMain_->setGeometry(x, toolTop, qaPanel.toolSize, qaPanel.toolSize);
    // Without a pin button x stays where it is, so generate moves up beside the main window button
    // and leaves no hole.
    if (pin_) {
        x -= qaPanel.toolSize + qaPanel.toolGap;
        pin_->setGeometry(x, toolTop, qaPanel.toolSize, qaPanel.toolSize);
    }
    x -= qaPanel.toolSize + qaPanel.toolGap;
    generate_->setGeometry(x, toolTop, qaPanel.toolSize, qaPanel.toolSize);
    // The search bar gets what is left: from the edge to searchGap before the leftmost button,
    // whose x is still held here.
    search_->setGeometry(qaPanel.edge, qaPanel.searchInset, x - qaPanel.searchGap - qaPanel.edge, qaPanel.barHeight - 2 * qaPanel.searchInset);
    if (banner_)
        banner_->setGeometry(qaPanel.edge, qaPanel.barHeight + qaPanel.bannerTop, width() - 2 * qaPanel.edge,
                             qaPanel.bannerBand - qaPanel.bannerTop - qaPanel.bannerBottom);
    // dividerClear is taken off above and below, so neither the list nor the detail pane covers
    // the lines painted by paintSearch.
    const int top = contentTop() + qaPanel.dividerClear;
    const int listHeight = height() - qaPanel.footerHeight - qaPanel.dividerClear - top;
    list_->setGeometry(0, top, qaPanel.leftWidth, listHeight);
    const int detailLeft = qaPanel.leftWidth + qaPanel.dividerClear;
    detailScroll_->setGeometry(detailLeft, top, width() - detailLeft, listHeight);
    layoutDetail();
}

void QuickAccessCard::buildSearch()
{
    search_ = new ZavixSearchBar(pick(context_, "Search items…", "搜索条目…"), nullptr,
                                 [this](const QString&) { onSearchEdited(); }, this);
    search_->setObjectName(QStringLiteral("qaSearch"));
    // The card sees the line edit's events first, which lets arrows, Enter and Esc work while the
    // user goes on typing.
    search_->lineEdit()->installEventFilter(this);
    search_->show();
    generate_ = new ZavixIconButton(ZavixIcons::refresh, [this] { detach(generateAndCopy()); },
                                    pick(context_, "Generate password and copy", "生成密码并复制"), qaPanel.toolSize, false,
                                    this);
    generate_->setObjectName(QStringLiteral("qaGenerate"));
    generate_->show();
    // The pin button exists only when the container supplies a way to pin; otherwise pin_ keeps
    // its value and layoutSearch tests it.
    if (container_.read(qaSetPinnedProvider)) {
        pin_ = new ZavixIconButton(ZavixIcons::attach, [this] { togglePin(); }, pinTooltip(), qaPanel.toolSize, pinned_, this);
        pin_->setObjectName(QStringLiteral("qaPin"));
        pin_->show();
    }
    openMain_ = new ZavixIconButton(ZavixIcons::external, [this] { openMainWindow(); },
                                    pick(context_, "Open main window", "打开主窗口"), qaPanel.toolSize, false, this);
    openMain_->setObjectName(QStringLiteral("qaOpenMain"));
    openMain_->show();
    list_ = new QaRowList;
    list_->setParent(this);
    list_->setObjectName(QStringLiteral("qaList"));
    // Without tracking Qt reports mouse moves only while a button is held, and hovering would not
    // select.
    list_->setMouseTracking(true);
    list_->onHover = [this](int i) { setActive(i); };
    // One click runs a command but merely selects an item; copying its password takes Enter.
    list_->onClick = [this](int i) {
        if (commandMode())
            runCommand(i);
        else
            setActive(i);
    };
    list_->show();
    // The detail pane scrolls when its cards are taller than it (a long note).
    detailScroll_ = new QScrollArea(this);
    detailScroll_->setObjectName(QStringLiteral("qaDetailScroll"));
    detailScroll_->setFrameShape(QFrame::NoFrame);
    followThemeScrollBars(detailScroll_);
    detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicking or tabbing into the detail pane must not take the focus from the search field,
    // where the keys are handled.
    detailScroll_->setFocusPolicy(Qt::NoFocus);
    detailScroll_->setAutoFillBackground(false);
    detailScroll_->viewport()->setAutoFillBackground(false);
    detail_ = new QWidget;
    detail_->setObjectName(QStringLiteral("qaDetail"));
    detailScroll_->setWidget(detail_);
    // Has to follow setWidget, which switches the widget's background filling on; set earlier, it
    // would be undone.
    detail_->setAutoFillBackground(false);
    detailScroll_->show();
    // Both selections start at the first row, whatever an earlier build left in them.
    active_ = 0;
    commandIndex_ = 0;
    // The scope is stored before its first run, so that updateBanner finds it in the member when
    // rebuildNow calls it.
    bannerScope_ = std::make_unique<rx::WatchScope>(container_, [this] { updateBanner(); });
    bannerScope_->rebuildNow();
    // This first fill does nothing unless unlocked_ is already true.
    refresh();
}

// A new query gives a new list, in which the old index would point at some other item. The resets
// come before refresh because itemRows reads active_ to pick lastActive_.
void QuickAccessCard::onSearchEdited()
{
    active_ = 0;
    commandIndex_ = 0;
    revealed_ = false;
    refresh();
}

// In command mode the item on show does not depend on the highlighted command, so revealed_ is
// left alone there. Choosing another item clears it, lest a value revealed for one item stay open
// for the next.
void QuickAccessCard::setActive(int i)
{
    if (commandMode()) {
        commandIndex_ = i;
    } else {
        active_ = i;
        revealed_ = false;
    }
    refresh();
}

// Builds the list anew from the current text and then brings the detail side in line. The rows
// come first, since making them updates shown_, lastActive_ and a command index that has become
// too large.
void QuickAccessCard::refresh(QaScroll scroll)
{
    // Callers need not know whether the card is built and unlocked; before that there is nothing
    // to fill.
    if (!search_ || !unlocked_)
        return;
    const QString query = search_->text();
    const bool cmd = commandMode();
    QString empty;
    std::vector<QaRow> rows;
    if (cmd) {
        rows = commandRows(query);
        empty = pick(context_, "No matching command", "无匹配命令");
    } else {
        rows = itemRows(query);
        empty = query.isEmpty() ? pick(context_, "Type to search", "输入关键字搜索条目")
                                : pick(context_, QStringLiteral("No item matches \"%1\"").arg(query),
                                       QStringLiteral("未找到匹配 \"%1\" 的条目").arg(query));
    }
    list_->setRows(std::move(rows), cmd ? commandIndex_ : active_, empty, scroll);
    const std::optional<VaultItem> item = shownDetail();
    // Hovering and typing refresh often, so the detail is loaded only when the item differs from
    // the one already requested.
    if (item && item->id() != requestedId_)
        loadDetail(item->id());
    rebuildDetail();
    // The footer's hint and the empty message are painted by the card itself and depend on what
    // has just changed.
    update();
}

// The query is passed on with its slash. lastActive_ is not touched, which is what keeps an item
// for the commands to act on after shown_ has been replaced.
std::vector<QaRow> QuickAccessCard::commandRows(const QString& query)
{
    // No items while commands show: they act on the last active item.
    qa::Suggested s = qa::applySuggestions({}, query, container_.read(qaFrontmostAppProvider),
                                           container_.read(qaBrowserOriginProvider));
    shown_ = std::move(s.items);
    suggestions_ = s.count;
    commands_ = qa::filteredCommands(query, AppLocalizations::of(context_).isZh());
    // Typing on can shorten the list under the selection: index 4 with three commands left becomes
    // 2, and with none left it becomes 0.
    if (commandIndex_ >= int(commands_.size()))
        commandIndex_ = std::max(0, int(commands_.size()) - 1);
    std::vector<QaRow> rows;
    for (qa::QaCmd c : commands_) {
        // The values go in by position, so they depend on the order of QaRow's fields. The flag
        // after the icon is set for the remove command alone.
        const qa::CommandInfo info = qa::commandInfo(c);
        rows.push_back({pick(context_, info.en, info.zh), {}, QLatin1Char('/') + info.slug, info.icon,
                        c == qa::QaCmd::remove, false});
    }
    return rows;
}

// Filters in the vault, ranks by usage, then lets the app in front and the browser's host shape
// the order. shown_ keeps the resulting items in the order of their rows.
std::vector<QaRow> QuickAccessCard::itemRows(const QString& query)
{
    VaultFilter filter;
    filter.query = query;
    const std::vector<VaultItem> found = container_.notifier(vaultServiceProvider).list(filter);
    std::shared_ptr<UsageStatsService> usage;
    try {
        usage = container_.read(usageStatsServiceProvider);
    } catch (...) {
        // Without statistics every item scores 0.
    }
    std::vector<VaultItem> results = qa::rankItems(found, usage.get(), container_.scheduler().nowMs());
    const std::optional<ForegroundApp> app = container_.read(qaFrontmostAppProvider);
    const std::optional<QString> host = container_.read(qaBrowserOriginProvider);
    qa::Suggested s = qa::applySuggestions(std::move(results), query, app, host);
    shown_ = std::move(s.items);
    suggestions_ = s.count;
    // A search without hits leaves the former item in place. If the third item is active and "/"
    // is typed into the empty field, active_ drops to 0 but lastActive_ is still that third item.
    if (active_ < int(shown_.size()))
        lastActive_ = shown_[size_t(active_)];

    std::vector<QaRow> rows;
    if (suggestions_ > 0 && app) {
        // The heading names the host only for a known browser with a host that is not empty; in
        // other cases it names the app.
        const QString source = qa::browserFor(app->identity) && host && !host->isEmpty() ? *host : app->name;
        QaRow header;
        header.title = pick(context_, QStringLiteral("Suggestions – "), QStringLiteral("建议 – ")) + source;
        header.header = true;
        if (!app->iconPng.isEmpty())
            header.image = QImage::fromData(app->iconPng); // null when it does not decode: nothing drawn
        // The heading is a row but no entry of shown_, so with it active_ 0 means the second row.
        rows.push_back(std::move(header));
    }
    for (const VaultItem& item : shown_)
        rows.push_back(itemRow(item));
    return rows;
}

// Returns true when the key has been used up. False leaves it to the line edit, which is how
// ordinary typing gets through.
bool QuickAccessCard::handleKey(QKeyEvent* e)
{
    const int key = e->key();
    if (key == Qt::Key_Escape) {
        close_();
        return true;
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool down = key == Qt::Key_Down;
    const bool up = key == Qt::Key_Up;
    if (commandMode()) {
        if (down || up) {
            // The clamp stops at both ends without wrapping: with three commands, Down at index 2
            // stays at 2. An empty list must be skipped, as the upper bound would be -1, below the
            // lower one, which std::clamp does not allow.
            if (!commands_.empty())
                commandIndex_ = std::clamp(commandIndex_ + (down ? 1 : -1), 0, int(commands_.size()) - 1);
            refresh();
            return true;
        }
        if (enter && commandIndex_ < int(commands_.size()) && !commands_.empty()) {
            runCommand(commandIndex_);
            return true;
        }
        return false;
    }
    if (down || up) {
        // The arrows are used up even when no item is listed, so they do not move the text cursor
        // instead.
        if (!shown_.empty()) {
            active_ = std::clamp(active_ + (down ? 1 : -1), 0, int(shown_.size()) - 1);
            revealed_ = false;
        }
        // The row moves at once; the list follows it to the middle.
        refresh(QaScroll::centre);
        return true;
    }
    if (enter && active_ < int(shown_.size()) && !shown_.empty()) {
        detach(copyPasswordAndClose(shown_[size_t(active_)]));
        return true;
    }
    return false;
}

// Turns an item into what the list draws. Passkeys and logins get a site icon; an email account
// shows its user name but carries a category mark.
QaRow QuickAccessCard::itemRow(const VaultItem& item)
{
    QaRow row;
    row.title = item.title();
    row.subtitle = userNameOf(item);
    if (item.isPasskey() || item.kind() == ItemKind::login) {
        row.mark = QaMark::site;
        // The passkey test comes first, so a passkey shows its relying party's id whatever its
        // kind.
        row.host = item.isPasskey() ? item.passkeyRpId() : item.host();
        row.siteKey = ItemListSiteIcons::sourceOf(item);
        row.image = siteIcons_->imageFor(row.siteKey);
    } else {
        row.mark = QaMark::category;
        row.category = categoryKeyOf(item.kind());
    }
    return row;
}

// Puts the icon into the rows already on screen, so its arrival neither runs the search again nor
// moves the selection.
void QuickAccessCard::showArrivedIcon(const QString& key)
{
    const QImage image = siteIcons_->imageFor(key);
    if (list_)
        list_->setSiteImage(key, image);
    // The user may have moved on since the icon was asked for; only a header still showing the
    // same key takes it.
    if (detailHeader_ && detailHeader_->mark.siteKey == key) {
        detailHeader_->mark.image = image;
        detailHeader_->update();
    }
}

} // namespace pelmora::ui
