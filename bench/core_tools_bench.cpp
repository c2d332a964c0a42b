// The core's tools: generators, strength, one-time codes and the health scan.
#include "bench/bench_smoke.h"
#include <benchmark/benchmark.h>

#include "vault_core/tools/password_generator.h"
#include "vault_core/tools/password_strength.h"
#include "vault_core/tools/totp.h"
#include "vault_core/tools/watchtower.h"

namespace {

using namespace pelmora::core::tools;

void BM_GeneratePassword20(benchmark::State& state) {
    PasswordOptions o;
    for (auto _ : state) benchmark::DoNotOptimize(generatePassword(o));
}
BENCHMARK(BM_GeneratePassword20);

void BM_GeneratePassphrase6(benchmark::State& state) {
    PassphraseOptions o;
    o.wordCount = 6;
    for (auto _ : state) benchmark::DoNotOptimize(generatePassphrase(o));
}
BENCHMARK(BM_GeneratePassphrase6);

void BM_EvaluatePassword(benchmark::State& state) {
    PasswordOptions o;
    // The benchmark argument is the password length. One password of that length is made before
    // the loop, so the time covers only its evaluation.
    o.length = static_cast<std::uint32_t>(state.range(0));
    const auto password = generatePassword(o).text;
    for (auto _ : state) benchmark::DoNotOptimize(evaluatePassword(password));
}
BENCHMARK(BM_EvaluatePassword)->Arg(::pelmora::bench::size(16))->Arg(::pelmora::bench::size(64))->Arg(::pelmora::bench::size(1024));

void BM_GenerateTotp(benchmark::State& state) {
    // The time passed in is a constant rather than the clock, so each pass asks for the same code.
    for (auto _ : state) benchmark::DoNotOptimize(generateTotp("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=SHA256", 1'700'000'000));
}
BENCHMARK(BM_GenerateTotp);

// A vault of logins, one in ten sharing a password, a few plain-http sites.
void BM_WatchtowerScan(benchmark::State& state) {
    std::vector<ScanItem> items;
    PasswordOptions o;
    o.length = 16;
    for (int i = 0; i < state.range(0); ++i) {
        ScanItem item;
        item.id = "item" + std::to_string(i);
        item.kind = "login";
        item.title = "Site " + std::to_string(i);
        // With 1000 items, indexes 0, 10, 20 and so on give 100 items the same password; the other
        // 900 get a generated one of the same length, 16 characters.
        item.password = i % 10 == 0 ? std::string("Shared-Passw0rd!") : generatePassword(o).text;
        // Multiples of 50 are also multiples of 10, so each plain-http item also carries the
        // shared password: 20 of 1000 items. The others all point at one https address.
        item.urls = {i % 50 == 0 ? "http://site" + std::to_string(i) + ".example" : "https://site.example"};
        item.passwordChangedAtMs = 1'600'000'000'000;
        items.push_back(std::move(item));
    }
    ScanOptions options;
    // A fixed "now" keeps password ages equal from run to run: 150,000,000,000 ms after the change
    // time above, about 1736 days.
    options.nowMs = 1'750'000'000'000;
    for (auto _ : state) benchmark::DoNotOptimize(watchtowerScan(items, options));
}
BENCHMARK(BM_WatchtowerScan)->Arg(::pelmora::bench::size(1000))->Arg(::pelmora::bench::size(10000))->Unit(benchmark::kMillisecond);

}  // namespace
