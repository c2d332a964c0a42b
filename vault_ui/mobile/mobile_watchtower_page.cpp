/*
 * Shows the result of the password health scan: a score, counts per kind of finding and advice,
 * below a switch for the online breach check. build() makes the parts that are always there, with
 * empty texts, and update() runs on each change of the watched providers to fill them. update()
 * picks one of three areas (error, skeleton or report), has areaBox() make it on first use, and
 * hides the others. showReport() compares text keys with those of the last run and remakes just
 * the cards that differ. Watching goes through scope_, which must exist before the first update().
 */
#include "vault_ui/mobile/mobile_watchtower_page.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/mobile/mobile_scroll_column.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/watchtower/watchtower_logic.h"
#include "vault_ui/watchtower/watchtower_page.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/stat_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QDateTime>
#include <QLinearGradient>

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The column's bottom margin in pixels, handed to setUp().
constexpr int kSecurityBottomClearance = 90;

// The body style with another size and weight; whatever else that style sets is kept.
ZavixTextStyle securityStyle(qreal size, int weight)
{
    ZavixTextStyle s = ZavixTextStyles::body();
    s.size = size;
    s.weight = weight;
    return s;
}

// A bordered card around a layout.
class SecurityCard : public ThemedWidget {
public:
    explicit SecurityCard(QWidget* parent) : ThemedWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusXl, scheme().surface, scheme().border);
    }
};

// The score card: the ring at the left, the texts beside it.
struct ScoreCardMetrics {
    int pad = 16;
    int ring = 80;
    int minHeight = 112;
    qreal radius = kRadius2xl;
    // The arc's rectangle is 80 - 2 * 4 = 72 wide. Half of the 7-pixel pen falls outside it, 3.5
    // pixels, so the stroke stays within the 80-pixel ring. A wider pen needs a larger inset.
    qreal arcInset = 4;
    qreal arcWidth = 7;
    qreal trackOpacity = 0.25;
    qreal figureSize = 24;
    // 16 + 80 + 16 = 112: the texts start one pad to the right of the ring. The minimum height is
    // the same sum taken vertically.
    constexpr int textLeft() const { return pad + ring + pad; }
};
constexpr ScoreCardMetrics kScoreCard{};

// The score card: accent gradient, a ring filled to score / 100, white text.
class SecurityScoreCard : public ThemedWidget {
public:
    // The score is clamped to 0..100 for the ring and its figure, so the arc cannot go round more
    // than once. The texts come ready from the caller.
    SecurityScoreCard(int score, QString summary, QString detail, bool zh, QWidget* parent)
        : ThemedWidget(parent), score_(std::clamp(score, 0, 100))
    {
        setObjectName(QStringLiteral("scoreCard"));
        auto* row = new QHBoxLayout(this);
        // The ring is painted and is no widget, so the left margin is what keeps the texts off it.
        row->setContentsMargins(kScoreCard.textLeft(), kScoreCard.pad, kScoreCard.pad, kScoreCard.pad);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(kSpace4);
        const QColor white(Qt::white);
        auto* label = new ZavixLabel(pick(zh, u"Security score", u"安全评分"), securityStyle(ZavixTextSize::caption, 500),
                                     ZavixColorRole::text, this);
        // White is set outright because the text lies on the accent gradient, not on a surface the
        // text role is meant for.
        label->setColor(withOpacity(white, 0.85));
        auto* sum = new ZavixLabel(summary, securityStyle(20, 600), ZavixColorRole::text, this);
        sum->setColor(white);
        auto* det = new ZavixLabel(detail, securityStyle(ZavixTextSize::caption, 400), ZavixColorRole::text, this);
        det->setColor(withOpacity(white, 0.85));
        texts->addWidget(label);
        texts->addWidget(sum);
        texts->addWidget(det);
        row->addLayout(texts, 1);
        setMinimumHeight(kScoreCard.minHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(QPointF(0, 0), QPointF(width(), height()));
        g.setColorAt(0, scheme().accent);
        g.setColorAt(1, scheme().accentStrong);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        const ScoreCardMetrics& m = kScoreCard;
        p.drawRoundedRect(QRectF(rect()), m.radius, m.radius);
        // Centred vertically, since the card grows beyond its minimum when the texts need more
        // height.
        const QRectF ring(m.pad, (height() - m.ring) / 2.0, m.ring, m.ring);
        const QRectF arc = ring.adjusted(m.arcInset, m.arcInset, -m.arcInset, -m.arcInset);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(Qt::white, m.trackOpacity), m.arcWidth));
        p.drawEllipse(arc);
        // At 0 the track stands alone, with no round-capped stroke at the top.
        if (score_ > 0) {
            p.setPen(QPen(Qt::white, m.arcWidth, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The arc starts at 90 degrees, the top, and the negative span runs it clockwise: a
            // score of 75 gives -4320, that is 270 degrees, ending at nine o'clock.
            p.drawArc(arc, 90 * 16, -int(score_ / 100.0 * 360 * 16));
        }
        p.setPen(Qt::white);
        p.setFont(zavixFont(m.figureSize, 600));
        p.drawText(ring, Qt::AlignCenter, QString::number(score_));
    }

private:
    int score_;
};

} // namespace

