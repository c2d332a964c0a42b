#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace pelmora::ui {

class AdaptiveScaffold;
class AppRouter;
class ItemListPanel;

// The right pane of the vault home: an editor, the selected item's detail or
// the empty pane, in that order. The key changes only between those three.
class HomeRightPane : public ThemedWidget {
    Q_OBJECT
public:
    explicit HomeRightPane(rx::Container& container, QWidget* parent = nullptr);
    ~HomeRightPane() override;

    // "editor", "detail" or "empty".
    const QString& paneKey() const { return key_; }
    QWidget* current() const { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void present(QWidget* view);

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    QString key_;
    QString target_;  // what the shown view belongs to (editor target or item id)
    QWidget* current_ = nullptr;
};

// The screen at "/": the item list beside the right pane on tablet and
// desktop windows, the phone home on a narrow one; owns the page shortcuts.
class VaultHomePage : public ThemedWidget {
    Q_OBJECT
public:
    explicit VaultHomePage(rx::Container& container, QWidget* parent = nullptr);
    ~VaultHomePage() override;

    // The panes are built when the page is first shown.
    ItemListPanel* listPanel() const { return list_; }
    HomeRightPane* rightPane() const { return right_; }
    AdaptiveScaffold* scaffold() const { return scaffold_; }
    bool showsPhoneHome() const;
    // The phone layout's home while the window is phone-sized.
    QWidget* phoneHome() const { return phoneHome_; }

    // The shortcut actions; invokable, so the shell above reaches them
    // without including the vault's pages.
    Q_INVOKABLE void focusSearch();
    // Opens the editor of a new login (the "+" opens the menu of kinds).
    Q_INVOKABLE void newItem();
    QWidget* newItemMenu() const { return newItemMenu_; }
    void editSelected();
    void copySelectedPassword();
    void lockNow();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    void applyMode();
    void onItemChosen(const VaultItem& item);
    void openNewItem();
    // The menu's smart-paste choice: clipboard, account picker, new login.
    void startSmartPaste(bool desktop);
    // Runs `then` once an open editor agreed to be left (at once without one).
    void afterEditorLeft(std::function<void()> then);
    void navigate(const QString& location, bool push);
    void addShortcut(const QKeySequence& keys, void (VaultHomePage::*action)());

    rx::Container& container_;
    std::weak_ptr<AppRouter> router_;
    QVBoxLayout* column_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* phoneHome_ = nullptr;
    AdaptiveScaffold* scaffold_ = nullptr;
    ItemListPanel* list_ = nullptr;
    HomeRightPane* right_ = nullptr;
    QPointer<QWidget> newItemMenu_;
};

} // namespace pelmora::ui
