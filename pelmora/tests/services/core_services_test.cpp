// The services of this area over the real vault core, reached through the
// real bridge from the symbols of this process, as the application reaches
// it; the breach check against a loopback stand-in of the range service.
#include "app_core/services/auth/impl/ffi_biometric_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "pelmora/services/bridge_auth_core.h"
#include "pelmora/services/bridge_biometric_core.h"
#include "pelmora/services/ffi_auth_service.h"
#include "pelmora/services/ffi_password_tools.h"
#include "pelmora/services/ffi_vault_info_service.h"
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/services/service_overrides.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include "pelmora/tests/services/real_core_fixture.h"
#include "vault_core/tools/tests/tls_test_server.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

const QString kMaster = u"correct horse battery staple"_s;

// ---- the breach range service stand-in

// Upper-case hex SHA-1, as the range service indexes passwords.
std::string coreServicesSha1(const QString& password)
{
    // toHex gives lower-case digits, and the range handler compares text exactly, so the case has
    // to be raised here. The 20 hash bytes become 40 digits: 5 of prefix and 35 of suffix.
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper().toStdString();
}

// Knows the passwords put into it as breached; answers every other prefix
// with padding only. Started before any test, so the core of this process
// reads its address and certificate authority when it starts.
class CoreServicesBreachRange : public ::testing::Environment {
public:
    void SetUp() override
    {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        // The handler reads breached_ through this while tests may be adding passwords, which is
        // why both sides take the mutex.
        server_ = std::make_unique<pelmora::testing::TlsTestServer>(dir_->path().toStdString(),
                                                                    [this](const std::string& path) {
            // "/range/" has 7 characters, so a length of 12 leaves exactly five for the prefix. A
            // path carrying a longer part of a hash gets a 404.
            if (path.rfind("/range/", 0) != 0 || path.size() != 12)
                return pelmora::testing::HttpReply{404, ""};
            // Each 200 reply opens with this entry of count 0, so a prefix without a breached
            // password gets a well-formed body and not an empty one.
            std::string body = "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n";
            const std::lock_guard lock(mutex_);
            for (const auto& [hash, count] : breached_) {
                // Compares digits 0 to 4 of the hash with characters 7 to 11 of the path. A match
                // adds the other 35 digits and the count, so a password breached 17 times ends its
                // line in ":17".
                if (hash.compare(0, 5, path, 7, 5) == 0)
                    body += hash.substr(5) + ":" + std::to_string(count) + "\r\n";
            }
            return pelmora::testing::HttpReply{200, body};
        });
        ::setenv("PELMORA_BREACH_RANGE_URL", (server_->baseUrl() + "/range/").c_str(), 1);
        ::setenv("PELMORA_BREACH_CA_FILE", server_->caFile().c_str(), 1);
    }
    void TearDown() override
    {
        // The server was given the directory's path, so it stops before the directory is deleted
        // with its files.
        server_.reset();
        dir_.reset();
    }

