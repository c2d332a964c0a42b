// The wait before a benchmark types the master password into a running UI
// instance, shared by the benchmarks that unlock through the unlock page.
#pragma once

#include "pelmora/app/entry_points.h"
#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/vault/vault_service.h"
#include "platform/testing/wait.h"

#include <QTest>

namespace pelmora::bench {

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
