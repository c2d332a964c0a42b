// VaultService::list(filter) with a typed query over a large cached list of
// mixed Latin and Chinese titles. Target: under 16 ms (one frame) at 100 000.
//
// "warm": the list has been searched before, so each record's search texts
// (lower-cased fields, pinyin) are memoised; "cold": fresh records, the first
// search after a load pays for the pinyin conversion.
//
// Resident memory of the cached list at 10 000 and 100 000 logins: the idle
// process, after the list is loaded and searched once (records, search texts,
// index), and after a lock empties it and the freed pages are handed back as
// the app's lock does (targets: 100 MiB at 10 000, 350 MiB at 100 000; after a
// lock near the idle figure). Run one size per process for a clean figure.
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "bench/bench_smoke.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/memory/freed_memory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <random>

using namespace pelmora;

namespace {

class SeededService : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    void seed(std::vector<VaultItem> items) { publish(std::move(items)); }
};

const char16_t* const kFilterChineseWords[] = {
    u"招商银行", u"工商银行", u"建设银行", u"支付宝", u"微信", u"淘宝", u"京东", u"百度网盘", u"网易邮箱",
    u"中国移动", u"公司", u"邮箱", u"服务器", u"数据库", u"家庭", u"路由器", u"会员", u"信用卡", u"护照",
    u"驾驶证", u"学校", u"医院", u"社保", u"公积金", u"个人", u"工作", u"账户", u"备用", u"测试", u"重庆"};
const char* const kFilterLatinWords[] = {"Mail", "GitHub", "Amazon", "Bank", "Server", "Router", "Work", "Home",
                                   "Cloud", "Office", "Steam", "Netflix", "Backup", "Admin", "Shop", "Travel"};

std::vector<VaultItem> filterBenchItems(int n)
{
    std::mt19937 rng(42);
    auto pick = [&](int size) { return int(rng() % unsigned(size)); };
    std::vector<VaultItem> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        QString title;
        switch (i % 3) {
        case 0:  // Chinese
            title = QString::fromUtf16(kFilterChineseWords[pick(std::size(kFilterChineseWords))])
                    + QString::fromUtf16(kFilterChineseWords[pick(std::size(kFilterChineseWords))]);
            break;
        case 1:  // Latin
            title = QString::fromLatin1(kFilterLatinWords[pick(std::size(kFilterLatinWords))]) + QLatin1Char(' ')
                    + QString::number(i);
            break;
        default:  // mixed
            title = QString::fromLatin1(kFilterLatinWords[pick(std::size(kFilterLatinWords))])
                    + QString::fromUtf16(kFilterChineseWords[pick(std::size(kFilterChineseWords))]);
            break;
        }
        // In UTC, as the app maps the core's rows.
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000 + qint64(rng() % 100'000'000), Qt::UTC);
        items.emplace_back(VaultItemFields{
            .id = QStringLiteral("item-%1").arg(i),
            .kind = ItemKind::login,
            .title = title,
            .subtitle = QStringLiteral("user%1@example.com").arg(i % 977),
            .host = QStringLiteral("www.site%1.com").arg(i % 501),
            .tags = i % 7 == 0 ? QStringList{QStringLiteral("work")} : QStringList{},
            .createdAt = t,
            .updatedAt = t,
            .vaultId = QStringLiteral("default"),
        });
    }
    return items;
}

// A login as the core's list and derived pass fill it: user name, password,
// address and a short note beside the list fields.
std::vector<VaultItem> filterBenchLogins(int n)
{
    std::vector<VaultItem> items = filterBenchItems(n);
    for (int i = 0; i < n; ++i) {
        VaultItemFields f = items[size_t(i)].fields();
        f.username = f.subtitle;
        f.password = QStringLiteral("correct-horse-%1").arg(i * 7919);
        f.urls = {QStringLiteral("https://") + *f.host + QStringLiteral("/login")};
        f.notes = QStringLiteral("notes for item %1").arg(i);
        items[size_t(i)] = VaultItem(std::move(f));
    }
    return items;
}

