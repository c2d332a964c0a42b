// The main window's UI instance as the benchmarks that unlock through the
// unlock page start it, the wait before they type the master password and
// the sign that the vault shows its rows.
#pragma once

#include "bench/bench_support.h"

#include "pelmora/app/entry_points.h"
#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/testing/wait.h"

#include <QListView>
#include <QTest>

#include <memory>

namespace pelmora::bench {

// One main-window instance over this process's core, its preferences in the
// file `prefs`, without site icons; no instance when start-up failed.
struct MainInstance {
    std::shared_ptr<ProcessShared> shared = std::make_shared<ProcessShared>();
    std::unique_ptr<UiInstance> instance;
};
inline MainInstance startMainInstance(channels::ChannelHub& hub, QWidget& window, const QString& prefs)
{
    MainInstance started;
    EntryContext context;
    context.hub = &hub;
    context.window = &window;
    context.shared = started.shared;
    context.openPreferences = [prefs] { return PreferenceStore::openFile(prefs); };
    context.logSink = [](const QString&) {};
    context.extraOverrides = {rx::overrideWithValue(
        faviconServiceProvider, std::shared_ptr<FaviconService>(std::make_shared<NoSiteIcons>()))};
    started.instance = pelmora::testing::waitFor(pelmora::main(context));
    return started;
}

// Whether a list view of the window shows rows.
inline bool windowShowsRows(const QWidget& window)
{
    for (const QListView* list : window.findChildren<QListView*>())
        if (list->isVisible() && list->model() && list->model()->rowCount() > 0)
            return true;
    return false;
}

// A person types once the window has shown and wired itself, when the list
// load the wiring starts while locked has been answered: typed sooner, that
// load could be served after the unlock and the list would load twice.
// False when the first frame never comes.
inline bool waitUntilReadyToUnlock(UiInstance& instance)
{
    auto* app = static_cast<PelmoraApp*>(instance.view());
    if (!QTest::qWaitFor([&] { return app->firstFrameDone(); }, 20000))
        return false;
    pelmora::testing::waitFor(instance.container().notifier(vaultServiceProvider).whenIdle());
    return true;
}

} // namespace pelmora::bench
