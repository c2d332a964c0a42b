#pragma once

#include <QBoxLayout>
#include <QHash>
#include <QList>
#include <QString>

#include <vector>

namespace pelmora::ui {

// Lays out one row per item at the start of `column`, in the items' order. A
// row already made for an item's id is kept and takes the newer item (so
// the focus on it stays), a row whose item is no longer listed goes, and
// `make(item)` makes the others; each stands with `stretch`. Returns the rows
// in order.
template <typename Row, typename Item, typename Make>
QList<Row*> keepRowsByItem(QBoxLayout* column, const QList<Row*>& rows, const std::vector<Item>& items, Make make,
                           int stretch = 0)
{
    QHash<QString, Row*> kept;
    for (Row* row : rows) {
        column->removeWidget(row);
        kept.insert(row->item().id(), row);
    }
    QList<Row*> out;
    for (const Item& item : items) {
        Row* row = kept.take(item.id());
        if (row)
            row->setItem(item);
        else
            row = make(item);
        column->insertWidget(int(out.size()), row, stretch);
        out.append(row);
    }
    qDeleteAll(kept);
    return out;
}

} // namespace pelmora::ui
