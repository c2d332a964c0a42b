// The services of this area over the real vault core, reached through the
// real bridge from the symbols of this process, as the application reaches it.
#include "pelmora/services/bridge_auth_core.h"
#include "pelmora/services/bridge_biometric_core.h"
#include "pelmora/services/ffi_auth_service.h"
#include "app_core/services/ffi_biometric_service.h"
#include "pelmora/services/ffi_password_tools.h"
#include "pelmora/services/ffi_vault_info_service.h"
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/services/service_overrides.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/watchtower_service.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "platform/clock/virtual_scheduler.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/assembly/vault_core.h"
#include "platform/testing/wait.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

const QString kMaster = QStringLiteral("correct horse battery staple");

// Drives a coroutine to its end from plain test code. An exception thrown inside the task comes
// out of this call, which the EXPECT_THROW checks rely on. T may be void: returning a void call is
// legal, so one template serves every service method.
template<typename T>
T run(QCoro::Task<T> task)
{
    return pt::waitFor(std::move(task));
}

class CoreServicesTest : public ::testing::Test {
protected:
    // The core gets its fresh directory before the bridge starts and a vault is made active, so no
    // call of this test can reach the data of the one before it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pointCoreAt(dir.path());
        run(bridge.init(bridge::CoreLibrary::process()));
        run(bridge::setActiveVault(bridge, "default"));

        ServiceContext ctx;
        ctx.bridge = &bridge;
        ctx.endpoint = &endpoint;
        // The preferences file lies in the temporary directory, so each test begins without stored
        // settings. The usage statistics share this same store.
        ctx.preferences = std::make_shared<PreferencesService>(
            PreferenceStore::openFile(dir.filePath(QStringLiteral("prefs.ini"))));
        ctx.usageStats = UsageStatsService::load(ctx.preferences->store(), scheduler);
        ctx.clipboard = QGuiApplication::clipboard();
        ctx.logger = log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& l) { logLines << l; });
        // Takes the place of the default cache clearing. With the container built here a lock only
        // raises this counter; the tests that need the real clearing build their own container
        // through defaultClearingOverrides().
        ctx.clearItemCache = [this](rx::Container&) { ++cacheClears; };
        container = std::make_unique<rx::Container>(scheduler, applicationServiceOverrides(ctx));
    }

    void TearDown() override
    {
        // Must go first. The log and cache callbacks capture this fixture, and logLines and
        // cacheClears are declared after the container, so without this reset they would be
        // destroyed while the container still lived.
        container.reset();
        pointCoreAt(dir.path()); // keys dropped before the directory goes
    }

    // Reconfigures the one core shared by the whole process, not a core owned by the fixture. That
    // is why SetUp and TearDown both call it.
    static void pointCoreAt(const QString& path)
    {
        core::SessionConfig config;
        config.dataDir = path.toStdString();
        config.kdfParams = core::kdf::Params{1, 8192}; // fast key derivation, tests only
        core::processCore().reconfigure(config);
    }

    // `builds` is kept as a raw pointer by the override, so the caller's counter has to outlive
    // the container made from the result. Callers declare it before the container.
    std::vector<rx::Override> defaultClearingOverrides(const QString& prefsFile, int* builds);

    AuthService& auth() { return container->notifier(authServiceProvider); }
    AuthState authState() { return container->read(authServiceProvider); }
    VaultInfoService& vaults() { return *container->read(vaultInfoServiceProvider); }

    // Declaration order counts: the endpoint is constructed from the hub, and the container,
    // declared later, works with the scheduler, endpoint and bridge above it.
    QTemporaryDir dir;
    platform::VirtualScheduler scheduler;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, QStringLiteral("main")};
    bridge::ZavixBridge bridge;
    std::unique_ptr<rx::Container> container;
    QStringList logLines;
    int cacheClears = 0;
};

} // namespace

