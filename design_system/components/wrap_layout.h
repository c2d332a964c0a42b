#pragma once

#include <QLayout>
#include <QList>

namespace pelmora {

// Lays its items out left to right and starts a new line when the next one
// would pass the right edge (chips, tags). Items keep their size hints; the
// height follows the width.
class WrapLayout : public QLayout {
public:
    WrapLayout(int spacingX, int spacingY, QWidget* parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    // Puts `to` in the place of `from` (QLayout::replaceWidget cannot reach
    // a layout of our own); false when `from` is not here.
    bool replace(QWidget* from, QWidget* to);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in the rect (or only measures); the height used.
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int spacingX_;
    int spacingY_;
};

} // namespace pelmora
