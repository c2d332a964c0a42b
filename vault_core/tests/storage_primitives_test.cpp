// The storage layer's primitives: private files, SQLite statements, sealing
// and key derivation.
#include "vault_core/tests/store_fixture.h"
#include "vault_core/storage/vault_db_internal.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <map>
#include <random>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace wire = pelmora::wire;

TEST(FilesTest, IdsOutsideTheAlphabetAreRefused)
{
    struct Case {
        const char* id;
        bool valid;
    };
    const Case cases[] = {
        {"default", true},      {"v_123-ABC", true},        {"", false},         {"../etc", false},
        {"a/b", false},         {"a b", false},             {"naïve", false},    {".", false},
        {"x\n", false},         {"%2e%2e", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::isValidId(c.id), c.valid) << c.id;
    EXPECT_TRUE(files::isValidId(std::string(64, 'a')));
    EXPECT_FALSE(files::isValidId(std::string(65, 'a')));
}

TEST(FilesTest, AtomicWritesArePrivate)
{
    TempDir dir;
    const auto sub = dir.path() / "nested" / "dir";
    files::ensurePrivateDirectory(sub);
    files::writeFileAtomic(sub / "f.json", "one");
    files::writeFileAtomic(sub / "f.json", "two");
    EXPECT_EQ(files::readFile(sub / "f.json").value(), "two");
    EXPECT_EQ(modeOf(sub), 0700u);
    EXPECT_EQ(modeOf(sub / "f.json"), 0600u);
    EXPECT_FALSE(std::filesystem::exists(sub / "f.json.tmp"));
    EXPECT_FALSE(files::readFile(sub / "missing").has_value());
}

// Ids keep their prefix, length and letters whatever their length (longer
// ones than one draw of the random source too), never repeat across many,
// and use every letter about equally often, in every position.
TEST(RandomIdTest, IdsKeepTheirShapeDoNotRepeatAndSpreadEvenly)
{
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz234567";
    struct Case {
        std::string_view prefix;
        int chars;
    };
    for (const Case c : {Case{"", 26}, Case{"a", 25}, Case{"d_", 20}, Case{"", 0}, Case{"x", 1}, Case{"", 200}}) {
        const std::string id = randomId(c.prefix, c.chars);
        ASSERT_EQ(id.size(), c.prefix.size() + std::size_t(c.chars)) << c.prefix << c.chars;
        EXPECT_TRUE(id.starts_with(c.prefix)) << id;
        EXPECT_EQ(id.find_first_not_of(alphabet, c.prefix.size()), std::string::npos) << id;
    }
    // A long id is drawn afresh throughout, not one draw repeated.
    const std::string longId = randomId("", 200);
    for (std::size_t period = 1; period <= 100; ++period)
        EXPECT_NE(longId.substr(0, 200 - period), longId.substr(period)) << "repeats every " << period;

    constexpr int kIds = 20000;
    constexpr int kChars = 26;
    std::set<std::string> seen;
    std::vector<std::array<int, 32>> counts(kChars, std::array<int, 32>{});
    for (int i = 0; i < kIds; ++i) {
        const std::string id = randomId("", kChars);
        ASSERT_TRUE(seen.insert(id).second) << "repeated: " << id;
        for (int p = 0; p < kChars; ++p)
            ++counts[std::size_t(p)][alphabet.find(id[std::size_t(p)])];
    }
    // Expected 625 per letter per position (standard deviation about 25): a
    // position that favours or misses a letter falls outside.
    std::array<int, 32> total{};
    for (int p = 0; p < kChars; ++p) {
        for (std::size_t l = 0; l < 32; ++l) {
            EXPECT_GT(counts[std::size_t(p)][l], 625 - 150) << alphabet[l] << " at " << p;
            EXPECT_LT(counts[std::size_t(p)][l], 625 + 150) << alphabet[l] << " at " << p;
            total[l] += counts[std::size_t(p)][l];
        }
    }
    // Over every position (16 250 each, deviation about 125): a letter a
    // sixteenth more or less likely than the others falls outside.
    for (std::size_t l = 0; l < 32; ++l)
        EXPECT_NEAR(total[l], kIds * kChars / 32, 700) << alphabet[l];
}

TEST(AeadTest, AssociatedDataJoinsItsPartsWithNul)
{
    using namespace std::string_literals;
    EXPECT_EQ(aead::withNul({"one"}), "one");
    EXPECT_EQ(aead::withNul({"a", "b"}), "a\0b"s);
    EXPECT_EQ(aead::withNul({"a", "", "b"}), "a\0\0b"s);
    EXPECT_EQ(aead::withNul({"", "x"}), "\0x"s);
    EXPECT_EQ(aead::withNul({"x", ""}), "x\0"s);
}

// A kept statement in use is not handed out twice, and comes back reset with
// its values unbound.
TEST(SqliteTest, CachedStatementsNestAndComeBackUnbound)
{
    TempDir dir;
    sql::Database db(dir.path() / "t.db", true);
    db.exec("CREATE TABLE t(k INTEGER, v TEXT); INSERT INTO t VALUES(1, 'a'), (2, 'b')");
    const std::string query = "SELECT v FROM t WHERE k = ?";
    {
        auto outer = db.prepareCached(query);
        outer.bind(1, std::int64_t{1});
        ASSERT_TRUE(outer.step());
        auto inner = db.prepareCached(query);
        inner.bind(1, std::int64_t{2});
        ASSERT_TRUE(inner.step());
        EXPECT_EQ(outer.text(0), "a");
        EXPECT_EQ(inner.text(0), "b");
    }
    auto again = db.prepareCached(query);
    EXPECT_FALSE(again.step()); // k = NULL
    again.reset();
    again.bind(1, std::int64_t{2});
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.text(0), "b");
}

