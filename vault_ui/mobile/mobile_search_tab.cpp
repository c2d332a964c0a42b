/*
 * Filters the vault by text and category and lists the matches in pooled rows. Typed text, a
 * tapped chip and a change of the vault service all end in showResults(), which marks the chip,
 * queries again and binds the rows. pool_ keeps every row widget made so far in list order, and
 * rows_ is the leading part of it in use for the present results. addRows() extends that part
 * batch by batch, for showResults() first and for the scroll bar after. The constructor starts the
 * watch scope last, since its first run fills the widgets.
 */
#include "vault_ui/mobile/mobile_home_page.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_rows.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_search_focus_node.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The column's bottom margin in pixels: the room left below the last row when scrolled to the end.
constexpr int kSearchTabBottomClearance = 90;
// Rows are made in batches as the list is scrolled: a keystroke over a large
// vault builds only what can be seen.
constexpr int kSearchRowBatch = 40;

// A category pill: icon, then the label.
struct SearchChipMetrics {
    int height = 34;
    int padLeft = 14;
    int icon = 16;
    int iconGap = 6;
    int padRight = 14;
    qreal textRightInset = 12; // the label may run into the right padding
    qreal textSize = ZavixTextSize::body;
    int textWeight = 500;
    // Where the label starts: 14 + 16 + 6 = 36 pixels from the left edge. The chip's width and its
    // painting both use this sum.
    constexpr int textLeft() const { return padLeft + icon + iconGap; }
};
constexpr SearchChipMetrics kSearchChip{};

// Measuring and painting must share one font: the chip's width is fixed from these metrics, and a
// wider font in paintEvent would cut the label.
QFont searchChipFont()
{
    return zavixFont(kSearchChip.textSize, kSearchChip.textWeight);
}

// A category pill: icon and label, accent when selected.
class SearchChip : public MobilePressable {
public:
    // The base is initialised first and takes a copy of the label as its accessible name, so
    // moving the label into label_ afterwards is in order. No long press is given, and no frame,
    // since paintEvent here draws the pill itself.
    SearchChip(platform::Scheduler& scheduler, ZavixIcons icon, QString label, std::function<void()> onTap,
               QWidget* parent)
        : MobilePressable(scheduler, label, std::move(onTap), {}, false, parent), icon_(icon), label_(std::move(label))
    {
        setObjectName(QStringLiteral("searchChip"));
        const SearchChipMetrics& m = kSearchChip;
        const QFontMetrics fm(searchChipFont());
        // Fixed once from the label. A label 50 pixels wide gives 36 + 50 + 14 = 100, and
        // paintEvent then has 100 - 36 - 12 = 52 for the text, 2 to spare.
        setFixedSize(m.textLeft() + fm.horizontalAdvance(label_) + m.padRight, m.height);
    }
    // A repaint is enough, as the selected look changes colours but not the size.
    void setSelected(bool selected)
    {
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }
    // Tells assistive technology which category is on, which sighted users read from the accent
    // colour.
    void accessibleState(QAccessible::State& state) const override
    {
        state.checkable = true;
        state.checked = selected_;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ZavixColorScheme& s = scheme();
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Selection wins over hover: a selected chip keeps its accent fill under the pointer.
        paintOutlinedPill(p, QRectF(rect()), selected_ ? s.accentSoft : (isHovered() ? s.hover : s.surface),
                          selected_ ? s.accent : s.border);
        const QColor fg = selected_ ? s.accent : s.text;
        const SearchChipMetrics& m = kSearchChip;
        paintIcon(p, QRectF(m.padLeft, (height() - m.icon) / 2.0, m.icon, m.icon), icon_, m.icon, fg);
        p.setFont(searchChipFont());
        p.setPen(fg);
        p.drawText(QRectF(m.textLeft(), 0, width() - m.textLeft() - m.textRightInset, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, label_);
        if (hasFocusRing()) {
            p.setPen(QPen(s.accent, 2));
            p.setBrush(Qt::NoBrush);
            // The ring's rectangle lies 1.5 pixels inside the chip, so its 2-pixel pen stays
            // within the widget. At height 34 the box is 33 high, the ring 31, and the radius 15.5
            // is exactly half of that, which keeps the ends round.
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2 - 1, box.height() / 2 - 1);
        }
    }

private:
    ZavixIcons icon_;
    QString label_;
    bool selected_ = false;
};

} // namespace

