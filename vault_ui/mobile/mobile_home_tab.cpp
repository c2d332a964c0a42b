/*
 * Builds the phone's dashboard and the live one-time-code card on it. The tab lays out its fixed
 * pieces once in build(), with empty texts and hidden sections; a watch scope then runs update(),
 * which fills them from the vault, its info and the sync state and replaces or adds only what
 * differs. build() has to come first, since update() uses those pieces without checking for them.
 * The code card keeps its own pace: a one-second timer starts a coroutine that reads the secret if
 * needed and asks for the code, and a generation number discards answers meant for an earlier
 * item.
 */
#include "vault_ui/mobile/mobile_home_page.h"

#include "vault_ui/common/kept_rows.h"
#include "vault_ui/common/tab_chain.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_rows.h"
#include "vault_ui/mobile/mobile_scroll_column.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sync/sync_service.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/sync_status_badge.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/zavix_brand_square.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_mark.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace pelmora::ui {

namespace {

// Clear of the tab bar at the end of the column.
constexpr int kHomeTabBottomClearance = 90;
constexpr int kHomeFavouriteCount = 3;
// The count cards before the codes card: their kind and category tile.
constexpr std::pair<ItemKind, const char*> kHomeCardKinds[] = {
    {ItemKind::login, "login"}, {ItemKind::creditCard, "card"}, {ItemKind::secureNote, "note"}};

// The code card: the item's glyph, its title over the code, and the ring of
// the period at the right.
struct TotpCardMetrics {
    int height = 76;
    int widthHint = 350;
    int padX = 14;
    int padY = 12;
    // Holds the ring and its gaps: the ring starts padX + ring = 50 from the right edge, so text
    // that stops 64 from it leaves 14 between the two.
    int trailing = 64; // the ring's column at the right
    int glyph = 36;
    qreal glyphRadius = kRadiusSm;
    qreal radius = kRadiusLg;
    qreal codeGap = 2;  // the title to the code
    int codeHeight = 30;
    qreal codeSize = 22;
    qreal codeSpacing = 4;
    qreal ring = 36;
    // The stroke is centred on its path, so a width of 3 reaches 1.5 outwards; an inset of 2 keeps
    // it inside the 36 square.
    qreal ringInset = 2;
    qreal ringWidth = 3;
    qreal ringTextSize = ZavixTextSize::small;
};
constexpr TotpCardMetrics kTotpCard{};

// The body style with size and weight replaced; whatever else that style sets carries over.
ZavixTextStyle homeTabStyle(qreal size, int weight)
{
    ZavixTextStyle s = ZavixTextStyles::body();
    s.size = size;
    s.weight = weight;
    return s;
}

// Title, optional action link and optional trailing icon.
QWidget* homeSectionHeader(const QString& title, QWidget* action, QWidget* trailing, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kSpace0, kSpace6, kSpace0, kSpace0);
    row->setSpacing(kSpace6);
    // The title takes all the stretch, which pushes the link and the icon to the right edge.
    row->addWidget(new ZavixLabel(title, homeTabStyle(ZavixTextSize::body, 600), ZavixColorRole::text, header), 1);
    // Adding to this layout makes the header the parent, so callers may create the link and the
    // icon without one.
    if (action)
        row->addWidget(action);
    if (trailing)
        row->addWidget(trailing);
    return header;
}

