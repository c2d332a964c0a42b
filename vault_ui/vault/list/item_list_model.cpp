/*
 * Serves a flat list in which group headers and items share one row numbering. Each entry of
 * rows_.rows stands either for a header text or for a position in rows_.items, and data, flags and
 * rowOfId all read that one snapshot. setRows swaps the snapshot inside a model reset, so a row
 * number taken before it must not be used afterwards.
 */
#include "vault_ui/vault/list/item_list_model.h"

namespace pelmora::ui {

ItemListModel::ItemListModel(QObject* parent) : QAbstractListModel(parent) {}

void ItemListModel::setRows(ListRows rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    lastFound_.reset();
    endResetModel();
}

int ItemListModel::rowOfId(const QString& id) const
{
    if (lastFound_ && lastFound_->id == id)
        return lastFound_->row;
    int found = -1;
    for (int row = 0; row < int(rows_.rows.size()); ++row) {
        const std::int32_t at = rows_.rows[size_t(row)];
        if (!ListRows::isHeaderRow(at) && rows_.items[size_t(at)].id() == id) {
            found = row;
            break;
        }
    }
    // A miss is remembered as well, with row -1, so asking again for an id that is not listed
    // costs no second walk.
    lastFound_ = Found{id, found};
    return found;
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.rows.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::int32_t at = rows_.rows[size_t(index.row())];
    const bool header = ListRows::isHeaderRow(at);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return header ? rows_.headers[ListRows::headerOf(at)] : rows_.items[size_t(at)].title();
    case ItemIdRole: return header ? QVariant() : QVariant(rows_.items[size_t(at)].id());
    case IsHeaderRole: return header;
    default: return {};
    }
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rowCount() || isHeader(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

} // namespace pelmora::ui
