/*
 * Checks auto-lock once it is joined to the provider container and the host channel. Tests set the
 * unlocked flag and the timeout setting in the container, and bindAutoLock carries them over to
 * the service. At a deadline the service asks the host handler for the idle time over the channel,
 * and a lock goes through the fake auth service and ends with isUnlockedProvider false.
 */
#include "app_core/services/lock/impl/auto_lock_wiring.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/tests/fake_services.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

class AutoLockWiringTest : public ::testing::Test {
protected:
    AutoLockWiringTest()
    {
        hub.setHostHandler(u"cn.lumotek.pelmora.system_idle"_s, [this](channels::MethodCall) -> QCoro::Task<QVariant> {
            ++probes;
            co_return hostIdle;
        });
    }

    // The channel answers in a later turn of the Qt loop; virtual time does not move meanwhile.
    void advance(qint64 ms)
    {
        // The order matters: the first call fires the deadline and sends the question, draining
        // the Qt events brings the answer, and the flush runs what that answer left on the
        // scheduler.
        scheduler.advance(ms);
        pelmora::testing::drainEvents();
        scheduler.flush();
    }

    platform::VirtualScheduler scheduler;
    bool failLock = false;
    int authLocks = 0;
    int probes = 0;
    // An invalid QVariant plays a host that has no idle time to give.
    QVariant hostIdle;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    AppLifecycle lifecycle;
    // Comes after failLock and authLocks, because the fake auth service keeps pointers to both.
    rx::Container container{scheduler,
                            {rx::overrideWith(authServiceProvider, [this](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                return std::make_unique<pelmora::testing::FakeAuth>(
                                    ref, pelmora::testing::FakeAuth::Options{.lockLocks = true, .lockFails = &failLock, .locks = &authLocks});
                            })}};
    QStringList logLines;
    std::shared_ptr<AutoLockService> service = createAutoLockService(
        container, endpoint, &lifecycle, log::Logger(u"[t] "_s, [this](const QString& l) { logLines.append(l); }));
    // Holds the bindings for the whole test. Being last, they are destroyed before the service and
    // the container they connect.
    std::vector<rx::Subscription> subs = bindAutoLock(container, service);
};

} // namespace

TEST_F(AutoLockWiringTest, ALockFailingInTheCoreStillLocksTheApp)
{
    container.set(isUnlockedProvider, true);
    failLock = true;
    // The error reaches the caller, yet the app state must be locked all the same: a failing core
    // may not leave the app open.
    EXPECT_THROW(pelmora::testing::waitFor(service->lockNow(LockReason::idle)), std::runtime_error);
    EXPECT_FALSE(container.read(isUnlockedProvider));
    EXPECT_EQ(container.read(authServiceProvider), AuthState(AuthLocked{true}));
    EXPECT_FALSE(service->enabled()) << "locking disables the deadlines";
}

TEST_F(AutoLockWiringTest, TheDeadlineAsksTheHostOverTheChannel)
{
    container.set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
    container.set(isUnlockedProvider, true);
    hostIdle = 20.0; // busy in another application
    // 20 s idle out of 60 s leaves 40 s, which is the next step in time below.
    advance(60'000);
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(container.read(isUnlockedProvider));

    hostIdle = QVariant(); // the host cannot tell
    advance(40'000);
    EXPECT_EQ(probes, 2);
    EXPECT_FALSE(container.read(isUnlockedProvider));
    EXPECT_EQ(authLocks, 1);
}

TEST_F(AutoLockWiringTest, SettingChangesWhileUnlockedTakeEffect)
{
    container.set(autoLockTimeoutProvider, AutoLockTimeout::never);
    container.set(isUnlockedProvider, true);
    EXPECT_FALSE(service->enabled());

    container.set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
    EXPECT_TRUE(service->enabled());
    EXPECT_TRUE(service->timerArmed());

    // Must drop the one-minute timer armed just before. The hour that follows would reach it many
    // times over.
    container.set(autoLockTimeoutProvider, AutoLockTimeout::never);
    advance(3'600'000);
    EXPECT_TRUE(container.read(isUnlockedProvider));

    container.set(autoLockTimeoutProvider, AutoLockTimeout::immediate);
    EXPECT_FALSE(service->timerArmed());
    lifecycle.setState(AppLifecycleState::hidden);
    // Lets the lock started by the state change finish before the flag is read.
    pelmora::testing::drainEvents();
    EXPECT_FALSE(container.read(isUnlockedProvider)) << "immediate locks when the window is left";

    // While locked, a setting change arms nothing.
    container.set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
    EXPECT_FALSE(service->enabled());
    EXPECT_FALSE(service->timerArmed());
}