    void breach(const QString& password, std::uint64_t count)
    {
        // Stored under the hash, so a second call for the same password replaces its count.
        const std::lock_guard lock(mutex_);
        breached_[coreServicesSha1(password)] = count;
    }
    std::vector<pelmora::testing::SeenRequest> requests() const
    {
        // The server exists only between SetUp and TearDown; outside that span the list is empty.
        return server_ ? server_->requests() : std::vector<pelmora::testing::SeenRequest>{};
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<pelmora::testing::TlsTestServer> server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> breached_;
};

// Registered during static initialisation, ahead of the test run. GoogleTest owns the object and
// deletes it, so this pointer is only for access and must not be freed.
CoreServicesBreachRange* const coreServicesBreachRange =
    static_cast<CoreServicesBreachRange*>(::testing::AddGlobalTestEnvironment(new CoreServicesBreachRange));

// Blocks until the task has ended and hands back its result. An exception from the task comes out
// here, which the try blocks and EXPECT_THROW checks below depend on.
template<typename T>
T run(QCoro::Task<T> task)
{
    return pt::waitFor(std::move(task));
}

// Starts the application's services over the base fixture's bridge with two hooks of its own: log
// lines are collected, and a request to clear the item cache is only counted. Tests that need the
// cache really emptied build their own container from defaultClearingOverrides.
class CoreServicesTest : public pt::RealCoreTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base only leaves the base's function; this wrapper makes the
        // set-up stop here as well.
        ASSERT_NO_FATAL_FAILURE(RealCoreTest::SetUp());
        // Makes "default" the active vault before any service starts; the registry test reads this
        // id back.
        run(bridge::setActiveVault(bridge, "default"));
        ServiceContext ctx = serviceContext();
        ctx.logger = log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& l) { logLines << l; });
        // Takes the place of the default clearing, so locking leaves the vault service of this
        // container alone.
        ctx.clearItemCache = [this](rx::Container&) { ++cacheClears; };
        startServices(applicationServiceOverrides(ctx));
    }

    std::vector<rx::Override> defaultClearingOverrides(const QString& prefsFile, int* builds);

    AuthService& auth() { return container->notifier(authServiceProvider); }
    AuthState authState() { return container->read(authServiceProvider); }
    VaultInfoService& vaults() { return *container->read(vaultInfoServiceProvider); }

    QStringList logLines;
    int cacheClears = 0;
};

} // namespace

// Records the whole series of auth states and compares it at the end, so a missing, repeated or
// extra state fails as much as a wrong one.
TEST_F(CoreServicesTest, CreateLockWrongPasswordUnlock)
{
    // The starting state is entered by hand and expected once, so the listener has to report only
    // what changes after it.
    std::vector<AuthState> seen{authState()};
    auto sub = container->listen(authServiceProvider,
                                 [&seen](const AuthState*, const AuthState& next) { seen.push_back(next); });

    run(auth().createVault(kMaster));
    EXPECT_TRUE(run(bridge::isUnlocked(bridge)));
    run(auth().lock());
    EXPECT_FALSE(run(bridge::isUnlocked(bridge)));
    // Creating the vault must not clear the cache, and the lock must clear it exactly once.
    EXPECT_EQ(cacheClears, 1);

    // EXPECT_THROW would check only the type; catching the exception also allows a check of its
    // text, which the list of states expects again as the error's message.
    try {
        run(auth().unlock(u"Tr0ub4dor&3"_s));
        ADD_FAILURE() << "a wrong password must fail";
    } catch (const AuthException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), u"FfiError.invalidCredentials()"_s);
    }
    EXPECT_FALSE(run(bridge::isUnlocked(bridge)));
    run(auth().unlock(kMaster));
    EXPECT_TRUE(run(bridge::isUnlocked(bridge)));

    // The flag in AuthLocked is false while no vault exists and true after the created vault is
    // locked. The refused password leads straight to AuthError, and the right one from there
    // straight to AuthUnlocked, with no locked state in between.
    const std::vector<AuthState> expected = {
        AuthLocked{false},
        AuthUnlocked{},
        AuthLocked{true},
        AuthError{u"FfiError.invalidCredentials()"_s, AuthErrorKind::invalidCredentials,
                  CoreFailure{CoreErrorKind::invalidCredentials, wire::ReasonId::none, {}, {}}},
        AuthUnlocked{},
    };
    EXPECT_EQ(seen, expected);
}

