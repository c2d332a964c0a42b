#pragma once

#include <QWidget>

class QPainter;

namespace pelmora {

// The brand-gradient tile framing a white glyph or mark (the child, centred).
class ZavixBrandSquare : public QWidget {
    Q_OBJECT
public:
    ZavixBrandSquare(qreal size, QWidget* child, QWidget* parent = nullptr);

    static void paintBackground(QPainter& painter, const QRectF& box);
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal size_;
    QWidget* child_;
};

} // namespace pelmora
