#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/theme/themed_widget.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace pelmora {
class ZavixButton;
class ZavixEmptyState;
namespace rx {
class Container;
class WatchScope;
} // namespace rx
} // namespace pelmora

namespace pelmora::ui {

enum class ManageMode { archived, trash };
class ManageRow;

// The items a mode lists, newest update first: archived and not in the
// Trash, or in the Trash (archived or not).
std::vector<VaultItem> manageItems(const std::vector<VaultItem>& items, ManageMode mode);

// The archived items or the Trash (settings/archived, settings/trash): bring
// an item back, delete one for good, or empty the Trash. Every write is
// awaited and its toast tells what the vault core did.
class MobileManagePage : public ThemedWidget {
    Q_OBJECT
public:
    MobileManagePage(rx::Container& container, ManageMode mode, QWidget* parent = nullptr);
    ~MobileManagePage() override;

    ManageMode mode() const { return mode_; }
    // The listed items' ids, in order.
    const QStringList& shownIds() const;
    // Null while hidden: the Empty button with nothing listed, the empty state with rows.
    ZavixButton* emptyButton() const;
    ZavixEmptyState* emptyState() const;
    // The action glyphs of the index-th row: restore (or unarchive) and delete.
    QWidget* restoreAction(int row) const;
    QWidget* deleteAction(int row) const;

    QCoro::Task<void> restore(VaultItem item);
    QCoro::Task<void> permanentDelete(VaultItem item);
    QCoro::Task<void> emptyTrash(std::vector<VaultItem> listed);
    // Runs a row's action to its end, a failure logged.
    void runAction(QCoro::Task<void> task);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The page is made once; a change of the list updates its rows in place.
    void build();
    void update();

    rx::Container& container_;
    ManageMode mode_;
    std::unique_ptr<rx::WatchScope> scope_;
    QVBoxLayout* column_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* body_ = nullptr;
    std::vector<VaultItem> listed_;
    QStringList shownIds_;
    ZavixButton* empty_ = nullptr;
    QWidget* emptyBox_ = nullptr;
    ZavixEmptyState* emptyState_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QList<ManageRow*> rows_;
};

} // namespace pelmora::ui
