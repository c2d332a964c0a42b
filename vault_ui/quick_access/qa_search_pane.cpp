// The search bar with its buttons, the extension banner, the result or
// command list and the footer; what the panel does lives beside it.
#include "vault_ui/quick_access/qa_search_pane.h"

#include "app_core/services/vault/vault_service.h"
#include "app_core/services/quick_access/foreground_app.h"
#include "app_core/services/tools/tool_setup_service.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/common/run_detached.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/theme/text_styles.h"
#include "vault_ui/common/site_icons.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_detail_pane.h"
#include "vault_ui/quick_access/qa_extension_banner.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/quick_access/qa_suggestions.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/vault/list/item_list_logic.h"
#include "platform/rx/rx.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>

namespace pelmora::ui {

namespace {

// Runs the unlocked quick-access pane as one loop around the search text. Key presses on the line
// edit pass through eventFilter to handleKey, which moves the selection, starts an action or lets
// the key through; edits and hovers also end in refresh. That rebuilds the rows, updates shown_
// and lastActive_, and gives the detail pane its item. The banner follows its own watch scope and
// calls layOut, since it shifts everything below the bar. Both refresh and layOut use the child
// widgets unchecked, so the constructor makes them all before either runs.
const QuickAccessMetrics::Panel& qaPanel = kQaMetrics.panel;

// The cached list holds the core's summaries, which carry a login's user
// name only as its subtitle (the host stands there when it has none).
QString userNameOf(const VaultItem& item)
{
    // An item's own user name wins, even if it is an empty string, and the subtitle is not looked
    // at.
    if (item.username())
        return *item.username();
    const bool byUser = item.kind() == ItemKind::login || item.kind() == ItemKind::emailAccount;
    // Subtitle "anna" over host "shop" gives "anna"; a subtitle equal to the host gives an empty
    // string, and so does one on any other kind of item.
    if (byUser && item.subtitle() && item.subtitle() != item.host())
        return *item.subtitle();
    return QString();
}

} // namespace

// Builds the children, then the banner, then the first list. The order matters: the banner's first
// run lays the pane out, which gives the list its height before refresh fills it.
QaSearchPane::QaSearchPane(rx::Container& container, QWidget* context, std::function<void()> close,
                           ItemListSiteIcons* siteIcons, bool pinned, std::function<void(bool)> onPinned,
                           QWidget* parent)
    : ThemedWidget(parent), container_(container), context_(context), close_(std::move(close)),
      onPinned_(std::move(onPinned)), pinned_(pinned), siteIcons_(siteIcons)
{
    setObjectName(QStringLiteral("qaSearchPane"));
    // It fills the card; laid out at that size from the start, as the list
    // keeps its active row in view for the height it has.
    if (parent)
        setGeometry(parent->rect());
    // Naming the pane as the receiver makes Qt drop the connection when the pane is destroyed; the
    // icon cache is not owned here and can go on emitting.
    connect(siteIcons_, &ItemListSiteIcons::arrived, this, [this](const QString& key) { showArrivedIcon(key); });
    search_ = new ZavixSearchBar(pick(context_, "Search items…", "搜索条目…"), nullptr,
                                 [this](const QString&) { onSearchEdited(); }, this);
    search_->setObjectName(QStringLiteral("qaSearch"));
    // The filter sits on the inner line edit, as that is the widget that holds the focus and gets
    // the keys.
    search_->lineEdit()->installEventFilter(this);
    search_->show();
    generate_ = new ZavixIconButton(ZavixIcons::refresh, [this] { detach(generateAndCopy()); },
                                    pick(context_, "Generate password and copy", "生成密码并复制"), qaPanel.toolSize, false,
                                    this);
    generate_->setObjectName(QStringLiteral("qaGenerate"));
    generate_->show();
    // When the container supplies no way to pin, pin_ stays null and layOut closes the gap.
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
    // Hover needs mouse moves with no button held, which Qt delivers only with tracking on.
    list_->setMouseTracking(true);
    list_->onHover = [this](int i) { setActive(i); };
    // A command runs at the first click, whereas clicking an item selects it just as hovering
    // does.
    list_->onClick = [this](int i) {
        if (commandMode())
            runCommand(i);
        else
            setActive(i);
    };
    list_->show();
    detail_ = new QaDetailPane(container_, context_, this);
    // The strings are taken by value and moved on into the coroutine, which can still be running
    // after this callback has returned.
    detail_->onCopy = [this](QString value, QString label, QString id) {
        detach(copyValueAndClose(std::move(value), std::move(label), std::move(id)));
    };
    detail_->onOpenAndFill = [this] { detach(openAndFill()); };
    detail_->show();
    bannerScope_ = std::make_unique<rx::WatchScope>(container_, [this] { updateBanner(); });
    // Runs updateBanner for the first time. The scope must already be in bannerScope_, because
    // updateBanner returns at once when that is null, and every child that layOut places must
    // exist.
    bannerScope_->rebuildNow();
    refresh();
}

// Defined here because the header only declares rx::WatchScope, and destroying the unique_ptr to
// it needs the complete type.
QaSearchPane::~QaSearchPane() = default;

// The prefix tells the log which part of the app a failed task came from, as no caller is left to
// report it.
void QaSearchPane::detach(QCoro::Task<void> task)
{
    runDetached(std::move(task), container_.read(loggerProvider), QStringLiteral("quick access: "));
}

// Focuses the line edit inside the bar and not the bar itself, so that key presses reach the event
// filter.
void QaSearchPane::focusSearch()
{
    search_->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void QaSearchPane::forget()
{
    // With the scope gone the banner no longer follows its providers, and a late updateBanner call
    // stops at its null check.
    bannerScope_.reset();
    detail_->forget();
}

// Qt holds back the resize event of a hidden widget until it is shown, so the setGeometry in the
// constructor does not get here while the children are still null.
void QaSearchPane::resizeEvent(QResizeEvent*)
{
    layOut();
}

// Only key presses on the line edit are taken. What handleKey returns decides their fate: true
// keeps the key from the line edit, false lets it be typed.
bool QaSearchPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_->lineEdit() && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent*>(event));
    return ThemedWidget::eventFilter(watched, event);
}

