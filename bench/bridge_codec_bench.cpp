// The bridge codec on list-sized payloads: 10 000 item summaries (one
// listItemsAll reply) and 1 000 item details (one getItem reply each).
#include "bridge_wire/reply.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace pelmora::wire;

namespace {

// The 20 fixed characters and six digits make 26 for each index below 900000: 42 ends in 100042.
// Ids therefore differ while their encoded length stays the same.
std::string itemId(int i)
{
    std::string id = "01HZX3K9QF7M2N8P4R6T" + std::to_string(100000 + i);
    return id;
}

// Builds one list row purely from its index, so every run encodes the same mix. The differing
// moduli vary which fields are filled from row to row.
ItemSummary summary(int i)
{
    ItemSummary s;
    s.id = itemId(i);
    s.kind = i % 3 ? "login" : "credit_card";
    // Each fifth title starts with Chinese characters, which take three bytes each in UTF-8, so
    // the codec also meets text that isn't plain ASCII.
    s.title = i % 5 ? "Account " + std::to_string(i) + " at example" : "招商银行 " + std::to_string(i);
    s.subtitle = "user" + std::to_string(i) + "@example.com";
    s.favorite = i % 7 == 0;
    s.tags = {"work", "finance"};
    s.createdAt = 1700000000000 + i;
    s.updatedAt = 1710000000000 + i;
    if (i % 2)
        s.lastUsedAt = 1720000000000 + i;
    // Multiples of 50 are even, so a deleted row never has a last use: 200 of 10 000 rows carry
    // this field, 5 000 the other.
    if (i % 50 == 0)
        s.deletedAt = 1730000000000;
    // Runs from 1 to 12 and starts over: index 11 gives 12, index 12 gives 1. It is never 0.
    s.version = static_cast<std::uint32_t>(i % 12 + 1);
    s.host = "www.example" + std::to_string(i % 300) + ".com";
    s.twoFactorAvailable = i % 4 == 0;
    s.vaultId = "default";
    return s;
}

ItemDetail detail(int i)
{
    ItemDetail d;
    d.summary = summary(i);
    d.body = ItemBodyDto::Login{
        .username = "user" + std::to_string(i) + "@example.com",
        .password = "correct-horse-battery-" + std::to_string(i),
        .urls = {{"https://www.example.com/login", UrlMatchModeDto::baseDomain},
                 {"https://accounts.example.com", UrlMatchModeDto::host}},
        .totp = "otpauth://totp/Example:user?secret=JBFHX9CSUMMI2IFV&issuer=Example",
        .notes = "Recovery codes are in the safe. 备注：家庭共享账户。",
    };
    d.customFields = {{"PIN", "4821", "password", 1000}, {"Security question", "First pet", "text", 1001}};
    d.attachments = {{"att-" + std::to_string(i), "scan.pdf", "application/pdf", 183211, 1700000000000}};
    return d;
}

void BM_EncodeSummaries10k(benchmark::State& state)
{
    std::vector<ItemSummary> list;
    for (int i = 0; i < 10000; ++i)
        list.push_back(summary(i));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The reply is created and destroyed inside the loop, so its allocation and release are
        // part of the time.
        Bytes reply = successReply(list);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeSummaries10k)->Unit(benchmark::kMillisecond);

void BM_DecodeSummaries10k(benchmark::State& state)
{
    std::vector<ItemSummary> list;
    for (int i = 0; i < 10000; ++i)
        list.push_back(summary(i));
    // Encoded once before the loop, so only decoding is timed.
    const Bytes reply = successReply(list);
    for (auto _ : state) {
        auto decoded = decodeReply<ops::ListItemsAll>(reply);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_DecodeSummaries10k)->Unit(benchmark::kMillisecond);

void BM_EncodeDetails1k(benchmark::State& state)
{
    std::vector<ItemDetail> details;
    for (int i = 0; i < 1000; ++i)
        details.push_back(detail(i));
    for (auto _ : state) {
        // One iteration encodes 1 000 separate replies, so the milliseconds reported read as
        // microseconds per item.
        for (const auto& d : details) {
            Bytes reply = successReply(d);
            benchmark::DoNotOptimize(reply.data());
        }
    }
}
BENCHMARK(BM_EncodeDetails1k)->Unit(benchmark::kMillisecond);

void BM_DecodeDetails1k(benchmark::State& state)
{
    std::vector<Bytes> replies;
    for (int i = 0; i < 1000; ++i)
        replies.push_back(successReply(detail(i)));
    for (auto _ : state) {
        for (const auto& reply : replies) {
            auto decoded = decodeReply<ops::GetItem>(reply);
            benchmark::DoNotOptimize(&decoded);
        }
    }
}
BENCHMARK(BM_DecodeDetails1k)->Unit(benchmark::kMillisecond);

} // namespace
