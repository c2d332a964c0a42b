#pragma once

#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <memory>

class QGridLayout;
class QVBoxLayout;

namespace pelmora {
class HintCard;
class StatCard;
class ZavixButton;
class ZavixIcon;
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
    QList<StatCard*> statCards() const { return area_ == Area::body ? stats_ : QList<StatCard*>(); }
    // The recommendation cards' titles, in order.
    QStringList recommendationTitles() const { return recommendations_; }
    QString summaryText() const { return summary_; }
    ZavixButton* retryButton() const { return area_ == Area::error ? retry_ : nullptr; }

    QCoro::Task<void> onHibpToggle(bool value);

private:
    // The page is made once; a change of the report or the switch updates
    // what it touches, so the focus and the scroll position stay.
    void build();
    void update();
    // The area's pieces, made the first time it shows.
    QWidget* areaBox(Area area);
    void showReport(bool zh, const WatchtowerReport& shown);

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    MobileScrollColumn* body_;
    Area area_ = Area::skeleton;
    ZavixLabel* title_ = nullptr;
    ZavixLabel* lastScan_ = nullptr;
    ZavixIcon* shield_ = nullptr;
    ZavixLabel* toggleTitle_ = nullptr;
    ZavixToggle* toggle_ = nullptr;
    ZavixLabel* toggleSubtitle_ = nullptr;
    QWidget* errorBox_ = nullptr;
    ZavixLabel* errorTitle_ = nullptr;
    ZavixLabel* errorMessage_ = nullptr;
    ZavixButton* retry_ = nullptr;
    QWidget* skeletonBox_ = nullptr;
    QWidget* reportBox_ = nullptr;
    QWidget* scoreCard_ = nullptr;
    QStringList scoreKey_;
    QGridLayout* statGrid_ = nullptr;
    QList<StatCard*> stats_;
    QList<QStringList> statKeys_;
    ZavixLabel* recommendationsTitle_ = nullptr;
    QWidget* hintsBox_ = nullptr;
    QList<QWidget*> hintCards_;
    QStringList hintsKey_;
    QStringList recommendations_;
    QString summary_;
};

} // namespace pelmora::ui