// The first match wins, so no issues reads as all clear whatever the score. With issues left, 90
// and up, 70 to 89 and below 50 have their own texts, and 50 to 69 falls through to the last one.
QString mobileScoreSummary(bool zh, int score, int issueCount)
{
    if (issueCount == 0)
        return pick(zh, u"All clear", u"一切顺利");
    if (score >= 90)
        return pick(zh, u"Excellent", u"状态优秀");
    if (score >= 70)
        return pick(zh, u"Looking good", u"状态良好");
    if (score < 50)
        return pick(zh, u"High risk", u"风险较高");
    return pick(zh, u"Needs attention", u"需要关注");
}

QString mobileScoreDetail(bool zh, int issueCount)
{
    if (issueCount == 0)
        return pick(zh, u"No pending issues right now.", u"当前未发现待处理问题。");
    return pick(zh, QStringLiteral("Resolving %1 pending issues will raise the score.").arg(issueCount),
                QStringLiteral("修复 %1 个待处理问题可让评分更高。").arg(issueCount));
}

MobileWatchtowerPage::MobileWatchtowerPage(rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("mobileWatchtowerPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    body_ = new MobileScrollColumn(this);
    outer->addWidget(body_);
    // The widgets have to be there before the scope's first run, as update() sets their texts
    // without checking for null.
    build();
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { update(); });
    // Run apart from the construction because update() watches through scope_, which is still null
    // while the scope is being made.
    scope_->rebuildNow();
}

MobileWatchtowerPage::~MobileWatchtowerPage() = default;

QString MobileWatchtowerPage::lastScanText() const
{
    return lastScan_ ? lastScan_->text() : QString();
}

// The switch ends at the value setBreachCheck() returns, which need not be the one asked for.
QCoro::Task<void> MobileWatchtowerPage::onHibpToggle(bool value)
{
    // The page can be deleted while the coroutine is suspended, so nothing of it may be touched
    // after the await before this pointer is checked.
    const QPointer<MobileWatchtowerPage> alive(this);
    QCoro::Task<bool> setting = setBreachCheck(this, container_, value);
    const bool on = co_await setting;
    // The order matters: toggle_ is read through the page, so alive has to be tested first.
    if (alive && toggle_)
        toggle_->setValue(on);
}

