/*
 * Runs FfiBiometricService against scripted versions of its three partners: the core, the
 * protected storage and the prompt. Biometric unlock consists of two halves, a flag in the core
 * and a secret in storage, and the tests check that failures do not leave the secret behind or the
 * flag on where both should go. The fixture shares the fakes with the service through shared
 * pointers, so a test can change an answer between calls and then inspect state, calls and log
 * lines. The last tests cover platforms without biometrics and calls that outlive the service.
 */
#include "app_core/services/auth/impl/ffi_biometric_service.h"

#include "app_core/services/common/core_failure.h"
#include "platform/async/completer.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace {
// A QCoro task can be moved but not copied, so a test that holds one in a variable passes it with
// std::move.
template<typename T>
T runTask(QCoro::Task<T> task)
{
    return pelmora::testing::waitFor(std::move(task));
}
} // namespace

namespace {

// The core's half: a flag and the secret it accepts.
class FakeCore final : public BiometricUnlockCore {
public:
    QCoro::Task<QString> enableBiometricUnlock() override
    {
        // Suspending here lets a test destroy the service while the call is in flight. The failure
        // is thrown before the flag changes, so a refused enable leaves `enabled` as it was.
        if (answersLater)
            co_await async::nextTurn();
        calls.append(u"enable"_s);
        if (failEnable)
            throw CoreFailureError(CoreErrorKind::notUnlocked);
        enabled = true;
        QString copy = secret; // QCoro moves from a co_returned member
        co_return copy;
    }
    QCoro::Task<void> disableBiometricUnlock() override
    {
        if (answersLater)
            co_await async::nextTurn();
        calls.append(u"disable"_s);
        if (failDisable)
            throw CoreFailureError(CoreErrorKind::io, "disk");
        enabled = false;
        co_return;
    }
    QCoro::Task<bool> isBiometricEnabled() override
    {
        if (failIsEnabled)
            throw CoreFailureError(CoreErrorKind::internal, "x");
        co_return enabled;
    }
    QCoro::Task<void> unlockWithBiometric(QString s) override
    {
        calls.append(u"unlock:"_s + s);
        if (s != secret)
            throw CoreFailureError(CoreErrorKind::invalidCredentials);
        unlocked = true;
        co_return;
    }

    QString secret = u"wrapper-secret"_s;
    bool enabled = false;
    bool unlocked = false;
    bool failEnable = false;
    bool failDisable = false;
    bool failIsEnabled = false;
    bool answersLater = false; // answers in a later turn, as the real core does
    QStringList calls;
};

// The protected storage: one scripted outcome per operation.
class FakeStorage final : public BiometricStorage {
public:
    QCoro::Task<BiometricDeviceStatus> canAuthenticate() override
    {
        if (statusFails)
            throw std::runtime_error("LAContext broke");
        co_return status;
    }
    QCoro::Task<void> write(QString name, QString value, BiometricItemOptions options) override
    {
        // The options are kept before the error is raised, so the texts of a failed write can be
        // checked too. On an error the items stay unchanged.
        lastOptions = options;
        if (writeError)
            std::rethrow_exception(writeError);
        items[name] = value;
        co_return;
    }
    QCoro::Task<std::optional<QString>> read(QString name, BiometricItemOptions options) override
    {
        lastOptions = options;
        if (readError)
            std::rethrow_exception(readError);
        // A missing item gives nullopt, while an empty one gives an empty string; the unlock cases
        // cover both.
        if (!items.contains(name))
            co_return std::nullopt;
        co_return items.value(name);
    }
    // lastOptions is left alone here, so after an unlock that cleans up it still shows what the
    // read was asked with.
    QCoro::Task<void> remove(QString name, BiometricItemOptions) override
    {
        if (removeFails)
            throw std::runtime_error("item locked");
        items.remove(name);
        co_return;
    }

