#pragma once

#include "design_system/components/zavix_interactive.h"

#include <functional>

class QVariantAnimation;

namespace pelmora::ui {

// The locked card's two actions: the unlock square at the end of the
// password field (a spinner while unlocking) and the round Touch ID button.
// Neither reacts while an unlock runs.
class QaLockedAction : public ZavixInteractive {
public:
    enum class Look { unlock, touchId };
    QaLockedAction(Look look, const QString& name, std::function<void()> onTap, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    bool takesTaps() const override { return !busy_; }
    // The field lays its suffix out by this.
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void activate() override;
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
    std::function<void()> onTap_;
    QVariantAnimation* spinner_ = nullptr;
    qreal phase_ = 0;
    bool busy_ = false;
};

} // namespace pelmora::ui