// Resident set of this process, in MiB.
double filterResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? double(parts[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void BM_ListResidentMemory(benchmark::State& state)
{
    double idle = 0, loaded = 0, freed = 0, locked = 0;
    for (auto _ : state) {
        platform::releaseFreedMemory();
        idle = filterResidentMiB();
        {
            platform::VirtualScheduler scheduler;
            SeededService service(scheduler);
            service.seed(filterBenchLogins(int(state.range(0))));
            benchmark::DoNotOptimize(service.list({.query = QStringLiteral("site12")}));
            loaded = filterResidentMiB();
            service.clearOnLock();
            service.seed({});
        }
        freed = filterResidentMiB();  // what the allocator keeps of the freed list
        platform::releaseFreedMemory();  // what the app's lock does last
        locked = filterResidentMiB();
    }
    state.counters["idle_MiB"] = idle;
    state.counters["unlocked_MiB"] = loaded;
    state.counters["freed_kept_MiB"] = freed;
    state.counters["locked_MiB"] = locked;
}

std::vector<VaultItem> filterBenchCopies(const std::vector<VaultItem>& items)
{
    std::vector<VaultItem> out;
    out.reserve(items.size());
    for (const VaultItem& item : items)
        out.emplace_back(item.fields());
    return out;
}

const char* const kFilterQueries[] = {"zsyh", "yinhang", "github", "site12", "work"};

void BM_ListWarm(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    SeededService service(scheduler);
    service.seed(filterBenchItems(int(state.range(0))));
    const VaultFilter filter{.query = QString::fromLatin1(kFilterQueries[state.range(1)])};
    benchmark::DoNotOptimize(service.list(filter));  // fills the memo
    size_t hits = 0;
    for (auto _ : state) {
        auto result = service.list(filter);
        hits = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::string(kFilterQueries[state.range(1)]) + " hits=" + std::to_string(hits));
}

void BM_ListCold(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    SeededService service(scheduler);
    const std::vector<VaultItem> base = filterBenchItems(int(state.range(0)));
    const VaultFilter filter{.query = QString::fromLatin1(kFilterQueries[state.range(1)])};
    for (auto _ : state) {
        state.PauseTiming();
        service.seed(filterBenchCopies(base));
        state.ResumeTiming();
        benchmark::DoNotOptimize(service.list(filter));
    }
    state.SetLabel(kFilterQueries[state.range(1)]);
}

// After a reload: a new list object of new records whose search texts were
// carried over (what FfiVaultService does for unchanged items), so the flat
// index is rebuilt but no text is converted again.
void BM_ListAfterReload(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    SeededService service(scheduler);
    const std::vector<VaultItem> base = filterBenchItems(int(state.range(0)));
    service.seed(base);
    const VaultFilter filter{.query = QString::fromLatin1(kFilterQueries[0])};
    benchmark::DoNotOptimize(service.list(filter));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<VaultItem> reloaded = filterBenchCopies(base);
        for (size_t i = 0; i < reloaded.size(); ++i)
            reloaded[i].adoptSearchTexts(base[i]);
        service.seed(std::move(reloaded));
        state.ResumeTiming();
        benchmark::DoNotOptimize(service.list(filter));
    }
}

void BM_ListNoQuery(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    SeededService service(scheduler);
    service.seed(filterBenchItems(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(service.list({}));
}

} // namespace

// First, so the idle figure is the process's own.
BENCHMARK(BM_ListResidentMemory)->Arg(::pelmora::bench::size(10'000))->Arg(::pelmora::bench::size(100'000))->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1));
BENCHMARK(BM_ListWarm)->ArgsProduct({{::pelmora::bench::size(10'000), ::pelmora::bench::size(100'000)}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCold)->ArgsProduct({{::pelmora::bench::size(10'000), ::pelmora::bench::size(100'000)}, {0, 2}})->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5));
BENCHMARK(BM_ListAfterReload)->Arg(::pelmora::bench::size(10'000))->Arg(::pelmora::bench::size(100'000))->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(10));
BENCHMARK(BM_ListNoQuery)->Arg(::pelmora::bench::size(10'000))->Arg(::pelmora::bench::size(100'000))->Unit(benchmark::kMillisecond);