// A failure shows in two places: the call throws, and the provider is left holding an AuthError
// whose kind is compared here.
TEST_F(CoreServicesTest, CoreErrorsMapToKinds)
{
    // Nothing exists yet: unlocking finds no vault.
    try {
        run(auth().unlock(kMaster));
        ADD_FAILURE() << "no vault to unlock";
    } catch (const AuthException&) {
    }
    // A named copy is needed because get_if returns a pointer into the variant; taken from the
    // temporary that authState returns, it would dangle.
    const AuthState afterMissing = authState();
    const auto* error = std::get_if<AuthError>(&afterMissing);
    // The next line dereferences the pointer, so the test has to end here if the state is no
    // error.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, AuthErrorKind::notFound) << error->message.toStdString();

    run(auth().createVault(kMaster));
    EXPECT_THROW(run(auth().createVault(kMaster)), AuthException);
    // The kind is read before the temporary state dies. Any other state makes std::get throw,
    // which also fails the test.
    EXPECT_EQ(std::get<AuthError>(authState()).kind, AuthErrorKind::alreadyExists);

    // A password change relocks; the new password opens the vault.
    run(auth().unlock(kMaster));
    // The unlock just before replaces the error left by the second createVault, so the locked
    // state seen next comes from the password change.
    run(auth().changeMasterPassword(kMaster, u"new and longer passphrase"_s));
    EXPECT_EQ(authState(), AuthState(AuthLocked{true}));
    // Both halves are needed: the old password must be refused and the new one accepted.
    EXPECT_THROW(run(auth().unlock(kMaster)), AuthException);
    run(auth().unlock(u"new and longer passphrase"_s));
    EXPECT_EQ(authState(), AuthState(AuthUnlocked{}));
}

TEST_F(CoreServicesTest, VaultRegistryAndAccount)
{
    run(auth().createVault(kMaster));
    EXPECT_EQ(run(vaults().currentVaultId()), u"default"_s);

    // The id is made first and passed in, so the entry that comes back has to carry the same one.
    const QString id = run(vaults().newVaultId());
    const VaultListEntry created = run(vaults().createNamedVault(u"  Work  "_s, id, u"ignored"_s));
    EXPECT_EQ(created.id, id);
    EXPECT_FALSE(created.name.isEmpty()) << "the core's own answer comes back";

    QList<VaultListEntry> list = run(vaults().listVaults());
    // The default vault and the new one; creating a second vault must not replace the first.
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const VaultListEntry& e) { return e.id == id; }));

    run(vaults().setActiveVault(id));
    EXPECT_EQ(run(vaults().currentVaultId()), id);
    run(vaults().renameVault(id, u"Travel"_s));
    // get takes no id, so it has to describe the vault made active above, under its new name.
    const VaultInfo info = run(vaults().get());
    EXPECT_EQ(info.vaultId, id);
    EXPECT_EQ(info.name, u"Travel"_s);
    EXPECT_EQ(info.itemCount, 0);
    EXPECT_GE(info.formatVersion, 1);
    EXPECT_EQ(run(vaults().vaultItemCount(u"default"_s)), 0);
    // Both vaults are empty, so the move succeeds with a count of 0 and is not an error.
    EXPECT_EQ(run(vaults().moveAllItems(id, u"default"_s)), 0);

    // Switches back first, so the vault deleted next is not the active one.
    run(vaults().setActiveVault(u"default"_s));
    run(vaults().deleteVault(id));
    EXPECT_EQ(run(vaults().listVaults()).size(), 1);

    run(vaults().setMasterPasswordHint(u"the horse"_s));
    EXPECT_EQ(run(vaults().masterPasswordHint()), u"the horse"_s);
    // A null hint removes the stored one, and it reads back as null, not as an empty string.
    run(vaults().setMasterPasswordHint(std::nullopt));
    EXPECT_EQ(run(vaults().masterPasswordHint()), std::nullopt);
    EXPECT_TRUE(run(vaults().accountFingerprint()).has_value());

    // Errors pass through unchanged.
    EXPECT_THROW(run(vaults().setActiveVault(u"../escape"_s)), wire::FfiError);
}

TEST_F(CoreServicesTest, RecoveryKeyResetsTheMasterPasswordAndEraseForgetsEverything)
{
    run(auth().createVault(kMaster));
    // The key is set up while the vault is open, then the vault is locked, so the reset below has
    // to work without the master password.
    const QString key = run(vaults().setupRecoveryKey());
    EXPECT_FALSE(key.isEmpty());
    run(auth().lock());

    // The wrong key comes first on purpose: a refused attempt must leave the real key usable for
    // the next call.
    EXPECT_THROW(run(vaults().resetMasterPasswordWithRecoveryKey(u"next passphrase 1"_s,
                                                                u"not the key"_s)),
                 wire::FfiError);
    run(vaults().resetMasterPasswordWithRecoveryKey(u"next passphrase 1"_s, key));
    // Locks whatever state the reset left, so the unlock that follows really tests the new
    // password.
    run(auth().lock());
    run(auth().unlock(u"next passphrase 1"_s));

    // Asks the core directly afterwards: the account and the vaults both have to be gone, not just
    // the state the services hold.
    run(vaults().eraseLocalData());
    EXPECT_FALSE(run(bridge::accountExists(bridge)));
    EXPECT_FALSE(run(bridge::anyVaultExists(bridge)));
}

