#pragma once

// The pieces of the watchtower page: the score ring and card, the counter
// grid, the findings card and its rows, the error, loading and footer views.

#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/theme/themed_widget.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <vector>

namespace pelmora {
// Declared only: the sync service's header names a SyncState as the tones
// header does, and a moc unit may see both.
enum class StatTone;
struct ZavixColorScheme;
class StatCard;
class ZavixButton;
} // namespace pelmora

namespace pelmora::ui {

// The ring behind the score: a track circle and a clockwise arc from twelve
// o'clock over min(score, 100) percent; the score and "/ 100" in its middle.
class ScoreRing : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 132;
    static constexpr qreal kStroke = 10;
    explicit ScoreRing(int score, QWidget* parent = nullptr);
    int score() const { return score_; }
    // The arc's sweep in degrees (clockwise, 0 when nothing is drawn).
    static qreal sweepDegrees(int score);
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int score_;
};

// The five counters, laid out by the width they are given.
class StatGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr qreal kAspect = 1.5;
    StatGrid(const WatchtowerReport& report, bool zh, QWidget* parent = nullptr);
    int columns() const;
    const std::vector<StatCard*>& cards() const { return cards_; }
    // The figure shown on each counter, in display order.
    const QStringList& values() const { return values_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<StatCard*> cards_;
    QStringList values_;
};

// One finding: the kind's tile, the title and detail, and its button.
class FindingRow : public ThemedWidget {
    Q_OBJECT
public:
    FindingRow(const WatchtowerFinding& finding, bool last, bool zh, std::function<void()> onOpen,
               QWidget* parent = nullptr);
    const WatchtowerFinding& finding() const { return finding_; }
    ZavixButton* button() const { return button_; }
    // Background and foreground of the icon tile for a tone.
    static std::pair<QColor, QColor> toneColors(const ZavixColorScheme& scheme, StatTone tone);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WatchtowerFinding finding_;
    QString detail_; // in the interface language
    bool last_;
    ZavixButton* button_ = nullptr;
};

// A rounded surface card around a column of content.
class WatchtowerCard : public ThemedWidget {
    Q_OBJECT
public:
    explicit WatchtowerCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct ReportBodyActions {
    std::function<void(const WatchtowerFinding&)> openFinding;
    std::function<void()> learnMore;
};

// The report: score card, counters, top findings and, with the breach check
// on, the privacy footer; scrolls, at most 1024 wide, centred.
QWidget* buildReportBody(const WatchtowerReport& report, int itemCount, bool breachCheckOn, bool zh,
                         const ReportBodyActions& actions);
// "Scan failed", the message and Retry.
QWidget* buildErrorView(const QString& message, bool zh, std::function<void()> onRetry);
// The pulsing placeholder of the score card and the counters.
QWidget* buildLoadingSkeleton();

} // namespace pelmora::ui