TEST_F(CoreServicesTest, CreateLockWrongPasswordUnlock)
{
    // Seeded with the current state because the listener reports only later changes. Of the five
    // expected states, the first comes from here and the other four from the callback.
    std::vector<AuthState> seen{authState()};
    auto sub = container->listen(authServiceProvider,
                                 [&seen](const AuthState*, const AuthState& next) { seen.push_back(next); });

    run(auth().createVault(kMaster));
    EXPECT_TRUE(run(bridge::isUnlocked(bridge)));
    run(auth().lock());
    EXPECT_FALSE(run(bridge::isUnlocked(bridge)));
    EXPECT_EQ(cacheClears, 1);

    // Caught by hand rather than with EXPECT_THROW, since the message is checked too; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        run(auth().unlock(QStringLiteral("Tr0ub4dor&3")));
        ADD_FAILURE() << "a wrong password must fail";
    } catch (const AuthException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("FfiError.invalidCredentials()"));
    }
    EXPECT_FALSE(run(bridge::isUnlocked(bridge)));
    run(auth().unlock(kMaster));
    EXPECT_TRUE(run(bridge::isUnlocked(bridge)));

    // The flag in AuthLocked is false before a vault has been created and true after the lock. A
    // failed unlock ends in AuthError, not in AuthLocked{true}, and the next good unlock goes from
    // there straight to AuthUnlocked.
    const std::vector<AuthState> expected = {
        AuthLocked{false},
        AuthUnlocked{},
        AuthLocked{true},
        AuthError{QStringLiteral("FfiError.invalidCredentials()"), AuthErrorKind::invalidCredentials},
        AuthUnlocked{},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(CoreServicesTest, CoreErrorsMapToKinds)
{
    // Nothing exists yet: unlocking finds no vault.
    try {
        // The exception itself is not examined; the kind of error is read from the published state
        // below.
        run(auth().unlock(kMaster));
        ADD_FAILURE() << "no vault to unlock";
    } catch (const AuthException&) {
    }
    // Kept in a local because get_if returns a pointer into the variant, which has to stay alive
    // for the checks that follow.
    const AuthState afterMissing = authState();
    const auto* error = std::get_if<AuthError>(&afterMissing);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, AuthErrorKind::notFound) << error->message.toStdString();

    run(auth().createVault(kMaster));
    // A refused second creation puts the state into AuthError even though the first one had left
    // it unlocked. Hence the unlock before the password change below.
    EXPECT_THROW(run(auth().createVault(kMaster)), AuthException);
    EXPECT_EQ(std::get<AuthError>(authState()).kind, AuthErrorKind::alreadyExists);

    // A password change relocks; the new password opens the vault.
    run(auth().unlock(kMaster));
    run(auth().changeMasterPassword(kMaster, QStringLiteral("new and longer passphrase")));
    EXPECT_EQ(authState(), AuthState(AuthLocked{true}));
    EXPECT_THROW(run(auth().unlock(kMaster)), AuthException);
    run(auth().unlock(QStringLiteral("new and longer passphrase")));
    EXPECT_EQ(authState(), AuthState(AuthUnlocked{}));
}

TEST_F(CoreServicesTest, VaultRegistryAndAccount)
{
    run(auth().createVault(kMaster));
    EXPECT_EQ(run(vaults().currentVaultId()), QStringLiteral("default"));

    const QString id = run(vaults().newVaultId());
    // The padded name and the third argument are only passed in: the test demands the requested id
    // and some non-empty name, so it does not pin how the core treats the blanks.
    const VaultListEntry created = run(vaults().createNamedVault(QStringLiteral("  Work  "), id, QStringLiteral("ignored")));
    EXPECT_EQ(created.id, id);
    EXPECT_FALSE(created.name.isEmpty()) << "the core's own answer comes back";

    QList<VaultListEntry> list = run(vaults().listVaults());
    ASSERT_EQ(list.size(), 2);
    // Looked up by id, so the order of the list is left open.
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const VaultListEntry& e) { return e.id == id; }));

    run(vaults().setActiveVault(id));
    EXPECT_EQ(run(vaults().currentVaultId()), id);
    run(vaults().renameVault(id, QStringLiteral("Travel")));
    // get() takes no id and answers for the active vault, so the switch above has to come first.
    // vaultItemCount(), in contrast, is asked about a vault that is not active.
    const VaultInfo info = run(vaults().get());
    EXPECT_EQ(info.vaultId, id);
    EXPECT_EQ(info.name, QStringLiteral("Travel"));
    EXPECT_EQ(info.itemCount, 0);
    EXPECT_GE(info.formatVersion, 1);
    EXPECT_EQ(run(vaults().vaultItemCount(QStringLiteral("default"))), 0);
    EXPECT_EQ(run(vaults().moveAllItems(id, QStringLiteral("default"))), 0);

    // The default vault becomes active again first, so the vault being deleted is not the one in
    // use.
    run(vaults().setActiveVault(QStringLiteral("default")));
    run(vaults().deleteVault(id));
    EXPECT_EQ(run(vaults().listVaults()).size(), 1);

    run(vaults().setMasterPasswordHint(QStringLiteral("the horse")));
    EXPECT_EQ(run(vaults().masterPasswordHint()), QStringLiteral("the horse"));
    // nullopt removes the hint, and reading it back gives nullopt rather than an empty string.
    run(vaults().setMasterPasswordHint(std::nullopt));
    EXPECT_EQ(run(vaults().masterPasswordHint()), std::nullopt);
    EXPECT_TRUE(run(vaults().accountFingerprint()).has_value());

    // Errors pass through unchanged.
    EXPECT_THROW(run(vaults().setActiveVault(QStringLiteral("../escape"))), wire::FfiError);
}

