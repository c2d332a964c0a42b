// libFuzzer target: any bytes as a LastPass CSV, Bitwarden JSON, 1PIF text,
// 1PUX archive, browser CSV or share envelope, chosen by the first byte. A
// reader may refuse with a CoreError; any other exception, crash or sanitizer
// report is a finding.
//
// Envelopes come two ways: as text ("<share key>\n<envelope>"), which mostly
// exercises the key, base64 and header checks, and as a payload sealed here
// under a fresh key, so the bytes behind the authentication reach the reader.
#include "vault_core/core_error.h"
#include "vault_core/transfer/format_parsers.h"
#include "vault_core/transfer/share_envelope.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace core = pelmora::core;
    if (size == 0)
        return 0;
    const std::uint8_t which = data[0] % 8; // the seeds start with the digit of their kind
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    try {
        switch (which) {
        case 0: core::parseLastpassCsv(text); break;
        case 1: core::parseBitwardenJson(text); break;
        case 2: core::parse1PifText(text); break;
        case 3: core::parse1PuxBundle(bytes); break;
        case 4: core::parseBrowserCsv(text); break;
        case 5: {
            const std::size_t cut = text.find('\n');
            const std::string_view key = text.substr(0, cut);
            const std::string_view envelope = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
            core::openSharePayload(envelope, key, 0);
            break;
        }
        default: {
            const core::SealedShare sealed = core::sealSharePayload(core::SecretBytes(std::string(text)));
            core::openSharePayload(sealed.envelope, sealed.shareKey, 0);
            break;
        }
        }
    } catch (const pelmora::core::CoreError&) {
    }
    return 0;
}
