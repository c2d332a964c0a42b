/*
 * Converts between bytes and Base32 text through a bit buffer: input is shifted in at the low end,
 * and a symbol or byte is cut from the top of the pending bits once enough are there. Bits already
 * used are not cleared; the masks ignore them and the unsigned shifts let them fall off.
 */
#include "vault_core/tools/base32.h"

namespace pelmora::core::tools {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

}  // namespace

std::string base32Encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size + 4) / 5 * 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 5) {
            out.push_back(kAlphabet[(buffer >> (bits - 5)) & 0x1f]);
            bits -= 5;
        }
    }
    if (bits > 0) {
        // Fills the last symbol with zero bits: the single byte 0x66 gives M, leaves 110, which
        // becomes 11000 or Y, and six padding signs follow.
        out.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1f]);
    }
    while (out.size() % 8 != 0) out.push_back('=');
    return out;
}

std::optional<std::vector<std::uint8_t>> base32Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t symbols = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '-') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = valueOf(c);
        // Separators are skipped before this test, so after the first '=' only further '=', spaces
        // and hyphens are accepted.
        if (v < 0 || padding) return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
        bits += 5;
        ++symbols;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    // 1, 3 or 6 symbols after the last full group hold no whole byte.
    const auto rest = symbols % 8;
    // Three symbols, for example, carry 15 bits: the byte was complete after two, and the third
    // adds nothing an encoder would write.
    if (rest == 1 || rest == 3 || rest == 6) return std::nullopt;
    return out;
}

}  // namespace pelmora::core::tools
