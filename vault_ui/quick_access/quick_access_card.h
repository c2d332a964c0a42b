#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <vector>

namespace pelmora::ui {

class ItemListSiteIcons;
class QaSearchPane;
class QaUnlockCard;

// The panel's card: its frame, holding the search pane while the vault is
// unlocked and the unlock card otherwise, and swapping them as the lock
// state changes.
class QuickAccessCard : public ThemedWidget {
public:
    QuickAccessCard(rx::Container& container, QWidget* context, std::function<void()> close,
                    std::function<void()> relayout);
    ~QuickAccessCard() override;

    bool unlocked() const { return unlocked_; }
    QSize preferred() const;
    void focusFirst();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // Runs a task nobody awaits; its failure is logged.
    void detach(QCoro::Task<void> task);
    void build();
    void clear();
    void placeParts();
    void afterFirstFrame();
    QCoro::Task<void> captureForegroundApp();

    rx::Container& container_;
    QPointer<QWidget> context_;
    std::function<void()> close_;
    std::function<void()> relayout_;
    std::vector<rx::Subscription> subs_;
    bool built_ = false;
    bool unlocked_ = false;
    bool pinned_ = false;  // outlives a lock: the panel stays pinned
    ItemListSiteIcons* siteIcons_ = nullptr;
    QaSearchPane* search_ = nullptr;
    QaUnlockCard* unlock_ = nullptr;
};

} // namespace pelmora::ui
