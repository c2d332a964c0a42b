/*
 * Exercises the store that holds the vault's item list: a change publishes a new list to the sink,
 * and list() answers filtered and ordered queries on it. The store may answer from the records,
 * from orders sorted beforehand or from a search index built on a worker thread, and the results
 * have to be the same. vaultItemStoreExpected works them out the slow way for comparison, before
 * and after the index build, after changes and after a republish. VaultItemStorePoolHold keeps the
 * build from starting where a test needs that. The last tests cover ending the store early and the
 * counters.
 */
#include "app_core/services/vault/vault_counters.h"
#include "app_core/services/vault/vault_item_store.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <condition_variable>
#include <mutex>

#include <algorithm>
#include <iterator>

#include <memory>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

const QDateTime kVaultItemStoreT = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);

// The id and both times given in f are overwritten. A kind left out counts as login, which the
// counter test at the end relies on.
VaultItem vaultItemStoreItem(const char* id, VaultItemFields f = {})
{
    f.id = QString::fromLatin1(id);
    f.createdAt = f.updatedAt = kVaultItemStoreT;
    return VaultItem(std::move(f));
}

// The store and every list it published.
class VaultItemStoreTest : public ::testing::Test {
protected:
    std::vector<VaultItemList> published;
    // Declared after published, so it is destroyed first and its sink cannot write to a vector
    // that is gone.
    VaultItemStore store{[this](const VaultItemList& list) { published.push_back(list); }};
};

TEST_F(VaultItemStoreTest, EveryChangePublishesOneNewListAlsoWhenNothingChanged)
{
    store.append(vaultItemStoreItem("a"));
    store.append(vaultItemStoreItem("a", {.title = u"second"_s}));
    ASSERT_EQ(published.size(), 2u);
    EXPECT_TRUE(published.back().isSameList(store.items()));

    // The cases share one store and run in this order, so the removal of a, which empties the
    // list, has to come last. An unknown id returns false and still publishes a new list.
    const struct {
        const char* why;
        std::function<bool()> change;
        bool found;
    } cases[] = {
        {"replace each of an id", [this] { return store.replaceEach(u"a"_s, [](const VaultItem& i) {
                                        return i.copyWith({.favorite = true});
                                    }); },
         true},
        {"replace an unknown id", [this] { return store.replaceEach(u"zz"_s, [](const VaultItem& i) {
                                        return i;
                                    }); },
         false},
        {"remove an unknown id", [this] { return store.removeEach(u"zz"_s); }, false},
        {"remove each of an id", [this] { return store.removeEach(u"a"_s); }, true},
    };
    for (const auto& c : cases) {
        // Holds on to the old list, so the check below can tell a new list object from the same
        // one.
        const VaultItemList before = store.items();
        const size_t count = published.size();
        EXPECT_EQ(c.change(), c.found) << c.why;
        EXPECT_EQ(published.size(), count + 1) << c.why;
        EXPECT_FALSE(store.items().isSameList(before)) << c.why;
    }
    EXPECT_TRUE(store.items().isEmpty());
}

TEST_F(VaultItemStoreTest, ChangesReachEveryItemOfTheId)
{
    // Two items share the id a, with b between them, so a change that stopped at the first hit
    // would show.
    store.publish({vaultItemStoreItem("a"), vaultItemStoreItem("b"), vaultItemStoreItem("a")});
    store.markTrashed(u"a"_s, kVaultItemStoreT);
    store.setArchived(u"b"_s, true, kVaultItemStoreT);
    // The blanks around the tag are trimmed off, as the check below expects.
    store.addTag(u"a"_s, u" x "_s);
    EXPECT_TRUE(store.items()[0].isTrashed() && store.items()[2].isTrashed());
    EXPECT_EQ(store.items()[2].tags(), QStringList{"x"});
    EXPECT_TRUE(store.items()[1].isArchived());
    store.setArchived(u"b"_s, false, kVaultItemStoreT);
    EXPECT_FALSE(store.items()[1].isArchived());
    EXPECT_EQ(store.get(u"b"_s)->id(), u"b"_s);
    EXPECT_EQ(store.list({.trashOnly = true}).size(), 2u);
}

