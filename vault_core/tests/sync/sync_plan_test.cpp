// What a run plans for one item from its three views: here, at the other
// devices, and as this device last agreed with them.
#include "vault_core/sync/sync_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace pelmora::core::sync;

namespace {

// Checks planItem against a table of cases, each pairing up to three views of one item with the
// single action expected. The helpers live and gone build the entries for the agreed and remote
// views, while Here holds the local one. The test turns each row into a LocalItem and optional
// pointers, calls planItem once and compares the result, using name to make a mismatch readable.
// Rows share no changing state, so their order does not matter.
Entry live(const char* revision, std::uint32_t lv, std::int64_t updatedAt = 100,
           std::map<std::string, std::string> attachments = {})
{
    return Entry{revision, lv, updatedAt, false, false, std::move(attachments)};
}

Entry gone(const char* revision, std::uint32_t lv)
{
    // The time is fixed at 100, the default in live, so deletions in the table differ only by
    // revision and lv.
    return Entry{revision, lv, 100, false, true, {}};
}

// The local view has no revision or time: a local change shows only as a different version number
// or a different set of attachment ids.
struct Here {
    std::uint32_t version;
    std::set<std::string> attachments;
};

const char* name(ItemAction a)
{
    // With no default branch, compilers that warn about unhandled enumerators can point here when
    // ItemAction grows.
    switch (a) {
    case ItemAction::none: return "none";
    case ItemAction::push: return "push";
    case ItemAction::pushGone: return "pushGone";
    case ItemAction::adopt: return "adopt";
    case ItemAction::adoptGone: return "adoptGone";
    case ItemAction::record: return "record";
    case ItemAction::conflict: return "conflict";
    }
    // Reached only for a value that matches no case; it keeps every path returning a printable
    // string.
    return "?";
}

TEST(SyncPlan, EveryCombinationOfHereSyncedAndRemoteHasOneAction)
{
    // The lv of 2 is separate from the local version: Here{3} with ItemState{3, a} is in step,
    // because the two 3s are what match.
    const Entry a = live("d1_a", 2);
    const Entry aWithFile = live("d1_a", 2, 100, {{"f1", "d1_f"}});
    struct Case {
        const char* name;
        // An empty optional means that view has no record of the item. That differs from a
        // recorded deletion: with nothing here and gone("d2_g", 3) remote, no agreed state gives
        // record, but an agreed live entry a gives pushGone once the remote is a or absent.
        std::optional<Here> here;
        std::optional<ItemState> synced;
        std::optional<Entry> remote;
        ItemAction expected;
    };
    // Remote entries are ranked against the agreed one: lv 3 over 2 is adopted, and at equal lv 2
    // the time 200 wins over 100. An equal revision counts as unchanged even with lv 9 and time
    // 999.
    const std::vector<Case> cases = {
        // Nothing to do.
        {"in step", Here{3, {}}, ItemState{3, a}, a, ItemAction::none},
        {"in step, no other device", Here{3, {}}, ItemState{3, a}, std::nullopt, ItemAction::none},
        {"remote ranks below what was agreed", Here{3, {}}, ItemState{3, live("d1_b", 3)}, a, ItemAction::none},
        {"same revision is never newer", Here{3, {}}, ItemState{3, a}, live("d1_a", 9, 999), ItemAction::none},
        {"deleted for good everywhere", std::nullopt, ItemState{0, gone("d2_g", 4)}, gone("d2_g", 4), ItemAction::none},
        {"deleted for good here and agreed, no other device", std::nullopt, ItemState{0, gone("d1_g", 4)}, std::nullopt,
         ItemAction::none},
        // Changed here only.
        {"new here", Here{1, {}}, std::nullopt, std::nullopt, ItemAction::push},
        {"edited here", Here{4, {}}, ItemState{3, a}, a, ItemAction::push},
        {"attachment added here", Here{3, {"f1"}}, ItemState{3, a}, a, ItemAction::push},
        {"attachment removed here", Here{3, {}}, ItemState{3, aWithFile}, aWithFile, ItemAction::push},
        {"attachment swapped here", Here{3, {"f2"}}, ItemState{3, aWithFile}, aWithFile, ItemAction::push},
        {"here again after a deletion for good", Here{1, {}}, ItemState{0, gone("d2_g", 3)}, gone("d2_g", 3),
         ItemAction::push},
        // A deletion on record never stands for a version here, whatever its number.
        {"here with the number of an agreed deletion", Here{3, {}}, ItemState{3, gone("d2_g", 3)}, gone("d2_g", 3),
         ItemAction::push},
        {"edit outlives a deletion elsewhere", Here{4, {}}, ItemState{3, a}, gone("d2_g", 3), ItemAction::push},
        {"new here, deleted for good elsewhere", Here{1, {}}, std::nullopt, gone("d2_g", 3), ItemAction::push},
        {"deleted for good here", std::nullopt, ItemState{3, a}, a, ItemAction::pushGone},
        {"deleted for good here, no other device", std::nullopt, ItemState{3, a}, std::nullopt, ItemAction::pushGone},
        // Changed elsewhere only.
        {"changed elsewhere", Here{3, {}}, ItemState{3, a}, live("d2_b", 3), ItemAction::adopt},
        {"same level, later change elsewhere", Here{3, {}}, ItemState{3, live("d1_a", 2, 100)}, live("d2_b", 2, 200),
         ItemAction::adopt},
        {"new elsewhere", std::nullopt, std::nullopt, live("d2_b", 1), ItemAction::adopt},
        {"changed elsewhere beats a deletion here", std::nullopt, ItemState{3, a}, live("d2_b", 3), ItemAction::adopt},
        {"deleted for good elsewhere", Here{3, {}}, ItemState{3, a}, gone("d2_g", 3), ItemAction::adoptGone},
        {"deleted elsewhere, never here", std::nullopt, std::nullopt, gone("d2_g", 3), ItemAction::record},
        {"deleted again elsewhere", std::nullopt, ItemState{0, gone("d1_g", 3)}, gone("d2_g", 4), ItemAction::record},
        // Changed on both sides.
        {"edited on both sides", Here{4, {}}, ItemState{3, a}, live("d2_b", 3), ItemAction::conflict},
        {"attachment here, edit elsewhere", Here{3, {"f1"}}, ItemState{3, a}, live("d2_b", 3), ItemAction::conflict},
        {"new on both sides", Here{1, {}}, std::nullopt, live("d2_b", 1), ItemAction::conflict},
    };
    for (const Case& c : cases) {
        // Adds the row's label to a failure message, since all rows share one assertion.
        SCOPED_TRACE(c.name);
        // Declared outside the if so that the pointer handed to planItem stays valid during the
        // call.
        std::optional<LocalItem> local;
        if (c.here)
            local.emplace(LocalItem{c.here->version, c.here->attachments});
        // A null pointer stands for a missing view.
        const ItemAction got = planItem(local ? &*local : nullptr, c.synced ? &*c.synced : nullptr,
                                        c.remote ? &*c.remote : nullptr);
        // EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a mismatch.
        EXPECT_EQ(got, c.expected) << name(got) << " instead of " << name(c.expected);
    }
}

} // namespace