// The empty-vault invitation.
class HomeEmptyVaultCard : public ThemedWidget {
public:
    HomeEmptyVaultCard(std::function<void()> create, QWidget* parent) : ThemedWidget(parent)
    {
        setObjectName(QStringLiteral("emptyVaultCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kSpace20, kSpace24, kSpace20, kSpace20);
        column->setSpacing(kSpace10);
        auto* plus = new ThemedWidgetPaint(this);
        plus->setFixedSize(52, 52);
        column->addWidget(plus, 0, Qt::AlignHCenter);
        auto* title = new ZavixLabel(pick(this, u"Nothing here yet", u"还是空的"), homeTabStyle(15, 600),
                                     ZavixColorRole::text, this);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        auto* body = new ZavixLabel(pick(this,
                                                u"Save your first account — or just paste account details and let "
                                                u"Pelmora fill them in.",
                                                u"把第一个账号存进来 —— 也可以直接粘贴一段账号信息,自动识别填好。"),
                                    homeTabStyle(ZavixTextSize::caption, 400), ZavixColorRole::textSecondary, this);
        body->setAlignment(Qt::AlignHCenter);
        column->addWidget(body);
        ZavixButton::Options o;
        o.variant = ZavixButtonVariant::primary;
        o.leadingIcon = ZavixIcons::plus;
        o.fullWidth = true;
        button_ = new ZavixButton(pick(this, u"Add your first item", u"添加第一个条目"), std::move(create), o,
                                  this);
        column->addWidget(button_);
    }
    // Lets the tab put the button in its Tab order.
    ZavixButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintMobileBox(p, QRectF(rect()), 12, scheme());
    }

private:
    // The accent square with its plus.
    class ThemedWidgetPaint : public ThemedWidget {
    public:
        using ThemedWidget::ThemedWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(scheme().accent, 0.10));
            p.drawRoundedRect(QRectF(rect()), kRadiusXl, kRadiusXl);
            paintIcon(p, QRectF(rect()), ZavixIcons::plus, 24, scheme().accent);
        }
    };
    ZavixButton* button_ = nullptr;
};

// A count card: category tile, label, count.
class HomeQuickCard : public MobilePressable {
public:
    // The icon is fixed for the card's life, while label and count are only starting values:
    // build() passes an empty label and 0, and the first update() sets both through setCount().
    HomeQuickCard(platform::Scheduler& scheduler, const QString& iconKey, const QString& label, int count,
                  std::function<void()> onTap, QWidget* parent)
        : MobilePressable(scheduler, label + QLatin1Char(',') + QString::number(count), std::move(onTap), {}, true, parent)
    {
        setObjectName(QStringLiteral("quickCard"));
        // Four of equal width whatever their labels.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kSpace10, kSpace12, kSpace10, kSpace10);
        column->setSpacing(kSpace6);
        column->addWidget(new CategoryIcon(iconKey, 32, 9, this));
        // A quarter of a phone's width is too narrow for "Credit card" on one
        // line: the label wraps at a word rather than losing its end, and the
        // count stays at the foot so the four line up.
        name_ = new ZavixLabel(label, homeTabStyle(ZavixTextSize::small, 600), ZavixColorRole::text, this);
        name_->setObjectName(QStringLiteral("quickCardLabel"));
        name_->setMaxLines(2);
        column->addWidget(name_);
        column->addStretch(1);
        count_ = new ZavixLabel(QString::number(count), homeTabStyle(ZavixTextSize::caption, 400),
                                ZavixColorRole::textSecondary, this);
        column->addWidget(count_);
    }
    // The label comes with every count because the accessible name joins the two: "Login" and 3
    // are read as "Login,3".
    void setCount(const QString& label, int count)
    {
        setAccessibleName(label + QLatin1Char(',') + QString::number(count));
        name_->setText(label);
        count_->setText(QString::number(count));
    }

private:
    ZavixLabel* name_;
    ZavixLabel* count_;
};

} // namespace

