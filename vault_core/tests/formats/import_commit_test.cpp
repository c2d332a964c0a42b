// Writing an import's items: each new item's health verdict, judged on
// several threads, is kept with its own item; a lock or a failing judge
// part-way stops the judging at once and writes nothing.
#include "vault_core/tests/store_fixture.h"
#include "vault_core/transfer/import_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
using Body = wire::ItemBodyDto;

namespace {

// More than one thread's share, so the judging is spread.
constexpr std::size_t kCommitItems = 600;

ImportBatch loginsToCommit(std::size_t count)
{
    ImportBatch batch;
    for (std::size_t i = 0; i < count; ++i) {
        ImportedItem item;
        item.input.title = "Login " + std::to_string(i);
        item.input.body = Body::Login{"user" + std::to_string(i), "pw-" + std::to_string(i), {}, std::nullopt,
                                      std::nullopt};
        batch.items.push_back(std::move(item));
    }
    return batch;
}

class ImportCommitTest : public VaultDbTest {
protected:
    // The verdicts kept, by the title of their item.
    std::map<std::string, std::string> keptVerdicts()
    {
        std::map<std::string, std::string> titles;
        for (const auto& h : db->listHeaders())
            titles[h.id] = h.meta.title;
        std::map<std::string, std::string> kept;
        db->forEachLiveVerdict(
            [&](const std::string& id, std::uint32_t, const SecretBytes& verdict) {
                kept[titles.at(id)] = verdict.str();
                return true;
            },
            [](ItemFull&) -> std::optional<SecretBytes> { return std::nullopt; });
        return kept;
    }
};

TEST_F(ImportCommitTest, EachVerdictIsKeptWithItsOwnItem)
{
    std::mutex judgedMutex;
    std::multiset<std::string> judged;
    const ImportJudge judge = [&](const wire::ItemDetail& d) -> std::optional<SecretBytes> {
        const auto* login = d.body.as<Body::Login>();
        {
            const std::lock_guard lock(judgedMutex);
            judged.insert(d.summary.title);
        }
        return SecretBytes(d.summary.title + "|" + (login && login->password ? *login->password : ""));
    };
    const auto result = commitImport(*db, loginsToCommit(kCommitItems), 5000, judge);
    EXPECT_EQ(result.imported, kCommitItems);
    ASSERT_EQ(judged.size(), kCommitItems);
    EXPECT_EQ(std::set<std::string>(judged.begin(), judged.end()).size(), kCommitItems) << "an item judged twice";
    const auto kept = keptVerdicts();
    ASSERT_EQ(kept.size(), kCommitItems);
    for (std::size_t i = 0; i < kCommitItems; ++i) {
        const std::string title = "Login " + std::to_string(i);
        EXPECT_EQ(kept.at(title), title + "|pw-" + std::to_string(i));
    }
}

// A lock, or a judge that fails from some item on, part-way through the
// judging: no thread goes on past the item in its hands, the import fails
// as the judging did and the vault holds none of the batch.
TEST_F(ImportCommitTest, ALockOrAFailingJudgeStopsTheJudgingAndWritesNothing)
{
    constexpr std::size_t kStopAt = 40;
    struct Case {
        const char* name;
        bool lock; // else the judge throws
    };
    for (const Case c : {Case{"a lock", true}, Case{"a failing judge", false}}) {
        SCOPED_TRACE(c.name);
        reopen();
        auto lockRequests = std::make_shared<std::atomic<std::uint64_t>>(0);
        db->bindLockEpoch(lockRequests, 0);
        std::atomic<std::size_t> calls{0};
        const ImportJudge judge = [&](const wire::ItemDetail&) -> std::optional<SecretBytes> {
            const std::size_t call = ++calls;
            if (!c.lock && call >= kStopAt)
                throw CoreError::internal<R::cannotPackItemRecords>();
            if (c.lock && call == kStopAt)
                ++*lockRequests;
            return SecretBytes(std::string("verdict"));
        };
        try {
            commitImport(*db, loginsToCommit(kCommitItems), 5000, judge);
            ADD_FAILURE() << "the import went through";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), c.lock ? CoreError::Kind::NotUnlocked : CoreError::Kind::Internal);
        }
        // Each thread finishes at most the item in its hands.
        EXPECT_LE(calls.load(), kStopAt + std::thread::hardware_concurrency());
        reopen();
        EXPECT_TRUE(db->listHeaders().empty());
    }
}

} // namespace
