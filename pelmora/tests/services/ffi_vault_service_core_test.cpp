// FfiVaultService over the real vault core, reached through the real bridge
// from the symbols of this process, as the application reaches it.
#include "pelmora/services/ffi_vault_mapping.h"
#include "pelmora/services/ffi_vault_loader.h"
#include "pelmora/services/ffi_vault_service.h"

#include "pelmora/tests/services/vault_item_samples.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "bridge_wire/wipe.h"
#include "platform/clock/scheduler.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/memory_scan.h"
#include "platform/testing/wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

// Passed to createVault in SetUp, which leaves the core unlocked. No test unlocks again after
// locking the core, so nothing else needs it.
constexpr char kFfiVaultServiceCoreMaster[] = "correct horse battery staple";

// Fixture that gives each test a new vault in its own temporary directory and an FfiVaultService
// built by a container. Tests write through the service, which shows the change at once and lets
// the core catch up, then call settle() and compare the service's list with what the core stored.
// Calls made straight on the bridge go behind the service's back, which is how the tests stage
// conflicts, missing items and a locked core. The service reports back through two counters and a
// list of log lines that live in the fixture.
class FfiVaultServiceCore : public ::testing::Test {
protected:
    // The order matters: the core must point at the temporary directory before the bridge starts
    // on it, and the active vault is named before the master password creates it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};  // fast key derivation, tests only
        // processCore() is one object for the whole process, so each test repoints it at its own
        // directory instead of making a new core.
        core::processCore().reconfigure(config);
        pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pt::waitFor(bridge::setActiveVault(bridge, "default"));
        pt::waitFor(bridge::createVault(bridge, kFfiVaultServiceCoreMaster));

        // The override makes the container build the service over this fixture's bridge, with
        // callbacks that count successful writes and lock requests and a logger that collects
        // lines. The lambdas capture the fixture, so the container must go before the fixture's
        // members do.
        container = std::make_unique<rx::Container>(
            scheduler, std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
                return std::make_unique<FfiVaultService>(
                    ref, bridge, [this] { ++mutations; }, [this] { ++lockCalls; },
                    log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& line) { logLines << line; }));
            })});
        // The cast down holds because the override above returns an FfiVaultService for this
        // provider. The container keeps ownership.
        service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        // Waits out whatever the service started when it was built, so a test begins with an idle
        // service and its first reload is one it caused itself.
        settle();
    }

    // The container goes first, and the service with it, while the bridge and the members its
    // callbacks write to still exist. After this the service pointer dangles.
    void TearDown() override
    {
        container.reset();
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};
        core::processCore().reconfigure(config);  // keys dropped before the directory goes
    }

    // Writes return before the core has answered, so a test calls this before it looks at stored
    // state, failures or the mutation count. Without it the checks would see the optimistic list.
    void settle() { pt::waitFor(service->whenIdle()); }
    // Another vault; "default" stays the active one.
    void addVault(const char* id)
    {
        // The same text serves as both arguments, so tests can use one string for the vault
        // throughout.
        pt::waitFor(bridge::createNamedVault(bridge, id, id));
        pt::waitFor(bridge::setActiveVault(bridge, "default"));
    }

    // Looks in the service's cached list, not in the core. Tests find items by title because the
    // core replaces the provisional id given to create(). The first match wins, so titles have to
    // be unique within a test.
    std::optional<VaultItem> byTitle(const QString& title) const
    {
        for (const VaultItem& item : service->items()) {
            if (item.title() == title)
                return item;
        }
        return std::nullopt;
    }
    // Reads the whole item from the core. If the service answers none, value() throws and the test
    // ends there.
    VaultItem full(const QString& id) { return pt::waitFor(service->fetchDetail(id)).value(); }
    // Holds no value as long as no failure notice is up. It is read from the container at each
    // call, so a test sees the notice as it stands now.
    const std::optional<VaultMutationFailure>& lastFailure() { return container->read(vaultMutationFailureProvider); }

    // A login created through the service, read back from the core.
    VaultItem addLogin(const QString& title, const QString& password, std::optional<QString> vaultId = std::nullopt)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The id is a placeholder that the core replaces. Without a vaultId the item lands in the
        // active vault, "default".
        service->create(VaultItem(VaultItemFields{.id = u"tmp"_s,
                                                  .kind = ItemKind::login,
                                                  .title = title,
                                                  .password = password,
                                                  .createdAt = now,
                                                  .updatedAt = now,
                                                  .vaultId = std::move(vaultId)}));
        // The title lookup below must see the core's row, with its real id and version; before the
        // reload it would return the draft with id "tmp".
        settle();
        return byTitle(title).value();
    }

    // What the service reports into outlives the bridge: destroying the bridge
    // fails its waiting calls, and their handlers may still log.
    int mutations = 0;
    // Counts how often the service asked the application to lock, which it does when the core
    // answers that it is not unlocked. Calling clearOnLock() does not raise it.
    int lockCalls = 0;
    QStringList logLines;
    // Declared before the bridge, so it is destroyed after it and the directory outlasts the
    // bridge that works on files in it.
    QTemporaryDir dir;
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    // Declared after the bridge and the scheduler it depends on, so even without TearDown it would
    // be destroyed before them.
    std::unique_ptr<rx::Container> container;
    // Borrowed from the container; valid from SetUp until TearDown resets the container.
    FfiVaultService* service = nullptr;
};

