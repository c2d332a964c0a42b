#pragma once

#include "app_core/services/settings/impl/preference_store.h"

#include "platform/clock/scheduler.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace pelmora {

// Per item, a usage score that grows by one per copied secret (capped) and
// halves every fourteen days without use. Saved as one JSON text under
// "usage_stats_v1". One service serves both UI instances of the process, so
// neither overwrites the uses the other recorded.
class UsageStatsService {
public:
    static constexpr const char* kStoreKey = "usage_stats_v1";
    static constexpr double kHalfLifeMs = 1'209'600'000.0;
    static constexpr double kIncrement = 1.0;
    static constexpr double kMaxScore = 64.0;
    static constexpr double kPruneBelow = 0.05;

    struct Record {
        qint64 at = 0;     // last recorded use, ms since the epoch
        double score = 0;  // the score as it was at `at`
    };

    // Times come from the scheduler, which must outlive the service.
    UsageStatsService(std::shared_ptr<PreferenceStore> store, platform::Scheduler& scheduler);

    // Creates the service and reads the stored record.
    static std::shared_ptr<UsageStatsService> load(std::shared_ptr<PreferenceStore> store,
                                                   platform::Scheduler& scheduler);

    // Records one use now and saves; fails with PreferenceWriteError when the
    // store could not keep it (the use stays recorded in memory).
    QCoro::Task<void> recordUse(QString itemId);

    // The decayed score now; 0 for an item without a record.
    double scoreOf(const QString& itemId) const;

    static double decayedScore(const Record& record, qint64 nowMs);

    // The records in their stored order.
    const std::vector<std::pair<QString, Record>>& records() const { return records_; }

    // The stored text of the records in memory.
    QByteArray serialize() const;

private:
    void readStored();
    void put(const QString& itemId, const Record& record);
    void reindex();

    std::shared_ptr<PreferenceStore> store_;
    platform::Scheduler* scheduler_;
    std::vector<std::pair<QString, Record>> records_;
    QHash<QString, std::size_t> index_;
};

} // namespace pelmora