    BiometricDeviceStatus status = BiometricDeviceStatus::canAuthenticate;
    bool statusFails = false;
    bool removeFails = false;
    // Null lets the operation succeed. Holding an exception of any type lets a case choose between
    // a BiometricAuthError and a plain failure, which the service treats differently.
    std::exception_ptr writeError;
    std::exception_ptr readError;
    QHash<QString, QString> items;
    BiometricItemOptions lastOptions;
};

class FakePrompt final : public BiometricPrompt {
public:
    QCoro::Task<bool> authenticate(QString reason, BiometricPromptTexts) override
    {
        reasons.append(reason);
        if (fails)
            throw std::runtime_error("prompt broke");
        co_return answer;
    }
    bool answer = true;
    bool fails = false;
    QStringList reasons;
};

std::exception_ptr authError(BiometricAuthCode code)
{
    return std::make_exception_ptr(BiometricAuthError(code, u"auth said no"_s));
}

class FfiBiometricTest : public ::testing::Test {
public:
    // Sets the state straight in the fakes, so tests of unlocking and disabling do not rest on
    // enable() working.
    void enableBoth()
    {
        core->enabled = true;
        storage->items.insert(QString::fromLatin1(FfiBiometricService::kItemName), core->secret);
    }
    bool itemStored() const { return storage->items.contains(QString::fromLatin1(FfiBiometricService::kItemName)); }

    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>();
    std::shared_ptr<FakePrompt> prompt = std::make_shared<FakePrompt>();
    QStringList logLines;
    // Must stay below the other members: they are built in order of declaration, and the service
    // takes the three fakes while its logger writes to logLines.
    FfiBiometricService service{core, storage, prompt,
                                log::Logger(u"[Pelmora] "_s, [this](const QString& l) { logLines.append(l); })};
};

} // namespace

TEST_F(FfiBiometricTest, UnlockOutcomes)
{
    struct Case {
        const char* name;
        std::function<void(FfiBiometricTest&)> arrange;
        BiometricUnlockResult expected;
        bool staysOn;
        QString logLine;
    };
    // Cancelling keeps the feature on, so the user can simply try again. A changed enrolment, a
    // timeout and an empty or missing item switch it off, and both halves go. A wrong secret or an
    // unknown storage error fails but leaves the core's flag on. An empty logLine means that the
    // log is not checked.
    const std::vector<Case> cases = {
        {"success", [](auto&) {}, BiometricUnlockResult::success, true, {}},
        {"user_cancelled", [](auto& t) { t.storage->readError = authError(BiometricAuthCode::userCanceled); },
         BiometricUnlockResult::canceled, true, {}},
        {"system_cancelled", [](auto& t) { t.storage->readError = authError(BiometricAuthCode::canceled); },
         BiometricUnlockResult::canceled, true, {}},
        {"enrolment_changed", [](auto& t) { t.storage->readError = authError(BiometricAuthCode::invalidated); },
         BiometricUnlockResult::invalidated, false,
         u"[Pelmora] biometric unlock: auth failed (invalidated): auth said no — keychain item "
                        "invalidated, disabling for re-enrollment"_s},
        {"timeout", [](auto& t) { t.storage->readError = authError(BiometricAuthCode::timeout); },
         BiometricUnlockResult::invalidated, false, {}},
        {"empty_item", [](auto& t) { t.storage->items[QString::fromLatin1(FfiBiometricService::kItemName)] = QString(); },
         BiometricUnlockResult::invalidated, false,
         u"[Pelmora] biometric unlock: no wrapper key in keychain, self-healing"_s},
        {"missing_item", [](auto& t) { t.storage->items.clear(); }, BiometricUnlockResult::invalidated, false, {}},
        {"wrong_secret", [](auto& t) { t.storage->items[QString::fromLatin1(FfiBiometricService::kItemName)] = "old"; },
         BiometricUnlockResult::failed, true,
         u"[Pelmora] biometric unlock failed: FfiError.invalidCredentials()"_s},
        {"storage_broke", [](auto& t) { t.storage->readError = std::make_exception_ptr(std::runtime_error("io")); },
         BiometricUnlockResult::failed, true, u"[Pelmora] biometric unlock failed: io"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's `service` holds on to its first fakes, so each case gets new ones and a
        // service of its own. arrange() must run after enableBoth(), because it damages the state
        // set there, for example by clearing the items.
        core = std::make_shared<FakeCore>();
        storage = std::make_shared<FakeStorage>();
        logLines.clear();
        FfiBiometricService s(core, storage, prompt,
                              log::Logger(u"[Pelmora] "_s, [this](const QString& l) { logLines.append(l); }));
        enableBoth();
        c.arrange(*this);

        EXPECT_EQ(runTask(s.unlockDetailed()), c.expected);
        EXPECT_EQ(core->unlocked, c.expected == BiometricUnlockResult::success);
        EXPECT_EQ(core->enabled, c.staysOn);
        if (!c.staysOn) {
            EXPECT_FALSE(itemStored()) << "both halves go";
        }
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(logLines.contains(c.logLine)) << logLines.join('|').toStdString();
        }
        EXPECT_EQ(storage->lastOptions.texts.unlockTitle, u"使用生物识别解锁 Pelmora"_s);
        EXPECT_TRUE(storage->lastOptions.biometricOnly);
        EXPECT_TRUE(storage->lastOptions.authenticationRequired);
    }
}

