#pragma once

#include "vault_ui/common/layout_mode.h"

#include "app_core/services/sync/sync_service.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QKeySequence;
class QShortcut;

namespace pelmora::ui {

class DesktopSidebar;

// The frame of the unlocked screens: the sidebar left of the routed page on
// tablet and desktop windows, the page alone on a phone-sized one.
class MainShell : public ThemedWidget {
    Q_OBJECT
public:
    MainShell(QWidget* child, rx::Container& container, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    // Built when the shell is first shown.
    DesktopSidebar* sidebar() const { return sidebar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyMode();
    // A sidebar built in another language is built again where it stands.
    void followLanguage();
    // Background sync: a run (at most one a minute) and the remote watch
    // following the sync configuration.
    void startSync();
    void kickSync();
    void attachWatch(const std::optional<SyncStatus>& status);
    // The window-wide keys (lock, search, new item) on the pages that do not
    // bind them themselves: the vault home has its own, and two bindings of
    // one key would cancel each other.
    void addShortcut(const QKeySequence& keys, void (MainShell::*action)());
    void followLocation();
    void lockNow();
    QObject* vaultHome() const;
    void focusSearch();
    void newItem();

    rx::Container& container_;
    QHBoxLayout* row_ = nullptr;
    QPointer<QWidget> child_;
    DesktopSidebar* sidebar_ = nullptr;
    bool sidebarZh_ = false; // the language the sidebar was built in
    bool syncStarted_ = false;
    rx::Subscription statusWatch_;
    std::vector<QShortcut*> shortcuts_;
};

} // namespace pelmora::ui