TEST_F(CoreServicesTest, GeneratorAndOneTimeCodes)
{
    run(auth().createVault(kMaster));
    PasswordGeneratorService& generator = *container->read(passwordGeneratorServiceProvider);

    // Digits are the only character class left on, so a length of 6 must give six digits and
    // nothing else.
    PasswordGenOptions pin;
    pin.length = 6;
    pin.lowercase = pin.uppercase = pin.symbols = false;
    const GeneratedPassword code = run(generator.generate(pin));
    EXPECT_TRUE(QRegularExpression(u"^[0-9]{6}$"_s).match(code.password).hasMatch()) << code.password.toStdString();
    // The score is a step from 0 to 4, with both ends allowed.
    EXPECT_GE(code.score, 0);
    EXPECT_LE(code.score, 4);

    const GeneratedPassword strong = run(generator.generate());
    EXPECT_EQ(strong.password.size(), 20);
    // The score delivered with a password must equal the one from scoring the same text
    // separately. Only an order is checked against "password", not exact values.
    EXPECT_EQ(strong.score, run(generator.evaluateScore(strong.password)));
    EXPECT_LT(run(generator.evaluateScore(u"password"_s)), run(generator.evaluateScore(strong.password)));

    // A few list words hold a hyphen ("yo-yo"), so the separator is one no word has.
    const GeneratedPassword phrase = run(generator.generatePassphrase({4, u"_"_s, false, false}));
    // One word followed by three groups of separator and word makes the four words asked for, as
    // in "a_b_c_d". The hyphen is allowed inside a word and cannot be taken for the separator.
    EXPECT_TRUE(QRegularExpression(u"^[a-z-]+(_[a-z-]+){3}$"_s).match(phrase.password).hasMatch())
        << phrase.password.toStdString();

    PasswordGenOptions negative;
    // A negative length is expected as std::invalid_argument, whereas errors from the core surface
    // as wire::FfiError in the other tests.
    negative.length = -1;
    EXPECT_THROW(run(generator.generate(negative)), std::invalid_argument);

    // The core answers in a later turn: the generator may be gone by then.
    for (const bool phraseToo : {false, true}) {
        // The first pass covers generate, the second generatePassphrase.
        auto gone = std::make_unique<FfiPasswordGeneratorService>(bridge);
        QCoro::Task<GeneratedPassword> generating =
            phraseToo ? gone->generatePassphrase({3, u" "_s, false, false}) : gone->generate();
        // The service dies after the task was made and before its result is awaited, so whatever
        // the task still needs must be held by the task itself and not reached through the
        // service.
        gone.reset();
        const GeneratedPassword made = run(std::move(generating));
        EXPECT_FALSE(made.password.isEmpty());
        EXPECT_EQ(made.score, run(generator.evaluateScore(made.password)));
    }

    TotpService& totp = *container->read(totpServiceProvider);
    // The code changes with the clock, so the checks cover its shape and not its digits.
    const TotpResult result = run(totp.generate(u"JBFHX9CSUMMI2IFV"_s));
    EXPECT_EQ(result.digits, 6);
    EXPECT_EQ(result.period, 30);
    EXPECT_EQ(result.code.size(), 6);
    // The remaining time runs from 30 down to 1; 0 would belong to a period that is already over.
    EXPECT_GT(result.secondsRemaining, 0);
    EXPECT_LE(result.secondsRemaining, 30);

    EXPECT_TRUE(run(container->future(totpSecretValidProvider(u"JBFHX9CSUMMI2IFV"_s))));
    // Text that is not a secret, or blanks alone, must give a plain false and not an error from
    // the provider.
    EXPECT_FALSE(run(container->future(totpSecretValidProvider(u"not base32 !!"_s))));
    EXPECT_FALSE(run(container->future(totpSecretValidProvider(u"  "_s))));

    EXPECT_FALSE(run(container->future(appVersionInfoProvider)).version.isEmpty());
}

