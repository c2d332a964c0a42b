/*
 * Checks the providers that hand services and live settings to the app through an rx::Container.
 * Without overrides some providers refuse to be read and others give defaults;
 * preferenceSeedOverrides fills settings from a store, and bindAutoPersist writes later changes
 * back for as long as its subscriptions live. Tests confirm a write by calling prefs() again,
 * which opens the same file with a new service. The clipboard and TOTP tests put in their own
 * adapter or service, and virtual time replaces waiting for the clipboard timeout.
 */
#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/common/core_failure.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

template<typename T>
T serviceProvidersRunTask(QCoro::Task<T> task)
{
    return pelmora::testing::waitFor(std::move(task));
}

class ProvidersTest : public ::testing::Test {
protected:
    std::shared_ptr<PreferencesService> prefs()
    {
        return std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(u"p.ini"_s)));
    }

    QTemporaryDir dir;
    // Containers are locals of the tests, so they are gone before this scheduler, which they are
    // built on.
    platform::VirtualScheduler scheduler;
};

template<class P>
std::string readError(rx::Container& c, const P& provider)
{
    // Only the missing override is caught; another exception leaves the helper and fails the test.
    // A read that works returns "no error", which matches none of the expected messages.
    try {
        c.read(provider);
    } catch (const NotOverriddenError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST_F(ProvidersTest, DefaultsWithoutAnEntryPoint)
{
    rx::Container c(scheduler);
    EXPECT_EQ(readError(c, preferencesServiceProvider), "preferencesServiceProvider must be overridden by host app");
    EXPECT_EQ(readError(c, usageStatsServiceProvider), "usageStatsServiceProvider must be overridden by host app");
    EXPECT_EQ(readError(c, autoLockServiceProvider), "autoLockServiceProvider must be overridden by host app");
    EXPECT_EQ(readError(c, authServiceProvider), "authServiceProvider must be overridden by the host app");

    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::system);
    EXPECT_EQ(c.read(autoLockTimeoutProvider), AutoLockTimeout::fiveMinutes);
    EXPECT_EQ(c.read(clipboardClearSecondsProvider), kDefaultClipboardClearSeconds);
    EXPECT_EQ(c.read(localeProvider), AppLocale::zh);
    // True here although an empty store seeds false. AnUnseededSettingHoldsWhatAnEmptyStoreGives
    // does not compare this provider.
    EXPECT_TRUE(c.read(introSeenProvider));
    EXPECT_FALSE(c.read(isUnlockedProvider));
    EXPECT_EQ(c.read(launchAtLoginProvider), std::nullopt);

    EXPECT_EQ(serviceProvidersRunTask(c.future(appVersionInfoProvider)).version, u"0.1.0-stub"_s);
    EXPECT_EQ(serviceProvidersRunTask(c.future(appVersionInfoProvider)).auxText5, u"0.1.0-stub"_s);
    EXPECT_EQ(serviceProvidersRunTask(c.future(currentVaultIdProvider)), u"default"_s);
    EXPECT_TRUE(serviceProvidersRunTask(c.future(vaultListProvider)).isEmpty());
    EXPECT_EQ(serviceProvidersRunTask(c.future(biometricCapabilityProvider)), BiometricCapability{});
}

TEST_F(ProvidersTest, SeedsComeFromTheStoreIncludingZero)
{
    {
        auto p = prefs();
        serviceProvidersRunTask(p->setClipboardClearSeconds(0));
        serviceProvidersRunTask(p->setLocale(AppLocale::en));
        serviceProvidersRunTask(p->setAutoLockTimeout(AutoLockTimeout::oneHour));
    }
    rx::Container c(scheduler, preferenceSeedOverrides(prefs()));
    EXPECT_EQ(c.read(clipboardClearSecondsProvider), 0);
    EXPECT_EQ(c.read(localeProvider), AppLocale::en);
    EXPECT_EQ(c.read(autoLockTimeoutProvider), AutoLockTimeout::oneHour);
    EXPECT_FALSE(c.read(introSeenProvider)) << "an empty store seeds false, not the provider's true";
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::system);
    EXPECT_NE(c.read(preferencesServiceProvider), nullptr);
}

// A live setting holds one default: the same whether or not a store seeded it.
TEST_F(ProvidersTest, AnUnseededSettingHoldsWhatAnEmptyStoreGives)
{
    rx::Container unseeded(scheduler);
    rx::Container seeded(scheduler, preferenceSeedOverrides(prefs()));
    // The two containers are compared with each other, not with fixed values, so a default changed
    // in just one place fails here.
    EXPECT_EQ(unseeded.read(clipboardClearSecondsProvider), seeded.read(clipboardClearSecondsProvider));
    EXPECT_EQ(unseeded.read(autoLockTimeoutProvider), seeded.read(autoLockTimeoutProvider));
    EXPECT_EQ(unseeded.read(themeModeProvider), seeded.read(themeModeProvider));
    EXPECT_EQ(unseeded.read(localeProvider), seeded.read(localeProvider));
    EXPECT_EQ(unseeded.read(hibpEnabledProvider), seeded.read(hibpEnabledProvider));
    EXPECT_EQ(unseeded.read(hotkeyChoiceProvider), seeded.read(hotkeyChoiceProvider));
}

