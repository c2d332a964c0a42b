/*
 * Flows layout items into lines from left to right, wrapping at the right margin. One routine,
 * place(), does the wrapping both for measuring and for real: heightForWidth() runs it without
 * touching the items, and setGeometry() runs it again to move them, so the promised height matches
 * the result. The list owns its items, and changes to it call invalidate() so that Qt asks for
 * sizes again.
 */
#include "design_system/components/wrap_layout.h"

#include <QWidget>

#include <algorithm>

namespace pelmora {

WrapLayout::WrapLayout(int spacingX, int spacingY, QWidget* parent)
    : QLayout(parent), spacingX_(spacingX), spacingY_(spacingY)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // takeAt() hands over ownership, so each item is deleted here; a QWidgetItem does not delete
    // its widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

QLayoutItem* WrapLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

bool WrapLayout::replace(QWidget* from, QWidget* to)
{
    // A reference to the slot, so the new item takes over the same position in the list.
    for (QLayoutItem*& item : items_) {
        if (item->widget() != from)
            continue;
        // Adopted while the list is whole: Qt walks the layout's items.
        addChildWidget(to);
        QLayoutItem* old = item;
        item = new QWidgetItem(to);
        delete old;
        invalidate();
        return true;
    }
    return false;
}

int WrapLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::minimumSize() const
{
    // As narrow as the widest item; as tall as the items wrap at that width.
    QSize size;
    for (QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const
{
    // One line of everything.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing goes before each shown item but the first: widths 30, 40 and 50 with a spacing
        // of 8 give 136.
        width += hint.width() + (shown++ ? spacingX_ : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int WrapLayout::place(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        QRect box;
    };
    QList<Placed> line;
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // Items shorter than their line sit on its middle.
    const auto endLine = [&] {
        if (apply)
            for (const Placed& p : line)
                p.item->setGeometry(p.box.translated(0, (lineHeight - p.box.height()) / 2));
        line.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(std::max(area.width(), 0), QWIDGETSIZE_MAX));
        // The first item of a line stays whatever its width, which avoids empty lines. With a
        // width of 100 and a spacing of 8, a 60 wide item leaves x at 68, so a 40 wide one would
        // end at 108 and wraps.
        if (x > area.x() && x + hint.width() > area.x() + area.width()) {
            endLine();
            x = area.x();
            y += lineHeight + spacingY_;
            lineHeight = 0;
        }
        lineHeight = std::max(lineHeight, hint.height());
        line.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width() + spacingX_;
    }
    // The last line has no item after it to close it.
    endLine();
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace pelmora