namespace {

// Protected storage that keeps its item in memory and can be told to fail.
class MemoryStorage final : public BiometricStorage {
public:
    // Reports a usable device whatever the host offers, so the service's enabled paths can run on
    // any machine.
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
        // A missing item is an empty result, not an exception; the test of a vanished item relies
        // on this difference.
        if (!items.contains(name))
            co_return std::nullopt;
        co_return items.value(name);
    }
    QCoro::Task<void> remove(QString name, BiometricItemOptions) override
    {
        items.remove(name);
        co_return;
    }
    // Public, so a test can swap or remove the stored secret behind the service's back.
    QHash<QString, QString> items;
    std::exception_ptr readError;
};

} // namespace

TEST_F(CoreServicesTest, BiometricUnlockWithTheRealCore)
{
    run(auth().createVault(kMaster));
    // Shared with the service, so the test keeps a handle for changing what is stored.
    auto storage = std::make_shared<MemoryStorage>();
    // Built by hand over the memory storage, because the service installed in the container
    // reports no biometrics on Linux.
    FfiBiometricService biometric(std::make_shared<BridgeBiometricCore>(bridge), storage,
                                  std::make_shared<UnavailableBiometricPrompt>(),
                                  log::Logger(u"[t] "_s, [this](const QString& l) { logLines << l; }));

    EXPECT_TRUE(run(biometric.enable()));
    EXPECT_TRUE(run(biometric.capability()).enabled);
    // With the vault locked, the success below can only come from the stored secret.
    run(auth().lock());
    EXPECT_EQ(run(biometric.unlockDetailed()), BiometricUnlockResult::success);
    EXPECT_TRUE(run(bridge::isUnlocked(bridge)));

    // A secret the core no longer accepts fails and keeps biometric unlock on.
    run(auth().lock());
    // Overwrites the value that enable stored under the same name. The item is still present, so
    // the result is failed; invalidated is kept for an item that is gone.
    storage->items[QString::fromLatin1(FfiBiometricService::kItemName)] = u"forged"_s;
    EXPECT_EQ(run(biometric.unlockDetailed()), BiometricUnlockResult::failed);
    EXPECT_FALSE(run(bridge::isUnlocked(bridge)));

    // The item vanished: biometric unlock switches itself off in the core too.
    storage->items.clear();
    EXPECT_EQ(run(biometric.unlockDetailed()), BiometricUnlockResult::invalidated);
    // The attempt above left biometric unlock off, so the vault is opened by password before the
    // switch is read again.
    run(auth().unlock(kMaster));
    EXPECT_FALSE(run(biometric.capability()).enabled);

    // The Linux host as installed: nothing available, nothing stored.
    BiometricService& installed = *container->read(biometricServiceProvider);
    const BiometricCapability linuxCapability = run(installed.capability());
    EXPECT_FALSE(linuxCapability.available);
    EXPECT_FALSE(linuxCapability.enrolled);
    // Without a device, enable answers false and does not throw, and no half-finished switch may
    // remain.
    EXPECT_FALSE(run(installed.enable()));
    EXPECT_FALSE(run(installed.capability()).enabled) << "the core's half was rolled back";
}