// Large lists get their search index built on a worker thread; a query must
// never see a list other than the current one.
std::vector<VaultItem> vaultItemStoreBulk(int n)
{
    const char16_t* const titles[] = {u"招商银行", u"Bank", u"Mail", u"Backup", u"工商银行", u"Router"};
    std::vector<VaultItem> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        VaultItemFields f;
        f.id = u"bulk-%1"_s.arg(i);
        // The divisors 7, 5, 11, 13 and 17 share no factor, so the marks meet in many ways: item
        // 143 is both trashed and archived, and item 0 carries every mark.
        f.kind = i % 7 == 0 ? ItemKind::secureNote : ItemKind::login;
        // Every tenth title repeats, so ties of the title order are checked too.
        f.title = QString::fromUtf16(titles[i % 6]) + (i % 10 == 3 ? QString() : u" %1"_s.arg(i));
        f.username = u"user%1"_s.arg(i % 31);
        f.favorite = i % 5 == 0;
        if (i % 11 == 0)
            f.deletedAt = kVaultItemStoreT;
        if (i % 13 == 0)
            f.archivedAt = kVaultItemStoreT;
        if (i % 17 == 0)
            f.totp = u"JBSWY3DPEHPK3PXP"_s;
        // Many equal times, so the order of ties is checked too.
        f.createdAt = f.updatedAt = kVaultItemStoreT.addSecs(i % 97);
        // Two items in three have no last use and fall back on updatedAt in that order. The two
        // times also disagree: item 96 was updated at 96 s but last used at 7 s.
        if (i % 3 == 0)
            f.lastUsedAt = kVaultItemStoreT.addSecs(i % 89);
        out.emplace_back(std::move(f));
    }
    return out;
}

// Keeps every thread of the global pool busy until it ends, so a build
// queued meanwhile has not started.
class VaultItemStorePoolHold {
public:
    // Queues one waiting job for each thread the pool may have, so a job queued afterwards finds
    // no free thread.
    VaultItemStorePoolHold()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([this] {
                std::unique_lock lock(mutex_);
                // The condition is checked before waiting too, so a job that gets its thread after
                // the release returns at once instead of missing the notification.
                released_.wait(lock, [this] { return done_; });
            });
    }
    ~VaultItemStorePoolHold()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
        // The jobs use this object's mutex and condition, so they must have ended before the
        // members go. It also waits for an index build queued meanwhile, so that one has run when
        // the hold is gone.
        QThreadPool::globalInstance()->waitForDone();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
};

QStringList vaultItemStoreIds(const std::vector<VaultItem>& items)
{
    QStringList ids;
    for (const VaultItem& item : items)
        ids << item.id();
    return ids;
}

// Expected: every item the filter passes, newest update first, ties in
// list order; then stably by the asked order.
QStringList vaultItemStoreExpected(const std::vector<VaultItem>& items, const VaultFilter& filter)
{
    std::vector<VaultItem> kept;
    std::copy_if(items.begin(), items.end(), std::back_inserter(kept),
                 [&](const VaultItem& i) { return filter.matches(i); });
    // The stable sort lets ties keep their list order, and the sorts below in turn leave their own
    // ties newest update first.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const VaultItem& a, const VaultItem& b) { return a.updatedAt() > b.updatedAt(); });
    // An item without a last use counts as used when it was last updated.
    auto used = [](const VaultItem& i) { return i.lastUsedAt().value_or(i.updatedAt()); };
    auto rank = [](const VaultItem& i) { return groupLetterRank(titleGroupLetter(i.title())); };
    if (filter.order == VaultListOrder::lastUsed)
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const VaultItem& a, const VaultItem& b) { return used(a) > used(b); });
    // The letter group decides first, and the titles are compared just within a group.
    if (filter.order == VaultListOrder::title)
        std::stable_sort(kept.begin(), kept.end(), [&](const VaultItem& a, const VaultItem& b) {
            return rank(a) != rank(b) ? rank(a) < rank(b) : a.title() < b.title();
        });
    return vaultItemStoreIds(kept);
}

