/*
 * Runs the vault's providers in a container on a virtual clock and checks what they report as the
 * list and the selection change. A test changes the service or sets the selected id, flushes the
 * scheduler so that dependent providers catch up, and then reads them. The fixture swaps in a
 * service that counts detail reads, which shows when the detail provider fetches again; the first
 * test uses the default service instead.
 */
#include "app_core/services/vault/impl/memory_vault_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

const QDateTime kVaultProvidersT = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);

// Kind is left at its default, as these tests follow identity, title and favorite state.
VaultItem vaultProvidersItem(const QString& id, const QString& title = u"t"_s)
{
    return VaultItem(VaultItemFields{.id = id, .title = title, .createdAt = kVaultProvidersT, .updatedAt = kVaultProvidersT});
}

// Counts full reads so the detail provider's refetches show.
class CountingService : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    // Tests compare this with exact numbers, so an extra read fails as well as a missing one.
    int fetches = 0;
    // The id is taken by value, so the coroutine frame owns its copy and no caller's string has to
    // outlive a suspension.
    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override
    {
        ++fetches;
        co_return get(id);
    }
};

class VaultProviders : public ::testing::Test {
protected:
    // Declared before the container, which is built on it and must be destroyed first; members go
    // in reverse order of declaration.
    platform::VirtualScheduler scheduler{1'700'000'000'000};
    rx::Container container{scheduler, {rx::overrideWith(vaultServiceProvider, [](rx::Ref& ref) {
                                           return std::make_unique<CountingService>(ref);
                                       })}};
    // The cast holds only because the override above makes the service a CountingService. Changing
    // the override means changing this too.
    CountingService& service() { return static_cast<CountingService&>(container.notifier(vaultServiceProvider)); }
};

TEST(VaultProviderDefaults, InMemoryServiceAndEmptySelections)
{
    platform::VirtualScheduler scheduler{1'700'000'000'000};
    rx::Container container(scheduler);
    VaultService& service = container.notifier(vaultServiceProvider);
    // The read gives the item list, while notifier() gives the service object that changes it.
    EXPECT_TRUE(container.read(vaultServiceProvider).isEmpty());
    EXPECT_TRUE(service.listScopeAll());
    EXPECT_TRUE(container.read(vaultScopeAllProvider));
    EXPECT_FALSE(container.read(selectedItemIdProvider));
    EXPECT_FALSE(container.read(editingItemIdProvider));
    EXPECT_FALSE(container.read(creatingNewItemKindProvider));
    EXPECT_FALSE(container.read(selectedItemProvider));
    EXPECT_FALSE(container.read(vaultMutationFailureProvider));
    EXPECT_EQ(container.read(searchFocusNodeProvider)->debugLabel(), u"vaultSearch"_s);
    // The service's times come from the container's clock.
    service.create(vaultProvidersItem(u"a"_s));
    // create() keeps the times of the item it is given, so the trash time is the stamp to look at:
    // it must equal the scheduler's start time.
    service.deleteItem(u"a"_s);
    EXPECT_EQ(service.get(u"a"_s)->deletedAt()->toMSecsSinceEpoch(), 1'700'000'000'000);
}

TEST_F(VaultProviders, EveryChangeNotifiesWatchersEvenWhenNoItemChanged)
{
    int changes = 0;
    auto sub = container.listen(vaultServiceProvider,
                                [&](const VaultItemList* previous, const VaultItemList& next) {
                                    ++changes;
                                    // A null here would mean a call without a change before it,
                                    // which would also spoil the count.
                                    ASSERT_NE(previous, nullptr);
                                    EXPECT_FALSE(previous->isSameList(next));
                                });
    service().create(vaultProvidersItem(u"a"_s));
    // No item has this id and the next call marks nothing, yet each still puts a new list in
    // place, which isSameList() tells apart from the old one.
    service().permanentlyDelete(u"nobody"_s);
    service().setPwnedFlags({});
    scheduler.flush();
    // Three changes before a single flush give three calls, so they are not merged into one.
    EXPECT_EQ(changes, 3);
}

TEST_F(VaultProviders, SelectedItemFollowsTheIdAndTheList)
{
    service().create(vaultProvidersItem(u"a"_s, u"first"_s));
    auto sub = container.listen(selectedItemProvider, [](const auto*, const auto&) {});
    // The item exists, but no id is selected yet.
    EXPECT_FALSE(container.read(selectedItemProvider));
    container.set(selectedItemIdProvider, std::optional<QString>(u"a"_s));
    scheduler.flush();
    ASSERT_TRUE(container.read(selectedItemProvider));
    EXPECT_EQ(container.read(selectedItemProvider)->title(), u"first"_s);

    // update() finds the stored item by id; the selected id stays the same, so the new title has
    // to arrive through the list.
    service().update(service().get(u"a"_s)->copyWith({.title = u"second"_s}));
    scheduler.flush();
    EXPECT_EQ(container.read(selectedItemProvider)->title(), u"second"_s);

    // An id that matches no item gives no selected item rather than the previous one.
    container.set(selectedItemIdProvider, std::optional<QString>(u"missing"_s));
    scheduler.flush();
    EXPECT_FALSE(container.read(selectedItemProvider));
}

TEST_F(VaultProviders, SelectedDetailIsReadAgainOnEveryReplacementOfTheList)
{
    service().create(vaultProvidersItem(u"a"_s));
    auto sub = container.listen(selectedItemDetailProvider, [](const auto*, const auto&) {});
    EXPECT_EQ(pt::waitFor(container.future(selectedItemDetailProvider)), std::nullopt);
    EXPECT_EQ(service().fetches, 0);  // no selection, no read

    container.set(selectedItemIdProvider, std::optional<QString>(u"a"_s));
    // Without the flush the provider could still hold the answer for no selection.
    scheduler.flush();
    const auto first = pt::waitFor(container.future(selectedItemDetailProvider));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id(), u"a"_s);
    EXPECT_EQ(service().fetches, 1);

    // The selection does not change here. The new list alone must cause the second read, whose
    // result then carries the favorite mark.
    service().toggleFavorite(u"a"_s);
    scheduler.flush();
    const auto second = pt::waitFor(container.future(selectedItemDetailProvider));
    EXPECT_EQ(service().fetches, 2);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->favorite());
}

} // namespace