// Runs once, as setUp() asserts that it has not been called before. Texts stay empty here so that
// update() is the one place that sets them, in the current language.
void MobileWatchtowerPage::build()
{
    QVBoxLayout* column = body_->setUp(kSecurityBottomClearance);
    QWidget* content = body_->content();
    title_ = new ZavixLabel(QString(), ZavixTextStyles::display(), ZavixColorRole::text, content);
    column->addWidget(title_);
    lastScan_ = new ZavixLabel(QString(), securityStyle(ZavixTextSize::caption, 400), ZavixColorRole::textSecondary, content);
    lastScan_->setObjectName(QStringLiteral("lastScan"));
    column->addWidget(lastScan_);

    // The breach-check card.
    auto* toggleCard = new SecurityCard(content);
    auto* toggleColumn = new QVBoxLayout(toggleCard);
    toggleColumn->setContentsMargins(kCardRowInsets);
    toggleColumn->setSpacing(kSpace6);
    auto* toggleRow = new QHBoxLayout;
    toggleRow->setSpacing(kSpace10);
    shield_ = new ZavixIcon(ZavixIcons::shield, 18, ZavixColorRole::textTertiary, toggleCard);
    toggleRow->addWidget(shield_);
    toggleTitle_ = new ZavixLabel(QString(), securityStyle(ZavixTextSize::body, 600), ZavixColorRole::text, toggleCard);
    toggleRow->addWidget(toggleTitle_, 1);
    QPointer<MobileWatchtowerPage> self(this);
    // Made with the value it shows: a change of value animates.
    toggle_ = new ZavixToggle(
        container_.read(hibpEnabledProvider),
        [self](bool value) {
            // A plain callback cannot await, so the task is handed to runDetached() with a logger
            // and a prefix for its messages.
            if (self)
                runDetached(self->onHibpToggle(value), self->container_.read(loggerProvider),
                            QStringLiteral("Phone security: "));
        },
        false, toggleCard);
    toggle_->setObjectName(QStringLiteral("hibpToggle"));
    toggle_->setTakesFocus(true); // no row takes the focus for it
    toggleRow->addWidget(toggle_);
    toggleColumn->addLayout(toggleRow);
    toggleSubtitle_ = new ZavixLabel(QString(), securityStyle(ZavixTextSize::caption, 400), ZavixColorRole::textSecondary,
                                     toggleCard);
    toggleColumn->addWidget(toggleSubtitle_);
    column->addWidget(toggleCard);
    // The report's area (skeleton, error or body) goes here, made when first shown.
    column->addStretch(1);
}