// The query controller is kept as a plain pointer and read on every showResults(), so it has to
// outlive the tab's last refresh. kind and codesOnly are the starting filter, which chooseChip()
// replaces.
MobileSearchTab::MobileSearchTab(rx::Container& container, ZavixTextController* query, SearchFocusNode* focus,
                                 std::optional<ItemKind> kind, bool codesOnly, QWidget* parent)
    : ThemedWidget(parent), container_(container), query_(query), kind_(kind), codesOnly_(codesOnly)
{
    setObjectName(QStringLiteral("mobileSearchTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    auto* body = new MobileScrollColumn(this);
    outer->addWidget(body);
    // The next batch is made 200 pixels before the end, so that scrolling on finds rows already
    // there. Once all results have rows, addRows() returns at once.
    connect(body->scroll()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, body](int value) {
        if (value >= body->scroll()->verticalScrollBar()->maximum() - 200)
            addRows();
    });
    QVBoxLayout* column = body->setUp(kSearchTabBottomClearance);
    QWidget* content = body->content();
    const AppLocalizations& l10n = AppLocalizations::of(this);

    ZavixTextStyle titleStyle = ZavixTextStyles::body();
    titleStyle.size = 32;
    titleStyle.weight = 600;
    column->addWidget(new ZavixLabel(pick(l10n, QStringLiteral("Search"), QStringLiteral("搜索")), titleStyle,
                                     ZavixColorRole::text, content));
    // The total as it is when the tab is built.
    const QString hint = pick(l10n, QStringLiteral("Search %1 items…"), QStringLiteral("搜索 %1 个项目…"))
                             .arg(container_.notifier(vaultServiceProvider).total());
    // Every keystroke filters at once: no debounce.
    bar_ = new ZavixSearchBar(hint, query_, {}, content);
    connect(query_, &ZavixTextController::textChanged, this, [this] { showResults(); });
    column->addWidget(bar_);
    // The bar is the connection's context, so the connection ends with the bar even if the focus
    // node lives on.
    connect(focus, &SearchFocusNode::focusRequested, bar_, [this] { bar_->focusEditor(); });

    // The chip row scrolls sideways.
    auto* chipScroll = new QScrollArea(content);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->viewport()->setAutoFillBackground(false);
    // The chips are 34 high, which leaves 4 pixels for the row's top and bottom margins.
    chipScroll->setFixedHeight(38);
    auto* chipHolder = new QWidget;
    chipHolder->setAutoFillBackground(false);
    auto* chipRow = new QHBoxLayout(chipHolder);
    chipRow->setContentsMargins(kSpace0, kSpace2, kSpace0, kSpace2);
    chipRow->setSpacing(kSpace8);
    const auto& specs = mobileSearchChips();
    // A chip's index is also its index in mobileSearchChips(). chooseChip() and selectedChip()
    // rely on the two lists having the same order.
    for (int i = 0; i < int(specs.size()); ++i) {
        auto* chip = new SearchChip(container_.scheduler(), specs[size_t(i)].icon,
                                    pick(l10n, QString::fromUtf16(specs[size_t(i)].en),
                                         QString::fromUtf16(specs[size_t(i)].zh)),
                                    [this, i] { chooseChip(i); }, chipHolder);
        chips_.append(chip);
        chipRow->addWidget(chip);
    }
    // The holder is widened to the viewport when there is room to spare, and this stretch takes
    // the excess so the chips stay at the left.
    chipRow->addStretch(1);
    chipScroll->setWidget(chipHolder);
    chipScroll->setWidgetResizable(true);
    column->addWidget(chipScroll);

    resultsBox_ = new QWidget(content);
    resultsColumn_ = new QVBoxLayout(resultsBox_);
    resultsColumn_->setContentsMargins(kNoMargins);
    resultsColumn_->setSpacing(kSpace8);
    // Rows and the empty state go before this closing stretch.
    resultsColumn_->addStretch(1);
    column->addWidget(resultsBox_, 1);

    // The list's changes show at once.
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] {
        scope_->watch(vaultServiceProvider);
        showResults();
    });
    // The callback goes through scope_, so the first run has to wait until the pointer is
    // assigned. It also marks the chip and makes the first rows.
    scope_->rebuildNow();
}