TEST_F(ProvidersTest, AutoPersistWritesLaterChangesInOrder)
{
    auto p = prefs();
    rx::Container c(scheduler, preferenceSeedOverrides(p));
    QStringList log;
    // The returned subscriptions have to be kept for as long as changes should be written; the end
    // of this test clears them to show that.
    auto subs = bindAutoPersist(c, p, log::Logger(u"[t] "_s, [&log](const QString& l) { log.append(l); }));
    EXPECT_FALSE(p->store()->contains(QString::fromLatin1(prefkeys::kThemeMode))) << "the held value is not written";

    c.set(themeModeProvider, ThemeMode::dark);
    // There is no wait between the change and this read, so the write has to be in the file when
    // set() returns. The second change then has to replace the first: dark, then light.
    EXPECT_EQ(prefs()->themeMode(), ThemeMode::dark);
    c.set(themeModeProvider, ThemeMode::light);
    EXPECT_EQ(prefs()->themeMode(), ThemeMode::light);

    c.set(clipboardClearSecondsProvider, 0);
    c.set(autoLockTimeoutProvider, AutoLockTimeout::never);
    c.set(localeProvider, AppLocale::en);
    c.set(hibpEnabledProvider, true);
    c.set(hibpExplainerShownProvider, true);
    c.set(hotkeyChoiceProvider, HotkeyChoice::ctrlOptCmdBackslash);
    // One new service reads all six changes, which also shows that a write for one setting leaves
    // the others in place.
    const auto reread = prefs();
    EXPECT_EQ(reread->clipboardClearSeconds(), 0);
    EXPECT_EQ(reread->autoLockTimeout(), AutoLockTimeout::never);
    EXPECT_EQ(reread->locale(), AppLocale::en);
    EXPECT_TRUE(reread->hibpEnabled());
    EXPECT_TRUE(reread->hibpExplainerShown());
    EXPECT_EQ(reread->store()->getString(QString::fromLatin1(prefkeys::kHotkeyChoice)), u"ctrl-opt-cmd-bsl"_s);

    // Settings outside the seven are the screens' to write.
    c.set(introSeenProvider, true);
    EXPECT_FALSE(prefs()->introSeen());
    EXPECT_TRUE(log.isEmpty());

    subs.clear();
    // Dark is set, but light must remain in the file as the last value written while the
    // subscriptions were alive.
    c.set(themeModeProvider, ThemeMode::dark);
    EXPECT_EQ(prefs()->themeMode(), ThemeMode::light) << "writes end with the subscriptions";
}

TEST_F(ProvidersTest, AFailedAutoPersistKeepsTheValueAndLogs)
{
    // A regular file takes the place of the directory p.ini would need, so no write can succeed.
    // Seeding from this store still has to work.
    QFile blocker(dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto p = std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(u"blocker/p.ini"_s)));
    rx::Container c(scheduler, preferenceSeedOverrides(p));
    QStringList log;
    auto subs = bindAutoPersist(c, p, log::Logger(u"[t] "_s, [&log](const QString& l) { log.append(l); }));
    c.set(themeModeProvider, ThemeMode::dark);
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::dark);
    // set() must return normally and leave the new value in place, with the failure reported in
    // one log line. ASSERT ends the test before log[0] is read from an empty list.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(u"[t] preference write failed (pref.theme_mode): "_s)) << log[0].toStdString();
}

TEST_F(ProvidersTest, SensitiveClipboardFlagFollowsTheService)
{
    auto memory = std::make_shared<MemoryClipboardAdapter>();
    rx::Container c(scheduler, {rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(memory))});
    std::vector<bool> seen;
    auto sub = c.listen(hasSensitiveClipboardProvider, [&seen](const bool*, const bool& next) { seen.push_back(next); });
    EXPECT_FALSE(c.read(hasSensitiveClipboardProvider));

    auto service = c.read(clipboardSecurityServiceProvider);
    serviceProvidersRunTask(service->copySensitive(u"one"_s, 30));
    EXPECT_TRUE(c.read(hasSensitiveClipboardProvider));
    serviceProvidersRunTask(service->copySensitive(u"two"_s, 30));
    memory->replaceExternally(u"someone else"_s);
    // The copies ask for 30 seconds and the scheduler counts in milliseconds. By now the clipboard
    // holds foreign text, which has to be left alone, yet the flag must still drop.
    scheduler.advance(30'000);
    EXPECT_FALSE(c.read(hasSensitiveClipboardProvider)) << "false after the clear even though nothing was emptied";
    // The listener gets neither the initial false nor a second true for the second copy: only
    // changes are reported.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(memory->text(), u"someone else"_s);
}

namespace {

class ScriptedTotp final : public TotpService {
public:
    QCoro::Task<TotpResult> generate(QString secret) override
    {
        // Counted before the check, so rejected secrets count as calls too.
        ++calls;
        if (secret.contains(QLatin1Char('!')))
            throw CoreFailureError(CoreErrorKind::invalidInput, "not base32");
        co_return TotpResult{u"000000"_s, 10, 30, 6};
    }
    int calls = 0;
};

} // namespace

TEST_F(ProvidersTest, TotpSecretValidity)
{
    {
        rx::Container c(scheduler);
        EXPECT_TRUE(serviceProvidersRunTask(c.future(totpSecretValidProvider(u"whatever"_s))))
            << "the placeholder accepts every non-blank secret";
        EXPECT_FALSE(serviceProvidersRunTask(c.future(totpSecretValidProvider(u"   "_s))));
    }
    auto totp = std::make_shared<ScriptedTotp>();
    rx::Container c(scheduler, {rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(totp))});
    EXPECT_FALSE(serviceProvidersRunTask(c.future(totpSecretValidProvider(u" \t"_s))));
    EXPECT_EQ(totp->calls, 0);
    EXPECT_TRUE(serviceProvidersRunTask(c.future(totpSecretValidProvider(u"JBFHX9CSUMMI2IFV"_s))));
    EXPECT_FALSE(serviceProvidersRunTask(c.future(totpSecretValidProvider(u"bad!"_s))));
    // The blank secret did not reach the service; the accepted and the rejected one make two.
    EXPECT_EQ(totp->calls, 2);
}