// The report provider over the real core: a scan with the breach check marks
// exactly the items whose passwords the range service knows, only five hex
// digits of each hash leave the machine, and turning the check off clears
// the marks.
TEST_F(CoreServicesTest, ABreachScanMarksExactlyTheBreachedPasswordsAndTurningItOffClears)
{
    // Declared before the container that uses it, so it outlives it. The waits below run Qt's
    // event loop, which is why this test brings a Qt scheduler.
    platform::QtScheduler qtScheduler;
    int builds = 0;
    rx::Container c(qtScheduler, defaultClearingOverrides(u"breach.ini"_s, &builds));
    pt::waitFor(c.notifier(authServiceProvider).createVault(kMaster));
    // The cast holds because defaultClearingOverrides installs exactly this type; with another
    // override it would be undefined behaviour.
    auto& items = static_cast<FfiVaultService&>(c.notifier(vaultServiceProvider));
    const auto addLogin = [&items](const QString& title, const QString& password) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        items.create(VaultItem(VaultItemFields{.id = title, .kind = ItemKind::login, .title = title,
                                               .password = password, .createdAt = now, .updatedAt = now}));
        // create returns before the item is stored, so the list is searched only once the service
        // is idle.
        pt::waitFor(items.whenIdle());
        // The id is looked up by title, as the list need not keep the id passed in. Titles
        // therefore have to differ within this test.
        for (const VaultItem& item : items.items()) {
            if (item.title() == title)
                return item.id();
        }
        ADD_FAILURE() << "not created: " << title.toStdString();
        return QString();
    };

    const QString breachedA = u"hunter2-breached"_s;
    const QString breachedB = u"letmein-breached"_s;
    // The passwords are registered before the scan with the check on, which is when the server is
    // asked about them.
    coreServicesBreachRange->breach(breachedA, 17);
    coreServicesBreachRange->breach(breachedB, 3);
    const QString forum = addLogin(u"Forum"_s, breachedA);
    const QString shop = addLogin(u"Shop"_s, breachedB);
    const QString bank = addLogin(u"Bank"_s, u"kV9#q-unseen-7f3c-Pelmora-2026"_s);
    // A login with an empty password must get no mark, and no prefix for it may reach the server.
    const QString notes = addLogin(u"No password"_s, QString());
    const auto marked = [&items] {
        QStringList out;
        for (const VaultItem& item : items.items()) {
            if (item.flags().pwned)
                out << item.title();
        }
        // Sorted, so the comparison does not depend on the order of the vault's list.
        out.sort();
        return out;
    };
    // An error counts as done too, so a failed first scan ends the wait and is reported by the
    // next check, without running into the 20 second limit.
    const auto reportDone = [&c] {
        const auto& value = c.read(watchtowerReportProvider);
        return !value.isLoading() && (value.hasValue() || value.hasError());
    };
    // The callback does nothing, since the results are read through reportDone and marked.
    auto sub = c.listen(watchtowerReportProvider, [](const auto*, const auto&) {});

    // Without the breach check nothing is asked and nothing is marked.
    ASSERT_TRUE(QTest::qWaitFor(reportDone, 20000));
    ASSERT_TRUE(c.read(watchtowerReportProvider).hasValue());
    // The server serves the whole test process and may hold earlier requests, so the loop below
    // starts at this count.
    const std::size_t before = coreServicesBreachRange->requests().size();
    EXPECT_TRUE(marked().isEmpty());

    c.set(hibpEnabledProvider, true);
    // Just after the switch the old report can still be there and look done. Waiting for a mark as
    // well ties the wait to the new scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportDone() && !marked().isEmpty(); }, 20000))
        << (c.read(watchtowerReportProvider).hasError() ? "the scan failed" : "no marks");
    EXPECT_EQ(marked(), (QStringList{u"Forum"_s, u"Shop"_s}));
    const WatchtowerReport report = c.read(watchtowerReportProvider).value();
    EXPECT_EQ(report.countOf(WatchtowerFindingKind::pwnedPassword), 2);
    for (const WatchtowerFinding& f : report.findings) {
        if (f.kind == WatchtowerFindingKind::pwnedPassword) {
            // Two findings alone would not show which items they belong to, so each id is compared
            // too.
            EXPECT_TRUE(f.itemId == forum || f.itemId == shop) << f.itemId.toStdString();
        }
    }
    EXPECT_FALSE(items.get(bank)->flags().pwned);
    EXPECT_FALSE(items.get(notes)->flags().pwned);

    // One request per distinct prefix, each with five hex digits and padding
    // asked for; no full hash, suffix or password went out.
    const std::vector<pelmora::testing::SeenRequest> requests = coreServicesBreachRange->requests();
    std::set<std::string> asked;
    for (std::size_t i = before; i < requests.size(); ++i) {
        const pelmora::testing::SeenRequest& r = requests[i];
        // "GET /range/" has 11 characters, the prefix 5 and " HTTP/1.1" 9, so the line must be 25
        // long; a sixth digit would make it 26.
        EXPECT_EQ(r.requestLine.size(), std::string("GET /range/XXXXX HTTP/1.1").size()) << r.requestLine;
        EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), "Add-Padding: true"), r.headers.end());
        // Each request is searched for all three passwords. The suffix is looked for on its own
        // because its 35 digits could be sent apart from the prefix, where a search for the full
        // hash would miss them.
        for (const QString& password : {breachedA, breachedB, u"kV9#q-unseen-7f3c-Pelmora-2026"_s}) {
            const std::string hash = coreServicesSha1(password);
            EXPECT_EQ(r.raw.find(hash), std::string::npos);
            EXPECT_EQ(r.raw.find(hash.substr(5)), std::string::npos);
            EXPECT_EQ(r.raw.find(password.toStdString()), std::string::npos);
        }
        // Position 11 is the first character after "GET /range/", so this cuts out the five
        // digits.
        asked.insert(r.requestLine.substr(11, 5));
    }
    // The password that is not breached belongs here too: the core has to ask for its prefix to
    // learn that. The login without a password adds nothing.
    const std::set<std::string> expected{coreServicesSha1(breachedA).substr(0, 5), coreServicesSha1(breachedB).substr(0, 5),
                                         coreServicesSha1(u"kV9#q-unseen-7f3c-Pelmora-2026"_s).substr(0, 5)};
    EXPECT_EQ(asked, expected);

    // Off: a scan without the check clears every mark and asks nothing.
    const std::size_t whileOn = coreServicesBreachRange->requests().size();
    c.set(hibpEnabledProvider, false);
    // The old report looks done at first here as well, so the wait also requires that the marks
    // are gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reportDone() && marked().isEmpty(); }, 20000));
    EXPECT_EQ(c.read(watchtowerReportProvider).value().countOf(WatchtowerFindingKind::pwnedPassword), 0);
    // An unchanged count shows that the scan with the check off sent no request at all.
    EXPECT_EQ(coreServicesBreachRange->requests().size(), whileOn);
}

