// The primitives a KeePass database is built from: digests, the two key
// derivations, the outer ciphers, the inner stream for protected values and
// gzip. Failures throw CoreError.
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pelmora::core::kdbx {

using Key32 = std::array<std::uint8_t, 32>;

std::string sha256(std::initializer_list<std::string_view> parts);
std::string sha512(std::initializer_list<std::string_view> parts);
std::string hmacSha256(std::string_view key, std::initializer_list<std::string_view> parts);

// SHA-256 of the key encrypted `rounds` times with AES-256-ECB under `seed`.
SecretBytes aesKdf(std::string_view key, std::string_view seed, std::uint64_t rounds);

enum class Argon2Type { d, id };
struct Argon2Params {
    Argon2Type type = Argon2Type::d;
    std::string salt;
    std::string secret;
    std::string associated;
    std::uint64_t memoryBytes = 0;
    std::uint64_t iterations = 0;
    std::uint32_t parallelism = 0;
    std::uint32_t version = 0x13;
};
SecretBytes argon2(std::string_view key, const Argon2Params& params);

enum class Cipher { aes256, twofish, chacha20 };
// Decrypts the payload in place; the block ciphers leave their padding for
// cutPadding, so a wrong key can be told from damage first.
void decryptPayload(Cipher cipher, std::string_view key, std::string_view iv, std::string& data);
// Checks and cuts the PKCS#7 padding of a block cipher's plaintext.
void cutPadding(std::string& data);

// The keystream that hides protected values, one stream for the document.
class InnerStream {
public:
    enum class Kind { salsa20 = 2, chacha20 = 3 };
    InnerStream(Kind kind, std::string_view key);
    ~InnerStream();
    InnerStream(const InnerStream&) = delete;
    InnerStream& operator=(const InnerStream&) = delete;
    void apply(std::string& data);

private:
    Kind kind_;
    std::array<unsigned char, 32> key_{};
    std::array<unsigned char, 12> nonce_{};
    std::uint64_t position_ = 0;
};

// Inflates a gzip stream; more than `limit` bytes out is refused.
std::string gunzip(std::string_view data, std::size_t limit);

bool decodeBase64(std::string_view text, std::string& out);
bool decodeHex(std::string_view text, std::string& out);

} // namespace pelmora::core::kdbx
