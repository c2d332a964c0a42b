// A small KeePass database writer for the import tests: fixtures are made
// here, from the format's own rules, with crypto calls of its own rather than
// the reader's helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::core::testing {

enum class KdbxCipher { aes, twofish, chacha20 };
enum class KdbxKdf { aes, argon2d, argon2id };

struct KdbxOptions {
    std::uint32_t version = 0x00040000; // 0x00030001, 0x00040000 or 0x00040001
    KdbxCipher cipher = KdbxCipher::aes;
    KdbxKdf kdf = KdbxKdf::aes;
    std::uint64_t aesRounds = 20;
    std::uint64_t argonMemory = 64 * 1024; // bytes
    std::uint64_t argonIterations = 2;
    std::uint32_t argonParallelism = 2;
    bool gzip = true;
    std::uint32_t innerStream = 0; // 0: the version's usual one (Salsa20 for 3.x, ChaCha20 for 4.x)
    std::size_t blockSize = 256;   // small, so the framing has several blocks
    std::optional<std::string> password = std::string("secret");
    std::optional<std::string> keyFileKey; // the 32 bytes the key file stands for
};

// `xml` is the plain document: values marked Protected="True" are encrypted
// here, in document order. Attachments go to the pool of the version (the
// inner header for 4.x, Meta/Binaries gzip-compressed for 3.x), referenced
// by index from the entries.
std::string writeKdbx(const std::string& xml, const std::vector<std::string>& attachments, const KdbxOptions& options);

// 4.x time text: base64 of the seconds since year one.
std::string kdbxTime(std::int64_t unixSeconds);

std::string gzipped(const std::string& data);

} // namespace pelmora::core::testing
