#include "vault_ui/vault/list/item_list_model.h"

namespace pelmora::ui {

ItemListModel::ItemListModel(QObject* parent) : QAbstractListModel(parent) {}

void ItemListModel::setEntries(std::vector<ListEntry> entries)
{
    beginResetModel();
    entries_ = std::move(entries);
    rowById_.clear();
    rowById_.reserve(qsizetype(entries_.size()));
    for (int row = 0; row < int(entries_.size()); ++row)
        if (!entries_[size_t(row)].isHeader)
            rowById_.insert(entries_[size_t(row)].item.id(), row);
    endResetModel();
}

int ItemListModel::rowOfId(const QString& id) const
{
    return rowById_.value(id, -1);
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    const ListEntry& e = entries_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return e.isHeader ? e.header : e.item.title();
    case ItemIdRole: return e.isHeader ? QVariant() : QVariant(e.item.id());
    case IsHeaderRole: return e.isHeader;
    default: return {};
    }
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= int(entries_.size()) || entries_[size_t(index.row())].isHeader)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

} // namespace pelmora::ui
