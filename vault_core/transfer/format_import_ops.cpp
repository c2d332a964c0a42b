#include "vault_core/ops/wire_glue.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/transfer/format_parsers.h"
#include "vault_core/transfer/transfer_operations.h"

namespace pelmora::core {

namespace ops = wire::ops;

// Each import reads the whole export first and writes it to the active vault
// in one transaction: a file that cannot be read imports nothing.
void registerFormatImports(OperationRegistry& registry, CoreRuntime& core)
{
    Session& session = core.session();
    const auto run = [&session, &core](const auto& parse) {
        auto vault = session.vault(std::nullopt); // a locked vault fails before any parsing
        ImportBatch batch = parse();
        return commitImport(*vault, std::move(batch), session.now(), core.contentJudge());
    };
    addOperation<ops::ImportLastpassCsv>(
        registry, [run](const std::string& text) { return run([&] { return parseLastpassCsv(text); }); });
    addOperation<ops::ImportBrowserCsv>(
        registry, [run](const std::string& text) { return run([&] { return parseBrowserCsv(text); }); });
    addOperation<ops::ImportBitwardenJson>(
        registry, [run](const std::string& text) { return run([&] { return parseBitwardenJson(text); }); });
    addOperation<ops::Import1PifText>(
        registry, [run](const std::string& text) { return run([&] { return parse1PifText(text); }); });
    addOperation<ops::Import1PuxBundle>(
        registry, [run](const wire::Bytes& archive) { return run([&] { return parse1PuxBundle(archive); }); });
}

} // namespace pelmora::core
