/*
 * Keeps a stack of pages for the current location and turns it into widgets. go() replaces the
 * stack, push() adds one page and pop() removes one; all three end in apply(), which stores the
 * stack, syncs the view and then announces a changed location. The redirect rules run on go() and
 * push(), and again when a watched flag changes. Widgets are cached by entry key, so a page that
 * stays in the stack keeps its widget. Until createView() is called, navigation only updates the
 * stack.
 */
#include "vault_ui/router/app_router.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/overlay_host.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/clock/scheduler.h"
#include "platform/log/error_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/placeholder_page.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/router/route_table.h"

#include <QSet>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// Redirects that keep redirecting are cut off here; the rules settle in two.
constexpr int kRedirectLimit = 5;

} // namespace

struct AppRouter::Entry {
    QString key;        // the same page keeps its widget across navigations
    QString location;   // the page's own location (the top one with its query)
    RoutePage page;     // no route: the location matches none
};

AppRouter::AppRouter(rx::Container& container, RouteScreens screens, QObject* parent)
    : QObject(parent), container_(container), screens_(std::move(screens))
{
    // This first go() emits locationChanged before a caller can connect, so the starting location
    // has to be read from location().
    const QString first = firstLocation(readFlags());
    go(first);
    auto onChange = [this](const bool*, const bool&) { scheduleRefresh(); };
    subs_.push_back(container_.listen(hasOnboardedProvider, onChange));
    subs_.push_back(container_.listen(isUnlockedProvider, onChange));
    subs_.push_back(container_.listen(hasVaultProvider, onChange));
    subs_.push_back(container_.listen(hasAccountProvider, onChange));
    subs_.push_back(
        container_.listen(localeProvider, [this](const AppLocale*, const AppLocale&) { scheduleRelanguage(); }));
}

AppRouter::~AppRouter() = default;

QString AppRouter::location() const
{
    return location_;
}

RouterFlags AppRouter::readFlags() const
{
    RouterFlags flags;
    flags.unlocked = container_.read(isUnlockedProvider);
    flags.hasVault = container_.read(hasVaultProvider);
    flags.hasAccount = container_.read(hasAccountProvider);
    flags.introSeen = container_.read(introSeenProvider);
    return flags;
}

// Follows redirects until none applies or the rule names the path already reached. That comparison
// leaves out the query, so a redirect from "/a?x=1" to "/a" ends the loop and returns "/a?x=1"
// with its query intact. After five redirects the fifth target is returned as it stands, and the
// log gets its path without the query.
QString AppRouter::resolve(const QString& location) const
{
    QString current = location;
    for (int i = 0; i < kRedirectLimit; ++i) {
        const std::optional<QString> next = redirect(current, readFlags());
        if (!next || *next == locationPath(current))
            return current;
        current = *next;
    }
    container_.read(loggerProvider)(QStringLiteral("Router: too many redirects, staying on ") +
                                    locationPath(current));
    return current;
}

// With wholeChain the result holds each page from the root to the target; otherwise just the last,
// so a chain of three starts at index 2. Chain keys are built from pattern and location and stay
// equal across navigations, which lets syncView() reuse the widget. Pushed and unmatched pages
// take a fresh serial number, so pushing one location twice gives two separate widgets.
std::vector<AppRouter::Entry> AppRouter::entriesFor(const QString& location, bool wholeChain)
{
    std::vector<Entry> entries;
    const std::optional<std::vector<RoutePage>> chain = matchLocation(location);
    if (!chain) {
        entries.push_back(Entry{QStringLiteral("missing#%1").arg(++serial_), location, RoutePage{}});
        return entries;
    }
    const std::size_t first = wholeChain ? 0 : chain->size() - 1;
    for (std::size_t i = first; i < chain->size(); ++i) {
        const RoutePage& page = (*chain)[i];
        const bool top = i + 1 == chain->size();
        QString key = wholeChain ? page.match.pattern + QLatin1Char('@') + page.match.location
                                 : QStringLiteral("pushed#%1").arg(++serial_);
        entries.push_back(Entry{std::move(key), top ? location : page.match.location, page});
    }
    return entries;
}

