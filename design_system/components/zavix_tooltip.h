#pragma once

#include "platform/clock/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pelmora {

// A tooltip drawn in the window's overlay host in the theme's colours
// (stock tooltips are separate windows that ignore the theme). Shows after
// the pointer has rested on the target for the delay; hides on leave, a
// press or when the target hides.
class ZavixTooltip : public QObject {
    Q_OBJECT
public:
    ZavixTooltip(QWidget* target, std::function<QString()> text, int delayMs = 500);

    // The tooltip on screen (null while hidden).
    QWidget* bubble() const { return bubble_; }
    void showNow();
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
    std::function<QString()> text_;
    int delayMs_;
    platform::TimerHandle timer_;
    QPointer<QWidget> bubble_;
};

} // namespace pelmora
