#include "app_core/services/auto_lock_wiring.h"

#include "app_core/services/auth_service.h"
#include "app_core/services/settings_providers.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

class FakeAuth final : public AuthService {
public:
    FakeAuth(rx::Ref& ref, bool* failLock, int* locks) : AuthService(ref), failLock_(failLock), locks_(locks) {}
    QCoro::Task<void> unlock(QString) override { co_return; }
    QCoro::Task<void> createVault(QString) override { co_return; }
    QCoro::Task<void> bootstrapFromSync(BootstrapFromSyncArgs) override { co_return; }
    QCoro::Task<void> changeMasterPassword(QString, QString) override { co_return; }
    QCoro::Task<void> lock() override
    {
        ++*locks_;
        setState(AuthLocked{true});
        if (*failLock_)
            throw std::runtime_error("FfiError.io(field0: lock file)");
        co_return;
    }

private:
    bool* failLock_;
    int* locks_;
};

class AutoLockWiringTest : public ::testing::Test {
protected:
    AutoLockWiringTest()
    {
        hub.setHostHandler(QStringLiteral("cn.lumotek.pelmora.system_idle"), [this](channels::MethodCall) -> QCoro::Task<QVariant> {
            ++probes;
            co_return hostIdle;
        });
    }

    // The channel answers in a later turn of the Qt loop; virtual time does not move meanwhile.
    void advance(qint64 ms)
    {
        scheduler.advance(ms);
        pelmora::testing::drainEvents();
        scheduler.flush();
    }

    platform::VirtualScheduler scheduler;
    bool failLock = false;
    int authLocks = 0;
    int probes = 0;
    QVariant hostIdle;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, QStringLiteral("main")};
    AppLifecycle lifecycle;
    rx::Container container{scheduler,
                            {rx::overrideWith(authServiceProvider, [this](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                return std::make_unique<FakeAuth>(ref, &failLock, &authLocks);
                            })}};
    QStringList logLines;
    std::shared_ptr<AutoLockService> service = createAutoLockService(
        container, endpoint, &lifecycle, log::Logger(QStringLiteral("[t] "), [this](const QString& l) { logLines.append(l); }));
    std::vector<rx::Subscription> subs = bindAutoLock(container, service);
};

} // namespace

TEST_F(AutoLockWiringTest, ALockFailingInTheCoreStillLocksTheApp)
{
    container.set(isUnlockedProvider, true);
    failLock = true;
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

    container.set(autoLockTimeoutProvider, AutoLockTimeout::never);
    advance(3'600'000);
    EXPECT_TRUE(container.read(isUnlockedProvider));

    container.set(autoLockTimeoutProvider, AutoLockTimeout::immediate);
    EXPECT_FALSE(service->timerArmed());
    lifecycle.setState(AppLifecycleState::hidden);
    pelmora::testing::drainEvents();
    EXPECT_FALSE(container.read(isUnlockedProvider)) << "immediate locks when the window is left";

    // While locked, a setting change arms nothing.
    container.set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
    EXPECT_FALSE(service->enabled());
    EXPECT_FALSE(service->timerArmed());
}