// Makes the area on first use and returns the same box later. Members such as errorTitle_, retry_,
// statGrid_ and hintsBox_ are set here, so they may be used only after the call for their area.
QWidget* MobileWatchtowerPage::areaBox(Area area)
{
    // A reference to the member itself, so that the assignment below stores the new box for the
    // next call.
    QWidget*& box = area == Area::error ? errorBox_ : area == Area::skeleton ? skeletonBox_ : reportBox_;
    if (box)
        return box;
    QWidget* content = body_->content();
    box = new QWidget(content);
    auto* b = new QVBoxLayout(box);
    // The error block keeps the layout's own margins; the others sit in the column as they are.
    if (area != Area::error)
        b->setContentsMargins(kNoMargins);
    switch (area) {
    case Area::error: {
        b->setSpacing(kSpace8);
        b->addWidget(new ZavixIcon(ZavixIcons::shield, 32, ZavixColorRole::danger, box), 0, Qt::AlignHCenter);
        errorTitle_ = new ZavixLabel(QString(), securityStyle(15, 600), ZavixColorRole::text, box);
        errorTitle_->setAlignment(Qt::AlignHCenter);
        b->addWidget(errorTitle_);
        errorMessage_ = new ZavixLabel(QString(), securityStyle(ZavixTextSize::caption, 400), ZavixColorRole::textSecondary, box);
        errorMessage_->setAlignment(Qt::AlignHCenter);
        b->addWidget(errorMessage_);
        ZavixButton::Options o;
        o.variant = ZavixButtonVariant::primary;
        o.size = ZavixButtonSize::sm;
        o.leadingIcon = ZavixIcons::refresh;
        // The button keeps the container's address and not the page, so the container has to
        // outlive it. Retrying just invalidates the report; update() watches it and chooses the
        // area again.
        rx::Container* c = &container_;
        retry_ = new ZavixButton(QString(), [c] { c->invalidate(watchtowerReportProvider); }, o, box);
        b->addWidget(retry_, 0, Qt::AlignHCenter);
        break;
    }
    case Area::skeleton: {
        b->setSpacing(kSpace14);
        auto* card = new SecurityCard(box);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(evenInsets(kSpace16));
        // The same 80 pixels as the score card's ring, with a radius of 40 to make a circle, so
        // the layout barely shifts when the report arrives.
        row->addWidget(new ZavixSkeleton(80, 80, 40, card));
        auto* bars = new QVBoxLayout;
        // Bars 120, 100 and 80 wide stand in for the score card's three lines of text.
        for (int i = 0; i < 3; ++i)
            bars->addWidget(new ZavixSkeleton(120 - i * 20, 12, 6, card));
        row->addLayout(bars, 1);
        b->addWidget(card);
        for (int i = 0; i < 4; ++i)
            b->addWidget(new ZavixSkeletonListTile(box));
        break;
    }
    case Area::body: {
        b->setSpacing(kSpace14);
        // The score card and the counts take their place at the first report.
        statGrid_ = new QGridLayout;
        statGrid_->setSpacing(kSpace10);
        b->addLayout(statGrid_);
        recommendationsTitle_ = new ZavixLabel(QString(), securityStyle(ZavixTextSize::body, 600), ZavixColorRole::text, box);
        b->addWidget(recommendationsTitle_);
        // The hints have a box of their own because their number varies: they can all be removed
        // and appended again without regard to what else is in the column.
        hintsBox_ = new QWidget(box);
        auto* hints = new QVBoxLayout(hintsBox_);
        hints->setContentsMargins(kNoMargins);
        hints->setSpacing(kSpace14);
        b->addWidget(hintsBox_);
        break;
    }
    }
    // The content's layout is the QVBoxLayout that setUp() made, which the cast relies on.
    auto* column = qobject_cast<QVBoxLayout*>(content->layout());
    // Before the closing stretch.
    column->insertWidget(column->count() - 1, box);
    return box;
}

// Each run sets every text again, so a change of language is picked up along with the data. The
// area is made before its texts are set.
void MobileWatchtowerPage::update()
{
    const rx::AsyncValue<WatchtowerReport>& report = scope_->watch(watchtowerReportProvider);
    const bool breachOn = scope_->watch(hibpEnabledProvider);
    const bool zh = AppLocalizations::of(this).isZh();

    title_->setText(pick(zh, u"Security", u"安全"));
    // The numbers are the last scan's as they stand for the current list, the
    // ones every other screen counts.
    const std::optional<WatchtowerReport> current = scope_->watch(healthReportProvider);
    // A report that failed or is loading counts as none, even if it still carries an earlier
    // value, so the skeleton returns during a rescan.
    const WatchtowerReport* scanned = report.hasError() || report.isLoading() ? nullptr : report.valueOrNull();
    // The re-evaluated report is preferred, but only when a finished scan stands behind it. shown
    // may point into the local `current`, so it must not be kept beyond this call.
    const WatchtowerReport* shown = scanned && current ? &*current : scanned;
    // The scheduler's clock is used in place of the system's, so the age of the scan follows the
    // same time as the timers.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(container_.scheduler().nowMs());
    lastScan_->setText(shown ? formatLastScan(zh, shown->scannedAt, now) : formatLastScan(zh, {}, {}));

    shield_->setRole(breachOn ? ZavixColorRole::accent : ZavixColorRole::textTertiary);
    toggleTitle_->setText(pick(zh, u"Enable HIBP online scan", u"启用 HIBP 联网扫描"));
    toggle_->setValue(breachOn);
    toggle_->setAccessibleName(pick(zh, u"Enable HIBP online scan", u"启用 HIBP 联网扫描"));
    toggleSubtitle_->setText(breachToggleSubtitle(zh, breachOn));

    // The error is tested first: shown is null then as well, and the other order would show the
    // skeleton for a failed scan.
    area_ = report.hasError() ? Area::error : !shown ? Area::skeleton : Area::body;
    QWidget* box = areaBox(area_);
    // An area that has not been needed yet is still null.
    for (QWidget* other : {errorBox_, skeletonBox_, reportBox_})
        if (other && other != box)
            other->hide();
    if (area_ == Area::error) {
        errorTitle_->setText(pick(zh, u"Scan failed", u"扫描失败"));
        errorMessage_->setText(friendlyError(report.error(), QString(), nullptr));
        retry_->setLabel(pick(zh, u"Retry", u"重试"));
    } else if (area_ == Area::body) {
        showReport(zh, *shown);
    }
    // The two describe the report on screen, so they are emptied with it. The hidden cards and
    // their keys stay, and an unchanged report is shown again without remaking them.
    if (area_ != Area::body) {
        recommendations_.clear();
        summary_.clear();
    }
    // Shown last, with its texts already in place.
    box->show();
}

