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

constexpr int kSecurityBottomClearance = 90;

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
    qreal arcInset = 4;
    qreal arcWidth = 7;
    qreal trackOpacity = 0.25;
    qreal figureSize = 24;
    constexpr int textLeft() const { return pad + ring + pad; }
};
constexpr ScoreCardMetrics kScoreCard{};

// The score card: accent gradient, a ring filled to score / 100, white text.
class SecurityScoreCard : public ThemedWidget {
public:
    SecurityScoreCard(int score, QString summary, QString detail, bool zh, QWidget* parent)
        : ThemedWidget(parent), score_(std::clamp(score, 0, 100))
    {
        setObjectName(QStringLiteral("scoreCard"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kScoreCard.textLeft(), kScoreCard.pad, kScoreCard.pad, kScoreCard.pad);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(kSpace4);
        const QColor white(Qt::white);
        auto* label = new ZavixLabel(pick(zh, u"Security score", u"安全评分"), securityStyle(ZavixTextSize::caption, 500),
                                     ZavixColorRole::text, this);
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
        const QRectF ring(m.pad, (height() - m.ring) / 2.0, m.ring, m.ring);
        const QRectF arc = ring.adjusted(m.arcInset, m.arcInset, -m.arcInset, -m.arcInset);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(Qt::white, m.trackOpacity), m.arcWidth));
        p.drawEllipse(arc);
        if (score_ > 0) {
            p.setPen(QPen(Qt::white, m.arcWidth, Qt::SolidLine, Qt::RoundCap));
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
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

MobileWatchtowerPage::~MobileWatchtowerPage() = default;

QString MobileWatchtowerPage::lastScanText() const
{
    return lastScan_ ? lastScan_->text() : QString();
}

QCoro::Task<void> MobileWatchtowerPage::onHibpToggle(bool value)
{
    const QPointer<MobileWatchtowerPage> alive(this);
    QCoro::Task<bool> setting = setBreachCheck(this, container_, value);
    const bool on = co_await setting;
    if (alive && toggle_)
        toggle_->setValue(on);
}

void MobileWatchtowerPage::rebuild()
{
    const rx::AsyncValue<WatchtowerReport>& report = scope_->watch(watchtowerReportProvider);
    const bool breachOn = scope_->watch(hibpEnabledProvider);
    const bool zh = AppLocalizations::of(this).isZh();
    QVBoxLayout* column = body_->reset(kSecurityBottomClearance);
    QWidget* content = body_->content();
    stats_.clear();
    recommendations_.clear();
    summary_.clear();
    retry_ = nullptr;

    column->addWidget(
        new ZavixLabel(pick(zh, u"Security", u"安全"), ZavixTextStyles::display(), ZavixColorRole::text, content));
    // The numbers are the last scan's as they stand for the current list, the
    // ones every other screen counts.
    const std::optional<WatchtowerReport> current = scope_->watch(healthReportProvider);
    const WatchtowerReport* scanned = report.hasError() || report.isLoading() ? nullptr : report.valueOrNull();
    const WatchtowerReport* shown = scanned && current ? &*current : scanned;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(container_.scheduler().nowMs());
    lastScan_ = new ZavixLabel(shown ? formatLastScan(zh, shown->scannedAt, now) : formatLastScan(zh, {}, {}),
                               securityStyle(ZavixTextSize::caption, 400), ZavixColorRole::textSecondary, content);
    lastScan_->setObjectName(QStringLiteral("lastScan"));
    column->addWidget(lastScan_);

    // The breach-check card.
    auto* toggleCard = new SecurityCard(content);
    auto* toggleColumn = new QVBoxLayout(toggleCard);
    toggleColumn->setContentsMargins(kCardRowInsets);
    toggleColumn->setSpacing(kSpace6);
    auto* toggleRow = new QHBoxLayout;
    toggleRow->setSpacing(kSpace10);
    toggleRow->addWidget(new ZavixIcon(ZavixIcons::shield, 18,
                         breachOn ? ZavixColorRole::accent : ZavixColorRole::textTertiary,
                                       toggleCard));
    toggleRow->addWidget(new ZavixLabel(pick(zh, u"Enable HIBP online scan", u"启用 HIBP 联网扫描"),
                                        securityStyle(ZavixTextSize::body, 600), ZavixColorRole::text, toggleCard),
                         1);
    QPointer<MobileWatchtowerPage> self(this);
    toggle_ = new ZavixToggle(
        breachOn,
        [self](bool value) {
            if (self)
                runDetached(self->onHibpToggle(value), self->container_.read(loggerProvider),
                            QStringLiteral("Phone security: "));
        },
        false, toggleCard);
    toggle_->setObjectName(QStringLiteral("hibpToggle"));
    toggle_->setTakesFocus(true); // no row takes the focus for it
    toggle_->setAccessibleName(pick(zh, u"Enable HIBP online scan", u"启用 HIBP 联网扫描"));
    toggleRow->addWidget(toggle_);
    toggleColumn->addLayout(toggleRow);
    toggleColumn->addWidget(new ZavixLabel(breachToggleSubtitle(zh, breachOn), securityStyle(ZavixTextSize::caption, 400),
                                           ZavixColorRole::textSecondary, toggleCard));
    column->addWidget(toggleCard);

    if (report.hasError()) {
        area_ = Area::error;
        auto* block = new QWidget(content);
        auto* b = new QVBoxLayout(block);
        b->setSpacing(kSpace8);
        b->addWidget(new ZavixIcon(ZavixIcons::shield, 32, ZavixColorRole::danger, block), 0, Qt::AlignHCenter);
        auto* title =
            new ZavixLabel(pick(zh, u"Scan failed", u"扫描失败"), securityStyle(15, 600), ZavixColorRole::text, block);
        title->setAlignment(Qt::AlignHCenter);
        b->addWidget(title);
        auto* message = new ZavixLabel(friendlyError(report.error(), QString(), nullptr), securityStyle(ZavixTextSize::caption, 400),
                                       ZavixColorRole::textSecondary, block);
        message->setAlignment(Qt::AlignHCenter);
        b->addWidget(message);
        ZavixButton::Options o;
        o.variant = ZavixButtonVariant::primary;
        o.size = ZavixButtonSize::sm;
        o.leadingIcon = ZavixIcons::refresh;
        rx::Container* c = &container_;
        retry_ = new ZavixButton(
            pick(zh, u"Retry", u"重试"), [c] { c->invalidate(watchtowerReportProvider); }, o, block);
        b->addWidget(retry_, 0, Qt::AlignHCenter);
        column->addWidget(block);
    } else if (!shown) {
        area_ = Area::skeleton;
        auto* card = new SecurityCard(content);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(evenInsets(kSpace16));
        row->addWidget(new ZavixSkeleton(80, 80, 40, card));
        auto* bars = new QVBoxLayout;
        for (int i = 0; i < 3; ++i)
            bars->addWidget(new ZavixSkeleton(120 - i * 20, 12, 6, card));
        row->addLayout(bars, 1);
        column->addWidget(card);
        for (int i = 0; i < 4; ++i)
            column->addWidget(new ZavixSkeletonListTile(content));
    } else {
        area_ = Area::body;
        summary_ = mobileScoreSummary(zh, shown->score, shown->issueCount);
        column->addWidget(
            new SecurityScoreCard(shown->score, summary_, mobileScoreDetail(zh, shown->issueCount), zh, content));
        struct SecurityStat {
            const char16_t* en;
            const char16_t* zh;
            ZavixIcons icon;
            StatTone tone;
            WatchtowerFindingKind kind;
        };
        const SecurityStat specs[] = {
            {u"Compromised", u"已泄露", ZavixIcons::breach, StatTone::danger, WatchtowerFindingKind::pwnedPassword},
            {u"Weak", u"弱密码", ZavixIcons::weakKey, StatTone::warning, WatchtowerFindingKind::weakPassword},
            {u"Reused", u"重复密码", ZavixIcons::duplicate, StatTone::warning, WatchtowerFindingKind::reusedPassword},
            {u"Missing 2FA", u"未启用 2FA", ZavixIcons::twofa, StatTone::primary, WatchtowerFindingKind::missingTotp},
            {u"Expiring soon", u"即将到期", ZavixIcons::expire, StatTone::neutral, WatchtowerFindingKind::expiringSoon},
        };
        auto* grid = new QGridLayout;
        grid->setSpacing(kSpace10);
        int index = 0;
        int total = 0;
        for (const SecurityStat& s : specs) {
            const int count = shown->countOf(s.kind);
            total += count;
            auto* card =
                new StatCard(pick(zh, s.en, s.zh), QString::number(count), std::nullopt, s.icon, s.tone, content);
            stats_.append(card);
            grid->addWidget(card, index / 2, index % 2);
            ++index;
        }
        column->addLayout(grid);
        column->addWidget(new ZavixLabel(pick(zh, u"Recommendations", u"建议操作"), securityStyle(ZavixTextSize::body, 600),
                                         ZavixColorRole::text, content));
        const auto hint = [&](ZavixIcons icon, HintTone tone, const QString& title, const QString& text) {
            recommendations_.append(title);
            column->addWidget(new HintCard(icon, tone, title, text, content));
        };
        const int compromised = shown->countOf(WatchtowerFindingKind::pwnedPassword);
        const int reused = shown->countOf(WatchtowerFindingKind::reusedPassword);
        const int expiring = shown->countOf(WatchtowerFindingKind::expiringSoon);
        if (compromised > 0)
            hint(ZavixIcons::breach, HintTone::danger,
                 pick(zh, QStringLiteral("Change %1 compromised passwords").arg(compromised),
                      QStringLiteral("修改 %1 个泄露密码").arg(compromised)),
                 pick(zh, u"These passwords appeared in known breaches. Change them immediately.",
                      u"这些密码出现在已知数据泄露中,应立即更换。"));
        if (reused > 0)
            hint(ZavixIcons::duplicate, HintTone::warning,
                 pick(zh, QStringLiteral("Update %1 reused passwords").arg(reused),
                      QStringLiteral("更新 %1 个重复密码").arg(reused)),
                 pick(zh, u"Once one account is compromised, every account sharing the password falls with it.",
                      u"一旦某账户被攻破,所有共用密码的账户都会失守。"));
        if (expiring > 0)
            hint(ZavixIcons::expire, HintTone::warning, pick(zh, u"Expiring soon", u"即将到期"),
                 pick(zh, u"Within 60 days", u"60 天内"));
        if (total == 0)
            hint(ZavixIcons::shield, HintTone::success, pick(zh, u"All clear", u"一切顺利"),
                 pick(zh, u"No high-risk issues found. Keep it up.", u"当前未发现高风险问题,继续保持。"));
    }
    column->addStretch(1);
}

} // namespace pelmora::ui
