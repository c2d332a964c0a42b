// The longest the GUI thread went without running its event loop, read by a
// timer that fires every 2 ms, shared by the benchmarks of long work.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace pelmora::bench {

// The longest gap between turns of the GUI thread's event loop since it was
// made, less the probe's own period.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kPeriodMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            worst_ = std::max(worst_, now - last_ - kPeriodMs);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    qint64 worstMs() const { return worst_; }

private:
    static constexpr int kPeriodMs = 2;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

} // namespace pelmora::bench
