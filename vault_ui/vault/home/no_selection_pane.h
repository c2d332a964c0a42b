#pragma once

#include "design_system/theme/themed_widget.h"

#include <memory>

namespace pelmora::rx {
class Container;
class WatchScope;
} // namespace pelmora::rx

namespace pelmora::ui {

// One step of the get-started guide.
struct GetStartedStep {
    bool done = false;
    QString title;
    QString subtitle;
    QString route;
    // The host cannot offer it (system AutoFill, Touch ID on Linux): shown
    // as such, with nothing to do, and it does not hold back completion.
    bool unsupported = false;
};

// The five set-up steps as the application's state has them now.
std::vector<GetStartedStep> getStartedSteps(rx::Container& container, const QWidget* ctx);

// The get-started checklist: five steps that tick themselves off, each
// leading to the settings page that does it, and a close button that
// dismisses the guide for good. Hidden when every step is done or not
// supported here.
class GetStartedCard : public ThemedWidget {
    Q_OBJECT
public:
    explicit GetStartedCard(rx::Container& container, QWidget* parent = nullptr);
    ~GetStartedCard() override;

    const std::vector<GetStartedStep>& steps() const { return steps_; }
    // The step rows in order, and the close button.
    const QList<QWidget*>& rows() const { return rows_; }
    QWidget* closeButton() const { return close_; }
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void go(const QString& route);

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    std::vector<GetStartedStep> steps_;
    QList<QWidget*> rows_;
    QWidget* content_ = nullptr;
    QWidget* close_ = nullptr;
};

// The right pane with no item selected and no editor open: the get-started
// card until it is dismissed, then the brand mark and a short hint; centred
// and at most 420 wide.
class NoSelectionPane : public ThemedWidget {
    Q_OBJECT
public:
    explicit NoSelectionPane(rx::Container& container, QWidget* parent = nullptr);
    ~NoSelectionPane() override;

    GetStartedCard* card() const { return card_; }
    bool showsHint() const { return hint_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    QWidget* content_ = nullptr;
    GetStartedCard* card_ = nullptr;
    QWidget* hint_ = nullptr;
    int shown_ = -1;
};

} // namespace pelmora::ui
