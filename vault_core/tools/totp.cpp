/*
 * Turns a one-time password setting and a time into the current code. parseTotpSetting accepts
 * either an otpauth URI or a bare base32 secret and yields TotpParameters; generateTotp derives
 * the step number from the time and hands both to hotpCode, which computes the HMAC and cuts it
 * down to digits. Settings that cannot be used are thrown as ToolError of kind invalidInput, a
 * failing HMAC as internal. Key bytes and the MAC are overwritten after use, and the destructor of
 * TotpParameters does this for the key.
 */
#include "vault_core/tools/totp.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "vault_core/tools/base32.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

// Returns a view into the caller's text, so that text has to outlive the result. Text made only of
// whitespace becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only s is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both characters after the '%' must exist: "%4" has size 2 and is refused at i = 0,
            // while "%41" gives 'A'.
            if (i + 2 >= s.size()) return std::nullopt;
            int value = 0;
            const auto* begin = s.data() + i + 1;
            const auto [end, ec] = std::from_chars(begin, begin + 2, value, 16);
            // from_chars stops at the first character it cannot use, so "%4G" would pass as 4
            // without the check that both characters were consumed.
            if (ec != std::errc() || end != begin + 2) return std::nullopt;
            out.push_back(static_cast<char>(value));
            // Skips the two digits; the loop's own step moves past the '%'.
            i += 2;
        } else if (s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Accepts a plain decimal number from min to max, both included. The whole text must be consumed,
// so "6x" fails, and a number too large for 32 bits fails through ec.
std::uint32_t parseNumber(std::string_view text, const char* what, std::uint32_t min, std::uint32_t max) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        throw ToolError::invalidInput<R::otpSettingUnsupported>(what, std::string(text), std::to_string(min), std::to_string(max));
    }
    return value;
}

std::vector<std::uint8_t> totpDecodeSecret(std::string_view text) {
    auto key = base32Decode(trim(text));
    if (!key) {
        throw ToolError::invalidInput<R::otpSecretNotBase32>();
    }
    // Empty text is valid base32 for zero bytes, so a missing key has to be refused separately.
    if (key->empty()) {
        throw ToolError::invalidInput<R::otpSecretEmpty>();
    }
    // Moves the buffer out of the optional; returning *key alone would copy the key and leave a
    // second one in memory.
    return std::move(*key);
}

TotpParameters parseUri(std::string_view uri) {
    std::string_view rest = uri.substr(std::string_view("otpauth://").size());
    if (startsWithNoCase(rest, "hotp")) {
        throw ToolError::invalidInput<R::otpHotpUnsupported>();
    }
    // The type must end after "totp", so "totpx" is refused. The size test guards rest[4]; a bare
    // "totp" passes here and fails below for want of a query.
    if (!startsWithNoCase(rest, "totp") || (rest.size() > 4 && rest[4] != '/' && rest[4] != '?')) {
        throw ToolError::invalidInput<R::otpUriNotTotp>();
    }
    const auto question = rest.find('?');
    if (question == std::string_view::npos) {
        throw ToolError::invalidInput<R::otpUriHasNoSecret>();
    }
    std::string_view query = rest.substr(question + 1);
    if (const auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);

    TotpParameters params;
    bool haveSecret = false;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The last pair needs its own case: npos + 1 wraps to 0, so substr would return the whole
        // query again and the loop would not end.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        const std::string name = lower(pair.substr(0, eq));
        // Decoding comes after splitting, so an encoded '&' or '=' stays part of its value. It is
        // done for unknown names too, so a broken escape in any of them refuses the URI.
        auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!value) {
            throw ToolError::invalidInput<R::otpUriBadParameter>();
        }
        if (name == "secret") {
            // A repeated secret replaces the earlier one, whose bytes are overwritten before the
            // assignment lets go of them.
            OPENSSL_cleanse(params.key.data(), params.key.size());
            params.key = totpDecodeSecret(*value);
            haveSecret = true;
        } else if (name == "algorithm") {
            const auto alg = lower(trim(*value));
            if (alg == "sha1") params.algorithm = TotpAlgorithm::sha1;
            else if (alg == "sha256") params.algorithm = TotpAlgorithm::sha256;
            else if (alg == "sha512") params.algorithm = TotpAlgorithm::sha512;
            else throw ToolError::invalidInput<R::otpAlgorithmUnsupported>(*value);
        } else if (name == "digits") {
            params.digits = parseNumber(trim(*value), "digit count", kTotpMinDigits, kTotpMaxDigits);
        } else if (name == "period") {
            params.period = parseNumber(trim(*value), "period", 1, kTotpMaxPeriod);
        }
        // The value may be the secret in text form, so it is overwritten before its memory is
        // released.
        OPENSSL_cleanse(value->data(), value->size());
    }
    if (!haveSecret) {
        throw ToolError::invalidInput<R::otpUriHasNoSecret>();
    }
    return params;
}