// Worked out from the text on each call, so deleting the slash is enough to return to the items.
// "/" alone already counts; a slash later in the text does not.
bool QaSearchPane::commandMode() const
{
    return search_ && search_->text().startsWith(QLatin1Char('/'));
}

// Where the lists start: under the search bar, and under the banner when shown.
int QaSearchPane::contentTop() const
{
    // Used by layOut, paintEvent and emptyLogoBox alike, so that all three move together by
    // bannerBand.
    return qaPanel.barHeight + (banner_ ? qaPanel.bannerBand : 0);
}

// Draws what lies between and behind the children. It depends on the size, the banner, the mode
// and the item on show, so a change to any of them needs an update().
void QaSearchPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int footTop = height() - qaPanel.footerHeight;
    p.setPen(QPen(scheme().divider, qaPanel.hairline));
    p.drawLine(QPointF(0, qaPanel.barHeight), QPointF(width(), qaPanel.barHeight));
    p.drawLine(QPointF(qaPanel.leftWidth, contentTop()), QPointF(qaPanel.leftWidth, footTop));
    p.drawLine(QPointF(0, footTop), QPointF(width(), footTop));
    p.setFont(ZavixTextStyles::small().font());
    p.setPen(scheme().textTertiary);
    p.drawText(QRect(width() - qaPanel.edge - qaPanel.escWidth, 0, qaPanel.escWidth, qaPanel.barHeight), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Esc"));
    // The app's name and the key hints are drawn into the same rectangle, one aligned left and the
    // other right.
    const QRect foot(qaPanel.edge, footTop, width() - 2 * qaPanel.edge, qaPanel.footerHeight);
    p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, pick(context_, "Pelmora Quick Access", "岚匣 Quick Access"));
    p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
               commandMode() ? pick(context_, "↑↓ pick command · ⏎ run · Esc close", "↑↓ 选择命令 · ⏎ 执行 · Esc 关闭")
                             : pick(context_, "↑↓ navigate · ⏎ copy password · / commands · Esc close",
                                    "↑↓ 选择 · ⏎ 复制密码 · / 命令 · Esc 关闭"));
    if (!shownDetail()) {
        // The faded logo over the line, the two centred together.
        const QRectF logo = emptyLogoBox();
        // The opacity is confined to the logo by save and restore; the line below it is drawn at
        // full strength.
        p.save();
        p.setOpacity(qaPanel.emptyLogoOpacity);
        PelmoraLogo::paint(p, logo);
        p.restore();
        p.setFont(ZavixTextStyles::body().font());
        p.setPen(scheme().textSecondary);
        // Starts at the gap below the logo and is one text line high, the same height emptyLogoBox
        // counted when it centred the two.
        const QRectF line(qaPanel.leftWidth, logo.bottom() + qaPanel.emptyLogoGap, width() - qaPanel.leftWidth,
                          QFontMetricsF(p.font()).height());
        p.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                   pick(context_, "Search for a password, or pick an item", "搜索密码或选择一个条目"));
    }
}