TEST(VaultItemStoreBackgroundIndex, AnswersAsTheItemByItemFilterBeforeAndAfterTheBuild)
{
    // Three times the size from which the index is built in the background, so publish() starts a
    // build for this list.
    const std::vector<VaultItem> items = vaultItemStoreBulk(3 * int(VaultItemStore::kBackgroundIndexMinItems));
    const struct {
        const char* why;
        VaultFilter filter;
    } cases[] = {
        {"default slice", {}},
        {"trash", {.trashOnly = true}},
        {"archive", {.archivedOnly = true}},
        {"favourites", {.favoritesOnly = true}},
        {"one-time codes", {.totpOnly = true}},
        {"notes", {.kind = ItemKind::secureNote}},
        {"text", {.query = u" BA "_s}},
        {"pinyin initials", {.query = u"zsyh"_s}},
        {"text in the trash", {.trashOnly = true, .query = u"mail"_s}},
        {"text or deep hit", {.query = u"router"_s, .deepMatchIds = {"bulk-1", "bulk-2", "none"}}},
        {"no match", {.query = u"qqqq"_s}},
    };
    auto expected = [&](const VaultFilter& filter) { return vaultItemStoreExpected(items, filter); };
    const VaultListOrder orders[] = {VaultListOrder::updated, VaultListOrder::title, VaultListOrder::lastUsed};
    // A list may come with its orders worked out beforehand (off the GUI
    // thread); orders of another list's size are not taken.
    const std::vector<VaultItem> shorter(items.begin(), items.end() - 1);
    const struct {
        const char* why;
        std::shared_ptr<const ListOrders> orders;
    } given[] = {
        {"no orders given", nullptr},
        {"its orders given", std::make_shared<const ListOrders>(listOrdersOf(items))},
        {"another list's orders given", std::make_shared<const ListOrders>(listOrdersOf(shorter))},
    };
    for (const auto& g : given) {
        for (const bool waitForBuild : {false, true}) {
            for (const VaultListOrder order : orders) {
                for (const auto& c : cases) {
                    SCOPED_TRACE(std::string(c.why) + " in order " + std::to_string(int(order))
                                 + (waitForBuild ? " (index built), " : " (before the build started), ") + g.why);
                    VaultFilter filter = c.filter;
                    filter.order = order;
                    // A new store for each combination, so no order or index from the one before
                    // can answer. It has an empty sink, as nobody listens here.
                    VaultItemStore store({});
                    if (waitForBuild) {
                        store.publish(items, g.orders);
                        store.awaitSearchIndex();
                        EXPECT_TRUE(store.hasSearchIndex());
                        EXPECT_EQ(vaultItemStoreIds(store.list(filter)), expected(filter));
                    } else {
                        // An empty query then answers from the records, a typed
                        // one builds the index here.
                        VaultItemStorePoolHold hold;
                        store.publish(items, g.orders);
                        EXPECT_EQ(vaultItemStoreIds(store.list(filter)), expected(filter));
                    }
                }
            }
        }
    }
}

// A typed query scans the index's one text of all items: a near miss must
// not hide a later hit in the same item, nor may a needle run on past an
// item's text or the end of the last one.
TEST(VaultItemStoreSearch, TypedNeedlesMatchAsTheItemByItemFilter)
{
    // In "aab" the needle "ab" fails at the first letter and hits at the second, so the scan must
    // step on by one after a near miss. "ba" followed by "b" would read as a false "bab" if two
    // items ran together, and "ab" stands last to test the end of the text.
    const char16_t* const titles[] = {u"aab", u"bab", u"ba", u"b", u"xa", u"a", u"招商银行", u"ab"};
    std::vector<VaultItem> items;
    for (const char16_t* title : titles) {
        const std::string id = "t" + std::to_string(items.size());
        items.push_back(vaultItemStoreItem(id.c_str(), {.title = QString::fromUtf16(title)}));
    }
    // "abx" goes one letter past the last item and must find nothing. "ab " is trimmed to "ab" and
    // matches, while the blank inside "a b" stays part of the needle.
    const QString needles[] = {u"ab"_s, u"ba"_s, u"bab"_s, u"a b"_s, u"ab "_s, u"abx"_s, u"zsyh"_s, u"hy"_s, u"b"_s};
    VaultItemStore store({});
    store.publish(items);
    for (const QString& needle : needles) {
        SCOPED_TRACE(needle.toStdString());
        const VaultFilter filter{.query = needle};
        EXPECT_EQ(vaultItemStoreIds(store.list(filter)), vaultItemStoreExpected(items, filter));
    }
}

