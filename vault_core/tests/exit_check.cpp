// Leaves main() with calls in flight, as the application does when it quits
// during an unlock or a list: the core is shut down before the application
// object goes, the bridge fails what still waits, and no reply is posted
// once the core has shut down. Exits 0 when all of that held; run it under
// AddressSanitizer to see that nothing touches freed memory on the way out.
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/temp_dir.h"

#include "bridge_wire/core_abi.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/testing/wait.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace pelmora;

namespace {

// Set once the core has shut down; the post function below must not be
// called after that, not even from the core's static destruction.
std::atomic<bool> coreShutDown{false};

// Handed over before the bridge's own, so it sees every reply first; it
// never takes one.
bool watchPosts(int64_t, const PelmoraMessage*)
{
    if (coreShutDown.load()) {
        std::fputs("exit check: a reply was posted after the core shut down\n", stderr);
        std::_Exit(3);
    }
    return false;
}

// Counts a call that failed because its bridge closed before the core replied.
QCoro::Task<void> countClosed(QCoro::Task<void> call, int& closed)
{
    try {
        co_await call;
    } catch (const bridge::StateError&) {
        ++closed;
    } catch (...) {
    }
}

QCoro::Task<void> listAll(bridge::ZavixBridge& b)
{
    QCoro::Task<std::vector<wire::ItemSummary>> list = bridge::listItemsAll(b);
    co_await list;
}

QCoro::Task<void> askUnlocked(bridge::ZavixBridge& b)
{
    QCoro::Task<bool> ask = bridge::isUnlocked(b);
    co_await ask;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const core::testing::TempDir dir;
    core::SessionConfig config = core::testing::fastConfig(dir.path());
    config.kdfParams = core::kdf::Params{2, 32u << 20}; // an unlock takes a while
    core::processCore().reconfigure(config);
    pelmora_core_store_post_fn(&watchPosts);

    int failedOnClose = 0;
    {
        // Declared before the bridges: they finish (failed) as the bridges go.
        std::vector<QCoro::Task<void>> inFlight;
        bridge::ZavixBridge main;
        bridge::ZavixBridge qa;
        testing::waitFor(main.init(bridge::CoreLibrary::process()));
        testing::waitFor(qa.init(bridge::CoreLibrary::process()));
        testing::waitFor(bridge::createVault(main, "exit check master password"));
        for (int i = 0; i < 50; ++i) {
            wire::ItemInput in;
            in.title = "item " + std::to_string(i);
            in.body = wire::ItemBodyDto::Password{"password " + std::to_string(i), std::nullopt};
            testing::waitFor(bridge::createItem(main, std::move(in), std::nullopt));
        }
        testing::waitFor(bridge::lockVault(main));

        for (int i = 0; i < 4; ++i) {
            inFlight.push_back(countClosed(bridge::unlock(i % 2 ? qa : main, "exit check master password"), failedOnClose));
            inFlight.push_back(countClosed(listAll(i % 2 ? main : qa), failedOnClose));
        }
        QTimer::singleShot(20, &app, &QCoreApplication::quit);
        app.exec();

        core::shutdownProcessCore();
        coreShutDown = true;
        // Calls that arrive now are dropped by the core.
        inFlight.push_back(countClosed(askUnlocked(main), failedOnClose));
    }
    std::printf("exit check: %d calls failed as their bridge closed\n", failedOnClose);
    return failedOnClose > 0 ? 0 : 4;
}