// Sends one sample of each kind through create, full read, update and a second full read, so a
// field lost in either direction of the mapping shows up under the name of its kind.
TEST_F(FfiVaultServiceCore, EveryKindSurvivesCreateReadEditRead)
{
    const std::vector<VaultItem> samples = pt::sampleItemsOfEveryKind();
    for (const VaultItem& sample : samples)
        service->create(sample);
    // All creates are issued before this single wait, so the writes also have to queue up behind
    // each other without loss.
    settle();
    // The mutation callback runs once per successful write, not once per reload.
    EXPECT_EQ(mutations, int(samples.size()));
    EXPECT_FALSE(lastFailure());

    for (const VaultItem& sample : samples) {
        SCOPED_TRACE(itemKindName(sample.kind()).toStdString());
        const std::optional<VaultItem> row = byTitle(sample.title());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->kind(), sample.kind());
        EXPECT_NE(row->id(), sample.id());  // the core's id, not the provisional one
        const VaultItem read = full(row->id());
        EXPECT_EQ(read.username(), sample.username());
        EXPECT_EQ(read.password(), sample.password());
        EXPECT_EQ(read.totp(), sample.totp());
        EXPECT_EQ(read.urls(), sample.urls());
        EXPECT_EQ(read.notes(), sample.notes());
        EXPECT_EQ(read.extra(), sample.extra()) << read.extra().keys().join(u',').toStdString();
        EXPECT_EQ(read.customFields(), sample.customFields());

        // Edit what the kind holds, then read again.
        ExtraFields extra = read.extra();
        // Rewrites the value of the first extra field under its own key, so the edit stays within
        // what the kind holds. A kind without extra fields is left with none.
        if (!extra.isEmpty())
            extra.insert(extra.keys().constFirst(), extra.entries().constFirst().second + u" edited"_s);
        QList<CustomField> fields = read.customFields();
        // Position 0 asks for a number to be assigned. The field goes behind the sample's two, so
        // it is expected back at index 2 with position 1000.
        fields.append({u"Added"_s, CustomFieldType::multiline, u"a\nb"_s, 0});
        const VaultItem edited = read.copyWith({.title = sample.title() + u" (edited)"_s,
                                                .notes = u"new notes"_s,
                                                .extra = extra,
                                                .customFields = fields});
        service->update(edited);
        settle();
        // The streamed text is evaluated only if the assertion fails, that is, when the optional
        // holds a failure to dereference. The same pattern is used further down.
        ASSERT_FALSE(lastFailure()) << lastFailure()->errorText.toStdString();
        const VaultItem reread = full(row->id());
        EXPECT_EQ(reread.title(), edited.title());
        // Username and password were not named in copyWith, so the update has to carry them over
        // unchanged instead of blanking them.
        EXPECT_EQ(reread.username(), sample.username());
        EXPECT_EQ(reread.password(), sample.password());
        EXPECT_EQ(reread.notes(), u"new notes"_s);
        EXPECT_EQ(reread.extra(), extra);
        ASSERT_EQ(reread.customFields().size(), 3);
        EXPECT_EQ(reread.customFields()[2].label, u"Added"_s);
        EXPECT_EQ(reread.customFields()[2].value, u"a\nb"_s);
        EXPECT_EQ(reread.customFields()[2].position, 1000);  // a position below 1 was numbered
    }
}

// Follows the provisional id: get() finds "draft-1" straight after create(), and after the reload
// the same item exists only under the core's id.
TEST_F(FfiVaultServiceCore, CreateShowsTheItemAtOnceAndTheCoresItemAfterTheReload)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const VaultItem draft(VaultItemFields{.id = u"draft-1"_s, .kind = ItemKind::password,
                                          .title = u"Router"_s, .password = u"pw"_s,
                                          .createdAt = now, .updatedAt = now});
    EXPECT_TRUE(service->create(draft) == draft);
    EXPECT_TRUE(service->get(u"draft-1"_s));
    settle();
    EXPECT_FALSE(service->get(u"draft-1"_s));
    const auto stored = byTitle(u"Router"_s);
    ASSERT_TRUE(stored);
    // The draft named no vault; the stored row shows the active one.
    EXPECT_EQ(stored->vaultId(), u"default"_s);
    EXPECT_EQ(mutations, 1);
}

