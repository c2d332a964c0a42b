#pragma once

#include "vault_ui/router/route_screens.h"

#include "platform/rx/rx.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace pelmora::ui {

class RouteNavigator;
struct RouteNode;

struct RouterFlags {
    bool unlocked = false;
    bool hasVault = false;
    bool hasAccount = false;
    bool introSeen = false;
};

// Where a window starts, from the flags read when its router is built.
QString firstLocation(const RouterFlags& flags);
// Where a location must go instead, or nothing when it may be shown. Pure;
// the query is ignored.
std::optional<QString> redirect(const QString& location, const RouterFlags& flags);

// The navigation state of one main window: a stack of pages chosen by
// location, kept in line with the start-up and lock flags, and the widget that
// shows it. Flag changes are applied at the end of the turn, once for all the
// changes made in it, so a screen may set several flags in a row.
class AppRouter : public QObject {
    Q_OBJECT
public:
    AppRouter(rx::Container& container, RouteScreens screens, QObject* parent = nullptr);
    ~AppRouter() override;

    // The current location, as navigated to (with its query).
    QString location() const;
    // Replaces the stack with the pages of the location's parent chain.
    void go(const QString& location);
    // Stacks the location's page over the current ones.
    void push(const QString& location);
    // Removes the top page; does nothing when it is the only one or when the
    // flags no longer allow the page below.
    void pop();
    bool canPop() const;
    // Whether the stacked page at this location (its path) has a page below
    // it that the flags allow.
    bool canPopFrom(const QString& location) const;

    // The locations of the stacked pages, bottom first.
    QStringList pageLocations() const;

    // The top-level navigator widget; one per router (a second call returns the first).
    QWidget* createView(QWidget* parent);
    // That widget, or nullptr before createView / after it is gone.
    QWidget* navigatorContext() const;

    // Page transitions run only when on (the default) and the window's overlay
    // host, if it has one, runs its animations.
    void setAnimationsEnabled(bool on) { animations_ = on; }
    bool animationsEnabled() const { return animations_; }

signals:
    void locationChanged(const QString& location);

private:
    struct Entry;
    RouterFlags readFlags() const;
    QString resolve(const QString& location) const;
    std::vector<Entry> entriesFor(const QString& location, bool wholeChain);
    void apply(std::vector<Entry> entries, const QString& location);
    void scheduleRefresh();
    void refresh();
    // After a language switch: every kept page that does not follow the
    // language itself is built again where it stands, without a transition.
    void scheduleRelanguage();
    void relanguage();
    void syncView(bool animate);
    void syncView();
    QWidget* buildPage(const Entry& entry);
    bool shouldAnimate() const;

    rx::Container& container_;
    RouteScreens screens_;
    std::vector<Entry> stack_;
    QString location_;
    quint64 serial_ = 0;
    bool refreshPending_ = false;
    bool relanguagePending_ = false;
    bool animations_ = true;
    std::vector<rx::Subscription> subs_;

    QPointer<RouteNavigator> view_;
    QPointer<RouteNavigator> shellNavigator_;
    QPointer<QWidget> shell_;
    QHash<QString, QPointer<QWidget>> pages_; // by entry key
};

// The router of the main window, built once per container from defaultRouteScreens() unless overridden.
inline const rx::Provider<std::shared_ptr<AppRouter>> appRouterProvider{
    [](rx::Ref& ref) { return std::make_shared<AppRouter>(ref.container(), defaultRouteScreens()); },
    "appRouterProvider"};

} // namespace pelmora::ui
