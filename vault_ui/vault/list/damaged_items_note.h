#pragma once

#include "vault_ui/vault/list/list_note.h"

#include "app_core/services/vault/vault_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <vector>

class QVBoxLayout;

namespace pelmora::rx {
class Container;
}

namespace pelmora {
class ZavixButton;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

// The tinted note over the list while some items of the listed vaults cannot
// be read: they have no title to list, so each shows here as damaged with a
// "Delete" that removes it for good once confirmed.
class DamagedItemsNote : public ListNote {
    Q_OBJECT
public:
    // Rows shown at most; the next one appears as one goes.
    static constexpr int kMaxRows = 3;

    DamagedItemsNote(rx::Container& container, QWidget* parent = nullptr);

    // Shows these items (hidden when there are none).
    void setItems(std::vector<DamagedVaultItem> items);
    const std::vector<DamagedVaultItem>& items() const { return items_; }
    // The "Delete" of each row shown, in order.
    const QList<ZavixButton*>& deleteButtons() const { return buttons_; }

    // Asks, then deletes the item for good.
    void confirmDelete(const DamagedVaultItem& item);

protected:
    void changeEvent(QEvent* event) override;

private:
    void showItems();
    static QCoro::Task<void> purge(QPointer<DamagedItemsNote> self, rx::Container& container, DamagedVaultItem item);

    rx::Container& container_;
    std::vector<DamagedVaultItem> items_;
    ZavixLabel* headline_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<ZavixButton*> buttons_;
    // The language the texts shown were picked in.
    bool shownZh_ = false;
};

} // namespace pelmora::ui