// Centres logo, gap and text line as one block in the right column and returns the logo's part.
// With 400 of height free, a logo of 96, a gap of 12 and a line of 20 the block is 128, so the
// logo starts 136 below the content top. The font measured must remain the one paintEvent uses for
// the line, or the block sits off centre.
QRectF QaSearchPane::emptyLogoBox() const
{
    const qreal lineHeight = QFontMetricsF(ZavixTextStyles::body().font()).height();
    const qreal top = contentTop();
    const qreal bottom = height() - qaPanel.footerHeight;
    const qreal block = qaPanel.emptyLogo + qaPanel.emptyLogoGap + lineHeight;
    const qreal centreX = qaPanel.leftWidth + (width() - qaPanel.leftWidth) / 2.0;
    return QRectF(centreX - qaPanel.emptyLogo / 2, top + (bottom - top - block) / 2, qaPanel.emptyLogo,
                  qaPanel.emptyLogo);
}

// Can be called at any time after construction and works from the current size alone. The tools
// are centred in the bar: with a bar of 50 and tools of 30 they start at 10.
void QaSearchPane::layOut()
{
    // Right to left: "Esc", open main window, pin (when offered), generate.
    const int toolTop = (qaPanel.barHeight - qaPanel.toolSize) / 2;
    int x = width() - qaPanel.edge - qaPanel.escWidth - qaPanel.escGap - qaPanel.toolSize;
    openMain_->setGeometry(x, toolTop, qaPanel.toolSize, qaPanel.toolSize);
    if (pin_) {
        x -= qaPanel.toolSize + qaPanel.toolGap;
        pin_->setGeometry(x, toolTop, qaPanel.toolSize, qaPanel.toolSize);
    }
    // x goes on from the last button placed, be it the pin or the main window button, so generate
    // is always next in line.
    x -= qaPanel.toolSize + qaPanel.toolGap;
    generate_->setGeometry(x, toolTop, qaPanel.toolSize, qaPanel.toolSize);
    // The bar's width is the room between the edge and searchGap before generate, the leftmost
    // button.
    search_->setGeometry(qaPanel.edge, qaPanel.searchInset, x - qaPanel.searchGap - qaPanel.edge, qaPanel.barHeight - 2 * qaPanel.searchInset);
    if (banner_)
        banner_->setGeometry(qaPanel.edge, qaPanel.barHeight + qaPanel.bannerTop, width() - 2 * qaPanel.edge,
                             qaPanel.bannerBand - qaPanel.bannerTop - qaPanel.bannerBottom);
    const int top = contentTop() + qaPanel.dividerClear;
    // top already includes one dividerClear; the second keeps the list off the footer's line,
    // since children paint over the pane.
    const int listHeight = height() - qaPanel.footerHeight - qaPanel.dividerClear - top;
    list_->setGeometry(0, top, qaPanel.leftWidth, listHeight);
    const int detailLeft = qaPanel.leftWidth + qaPanel.dividerClear;
    detail_->setGeometry(detailLeft, top, width() - detailLeft, listHeight);
    // Called after the new geometry is set and without counting on a resize event, which does not
    // come while the widget is hidden.
    detail_->relayout();
}

