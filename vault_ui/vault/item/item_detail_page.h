#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/theme/themed_widget.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pelmora {
class ZavixEmptyState;
namespace rx {
class Container;
class WatchScope;
} // namespace rx
} // namespace pelmora

namespace pelmora::ui {

class ItemDetailPanel;

// The page of "item/:id": one item by its id, outside the vault home's
// panes, with a back button; "Item not found" when the list has no such id.
// It reads its own item in full, whatever the list has selected, and again
// whenever the list changes.
class ItemDetailPage : public ThemedWidget {
    Q_OBJECT
public:
    ItemDetailPage(rx::Container& container, QString itemId, QWidget* parent = nullptr);
    ~ItemDetailPage() override;

    const QString& itemId() const { return itemId_; }
    ItemDetailPanel* panel() const { return panel_; }
    ZavixEmptyState* notFoundState() const { return notFound_; }
    QWidget* current() const { return current_; }
    // The item as read in full is shown (not the list's summary).
    bool showsFullItem() const;

signals:
    void rebuilt();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QCoro::Task<void> read(int generation);
    void present(QWidget* next);

    rx::Container& container_;
    QString itemId_;
    std::unique_ptr<rx::WatchScope> scope_;
    const void* listSeen_ = nullptr;
    int generation_ = 0;
    bool reading_ = false;
    std::optional<VaultItem> full_;
    bool readFailed_ = false;
    QWidget* current_ = nullptr;
    bool phoneLayout_ = false;
    ItemDetailPanel* panel_ = nullptr;
    ZavixEmptyState* notFound_ = nullptr;
};

} // namespace pelmora::ui
