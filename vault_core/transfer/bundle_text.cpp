/*
 * Converts between raw bytes and the text forms used by backups and shares, and escapes strings
 * for JSON. The decoders answer with nothing on malformed text instead of throwing, and give no
 * partial result. The functions share no state beyond libsodium's initialisation, which the base64
 * pair ensures for itself.
 */
#include "vault_core/transfer/bundle_text.h"

#include "vault_core/crypto/sodium_init.h"

#include <sodium.h>

namespace pelmora::core::bundle_text {

namespace {
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Letters give 0 to 25 and the digits 2 to 7 give 26 to 31; -1 marks any other character, a hyphen
// included.
int base32Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}
} // namespace

std::string toBase64(std::string_view bytes)
{
    ensureSodium();
    const auto variant = sodium_base64_VARIANT_ORIGINAL;
    // The computed length counts a terminating NUL: 3 bytes need 5 here and end as 4 characters.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::optional<std::string> fromBase64(std::string_view text)
{
    ensureSodium();
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t written = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still reports
    // success, so the end must be compared too: "AAAA!" would otherwise decode to three bytes.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          "\r\n", &written, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    out.resize(written);
    return out;
}

std::string toBase32(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() / 5 * 8);
    for (std::size_t i = 0; i + 5 <= bytes.size(); i += 5) {
        std::uint64_t group = 0;
        for (std::size_t j = 0; j < 5; ++j)
            group = (group << 8) | static_cast<unsigned char>(bytes[i + j]);
        // Five bytes make 40 bits, taken as eight 5-bit digits from the top: 0, 0, 0, 0, 1 becomes
        // AAAAAAAB.
        for (int k = 7; k >= 0; --k)
            out.push_back(kBase32[(group >> (5 * k)) & 31]);
    }
    return out;
}

std::optional<SecretBytes> fromBase32(std::string_view text)
{
    if (text.size() % 8 != 0)
        return std::nullopt;
    SecretBytes out;
    // Reserved in full, so that growing does not leave copies of the secret in freed memory.
    out.str().reserve(text.size() / 8 * 5);
    for (std::size_t i = 0; i < text.size(); i += 8) {
        std::uint64_t group = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            const int v = base32Value(text[i + j]);
            if (v < 0)
                return std::nullopt;
            group = (group << 5) | static_cast<std::uint64_t>(v);
        }
        for (int k = 4; k >= 0; --k)
            out.str().push_back(static_cast<char>((group >> (8 * k)) & 0xff));
    }
    return out;
}

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

} // namespace pelmora::core::bundle_text
