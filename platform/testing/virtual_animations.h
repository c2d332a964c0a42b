// Test-only: Qt's own animations (QVariantAnimation, QPropertyAnimation) on
// a virtual clock. While one of these exists, every animation of the process
// moves only when the clock is advanced, one 16 ms frame at a time, so a
// test of motion holds however slow the machine is.
#pragma once

#include "platform/clock/virtual_scheduler.h"

#include <QAbstractAnimation>
#include <QCoreApplication>

#include <algorithm>

namespace pelmora::testing {

class VirtualAnimations final : public QAnimationDriver {
public:
    static constexpr qint64 kFrameMs = 16;

    // The clock must outlive this driver.
    explicit VirtualAnimations(platform::VirtualScheduler& clock) : clock_(clock)
    {
        install();
        // Animations already running took over: one frame now spends the
        // real time since their last frame, so none of it reaches later ones.
        if (isRunning())
            QAnimationDriver::advance();
    }
    ~VirtualAnimations() override
    {
        frame_.cancel();
        uninstall();
    }
    VirtualAnimations(const VirtualAnimations&) = delete;
    VirtualAnimations& operator=(const VirtualAnimations&) = delete;

    qint64 elapsed() const override { return isRunning() ? clock_.nowMs() - startedAtMs_ : 0; }

    // Moves the clock frame by frame, handling the events each frame leaves
    // as the event loop would (Qt registers a started animation through two
    // queued calls).
    void advance(qint64 ms)
    {
        drainEvents();
        for (qint64 left = ms; left > 0; left -= kFrameMs) {
            clock_.advance(std::min(left, kFrameMs));
            drainEvents();
        }
    }
    using QAnimationDriver::advance;

    // Frame by frame, handling the events each frame leaves (paints among
    // them), until done() holds; false when maxMs of motion did not do it.
    template<typename Done>
    bool advanceUntil(Done done, qint64 maxMs)
    {
        for (qint64 spent = 0; !done(); spent += kFrameMs) {
            if (spent >= maxMs)
                return false;
            advance(kFrameMs);
        }
        return true;
    }

protected:
    void start() override
    {
        startedAtMs_ = clock_.nowMs();
        QAnimationDriver::start();
        scheduleFrame();
    }
    void stop() override
    {
        frame_.cancel();
        QAnimationDriver::stop();
    }

private:
    static void drainEvents()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    void scheduleFrame()
    {
        frame_ = clock_.singleShot(kFrameMs, [this] {
            if (!isRunning())
                return;
            QAnimationDriver::advance();
            if (isRunning() && !frame_.isActive())
                scheduleFrame();
        });
    }

    platform::VirtualScheduler& clock_;
    qint64 startedAtMs_ = 0;
    platform::TimerHandle frame_;
};

} // namespace pelmora::testing