// The old positions mean nothing in a new result list, so both go back to the first row. This has
// to precede refresh, where active_ decides which item becomes lastActive_.
void QaSearchPane::onSearchEdited()
{
    active_ = 0;
    commandIndex_ = 0;
    detail_->conceal();
    refresh();
}

// For commands only the highlight moves: the pane beside the list goes on showing lastActive_, so
// there is nothing to conceal. A change of item conceals before the next one is set.
void QaSearchPane::setActive(int i)
{
    if (commandMode()) {
        commandIndex_ = i;
    } else {
        active_ = i;
        detail_->conceal();
    }
    refresh();
}

// Queries afresh on each call, hovers included, so a changed vault or front app needs no other
// handling. The rows are made before the selection is read, since commandRows may lower
// commandIndex_ and itemRows replaces shown_.
void QaSearchPane::refresh(QaScroll scroll)
{
    const QString query = search_->text();
    const bool cmd = commandMode();
    QString empty;
    std::vector<QaRow> rows;
    if (cmd) {
        rows = commandRows(query);
        empty = pick(context_, "No matching command", "无匹配命令");
    } else {
        rows = itemRows(query);
        // An empty search with no rows asks for input; only a real query is reported as having no
        // match.
        empty = query.isEmpty() ? pick(context_, "Type to search", "输入关键字搜索条目")
                                : pick(context_, QStringLiteral("No item matches \"%1\"").arg(query),
                                       QStringLiteral("未找到匹配 \"%1\" 的条目").arg(query));
    }
    list_->setRows(std::move(rows), cmd ? commandIndex_ : active_, empty, scroll);
    const std::optional<VaultItem> item = shownDetail();
    // The item's row goes along, so the detail pane has the same title, mark and icon as the list.
    // Without an item it gets an empty row.
    detail_->setItem(item, item ? itemRow(*item) : QaRow{});
    // Repaints the footer's hint and the empty state, which belong to the pane and not to a child.
    update();
}

// Replaces shown_ but leaves lastActive_ as it was, and that item is what shownDetail returns
// while commands are listed.
std::vector<QaRow> QaSearchPane::commandRows(const QString& query)
{
    // No items while commands show: they act on the last active item.
    qa::Suggested s = qa::applySuggestions({}, query, container_.read(qaFrontmostAppProvider),
                                           container_.read(qaBrowserOriginProvider));
    shown_ = std::move(s.items);
    suggestions_ = s.count;
    commands_ = qa::filteredCommands(query, AppLocalizations::of(context_).isZh());
    // Keeps the index inside a list that has shrunk: 5 with two commands left becomes 1. For an
    // empty list the max turns -1 into 0.
    if (commandIndex_ >= int(commands_.size()))
        commandIndex_ = std::max(0, int(commands_.size()) - 1);
    std::vector<QaRow> rows;
    for (qa::QaCmd c : commands_) {
        const qa::CommandInfo info = qa::commandInfo(c);
        // Filled by position, so a change in the order of QaRow's fields has to be followed here.
        // Only the remove command sets the flag after the icon.
        rows.push_back({pick(context_, info.en, info.zh), {}, QLatin1Char('/') + info.slug, info.icon,
                        c == qa::QaCmd::remove, false});
    }
    return rows;
}