// Needs the report area to exist, which update() sees to by calling areaBox() first. The report is
// only read here, and copies of its texts and numbers are what remain.
void MobileWatchtowerPage::showReport(bool zh, const WatchtowerReport& shown)
{
    auto* box = qobject_cast<QVBoxLayout*>(reportBox_->layout());
    // Set ahead of the key check because update() clears it whenever another area is shown, even
    // though the card itself is kept.
    summary_ = mobileScoreSummary(zh, shown.score, shown.issueCount);
    // The pieces below have nothing to set: each is made anew where it stands, and only when what it shows changed.
    const QStringList scoreKey{QString::number(shown.score), summary_, mobileScoreDetail(zh, shown.issueCount)};
    if (!scoreCard_ || scoreKey != scoreKey_) {
        auto* card = new SecurityScoreCard(shown.score, summary_, scoreKey[2], zh, reportBox_);
        // replaceInLayout() deletes the old card and points scoreCard_ at the new one. The first
        // card has nothing to replace and goes to the top, above the counts.
        if (scoreCard_)
            replaceInLayout(scoreCard_, card);
        else
            box->insertWidget(0, scoreCard_ = card);
        scoreKey_ = scoreKey;
    }
    struct SecurityStat {
        const char16_t* en;
        const char16_t* zh;
        ZavixIcons icon;
        StatTone tone;
        WatchtowerFindingKind kind;
    };
    // The order here fixes both a card's place in the grid and its index in stats_ and statKeys_,
    // so it has to be the same on every run.
    const SecurityStat specs[] = {
        {u"Compromised", u"已泄露", ZavixIcons::breach, StatTone::danger, WatchtowerFindingKind::pwnedPassword},
        {u"Weak", u"弱密码", ZavixIcons::weakKey, StatTone::warning, WatchtowerFindingKind::weakPassword},
        {u"Reused", u"重复密码", ZavixIcons::duplicate, StatTone::warning, WatchtowerFindingKind::reusedPassword},
        {u"Missing 2FA", u"未启用 2FA", ZavixIcons::twofa, StatTone::primary, WatchtowerFindingKind::missingTotp},
        {u"Expiring soon", u"即将到期", ZavixIcons::expire, StatTone::neutral, WatchtowerFindingKind::expiringSoon},
    };
    // The sum of the five kinds above, which decides on the all-clear hint. The score card's texts
    // go by issueCount instead.
    int total = 0;
    for (int index = 0; index < int(std::size(specs)); ++index) {
        const SecurityStat& s = specs[index];
        const int count = shown.countOf(s.kind);
        total += count;
        // The label is part of the key, so a change of language remakes the card even when the
        // count is the same.
        const QStringList key{pick(zh, s.en, s.zh), QString::number(count)};
        if (index < stats_.size() && statKeys_[index] == key)
            continue;
        auto* card = new StatCard(key[0], key[1], std::nullopt, s.icon, s.tone, reportBox_);
        if (index < stats_.size()) {
            // The helper takes a QWidget pointer by reference, hence the local copy. It deletes
            // the old card, so stats_ must be given the new one straight after.
            QWidget* old = stats_[index];
            replaceInLayout(old, card);
            stats_[index] = card;
            statKeys_[index] = key;
        } else {
            // Two columns filled row by row: index 3 lands in row 1, column 1, and the fifth card
            // stands alone at the left of row 2.
            statGrid_->addWidget(card, index / 2, index % 2);
            stats_.append(card);
            statKeys_.append(key);
        }
    }
    recommendationsTitle_->setText(pick(zh, u"Recommendations", u"建议操作"));

    struct Hint {
        ZavixIcons icon;
        HintTone tone;
        QString title;
        QString text;
    };
    std::vector<Hint> hints;
    // The order of the checks below is the order of the cards, the compromised passwords first.
    const int compromised = shown.countOf(WatchtowerFindingKind::pwnedPassword);
    const int reused = shown.countOf(WatchtowerFindingKind::reusedPassword);
    const int expiring = shown.countOf(WatchtowerFindingKind::expiringSoon);
    if (compromised > 0)
        hints.push_back({ZavixIcons::breach, HintTone::danger,
                         pick(zh, QStringLiteral("Change %1 compromised passwords").arg(compromised),
                              QStringLiteral("修改 %1 个泄露密码").arg(compromised)),
                         pick(zh, u"These passwords appeared in known breaches. Change them immediately.",
                              u"这些密码出现在已知数据泄露中,应立即更换。")});
    if (reused > 0)
        hints.push_back({ZavixIcons::duplicate, HintTone::warning,
                         pick(zh, QStringLiteral("Update %1 reused passwords").arg(reused),
                              QStringLiteral("更新 %1 个重复密码").arg(reused)),
                         pick(zh, u"Once one account is compromised, every account sharing the password falls with it.",
                              u"一旦某账户被攻破,所有共用密码的账户都会失守。")});
    if (expiring > 0)
        hints.push_back({ZavixIcons::expire, HintTone::warning, pick(zh, u"Expiring soon", u"即将到期"),
                         pick(zh, u"Within 60 days", u"60 天内")});
    // total takes in weak passwords and missing 2FA too, so the all-clear hint needs those counts
    // to be 0 as well.
    if (total == 0)
        hints.push_back({ZavixIcons::shield, HintTone::success, pick(zh, u"All clear", u"一切顺利"),
                         pick(zh, u"No high-risk issues found. Keep it up.", u"当前未发现高风险问题,继续保持。")});
    QStringList titles;
    QStringList key;
    for (const Hint& h : hints) {
        titles << h.title;
        key << h.title << h.text;
    }
    // Set before the early return: update() empties the list when another area is shown, and
    // coming back with the same hints would otherwise leave it empty beside the kept cards.
    recommendations_ = titles;
    if (key == hintsKey_ && !hintCards_.isEmpty())
        return;
    hintsKey_ = key;
    // A deleted widget leaves its parent and layout by itself, so no removal is needed. The list
    // is cleared at once, as its pointers are dead by then.
    qDeleteAll(hintCards_);
    hintCards_.clear();
    for (const Hint& h : hints) {
        auto* card = new HintCard(h.icon, h.tone, h.title, h.text, hintsBox_);
        hintsBox_->layout()->addWidget(card);
        hintCards_.append(card);
    }
}

} // namespace pelmora::ui
