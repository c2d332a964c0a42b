/*
 * Keeps a decaying score per item in a vector that holds the stored order, beside a hash from item
 * id to vector position. Loading parses one JSON object into both. Recording a use decays the old
 * score to now, adds the increment, drops faded records and hands the whole set to the store as
 * one text. Reading a score computes the decay afresh and changes nothing. Whatever removes or
 * moves a record must rebuild the hash before the next lookup.
 */
#include "app_core/services/vault/usage_stats_service.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace pelmora {

using ordered_json = nlohmann::ordered_json;

UsageStatsService::UsageStatsService(std::shared_ptr<PreferenceStore> store, platform::Scheduler& scheduler)
    : store_(std::move(store)), scheduler_(&scheduler)
{
}

std::shared_ptr<UsageStatsService> UsageStatsService::load(std::shared_ptr<PreferenceStore> store,
                                                           platform::Scheduler& scheduler)
{
    auto service = std::make_shared<UsageStatsService>(std::move(store), scheduler);
    service->readStored();
    return service;
}

double UsageStatsService::decayedScore(const Record& record, qint64 nowMs)
{
    // A record dated now or later, as after the clock was set back, keeps its score instead of
    // growing. Otherwise a score of 4 last used 28 days ago gives 4 * 0.25 = 1.
    const qint64 elapsed = nowMs - record.at;
    if (elapsed <= 0)
        return record.score;
    return record.score * std::pow(0.5, static_cast<double>(elapsed) / kHalfLifeMs);
}

double UsageStatsService::scoreOf(const QString& itemId) const
{
    auto it = index_.constFind(itemId);
    if (it == index_.constEnd())
        return 0;
    return decayedScore(records_[*it].second, scheduler_->nowMs());
}

void UsageStatsService::put(const QString& itemId, const Record& record)
{
    // A known id keeps its place in the vector, so the stored order is that of first insertion.
    auto it = index_.constFind(itemId);
    if (it != index_.constEnd()) {
        records_[*it].second = record;
        return;
    }
    // The size before the append is the position the new record will take, so this line must come
    // first.
    index_.insert(itemId, records_.size());
    records_.emplace_back(itemId, record);
}

void UsageStatsService::reindex()
{
    index_.clear();
    for (std::size_t i = 0; i < records_.size(); ++i)
        index_.insert(records_[i].first, i);
}

void UsageStatsService::readStored()
{
    const std::optional<QString> text = store_->getString(QString::fromLatin1(kStoreKey));
    if (!text || text->isEmpty())
        return;
    // A damaged record keeps what was read before the damage.
    try {
        const ordered_json doc = ordered_json::parse(text->toStdString());
        if (!doc.is_object())
            return;
        for (const auto& [name, value] : doc.items()) {
            if (!value.is_object())
                continue;
            const auto s = value.find("s");
            const auto t = value.find("t");
            const bool hasS = s != value.end() && !s->is_null();
            const bool hasT = t != value.end() && !t->is_null();
            // A part of another type ends the read, while an absent or null one skips just this
            // entry.
            if ((hasS && !s->is_number()) || (hasT && !t->is_number()))
                return;
            if (!hasS || !hasT)
                continue;
            // Read as a double, so a time stored with a fraction is accepted too; the cast below
            // cuts the fraction off.
            const double at = t->get<double>();
            if (!std::isfinite(at))
                return;
            put(QString::fromStdString(name), Record{static_cast<qint64>(at), s->get<double>()});
        }
    } catch (const std::exception&) {
        return;
    }
}

QByteArray UsageStatsService::serialize() const
{
    // The ordered object keeps insertion order, so reading the text back restores the order of the
    // vector.
    ordered_json doc = ordered_json::object();
    for (const auto& [id, record] : records_)
        doc[id.toStdString()] = ordered_json{{"s", record.score}, {"t", record.at}};
    return QByteArray::fromStdString(doc.dump());
}

QCoro::Task<void> UsageStatsService::recordUse(QString itemId)
{
    const qint64 now = scheduler_->nowMs();
    auto it = index_.constFind(itemId);
    // The decay comes before the increment: a score of 2 last used 14 days ago becomes 1 + 1 = 2,
    // and 63.5 used just now stops at 64.
    const double old = it == index_.constEnd() ? 0.0 : decayedScore(records_[*it].second, now);
    put(itemId, Record{now, std::min(old + kIncrement, kMaxScore)});

    // The item just used scores at least 1 and survives. A score of 1 left alone falls below the
    // limit after about 60 days.
    std::erase_if(records_, [now](const auto& entry) { return decayedScore(entry.second, now) < kPruneBelow; });
    // Erasing shifts the later records down, so the old positions in the hash no longer hold.
    reindex();

    // Written off this thread: a copy does not wait on the disk.
    QCoro::Task<void> saving =
        store_->setStringInBackground(QString::fromLatin1(kStoreKey), QString::fromUtf8(serialize()));
    // The records changed before this point, so a failed write leaves the use counted in memory,
    // and the next save writes the whole set again.
    co_await std::move(saving);
}

} // namespace pelmora