TEST_F(CoreServicesTest, RecoveryKeyResetsTheMasterPasswordAndEraseForgetsEverything)
{
    run(auth().createVault(kMaster));
    const QString key = run(vaults().setupRecoveryKey());
    EXPECT_FALSE(key.isEmpty());
    run(auth().lock());

    // The wrong key is tried first, so the reset after it also shows that a failed attempt does
    // not use up the real key.
    EXPECT_THROW(run(vaults().resetMasterPasswordWithRecoveryKey(QStringLiteral("next passphrase 1"),
                                                                QStringLiteral("not the key"))),
                 wire::FfiError);
    run(vaults().resetMasterPasswordWithRecoveryKey(QStringLiteral("next passphrase 1"), key));
    // Locks whatever state the reset left behind, so the unlock that follows can succeed only
    // through the new password.
    run(auth().lock());
    run(auth().unlock(QStringLiteral("next passphrase 1")));

    run(vaults().eraseLocalData());
    EXPECT_FALSE(run(bridge::accountExists(bridge)));
    EXPECT_FALSE(run(bridge::anyVaultExists(bridge)));
}

TEST_F(CoreServicesTest, GeneratorAndOneTimeCodes)
{
    run(auth().createVault(kMaster));
    PasswordGeneratorService& generator = *container->read(passwordGeneratorServiceProvider);

    PasswordGenOptions pin;
    // With the other three classes switched off only digits remain, so length 6 must match six
    // characters of 0 to 9.
    pin.length = 6;
    pin.lowercase = pin.uppercase = pin.symbols = false;
    const GeneratedPassword code = run(generator.generate(pin));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(code.password).hasMatch()) << code.password.toStdString();
    EXPECT_GE(code.score, 0);
    EXPECT_LE(code.score, 4);

    const GeneratedPassword strong = run(generator.generate());
    EXPECT_EQ(strong.password.size(), 20);
    EXPECT_EQ(strong.score, run(generator.evaluateScore(strong.password)));
    EXPECT_LT(run(generator.evaluateScore(QStringLiteral("password"))), run(generator.evaluateScore(strong.password)));

    // Four words have three gaps, hence three separators. The count also relies on no word
    // containing a hyphen itself.
    const GeneratedPassword phrase = run(generator.generatePassphrase({4, QStringLiteral("-"), false, false}));
    EXPECT_EQ(phrase.password.count(QLatin1Char('-')), 3);

    PasswordGenOptions negative;
    // The refusal arrives as std::invalid_argument, not as the FfiError used for the core's own
    // errors.
    negative.length = -1;
    EXPECT_THROW(run(generator.generate(negative)), std::invalid_argument);

    // The core answers in a later turn: the generator may be gone by then.
    for (const bool phraseToo : {false, true}) {
        // A separate instance, since one held by the container could not be destroyed while its
        // task is pending. After its first suspension the coroutine may use only what its own
        // frame holds, not members of the service; the bridge outlives both.
        auto gone = std::make_unique<FfiPasswordGeneratorService>(bridge);
        QCoro::Task<GeneratedPassword> generating =
            phraseToo ? gone->generatePassphrase({3, QStringLiteral(" "), false, false}) : gone->generate();
        gone.reset();
        const GeneratedPassword made = run(std::move(generating));
        EXPECT_FALSE(made.password.isEmpty());
        EXPECT_EQ(made.score, run(generator.evaluateScore(made.password)));
    }

    TotpService& totp = *container->read(totpServiceProvider);
    // The code depends on the current time, so only its shape is checked. The remaining seconds
    // run from 30 down to 1: zero would already belong to the next period.
    const TotpResult result = run(totp.generate(QStringLiteral("JBFHX9CSUMMI2IFV")));
    EXPECT_EQ(result.digits, 6);
    EXPECT_EQ(result.period, 30);
    EXPECT_EQ(result.code.size(), 6);
    EXPECT_GT(result.secondsRemaining, 0);
    EXPECT_LE(result.secondsRemaining, 30);

    EXPECT_TRUE(run(container->future(totpSecretValidProvider(QStringLiteral("JBFHX9CSUMMI2IFV")))));
    EXPECT_FALSE(run(container->future(totpSecretValidProvider(QStringLiteral("not base32 !!")))));
    EXPECT_FALSE(run(container->future(totpSecretValidProvider(QStringLiteral("  ")))));

    EXPECT_FALSE(run(container->future(appVersionInfoProvider)).version.isEmpty());
}

