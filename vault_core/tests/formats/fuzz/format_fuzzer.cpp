// libFuzzer target: any bytes as a LastPass CSV, Bitwarden JSON, 1PIF text or
// 1PUX archive, chosen by the first byte. A reader may refuse with a
// CoreError; any other exception, crash or sanitizer report is a finding.
#include "vault_core/core_error.h"
#include "vault_core/transfer/format_parsers.h"

#include <cstdint>
#include <string_view>

using namespace pelmora::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t which = data[0] % 4;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    try {
        switch (which) {
        case 0: parseLastpassCsv(text); break;
        case 1: parseBitwardenJson(text); break;
        case 2: parse1PifText(text); break;
        default: parse1PuxBundle(bytes); break;
        }
    } catch (const CoreError&) {
    }
    return 0;
}
