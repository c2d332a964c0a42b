/*
 * Builds the page's three bodies and paints the parts that plain labels and buttons do not cover.
 * The report and the skeleton share one nesting: a column of cards, inside a wrapper that centres
 * it and limits its width, inside a scroll area. Height is worked out from width at each level, so
 * a narrower window gives a taller page that scrolls. Texts and figures are fixed when a widget is
 * made, so a new report needs a new body. The builders return widgets without a parent, which the
 * caller must take over, and clicks leave through the callbacks passed in.
 */
#include "vault_ui/watchtower/watchtower_parts.h"
#include "vault_ui/l10n/app_localizations.h"

#include "vault_ui/watchtower/watchtower_config.h"
#include "vault_ui/watchtower/watchtower_logic.h"

#include "design_system/components/stat_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "design_system/tokens/tones.h"
#include "design_system/theme/text_styles.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelmora::ui {

namespace {

constexpr int kWatchtowerPartsMaxBodyWidth = 1024;
constexpr qreal kCardRadius = kRadiusLg;
constexpr int kCardPadding = 20;
constexpr int kTileSize = 36;
constexpr qreal kTileRadius = kRadiusMd;
constexpr qreal kRowIcon = 17;
// Leaves 14 pixels above and below the 36-pixel tile.
constexpr int kWatchtowerPartsRowHeight = 64;

// The score in the ring: the figure above the middle, "/ 100" under it.
struct ScoreFigureMetrics {
    // Offsets count from the ring's centre. The figure's box runs from 30 above to 10 below, and
    // the second line's from 12 to 30 below, so together they are centred with a gap of 2.
    // Changing one value means adjusting the others.
    qreal figureSize = 34;
    qreal figureRise = 30;
    qreal figureHeight = 40;
    qreal outOfSize = ZavixTextSize::caption;
    qreal outOfDrop = 12;
    qreal outOfHeight = 18;
};
constexpr ScoreFigureMetrics kScoreFigure{};

// A finding: the tone tile, then its title over the detail, then the button.
struct FindingRowMetrics {
    int tileGap = 14; // tile to text; the button's row starts there too
    qreal buttonGap = 12;
    qreal titleSize = ZavixTextSize::body;
    qreal detailSize = ZavixTextSize::caption;
    // With a detail line the text block is 18 + 2 + 16 = 36 pixels, the height of the tile beside
    // it.
    qreal titleHeight = 18;
    qreal detailHeight = 16;
    qreal lineGap = 2;
};
constexpr FindingRowMetrics kFindingRow{};

// Centres its one child and keeps it at most kWatchtowerPartsMaxBodyWidth wide.
class WatchtowerPartsCentredColumn : public QWidget {
public:
    // Becomes the child's parent and so its owner. There is no layout here: resizeEvent() places
    // the child by hand.
    explicit WatchtowerPartsCentredColumn(QWidget* child) : child_(child)
    {
        child_->setParent(this);
        setAutoFillBackground(false);
    }
    bool hasHeightForWidth() const override { return true; }
    // At a width of 800 the child is asked for its height at 752, and 48 is added for the padding
    // above and below.
    int heightForWidth(int w) const override { return child_->heightForWidth(innerWidth(w)) + 2 * kPad; }
    QSize sizeHint() const override { return {kWatchtowerPartsMaxBodyWidth, heightForWidth(kWatchtowerPartsMaxBodyWidth)}; }
    QSize minimumSizeHint() const override { return {200, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // At 1200 the child gets 1024 and starts at x = 88; at 800 it gets 752 and starts at 24.
        const int w = innerWidth(width());
        child_->setGeometry((width() - w) / 2, kPad, w, child_->heightForWidth(w));
        // The scroll area fits its content to the viewport but not below the content's minimum
        // size. Without this minimum a long report would be squeezed into the viewport instead of
        // scrolling.
        setMinimumHeight(heightForWidth(width()));
    }

private:
    static constexpr int kPad = 24;
    // The inner max keeps the width from going negative when the widget is narrower than its 48
    // pixels of padding.
    static int innerWidth(int w) { return std::min(kWatchtowerPartsMaxBodyWidth, std::max(0, w - 2 * kPad)); }
    QWidget* child_;
};

// A column whose height follows its layout at a width.
class Column : public QWidget {
public:
    Column()
    {
        setAutoFillBackground(false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kNoMargins);
        layout->setSpacing(kSpace0);
    }
    // The cast holds because the constructor installs a QVBoxLayout; replacing that layout with
    // another type would break it.
    QVBoxLayout* box() const { return static_cast<QVBoxLayout*>(layout()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // A column of fixed-height pieces (the skeleton) has no height-for-width of its own.
        return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : layout()->totalSizeHint().height();
    }
};

// Wraps the content, which the scroll area then owns, and returns the area without a parent.
QScrollArea* scrolling(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    followThemeScrollBars(scroll);
    // Makes the content follow the viewport's width, which the height-for-width chain depends on.
    // Nothing is meant to scroll sideways, so the horizontal bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of the Tab chain of its own: the cards inside are the stops.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // setWidget() turns the fill on; the page's background shows through.
    content->setAutoFillBackground(false);
    return scroll;
}

// The item count comes from the caller, while score and issue count come from the report. The
// stretches above and below the texts keep them centred beside the ring.
QWidget* scoreCard(const WatchtowerReport& report, int itemCount, bool zh)
{
    auto* card = new WatchtowerCard;
    card->setObjectName(QStringLiteral("scoreCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    row->setSpacing(kSpace24);
    row->addWidget(new ScoreRing(report.score, card), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kSpace6);
    texts->addStretch(1);
    texts->addWidget(new ZavixLabel(pick(zh, u"Overall security score", u"整体安全评分"), ZavixTextStyles::caption(),
                                    ZavixColorRole::textSecondary, card));
    auto* verdict = new ZavixLabel(scoreVerdict(zh, report.score, report.issueCount), ZavixTextStyles::title(),
                                   ZavixColorRole::text, card);
    verdict->setObjectName(QStringLiteral("scoreVerdict"));
    texts->addWidget(verdict);
    auto* detail = new ZavixLabel(scoreDetail(zh, itemCount, report.issueCount), ZavixTextStyle{ZavixTextSize::body, 400, 0, 1.5},
                                  ZavixColorRole::textSecondary, card);
    detail->setObjectName(QStringLiteral("scoreDetail"));
    texts->addWidget(detail);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return card;
}

// The count in the heading is the report's issue count, not the number of rows. With 23 issues it
// says 23 although at most eight rows follow.
QWidget* recommendations(const WatchtowerReport& report, bool zh, const ReportBodyActions& actions)
{
    auto* card = new WatchtowerCard;
    card->setObjectName(QStringLiteral("recommendations"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kCardPadding, kSpace16, kCardPadding, kSpace8);
    column->setSpacing(kSpace0);
    auto* header = new QHBoxLayout;
    header->addWidget(new ZavixLabel(pick(zh, u"Recommendations", u"建议操作"), ZavixTextStyles::heading(),
                                     ZavixColorRole::text, card),
                      1);
    auto* count = new ZavixLabel(
        pick(zh, QStringLiteral("%1 items").arg(report.issueCount), QStringLiteral("%1 项").arg(report.issueCount)),
        ZavixTextStyles::caption(), ZavixColorRole::textTertiary, card);
    count->setObjectName(QStringLiteral("recommendationsCount"));
    header->addWidget(count, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(kSpace6);
    const QList<WatchtowerFinding> top = topFindings(report.findings);
    // With no findings the card ends here with a message in place of rows.
    if (top.isEmpty()) {
        auto* clear = new QWidget(card);
        clear->setObjectName(QStringLiteral("allClear"));
        auto* c = new QVBoxLayout(clear);
        c->setContentsMargins(kSpace0, kSpace20, kSpace0, kSpace20);
        c->setSpacing(kSpace8);
        auto* icon = new ZavixIcon(ZavixIcons::shield, 24, ZavixColorRole::success, clear);
        c->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new ZavixLabel(pick(zh, u"All clear, no pending recommendations", u"一切顺利,暂无待处理建议"),
                                    ZavixTextStyles::body(), ZavixColorRole::textSecondary, clear);
        text->setAlignment(Qt::AlignHCenter);
        c->addWidget(text);
        column->addWidget(clear);
        column->addSpacing(kSpace8);
        return card;
    }
    for (int i = 0; i < top.size(); ++i) {
        // Both the finding and the callback are copied, since the row's button can be pressed long
        // after this function and the report it was given are gone.
        const WatchtowerFinding finding = top[i];
        std::function<void(const WatchtowerFinding&)> open = actions.openFinding;
        // The row is told whether it is the last one, because it draws its own divider and the
        // last has none. With eight rows that is index 7.
        column->addWidget(new FindingRow(finding, i == top.size() - 1, zh,
                                         [open, finding] {
                                             // The caller may leave openFinding unset, and calling
                                             // an empty std::function would throw.
                                             if (open)
                                                 open(finding);
                                         },
                                         card));
    }
    return card;
}

// Takes the callback by value and moves it into the link, which keeps it as long as the footer
// lives.
QWidget* privacyFooter(bool zh, std::function<void()> learnMore)
{
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("privacyFooter"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(kSpace4, kSpace0, kSpace4, kSpace0);
    column->setSpacing(kSpace4);
    auto* text = new ZavixLabel(
        pick(zh,
             u"Pelmora queries Have I Been Pwned using k-anonymity. Only the first 5 chars of the password SHA-1 hash "
             u"are sent. The password and full hash never leave your device. ",
             u"岚匣使用 k-anonymity 模式查询 Have I Been Pwned。只发送密码 SHA-1 哈希的前 5 "
             u"字符,不传输密码或完整哈希。 "),
        ZavixTextStyle{ZavixTextSize::caption, 400, 0, 1.5}, ZavixColorRole::textTertiary, footer);
    column->addWidget(text);
    auto* link = new ZavixTextLink(pick(zh, u"Learn more", u"了解更多"), std::move(learnMore), ZavixTextStyle{ZavixTextSize::caption, 500},
                                   std::nullopt, footer);
    link->setObjectName(QStringLiteral("learnMore"));
    column->addWidget(link, 0, Qt::AlignLeft);
    return footer;
}

} // namespace

// ---- ScoreRing

ScoreRing::ScoreRing(int score, QWidget* parent) : ThemedWidget(parent), score_(score)
{
    setFixedSize(kSize, kSize);
    // The score is painted rather than held by a label, so a screen reader has only this name to
    // read.
    setAccessibleName(QString::number(score));
}

// Limits the arc, not the printed number: 75 gives 270 degrees, 120 gives a full 360, and zero or
// less gives 0.
qreal ScoreRing::sweepDegrees(int score)
{
    if (score <= 0)
        return 0;
    return std::min(score, 100) / 100.0 * 360.0;
}

void ScoreRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZavixColorScheme& s = scheme();
    const qreal w = std::min(width(), height());
    // A pen is centred on the line it draws, so half the stroke falls outside this radius. Taking
    // off a whole stroke leaves half of one free at the widget's edge, and nothing is clipped.
    const qreal r = w / 2 - kStroke;
    const QPointF c(width() / 2.0, height() / 2.0);
    const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(s.border, kStroke));
    p.drawEllipse(circle);
    // A score of 75 sweeps 270 degrees clockwise from twelve and ends at nine o'clock. At 0 no arc
    // is drawn and only the grey track remains.
    const qreal sweep = sweepDegrees(score_);
    if (sweep > 0) {
        p.setPen(QPen(scoreArcColor(s, score_), kStroke, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles anticlockwise in 1/16 degree: start at twelve, sweep clockwise.
        p.drawArc(circle, 90 * 16, -int(std::lround(sweep * 16)));
    }
    const ScoreFigureMetrics& m = kScoreFigure;
    const QFont figures = zavixFont(m.figureSize, 600);
    // Prints the score as given, so a value outside 0 to 100 would show unchanged beside a limited
    // arc.
    drawElidedText(p, QRectF(0, c.y() - m.figureRise, width(), m.figureHeight), QString::number(score_), figures,
                   s.text, Qt::AlignCenter);
    drawElidedText(p, QRectF(0, c.y() + m.outOfDrop, width(), m.outOfHeight), QStringLiteral("/ 100"),
                   zavixFont(m.outOfSize, 500), s.textTertiary, Qt::AlignCenter);
}

// ---- StatGrid

StatGrid::StatGrid(const WatchtowerReport& report, bool zh, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statGrid"));
    // Cards are made in the order of statSpecs(), which is also the order resizeEvent() fills the
    // grid in.
    for (const StatSpec& spec : statSpecs(zh)) {
        values_.append(QString::number(report.countOf(spec.kind)));
        cards_.push_back(new StatCard(spec.label, values_.back(), spec.caption, spec.icon, spec.tone, this));
    }
    // The grid has no layout, so this flag is what makes the surrounding column ask
    // heightForWidth() for its height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int StatGrid::columns() const
{
    return statColumnsFor(width());
}

// Must use the same arithmetic as resizeEvent(), or the cards would overrun or underfill the
// height the column grants.
int StatGrid::heightForWidth(int width) const
{
    const int cols = statColumnsFor(width);
    // Division rounded up: five cards take 1 row in five columns, 2 rows in three and 3 rows in
    // two.
    const int rows = (int(cards_.size()) + cols - 1) / cols;
    const qreal cellW = (width - (cols - 1) * kSpacing) / qreal(cols);
    // kAspect is width over height. Rounding up keeps a fraction of a pixel from being cut off the
    // card.
    const int cellH = int(std::ceil(cellW / kAspect));
    return rows * cellH + (rows - 1) * kSpacing;
}

QSize StatGrid::sizeHint() const
{
    // 900 is the narrowest width at which all five counters stand in one row.
    return {900, heightForWidth(900)};
}

void StatGrid::resizeEvent(QResizeEvent*)
{
    const int cols = statColumnsFor(width());
    const qreal cellW = (width() - (cols - 1) * kSpacing) / qreal(cols);
    const int cellH = int(std::ceil(cellW / kAspect));
    // In three columns the fifth card, index 4, lands in row 1, column 1. The cell width stays
    // fractional until each position is cut to whole pixels, so rounding errors do not add up
    // along a row.
    for (int i = 0; i < int(cards_.size()); ++i) {
        const int r = i / cols;
        const int col = i % cols;
        cards_[size_t(i)]->setGeometry(int(col * (cellW + kSpacing)), r * (cellH + kSpacing), int(cellW), cellH);
    }
}

// ---- FindingRow

FindingRow::FindingRow(const WatchtowerFinding& finding, bool last, bool zh, std::function<void()> onOpen,
                       QWidget* parent)
    : ThemedWidget(parent), finding_(finding),
      detail_(finding.detail ? findingDetailText(zh, finding.kind, *finding.detail) : QString()), last_(last)
{
    // Only the button is a child widget; title and detail are painted. A finding without a detail
    // gets an empty string, which paintEvent() takes as a sign to centre the title alone.
    setObjectName(QStringLiteral("findingRow"));
    setMinimumHeight(kWatchtowerPartsRowHeight);
    ZavixButtonOptions o;
    o.size = ZavixButtonSize::sm;
    o.trailingIcon = ZavixIcons::chevronRight;
    // The same tone colours the tile, so a red tile always goes with the filled danger button and
    // other tones with the secondary one.
    const bool danger = findingTone(finding) == StatTone::danger;
    o.variant = danger ? ZavixButtonVariant::primary : ZavixButtonVariant::secondary;
    o.danger = danger;
    button_ = new ZavixButton(findingButtonText(zh, finding.kind), std::move(onOpen), o, this);
    button_->setObjectName(QStringLiteral("findingButton"));
    auto* row = new QHBoxLayout(this);
    // The left margin keeps the button clear of the painted tile, which the layout knows nothing
    // about.
    row->setContentsMargins(kTileSize + kFindingRow.tileGap, kSpace0, kSpace0, kSpace0);
    row->addStretch(1);
    row->addWidget(button_, 0, Qt::AlignVCenter);
}

// Gives the tile's fill first and the icon's colour second; paintEvent() unpacks them in that
// order. A tone without a case of its own falls through to the neutral pair at the end.
std::pair<QColor, QColor> FindingRow::toneColors(const ZavixColorScheme& s, StatTone tone)
{
    switch (tone) {
    case StatTone::danger: return {withOpacity(s.danger, 0.12), s.danger};
    case StatTone::warning: return {withOpacity(s.warning, 0.14), s.warning};
    case StatTone::primary: return {withOpacity(s.accent, 0.12), s.accent};
    case StatTone::success: return {withOpacity(s.success, 0.12), s.success};
    case StatTone::neutral: return {s.fill, s.textSecondary};
    }
    return {s.fill, s.textSecondary};
}

QSize FindingRow::sizeHint() const
{
    return {600, kWatchtowerPartsRowHeight};
}

void FindingRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZavixColorScheme& s = scheme();
    const auto [bg, fg] = toneColors(s, findingTone(finding_));
    const QRectF tile(0, (height() - kTileSize) / 2.0, kTileSize, kTileSize);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(tile, kTileRadius, kTileRadius);
    paintIcon(p, tile, findingKindIcon(finding_.kind), kRowIcon, fg);
    const FindingRowMetrics& m = kFindingRow;
    const qreal left = kTileSize + m.tileGap;
    // The text ends 12 pixels before the button's actual position, so a longer button label
    // shortens the title instead of covering it.
    const qreal right = button_->geometry().left() - m.buttonGap;
    const QFont titleFont = zavixFont(m.titleSize, 600);
    const QFont detailFont = zavixFont(m.detailSize);
    const bool hasDetail = !detail_.isEmpty();
    const qreal titleH = m.titleHeight;
    const qreal detailH = m.detailHeight;
    const qreal block = hasDetail ? titleH + m.lineGap + detailH : titleH;
    // In a row 64 high, title and detail start at 14 and 34; a title alone starts at 23.
    const qreal top = (height() - block) / 2.0;
    drawElidedText(p, QRectF(left, top, right - left, titleH), finding_.title, titleFont, s.text);
    if (hasDetail)
        drawElidedText(p, QRectF(left, top + titleH + m.lineGap, right - left, detailH), detail_, detailFont,
                       s.textSecondary);
    // The divider takes the row's own bottom pixel line, so the rows need no spacing between them.
    if (!last_)
        p.fillRect(QRectF(0, height() - 1, width(), 1), s.rowDivider);
}

// ---- WatchtowerCard

WatchtowerCard::WatchtowerCard(QWidget* parent) : ThemedWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WatchtowerCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedRoundedRect(p, QRectF(rect()), kCardRadius, scheme().surface, scheme().border);
}

// ---- bodies

QWidget* buildReportBody(const WatchtowerReport& report, int itemCount, bool breachCheckOn, bool zh,
                         const ReportBodyActions& actions)
{
    // Each piece is made without a parent and gets one when it is added to the column, which in
    // turn goes to the wrapper and the scroll area.
    auto* column = new Column;
    column->setObjectName(QStringLiteral("reportColumn"));
    column->box()->addWidget(scoreCard(report, itemCount, zh));
    column->box()->addSpacing(kSpace20);
    column->box()->addWidget(new StatGrid(report, zh));
    column->box()->addSpacing(kSpace20);
    column->box()->addWidget(recommendations(report, zh, actions));
    // The footer explains what the online check sends, so it appears only while that check is on.
    // The page has the flag in its body key, so switching it leads to a new body with or without
    // the footer.
    if (breachCheckOn) {
        column->box()->addSpacing(kSpace16);
        column->box()->addWidget(privacyFooter(zh, actions.learnMore));
    }
    QScrollArea* scroll = scrolling(new WatchtowerPartsCentredColumn(column));
    scroll->setObjectName(QStringLiteral("reportBody"));
    return scroll;
}

// A plain widget instead of a scroll area, so the page finds no scroll bar to make room for. The
// message is shown as it is passed in.
QWidget* buildErrorView(const QString& message, bool zh, std::function<void()> onRetry)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("errorView"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(kSpace10);
    column->addStretch(1);
    auto* icon = new ZavixIcon(ZavixIcons::shield, 32, ZavixColorRole::danger, view);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title =
        new ZavixLabel(pick(zh, u"Scan failed", u"扫描失败"), ZavixTextStyles::heading(), ZavixColorRole::text, view);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* text = new ZavixLabel(message, ZavixTextStyles::body(), ZavixColorRole::textSecondary, view);
    text->setObjectName(QStringLiteral("errorMessage"));
    text->setAlignment(Qt::AlignHCenter);
    text->setMaximumWidth(400);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(kSpace6);
    ZavixButtonOptions o;
    o.variant = ZavixButtonVariant::secondary;
    o.leadingIcon = ZavixIcons::refresh;
    auto* retry = new ZavixButton(pick(zh, u"Retry", u"重试"), std::move(onRetry), o, view);
    retry->setObjectName(QStringLiteral("retryButton"));
    column->addWidget(retry, 0, Qt::AlignHCenter);
    // Twice the stretch below as above puts the block over the middle: of 300 spare pixels, 100 go
    // above and 200 below.
    column->addStretch(2);
    return view;
}

// Uses the report's card, padding, ring size and spacings, so the score card's frame and ring stay
// where they are when the real body replaces this one.
QWidget* buildLoadingSkeleton()
{
    auto* column = new Column;
    column->setObjectName(QStringLiteral("loadingColumn"));
    auto* card = new WatchtowerCard;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    row->setSpacing(kSpace24);
    // A corner radius of half the side turns the square placeholder into a circle like the ring.
    row->addWidget(new ZavixSkeleton(ScoreRing::kSize, ScoreRing::kSize, ScoreRing::kSize / 2.0, card));
    auto* bars = new QVBoxLayout;
    bars->setSpacing(kSpace12);
    bars->addStretch(1);
    bars->addWidget(new ZavixSkeleton(120, 12, 6, card));
    bars->addWidget(new ZavixSkeleton(220, 18, 6, card));
    bars->addWidget(new ZavixSkeleton(-1, 12, 6, card));
    bars->addStretch(1);
    row->addLayout(bars, 1);
    column->box()->addWidget(card);
    column->box()->addSpacing(kSpace20);
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(kNoMargins);
    cells->setSpacing(StatGrid::kSpacing);
    // Four placeholders in two columns, whatever the width: index 3 goes to row 1, column 1. The
    // real grid picks its columns by width, so its height may differ from this one.
    for (int i = 0; i < 4; ++i)
        cells->addWidget(new ZavixSkeleton(-1, 110, 12, grid), i / 2, i % 2);
    column->box()->addWidget(grid);
    // The same wrappers as the report's, so both bodies have the same width limit and padding, and
    // the page can follow the scroll bar of either.
    QScrollArea* scroll = scrolling(new WatchtowerPartsCentredColumn(column));
    scroll->setObjectName(QStringLiteral("loadingSkeleton"));
    return scroll;
}

} // namespace pelmora::ui