namespace {

// Protected storage that keeps its item in memory and can be told to fail.
class MemoryStorage final : public BiometricStorage {
public:
    QCoro::Task<BiometricDeviceStatus> canAuthenticate() override { co_return BiometricDeviceStatus::canAuthenticate; }
    QCoro::Task<void> write(QString name, QString value, BiometricItemOptions) override
    {
        items.insert(name, value);
        co_return;
    }
    QCoro::Task<std::optional<QString>> read(QString name, BiometricItemOptions) override
    {
        if (readError)
            std::rethrow_exception(readError);
        // A missing item is an empty result, not an error. The biometric service takes this as the
        // item having vanished and reports invalidated, whereas a present but rejected secret
        // gives failed.
        if (!items.contains(name))
            co_return std::nullopt;
        co_return items.value(name);
    }
    QCoro::Task<void> remove(QString name, BiometricItemOptions) override
    {
        items.remove(name);
        co_return;
    }
    // Public so that a test can replace or drop the stored secret behind the service's back.
    QHash<QString, QString> items;
    std::exception_ptr readError;
};

} // namespace

TEST_F(CoreServicesTest, BiometricUnlockWithTheRealCore)
{
    run(auth().createVault(kMaster));
    auto storage = std::make_shared<MemoryStorage>();
    // Built by hand around the memory storage; the container holds the biometric service as
    // installed, which is tested at the end.
    FfiBiometricService biometric(std::make_shared<BridgeBiometricCore>(bridge), storage,
                                  std::make_shared<UnavailableBiometricPrompt>(),
                                  log::Logger(QStringLiteral("[t] "), [this](const QString& l) { logLines << l; }));

    EXPECT_TRUE(run(biometric.enable()));
    EXPECT_TRUE(run(biometric.capability()).enabled);
    run(auth().lock());
    EXPECT_EQ(run(biometric.unlockDetailed()), BiometricUnlockResult::success);
    EXPECT_TRUE(run(bridge::isUnlocked(bridge)));

    // A secret the core no longer accepts fails and keeps biometric unlock on.
    run(auth().lock());
    // Overwrites the value under the name the service itself uses, so the read succeeds and it is
    // the core that turns the secret down.
    storage->items[QString::fromLatin1(FfiBiometricService::kItemName)] = QStringLiteral("forged");
    EXPECT_EQ(run(biometric.unlockDetailed()), BiometricUnlockResult::failed);
    EXPECT_FALSE(run(bridge::isUnlocked(bridge)));

    // The item vanished: biometric unlock switches itself off in the core too.
    storage->items.clear();
    EXPECT_EQ(run(biometric.unlockDetailed()), BiometricUnlockResult::invalidated);
    run(auth().unlock(kMaster));
    EXPECT_FALSE(run(biometric.capability()).enabled);

    // The Linux host as installed: nothing available, nothing stored.
    BiometricService& installed = *container->read(biometricServiceProvider);
    const BiometricCapability linuxCapability = run(installed.capability());
    EXPECT_FALSE(linuxCapability.available);
    EXPECT_FALSE(linuxCapability.enrolled);
    // On a host without biometrics enable() answers false instead of throwing.
    EXPECT_FALSE(run(installed.enable()));
    EXPECT_FALSE(run(installed.capability()).enabled) << "the core's half was rolled back";
}

// The application's services with the default cache clearing and the vault
// service over this core; `builds` counts how often that service is built.
std::vector<rx::Override> CoreServicesTest::defaultClearingOverrides(const QString& prefsFile, int* builds)
{
    // Unlike in SetUp, clearItemCache is left unset, which leaves the application's own clearing
    // in place.
    ServiceContext ctx;
    ctx.bridge = &bridge;
    ctx.endpoint = &endpoint;
    // The fixture's container has prefs.ini open in the same directory, so callers pass another
    // file name.
    ctx.preferences = std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(prefsFile)));
    ctx.usageStats = UsageStatsService::load(ctx.preferences->store(), scheduler);
    ctx.clipboard = QGuiApplication::clipboard();
    ctx.logger = log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& l) { logLines << l; });
    std::vector<rx::Override> overrides = applicationServiceOverrides(ctx);
    overrides.push_back(rx::overrideWith(vaultServiceProvider, [this, builds](rx::Ref& ref) {
        ++*builds;
        // Both callbacks do nothing, so a "not unlocked" answer does not lock the app here; the
        // tests lock through the auth service alone.
        return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger(QStringLiteral("[t] "), [](const QString&) {}));
    }));
    return overrides;
}

