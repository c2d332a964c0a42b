/*
 * Runs the auth service inside a provider container against a core that records each call as text
 * and answers from a script, then checks the published state, the exception the caller gets and
 * the calls the core saw. A test queues its outcomes, and a gate where needed, before it calls the
 * service, because the scripted core reads both as soon as a call begins. Gates hold replies back
 * so that overlapping calls can be answered in a chosen order. The last test does without that
 * fixture and sends a set-up request through the bridge adapter, to show which ports stop short of
 * the core.
 */
#include "pelmora/bridge_generated/core_call_error.h"
#include "pelmora/services/bridge_auth_core.h"
#include "pelmora/services/ffi_auth_service.h"
#include "pelmora/tests/fake_core.h"

#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using wire::FfiError;

namespace {

// Each operation answers with the next scripted outcome; none means success.
class ScriptedCore final : public AuthCore {
public:
    QCoro::Task<void> unlock(QString pw) override { return answer(u"unlock:"_s + pw); }
    QCoro::Task<void> createVault(QString pw) override { return answer(u"createVault:"_s + pw); }
    QCoro::Task<void> bootstrapVaultFromSync(BootstrapFromSyncArgs a) override
    {
        return answer(u"bootstrap:"_s + a.provider);
    }
    QCoro::Task<void> changeMasterPassword(QString c, QString n) override
    {
        return answer(u"change:"_s + c + QLatin1Char('>') + n);
    }
    QCoro::Task<void> lockVault() override { return answer(u"lock"_s); }
    QCoro::Task<bool> verifyMasterPassword(QString pw) override
    {
        // A scripted failure comes out of the await below, so the comparison is reached only after
        // a successful outcome, and only "right" then gives true.
        QCoro::Task<void> outcome = answer(u"verify:"_s + pw);
        co_await outcome;
        co_return pw == u"right"_s;
    }

    // QCoro tasks start eagerly, so the call is recorded and its outcome taken before the caller
    // gets the task back. An outcome therefore belongs to the order in which calls begin, not to
    // the order in which gates open.
    QCoro::Task<void> answer(QString call)
    {
        calls.append(call);
        // An empty script and a queued null pointer both mean success; the queued null still uses
        // up one entry.
        std::exception_ptr next = outcomes.empty() ? nullptr : outcomes.front();
        if (!outcomes.empty())
            outcomes.erase(outcomes.begin());
        if (gate) {
            // The local copy keeps the completer alive in the coroutine frame, since tests reset
            // the member while this call is still suspended on it.
            async::Completer<void> g = *gate;
            co_await g;
        }
        // Thrown after the gate, so a held call fails only once it is released.
        if (next)
            std::rethrow_exception(next);
    }

    QStringList calls;
    std::vector<std::exception_ptr> outcomes;
    // Holds only the calls that begin while it is set; resetting it lets later calls through
    // without releasing earlier ones.
    std::optional<async::Completer<void>> gate;
};

template<class E>
std::exception_ptr fails(E e)
{
    return std::make_exception_ptr(std::move(e));
}

class FfiAuthServiceTest : public ::testing::Test {
protected:
    AuthService& auth() { return container.notifier(authServiceProvider); }
    AuthState state() { return container.read(authServiceProvider); }
    template<class T>
    void run(QCoro::Task<T> task)
    {
        // An exception from the task is rethrown here, which the EXPECT_THROW checks rely on.
        pelmora::testing::waitFor(std::move(task));
    }

    platform::VirtualScheduler scheduler;
    // Declared before the container, as are the scheduler and the counter, so they are destroyed
    // after it; the override below captures this and uses them.
    std::shared_ptr<ScriptedCore> core = std::make_shared<ScriptedCore>();
    int cacheClears = 0;
    rx::Container container{scheduler,
                            {rx::overrideWith(authServiceProvider, [this](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                return std::make_unique<FfiAuthService>(ref, core, [this] { ++cacheClears; });
                            })}};
};

} // namespace

TEST_F(FfiAuthServiceTest, StartsLockedWithoutAskingTheCore)
{
    // The flag is false only in this initial state; the tests below expect true after a lock or a
    // master-password change.
    EXPECT_EQ(state(), AuthState(AuthLocked{false}));
    EXPECT_TRUE(core->calls.isEmpty());
}

