/*
 * Runs the rows' entrance on one clock: paintProgress registers an unseen id with its start time,
 * each tick drops the finished ones and repaints, and the clock stops when moving_ is empty. An id
 * stays in seen_, which gives progress 1 once it has left moving_.
 */
#include "vault_ui/vault/list/row_entrance.h"

#include "design_system/components/motion.h"

#include <QEasingCurve>
#include <QWidget>

namespace pelmora::ui {

RowEntrance::RowEntrance(QWidget* view, QObject* parent) : QAbstractAnimation(parent), view_(view) {}

qreal RowEntrance::progressAt(qint64 startMs) const
{
    static const QEasingCurve curve(QEasingCurve::OutCubic);
    return motion::eased(curve, qreal(now_ - startMs) / kDurationMs);
}

qreal RowEntrance::paintProgress(const QString& id, int row)
{
    const auto moving = moving_.constFind(id);
    if (moving != moving_.constEnd())
        return progressAt(*moving);
    if (seen_.contains(id))
        return 1;
    seen_.insert(id);
    if (!motion::canPlay(view_))
        return 1;
    const bool idle = state() != Running;
    // A new run counts from zero; during a run a row joins at the current time, so row 3 first
    // painted at 100 ms starts at 190.
    if (idle)
        now_ = 0;
    const qint64 delay = row < kStaggeredRows ? qint64(row) * kStaggerMs : 0;
    // Added before start(), because a tick that finds moving_ empty stops the clock.
    moving_.insert(id, now_ + delay);
    if (idle)
        start();
    return 0;
}

qreal RowEntrance::progressOf(const QString& id) const
{
    const auto moving = moving_.constFind(id);
    if (moving != moving_.constEnd())
        return progressAt(*moving);
    return seen_.contains(id) ? 1 : 0;
}

void RowEntrance::settle()
{
    moving_.clear();
    stop();
    if (view_)
        view_->update();
}

void RowEntrance::updateCurrentTime(int currentTime)
{
    now_ = currentTime;
    if (!motion::canPlay(view_)) {
        settle();
        return;
    }
    for (auto it = moving_.begin(); it != moving_.end();) {
        if (now_ - *it >= kDurationMs)
            it = moving_.erase(it);
        else
            ++it;
    }
    if (view_)
        view_->update();
    if (moving_.isEmpty())
        stop();
}

} // namespace pelmora::ui
