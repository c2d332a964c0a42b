// The override list both instances install, over the real core.
#include "pelmora/tests/app/entry_fixture.h"

#include "app_core/services/vault/vault_service.h"
#include "app_core/services/sync/auto_sync.h"
#include "app_core/tests/fake_services.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/vault/usage_stats_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "pelmora/app/ffi_overrides.h"
#include "pelmora/services/ffi_vault_service.h"

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Builds containers straight from the override list, without starting an instance, so tests can
// read single providers over the real core.
class FfiOverrides : public EntryFixture {
protected:
    // The preferences are opened on each call, so a value a test stored beforehand is seen. The
    // extra overrides are added after the built list, which is how the sync test puts in its
    // counting coordinator.
    std::unique_ptr<rx::Container> containerWith(bool hasVault, std::optional<bool> hasAccount,
                                                 std::vector<rx::Override> extra = {})
    {
        ServiceContext ctx;
        ctx.bridge = &setup;
        ctx.endpoint = &endpoint;
        ctx.logger = log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& l) { logLines << l; });
        auto preferences = std::make_shared<PreferencesService>(prefs());
        std::vector<rx::Override> overrides =
            buildFfiOverrides(hasVault, preferences, shared->usageStats(preferences->store()), ctx, hasAccount);
        for (rx::Override& o : extra)
            overrides.push_back(std::move(o));
        return std::make_unique<rx::Container>(scheduler, std::move(overrides));
    }

    // Uses the hub of the base class, which is constructed before this member and destroyed after
    // it.
    channels::Endpoint endpoint{hub, u"main"_s};
    // Outlives the containers, which are locals of the tests.
    platform::QtScheduler scheduler;
};

} // namespace

TEST_F(FfiOverrides, SeedsTheStartUpFlags)
{
    struct Case {
        const char* name;
        bool hasVault;
        std::optional<bool> hasAccount;
        bool expectedAccount;
    };
    // Without an account value, a vault implies an account, so the first case expects true. A
    // given value is taken as it is: the third case has an account and no vault.
    const std::vector<Case> cases = {
        {"account_not_given", true, std::nullopt, true},
        {"no_account", false, false, false},
        {"account", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = containerWith(c.hasVault, c.hasAccount);
        EXPECT_EQ(container->read(hasVaultProvider), c.hasVault);
        EXPECT_EQ(container->read(hasAccountProvider), c.expectedAccount);
        EXPECT_FALSE(container->read(isUnlockedProvider));
    }
}

// The site-icon service's address is the preference when it is a usable
// one, else the built-in address.
TEST_F(FfiOverrides, TheIconServiceAddressIsASetting)
{
    const QString builtIn = QString::fromLatin1(kDefaultIconServicePrefix);
    struct Case {
        const char* name;
        std::optional<QString> set;
        QString expected;
    };
    // The accepted address uses https and the sz and domain query. The http case differs from it
    // in the scheme alone, and the next in the query names. The blank case is stored but unusable,
    // unlike the unset one, and still ends at the built-in address.
    const Case cases[] = {
        {"unset", std::nullopt, builtIn},
        {"another service", u"https://icons.example.org/get?sz=64&domain="_s,
         u"https://icons.example.org/get?sz=64&domain="_s},
        {"plain http", u"http://icons.example.org/get?sz=64&domain="_s, builtIn},
        {"another query", u"https://icons.example.org/get?size=64&host="_s, builtIn},
        {"not an address", u"icons"_s, builtIn},
        {"blank", u"  "_s, builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one preference file, so the unset case removes the key instead of
        // relying on its absence.
        if (c.set)
            prefs()->setString(QString::fromLatin1(prefkeys::kIconServicePrefix), *c.set);
        else
            prefs()->remove(QString::fromLatin1(prefkeys::kIconServicePrefix));
        // Built after the preference is written, with a new container for each case, so no earlier
        // value is read again.
        auto container = containerWith(true, true);
        EXPECT_EQ(container->read(iconServicePrefixProvider), c.expected);
    }
}

TEST_F(FfiOverrides, TheVaultServiceLocksTheAppAndSchedulesSync)
{
    createVault();
    auto sync = std::make_shared<CountingAutoSync>();
    auto container = containerWith(true, true, {rx::overrideWithValue(autoSyncProvider,
                                                                      std::shared_ptr<AutoSyncCoordinator>(sync))});
    container->set(isUnlockedProvider, true);
    // The notifier comes back as a reference to the general service type. Casting a pointer gives
    // null on a mismatch, which the assertion can report, where casting a reference would throw.
    auto* service = dynamic_cast<FfiVaultService*>(&container->notifier(vaultServiceProvider));
    ASSERT_TRUE(service) << "the vault-core-backed service is installed";
    // Lets the work begun when the service was created end first. The vault is still open after
    // createVault(), so that work must leave the flag set.
    pelmora::testing::waitFor(service->whenIdle());
    EXPECT_TRUE(container->read(isUnlockedProvider));

    // A successful write schedules a sync.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    service->create(VaultItem(VaultItemFields{.id = u"tmp"_s,
                                              .kind = ItemKind::login,
                                              .title = u"Mail"_s,
                                              .createdAt = now,
                                              .updatedAt = now}));
    pelmora::testing::waitFor(service->whenIdle());
    // Exactly one also shows that the loading before the write scheduled nothing.
    EXPECT_EQ(sync->scheduled, 1);

    // The core locked behind the app's back: the next load locks the app.
    pelmora::testing::waitFor(bridge::lockVault(setup));
    // The lock went through the fixture's own bridge, so the service learns of it only when it
    // next asks the core.
    pelmora::testing::waitFor(service->refresh());
    pelmora::testing::waitFor(service->whenIdle());
    EXPECT_FALSE(container->read(isUnlockedProvider));
    EXPECT_TRUE(service->items().isEmpty());
    // Still 1: a load that finds the core locked must clear the items and the flag without
    // scheduling another sync.
    EXPECT_EQ(sync->scheduled, 1);
}
