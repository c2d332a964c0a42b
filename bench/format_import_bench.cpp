// Imports of 10 000 entries per format through a real core (fast key
// derivation): reading the export and writing it in one transaction. The
// target is under 3 s each.
#include "bench/bench_smoke.h"
#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/temp_dir.h"

#include <benchmark/benchmark.h>

#include <zip.h>

#include <memory>
#include <string>

namespace {

using namespace pelmora::core;
namespace ops = pelmora::wire::ops;
namespace wire = pelmora::wire;

// Both the generated exports and the count check in importInto use this number, so they still
// agree when the size is changed.
const int kEntries = int(::pelmora::bench::size(10'000));

std::string n(int i) { return std::to_string(i); }

// The password holds a comma and the note a line break, both inside quotes, so the reader cannot
// simply split on commas and lines. Entry 3 gets the password "pa,ss3", an empty totp column, a
// note over two lines, Group3 and fav 1. The groups repeat after ten entries.
std::string lastpassCsv()
{
    std::string out = "url,username,password,totp,extra,name,grouping,fav\n";
    for (int i = 0; i < kEntries; ++i)
        out += "https://site" + n(i) + ".example/login,user" + n(i) + ",\"pa,ss" + n(i) + "\",,\"note\n" + n(i) +
               "\",Site " + n(i) + ",Group" + n(i % 10) + "," + n(i % 2) + "\n";
    return out;
}

// Uses the same quoted comma and line break as the LastPass rows, but with fewer columns and in a
// different order.
std::string browserCsv()
{
    std::string out = "name,url,username,password,note\n";
    for (int i = 0; i < kEntries; ++i)
        out += "Site " + n(i) + ",https://site" + n(i) + ".example/login,user" + n(i) + ",\"pa,ss" + n(i) +
               "\",\"note\n" + n(i) + "\"\n";
    return out;
}

std::string bitwardenJson()
{
    std::string out = R"({"encrypted":false,"folders":[{"id":"f","name":"Work"}],"items":[)";
    // The comma goes before every entry except the first, which keeps the array valid JSON with no
    // trailing comma. Each item names folder "f", so that id must match the folder declared above.
    for (int i = 0; i < kEntries; ++i)
        out += std::string(i ? "," : "") + R"({"id":")" + n(i) + R"(","folderId":"f","type":1,"name":"Site )" + n(i) +
               R"(","notes":"note","favorite":false,"fields":[{"name":"pin","value":")" + n(i) +
               R"(","type":1}],"login":{"uris":[{"match":null,"uri":"https://site)" + n(i) +
               R"(.example"}],"username":"user)" + n(i) + R"(","password":"pw)" + n(i) +
               R"("},"creationDate":"2023-01-01T00:00:00.000Z","revisionDate":"2023-03-04T05:06:07.089Z"})";
    return out + "]}";
}

std::string onePifText()
{
    std::string out;
    // There is no enclosing array here: each entry is a JSON object on its own line, followed by a
    // separator line, so entries need no commas between them.
    for (int i = 0; i < kEntries; ++i)
        out += R"({"uuid":")" + n(i) + R"(","typeName":"webforms.WebForm","title":"Site )" + n(i) +
               R"(","location":"https://site)" + n(i) + R"(.example","createdAt":1600000000,"updatedAt":1600000500,)"
               R"("secureContents":{"fields":[{"value":"user)" + n(i) +
               R"(","name":"u","type":"T","designation":"username"},{"value":"pw)" + n(i) +
               R"(","name":"p","type":"P","designation":"password"}],"notesPlain":"note"}})"
               "\n***5642bee8-a5ff-11dc-8314-0800200c9a66***\n";
    return out;
}

// Builds the archive wholly in memory: the JSON becomes the single entry export.data, libzip
// writes the finished zip into a growable buffer source, and that buffer is then copied into the
// returned bytes.
wire::Bytes onePuxArchive()
{
    std::string data = R"({"accounts":[{"vaults":[{"items":[)";
    for (int i = 0; i < kEntries; ++i)
        data += std::string(i ? "," : "") + R"({"categoryUuid":"001","createdAt":1619467985,"updatedAt":1619468230,)"
                R"("details":{"loginFields":[{"value":"user)" + n(i) +
                R"(","designation":"username"},{"value":"pw)" + n(i) +
                R"(","designation":"password"}],"notesPlain":"note"},"overview":{"title":"Site )" + n(i) +
                R"(","url":"https://site)" + n(i) + R"(.example"}})";
    // Closes, in order, the items array, the vault, the vaults array, the account, the accounts
    // array and the root object.
    data += "]}]}]}";
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Opening the archive hands the source over to it, and zip_close releases that reference. The
    // extra one taken here keeps the buffer readable afterwards; zip_source_free below gives it
    // back.
    zip_source_keep(out);
    zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    // The 0 tells libzip not to free the buffer, which still belongs to the string. The contents
    // are read only when the archive is closed, so data must stay alive and unchanged until then.
    zip_file_add(za, "export.data", zip_source_buffer_create(data.data(), data.size(), 0, &error), 0);
    zip_close(za);
    wire::Bytes bytes;
    zip_source_open(out);
    // Seeking to the end makes the position equal to the archive's size; the second seek goes back
    // to the start so that the read gets all of it.
    zip_source_seek(out, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(out)));
    zip_source_seek(out, 0, SEEK_SET);
    zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

// Each run imports into a new, empty vault.
template<class Op, class Input>
void importInto(benchmark::State& state, const Input& input)
{
    for (auto _ : state) {
        // Creating the directory, the core and the vault is not timed. A fresh vault per run also
        // means earlier imports cannot add entries or duplicates to this one.
        state.PauseTiming();
        auto dir = std::make_unique<testing::TempDir>();
        auto core = std::make_unique<VaultCore>(CoreConfig{testing::fastConfig(dir->path()), 2});
        testing::callCore<ops::CreateVault>(*core, std::string("benchmark master password"), wire::Reserved{});
        state.ResumeTiming();
        const auto result = testing::callCore<Op>(*core, input);
        // A run that imports fewer or more entries than were generated is reported as an error,
        // not as a time.
        if (result.imported != std::uint32_t(kEntries))
            state.SkipWithError("wrong count");
        state.PauseTiming();
        // The core goes before its directory, so it is no longer using the files when they are
        // removed. Both steps are outside the timing.
        core.reset();
        dir.reset();
        state.ResumeTiming();
    }
}

// The export is built as an argument, before importInto starts its loop, so generating the text is
// not measured and every run reads the same input.
void BM_ImportLastpassCsv(benchmark::State& state) { importInto<ops::ImportLastpassCsv>(state, lastpassCsv()); }
void BM_ImportBrowserCsv(benchmark::State& state) { importInto<ops::ImportBrowserCsv>(state, browserCsv()); }
void BM_ImportBitwardenJson(benchmark::State& state) { importInto<ops::ImportBitwardenJson>(state, bitwardenJson()); }
void BM_Import1PifText(benchmark::State& state) { importInto<ops::Import1PifText>(state, onePifText()); }
void BM_Import1PuxBundle(benchmark::State& state) { importInto<ops::Import1PuxBundle>(state, onePuxArchive()); }

// The iteration count is set explicitly instead of being chosen by the library from the measured
// time, which would leave out the paused set-up of each run.
BENCHMARK(BM_ImportLastpassCsv)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
BENCHMARK(BM_ImportBrowserCsv)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
BENCHMARK(BM_ImportBitwardenJson)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
BENCHMARK(BM_Import1PifText)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
BENCHMARK(BM_Import1PuxBundle)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

} // namespace