// Each write carries the version it expects to change. If both toggles sent the version of the row
// as first loaded, the core would refuse the second as a version conflict, so the service has to
// let the second follow the result of the first.
TEST_F(FfiVaultServiceCore, TogglingAFavouriteTwiceQuicklyIsTwoTogglesWithoutAConflict)
{
    const VaultItem item = addLogin(u"Mail"_s, u"pw"_s);
    ASSERT_FALSE(item.favorite());
    const int before = mutations;
    service->toggleFavorite(item.id());
    service->toggleFavorite(item.id());
    // The cached row goes false, true, false before the core has answered either call.
    EXPECT_FALSE(service->get(item.id())->favorite());  // both already shown
    settle();
    EXPECT_FALSE(lastFailure()) << lastFailure()->errorText.toStdString();
    EXPECT_EQ(mutations - before, 2);
    const VaultItem after = service->get(item.id()).value();
    EXPECT_FALSE(after.favorite());
    // The flag alone would look the same if both toggles had been dropped, so the version proves
    // it: from v to v + 2.
    EXPECT_EQ(after.version(), item.version() + 2);  // both reached the core

    // Three quick writes of different kinds to one item also go through in order.
    service->toggleFavorite(item.id());
    service->addTag(item.id(), u"ai-readable"_s);
    service->setWatchtowerIgnored(item.id(), true);
    settle();
    EXPECT_FALSE(lastFailure());
    const VaultItem last = service->get(item.id()).value();
    // The two toggles above left the flag false, so this third one leaves it true.
    EXPECT_TRUE(last.favorite());
    EXPECT_EQ(last.tags(), QStringList{"ai-readable"});
    EXPECT_TRUE(last.watchtowerIgnored());
}

TEST_F(FfiVaultServiceCore, AFailedWriteRaisesAFailureNoticeAndTheReloadUndoesIt)
{
    // The item is gone behind the service's back: the write fails.
    const VaultItem victim = addLogin(u"Victim"_s, u"pw"_s);
    // Deleted through the bridge, so the service still lists the row and has no reason to refuse
    // the toggle itself; the failure has to come from the core.
    pt::waitFor(bridge::permanentlyDeleteItem(bridge, victim.id().toStdString(), std::string("default")));
    const int mutationsBefore = mutations;
    service->toggleFavorite(victim.id());
    EXPECT_TRUE(service->get(victim.id())->favorite());  // optimistic
    settle();
    ASSERT_TRUE(lastFailure());
    EXPECT_EQ(lastFailure()->operation, VaultWriteOperation::toggleFavorite);
    EXPECT_EQ(lastFailure()->itemId, victim.id());
    // The notice carries the title because the reload removes the row, after which the title could
    // no longer be looked up by id.
    EXPECT_EQ(lastFailure()->itemTitle, u"Victim"_s);
    EXPECT_TRUE(lastFailure()->errorText.startsWith(u"FfiError.notFound"_s)) << lastFailure()->errorText.toStdString();
    EXPECT_TRUE(lastFailure()->error);
    EXPECT_EQ(mutations, mutationsBefore);  // no sync scheduled for a failed write
    EXPECT_FALSE(service->get(victim.id()));  // the reload shows what is stored
    EXPECT_TRUE(logLines.filter(u"[Pelmora] vault mutation failed: FfiError.notFound()"_s).size() == 1)
        << logLines.join(u'\n').toStdString();
}

// The counterpart of the quick toggles: the service lines up its own writes, but a change it did
// not make must not be overwritten unnoticed.
TEST_F(FfiVaultServiceCore, AStaleEditorStillConflictsAndIsReported)
{
    const VaultItem item = addLogin(u"Shop"_s, u"pw"_s);
    // Taken before the outside change, so it keeps the version that this change makes out of date.
    const VaultItem editorCopy = full(item.id());
    // Changed behind the service's back (another window, a sync): not the app's own write.
    auto change = bridge::setFavorite(bridge, item.id().toStdString(), true, std::uint32_t(item.version()),
                                      std::string("default"));
    pt::waitFor(std::move(change));

    service->update(editorCopy.copyWith({.title = u"Shop 2"_s}));
    settle();
    ASSERT_TRUE(lastFailure());
    EXPECT_EQ(lastFailure()->operation, VaultWriteOperation::update);
    EXPECT_TRUE(lastFailure()->errorText.startsWith(u"FfiError.versionConflict("_s));
    // After the refused update the reload shows the outsider's result: the old title together with
    // the favourite flag set over the bridge.
    const VaultItem stored = service->get(item.id()).value();
    EXPECT_EQ(stored.title(), u"Shop"_s);
    EXPECT_TRUE(stored.favorite());
}

// The core stays unlocked here, so the request sent before clearOnLock() succeeds and returns real
// rows. Dropping them is up to the service; showing them would refill the list of a locked
// application.
TEST_F(FfiVaultServiceCore, ALoadReplyAfterALockIsDropped)
{
    addLogin(u"Secret"_s, u"pw"_s);
    ASSERT_EQ(service->items().size(), 1);

    auto reload = service->refresh();  // the request is out; its reply not yet in
    service->clearOnLock();
    EXPECT_TRUE(service->items().isEmpty());
    pt::waitFor(std::move(reload));
    settle();
    EXPECT_TRUE(service->items().isEmpty());  // the reply from before the lock is dropped
    // clearOnLock() is how the service is told of a lock. It does not call the lock callback in
    // turn.
    EXPECT_EQ(lockCalls, 0);

    pt::waitFor(service->refresh());  // a load after the lock fills the list again
    EXPECT_EQ(service->items().size(), 1);
}