// The vault filters, rankItems orders by usage and time, and applySuggestions takes the app in
// front and the host into account. Its result becomes shown_, which active_ indexes from then on.
std::vector<QaRow> QaSearchPane::itemRows(const QString& query)
{
    VaultFilter filter;
    filter.query = query;
    const std::vector<VaultItem> found = container_.notifier(vaultServiceProvider).list(filter);
    // The shared pointer holds the service while rankItems works with the raw pointer; it stays
    // null when the read throws.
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
    // Remembered for command mode. With the second item active in an empty search, typing "/" sets
    // active_ to 0, yet no item list is built and lastActive_ remains that second item. A search
    // that finds nothing does not clear it either.
    if (active_ < int(shown_.size()))
        lastActive_ = shown_[size_t(active_)];

    std::vector<QaRow> rows;
    if (suggestions_ > 0 && app) {
        // A known browser with a host at hand is labelled by that host; without one, or for
        // another app, the app's name stands in the heading.
        const QString source = qa::browserFor(app->identity) && host && !host->isEmpty() ? *host : app->name;
        QaRow header;
        header.title = pick(context_, QStringLiteral("Suggestions – "), QStringLiteral("建议 – ")) + source;
        header.header = true;
        if (!app->iconPng.isEmpty())
            header.image = QImage::fromData(app->iconPng); // null when it does not decode: nothing drawn
        // Goes before the items and is not counted in shown_: the item at index 0 is then in the
        // second row.
        rows.push_back(std::move(header));
    }
    for (const VaultItem& item : shown_)
        rows.push_back(itemRow(item));
    return rows;
}

// True means the key was used and goes no further. Esc is tested before the mode, so it closes the
// panel from the command list too and does not first leave that list.
bool QaSearchPane::handleKey(QKeyEvent* e)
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
            // Moves by one and stops at the ends: Up at index 0 stays at 0. The test for an empty
            // list is needed because std::clamp requires a lower bound no greater than the upper,
            // and size minus 1 would be -1.
            if (!commands_.empty())
                commandIndex_ = std::clamp(commandIndex_ + (down ? 1 : -1), 0, int(commands_.size()) - 1);
            refresh();
            return true;
        }
        if (enter && commandIndex_ < int(commands_.size()) && !commands_.empty()) {
            runCommand(commandIndex_);
            return true;
        }
        // All other keys, and Enter without a matching command, are left to the line edit.
        return false;
    }
    if (down || up) {
        // With no items the index stays put, but the arrow still counts as handled and the text
        // cursor does not jump.
        if (!shown_.empty()) {
            active_ = std::clamp(active_ + (down ? 1 : -1), 0, int(shown_.size()) - 1);
            detail_->conceal();
        }
        // The row moves at once; the list follows it to the middle.
        refresh(QaScroll::centre);
        return true;
    }
    if (enter && active_ < int(shown_.size()) && !shown_.empty()) {
        // The coroutine takes the item by value, so a refresh that replaces shown_ while it waits
        // does not pull the item away from it.
        detach(copyPasswordAndClose(shown_[size_t(active_)]));
        return true;
    }
    return false;
}

// Serves both the list and the detail pane. Logins and passkeys carry a site mark, all other kinds
// the mark of their category, email accounts among them.
QaRow QaSearchPane::itemRow(const VaultItem& item)
{
    QaRow row;
    row.title = item.title();
    row.subtitle = userNameOf(item);
    if (item.isPasskey() || item.kind() == ItemKind::login) {
        row.mark = QaMark::site;
        row.host = item.isPasskey() ? item.passkeyRpId() : item.host();
        // The key is stored with the row so that showArrivedIcon can find the row again if its
        // icon comes later.
        row.siteKey = ItemListSiteIcons::sourceOf(item);
        row.image = siteIcons_->imageFor(row.siteKey);
    } else {
        row.mark = QaMark::category;
        row.category = categoryKeyOf(item.kind());
    }
    return row;
}

