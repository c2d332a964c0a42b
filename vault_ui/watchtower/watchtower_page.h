#pragma once

#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace pelmora {
class ZavixButton;
class ZavixLabel;
class ZavixToggle;
} // namespace pelmora

namespace pelmora::ui {

// The password-health page: the latest report's score, counters and most
// urgent findings, the breach-check switch and Rescan. It keeps no state of
// its own; what it shows follows the report provider.
class WatchtowerPage : public ThemedWidget {
    Q_OBJECT
public:
    enum class BodyKind { skeleton, report, error };

    explicit WatchtowerPage(rx::Container& container, QWidget* parent = nullptr);
    ~WatchtowerPage() override;

    BodyKind bodyKind() const { return bodyKind_; }
    QWidget* body() const { return body_; }
    QString lastScanText() const;
    ZavixButton* rescanButton() const { return rescan_; }
    ZavixToggle* breachToggle() const { return toggle_; }

    void rescan();
    void retry();
    // The switch's handler: the explainer the first time it is switched on.
    QCoro::Task<void> onHibpToggle(bool value);
    // A finding's button: that item in its slice of the vault home.
    void openFinding(const WatchtowerFinding& finding);
    void openLearnMore();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showBody(QWidget* body, BodyKind kind);
    // The header ends where the body's cards end, its scroll bar shown or not.
    void alignHeader();

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    ZavixLabel* lastScan_ = nullptr;
    ZavixButton* rescan_ = nullptr;
    ZavixToggle* toggle_ = nullptr;
    ZavixLabel* toggleSubtitle_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    QPointer<QWidget> body_;
    BodyKind bodyKind_ = BodyKind::skeleton;
    QString bodyKey_;
    // The breach setting the shown body was made for.
    bool bodyBreachOn_ = false;
    int itemCount_ = 0;
};

// Turns the breach check on or off: turning it on asks the explainer first,
// until it has been confirmed once. Answers the flag as it now stands.
QCoro::Task<bool> setBreachCheck(QWidget* context, rx::Container& container, bool value);

} // namespace pelmora::ui
