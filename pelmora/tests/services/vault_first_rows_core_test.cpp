// The list's first rows (listNewestItems) from the real vault core, reached
// through the real bridge: read as the app reads a list, they are the top of
// the whole list in each order they are shown in.
#include "pelmora/services/ffi_vault_loader.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "bridge_wire/constants.h"
#include "bridge_wire/ffi_error.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

constexpr char kFirstRowsMaster[] = "correct horse battery staple";

// Two vaults whose items share update and use times, so that every order
// leans on its tie rules; some are archived or trashed.
class VaultFirstRowsCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};  // fast key derivation, tests only
        config.clock = [this] { return now.load(); };
        core::processCore().reconfigure(config);
        pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pt::waitFor(bridge::setActiveVault(bridge, "default"));
        pt::waitFor(bridge::createVault(bridge, kFirstRowsMaster));
        pt::waitFor(bridge::createNamedVault(bridge, "second", "Second"));
        pt::waitFor(bridge::setActiveVault(bridge, "default"));

        // Three items to a tick, in both vaults: ties within and across them.
        std::vector<std::pair<std::string, std::string>> made;  // id, vault
        for (int i = 0; i < 48; ++i) {
            now = 1'700'000'000'000 + (i / 3) * 1000;
            const std::string vault = i % 4 == 0 ? "second" : "default";
            made.emplace_back(add("Item " + std::to_string(i), vault), vault);
        }
        now = 1'700'000'100'000;
        for (int i : {47, 44, 30}) {
            pt::waitFor(bridge::setArchived(bridge, made[size_t(i)].first, true, 1, made[size_t(i)].second));
        }
        for (int i : {46, 43, 31}) {
            pt::waitFor(bridge::deleteItem(bridge, made[size_t(i)].first, made[size_t(i)].second));
        }
        // Uses at a few times, most of them before the last updates.
        for (int i = 0; i < 48; i += 5) {
            now = 1'700'000'000'000 + (i % 3) * 7000;
            pt::waitFor(bridge::recordItemUse(bridge, made[size_t(i)].first, made[size_t(i)].second));
        }
    }

    void TearDown() override
    {
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};
        core::processCore().reconfigure(config);  // keys dropped before the directory goes
    }

    std::string add(const std::string& title, const std::string& vault)
    {
        wire::ItemInput in;
        in.title = title;
        in.body = wire::ItemBodyDto::Password{"pw", std::nullopt};
        return pt::waitFor(bridge::createItem(bridge, in, vault)).id;
    }

    // The whole list read as the app reads it, and its first rows in title
    // order handed to the core to keep; the ids the core should answer.
    QStringList rememberFromWholeList(bool all)
    {
        const wire::Bytes reply = pt::waitFor(all ? bridge.callForReply<wire::ops::ListItemsAll>({wire::kListFilter})
                                                  : bridge.callForReply<wire::ops::ListItems>({wire::kListFilter}));
        wire::LiveRowsDigest live;
        const std::vector<VaultItem> items = VaultListLoader::itemsOfReply(reply, {}, &live);
        VaultListLoader::TitleFirstRows rows =
            VaultListLoader::titleFirstRowsOf(items, listOrdersOf(items), live);
        QStringList ids;
        for (const std::string& id : rows.itemIds)
            ids << QString::fromStdString(id);
        pt::waitFor(bridge::rememberFirstRows(bridge, all, rows.digest, rows.vaultIds, rows.itemIds));
        return ids;
    }
    QStringList rememberedIds(bool all)
    {
        QStringList ids;
        for (const wire::ItemSummary& row : pt::waitFor(bridge::listRememberedFirstRows(bridge, all)))
            ids << QString::fromStdString(row.id);
        return ids;
    }

    std::atomic<std::int64_t> now{1'700'000'000'000};
    QTemporaryDir dir;
    bridge::ZavixBridge bridge;
};

// The ids of the items a list shows (neither archived nor trashed), in an order.
QStringList shownInOrder(const std::vector<VaultItem>& items, VaultListOrder order)
{
    const ListOrders orders = listOrdersOf(items);
    const VaultFilterMatcher shown{VaultFilter{}};
    QStringList ids;
    for (qsizetype i : orders.in(order)) {
        if (shown.matches(items[size_t(i)]))
            ids << items[size_t(i)].id();
    }
    return ids;
}