// A favourite: site tile, title, subtitle; it opens the item it shows now.
class HomeFavouriteCard : public MobilePressable {
public:
    // The tap handler is handed to the base before container_ and item_ are initialised. That
    // works because it reads them only when it runs, so it must not be called while the base is
    // being constructed.
    HomeFavouriteCard(rx::Container& container, const VaultItem& item, QWidget* parent)
        : MobilePressable(container.scheduler(), item.title(), [this] { openMobileItem(container_, item_.id()); }, {},
                          true, parent),
          container_(container), item_(item)
    {
        setObjectName(QStringLiteral("favouriteCard"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(evenInsets(kSpace12));
        column_->setSpacing(kSpace6);
        glyph_ = makeMobileItemGlyph(container, item, 32, 8, true, this);
        column_->addWidget(glyph_);
        title_ = new ZavixLabel(item.title(), homeTabStyle(ZavixTextSize::caption, 600), ZavixColorRole::text, this);
        title_->setMaxLines(1);
        column_->addWidget(title_);
        sub_ = new ZavixLabel(mobileRowSubtitle(item), homeTabStyle(ZavixTextSize::small, 400),
                              ZavixColorRole::textSecondary, this);
        sub_->setMaxLines(1);
        column_->addWidget(sub_);
    }
    const VaultItem& item() const { return item_; }
    void setItem(const VaultItem& item)
    {
        // update() offers the item again on every run; an equal one leaves here, so nothing is
        // redone and a press under way is not cancelled.
        if (item == item_)
            return;
        // The tile is made from these four values, so only a change in one of them is worth a new
        // widget; a new version alone keeps it. The comparison has to come before item_ is
        // overwritten.
        const bool sameGlyph = item.kind() == item_.kind() && item.title() == item_.title()
                               && mobileSiteIconKey(item) == mobileSiteIconKey(item_)
                               && mobileTileHost(item) == mobileTileHost(item_);
        item_ = item;
        cancelHold();
        setAccessibleName(item_.title());
        title_->setText(item_.title());
        sub_->setText(mobileRowSubtitle(item_));
        if (!sameGlyph)
            replaceInLayout(glyph_, makeMobileItemGlyph(container_, item_, 32, 8, true, this));
    }

private:
    rx::Container& container_;
    VaultItem item_;
    QVBoxLayout* column_;
    QWidget* glyph_;
    ZavixLabel* title_;
    ZavixLabel* sub_;
};

// ---- MobileTotpCard

MobileTotpCard::MobileTotpCard(rx::Container& container, VaultItem item, QWidget* parent)
    : ThemedWidget(parent), container_(container), item_(std::move(item))
{
    setObjectName(QStringLiteral("totpCard"));
    const TotpCardMetrics& m = kTotpCard;
    setMinimumHeight(m.height);
    auto* row = new QHBoxLayout(this);
    // The right margin is the ring's whole column, so a long title ends before the painted ring
    // instead of running under it.
    row->setContentsMargins(m.padX, m.padY, m.trailing, m.padY);
    row->setSpacing(kSpace12);
    row->addWidget(makeMobileItemGlyph(container_, item_, m.glyph, m.glyphRadius, true, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kSpace2);
    title_ = new ZavixLabel(item_.title(), homeTabStyle(ZavixTextSize::body, 400), ZavixColorRole::textSecondary, this);
    title_->setMaxLines(1);
    texts->addWidget(title_);
    texts->addSpacing(m.codeHeight); // the code is painted here
    row->addLayout(texts, 1);
    // Starts generation 1 right away, so the card does not wait for the first tick to ask for its
    // code.
    runDetached(refresh(++generation_), container_.read(loggerProvider), QStringLiteral("Phone code card: "));
    timer_ = container_.scheduler().singleShot(1000, [this] { tick(); });
}

// A refresh still waiting is not stopped here: when it resumes, its QPointer is null and it ends
// without touching the card.
MobileTotpCard::~MobileTotpCard() = default;

void MobileTotpCard::setItem(const VaultItem& item)
{
    // The tab calls this on every update, so the secret is read again only when the id, the
    // version or the code's set-up differs; otherwise just the title is set.
    const bool other = item.id() != item_.id() || item.version() != item_.version() || item.totp() != item_.totp();
    item_ = item;
    title_->setText(item_.title());
    if (!other)
        return;
    // refresh() takes a cached secret before anything else, so without this the new item would
    // show the former item's codes.
    secret_.reset();
    runDetached(refresh(++generation_), container_.read(loggerProvider), QStringLiteral("Phone code card: "));
}

// The timer fires once, so each tick sets the next before it refreshes. The generation is passed
// on unchanged: ticks do not cancel one another, only setItem() outdates the refreshes already
// running.
void MobileTotpCard::tick()
{
    timer_ = container_.scheduler().singleShot(1000, [this] { tick(); });
    runDetached(refresh(generation_), container_.read(loggerProvider), QStringLiteral("Phone code card: "));
}

// Finds the secret in the cache, else in the row's item, else in the full item, then has the
// service turn it into a code. At each co_await the card can be destroyed or given another item,
// so `alive` is tested afterwards, and before generation_, which is itself a member.
QCoro::Task<void> MobileTotpCard::refresh(int generation)
{
    const QPointer<MobileTotpCard> alive(this);
    // Copied before the first wait, as are the cached and the row's secret, so this run works on
    // the item it began with even if setItem() replaces item_ meanwhile.
    const QString id = item_.id();
    std::optional<QString> secret = secret_;
    if (!secret) {
        // The list row holds no secret: read the item in full once for this card.
        secret = item_.totp();
        if (!secret || secret->isEmpty()) {
            QCoro::Task<std::optional<VaultItem>> fetch = container_.notifier(vaultServiceProvider).fetchDetail(id);
            const std::optional<VaultItem> full = co_await fetch;
            if (!alive || generation != generation_)
                co_return;
            // An item that could not be found counts as one without a secret: the code is cleared
            // below and the service is not asked.
            secret = full ? full->totp() : std::nullopt;
        }
        if (!secret || secret->isEmpty()) {
            code_.reset();
            update();
            co_return;
        }
        // Stored only after the generation test above, so a slow read for a former item cannot
        // leave its secret cached under the new one.
        secret_ = secret;
    }
    std::shared_ptr<TotpService> service = container_.read(totpServiceProvider);
    std::optional<TotpResult> result;
    try {
        QCoro::Task<TotpResult> generate = service->generate(*secret);
        result = co_await generate;
    } catch (...) {
        // Whatever the service throws, for instance on a secret it cannot use, becomes "no code"
        // for this second; the next tick tries again.
        result.reset();
    }
    if (!alive || generation != generation_)
        co_return;
    if (result) {
        code_ = result->code;
        // The seconds left come with each answer instead of being counted down here, so a late
        // tick does not make the ring drift.
        remaining_ = result->secondsRemaining;
        period_ = result->period;
    } else {
        code_.reset();
    }
    // This is QWidget's own update(), a request to repaint; the code and the ring are painted, not
    // held by child widgets.
    update();
}

QString MobileTotpCard::shownCode() const
{
    return homeCodeText(code_);
}

QSize MobileTotpCard::sizeHint() const
{
    return {kTotpCard.widthHint, kTotpCard.height};
}

void MobileTotpCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZavixColorScheme& s = scheme();
    const TotpCardMetrics& m = kTotpCard;
    paintMobileBox(p, QRectF(rect()), m.radius, s);
    // The code under the title.
    const QRect titleBox = title_->geometry();
    // The code has no widget of its own: it is placed from the title's laid-out position, in the
    // height the constructor kept free. Both use codeHeight and have to change together.
    p.setFont(zavixFont(m.codeSize, 600, m.codeSpacing, true));
    p.setPen(s.text);
    p.drawText(QRectF(titleBox.left(), titleBox.bottom() + m.codeGap, width() - titleBox.left() - m.trailing, m.codeHeight),
               Qt::AlignLeft | Qt::AlignVCenter, shownCode());
    // The ring: the share of the period left.
    const QRectF ring(width() - m.padX - m.ring, (height() - m.ring) / 2.0, m.ring, m.ring);
    const QRectF track = ring.adjusted(m.ringInset, m.ringInset, -m.ringInset, -m.ringInset);
    // A period below 1 gives an empty ring instead of a division by zero, and the clamp keeps odd
    // answers between no ring and a full one.
    const qreal share = period_ < 1 ? 0.0 : std::clamp(qreal(remaining_) / period_, 0.0, 1.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(s.border, m.ringWidth));
    p.drawEllipse(track);
    p.setPen(QPen(s.success, m.ringWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // therefore starts at the top, and the negative span runs clockwise: 15 of 30 seconds is a
    // share of 0.5, a span of -2880, half the circle.
    p.drawArc(track, 90 * 16, int(-share * 360 * 16));
    p.setFont(zavixFont(m.ringTextSize, 600));
    p.setPen(s.text);
    p.drawText(ring, Qt::AlignCenter, QString::number(remaining_));
}

// ---- MobileHomeTab

MobileHomeTab::MobileHomeTab(rx::Container& container, Actions actions, QWidget* parent)
    : ThemedWidget(parent), container_(container), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("mobileHomeTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    body_ = new MobileScrollColumn(this);
    outer->addWidget(body_);
    build();
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { update(); });
    // Run only once the scope is stored, because update() registers what it watches through
    // scope_.
    scope_->rebuildNow();
}

MobileHomeTab::~MobileHomeTab() = default;

QString MobileHomeTab::greeting() const
{
    return greeting_ ? greeting_->text() : QString();
}

QList<MobilePressable*> MobileHomeTab::favouriteCards() const
{
    // Copied pointer by pointer, since a list of derived pointers does not convert to a list of
    // base pointers.
    return {favouriteCards_.begin(), favouriteCards_.end()};
}

QWidget* MobileHomeTab::searchEntry() const
{
    return searchEntry_;
}

QWidget* MobileHomeTab::emptyVaultCard() const
{
    // isHidden() tells whether the card itself was hidden, whatever its ancestors do, so the
    // answer is right even while the tab is not on screen.
    return emptyCard_ && !emptyCard_->isHidden() ? emptyCard_ : nullptr;
}

QWidget* MobileHomeTab::codesViewAll() const
{
    // The link itself is not hidden, only the header around it, so the header is asked.
    return codesHeader_ && !codesHeader_->isHidden() ? codesViewAll_ : nullptr;
}

// The order of the calls is the order on screen. Sections that depend on the vault's content start
// hidden; the code card, the recent rows and the favourite cards are made later by update().
void MobileHomeTab::build()
{
    QVBoxLayout* column = body_->setUp(kHomeTabBottomClearance);
    QWidget* content = body_->content();
    platform::Scheduler& scheduler = container_.scheduler();

    // Header: mark, vault name, sync badge.
    auto* header = new QHBoxLayout;
    header->setSpacing(kSpace10);
    header->addWidget(new ZavixBrandSquare(36, new ZavixMark(18, QColor(Qt::white)), content));
    auto* names = new QVBoxLayout;
    constexpr int kNameLineGap = 3; // the vault's name to the sync badge
    names->setSpacing(kNameLineGap);
    vaultName_ = new ZavixLabel(QString(), homeTabStyle(ZavixTextSize::body, 600), ZavixColorRole::text, content);
    vaultName_->setMaxLines(1);
    names->addWidget(vaultName_);
    auto* badgeRow = new QHBoxLayout;
    // The badge has nothing to set: it is made in its place when the state changes.
    badge_ = new QWidget(content);
    badgeRow->addWidget(badge_);
    badgeRow->addStretch(1);
    names->addLayout(badgeRow);
    header->addLayout(names, 1);
    column->addLayout(header);

    greeting_ = new ZavixLabel(QString(), homeTabStyle(ZavixTextSize::display, 600), ZavixColorRole::text, content);
    greeting_->setObjectName(QStringLiteral("greeting"));
    column->addWidget(greeting_);

    // The search entry only opens the search tab.
    auto* entry = new MobilePressable(scheduler, QString(), actions_.openSearch, {}, false, content);
    entry->setObjectName(QStringLiteral("homeSearchEntry"));
    auto* entryRow = new QVBoxLayout(entry);
    entryRow->setContentsMargins(kNoMargins);
    // Keeps the place until the first update() swaps in a bar whose hint carries the item count.
    searchBar_ = new QWidget(entry);
    entryRow->addWidget(searchBar_);
    searchEntry_ = entry;
    column->addWidget(entry);

    // The count cards.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(kSpace8);
    const auto addCard = [&](const char* key, std::function<void()> onTap) {
        auto* card = new HomeQuickCard(scheduler, QString::fromLatin1(key), QString(), 0, std::move(onTap), content);
        quickCards_.append(card);
        // Equal stretch, together with the card's ignored width hint, gives the four the same
        // width.
        cards->addWidget(card, 1);
    };
    for (const auto& card : kHomeCardKinds) {
        const ItemKind kind = card.first;
        addCard(card.second, [this, kind] { actions_.browseKind(kind); });
    }
    // The codes card has to be added last: update() finds the cards by position, first the kinds
    // in the order of kHomeCardKinds, then this one through last().
    addCard("api_token", actions_.browseTotp);
    column->addLayout(cards);

    // Two-factor codes: the card comes after the header once there is a code.
    codesViewAll_ = new ZavixTextLink(pick(this, u"View all", u"查看全部"), actions_.openSearch);
    codesHeader_ = homeSectionHeader(pick(this, u"Two-factor codes", u"双重验证码"), codesViewAll_, nullptr, content);
    codesHeader_->hide();
    column->addWidget(codesHeader_);

    // Recently used, or the invitation.
    recentViewAll_ = new ZavixTextLink(pick(this, u"View all", u"查看全部"), actions_.openSearch);
    recentHeader_ = homeSectionHeader(pick(this, u"Recently used", u"最近使用"), recentViewAll_, nullptr, content);
    recentHeader_->hide();
    column->addWidget(recentHeader_);
    recentBox_ = new MobileBoxedRows({.radius = kRadiusLg, .margins = QMargins(1, 1, 1, 1), .dividerEnd = 14}, content);
    recentBox_->hide();
    column->addWidget(recentBox_);
    auto* emptyCard = new HomeEmptyVaultCard(actions_.create, content);
    // emptyCard_ is a plain QWidget pointer, so the button is noted here, while the card's type is
    // known, for the Tab order.
    emptyButton_ = emptyCard->button();
    emptyCard_ = emptyCard;
    emptyCard_->hide();
    column->addWidget(emptyCard_);

    // Favourites, up to three in one row.
    favouritesHeader_ = homeSectionHeader(pick(this, u"Favorites", u"收藏"), nullptr,
                                          new ZavixIcon(ZavixIcons::starFill, 14, ZavixColorRole::warning), content);
    favouritesHeader_->hide();
    column->addWidget(favouritesHeader_);
    favouritesRow_ = new QHBoxLayout;
    favouritesRow_->setSpacing(kSpace8);
    column->addLayout(favouritesRow_);
    // Takes up spare height, so a short dashboard stays at the top instead of spreading out.
    column->addStretch(1);
}

// Hides QWidget::update(): called on the tab, this refills the dashboard and does not merely ask
// for a repaint. It runs again whenever something watched here changes, so each step must stand
// being repeated with the same data.
void MobileHomeTab::update()
{
    // Watched only to be run again on a change; the items and counts are read from the service
    // itself on the next line.
    scope_->watch(vaultServiceProvider);
    const VaultService& vault = container_.notifier(vaultServiceProvider);
    const rx::AsyncValue<VaultInfo>& info = scope_->watch(vaultInfoProvider);
    const rx::AsyncValue<SyncStatus>& sync = scope_->watch(syncStatusProvider);
    const std::optional<SyncFailure>& syncFailure = scope_->watch(syncFailureProvider);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    platform::Scheduler& scheduler = container_.scheduler();
    const MobileDashboard dash = mobileDashboard(vault);
    QWidget* content = body_->content();

    const VaultInfo* vaultInfo = info.valueOrNull();
    // A value that comes along with an error is not used: the general name is shown until the info
    // loads cleanly. The sync status below is treated the same way.
    vaultName_->setText(vaultInfo && !info.hasError() ? vaultDisplayLabel(l10n, *vaultInfo)
                                                      : pick(this, u"Personal Vault", u"个人保险库"));
    const SyncStatus* status = sync.valueOrNull();
    const SyncState state = syncStateOf(status && !sync.hasError() ? std::optional(*status) : std::nullopt, syncFailure);
    // Relies on syncStateOf() giving `failed` only when syncFailure holds a value, since it is
    // dereferenced here.
    const QString failure = state == SyncState::failed ? syncFailureText(syncFailure->error, this) : QString();
    // Everything the badge shows: the state, its label and the failure text. The label makes a
    // change of language count as a change too. The kept key starts as an empty list, so the first
    // run always makes a badge.
    const QStringList badgeKey{QString::number(int(state)), syncBadgeLabel(l10n, state), failure};
    if (badgeKey != badgeKey_) {
        badgeKey_ = badgeKey;
        auto* badge = new SyncStatusBadge(state, badgeKey[1], std::nullopt, content);
        badge->setObjectName(QStringLiteral("syncBadge"));
        if (state == SyncState::failed) {
            badge->setToolTip(failure);
            badge->setAccessibleDescription(failure);
            new ZavixTooltip(badge, [badge] { return badge->toolTip(); });
        }
        replaceInLayout(badge_, badge);
    }

    // Greeting by the local hour now.
    const int hour = QDateTime::fromMSecsSinceEpoch(scheduler.nowMs()).toLocalTime().time().hour();
    greeting_->setText(mobileGreeting(l10n.isZh(), hour));

    const QString hint = pick(l10n, QStringLiteral("Search %1 items…"), QStringLiteral("搜索 %1 个项目…"))
                             .arg(vault.total());
    // The hint is fixed when a bar is made, so a new bar is needed when the total or the language
    // changes, and only then.
    if (hint != searchHint_) {
        searchHint_ = hint;
        searchEntry_->setAccessibleName(hint);
        auto* bar = new ZavixSearchBar(hint, nullptr, {}, searchEntry_);
        // findChildren() does not return the bar itself, so its focus policy is set apart from the
        // loop.
        bar->setFocusPolicy(Qt::NoFocus);
        // Only a look: no pointer or key reaches the field.
        for (QWidget* w : bar->findChildren<QWidget*>()) {
            w->setFocusPolicy(Qt::NoFocus);
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        replaceInLayout(searchBar_, bar);
    }

    const QMap<ItemKind, int> counts = vault.kindCounts();
    for (int i = 0; i < int(std::size(kHomeCardKinds)); ++i) {
        const ItemKind kind = kHomeCardKinds[i].first;
        // The cast holds because addCard() puts nothing but HomeQuickCard into the list. A kind
        // missing from the counts shows 0.
        static_cast<HomeQuickCard*>(quickCards_[i])->setCount(itemKindLabel(l10n, kind), counts.value(kind, 0));
    }
    static_cast<HomeQuickCard*>(quickCards_.last())->setCount(pick(this, u"Codes", u"验证码"), dash.codesCount);

    // The code card lives on while there is a code: its timer keeps running.
    codesHeader_->setVisible(dash.codesItem.has_value());
    if (dash.codesItem && totpCard_) {
        totpCard_->setItem(*dash.codesItem);
    } else if (dash.codesItem) {
        totpCard_ = new MobileTotpCard(container_, *dash.codesItem, content);
        auto* column = qobject_cast<QVBoxLayout*>(content->layout());
        // The sections below are already in the column, so the card is inserted right after its
        // header; appending would put it at the very end.
        column->insertWidget(column->indexOf(codesHeader_) + 1, totpCard_);
    } else {
        // Deleting takes the card out of the layout and clears the QPointer at once, so totpCard()
        // is null straight away. With no card this deletes null, which does nothing.
        delete totpCard_.data();
    }

    // Rows are kept by item: one still listed takes its newer fields and its
    // place in the order, so the focus on it stays; rows no longer listed go.
    recentHeader_->setVisible(!dash.recent.empty());
    recentBox_->setVisible(!dash.recent.empty());
    emptyCard_->setVisible(dash.recent.empty());
    recentRows_ = keepRowsByItem(recentBox_->column(), recentRows_, dash.recent, [this](const VaultItem& item) {
        return new MobileItemRow(container_, item, false, recentBox_);
    });
    recentBox_->update();

    // Five favourites show 3 and one shows 1, so the range below never runs past the end. With
    // none the header hides, and the empty list leaves no cards to keep.
    const size_t shown = std::min(dash.favourites.size(), size_t(kHomeFavouriteCount));
    favouritesHeader_->setVisible(shown > 0);
    const std::vector<VaultItem> favourites(dash.favourites.begin(), dash.favourites.begin() + qsizetype(shown));
    // Three of equal width.
    favouriteCards_ = keepRowsByItem(
        favouritesRow_, favouriteCards_, favourites,
        [this, content](const VaultItem& item) { return new HomeFavouriteCard(container_, item, content); }, 1);

    // Tab walks the rows in the order they show, those made since among them.
    QList<QWidget*> chain{recentViewAll_};
    for (MobileItemRow* row : std::as_const(recentRows_))
        chain << row;
    // Listed even while the invitation is hidden: Qt skips hidden widgets on Tab, so one chain
    // serves both the empty and the filled vault.
    chain << emptyButton_;
    for (HomeFavouriteCard* card : std::as_const(favouriteCards_))
        chain << card;
    chainTabOrder(chain);
}

} // namespace pelmora::ui