TEST_F(FfiBiometricTest, EnableKeepsBothHalvesOrNeither)
{
    // The secret in storage comes from the core, so the core is switched on before the write. A
    // failed write therefore has to undo a step that already succeeded.
    EXPECT_TRUE(runTask(service.enable()));
    EXPECT_TRUE(core->enabled);
    EXPECT_EQ(storage->items.value(QString::fromLatin1(FfiBiometricService::kItemName)), core->secret);
    EXPECT_EQ(storage->lastOptions.texts.enableTitle, u"启用 Pelmora 生物识别解锁"_s);

    // The write is cancelled: the core's half is switched off again.
    storage->items.clear();
    storage->writeError = authError(BiometricAuthCode::userCanceled);
    EXPECT_FALSE(runTask(service.enable()));
    EXPECT_FALSE(core->enabled);
    EXPECT_FALSE(itemStored());
    EXPECT_EQ(logLines.last(), u"[Pelmora] biometric enable: write failed (userCanceled): auth said no"_s);

    // An exception that is not a BiometricAuthError gets its own log text, but the core's half is
    // rolled back all the same.
    storage->writeError = std::make_exception_ptr(std::runtime_error("keychain full"));
    EXPECT_FALSE(runTask(service.enable()));
    EXPECT_FALSE(core->enabled);
    EXPECT_TRUE(logLines.contains(u"[Pelmora] biometric enable keychain write failed: keychain full"_s));

    // The core refuses: nothing is written.
    storage->writeError = nullptr;
    core->failEnable = true;
    EXPECT_FALSE(runTask(service.enable()));
    // writeError is clear by now, so a write would have succeeded; the absent item shows that none
    // was made after the core refused.
    EXPECT_FALSE(itemStored());
    EXPECT_EQ(logLines.last(), u"[Pelmora] biometric enable (FFI) failed: FfiError.notUnlocked()"_s);
}

TEST_F(FfiBiometricTest, DisableRunsBothStepsWhateverFails)
{
    enableBoth();
    // The fake throws before clearing its flag, so the core stays enabled here and only the item
    // goes.
    core->failDisable = true;
    runTask(service.disable());
    EXPECT_FALSE(itemStored()) << "the item goes even when the core failed";
    EXPECT_TRUE(logLines.contains(u"[Pelmora] biometric disable (FFI) failed: FfiError.io(field0: disk)"_s));

    // Puts back both halves and then fails the other step: the core must be off although the item
    // cannot be removed. In both rounds disable() returns normally and the failure is only logged.
    enableBoth();
    core->failDisable = false;
    storage->removeFails = true;
    runTask(service.disable());
    EXPECT_FALSE(core->enabled);
    EXPECT_EQ(logLines.last(), u"[Pelmora] biometric disable (keychain) failed: item locked"_s);
}

TEST_F(FfiBiometricTest, Capability)
{
    struct Case {
        BiometricDeviceStatus status;
        bool available;
        bool enrolled;
    };
    // Only the first two states count as available, and noneEnrolled separates available from
    // enrolled. The third field of the expected result is the core's flag, which stays true
    // whatever the device says.
    const Case cases[] = {
        {BiometricDeviceStatus::canAuthenticate, true, true},
        {BiometricDeviceStatus::noneEnrolled, true, false},
        {BiometricDeviceStatus::noHardware, false, false},
        {BiometricDeviceStatus::hardwareUnavailable, false, false},
        {BiometricDeviceStatus::noDevicePassword, false, false},
        {BiometricDeviceStatus::undetermined, false, false},
        {BiometricDeviceStatus::unsupported, false, false},
    };
    core->enabled = true;
    for (const Case& c : cases) {
        storage->status = c.status;
        EXPECT_EQ(runTask(service.capability(u"ignored"_s)),
                  (BiometricCapability{c.available, c.enrolled, true}))
            << static_cast<int>(c.status);
    }

    // With both queries failing, the result is the default value, not an exception. The two log
    // lines show that the first failure does not stop the second query.
    storage->statusFails = true;
    core->failIsEnabled = true;
    EXPECT_EQ(runTask(service.capability()), BiometricCapability{});
    EXPECT_TRUE(logLines.contains(u"[Pelmora] biometric capability check failed: LAContext broke"_s));
    EXPECT_TRUE(logLines.contains(u"[Pelmora] biometric isEnabled failed: FfiError.internal(field0: x)"_s));
}