TEST_F(FfiAuthServiceTest, SuccessfulCallsPublishTheirState)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(AuthService&)> call;
        QString coreCall;
        AuthState expected;
    };
    // The cases share one container, so their order matters: they alternate between unlocked and
    // locked, and a call that published nothing would leave the previous case's state and fail.
    const std::vector<Case> cases = {
        {"unlock", [](AuthService& a) { return a.unlock(u"pw"_s); }, u"unlock:pw"_s,
         AuthUnlocked{}},
        {"change_relocks", [](AuthService& a) { return a.changeMasterPassword(u"old"_s, u"new"_s); },
         u"change:old>new"_s, AuthLocked{true}},
        {"create", [](AuthService& a) { return a.createVault(u"pw2"_s); }, u"createVault:pw2"_s,
         AuthUnlocked{}},
        {"lock", [](AuthService& a) { return a.lock(); }, u"lock"_s, AuthLocked{true}},
        {"bootstrap",
         [](AuthService& a) {
             BootstrapFromSyncArgs args;
             args.provider = u"webdav"_s;
             return a.bootstrapFromSync(args);
         },
         u"bootstrap:webdav"_s, AuthUnlocked{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the comparison below also proves the service made exactly
        // one core call.
        core->calls.clear();
        run(c.call(auth()));
        EXPECT_EQ(core->calls, QStringList{c.coreCall});
        EXPECT_EQ(state(), c.expected);
    }
}

TEST_F(FfiAuthServiceTest, CoreErrorsArePublishedAndRaised)
{
    struct Case {
        FfiError error;
        AuthErrorKind kind;
    };
    // Five errors keep a kind of their own and the rest become internal. That includes
    // notUnlocked, which is treated differently only when a lock began during the call, as tested
    // further down.
    const Case cases[] = {
        {FfiError::invalidCredentials(), AuthErrorKind::invalidCredentials},
        {FfiError::notFound(), AuthErrorKind::notFound},
        {FfiError::alreadyExists(), AuthErrorKind::alreadyExists},
        {FfiError::corrupted("bad header"), AuthErrorKind::corrupted},
        {FfiError::unsupportedSchema(9), AuthErrorKind::unsupportedSchema},
        {FfiError::notUnlocked(), AuthErrorKind::internal},
        {FfiError::versionConflict(3, 4), AuthErrorKind::internal},
        {FfiError::syncConflict(), AuthErrorKind::internal},
        {FfiError::invalidInput("no"), AuthErrorKind::internal},
        {FfiError::io("disk"), AuthErrorKind::internal},
        {FfiError::internal("boom"), AuthErrorKind::internal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toString());
        core->outcomes = {fails(c.error)};
        try {
            run(auth().unlock(u"wrong"_s));
            ADD_FAILURE() << "expected an AuthException";
        } catch (const AuthException& e) {
            // The published error carries the core error's text, the mapped kind and the
            // structured failure, so the collapse to internal does not lose the original reason.
            const AuthError expected{QString::fromStdString(c.error.toString()), c.kind, bridge::coreFailureOf(c.error)};
            EXPECT_EQ(e.error(), expected);
            EXPECT_EQ(QString::fromUtf8(e.what()), expected.message);
            EXPECT_EQ(state(), AuthState(expected));
        }
    }
}

TEST_F(FfiAuthServiceTest, VerifyingPassesTheCoresAnswerOnAndChangesNoState)
{
    // Unlocking first gives a state that differs from the initial one, so a reset would show as
    // well as an error.
    run(auth().unlock(u"pw"_s));
    core->calls.clear();
    EXPECT_TRUE(pelmora::testing::waitFor(auth().verifyMasterPassword(u"right"_s)));
    EXPECT_FALSE(pelmora::testing::waitFor(auth().verifyMasterPassword(u"wrong"_s)));
    EXPECT_EQ(core->calls, (QStringList{u"verify:right"_s, u"verify:wrong"_s}));
    EXPECT_EQ(state(), AuthState(AuthUnlocked{}));

    // A core error is raised as it is and not published as an AuthError.
    core->outcomes = {fails(FfiError::notFound())};
    EXPECT_THROW(pelmora::testing::waitFor(auth().verifyMasterPassword(u"right"_s)), FfiError);
    EXPECT_EQ(state(), AuthState(AuthUnlocked{}));
}

TEST_F(FfiAuthServiceTest, OtherFailuresLeaveTheStateAlone)
{
    // Not an FfiError, so it must pass through without being turned into an AuthException or
    // published.
    core->outcomes = {fails(std::logic_error("bridge not initialised"))};
    EXPECT_THROW(run(auth().unlock(u"pw"_s)), std::logic_error);
    EXPECT_EQ(state(), AuthState(AuthLocked{false}));

    // A change that fails with a core error does not relock.
    run(auth().unlock(u"pw"_s));
    core->outcomes = {fails(FfiError::invalidCredentials())};
    EXPECT_THROW(run(auth().changeMasterPassword(u"bad"_s, u"new"_s)), AuthException);
    // The unlocked state is replaced by the error, not by a locked state; std::get throws if the
    // state holds anything else.
    EXPECT_EQ(std::get<AuthError>(state()).kind, AuthErrorKind::invalidCredentials);
}

TEST_F(FfiAuthServiceTest, AFailingLockStillEndsLocked)
{
    run(auth().unlock(u"pw"_s));
    std::vector<AuthState> seen;
    // Attached after the unlock, so the list holds only what the lock publishes.
    auto sub = container.listen(authServiceProvider, [&seen](const AuthState*, const AuthState& s) { seen.push_back(s); });

    core->outcomes = {fails(FfiError::io("cannot wipe"))};
    try {
        run(auth().lock());
        ADD_FAILURE() << "the failure must reach the caller";
    } catch (const FfiError& e) {
        EXPECT_EQ(e.toString(), "FfiError.io(field0: cannot wipe)") << "raised unchanged, not as AuthException";
    }
    EXPECT_EQ(seen, std::vector<AuthState>{AuthLocked{true}}) << "locked before the error, and no AuthError";
    // The unlock above went through the same service, so a count of one also shows that opening
    // does not clear the cache.
    EXPECT_EQ(cacheClears, 1) << "the app side forgets its items even though the core failed";
}

TEST_F(FfiAuthServiceTest, TheLastReplyDecides)
{
    async::Completer<void> gate;
    core->gate = gate;
    // The script is empty at this moment, so this call has already taken success; the failure
    // queued below goes to the second call.
    auto first = auth().unlock(u"a"_s); // waits for the core
    core->gate.reset();
    core->outcomes = {fails(FfiError::invalidCredentials())};
    EXPECT_THROW(run(auth().unlock(u"b"_s)), AuthException);
    EXPECT_EQ(std::get<AuthError>(state()).kind, AuthErrorKind::invalidCredentials);

    // The first call's success arrives later and wins.
    gate.complete();
    run(std::move(first));
    EXPECT_EQ(state(), AuthState(AuthUnlocked{}));
}

// A lock always wins: an opening call that answers after a lock (or a
// master-password change) began publishes nothing and fails as not unlocked,
// whatever the core said; the reverse order opens the vault.
TEST_F(FfiAuthServiceTest, AnUnlockAnsweringAfterALockBeganGivesWay)
{
    struct Case {
        const char* name;
        std::exception_ptr unlockAnswer;
        std::function<QCoro::Task<void>(AuthService&)> relock;
    };
    // Both ways of relocking must override a pending unlock, and both end in the same locked
    // state.
    const auto lock = [](AuthService& a) { return a.lock(); };
    const auto change = [](AuthService& a) {
        return a.changeMasterPassword(u"old"_s, u"new"_s);
    };
    const Case cases[] = {
        {"success", nullptr, lock},
        {"core refused", fails(FfiError::notUnlocked()), lock},
        {"wrong password", fails(FfiError::invalidCredentials()), lock},
        {"success after a change", nullptr, change},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        async::Completer<void> gate;
        core->gate = gate;
        // The unlock takes this single entry as it begins, null or not, which leaves an empty
        // script and so a successful relock.
        core->outcomes = {c.unlockAnswer};
        auto opening = auth().unlock(u"pw"_s); // held by the core
        core->gate.reset();
        run(c.relock(auth()));
        // Checked while the unlock is still held, so the lock does not wait for it.
        EXPECT_EQ(state(), AuthState(AuthLocked{true}));

        gate.complete();
        try {
            run(std::move(opening));
            ADD_FAILURE() << "the unlock must not succeed behind the lock";
        } catch (const FfiError& e) {
            // Even the wrong-password case ends here and not in an AuthException, so a late answer
            // cannot replace the locked state with an error.
            EXPECT_EQ(e, FfiError::notUnlocked());
        }
        EXPECT_EQ(state(), AuthState(AuthLocked{true}));
    }

    // The lock has finished before this unlock begins, so nothing overtakes it and the success is
    // published.
    run(auth().lock());
    run(auth().unlock(u"pw"_s));
    EXPECT_EQ(state(), AuthState(AuthUnlocked{}));
}

// A set-up code's LAN port the core could never use is refused before the
// core is asked, as the core itself refuses a port: by its reason, which the
// screens read in either language.
TEST(BridgeAuthCoreTest, ALanPortOutOfRangeIsRefusedByTheCoresOwnReason)
{
    pelmora::testing::FakeCore core;
    bridge::ZavixBridge bridge;
    pelmora::testing::waitFor(bridge.init(core.library()));
    BridgeAuthCore auth(bridge);
    // Narrowed to 16 bits these would become 65535, 0 and 4464, so the range has to be checked on
    // the int before any conversion.
    for (const int port : {-1, 65536, 70000}) {
        SCOPED_TRACE(port);
        BootstrapFromSyncArgs args;
        args.provider = u"lan"_s;
        args.lanHost = u"192.168.1.2"_s;
        args.lanPort = port;
        std::optional<CoreFailure> failure;
        try {
            pelmora::testing::waitFor(auth.bootstrapVaultFromSync(args));
        } catch (...) {
            // Any exception type is accepted here; what counts is the failure read from it. If
            // nothing is thrown the optional stays empty and the ASSERT below stops the test.
            failure = coreFailureOf(std::current_exception());
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, CoreErrorKind::invalidInput);
        EXPECT_TRUE(failure->is(wire::R::settingPort)) << failure->words.toStdString();
    }
    // No request was recorded for any of the three ports, so the refusal came before the call
    // crossed the bridge.
    EXPECT_TRUE(core.requests().empty());
}