// The application's services with the default cache clearing and the vault
// service over this core; `builds` counts how often that service is built.
std::vector<rx::Override> CoreServicesTest::defaultClearingOverrides(const QString& prefsFile, int* builds)
{
    // A fresh context with no clearItemCache hook, unlike the one in SetUp, so the default
    // clearing takes effect.
    ServiceContext ctx;
    ctx.bridge = &bridge;
    ctx.endpoint = &endpoint;
    // The file lies in the fixture's directory under a name given by the test, which keeps the
    // settings of separate containers apart.
    ctx.preferences = std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(prefsFile)));
    ctx.usageStats = UsageStatsService::load(ctx.preferences->store(), scheduler);
    ctx.clipboard = QGuiApplication::clipboard();
    ctx.logger = log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& l) { logLines << l; });
    std::vector<rx::Override> overrides = applicationServiceOverrides(ctx);
    // The factory runs when the container first builds the service, so the count shows whether
    // anything asked for it. It writes through the pointer, so the counter has to outlive the
    // container.
    overrides.push_back(rx::overrideWith(vaultServiceProvider, [this, builds](rx::Ref& ref) {
        ++*builds;
        return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger(u"[t] "_s, [](const QString&) {}));
    }));
    return overrides;
}

TEST_F(CoreServicesTest, LockingEmptiesTheItemCacheByDefault)
{
    int builds = 0;
    platform::QtScheduler qtScheduler;
    rx::Container c(qtScheduler, defaultClearingOverrides(u"p2.ini"_s, &builds));

    pt::waitFor(c.notifier(authServiceProvider).createVault(kMaster));
    auto& items = static_cast<FfiVaultService&>(c.notifier(vaultServiceProvider));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    items.create(VaultItem(VaultItemFields{.id = u"tmp"_s,
                                           .kind = ItemKind::login,
                                           .title = u"Bank"_s,
                                           .password = u"s3cret"_s,
                                           .createdAt = now,
                                           .updatedAt = now}));
    pt::waitFor(items.whenIdle());
    // Proves that the item arrived; otherwise the empty list after the lock would show nothing.
    ASSERT_EQ(items.items().size(), 1u);

    pt::waitFor(c.notifier(authServiceProvider).lock());
    // Reads through the reference taken before the lock, so the lock has to empty this very
    // service and not put a new one in its place.
    EXPECT_EQ(items.items().size(), 0u);
}