// A small list has no index: its empty queries pick from orders sorted once
// per list. Each change must be seen in every order, not the previous list's.
TEST(VaultItemStoreListOrders, EveryOrderFollowsEachChange)
{
    // A quarter of the limit, so publish() starts no index build. The value is a compile-time
    // constant, so the lambdas below can read it without a capture.
    const int n = int(VaultItemStore::kBackgroundIndexMinItems) / 4;
    // The cases build on one another in one store. Bulk items are updated at 96 s at the latest,
    // so 500, 900 and 1000 s each put the changed item at the newest end of the order it affects.
    const struct {
        const char* why;
        std::function<void(VaultItemStore&)> change;
    } cases[] = {
        // "Bank 1" moves from the B group to the front, and from the oldest updates to the newest.
        {"a rename", [](VaultItemStore& s) { s.replaceEach(u"bulk-1"_s, [](const VaultItem& i) {
             return i.copyWith({.title = u"Azure"_s, .updatedAt = kVaultItemStoreT.addSecs(500)});
         }); }},
        {"a use", [](VaultItemStore& s) { s.markUsed(u"bulk-2"_s, kVaultItemStoreT.addSecs(900)); }},
        {"an add", [](VaultItemStore& s) {
             VaultItemFields f{.id = u"new"_s, .title = u"Aardvark"_s};
             f.createdAt = f.updatedAt = kVaultItemStoreT.addSecs(1000);
             s.append(VaultItem(std::move(f)));
         }},
        {"a delete", [](VaultItemStore& s) { s.removeEach(u"bulk-4"_s); }},
        {"a new list", [](VaultItemStore& s) {
             // The same ids come back reversed and halved, so ties now fall the other way and
             // orders kept from the old list would give wrong answers.
             std::vector<VaultItem> items = vaultItemStoreBulk(n);
             std::reverse(items.begin(), items.end());
             items.resize(items.size() / 2);
             s.publish(std::move(items));
         }},
        {"an emptied list", [](VaultItemStore& s) { s.publish({}); }},
    };
    // No typed query here: it would build an index even for a small list, and the hasSearchIndex()
    // check below would fail.
    const VaultFilter filters[] = {{}, {.favoritesOnly = true}, {.trashOnly = true}};
    const VaultListOrder orders[] = {VaultListOrder::updated, VaultListOrder::title, VaultListOrder::lastUsed};
    VaultItemStore store({});
    store.publish(vaultItemStoreBulk(n));
    auto expectEveryOrder = [&](const char* after) {
        // The expected answer starts from the store's present items, so the helper checks choice
        // and order, not whether the change itself was right.
        const std::vector<VaultItem> items(store.items().begin(), store.items().end());
        for (const VaultListOrder order : orders) {
            for (VaultFilter filter : filters) {
                SCOPED_TRACE(std::string("after ") + after + ", order " + std::to_string(int(order)));
                filter.order = order;
                EXPECT_EQ(vaultItemStoreIds(store.list(filter)), vaultItemStoreExpected(items, filter));
            }
        }
        EXPECT_FALSE(store.hasSearchIndex());
    };
    // Asking once before the first change gets the orders sorted, so one left over after a change
    // would show.
    expectEveryOrder("the first list");
    for (const auto& c : cases) {
        c.change(store);
        expectEveryOrder(c.why);
    }
}