TEST(KdfTest, CalibrationNeverGoesBelowTheCreationFloor)
{
    // A target no machine meets, and a measurement stopped before it began:
    // the creation floor itself comes back, above what a record must hold.
    for (const kdf::Params& p : {kdf::calibrate(1), kdf::calibrate(kdf::kTargetMs, [] { return true; })}) {
        EXPECT_EQ(p, kdf::kCreationFloor);
        EXPECT_GE(p.memLimit, 128ull << 20);
        EXPECT_GE(p.opsLimit, 3u);
        EXPECT_TRUE(kdf::withinBounds(p, kdf::kProductionFloor));
    }
}

TEST(KdfTest, StoredSettingsOutsideSaneBoundsAreRefused)
{
    struct Case {
        kdf::Params params;
        bool plausible;
    };
    const Case cases[] = {
        {{3, 64ull << 20}, true},
        {kFastKdf, true},
        {{0, 64ull << 20}, false},
        {{3, 1024}, false},
        {{16, 1ull << 30}, true},
        {{17, 64ull << 20}, false},
        {{3, (1ull << 30) + 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kdf::plausible(c.params), c.plausible) << c.params.opsLimit << " " << c.params.memLimit;
    EXPECT_CORE_ERROR(kdf::derive("pw", kdf::randomSalt(), {3, 5ull << 30}), Corrupted);
    // Same password and salt give the same key; another salt another key.
    const std::string salt = kdf::randomSalt();
    const SecureKey a = kdf::derive("pw", salt, kFastKdf);
    const SecureKey b = kdf::derive("pw", salt, kFastKdf);
    const SecureKey c = kdf::derive("pw", kdf::randomSalt(), kFastKdf);
    EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin()));
    EXPECT_FALSE(std::equal(a.bytes().begin(), a.bytes().end(), c.bytes().begin()));
}

