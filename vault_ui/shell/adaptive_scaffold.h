#pragma once

#include <QPointer>
#include <QWidget>

namespace pelmora::ui {

// A list pane and a detail pane laid out by the width this widget is given:
// from 600 the list in a 240-wide column beside the detail; below that the
// list alone (in a row from 420, in a column below it; both fill the box).
class AdaptiveScaffold : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement { listAndDetail, listRow, listColumn };
    static constexpr int kListWidth = 240;
    static constexpr int kBothFrom = 600;
    static constexpr int kRowFrom = 420;

    AdaptiveScaffold(QWidget* listPane, QWidget* detailPane, QWidget* parent = nullptr);

    static Arrangement arrangementFor(int width);
    Arrangement arrangement() const { return arrangementFor(width()); }
    bool showsDetail() const { return arrangement() == Arrangement::listAndDetail; }

    QWidget* listPane() const { return list_; }
    QWidget* detailPane() const { return detail_; }

signals:
    void arrangementChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QPointer<QWidget> list_;
    QPointer<QWidget> detail_;
    Arrangement last_ = Arrangement::listAndDetail;
};

} // namespace pelmora::ui