// Being locked is treated as a state, not an error: a refresh, a write and a full read that meet a
// locked core each lead to a lock request, and none leaves a log line or a failure notice.
TEST_F(FfiVaultServiceCore, NotUnlockedEmptiesTheCacheAndLocksWithoutALog)
{
    addLogin(u"Secret"_s, u"pw"_s);
    logLines.clear();
    // Locks only the core. The service is not told and finds out from the answer to the refresh
    // that follows.
    pt::waitFor(bridge::lockVault(bridge));
    pt::waitFor(service->refresh());
    EXPECT_TRUE(service->items().isEmpty());
    EXPECT_EQ(lockCalls, 1);
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join(u'\n').toStdString();

    // A write while locked: the app locks, and no notice names the item.
    service->create(VaultItem(VaultItemFields{.id = u"n"_s, .title = u"New"_s}));
    settle();
    EXPECT_FALSE(lastFailure());
    // A lower bound, because the write and a reload after it may each meet the locked core and ask
    // for the lock.
    EXPECT_GE(lockCalls, 2);
    // Set back to a known value, so the exact count below does not depend on how many requests the
    // write above caused.
    lockCalls = 1;
    logLines.clear();

    // A full read while locked answers none and locks again.
    EXPECT_FALSE(pt::waitFor(service->fetchDetail(u"anything"_s)));
    EXPECT_EQ(lockCalls, 2);
    EXPECT_TRUE(logLines.isEmpty());
}

// The notice names an item, so it has to vanish with the list when the application locks.
TEST_F(FfiVaultServiceCore, ALockClearsAShownFailureNotice)
{
    const VaultItem victim = addLogin(u"Gone"_s, u"pw"_s);
    pt::waitFor(bridge::permanentlyDeleteItem(bridge, victim.id().toStdString(), std::string("default")));
    service->toggleFavorite(victim.id());
    settle();
    ASSERT_TRUE(lastFailure());
    // Only the service is told of the lock; the core stays open, so the notice disappears through
    // clearOnLock() alone.
    service->clearOnLock();
    EXPECT_FALSE(lastFailure());
}

// Checks which items count as weak, reused or expiring: reuse is found across vaults, archived
// items are still checked for weakness, and trashed or ignored ones drop out.
TEST_F(FfiVaultServiceCore, DerivedHealthDataAcrossVaults)
{
    addVault("second");
    const VaultItem a = addLogin(u"A"_s, u"shared-password-1"_s);
    const VaultItem b = addLogin(u"B"_s, u"shared-password-1"_s, u"second"_s);
    const VaultItem weak = addLogin(u"Weak"_s, u"0123456789"_s);
    EXPECT_EQ(b.vaultId(), u"second"_s);
    EXPECT_TRUE(service->isReused(*service->get(a.id())));
    EXPECT_TRUE(service->isReused(*service->get(b.id())));
    // Counts items, not shared passwords: one password in two logins gives 2.
    EXPECT_EQ(service->reusedCount(), 2);
    EXPECT_TRUE(service->isWeak(*service->get(weak.id())));
    EXPECT_FALSE(service->isWeak(*service->get(a.id())));  // 17 characters

    // An archived login stays weak; a trashed one is in no check and leaves
    // the other copy of its password alone.
    service->setArchived(weak.id(), true);
    service->deleteItem(b.id());
    settle();
    EXPECT_TRUE(service->isWeak(*service->get(weak.id())));
    EXPECT_EQ(service->weakCount(), 1);
    // Of the three logins only "A" is counted: "Weak" is archived and "B" is in the trash.
    EXPECT_EQ(service->total(), 1);
    // With "B" in the trash, "A" is the only checked login left with that password, so it is no
    // longer reused.
    EXPECT_FALSE(service->isReused(*service->get(a.id())));

    // Expiry: a passport expiring within 30 days, one far out.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto passport = [&](const QString& title, const QString& expires) {
        service->create(VaultItem(VaultItemFields{.id = u"p"_s, .kind = ItemKind::passport,
                                                  .title = title, .createdAt = now, .updatedAt = now,
                                                  .extra = {{u"number"_s, u"X1"_s},
                                                            {u"expires_at"_s, expires}}}));
    };
    // One date lies 10 days ahead, inside the 30-day window, the other 400 days ahead and outside
    // it. They are written in two forms, one with dashes and padded numbers, one with slashes and
    // unpadded ones.
    passport(u"Soon"_s, now.addDays(10).toString(u"yyyy-MM-dd"_s));
    passport(u"Later"_s, now.addDays(400).toString(u"yyyy/M/d"_s));
    settle();
    EXPECT_TRUE(service->isExpiring(*byTitle(u"Soon"_s)));
    EXPECT_FALSE(service->isExpiring(*byTitle(u"Later"_s)));
    EXPECT_EQ(service->expiringCount(), 1);

    // Ignored items are in no check.
    service->setWatchtowerIgnored(byTitle(u"Soon"_s)->id(), true);
    settle();
    EXPECT_EQ(service->expiringCount(), 0);
}

