#pragma once

#include "app_core/models/item_kind.h"
#include "design_system/theme/themed_widget.h"

#include <array>
#include <functional>

class QScrollArea;

namespace pelmora::ui {

class AppLocalizations;

// The kinds in the order the menu lists them.
const std::array<ItemKind, kItemKindCount>& newItemMenuKinds();
// A kind's one-line description in the menu.
QString newItemKindDescription(const AppLocalizations& l10n, ItemKind kind);

// The chooser that starts a new item: "Smart Paste" above a two-column grid
// of the 18 kinds. It decides nothing: it calls the action it is given and
// its host closes it.
class NewItemTypeMenu : public ThemedWidget {
    Q_OBJECT
public:
    NewItemTypeMenu(std::function<void(ItemKind)> onKind, std::function<void()> onSmartPaste,
                    QWidget* parent = nullptr);

    static constexpr int kMaxWidth = 380;
    static constexpr int kCellHeight = 56;

    // The cells in menu order, and the smart-paste entry.
    const QList<QWidget*>& cells() const { return cells_; }
    QWidget* smartPasteEntry() const { return smartPaste_; }
    QScrollArea* grid() const { return scroll_; }

    // The menu's height for a window: its content, at most the window height less 80.
    int heightFor(int windowHeight) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The arrows move the focus over the entry and the grid, as drawn.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QWidget*> cells_;
    QWidget* smartPaste_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    int fixedPart_ = 0;
    int gridHeight_ = 0;
};

// The result of the new-item dialog.
struct NewItemChoice {
    std::optional<ItemKind> kind; // a kind was picked
    bool smartPaste = false;      // the smart-paste entry was picked
};

// Opens the menu in a modal dialog over the widget's window; `onDone` gets
// the choice, or an empty choice when dismissed. Returns the menu.
NewItemTypeMenu* openNewItemMenu(QWidget* context, std::function<void(NewItemChoice)> onDone);

} // namespace pelmora::ui