TEST(VaultItemStoreBackgroundIndex, AChangeDuringOrAfterTheBuildIsSeenByTheNextQuery)
{
    const struct {
        const char* why;
        bool awaitBeforeChange;
        bool queryBeforeChange;
    } cases[] = {
        {"changed while the index builds", false, false},
        {"changed after the build", true, false},
        {"changed after the built index answered", true, true},
    };
    const QString target = u"bulk-1234"_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A long list gives the worker enough to do that the change can fall into the build. The
        // timing is not fixed, and the checks must hold either way.
        std::vector<VaultItem> items = vaultItemStoreBulk(20'000);
        // Item 1234 is neither trashed nor archived (it is no multiple of 11 or 13), so the
        // default filter lets it through. The new title occurs nowhere else, so a search for it
        // has one hit.
        VaultItemFields f = items[1234].fields();
        f.title = u"Zebra old"_s;
        items[1234] = VaultItem(std::move(f));
        VaultItemStore store({});
        store.publish(std::move(items));
        if (c.awaitBeforeChange)
            store.awaitSearchIndex();
        if (c.queryBeforeChange) {
            ASSERT_EQ(vaultItemStoreIds(store.list({.query = u"zebra"_s})), QStringList{target});
        }

        store.replaceEach(target, [](const VaultItem& i) { return i.copyWith({.title = u"Quokka new"_s}); });
        EXPECT_EQ(vaultItemStoreIds(store.list({.query = u"quokka"_s})), QStringList{target});
        EXPECT_TRUE(store.list({.query = u"zebra"_s}).empty());
        // Lets a build still under way end: an index made from the list before the change must not
        // take over now and bring the old title back.
        store.awaitSearchIndex();
        EXPECT_TRUE(store.list({.query = u"zebra"_s}).empty());

        // A lock empties the list: nothing of the earlier lists answers.
        store.publish({});
        EXPECT_TRUE(store.list({.query = u"quokka"_s}).empty());
        EXPECT_TRUE(store.list({}).empty());
    }
}

// A republish (after the health data came) is the same records in a new list
// object, in the same order; what it carries over from the list before
// (its orders, the index it built, which it does not build again) must
// answer every order and query as a fresh list would, also after a change
// and with breach marks set.
TEST(VaultItemStoreRepublish, AnswersAsAFreshListOfTheSameRecords)
{
    const int small = int(VaultItemStore::kBackgroundIndexMinItems) / 4;
    const int large = 3 * int(VaultItemStore::kBackgroundIndexMinItems);
    const auto rename = [](VaultItemStore& s) {
        s.replaceEach(u"bulk-1"_s, [](const VaultItem& i) {
            return i.copyWith({.title = u"Aardvark"_s, .updatedAt = kVaultItemStoreT.addSecs(5000)});
        });
    };
    const struct {
        const char* why;
        int items;
        bool ordersGiven;
        std::function<void(VaultItemStore&)> before;
        // Whether the republished list has its index at once. That holds where an index was built
        // for the very list being republished; a rename afterwards makes a new list, and its own
        // build cannot start while the pool is held.
        bool indexKept = false;
    } cases[] = {
        {"a small list, its orders sorted by a query", small, false, [](VaultItemStore& s) { s.list({}); }},
        {"a small list, nothing asked yet", small, false, {}},
        {"a small list, searched", small, false, [](VaultItemStore& s) { s.list({.query = u"bank"_s}); }, true},
        {"a small list, renamed after a query", small, true,
         [rename](VaultItemStore& s) { s.list({}); rename(s); }},
        {"a large list with its orders, index not built", large, true, {}},
        {"a large list, index built", large, false, [](VaultItemStore& s) { s.awaitSearchIndex(); }, true},
        {"a large list, renamed after its index was built", large, true,
         [rename](VaultItemStore& s) { s.awaitSearchIndex(); rename(s); }},
        {"a large list with breach marks", large, true,
         [](VaultItemStore& s) { s.setPwnedFlags({u"bulk-2"_s, u"bulk-20"_s}); }},
        {"a large list with breach marks, index built", large, true,
         [](VaultItemStore& s) { s.setPwnedFlags({u"bulk-2"_s, u"bulk-20"_s}); s.awaitSearchIndex(); }, true},
    };
    const VaultFilter filters[] = {{}, {.favoritesOnly = true}, {.trashOnly = true}, {.query = u"bank"_s}};
    const VaultListOrder orders[] = {VaultListOrder::updated, VaultListOrder::title, VaultListOrder::lastUsed};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<VaultItem> items = vaultItemStoreBulk(c.items);
        std::vector<VaultItemList> published;
        VaultItemStore store([&](const VaultItemList& list) { published.push_back(list); });
        {
            // The index build, where there is one, has not started.
            VaultItemStorePoolHold hold;
            store.publish(items, c.ordersGiven ? std::make_shared<const ListOrders>(listOrdersOf(items)) : nullptr);
            // Runs with the pool held, so an awaitSearchIndex() in here has to get its index
            // without a free pool thread; one that just waited for a worker would hang the test.
            if (c.before)
                c.before(store);
            const VaultItemList before = store.items();
            const size_t count = published.size();
            store.republish();
            ASSERT_EQ(published.size(), count + 1);
            EXPECT_FALSE(store.items().isSameList(before));
            EXPECT_TRUE(std::equal(before.begin(), before.end(), store.items().begin(), store.items().end()));
            // Checked while the pool is still held: after the release a finished build could turn
            // an expected false into true.
            EXPECT_EQ(store.hasSearchIndex(), c.indexKept);
        }
        // Taken after the republish, so a rename or breach marks set by the case are part of the
        // expected answer.
        const std::vector<VaultItem> now(store.items().begin(), store.items().end());
        // The first round asks with whatever was carried over, the second once the index is ready,
        // and both must give the same ids.
        for (const bool built : {false, true}) {
            if (built)
                store.awaitSearchIndex();
            for (const VaultListOrder order : orders) {
                for (VaultFilter filter : filters) {
                    SCOPED_TRACE(filter.query.toStdString() + " in order " + std::to_string(int(order))
                                 + (built ? " (index built)" : ""));
                    filter.order = order;
                    EXPECT_EQ(vaultItemStoreIds(store.list(filter)), vaultItemStoreExpected(now, filter));
                }
            }
        }
    }
    QThreadPool::globalInstance()->waitForDone();
}