TEST_F(FfiBiometricTest, VerifyAndPromptTexts)
{
    // A refusal and a broken prompt both give false, so a caller cannot tell them apart. The
    // reason is recorded in each of the three calls, also in the one that throws.
    EXPECT_TRUE(runTask(service.verify(u"Export"_s)));
    prompt->answer = false;
    EXPECT_FALSE(runTask(service.verify(u"Export"_s)));
    prompt->fails = true;
    EXPECT_FALSE(runTask(service.verify(u"Export"_s)));
    EXPECT_EQ(logLines.last(), u"[Pelmora] biometric verify failed: prompt broke"_s);
    EXPECT_EQ(prompt->reasons, QStringList(3, u"Export"_s));

    EXPECT_EQ(service.promptTexts(), BiometricPromptTexts::chineseDefault());
    service.setPromptTextsHook([] { return std::optional<BiometricPromptTexts>(); });
    EXPECT_EQ(service.promptTexts(), BiometricPromptTexts::chineseDefault()) << "a silent hook falls back";
    // The hook is set after the service was built, so the texts have to be fetched when a call
    // begins, not once in the constructor.
    service.setPromptTextsHook([] { return std::optional(BiometricPromptTexts::english()); });
    enableBoth();
    runTask(service.unlockDetailed());
    EXPECT_EQ(storage->lastOptions.texts.unlockTitle, u"Unlock Pelmora with biometrics"_s);
}

TEST(UnsupportedBiometricTest, NothingIsAvailable)
{
    UnsupportedBiometricService s;
    EXPECT_EQ(runTask(s.capability()), BiometricCapability{});
    EXPECT_FALSE(runTask(s.enable()));
    EXPECT_EQ(runTask(s.unlockDetailed()), BiometricUnlockResult::failed);
    EXPECT_FALSE(runTask(s.verify(u"x"_s)));
    runTask(s.disable());

    // The Linux host: the core-backed service over unavailable storage reports
    // nothing usable and never stores the secret.
    auto core = std::make_shared<FakeCore>();
    FfiBiometricService onLinux(core, std::make_shared<UnavailableBiometricStorage>(),
                              std::make_shared<UnavailableBiometricPrompt>(), log::Logger(u"[t] "_s, [](const QString&) {}));
    EXPECT_EQ(runTask(onLinux.capability()), BiometricCapability{});
    // Enabling switches the core on before the write is tried; the unavailable storage makes the
    // write fail, and the rollback leaves the flag off.
    EXPECT_FALSE(runTask(onLinux.enable()));
    EXPECT_FALSE(core->enabled) << "enabling rolled the core back";
    EXPECT_FALSE(runTask(onLinux.verify(u"x"_s)));
}

TEST_F(FfiBiometricTest, CallsInFlightFinishAfterTheServiceIsGone)
{
    // Makes the core's enable and disable wait a turn, so the calls below are unfinished when
    // reset() destroys the service.
    core->answersLater = true;
    auto make = [this] {
        auto made = std::make_unique<FfiBiometricService>(core, storage, prompt);
        made->setPromptTextsHook([] { return std::optional(BiometricPromptTexts::english()); });
        return made;
    };

    auto gone = make();
    // QCoro starts the task at once and it runs to its first wait. After reset() the rest may use
    // only what the call itself holds, such as the shared fakes and the texts, not the service
    // object.
    QCoro::Task<bool> enabling = gone->enable();
    gone.reset();
    EXPECT_TRUE(runTask(std::move(enabling)));
    EXPECT_TRUE(itemStored());
    EXPECT_EQ(storage->lastOptions.texts.enableTitle, BiometricPromptTexts::english().enableTitle)
        << "the texts are the service's, taken before it went";

    // A failed write undoes the core's half without the service.
    storage->writeError = authError(BiometricAuthCode::failed);
    // Removes the item left by the first part. As the next write fails, storage is still empty for
    // the unlock at the end.
    storage->items.clear();
    gone = make();
    enabling = gone->enable();
    gone.reset();
    EXPECT_FALSE(runTask(std::move(enabling)));
    EXPECT_FALSE(core->enabled);

    // An unlock that finds no item heals itself without the service.
    core->enabled = true;
    gone = make();
    // Of the fakes' calls needed here only the core's disable waits a turn, so the service goes
    // away while the clean-up is running.
    QCoro::Task<BiometricUnlockResult> unlocking = gone->unlockDetailed();
    gone.reset();
    EXPECT_EQ(runTask(std::move(unlocking)), BiometricUnlockResult::invalidated);
    EXPECT_FALSE(core->enabled);
}