// Opening a vault's blocks as they are read: no block is opened before its
// read returned, each once, and a read that fails stops the rest and is
// thrown once every thread is done.
TEST(InParallelTest, WorksOnEachItemOnlyOnceFetchedAndStopsAtAFailedFetch)
{
    constexpr std::size_t kItems = 400;
    for (const std::optional<std::size_t> failAt : {std::optional<std::size_t>(), std::optional<std::size_t>(150)}) {
        SCOPED_TRACE(failAt ? "a fetch fails" : "every fetch succeeds");
        std::vector<std::atomic<int>> fetched(kItems);
        std::vector<std::atomic<int>> worked(kItems);
        std::atomic<int> early{0};
        const auto run = [&] {
            vaultdb::inParallel(
                kItems, 16,
                [&](std::size_t i) {
                    if (!fetched[i].load())
                        ++early;
                    ++worked[i];
                },
                [&](std::size_t i) {
                    if (failAt && i == *failAt)
                        throw std::runtime_error("read failed");
                    // Slow enough that the workers catch up and wait.
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                    fetched[i] = 1;
                });
        };
        if (failAt)
            EXPECT_THROW(run(), std::runtime_error);
        else
            EXPECT_NO_THROW(run());
        EXPECT_EQ(early.load(), failAt ? int(kItems - *failAt) : 0) << "opened before its read";
        for (std::size_t i = 0; i < kItems; ++i)
            ASSERT_EQ(worked[i].load(), 1) << i;
    }
}

namespace {

ManifestEntry entryNumbered(int n)
{
    ManifestEntry e;
    e.version = static_cast<std::uint32_t>(n % 7 + 1);
    e.createdAt = n;
    e.updatedAt = n * 10;
    if (n % 3 == 0)
        e.lastUsedAt = n * 100;
    if (n % 5 == 0)
        e.deletedAt = n;
    return e;
}

std::map<std::string, ManifestEntry> contentOf(const ManifestMap& map)
{
    std::map<std::string, ManifestEntry> out;
    map.forEach([&](const std::string& id, const ManifestEntry& e) { EXPECT_TRUE(out.emplace(id, e).second) << id; });
    return out;
}

} // namespace

// The manifest in memory against an ordinary map, through runs of changes
// that fill, grow and empty its table: every erase moves later entries of a
// probe run back, and erased places are taken again by later additions.
TEST(ManifestMapTest, FollowsAnOrdinaryMapThroughAddsUpdatesAndErases)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back("i_" + std::to_string(i * 7919 % 1000));
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Opened from two blocks, one id listed twice: the first is kept.
        ManifestMap::Blocks blocks(2);
        std::map<std::string, ManifestEntry> expected;
        for (int i = 0; i < 12; ++i) {
            blocks[std::size_t(i / 6)].push_back({ids[std::size_t(i)], entryNumbered(i), 0, 0});
            expected.emplace(ids[std::size_t(i)], entryNumbered(i));
        }
        blocks[1].push_back({ids[0], entryNumbered(99), 0, 0});
        ManifestMap map(std::move(blocks));
        for (int step = 0; step < 4000; ++step) {
            // Few ids, many changes: long probe runs, most places reused.
            const std::string& id = ids[random() % (step < 2000 ? ids.size() : 20)];
            switch (random() % 3) {
            case 0:
            case 1:
                map.set(id, entryNumbered(step));
                expected.insert_or_assign(id, entryNumbered(step));
                break;
            default:
                ASSERT_EQ(map.erase(id), expected.erase(id) == 1) << step;
            }
            ASSERT_EQ(map.size(), expected.size()) << step;
            for (const std::string& each : ids) {
                const auto want = expected.find(each);
                const ManifestEntry* got = map.find(each);
                ASSERT_EQ(got != nullptr, want != expected.end()) << each << " at " << step;
                if (got) {
                    ASSERT_EQ(*got, want->second) << each << " at " << step;
                }
            }
        }
        EXPECT_EQ(contentOf(map), expected);
        for (const std::string& each : ids)
            map.erase(each);
        EXPECT_EQ(map.size(), 0u);
        EXPECT_TRUE(contentOf(map).empty());
    }
}

