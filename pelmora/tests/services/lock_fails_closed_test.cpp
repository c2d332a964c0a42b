// Locking fails closed: a vault core whose lock call fails still leaves the
// application locked, and the failure is reported.
#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/impl/auto_lock_wiring.h"
#include "app_core/services/settings/settings_providers.h"
#include "pelmora/services/service_overrides.h"

#include "bridge_wire/operations.h"
#include "platform/clock/virtual_scheduler.h"
#include "pelmora/tests/fake_core.h"
#include "platform/testing/wait.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

TEST(LockFailsClosedTest, AFailingCoreLockStillLocksTheAppAndIsReported)
{
    pt::FakeCore core;
    bool coreUnlocked = false;
    core.answers.on<wire::ops::Unlock>([&coreUnlocked](std::string, wire::Reserved) { coreUnlocked = true; });
    core.answers.on<wire::ops::LockVault>([]() { throw wire::FfiError::io("lock file busy"); });

    QTemporaryDir dir;
    bridge::ZavixBridge bridge;
    pt::waitFor(bridge.init(core.library()));
    platform::VirtualScheduler scheduler;
    channels::ChannelHub hub;
    channels::Endpoint endpoint(hub, u"main"_s);
    // The host cannot tell the idle time: the deadline locks.
    hub.setHostHandler(u"cn.lumotek.pelmora.system_idle"_s,
                       [](channels::MethodCall) -> QCoro::Task<QVariant> { co_return QVariant(); });
    AppLifecycle lifecycle;
    QStringList logLines;

    ServiceContext ctx;
    ctx.bridge = &bridge;
    ctx.endpoint = &endpoint;
    ctx.preferences = std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(u"p.ini"_s)));
    ctx.usageStats = UsageStatsService::load(ctx.preferences->store(), scheduler);
    ctx.lifecycle = &lifecycle;
    ctx.clipboard = QGuiApplication::clipboard();
    ctx.logger = log::Logger(QString::fromLatin1(log::kMainPrefix), [&logLines](const QString& l) { logLines << l; });
    int cacheClears = 0;
    ctx.clearItemCache = [&cacheClears](rx::Container&) { ++cacheClears; };
    rx::Container container(scheduler, applicationServiceOverrides(ctx));
    auto bound = bindAutoLock(container, container.read(autoLockServiceProvider));

    container.set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
    pt::waitFor(container.notifier(authServiceProvider).unlock(u"pw"_s));
    container.set(isUnlockedProvider, true);
    ASSERT_TRUE(coreUnlocked);

    // The auto-lock deadline passes and the core refuses to lock.
    scheduler.advance(60'000);
    // The core answers from its own thread: a generous bound for a loaded machine.
    QElapsedTimer waited;
    waited.start();
    while (logLines.isEmpty() && waited.elapsed() < 30'000) {
        pt::drainEvents(1);
        scheduler.flush();
    }
    EXPECT_FALSE(container.read(isUnlockedProvider));
    EXPECT_EQ(container.read(authServiceProvider), AuthState(AuthLocked{true}));
    EXPECT_EQ(cacheClears, 1);
    EXPECT_TRUE(logLines.contains(u"[Pelmora] auto-lock failed: FfiError.io(field0: lock file busy)"_s))
        << logLines.join('\n').toStdString();

    // An explicit lock reports the core's error to its caller, after locking.
    container.set(isUnlockedProvider, true);
    AutoLockService& autoLock = *container.read(autoLockServiceProvider);
    try {
        pt::waitFor(autoLock.lockNow(LockReason::idle));
        ADD_FAILURE() << "the core's failure must be reported";
    } catch (const wire::FfiError& e) {
        EXPECT_EQ(e.kind(), wire::FfiError::Kind::io);
    }
    EXPECT_FALSE(container.read(isUnlockedProvider));
}
