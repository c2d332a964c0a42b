// libFuzzer target over the KeePass reader: the first byte picks the
// container, the XML document (with a protected-value stream) or a key file.
// Any outcome but a result or a CoreError is a finding.
#include "vault_core/core_error.h"
#include "vault_core/transfer/kdbx_reader.h"

#include <cstdlib>
#include <new>

using namespace pelmora::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Small costs, so a header asking for more is refused instead of timing out.
    kdbx::Limits limits;
    limits.maxAesRounds = 64;
    limits.maxArgon2MemoryBytes = 64 * 1024;
    limits.maxArgon2Iterations = 2;
    limits.maxArgon2Parallelism = 2;
    limits.maxXmlBytes = 1 << 20;
    limits.maxAttachmentBytes = 1 << 16;
    try {
        switch (data[0] % 3) {
        case 0: kdbx::readDatabase(input, {std::string_view("secret"), std::nullopt}, limits); break;
        case 1: {
            kdbx::Content content;
            content.majorVersion = (data[0] & 4) ? 4 : 3;
            content.stream = std::make_unique<kdbx::InnerStream>(kdbx::InnerStream::Kind::chacha20, "key");
            content.binaries.emplace_back(std::string("attachment"));
            content.xml = SecretBytes(std::string(input));
            kdbx::readEntries(content, limits);
            break;
        }
        default: kdbx::keyFileKey(input); break;
        }
    } catch (const CoreError&) {
    } catch (...) {
        std::abort();
    }
    return 0;
}
