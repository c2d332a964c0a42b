#pragma once

#include "vault_ui/vault/list/item_list_logic.h"

#include <QAbstractListModel>
#include <QHash>

#include <vector>

namespace pelmora::ui {

// The rows of the item list: group headers and items, replaced as a whole.
class ItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemIdRole = Qt::UserRole + 1, IsHeaderRole };

    explicit ItemListModel(QObject* parent = nullptr);

    void setEntries(std::vector<ListEntry> entries);
    const std::vector<ListEntry>& entries() const { return entries_; }
    const ListEntry& entry(int row) const { return entries_[size_t(row)]; }
    // The row of the item with this id, or -1.
    int rowOfId(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<ListEntry> entries_;
    QHash<QString, int> rowById_;
};

} // namespace pelmora::ui
