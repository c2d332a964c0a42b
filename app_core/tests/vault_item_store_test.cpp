#include "app_core/services/vault_counters.h"
#include "app_core/services/vault_item_store.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pelmora;

namespace {

const QDateTime kVaultItemStoreT = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);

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
    VaultItemStore store{[this](const VaultItemList& list) { published.push_back(list); }};
};

TEST_F(VaultItemStoreTest, EveryChangePublishesOneNewListAlsoWhenNothingChanged)
{
    store.append(vaultItemStoreItem("a"));
    store.append(vaultItemStoreItem("a", {.title = QStringLiteral("second")}));
    ASSERT_EQ(published.size(), 2u);
    EXPECT_TRUE(published.back().isSameList(store.items()));

    const struct {
        const char* why;
        std::function<bool()> change;
        bool found;
    } cases[] = {
        {"replace each of an id", [this] { return store.replaceEach(QStringLiteral("a"), [](const VaultItem& i) {
                                        return i.copyWith({.favorite = true});
                                    }); },
         true},
        {"replace an unknown id", [this] { return store.replaceEach(QStringLiteral("zz"), [](const VaultItem& i) {
                                        return i;
                                    }); },
         false},
        {"remove an unknown id", [this] { return store.removeEach(QStringLiteral("zz")); }, false},
        {"remove each of an id", [this] { return store.removeEach(QStringLiteral("a")); }, true},
    };
    for (const auto& c : cases) {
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
    store.publish({vaultItemStoreItem("a"), vaultItemStoreItem("b"), vaultItemStoreItem("a")});
    store.markTrashed(QStringLiteral("a"), kVaultItemStoreT);
    store.setArchived(QStringLiteral("b"), true, kVaultItemStoreT);
    store.addTag(QStringLiteral("a"), QStringLiteral(" x "));
    EXPECT_TRUE(store.items()[0].isTrashed() && store.items()[2].isTrashed());
    EXPECT_EQ(store.items()[2].tags(), QStringList{"x"});
    EXPECT_TRUE(store.items()[1].isArchived());
    store.setArchived(QStringLiteral("b"), false, kVaultItemStoreT);
    EXPECT_FALSE(store.items()[1].isArchived());
    EXPECT_EQ(store.get(QStringLiteral("b"))->id(), QStringLiteral("b"));
    EXPECT_EQ(store.list({.trashOnly = true}).size(), 2u);
}

// A sink may end the store's owner, and with it the store.
TEST(VaultItemStoreLifetime, ASinkMayEndTheStore)
{
    std::unique_ptr<VaultItemStore> store;
    int told = 0;
    store = std::make_unique<VaultItemStore>([&](const VaultItemList& list) {
        ++told;
        EXPECT_TRUE(list.isEmpty());
        store.reset();
    });
    store->replaceEach(QStringLiteral("a"), [](const VaultItem& i) { return i; });
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(store);
}

TEST(VaultCounters, CountLiveFavouriteTrashedArchivedAndPasskeys)
{
    const VaultItemList items(std::vector<VaultItem>{
        vaultItemStoreItem("live", {.favorite = true}),
        vaultItemStoreItem("fav-trashed", {.favorite = true, .deletedAt = kVaultItemStoreT}),
        vaultItemStoreItem("archived", {.favorite = true, .archivedAt = kVaultItemStoreT}),
        vaultItemStoreItem("both", {.archivedAt = kVaultItemStoreT, .deletedAt = kVaultItemStoreT}),
        vaultItemStoreItem("pk", {.kind = ItemKind::customItem, .tags = {QStringLiteral("passkey")}}),
    });
    EXPECT_EQ(vault_counters::total(items), 2);
    EXPECT_EQ(vault_counters::favorites(items), 1);
    EXPECT_EQ(vault_counters::trashed(items), 2);
    EXPECT_EQ(vault_counters::archived(items), 1);
    EXPECT_EQ(vault_counters::passkeys(items), 1);
    EXPECT_EQ(vault_counters::byKind(items), (QMap<ItemKind, int>{{ItemKind::login, 1}, {ItemKind::customItem, 1}}));
    EXPECT_EQ(vault_counters::matching(items, [](const VaultItem& i) { return i.favorite(); }), 3);
}

} // namespace
