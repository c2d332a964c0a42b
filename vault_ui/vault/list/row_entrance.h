#pragma once

#include <QAbstractAnimation>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

class QWidget;

namespace pelmora::ui {

// The list rows' entrance: the first time an item's row is painted it fades
// in and rises into place, after a stagger by its row; an item seen once
// never enters again, whatever the list shows later. Only rows that are
// painted take part, and one clock drives them all; it stops when none moves.
class RowEntrance : public QAbstractAnimation {
    Q_OBJECT
public:
    static constexpr int kStaggerMs = 30;
    static constexpr int kStaggeredRows = 12; // later rows enter at once
    static constexpr int kDurationMs = 240;
    static constexpr qreal kRise = 0.08; // of the row's height

    // `view` is repainted while rows move.
    explicit RowEntrance(QWidget* view, QObject* parent = nullptr);

    // Progress of the row (0 hidden, 1 at rest) as painted now, and the
    // first sight of an unseen item. Nothing is allocated for a seen item.
    qreal paintProgress(const QString& id, int row);
    // Progress without side effects: 1 for a seen item at rest, 0 unseen.
    qreal progressOf(const QString& id) const;
    bool seen(const QString& id) const { return seen_.contains(id); }
    bool isMoving() const { return !moving_.isEmpty(); }
    // Every moving row at rest at once.
    void settle();

    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int currentTime) override;

private:
    qreal progressAt(qint64 startMs) const;

    QPointer<QWidget> view_;
    QSet<QString> seen_;
    QHash<QString, qint64> moving_; // id -> when its motion starts, on this clock
    qint64 now_ = 0;
};

} // namespace pelmora::ui
