#include "app_core/services/implementations/usage_stats_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

constexpr qint64 kDay = 86'400'000;
constexpr qint64 kStart = 1'700'000'000'000;

class UsageStatsTest : public ::testing::Test {
protected:
    std::shared_ptr<PreferenceStore> store() { return PreferenceStore::openFile(dir.filePath(QStringLiteral("p.ini"))); }
    std::shared_ptr<UsageStatsService> load()
    {
        return UsageStatsService::load(store(), scheduler);
    }
    void record(UsageStatsService& s, const QString& id) { pelmora::testing::waitFor(s.recordUse(id)); }
    void storeText(const QString& text) { store()->setString(QStringLiteral("usage_stats_v1"), text); }

    QTemporaryDir dir;
    platform::VirtualScheduler scheduler{kStart};
};

} // namespace

TEST_F(UsageStatsTest, ScoresGrowDecayAndCap)
{
    auto stats = load();
    EXPECT_EQ(stats->scoreOf(QStringLiteral("a")), 0) << "no record";

    record(*stats, QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(stats->scoreOf(QStringLiteral("a")), 1.0);

    scheduler.advance(14 * kDay);
    EXPECT_DOUBLE_EQ(stats->scoreOf(QStringLiteral("a")), 0.5);
    record(*stats, QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(stats->scoreOf(QStringLiteral("a")), 1.5);

    for (int i = 0; i < 65; ++i)
        record(*stats, QStringLiteral("b"));
    EXPECT_DOUBLE_EQ(stats->scoreOf(QStringLiteral("b")), 64.0);

    // A clock set back does not grow the score.
    scheduler.setNow(scheduler.nowMs() - kDay);
    EXPECT_DOUBLE_EQ(stats->scoreOf(QStringLiteral("b")), 64.0);
}

TEST_F(UsageStatsTest, PruningDropsFadedRecordsOnTheNextUse)
{
    struct Case {
        const char* name;
        int uses;
        double days;
        bool survives;
    };
    const Case cases[] = {
        {"single_use_at_60_days", 1, 60.0, true},
        {"single_use_at_61_days", 1, 61.0, false},
        {"capped_at_144_days", 64, 144.0, true},
        {"capped_at_145_days", 64, 145.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store()->remove(QStringLiteral("usage_stats_v1"));
        scheduler.setNow(kStart);
        auto stats = load();
        for (int i = 0; i < c.uses; ++i)
            record(*stats, QStringLiteral("old"));
        scheduler.advance(static_cast<qint64>(c.days * kDay));
        record(*stats, QStringLiteral("other"));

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
    record(*stats, QStringLiteral("zeta"));
    scheduler.advance(1000);
    record(*stats, QStringLiteral("alpha"));
    scheduler.advance(1000);
    record(*stats, QStringLiteral("zeta")); // keeps its place

    const QString text = store()->getString(QStringLiteral("usage_stats_v1")).value_or(QString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"zeta\":{\"s\":"))) << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("zeta")), text.indexOf(QStringLiteral("alpha")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"t\":%1").arg(kStart + 2000))) << text.toStdString();

    auto reloaded = load();
    ASSERT_EQ(reloaded->records().size(), 2u);
    EXPECT_EQ(reloaded->records()[0].first, QStringLiteral("zeta"));
    EXPECT_DOUBLE_EQ(reloaded->scoreOf(QStringLiteral("zeta")), stats->scoreOf(QStringLiteral("zeta")));
    EXPECT_DOUBLE_EQ(reloaded->scoreOf(QStringLiteral("alpha")), stats->scoreOf(QStringLiteral("alpha")));
}

TEST_F(UsageStatsTest, DamagedRecordsKeepWhatCameBefore)
{
    struct Case {
        const char* name;
        QString stored;
        QStringList expectedIds;
    };
    const Case cases[] = {
        {"empty", QString(), {}},
        {"not_json", QStringLiteral("{oops"), {}},
        {"not_an_object", QStringLiteral("[1,2]"), {}},
        {"missing_t_is_skipped", QStringLiteral(R"({"a":{"s":3},"b":{"s":1,"t":1700000000000}})"), {"b"}},
        {"text_score_ends_reading",
         QStringLiteral(R"({"c":{"s":2,"t":1700000000000},"a":{"s":"3","t":1},"b":{"s":1,"t":1}})"), {"c"}},
        {"non_object_member_skipped", QStringLiteral(R"({"a":5,"b":{"s":1,"t":1700000000000}})"), {"b"}},
        {"fractional_time_truncated", QStringLiteral(R"({"a":{"s":1.5,"t":1700000000000.9}})"), {"a"}},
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
    storeText(QStringLiteral(R"({"a":{"s":1.5,"t":1700000000000.9}})"));
    EXPECT_EQ(load()->records().at(0).second.at, 1'700'000'000'000);

    // The next use rewrites the damaged text from memory.
    storeText(QStringLiteral(R"({"c":{"s":2,"t":1700000000000},"a":{"s":"x","t":1}})"));
    auto stats = load();
    record(*stats, QStringLiteral("d"));
    EXPECT_EQ(load()->records().size(), 2u);
}

TEST_F(UsageStatsTest, AFailedSaveReachesTheCallerAndKeepsTheUse)
{
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto stats = UsageStatsService::load(PreferenceStore::openFile(dir.filePath(QStringLiteral("blocker/p.ini"))),
                                         scheduler);
    EXPECT_THROW(record(*stats, QStringLiteral("a")), PreferenceWriteError);
    EXPECT_DOUBLE_EQ(stats->scoreOf(QStringLiteral("a")), 1.0);
}

// Recording a use changes the scores at once and leaves the disk to the
// store's writer: the caller's task ends only through the event loop, and a
// burst of uses reaches the file complete, the last one included.
TEST_F(UsageStatsTest, UsesAreSavedOffTheCallingThreadInTheOrderMade)
{
    auto stats = load();
    std::vector<QCoro::Task<void>> saving;
    for (int i = 0; i < 20; ++i) {
        saving.push_back(stats->recordUse(QStringLiteral("item-%1").arg(i)));
        scheduler.setNow(scheduler.nowMs() + 1000);
    }
    EXPECT_NEAR(stats->scoreOf(QStringLiteral("item-19")), 1.0, 1e-3);
    for (const auto& task : saving)
        EXPECT_FALSE(task.isReady()) << "a save ended before the event loop ran: it waited on the disk";
    for (auto& task : saving)
        pelmora::testing::waitFor(std::move(task));

    // Read back through a store of its own, from the file.
    const auto reloaded = UsageStatsService::load(store(), scheduler);
    ASSERT_EQ(reloaded->records().size(), 20u);
    EXPECT_EQ(reloaded->records().back().first, QStringLiteral("item-19"));
    QSettings file(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("usage_stats_v1")).toString(), QString::fromUtf8(stats->serialize()));
}
