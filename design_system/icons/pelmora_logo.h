#pragma once

#include <QWidget>

class QPainter;

namespace pelmora {

// The application logo with rounded corners (radius 0.2246 × size). Drawn as
// the white mark on the brand gradient, so it stays sharp at every size.
class PelmoraLogo : public QWidget {
    Q_OBJECT
public:
    explicit PelmoraLogo(qreal size, QWidget* parent = nullptr);

    static void paint(QPainter& painter, const QRectF& box);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

} // namespace pelmora