TEST_F(CoreServicesTest, LockingEmptiesTheItemCacheByDefault)
{
    int builds = 0;
    // Declared before the container, which refers to it and therefore has to be destroyed first.
    platform::QtScheduler qtScheduler;
    rx::Container c(qtScheduler, defaultClearingOverrides(QStringLiteral("p2.ini"), &builds));

    pt::waitFor(c.notifier(authServiceProvider).createVault(kMaster));
    // Taking the notifier builds the service, and its constructor starts a load, so this comes
    // after the vault exists and is unlocked. The cast to reach whenIdle() holds because the
    // override builds exactly this class.
    auto& items = static_cast<FfiVaultService&>(c.notifier(vaultServiceProvider));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    items.create(VaultItem(VaultItemFields{.id = QStringLiteral("tmp"),
                                           .kind = ItemKind::login,
                                           .title = QStringLiteral("Bank"),
                                           .password = QStringLiteral("s3cret"),
                                           .createdAt = now,
                                           .updatedAt = now}));
    // create() changes the list at once; only after this wait does the size speak for what the
    // core stored and the reload returned.
    pt::waitFor(items.whenIdle());
    ASSERT_EQ(items.items().size(), 1u);

    pt::waitFor(c.notifier(authServiceProvider).lock());
    // Checked without another wait: the list has to be empty by the time lock() completes.
    EXPECT_EQ(items.items().size(), 0u);
}

TEST_F(CoreServicesTest, LockingBuildsNoItemListThatWasNeverRead)
{
    int builds = 0;
    platform::QtScheduler qtScheduler;
    rx::Container c(qtScheduler, defaultClearingOverrides(QStringLiteral("p3.ini"), &builds));

    pt::waitFor(c.notifier(authServiceProvider).createVault(kMaster));
    pt::waitFor(c.notifier(authServiceProvider).lock());
    // Clearing must not build the service merely to empty it, as that would start a load against a
    // core that is being locked.
    EXPECT_EQ(builds, 0);
    // exists() asks without building, whereas taking the notifier would create the very service
    // whose absence is checked.
    EXPECT_FALSE(c.exists(vaultServiceProvider));
}

// The scan runs in the core over what the vault service wrote; with the
// breach check off, a rescan clears every breach mark the list held.
TEST_F(CoreServicesTest, WatchtowerScansTheRealVaultAndClearsBreachMarksWithTheCheckOff)
{
    platform::QtScheduler qtScheduler;
    int builds = 0;
    rx::Container c(qtScheduler, defaultClearingOverrides(QStringLiteral("p4.ini"), &builds));
    pt::waitFor(c.notifier(authServiceProvider).createVault(kMaster));
    auto& items = static_cast<FfiVaultService&>(c.notifier(vaultServiceProvider));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const char* id : {"a", "b"})
        items.create(VaultItem(VaultItemFields{.id = QString::fromLatin1(id),
                                               .kind = ItemKind::login,
                                               .title = QString::fromLatin1(id),
                                               .password = QStringLiteral("abc123"),
                                               .createdAt = now,
                                               .updatedAt = now}));
    pt::waitFor(items.whenIdle());
    ASSERT_EQ(items.items().size(), 2u);
    // Read from the list instead of assuming "a", since the listed item need not keep the id the
    // caller gave.
    const QString first = items.items()[0].id();
    items.setPwnedFlags({first});
    // Makes sure the mark was really set; otherwise the final check would pass without anything
    // having been cleared.
    ASSERT_TRUE(items.get(first)->flags().pwned);

    ASSERT_FALSE(c.read(hibpEnabledProvider));
    auto sub = c.listen(watchtowerReportProvider, [](const auto*, const auto&) {});
    // Waiting here keeps the Qt event loop running, which the scheduler and the replies need. A
    // scan that ends in an error never has a value, so it shows up as a timeout after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.read(watchtowerReportProvider).hasValue(); }, 30000));
    const WatchtowerReport report = c.read(watchtowerReportProvider).value();
    // Both items carry the password "abc123", so each counts once as weak and once as reused,
    // giving at least two findings of either kind.
    EXPECT_GE(report.countOf(WatchtowerFindingKind::weakPassword), 2);
    EXPECT_GE(report.countOf(WatchtowerFindingKind::reusedPassword), 2);
    EXPECT_LT(report.score, 100);
    EXPECT_EQ(report.countOf(WatchtowerFindingKind::pwnedPassword), 0);
    // The report alone would not show this: the scan also has to write back to the list and remove
    // the mark set by hand above.
    EXPECT_FALSE(items.get(first)->flags().pwned);
}