// Hands the image to the list and the detail pane with its key and leaves the rows, the search and
// the selection as they are.
void QaSearchPane::showArrivedIcon(const QString& key)
{
    const QImage image = siteIcons_->imageFor(key);
    list_->setSiteImage(key, image);
    detail_->setSiteImage(key, image);
}

std::optional<VaultItem> QaSearchPane::shownDetail() const
{
    // The conditional yields a temporary, a copy of lastActive_ in command mode, and binding it to
    // the const reference keeps it alive until the return.
    const std::optional<VaultItem>& item = commandMode() ? lastActive_ : activeItem();
    return item;
}

// Returns a copy, so the result outlasts the next refresh. An index outside shown_, as with no
// hits, gives no item.
std::optional<VaultItem> QaSearchPane::activeItem() const
{
    if (active_ >= 0 && active_ < int(shown_.size()))
        return shown_[size_t(active_)];
    return std::nullopt;
}

// ---- The browser-extension banner.
void QaSearchPane::updateBanner()
{
    // The scope is null after forget, and then there is nothing left to watch.
    if (!bannerScope_)
        return;
    rx::WatchScope& w = *bannerScope_;
    // Reading through watch makes the scope run this method again whenever the value changes.
    const std::optional<ForegroundApp> app = w.watch(qaFrontmostAppProvider);
    std::vector<BrowserStatus> statuses;
    try {
        const rx::AsyncValue<std::vector<BrowserStatus>>& known = w.watch(browserStatusesProvider);
        // Only a settled value counts. While the statuses load or after an error the list stays
        // empty, and a banner already on show is taken down.
        if (known.hasValue() && !known.isLoading() && !known.hasError())
            statuses = known.value();
    } catch (...) {
        // Statuses that cannot be read: no banner.
    }
    QStringList names;
    for (const BrowserStatus& status : qa::extensionCandidates(statuses, app))
        names.append(browserKindName(status.kind));
    const QString browsers = names.join(QStringLiteral(" / "));
    // The joined names identify the banner. Going from "A" to "A / B" replaces it, unchanged names
    // keep it, and no names remove it without a successor.
    if (banner_ && banner_->browsers() != browsers) {
        banner_->hide();
        // The deletion waits for the event loop, so a handler of the banner that is still running
        // can finish; hide takes it off the screen meanwhile.
        banner_->deleteLater();
        banner_ = nullptr;
    }
    if (!browsers.isEmpty() && !banner_) {
        banner_ = new QaExtensionBanner(
            browsers,
            pick(context_, QStringLiteral("Install the Pelmora extension to autofill passwords in %1").arg(browsers),
                 QStringLiteral("安装岚匣扩展以在 %1 中自动填充密码").arg(browsers)),
            pick(context_, "Setup guide", "查看安装指南"), [this, browsers] { detach(showInstallGuide(browsers)); },
            this);
        banner_->show();
    }
    // contentTop depends on banner_, so lists and divider have to move whenever it was made or
    // dropped.
    layOut();
    update();
}

// Whatever the answer, the statuses are read again: the banner goes once
// the extension's host has been set up meanwhile.
QCoro::Task<void> QaSearchPane::showInstallGuide(QString browsers)
{
    // The pane can be destroyed while the dialog is open, so after the wait no member may be
    // touched until this pointer has been tested.
    const QPointer<QaSearchPane> alive(this);
    ConfirmDialog::Options options;
    options.icon = ZavixIcons::shield;
    options.tone = HintToneSeed::info;
    options.cancelLabel = pick(context_, "Later", "稍后再说");
    QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(
        this, pick(context_, "Got it", "知道了"), qaGuideMessage(context_),
        pick(context_, QStringLiteral("Install the Pelmora extension in %1").arg(browsers),
             QStringLiteral("在 %1 安装岚匣扩展").arg(browsers)),
        options);
    co_await ask;
    // updateBanner watches this provider, so dropping its value leads back there and the banner is
    // judged by fresh statuses.
    if (alive)
        container_.invalidate(browserStatusesProvider);
}


} // namespace pelmora::ui