// Someone who hands a person a backup chooses its ids, and a restore keeps
// them: here ids that the standard library's hash (unkeyed, the same in
// every process) sends to one place of the table, as a search offline
// finds them. Opened from blocks or added one by one, a look-up of any of
// them still visits a place or two, not a run of all of them.
TEST(ManifestMapTest, IdsChosenToCollideCostNoMoreThanAnyOthers)
{
    constexpr std::size_t kIds = 1000;
    const std::size_t mask = std::bit_ceil(kIds * 2) - 1; // the table's size at kIds entries
    std::vector<std::string> ids;
    std::string id;
    for (std::uint64_t n = 0; ids.size() < kIds; ++n) {
        id = "c";
        for (std::uint64_t v = n; v; v >>= 4)
            id.push_back("0123456789abcdef"[v & 15]);
        if ((std::hash<std::string_view>{}(id) & mask) == 0)
            ids.push_back(id);
    }
    const auto work = [&](const ManifestMap& map) {
        std::size_t total = 0;
        for (const std::string& each : ids) {
            EXPECT_NE(map.find(each), nullptr) << each;
            total += map.probes(each);
        }
        return total;
    };
    ManifestMap::Blocks blocks(1);
    for (std::size_t i = 0; i < ids.size(); ++i)
        blocks[0].push_back({ids[i], entryNumbered(int(i)), 0, 0});
    std::sort(blocks[0].begin(), blocks[0].end(),
              [](const ManifestBlockEntry& a, const ManifestBlockEntry& b) { return a.id < b.id; });
    const ManifestMap opened(std::move(blocks));
    ManifestMap added;
    for (std::size_t i = 0; i < ids.size(); ++i)
        added.set(ids[i], entryNumbered(int(i)));
    // Colliding, a look-up walks half of them on average: 500 times this.
    EXPECT_LE(work(opened), 4 * kIds);
    EXPECT_LE(work(added), 4 * kIds);
}

// The blocks' entries are kept where they were opened, not copied: the
// table is built while the blocks are still read, and entries found stay
// put while thousands more are added (the time keys kept for the first
// rows point at their ids).
TEST(ManifestMapTest, KeepsTheOpenedEntriesWhereTheyAreWhileMoreAreAdded)
{
    ManifestMap::Blocks blocks(3);
    for (int i = 0; i < 300; ++i)
        blocks[std::size_t(i / 100)].push_back({"i_opened_item_" + std::to_string(1000 + i), entryNumbered(i), 0, 0});
    const ManifestBlockEntry& probe = blocks[1][42];
    const std::string* const probeId = &probe.id;
    const char* const probeChars = probe.id.data();
    const ManifestEntry* const probeEntry = &probe.entry;
    ManifestMap::Index index = ManifestMap::indexOf(blocks);
    ManifestMap map(std::move(blocks), std::move(index));
    ASSERT_EQ(map.size(), 300u);
    EXPECT_EQ(map.find("i_opened_item_1142"), probeEntry);
    map.forEach([&](const std::string& id, const ManifestEntry& e) {
        if (&e == probeEntry) {
            EXPECT_EQ(&id, probeId);
            EXPECT_EQ(id.data(), probeChars);
        }
    });
    map.set("i_added_0", entryNumbered(1));
    const ManifestEntry* const added = map.find("i_added_0");
    for (int i = 1; i < 5000; ++i)
        map.set("i_added_" + std::to_string(i), entryNumbered(i));
    EXPECT_EQ(map.size(), 5300u);
    EXPECT_EQ(map.find("i_opened_item_1142"), probeEntry);
    EXPECT_EQ(map.find("i_added_0"), added);
    EXPECT_EQ(*map.find("i_added_4999"), entryNumbered(4999));
    EXPECT_EQ(map.find("i_absent"), nullptr);
    ManifestMap empty;
    EXPECT_EQ(empty.find("i_absent"), nullptr);
    EXPECT_FALSE(empty.erase("i_absent"));
}