// A vault large enough that its list, derived table, search index and health
// report are let go off the GUI thread: a lock still empties every one of
// them at once, a derived pass the lock overtakes leaves nothing behind, and
// the next load brings everything back whole.
TEST_F(FfiVaultServiceCore, ALargeVaultLetGoAtALockComesBackWholeAfterIt)
{
    // Tied to the list's own threshold, so the test stays above it if the constant changes. The
    // search below expects one hit for "Site 1111", so the title must exist while "Site 11110"
    // must not.
    constexpr int kItems = int(VaultItemList::kFreeAsideMinItems) + 200;
    std::string csv = "name,url,username,password,note\n";
    for (int i = 0; i < kItems; ++i) {
        // The first matching rule wins: 15 divides by both 5 and 3 and gets "short15", 3 gets the
        // shared password, and 1 gets "long password number 1".
        const std::string n = std::to_string(i);
        // Every third shares a password; every fifth is short.
        const std::string password = i % 5 == 0 ? "short" + n : i % 3 == 0 ? "shared password for many" : "long password number " + n;
        csv += "Site " + n + ",https://site" + n + ".example/login,user" + n + "," + password + ",\n";
    }
    // The import goes straight to the core, so the service knows nothing of the rows until the
    // refresh below.
    ASSERT_EQ(pt::waitFor(bridge::importBrowserCsv(bridge, csv)).imported, std::uint32_t(kItems));
    pt::waitFor(service->refresh());
    // The refresh is done once the list is in; the counts and the search index come from a later
    // pass, which this waits for.
    settle();
    ASSERT_EQ(service->items().size(), kItems);
    // Taken before the health report is applied, so it holds no breach mark. The comparison at the
    // end relies on that.
    const VaultService::Counts loaded = service->counts();
    EXPECT_EQ(loaded.total, kItems);
    EXPECT_GT(loaded.weak, 0);
    EXPECT_GT(loaded.reused, 0);

    WatchtowerReport report;
    report.findings = {{service->items()[0].id(), WatchtowerFindingKind::pwnedPassword}};
    report.issueCount = 1;
    service->applyHealthReport(report);
    ASSERT_TRUE(service->healthReport());
    EXPECT_EQ(service->counts().pwned, 1);
    const QString searched = u"Site 1111"_s;
    ASSERT_EQ(service->list({.query = searched}).size(), 1u);

    // The lock overtakes the derived pass of a reload whose list is in.
    pt::waitFor(service->refresh());
    // No settle() before this line: waiting would let the derived pass finish, and the lock would
    // no longer overtake it.
    service->clearOnLock();
    // Run twice: right after the lock, to show that everything empties at once, and again after
    // settle(), when an overtaken pass would have had its chance to publish.
    const auto emptied = [&] {
        EXPECT_TRUE(service->items().isEmpty());
        EXPECT_FALSE(service->healthReport());
        EXPECT_EQ(service->counts(), VaultService::Counts{});
        EXPECT_TRUE(service->list({.query = searched}).empty());
    };
    emptied();
    settle();
    emptied();

    pt::waitFor(service->refresh());
    settle();
    ASSERT_EQ(service->items().size(), kItems);
    VaultService::Counts back = loaded;
    // Equality with the counts from before the report also shows that the lock dropped the report
    // for good, since a reload alone does not bring it back.
    EXPECT_EQ(service->counts(), back) << "the derived data came back, the breach mark did not";
    EXPECT_EQ(service->list({.query = searched}).size(), 1u);
}

// The item lives outside the active vault, so a write that lost its vaultId would be sent to
// "default", where the core has no such item.
TEST_F(FfiVaultServiceCore, UpdatingAFullItemOfAnotherVaultKeepsItsVault)
{
    addVault("second");
    const VaultItem item = addLogin(u"Elsewhere"_s, u"pw"_s, u"second"_s);
    const VaultItem detail = full(item.id());
    EXPECT_EQ(detail.vaultId(), u"second"_s); // the full item carries the vault of its list row

    const VaultItem local = service->update(detail.copyWith({.title = u"Elsewhere 2"_s}));
    // The optimistic row must keep the vault too, because the toggle below is issued from that
    // row.
    EXPECT_EQ(local.vaultId(), u"second"_s);
    service->toggleFavorite(item.id());  // before the reload: still reaches the right vault
    settle();
    EXPECT_FALSE(lastFailure()) << lastFailure()->errorText.toStdString();
    const VaultItem stored = service->get(item.id()).value();
    EXPECT_EQ(stored.title(), u"Elsewhere 2"_s);
    EXPECT_TRUE(stored.favorite());
    EXPECT_EQ(stored.vaultId(), u"second"_s);
}