void AppRouter::go(const QString& location)
{
    const QString target = resolve(location);
    apply(entriesFor(target, true), target);
}

void AppRouter::push(const QString& location)
{
    // Redirects apply to a pushed location too; the page added is the one they lead to, without
    // its parent pages.
    const QString target = resolve(location);
    std::vector<Entry> entries = stack_;
    std::vector<Entry> added = entriesFor(target, false);
    entries.insert(entries.end(), added.begin(), added.end());
    apply(std::move(entries), target);
}

void AppRouter::pop()
{
    // canPop() is false for a stack of fewer than two entries, so back() below has an entry to
    // read. It has also checked the uncovered page against the redirect rules, which is why the
    // location is not resolved again.
    if (!canPop())
        return;
    std::vector<Entry> entries = stack_;
    entries.pop_back();
    const QString top = entries.back().location;
    apply(std::move(entries), top);
}

bool AppRouter::canPop() const
{
    return canPopFrom(stack_.empty() ? QString() : locationPath(stack_.back().location));
}

bool AppRouter::canPopFrom(const QString& location) const
{
    // Only to a page the flags still allow: once the vault exists, no Back
    // leads to the pages that created it.
    const RouterFlags flags = readFlags();
    // Starts at 1 because the bottom entry has nothing beneath it. A location that is not in the
    // stack, or an empty stack, gives false.
    for (std::size_t i = 1; i < stack_.size(); ++i) {
        if (locationPath(stack_[i].location) == location)
            return !redirect(stack_[i - 1].location, flags);
    }
    return false;
}

QStringList AppRouter::pageLocations() const
{
    QStringList out;
    for (const Entry& e : stack_)
        out.append(e.location);
    return out;
}

// The view is synced before the signal goes out, so listeners see the new stack and its widgets.
// Going to the current location still replaces the stack, for example dropping pushed pages, but
// emits nothing.
void AppRouter::apply(std::vector<Entry> entries, const QString& location)
{
    stack_ = std::move(entries);
    const bool changed = location != location_;
    location_ = location;
    syncView();
    if (changed)
        emit locationChanged(location_);
}

// Several flags changing in one turn lead to a single refresh, which reads them together rather
// than redirecting on a half-updated set.
void AppRouter::scheduleRefresh()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    container_.scheduler().post([self = QPointer<AppRouter>(this)] {
        if (self)
            self->refresh();
    });
}

void AppRouter::refresh()
{
    // Cleared before go(), so that a flag changed during the navigation can schedule another
    // refresh. If no redirect applies, the stack is left alone, pushed pages included.
    refreshPending_ = false;
    const std::optional<QString> target = redirect(location_, readFlags());
    if (target)
        go(*target);
}

void AppRouter::scheduleRelanguage()
{
    if (relanguagePending_)
        return;
    relanguagePending_ = true;
    // At the end of the turn, once the application's language has followed the setting.
    container_.scheduler().post([self = QPointer<AppRouter>(this)] {
        if (self)
            self->relanguage();
    });
}

// Forgets the cached widgets that cannot follow a language change, then lets syncView() build them
// anew under the same keys. The stack itself does not change, so there is nothing to animate.
void AppRouter::relanguage()
{
    relanguagePending_ = false;
    bool dropped = false;
    for (const Entry& entry : stack_) {
        const auto it = pages_.find(entry.key);
        if (it == pages_.end() || (it.value() && followsLanguage(it.value())))
            continue;
        pages_.erase(it);
        dropped = true;
    }
    if (dropped)
        syncView(false);
}

