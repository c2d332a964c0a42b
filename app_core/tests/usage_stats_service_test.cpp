/*
 * Runs the usage score service on a virtual clock and a settings file in a temporary folder, and
 * checks how scores grow with uses, fade with time, are pruned and are kept as JSON text. load()
 * opens the settings file anew, so a second service shows what the first one really saved. Time
 * moves just when a test moves the scheduler, which makes the decay exact. record() waits for its
 * save to end, while the last test leaves the saves pending to check their order.
 */
#include "app_core/services/vault/usage_stats_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

constexpr qint64 kDay = 86'400'000;
constexpr qint64 kStart = 1'700'000'000'000;

class UsageStatsTest : public ::testing::Test {
protected:
    std::shared_ptr<PreferenceStore> store() { return PreferenceStore::openFile(dir.filePath(u"p.ini"_s)); }
    std::shared_ptr<UsageStatsService> load()
    {
        return UsageStatsService::load(store(), scheduler);
    }
    // Blocks until the save has ended, so a reload right after it finds the use; a failed save
    // throws out of here.
    void record(UsageStatsService& s, const QString& id) { pelmora::testing::waitFor(s.recordUse(id)); }
    void storeText(const QString& text) { store()->setString(u"usage_stats_v1"_s, text); }

    QTemporaryDir dir;
    platform::VirtualScheduler scheduler{kStart};
};

} // namespace

TEST_F(UsageStatsTest, ScoresGrowDecayAndCap)
{
    auto stats = load();
    EXPECT_EQ(stats->scoreOf(u"a"_s), 0) << "no record";

    record(*stats, u"a"_s);
    EXPECT_DOUBLE_EQ(stats->scoreOf(u"a"_s), 1.0);

    // The half-life is 14 days: 1.0 * 0.5^(14/14) = 0.5. The next use adds 1 to the decayed score,
    // not to the old one, which gives 1.5.
    scheduler.advance(14 * kDay);
    EXPECT_DOUBLE_EQ(stats->scoreOf(u"a"_s), 0.5);
    record(*stats, u"a"_s);
    EXPECT_DOUBLE_EQ(stats->scoreOf(u"a"_s), 1.5);

    // The clock stands still here, so 65 uses would add up to 65 without the cap.
    for (int i = 0; i < 65; ++i)
        record(*stats, u"b"_s);
    EXPECT_DOUBLE_EQ(stats->scoreOf(u"b"_s), 64.0);

    // A clock set back does not grow the score.
    scheduler.setNow(scheduler.nowMs() - kDay);
    // The age is now minus one day; plain decay would give 64 * 2^(1/14), about 67.25.
    EXPECT_DOUBLE_EQ(stats->scoreOf(u"b"_s), 64.0);
}

