/*
 * Draws passwords and passphrases from libsodium's random source and returns each with its entropy
 * in bits. A password is drawn over the union of its character classes and redrawn whole until
 * every class appears; a passphrase joins words picked independently, with repeats possible.
 * Options are checked before anything is drawn, and the entropy follows from how the secret was
 * drawn, not from how the text looks.
 */
#include "vault_core/tools/password_generator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <sodium.h>

#include "vault_core/crypto/sodium_init.h"
#include "vault_core/tools/eff_wordlist.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

std::uint32_t uniform(std::size_t upperBound) {
    // randombytes_uniform rejects the biased tail itself.
    return randombytes_uniform(static_cast<std::uint32_t>(upperBound));
}

bool isAmbiguous(char c) {
    return kAmbiguousChars.find(c) != std::string_view::npos;
}

std::string withoutAmbiguous(std::string_view chars, bool avoid) {
    std::string out;
    for (char c : chars) {
        if (!avoid || !isAmbiguous(c)) {
            out.push_back(c);
        }
    }
    return out;
}

// Builds the alphabet from the caller's own characters: outer blanks are trimmed, an inner space
// counts as a character, and a byte outside printable ASCII is refused.
std::string customAlphabet(const std::string& raw, bool avoidAmbiguous) {
    std::string_view text = raw;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);

    std::string alphabet;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e) {
            throw ToolError::invalidInput<R::customSetNotPrintable>();
        }
        if (avoidAmbiguous && isAmbiguous(c)) continue;
        // A repeated character is kept once: a duplicate would be drawn more often and make the
        // entropy figure too high. "aab" gives "ab", while "aaa" ends with one character and is
        // refused below.
        if (alphabet.find(c) == std::string::npos) alphabet.push_back(c);
    }
    if (alphabet.size() < 2) {
        throw ToolError::invalidInput<R::customSetTooSmall>();
    }
    return alphabet;
}

// log2 of the number of length-n strings over the union that contain every
// class, by inclusion and exclusion over the classes left out.
double entropyWithEveryClass(const std::vector<std::string>& classes, std::uint32_t n) {
    std::size_t total = 0;
    for (const auto& c : classes) total += c.size();
    const std::size_t k = classes.size();
    double fraction = 0;
    // Each mask names a set of classes left out; its term is the share of strings that avoid them
    // all, added for an even count and subtracted for an odd one. For 26 letters, 10 digits and n
    // = 2: 1 - (10/36)^2 - (26/36)^2 + 0 = 0.401, and 0.401 * 36^2 = 520, which is 2 * 26 * 10.
    for (std::size_t mask = 0; mask < (std::size_t{1} << k); ++mask) {
        std::size_t left = total;
        int sign = 1;
        for (std::size_t i = 0; i < k; ++i) {
            if (mask & (std::size_t{1} << i)) {
                left -= classes[i].size();
                sign = -sign;
            }
        }
        fraction += sign * std::pow(static_cast<double>(left) / static_cast<double>(total), n);
    }
    // Adding logarithms avoids computing total^n, which overflows a double for long passwords. The
    // floor keeps log2 finite should rounding bring the sum to zero or below.
    return n * std::log2(static_cast<double>(total)) + std::log2(std::max(fraction, 1e-300));
}

}  // namespace

GeneratedSecret generatePassword(const PasswordOptions& options) {
    ensureSodium();
    if (options.length == 0) {
        throw ToolError::invalidInput<R::passwordLengthTooShort>();
    }
    if (options.length > kMaxPasswordLength) {
        throw ToolError::invalidInput<R::passwordTooLong>(std::to_string(kMaxPasswordLength));
    }

    std::vector<std::string> classes;
    if (options.customCharset) {
        // A custom set forms a single class, so the first draw below always passes.
        classes.push_back(customAlphabet(*options.customCharset, options.avoidAmbiguous));
    } else {
        const std::pair<bool, std::string_view> wanted[] = {
            {options.lowercase, kLowercaseChars},
            {options.uppercase, kUppercaseChars},
            {options.digits, kDigitChars},
            {options.symbols, kSymbolChars},
        };
        for (const auto& [on, chars] : wanted) {
            if (on) classes.push_back(withoutAmbiguous(chars, options.avoidAmbiguous));
        }
        if (classes.empty()) {
            throw ToolError::invalidInput<R::noCharacterClass>();
        }
        // Fewer characters than classes could never hold one of each, and the loop below would
        // spend all its attempts.
        if (options.length < classes.size()) {
            throw ToolError::invalidInput<R::tooFewForClasses>(std::to_string(options.length), std::to_string(classes.size()));
        }
    }

    std::string alphabet;
    // Runs parallel to alphabet: classOf[i] is the class of alphabet[i], so one random index gives
    // both the character and its bit in seen.
    std::vector<std::uint8_t> classOf;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        alphabet += classes[i];
        classOf.insert(classOf.end(), classes[i].size(), static_cast<std::uint8_t>(i));
    }
    const unsigned everyClass = (1u << classes.size()) - 1;

    std::string out(options.length, '\0');
    // With at most four classes and at least one character of each the
    // acceptance rate stays above a few per mille, so this ends quickly.
    for (int attempt = 0; attempt < 1'000'000; ++attempt) {
        unsigned seen = 0;
        for (auto& c : out) {
            const auto index = uniform(alphabet.size());
            c = alphabet[index];
            seen |= 1u << classOf[index];
        }
        // A miss discards the whole string. Patching in the missing class instead would favour
        // some strings, and entropyWithEveryClass counts all accepted strings as equally likely.
        if (seen == everyClass) {
            return {std::move(out), entropyWithEveryClass(classes, options.length)};
        }
    }
    sodium_memzero(out.data(), out.size());
    throw ToolError::internal<R::generatorDidNotConverge>();
}

GeneratedSecret generatePassphrase(const PassphraseOptions& options) {
    ensureSodium();
    if (options.wordCount == 0) {
        throw ToolError::invalidInput<R::passphraseHasNoWords>();
    }
    if (options.wordCount > kMaxPassphraseWords) {
        throw ToolError::invalidInput<R::passphraseTooLong>(std::to_string(kMaxPassphraseWords));
    }
    if (options.separator.size() > kMaxSeparatorBytes) {
        throw ToolError::invalidInput<R::separatorTooLong>();
    }

    std::vector<std::string> words;
    words.reserve(options.wordCount);
    for (std::uint32_t i = 0; i < options.wordCount; ++i) {
        std::string word(kEffLongWords[uniform(kEffLongWords.size())]);
        if (options.capitalize && !word.empty() && word[0] >= 'a' && word[0] <= 'z') {
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        }
        words.push_back(std::move(word));
    }
    // Counts the random choices only; separator and capitals are fixed by the options and add
    // nothing.
    double bits = options.wordCount * std::log2(static_cast<double>(kEffLongWords.size()));
    if (options.includeNumber) {
        const auto at = uniform(words.size());
        words[at].push_back(static_cast<char>('0' + uniform(10)));
        // The digit's place and value are both random: with 6 words that is 6 * 10 = 60 equal
        // cases, about 5.9 bits more.
        bits += std::log2(static_cast<double>(words.size()) * 10.0);
    }

    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += options.separator;
        out += words[i];
        // The vector frees its strings without overwriting them, so each word is zeroed as soon as
        // it is copied.
        sodium_memzero(words[i].data(), words[i].size());
    }
    return {std::move(out), bits};
}

}  // namespace pelmora::core::tools
