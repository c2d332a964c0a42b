#pragma once

#include "vault_ui/vault/list/item_list_logic.h"

#include "app_core/models/vault_item_list.h"
#include "design_system/theme/themed_widget.h"
#include "platform/clock/scheduler.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QListView;
class QVariantAnimation;
class QStackedWidget;

namespace pelmora {
class ZavixSearchBar;
class ZavixTextController;
class ZavixLabel;
class ZavixIconButton;
class ZavixEmptyState;
class ZavixButton;
} // namespace pelmora

namespace pelmora::ui {

class AiReadableHint;
class DamagedItemsNote;
class ItemListModel;
class ItemListDelegate;
class ItemListSiteIcons;
class RowEntrance;

// The left pane of the vault home: search, the slice's items sorted and
// grouped, keyboard movement, and the selection of an item.
class ItemListPanel : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr qint64 kDebounceMs = 220;
    // Placeholder rows shown while the list loads.
    static constexpr int kLoadingRows = 8;

    ItemListPanel(rx::Container& container, std::function<void(const VaultItem&)> onSelect,
                  std::function<void()> onCreate, QWidget* parent = nullptr);
    ~ItemListPanel() override;

    // For tests and the home page.
    ZavixSearchBar* searchBar() const { return search_; }
    QListView* listView() const { return view_; }
    const ItemListModel& model() const { return *model_; }
    const VaultItemRows& visibleItems() const;
    const QString& query() const { return query_; }
    QString countLine() const;
    // The empty state shown instead of the list, or null.
    ZavixEmptyState* emptyState() const;
    // The placeholder rows shown until the list's first answer, or null.
    QWidget* loadingView() const;

    // Puts the text in the search field as if typed.
    void search(const QString& text);
    // What a tap on a row does.
    void chooseItem(const VaultItem& item);
    void moveSelection(int delta);
    void activateSelection();
    // The trash's "Empty": asks, then deletes for ever exactly the listed items.
    void emptyTrash();
    ZavixButton* emptyTrashButton() const { return emptyTrash_; }
    // The "+" that opens the new-item menu.
    ZavixIconButton* createButton() const { return create_; }
    // The AI-readable slice's hint; hidden elsewhere and while that slice lists nothing.
    AiReadableHint* aiReadableHint() const { return aiHint_; }
    // Items the core could not read, each with its "Delete"; hidden while none.
    DamagedItemsNote* damagedItemsNote() const { return damaged_; }
    void setSortMode(SortMode mode);
    void setReversed(bool reversed);
    // A right click on a row: copy username or password, favourite, edit.
    void openQuickActions(const VaultItem& item);
    // What the quick actions' "Edit" does; by default it selects the item and
    // opens its editor at once. The home asks an open editor first.
    void setOnEdit(std::function<void(const QString& id)> onEdit) { onEdit_ = std::move(onEdit); }
    const ItemListSiteIcons& siteIcons() const { return *siteIcons_; }
    const RowEntrance& rowEntrance() const { return *entrance_; }
    // The centring scroll towards a row chosen by key, while it runs.
    bool isCentring() const;

    static constexpr int kCentreScrollMs = 140;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void recompute(const SidebarSelection& selection);
    void autoSelect(const SidebarSelection& selection);
    void onSearchChanged(const QString& text);
    void runDeepSearch(const QString& text);
    void showEmptyState(const SidebarSelection& selection, const VaultItemList& all);
    void showLoading();
    void openSortMenu();
    void ensureVisible(const QString& id);
    UsageScore usageScore() const;
    static QCoro::Task<void> finishEmptyTrash(QPointer<ItemListPanel> self, rx::Container& container, QStringList ids);

    rx::Container& container_;
    std::function<void(const VaultItem&)> onSelect_;
    std::function<void()> onCreate_;
    std::function<void(const QString& id)> onEdit_;
    std::unique_ptr<rx::WatchScope> scope_;

    ZavixTextController* controller_ = nullptr;
    ZavixSearchBar* search_ = nullptr;
    ZavixIconButton* create_ = nullptr;
    ZavixLabel* count_ = nullptr;
    ZavixButton* emptyTrash_ = nullptr;
    AiReadableHint* aiHint_ = nullptr;
    DamagedItemsNote* damaged_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListView* view_ = nullptr;
    QPointer<ZavixEmptyState> empty_;
    QPointer<QWidget> loading_;
    QString emptyKey_;
    ItemListModel* model_ = nullptr;
    ItemListDelegate* delegate_ = nullptr;
    ItemListSiteIcons* siteIcons_ = nullptr;
    RowEntrance* entrance_ = nullptr;
    QVariantAnimation* centring_ = nullptr;
    QWidget* rowAnchor_ = nullptr; // where the quick actions open, moved onto the row

    QHash<QString, QString> selectionMemory_;
    std::optional<QString> lastSectionKey_;
    // The last selection the list showed or made itself, to tell a selection
    // made elsewhere together with a slice change from the list's own.
    std::optional<QString> shownSelectedId_;
    std::optional<SortMode> chosenSort_;
    bool reversed_ = false;
    QString query_;
    QSet<QString> deepHits_;
    platform::TimerHandle debounce_;

    // What the visible list was computed from; the list is recomputed only when one changes.
    VaultItemList computedList_;
    std::optional<SidebarSelection> computedSelection_;
    bool dirty_ = true;
    std::optional<QString> selectedId_;
};

} // namespace pelmora::ui
