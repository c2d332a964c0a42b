#pragma once

#include "vault_ui/vault/list/item_list_logic.h"

#include <QAbstractListModel>
#include <QString>

#include <optional>

namespace pelmora::ui {

// The rows of the item list: group headers and items, replaced as a whole.
// Item rows are places in the published list, which the model holds while
// it shows them.
class ItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemIdRole = Qt::UserRole + 1, IsHeaderRole };

    explicit ItemListModel(QObject* parent = nullptr);

    void setRows(ListRows rows);
    // The items shown, in order, without the headers.
    const VaultItemRows& items() const { return rows_.items; }
    bool isHeader(int row) const { return ListRows::isHeaderRow(rows_.rows[size_t(row)]); }
    ListEntry entry(int row) const { return rows_.entry(size_t(row)); }
    // The row of the item with this id, or -1.
    int rowOfId(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ListRows rows_;
    // The last answer, until the rows change: a rebuild asks after the
    // selected item again and again. A table of every row's id took a large
    // vault's GUI thread longer than the walk that finds one.
    struct Found {
        QString id;
        int row = -1;
    };
    mutable std::optional<Found> lastFound_;
};

} // namespace pelmora::ui