// The digests belong to OpenSSL and are not freed. A new algorithm needs a case here as well as a
// name in parseUri, or it would be computed as SHA-1.
const EVP_MD* digestOf(TotpAlgorithm algorithm) {
    switch (algorithm) {
    case TotpAlgorithm::sha1: return EVP_sha1();
    case TotpAlgorithm::sha256: return EVP_sha256();
    case TotpAlgorithm::sha512: return EVP_sha512();
    }
    return EVP_sha1();
}

}  // namespace

// Also runs when an exception unwinds the stack, so a key already read is wiped if a later
// parameter is refused.
TotpParameters::~TotpParameters() {
    OPENSSL_cleanse(key.data(), key.size());
}

TotpParameters parseTotpSetting(std::string_view setting) {
    const std::string_view text = trim(setting);
    if (text.empty()) {
        throw ToolError::invalidInput<R::otpSettingEmpty>();
    }
    if (startsWithNoCase(text, "otpauth://")) {
        return parseUri(text);
    }
    // Checked before base32, so a web address gets a message of its own instead of a complaint
    // about the secret.
    if (text.find("://") != std::string_view::npos) {
        throw ToolError::invalidInput<R::otpSettingUnreadable>();
    }
    TotpParameters params;
    // The other fields keep their defaults, which the tests see as 6 digits and a 30 second
    // period.
    params.key = totpDecodeSecret(text);
    return params;
}

std::string hotpCode(const TotpParameters& parameters, std::uint64_t counter) {
    std::uint8_t message[8];
    // Writes the counter with its highest byte first, as HOTP requires; counter 1 becomes seven
    // zero bytes followed by 1.
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<std::uint8_t>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    if (!HMAC(digestOf(parameters.algorithm), parameters.key.data(), static_cast<int>(parameters.key.size()),
              message, sizeof message, mac, &macLen) ||
        macLen < 20) {
        throw ToolError::internal<R::hmacFailed>();
    }
    const unsigned offset = mac[macLen - 1] & 0x0f;
    // Clearing the top bit keeps the value below 2^31, so it reads the same as a signed or
    // unsigned number.
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(mac[offset + 3]);
    OPENSSL_cleanse(mac, sizeof mac);
    std::uint32_t modulus = 1;
    // Ten to the power of digits must fit in 32 bits, which holds up to 9 digits; parseUri limits
    // the count through parseNumber.
    for (std::uint32_t i = 0; i < parameters.digits; ++i) modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    // Puts back leading zeros lost in the number: with 8 digits, 7081804 becomes "07081804".
    if (code.size() < parameters.digits) code.insert(0, parameters.digits - code.size(), '0');
    return code;
}

TotpCode generateTotp(std::string_view setting, std::int64_t unixSeconds) {
    const TotpParameters params = parseTotpSetting(setting);
    const std::int64_t period = params.period;
    // Floor division, so a time before the epoch still lands in a window.
    std::int64_t step = unixSeconds / period;
    // Division truncates toward zero: for -1 and a period of 30 it gives 0, which is corrected to
    // step -1, 29 seconds into its window.
    if (unixSeconds % period != 0 && unixSeconds < 0) --step;
    const std::int64_t intoWindow = unixSeconds - step * period;
    TotpCode code;
    code.code = hotpCode(params, static_cast<std::uint64_t>(step));
    // intoWindow runs from 0 to period - 1, so the result is between 1 and the full period and
    // never 0.
    code.secondsRemaining = static_cast<std::uint32_t>(period - intoWindow);
    code.period = params.period;
    code.digits = params.digits;
    return code;
}

}  // namespace pelmora::core::tools