// Takes one item through its whole life. Checks placed before settle() show what the service
// displays at once, those after it what the core stored.
TEST_F(FfiVaultServiceCore, TrashArchiveTagsUseAndErase)
{
    const VaultItem item = addLogin(u"Life"_s, u"pw"_s);
    service->deleteItem(item.id());
    EXPECT_TRUE(service->get(item.id())->deletedAt());
    settle();
    EXPECT_TRUE(service->get(item.id())->deletedAt());
    EXPECT_EQ(service->trashCount(), 1);
    service->restore(item.id());
    settle();
    EXPECT_FALSE(service->get(item.id())->deletedAt());

    service->setArchived(item.id(), true);
    settle();
    EXPECT_TRUE(service->get(item.id())->archivedAt());
    service->setArchived(item.id(), false);
    EXPECT_TRUE(service->get(item.id())->archivedAt());  // un-archiving waits for the reload
    settle();
    EXPECT_FALSE(service->get(item.id())->archivedAt());

    service->addTag(item.id(), u"ai-readable"_s);
    settle();
    EXPECT_EQ(service->aiReadableCount(), 1);
    service->removeTag(item.id(), u"ai-readable"_s);
    settle();
    EXPECT_EQ(service->aiReadableCount(), 0);

    const int before = mutations;
    pt::waitFor(service->recordUse(item.id()));
    EXPECT_TRUE(service->get(item.id())->lastUsedAt());
    EXPECT_EQ(mutations, before);  // a use is not a change to sync
    // The reload replaces the cached row, so the time of use seen afterwards comes from the core
    // and not from the local update.
    pt::waitFor(service->refresh());
    EXPECT_TRUE(service->get(item.id())->lastUsedAt());

    service->permanentlyDelete(item.id());
    EXPECT_FALSE(service->get(item.id()));
    settle();
    EXPECT_FALSE(service->get(item.id()));
    EXPECT_FALSE(lastFailure());
}

// Covers the calls that the service passes on to the core and whose answers it returns through a
// future.
TEST_F(FfiVaultServiceCore, ForwardsToTheCore)
{
    const VaultItem item = addLogin(u"Docs"_s, u"pw"_s);

    // Full-content search by what only the full item holds.
    service->update(full(item.id()).copyWith(
        {.customFields = QList<CustomField>{{u"Where"_s, CustomFieldType::text, u"the blue folder"_s, 1}}}));
    settle();
    // The query is trimmed before the search, so the padded text still finds "the blue folder". A
    // query of blanks alone finds nothing instead of matching every item.
    EXPECT_EQ(pt::waitFor(service->searchDeepIds(u"  blue folder "_s)), QSet<QString>{item.id()});
    EXPECT_TRUE(pt::waitFor(service->searchDeepIds(u"   "_s)).isEmpty());

    // History of the update above; a saved version read and restored.
    const auto history = pt::waitFor(service->listHistory(item.id()));
    ASSERT_FALSE(history.empty());
    const auto old = pt::waitFor(service->getHistoryDetail(item.id(), history.front().version));
    ASSERT_TRUE(old);
    const VaultItem restored = pt::waitFor(service->restoreVersion(item.id(), history.front().version));
    EXPECT_EQ(restored.id(), item.id());
    EXPECT_FALSE(pt::waitFor(service->getHistoryDetail(item.id(), 999)));  // logged, none

    // Attachments.
    const QByteArray bytes("attached \x00 bytes", 16);
    const AttachmentMeta meta =
        pt::waitFor(service->addAttachment(item.id(), bytes, u"a.bin"_s, u"application/octet-stream"_s));
    EXPECT_EQ(meta.fileName, u"a.bin"_s);
    EXPECT_EQ(meta.size, 16);
    EXPECT_EQ(full(item.id()).attachments().size(), 1);
    EXPECT_EQ(pt::waitFor(service->readAttachment(item.id(), meta.id)), bytes);
    pt::waitFor(service->removeAttachment(item.id(), meta.id));
    EXPECT_TRUE(full(item.id()).attachments().isEmpty());
    // Refused before the core is asked, as the core refuses it: by its reason.
    try {
        // One byte over the limit, the smallest size that has to be refused.
        pt::waitFor(service->addAttachment(item.id(), QByteArray(FfiVaultService::kMaxAttachmentBytes + 1, 'x'),
                                           u"big"_s, u"x/y"_s));
        ADD_FAILURE() << "a too large attachment was taken";
    } catch (const CoreFailureError& e) {
        // Asserted first, because the checks below dereference the optional.
        ASSERT_TRUE(e.coreFailure().has_value());
        EXPECT_EQ(e.coreFailure()->kind, CoreErrorKind::invalidInput);
        EXPECT_EQ(e.coreFailure()->reason, wire::R::attachmentTooLarge);
    }

    // Move to another vault.
    addVault("second");
    pt::waitFor(service->moveItem(item.id(), u"second"_s));
    // No settle() is needed: once the future of moveItem is done, the cached row already names the
    // new vault.
    EXPECT_EQ(service->get(item.id())->vaultId(), u"second"_s);


    EXPECT_TRUE(pt::waitFor(service->listConflicts(item.id())).empty());
}

// With the scope off, the list holds only the active vault, "default"; with it on, which is how
// the service starts, it holds every vault. The future of setListScope is done when the list of
// the new scope is in.
TEST_F(FfiVaultServiceCore, ListScopeChoosesTheVaultsLoaded)
{
    addVault("second");
    addLogin(u"Here"_s, u"pw"_s);
    addLogin(u"There"_s, u"pw"_s, u"second"_s);
    EXPECT_EQ(service->items().size(), 2);
    pt::waitFor(service->setListScope(false));
    EXPECT_FALSE(service->listScopeAll());
    ASSERT_EQ(service->items().size(), 1);
    EXPECT_EQ(service->items()[0].title(), u"Here"_s);
    pt::waitFor(service->setListScope(true));
    EXPECT_EQ(service->items().size(), 2);
}