TEST_F(UsageStatsTest, PruningDropsFadedRecordsOnTheNextUse)
{
    struct Case {
        const char* name;
        int uses;
        double days;
        bool survives;
    };
    // A record goes once its score falls under a limit near 0.05. One use gives 0.5^(60/14) =
    // 0.0513 at 60 days and 0.0488 at 61. 64 uses start six doublings higher, so the same two
    // values come 6 * 14 = 84 days later, at 144 and 145.
    const Case cases[] = {
        {"single_use_at_60_days", 1, 60.0, true},
        {"single_use_at_61_days", 1, 61.0, false},
        {"capped_at_144_days", 64, 144.0, true},
        {"capped_at_145_days", 64, 145.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder and one clock, so the text and the time left by the case
        // before must be reset first.
        store()->remove(u"usage_stats_v1"_s);
        scheduler.setNow(kStart);
        auto stats = load();
        for (int i = 0; i < c.uses; ++i)
            record(*stats, u"old"_s);
        scheduler.advance(static_cast<qint64>(c.days * kDay));
        // The use of another id sets off the pruning; using "old" itself would lift its score
        // again.
        record(*stats, u"other"_s);

        const auto& records = stats->records();
        const bool kept = std::any_of(records.begin(), records.end(), [](const auto& r) { return r.first == "old"; });
        EXPECT_EQ(kept, c.survives);
        // The stored text follows the map.
        EXPECT_EQ(load()->records().size(), records.size());
    }
}

TEST_F(UsageStatsTest, StoredFormKeepsOrderAndRoundTrips)
{
    auto stats = load();
    // zeta comes first though it sorts after alpha: the stored order is that of the first use, not
    // of the names.
    record(*stats, u"zeta"_s);
    scheduler.advance(1000);
    record(*stats, u"alpha"_s);
    scheduler.advance(1000);
    record(*stats, u"zeta"_s); // keeps its place

    const QString text = store()->getString(u"usage_stats_v1"_s).value_or(QString());
    EXPECT_TRUE(text.startsWith(u"{\"zeta\":{\"s\":"_s)) << text.toStdString();
    EXPECT_LT(text.indexOf(u"zeta"_s), text.indexOf(u"alpha"_s));
    EXPECT_TRUE(text.contains(u"\"t\":%1"_s.arg(kStart + 2000))) << text.toStdString();

    auto reloaded = load();
    ASSERT_EQ(reloaded->records().size(), 2u);
    EXPECT_EQ(reloaded->records()[0].first, u"zeta"_s);
    EXPECT_DOUBLE_EQ(reloaded->scoreOf(u"zeta"_s), stats->scoreOf(u"zeta"_s));
    EXPECT_DOUBLE_EQ(reloaded->scoreOf(u"alpha"_s), stats->scoreOf(u"alpha"_s));
}

TEST_F(UsageStatsTest, DamagedRecordsKeepWhatCameBefore)
{
    struct Case {
        const char* name;
        QString stored;
        QStringList expectedIds;
    };
    // Damage has two outcomes: a member without t, or one that is no object, is skipped and
    // reading goes on, while a score stored as text stops it. So c stays, a is dropped, and b
    // behind it is lost although it is well formed.
    const Case cases[] = {
        {"empty", QString(), {}},
        {"not_json", u"{oops"_s, {}},
        {"not_an_object", u"[1,2]"_s, {}},
        {"missing_t_is_skipped", uR"({"a":{"s":3},"b":{"s":1,"t":1700000000000}})"_s, {"b"}},
        {"text_score_ends_reading",
         uR"({"c":{"s":2,"t":1700000000000},"a":{"s":"3","t":1},"b":{"s":1,"t":1}})"_s, {"c"}},
        {"non_object_member_skipped", uR"({"a":5,"b":{"s":1,"t":1700000000000}})"_s, {"b"}},
        {"fractional_time_truncated", uR"({"a":{"s":1.5,"t":1700000000000.9}})"_s, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeText(c.stored);
        auto stats = load();
        QStringList ids;
        for (const auto& [id, record] : stats->records())
            ids.append(id);
        EXPECT_EQ(ids, c.expectedIds);
    }
    storeText(uR"({"a":{"s":1.5,"t":1700000000000.9}})"_s);
    EXPECT_EQ(load()->records().at(0).second.at, 1'700'000'000'000);

    // The next use rewrites the damaged text from memory.
    storeText(uR"({"c":{"s":2,"t":1700000000000},"a":{"s":"x","t":1}})"_s);
    auto stats = load();
    record(*stats, u"d"_s);
    EXPECT_EQ(load()->records().size(), 2u);
}

TEST_F(UsageStatsTest, AFailedSaveReachesTheCallerAndKeepsTheUse)
{
    // A plain file stands where the path needs a folder, so p.ini cannot be created below it.
    QFile blocker(dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto stats = UsageStatsService::load(PreferenceStore::openFile(dir.filePath(u"blocker/p.ini"_s)),
                                         scheduler);
    EXPECT_THROW(record(*stats, u"a"_s), PreferenceWriteError);
    // The score is raised in memory at once and is not taken back when the save fails.
    EXPECT_DOUBLE_EQ(stats->scoreOf(u"a"_s), 1.0);
}

// Recording a use changes the scores at once and leaves the disk to the
// store's writer: the caller's task ends only through the event loop, and a
// burst of uses reaches the file complete, the last one included.
TEST_F(UsageStatsTest, UsesAreSavedOffTheCallingThreadInTheOrderMade)
{
    auto stats = load();
    std::vector<QCoro::Task<void>> saving;
    for (int i = 0; i < 20; ++i) {
        saving.push_back(stats->recordUse(u"item-%1"_s.arg(i)));
        scheduler.setNow(scheduler.nowMs() + 1000);
    }
    // The clock moved on 1 s after the last use, so the score is a little under 1: hence the
    // tolerance.
    EXPECT_NEAR(stats->scoreOf(u"item-19"_s), 1.0, 1e-3);
    for (const auto& task : saving)
        EXPECT_FALSE(task.isReady()) << "a save ended before the event loop ran: it waited on the disk";
    for (auto& task : saving)
        pelmora::testing::waitFor(std::move(task));

    // Read back through a store of its own, from the file.
    const auto reloaded = UsageStatsService::load(store(), scheduler);
    ASSERT_EQ(reloaded->records().size(), 20u);
    EXPECT_EQ(reloaded->records().back().first, u"item-19"_s);
    QSettings file(dir.filePath(u"p.ini"_s), QSettings::IniFormat);
    EXPECT_EQ(file.value(u"usage_stats_v1"_s).toString(), QString::fromUtf8(stats->serialize()));
}