MobileSearchTab::~MobileSearchTab() = default;

// Gives -1 when codes only are listed or when no chip has the current kind. No chip index equals
// -1, so showResults() then leaves every chip unselected.
int MobileSearchTab::selectedChip() const
{
    if (codesOnly_)
        return -1;
    const auto& specs = mobileSearchChips();
    for (int i = 0; i < int(specs.size()); ++i) {
        if (specs[size_t(i)].kind == kind_)
            return i;
    }
    return -1;
}

// Choosing a category also ends the codes-only filter, which selectedChip() would otherwise put
// before the kind. An index outside the list changes nothing.
void MobileSearchTab::chooseChip(int index)
{
    const auto& specs = mobileSearchChips();
    if (index < 0 || index >= int(specs.size()))
        return;
    kind_ = specs[size_t(index)].kind;
    codesOnly_ = false;
    showResults();
}

// Safe to call as often as wanted: it derives the chips, rows and empty state afresh from kind_,
// codesOnly_, order_ and the query text.
void MobileSearchTab::showResults()
{
    const int selected = selectedChip();
    for (int i = 0; i < chips_.size(); ++i)
        static_cast<SearchChip*>(chips_[i])->setSelected(i == selected);

    const VaultService& vault = container_.notifier(vaultServiceProvider);
    results_ = mobileSearchResults(vault, kind_, codesOnly_, query_->text(), order_);
    // The rows stay and are bound to the new results: making them again on
    // every keystroke is what a large vault would feel.
    rows_.clear();
    addRows();
    // Rows beyond the first batch keep their old item but are hidden. If 80 rows were in use and 3
    // items match now, rows 0 to 2 are rebound and 3 to 79 hidden until addRows() needs them.
    for (qsizetype i = rows_.size(); i < pool_.size(); ++i)
        pool_[i]->hide();
    const bool none = results_.empty();
    if (none && !empty_) {
        const AppLocalizations& l10n = AppLocalizations::of(this);
        auto* empty = new ZavixEmptyState(
            ZavixIcons::search, pick(l10n, QStringLiteral("No matching items"), QStringLiteral("没有匹配的条目")),
            pick(l10n, QStringLiteral("Try a different keyword or category."), QStringLiteral("换个关键词或类目试试。")),
            nullptr, resultsBox_);
        empty->setObjectName(QStringLiteral("searchEmpty"));
        empty_ = empty;
        // Before the closing stretch, after every row.
        resultsColumn_->insertWidget(resultsColumn_->count() - 1, empty, 1);
    }
    // The empty state is made at the first search without a match, then kept and shown or hidden.
    if (empty_)
        empty_->setVisible(none);
    // The empty state takes the whole height; rows keep to the top.
    resultsColumn_->setStretch(resultsColumn_->count() - 1, none ? 0 : 1);
}

// Continues where rows_ ends. With 95 results, successive calls bring the rows to 40, 80 and 95,
// and a further call does nothing.
void MobileSearchTab::addRows()
{
    if (results_.empty() || rows_.size() >= qsizetype(results_.size()))
        return;
    // Taken before the loop because rows_ grows inside it; worked out anew each time, the limit
    // would move along and the loop would run through all results.
    const qsizetype end = std::min(qsizetype(results_.size()), rows_.size() + kSearchRowBatch);
    for (qsizetype i = rows_.size(); i < end; ++i) {
        MobileItemRow* row = nullptr;
        // Pooled rows are used up before new ones are made, and rows_[i] is the same widget as
        // pool_[i].
        if (i < pool_.size()) {
            row = pool_[i];
            row->setItem(results_[size_t(i)]);
            row->show();
        } else {
            row = new MobileItemRow(container_, results_[size_t(i)], true, resultsBox_);
            pool_.append(row);
            // After the rows made before it: the pool keeps list order.
            resultsColumn_->insertWidget(int(i), row);
        }
        rows_.append(row);
    }
}

} // namespace pelmora::ui