// The list is read into items and sorted on a worker thread: what it shows
// must be what the core listed, in its order, with the same counts and
// search answers as the rows mapped one by one.
TEST_F(FfiVaultServiceCore, AListBuiltAsideIsTheCoresRowsInTheirOrder)
{
    addVault("second");
    addLogin(u"Zeta"_s, u"pw1"_s);
    // Gives the search by pinyin initials below something to find: zhao shang yin hang becomes
    // "zsyh".
    addLogin(u"招商银行"_s, u"pw2"_s);
    addLogin(u"alpha mail"_s, u"pw3"_s, u"second"_s);
    const VaultItem trashed = addLogin(u"Old"_s, u"pw4"_s);
    const VaultItem archived = addLogin(u"Kept"_s, u"pw5"_s);
    service->deleteItem(trashed.id());
    service->setArchived(archived.id(), true);
    settle();
    pt::waitFor(service->refresh());

    // The reference is built on this thread from a second listing of the core, so it shares
    // neither the worker nor the cached list with the service.
    const std::vector<VaultItem> expected = VaultListLoader::toItems(pt::waitFor(bridge::listItemsAll(bridge)), {});
    ASSERT_EQ(service->items().size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const VaultItem& shown = service->items()[qsizetype(i)];
        SCOPED_TRACE(expected[i].title().toStdString());
        EXPECT_EQ(shown.id(), expected[i].id());
        EXPECT_EQ(shown.title(), expected[i].title());
        EXPECT_EQ(shown.vaultId(), expected[i].vaultId());
        EXPECT_EQ(shown.version(), expected[i].version());
        EXPECT_EQ(shown.updatedAt(), expected[i].updatedAt());
        EXPECT_EQ(shown.deletedAt(), expected[i].deletedAt());
        EXPECT_EQ(shown.archivedAt(), expected[i].archivedAt());
    }
    const struct {
        const char* why;
        VaultFilter filter;
    } cases[] = {
        {"every live item by title", {.order = VaultListOrder::title}},
        {"newest first", {}},
        {"the trash", {.trashOnly = true}},
        {"the archive", {.archivedOnly = true}},
        {"a word", {.query = u"mail"_s}},
        {"pinyin initials", {.query = u"zsyh"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QStringList want;
        std::vector<VaultItem> kept;
        for (const VaultItem& item : expected) {
            // Tests each reference item against the filter one by one, while service->list()
            // answers from its own data; both must choose the same items.
            if (c.filter.matches(item))
                kept.push_back(item);
        }
        QStringList got;
        for (const VaultItem& item : service->list(c.filter))
            got << item.id();
        for (const VaultItem& item : kept)
            want << item.id();
        // Both sides are sorted by id, so this part compares which items are chosen and not the
        // order in which list() returns them.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
        // Without this a case that matches nothing on either side would pass and prove nothing.
        EXPECT_FALSE(got.isEmpty());
    }
}

// A vault switch reloads with the new scope: the list of the scope left must
// not show once the switch began, even when its reply comes first.
TEST_F(FfiVaultServiceCore, TheListOfAScopeLeftDoesNotShowAfterTheSwitch)
{
    addVault("second");
    addLogin(u"Here"_s, u"pw"_s);
    addLogin(u"There"_s, u"pw"_s, u"second"_s);
    std::vector<VaultItemList> shown;
    // Lists published before the switch may rightly contain "There", so the listener records only
    // from the switch on.
    bool switched = false;
    const auto subscription = container->listen(vaultServiceProvider, [&](const VaultItemList*, const VaultItemList& next) {
        if (switched)
            shown.push_back(next);
    });
    auto reload = service->refresh();  // every vault's rows asked for
    // Set before setListScope() is called, so a list published during that call is recorded as
    // well.
    switched = true;
    auto scope = service->setListScope(false);
    // The reply for the old scope is waited for first. It contains "There", so showing it would
    // put that title into one of the recorded lists.
    pt::waitFor(std::move(reload));
    pt::waitFor(std::move(scope));
    settle();
    // Makes sure the listener recorded something; the loop below would pass on an empty record.
    ASSERT_FALSE(shown.empty());
    for (const VaultItemList& list : shown) {
        for (const VaultItem& item : list)
            EXPECT_NE(item.title(), u"There"_s);
    }
    ASSERT_EQ(service->items().size(), 1);
    EXPECT_EQ(service->items()[0].title(), u"Here"_s);
}

// The port is entered as text, and 70000 is above 65535, the highest port number. create() has to
// throw during the call itself, before it shows a row or queues a write.
TEST_F(FfiVaultServiceCore, NumbersTheCoreCannotHoldAreRefusedBeforeAnyChange)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const VaultItem bad(VaultItemFields{.id = u"d"_s, .kind = ItemKind::database,
                                        .title = u"DB"_s, .createdAt = now, .updatedAt = now,
                                        .extra = {{u"port"_s, u"70000"_s}}});
    const VaultItemList before = service->items();
    EXPECT_THROW(service->create(bad), VaultItemValidationError);
    EXPECT_TRUE(service->items().isSameList(before));
    settle();
    // Checked after settle(), so a write that had been queued in spite of the exception would have
    // been counted.
    EXPECT_EQ(mutations, 0);
}

// A planted secret as the application's text; the test keeps no plain copy.
QString secretText(const core::testing::Planted& p)
{
    // The unmasked bytes exist here only long enough to be converted and are wiped right after.
    // The returned QString is then the one plain copy, and it belongs to the caller.
    std::string utf8 = p.plain();
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    wire::wipe(utf8);
    return text;
}

// Whether a text is the planted secret, compared without copying either.
bool holds(const std::optional<QString>& text, const core::testing::Planted& p)
{
    // The secret is widened in its masked form, two bytes for each UTF-16 unit, so a text of 8
    // units is compared with 16 masked bytes.
    const core::testing::Planted wide = core::testing::asUtf16(p);
    if (!text || std::size_t(text->size()) * 2 != wide.masked.size())
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->utf16());
    for (std::size_t i = 0; i < wide.masked.size(); ++i) {
        // Masks the text byte by byte instead of unmasking the secret, so the comparison itself
        // writes no plain copy into memory for the scan to find.
        if ((bytes[i] ^ core::testing::kMask) != wide.masked[i])
            return false;
    }
    return true;
}