// Clearing a cache that does not exist must not create it. The test never asks for the vault
// service, so a build could only come from creating or locking the vault.
TEST_F(CoreServicesTest, LockingBuildsNoItemListThatWasNeverRead)
{
    int builds = 0;
    platform::QtScheduler qtScheduler;
    rx::Container c(qtScheduler, defaultClearingOverrides(u"p3.ini"_s, &builds));

    pt::waitFor(c.notifier(authServiceProvider).createVault(kMaster));
    pt::waitFor(c.notifier(authServiceProvider).lock());
    EXPECT_EQ(builds, 0);
    // Asks whether the service exists without building it, which a read would do.
    EXPECT_FALSE(c.exists(vaultServiceProvider));
}

// The scan runs in the core over what the vault service wrote; with the
// breach check off, a rescan clears every breach mark the list held.
TEST_F(CoreServicesTest, WatchtowerScansTheRealVaultAndClearsBreachMarksWithTheCheckOff)
{
    platform::QtScheduler qtScheduler;
    int builds = 0;
    rx::Container c(qtScheduler, defaultClearingOverrides(u"p4.ini"_s, &builds));
    pt::waitFor(c.notifier(authServiceProvider).createVault(kMaster));
    auto& items = static_cast<FfiVaultService&>(c.notifier(vaultServiceProvider));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two items share one short password, so each is both weak and reused; that is why both counts
    // below must reach at least 2.
    for (const char* id : {"a", "b"})
        items.create(VaultItem(VaultItemFields{.id = QString::fromLatin1(id),
                                               .kind = ItemKind::login,
                                               .title = QString::fromLatin1(id),
                                               .password = u"abc123"_s,
                                               .createdAt = now,
                                               .updatedAt = now}));
    pt::waitFor(items.whenIdle());
    ASSERT_EQ(items.items().size(), 2u);
    const QString first = items.items()[0].id();
    // Sets the mark by hand, as no scan with the check on runs here; without it the last check
    // would pass with nothing to clear.
    items.setPwnedFlags({first});
    ASSERT_TRUE(items.get(first)->flags().pwned);

    // The test needs the breach check off, which is what a new preferences file must give.
    ASSERT_FALSE(c.read(hibpEnabledProvider));
    auto sub = c.listen(watchtowerReportProvider, [](const auto*, const auto&) {});
    // Waits for a value only, so a scan that fails shows up as the 30 second limit running out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.read(watchtowerReportProvider).hasValue(); }, 30000));
    const WatchtowerReport report = c.read(watchtowerReportProvider).value();
    EXPECT_GE(report.countOf(WatchtowerFindingKind::weakPassword), 2);
    EXPECT_GE(report.countOf(WatchtowerFindingKind::reusedPassword), 2);
    EXPECT_LT(report.score, 100);
    EXPECT_EQ(report.countOf(WatchtowerFindingKind::pwnedPassword), 0);
    // The mark set by hand has to be gone: a finished scan replaces the old marks even when it
    // checked no password for breaches.
    EXPECT_FALSE(items.get(first)->flags().pwned);
}