TEST_F(VaultFirstRowsCore, AreTheTopOfTheWholeListInEachTimeOrder)
{
    struct Case {
        const char* name;
        bool all;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"all vaults, a few rows", true, 4},
        {"all vaults, rows ending within a tie", true, 11},
        {"the active vault", false, 7},
        {"more rows than the vault shows", true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<VaultItem> whole = VaultListLoader::toItems(
            pt::waitFor(c.all ? bridge::listItemsAll(bridge) : bridge::listItems(bridge)), {});
        const std::vector<VaultItem> first =
            VaultListLoader::toItems(pt::waitFor(bridge::listNewestItems(bridge, c.all, c.count)), {});
        ASSERT_FALSE(first.empty());
        EXPECT_LE(first.size(), 2 * size_t(c.count));
        for (const VaultItem& item : first)
            EXPECT_TRUE(VaultFilter{}.matches(item)) << "neither archived nor trashed: " << item.id().toStdString();
        for (const VaultListOrder order : {VaultListOrder::updated, VaultListOrder::lastUsed}) {
            SCOPED_TRACE(order == VaultListOrder::updated ? "by update" : "by last use");
            const QStringList top = shownInOrder(whole, order).mid(0, qsizetype(c.count));
            EXPECT_EQ(shownInOrder(first, order).mid(0, top.size()), top);
        }
    }
}

// The first rows by title the app hands over come back at the next unlock, in
// its order, while the live rows are those they were taken from; a change to
// which items are live or to one of them leaves none, a use does not.
TEST_F(VaultFirstRowsCore, RememberedTitleRowsComeBackWhileNoLiveRowChanged)
{
    const std::vector<VaultItem> whole = VaultListLoader::toItems(pt::waitFor(bridge::listItemsAll(bridge)), {});
    const QStringList kept = rememberFromWholeList(true);
    EXPECT_EQ(kept, shownInOrder(whole, VaultListOrder::title).mid(0, VaultListLoader::kFirstRows));
    EXPECT_EQ(rememberedIds(true), kept);
    EXPECT_TRUE(rememberedIds(false).isEmpty()) << "kept for all vaults, asked for one";

    pt::waitFor(bridge::lockVault(bridge));
    pt::waitFor(bridge::unlock(bridge, kFirstRowsMaster));
    EXPECT_EQ(rememberedIds(true), kept) << "sealed and kept across a lock";

    const auto vaultOf = [&](const std::string& id) {
        for (const VaultItem& item : VaultListLoader::toItems(pt::waitFor(bridge::listItemsAll(bridge)), {}))
            if (item.id().toStdString() == id)
                return item.vaultId().value_or(QString()).toStdString();
        return std::string();
    };
    const auto versionOf = [&](const std::string& id) {
        return pt::waitFor(bridge::getItem(bridge, id, vaultOf(id))).summary.version;
    };
    struct Change {
        const char* name;
        bool drops;
        std::function<void(const std::string& id)> apply;  // to the first row kept
    };
    const std::vector<Change> changes = {
        {"a use", false, [&](const std::string& id) { pt::waitFor(bridge::recordItemUse(bridge, id, vaultOf(id))); }},
        {"a new item", true, [&](const std::string&) { add("Aardvark", "second"); }},
        {"a title edited", true,
         [&](const std::string& id) {
             wire::ItemInput in;
             in.title = "Zzz renamed";
             in.body = wire::ItemBodyDto::Password{"pw", std::nullopt};
             pt::waitFor(bridge::updateItem(bridge, id, versionOf(id), in, vaultOf(id)));
         }},
        {"an item archived", true,
         [&](const std::string& id) {
             pt::waitFor(bridge::setArchived(bridge, id, true, versionOf(id), vaultOf(id)));
         }},
        {"an item trashed", true,
         [&](const std::string& id) { pt::waitFor(bridge::deleteItem(bridge, id, vaultOf(id))); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const QStringList again = rememberFromWholeList(true);
        ASSERT_FALSE(again.isEmpty());
        ASSERT_EQ(rememberedIds(true), again);
        c.apply(again.front().toStdString());
        EXPECT_EQ(rememberedIds(true).isEmpty(), c.drops);
    }
}

TEST_F(VaultFirstRowsCore, RememberingRefusesRowsItCannotName)
{
    struct Case {
        const char* name;
        std::vector<std::string> vaults;
        std::vector<std::string> items;
        std::string digest;
    };
    const Case cases[] = {
        {"one vault fewer than items", {"default"}, {"a", "b"}, "d"},
        {"an item id with a line break", {"default"}, {"a\nsecond\tb"}, "d"},
        {"a vault id with a slash", {"../x"}, {"a"}, "d"},
        {"no digest", {"default"}, {"a"}, ""},
        {"a digest with a line break", {"default"}, {"a"}, "d\ndefault\tb"},
    };
    const QStringList kept = rememberFromWholeList(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(pt::waitFor(bridge::rememberFirstRows(bridge, true, c.digest, c.vaults, c.items)), wire::FfiError);
        EXPECT_EQ(rememberedIds(true), kept) << "what was kept stays";
    }
}

TEST_F(VaultFirstRowsCore, AreRefusedWhileLocked)
{
    pt::waitFor(bridge::lockVault(bridge));
    try {
        pt::waitFor(bridge::listNewestItems(bridge, true, 10));
        ADD_FAILURE() << "answered while locked";
    } catch (const wire::FfiError& error) {
        EXPECT_EQ(error, wire::FfiError::notUnlocked());
    }
}

} // namespace