// A store ended while its worker still builds: the build is thrown away.
TEST(VaultItemStoreBackgroundIndex, AStoreMayEndWhileItsIndexBuilds)
{
    for (int i = 0; i < 4; ++i) {
        auto store = std::make_unique<VaultItemStore>(VaultItemStore::Sink{});
        store->publish(vaultItemStoreBulk(5'000));
        // Ends the store right after the publish, when its build may be waiting, running or done;
        // four rounds give the timings a chance to differ.
        store.reset();
    }
    // Waits for what is left in the pool, so a build that still reached for its store would do so
    // within this test.
    QThreadPool::globalInstance()->waitForDone();
}

// A sink may end the store's owner, and with it the store.
TEST(VaultItemStoreLifetime, ASinkMayEndTheStore)
{
    std::unique_ptr<VaultItemStore> store;
    int told = 0;
    // The store is destroyed inside its own call to the sink, so it must not touch its members
    // once the sink returns. The lambda belongs to the store as well, which is why the list is
    // read and the count raised before the reset.
    store = std::make_unique<VaultItemStore>([&](const VaultItemList& list) {
        ++told;
        EXPECT_TRUE(list.isEmpty());
        store.reset();
    });
    // The list is empty and the id unknown, yet the sink is told, as a change publishes even when
    // it finds nothing.
    store->replaceEach(u"a"_s, [](const VaultItem& i) { return i; });
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(store);
}

TEST(VaultCounters, CountLiveFavouriteTrashedArchivedAndPasskeys)
{
    // An item that is both trashed and archived counts as trashed alone, so trashed is 2
    // (fav-trashed, both) and archived is 1. The total, the favourites, the passkeys and the kinds
    // leave out trashed and archived items, so the total is 2: live and pk.
    const VaultItemList items(std::vector<VaultItem>{
        vaultItemStoreItem("live", {.favorite = true}),
        vaultItemStoreItem("fav-trashed", {.favorite = true, .deletedAt = kVaultItemStoreT}),
        vaultItemStoreItem("archived", {.favorite = true, .archivedAt = kVaultItemStoreT}),
        vaultItemStoreItem("both", {.archivedAt = kVaultItemStoreT, .deletedAt = kVaultItemStoreT}),
        vaultItemStoreItem("pk", {.kind = ItemKind::customItem, .tags = {u"passkey"_s}}),
    });
    EXPECT_EQ(vault_counters::total(items), 2);
    EXPECT_EQ(vault_counters::favorites(items), 1);
    EXPECT_EQ(vault_counters::trashed(items), 2);
    EXPECT_EQ(vault_counters::archived(items), 1);
    EXPECT_EQ(vault_counters::passkeys(items), 1);
    EXPECT_EQ(vault_counters::byKind(items), (QMap<ItemKind, int>{{ItemKind::login, 1}, {ItemKind::customItem, 1}}));
    // matching() applies just the given test, with no regard to trash or archive, so the trashed
    // and the archived favourite count too.
    EXPECT_EQ(vault_counters::matching(items, [](const VaultItem& i) { return i.favorite(); }), 3);
}

} // namespace
