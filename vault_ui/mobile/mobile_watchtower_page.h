#pragma once

#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <memory>

class QVBoxLayout;

namespace pelmora {
class HintCard;
class StatCard;
class ZavixButton;
class ZavixLabel;
class ZavixToggle;
} // namespace pelmora

namespace pelmora::ui {

class MobileScrollColumn;

// The score card's two lines.
QString mobileScoreSummary(bool zh, int score, int issueCount);
QString mobileScoreDetail(bool zh, int issueCount);

// The phone layout's security tab: last scan, the breach-check switch and a
// summary of the report (score, counts, recommendations).
class MobileWatchtowerPage : public ThemedWidget {
    Q_OBJECT
public:
    enum class Area { skeleton, error, body };
    explicit MobileWatchtowerPage(rx::Container& container, QWidget* parent = nullptr);
    ~MobileWatchtowerPage() override;

    Area area() const { return area_; }
    QString lastScanText() const;
    ZavixToggle* breachToggle() const { return toggle_; }
    const QList<StatCard*>& statCards() const { return stats_; }
    // The recommendation cards' titles, in order.
    QStringList recommendationTitles() const { return recommendations_; }
    QString summaryText() const { return summary_; }
    ZavixButton* retryButton() const { return retry_; }

    QCoro::Task<void> onHibpToggle(bool value);

private:
    void rebuild();

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    MobileScrollColumn* body_;
    Area area_ = Area::skeleton;
    ZavixLabel* lastScan_ = nullptr;
    ZavixToggle* toggle_ = nullptr;
    QList<StatCard*> stats_;
    QStringList recommendations_;
    QString summary_;
    ZavixButton* retry_ = nullptr;
};

} // namespace pelmora::ui