QWidget* AppRouter::createView(QWidget* parent)
{
    // A second call ignores its parent and returns the existing view.
    if (view_) {
        container_.read(loggerProvider)(QStringLiteral("Router: the view exists already"));
        return view_;
    }
    view_ = new RouteNavigator(parent);
    syncView();
    return view_;
}

QWidget* AppRouter::navigatorContext() const
{
    return view_.data();
}

bool AppRouter::shouldAnimate() const
{
    if (!animations_ || !view_)
        return false;
    // Without an overlay host directly under the window, animation stays on.
    const auto* host = view_->window()->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly);
    return !host || host->animationsEnabled();
}

// Gives a widget in every case: an unmatched location, an empty builder, a null result or an
// exception all end in a placeholder, so one failing page does not stop the rest of the stack from
// showing.
QWidget* AppRouter::buildPage(const Entry& entry)
{
    const RoutePage& page = entry.page;
    if (!page.route)
        return new PlaceholderPage(locationPath(entry.location));
    const PageBuilder& builder = screens_.*(page.route->screen);
    QWidget* widget = nullptr;
    try {
        if (builder)
            widget = builder(page.match, container_);
    } catch (...) {
        container_.read(loggerProvider)(QStringLiteral("Router: the page of ") + page.match.pattern +
                                        QStringLiteral(" failed: ") + log::errorText(std::current_exception()));
    }
    return widget ? widget : new PlaceholderPage(locationPath(entry.location));
}

void AppRouter::syncView()
{
    syncView(shouldAnimate());
}

// Splits the stack over two navigators. Pages in the shell go to the shell's own navigator, and
// the shell itself takes one place in the outer list, where the first of them stands. A stack of
// shell pages A and B with C outside gives the outer list shell, C and the inner list A, B.
void AppRouter::syncView(bool animate)
{
    if (!view_) {
        pages_.clear();
        return;
    }
    QList<RouteNavigator::Page> top;
    QList<RouteNavigator::Page> shellPages;
    QSet<QString> live;
    bool hasShell = false;
    for (const Entry& entry : stack_) {
        if (entry.page.inShell && !hasShell) {
            hasShell = true;
            // The shell is built once and kept for as long as some page in the stack needs it.
            if (!shell_) {
                shellNavigator_ = new RouteNavigator;
                try {
                    if (screens_.shell)
                        shell_ = screens_.shell(shellNavigator_, container_);
                } catch (...) {
                    container_.read(loggerProvider)(QStringLiteral("Router: the shell failed: ") +
                                                    log::errorText(std::current_exception()));
                }
                if (!shell_ || !shell_->isAncestorOf(shellNavigator_)) {
                    // A shell that dropped its navigator still shows the pages.
                    delete shell_;
                    shell_ = new QWidget;
                    auto* layout = new QVBoxLayout(shell_);
                    layout->setContentsMargins(kNoMargins);
                    // The navigator is already gone here if the shell builder destroyed it.
                    if (!shellNavigator_)
                        shellNavigator_ = new RouteNavigator;
                    layout->addWidget(shellNavigator_);
                }
            }
            top.append({shell_, false});
        }
        QWidget* widget = pages_.value(entry.key);
        if (!widget) {
            widget = buildPage(entry);
            pages_.insert(entry.key, widget);
        }
        live.insert(entry.key);
        if (entry.page.inShell)
            shellPages.append({widget, false});
        else
            top.append({widget, entry.page.route && entry.page.route->fadeName});
    }
    // Pages that left the stack lose their cache entry, so returning to such a location builds a
    // new widget.
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (live.contains(it.key()))
            ++it;
        else
            it = pages_.erase(it);
    }
    if (!hasShell) {
        // The navigator deletes the shell, and the shell's pages with it.
        shell_ = nullptr;
        shellNavigator_ = nullptr;
    } else {
        // The inner pages are set first, so the shell already holds them when the outer navigator
        // receives it.
        shellNavigator_->setPages(shellPages, animate);
    }
    view_->setPages(top, animate);
}

} // namespace pelmora::ui