// What the screens do with items (the list, each read in full and its
// password shown, one edited with a new password), then a lock: no password
// or note is left in this process's memory, as UTF-8 or UTF-16. A QString
// keeps even a one-character text on the heap, which a free leaves as it was.
TEST_F(FfiVaultServiceCore, NoSecretSurvivesALock)
{
    namespace ct = core::testing;
    std::vector<ct::Planted> planted;
    // libstdc++ stores strings of up to 15 bytes inside the std::string object and longer ones on
    // the heap, so these lengths and the long password below can leave their traces in different
    // places.
    for (const std::size_t length : {1, 8, 13, 15})
        planted.push_back(ct::plantShort(length));
    planted.push_back(ct::plant("long password", "pw-long-"));
    // The five passwords planted so far each get an item of their own. The three added below
    // belong to the single item "Edited", which makes six rows in all.
    const std::size_t kShown = planted.size();
    const ct::Planted oldPassword = ct::plant("replaced password", "pw-old-");
    const ct::Planted newPassword = ct::plant("new password", "pw-new-");
    const ct::Planted note = ct::plant("note line", "note line ");
    planted.insert(planted.end(), {oldPassword, newPassword, note});

    {
        // This inner block ends before the lock, so the rows, the editor copy and the full items
        // held by the test are destroyed by then and cannot be what the scan finds.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Password and notes are taken by value and moved on, so the helper leaves no second copy
        // of them behind.
        const auto login = [&](const QString& title, QString password, std::optional<QString> notes) {
            return VaultItem(VaultItemFields{.id = u"tmp"_s, .kind = ItemKind::login, .title = title,
                                             .username = u"someone"_s, .password = std::move(password),
                                             .urls = {u"https://site.example"_s},
                                             .notes = std::move(notes), .createdAt = now, .updatedAt = now});
        };
        for (std::size_t i = 0; i < kShown; ++i)
            service->create(login(u"Item %1"_s.arg(i), secretText(planted[i]), std::nullopt));
        service->create(login(u"Edited"_s, secretText(oldPassword), secretText(note)));
        settle();
        ASSERT_EQ(service->items().size(), qsizetype(kShown + 1));

        for (std::size_t i = 0; i < kShown; ++i) {
            const std::optional<VaultItem> row = byTitle(u"Item %1"_s.arg(i));
            ASSERT_TRUE(row);
            EXPECT_TRUE(holds(full(row->id()).password(), planted[i])) << planted[i].name;
        }
        const QString editedId = byTitle(u"Edited"_s).value().id();
        const VaultItem editor = full(editedId);
        EXPECT_TRUE(holds(editor.password(), oldPassword));
        EXPECT_TRUE(holds(editor.notes(), note));
        // The update leaves two passwords to account for, the replaced one and the new one. Both
        // are in the planted list, so a trace of either fails the test.
        service->update(editor.copyWith({.password = secretText(newPassword)}));
        settle();
        ASSERT_FALSE(lastFailure());
        EXPECT_TRUE(holds(full(editedId).password(), newPassword));
    }

    pt::waitFor(bridge::lockVault(bridge));
    // The bridge call above locks the core alone. The service keeps its list and cached items
    // until it is told here.
    service->clearOnLock();
    settle();
    // processEvents() does not carry out deleteLater() requests when no event loop is running, so
    // they are sent by type first. Objects still waiting for deletion could otherwise hold text
    // during the scan.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    // Fixed before the loop, which appends to the same vector. The 8 secrets become 16 entries,
    // one UTF-8 and one UTF-16 form each; a bound read from planted.size() would grow with every
    // step.
    const std::size_t utf8Count = planted.size();
    for (std::size_t i = 0; i < utf8Count; ++i)
        planted.push_back(ct::asUtf16(planted[i]));
    // Runs last, after both locks and the pending deletions. The planted entries are kept masked,
    // so the list being searched for is not itself a hit.
    const std::vector<std::string> hits = ct::findInWritableMemory(planted);
    std::string where;
    for (const std::string& hit : hits)
        where += "\n  " + hit;
    EXPECT_TRUE(hits.empty()) << where;
}

} // namespace
