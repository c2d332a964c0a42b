// Records of the biometric, generator, one-time-code and password-health
// operations.
#pragma once

#include "bridge_wire/wire_types.h"

namespace pelmora::wire {


// The members and the traits further down must be kept in step: a member left out of the traits
// would still count in ==, but would be missing from the text form.
struct BiometricEnableOutput {
    std::string unlockSecret; // kept only in biometric-protected storage
    std::string auxText;
    bool operator==(const BiometricEnableOutput&) const = default;
};

// On the wire this is the length in four bytes, five flags of one byte each and the optional
// character set. A length of 20 with the first four flags on starts with the four bytes of 20,
// then 01 01 01 01 00.
struct PasswordGeneratorOptions {
    std::uint32_t length = 0;
    bool lowercase = false;
    bool uppercase = false;
    bool digits = false;
    bool symbols = false;
    bool avoidAmbiguous = false;
    // An absent set and an empty one are different values: the first is a single zero flag, the
    // second a set flag and a length of zero.
    OptString customCharset;
    bool operator==(const PasswordGeneratorOptions&) const = default;
};

struct PassphraseOptions {
    std::uint32_t wordCount = 0;
    // A text rather than one character, so it carries its own length on the wire.
    std::string separator;
    bool capitalize = false;
    bool includeNumber = false;
    bool operator==(const PassphraseOptions&) const = default;
};

// The text form of this record shows the password as it is.
struct GeneratedPassword {
    std::string password;
    // Compared exactly by ==, so a record holding a NaN here is not equal even to itself.
    double metric = 0;
    bool operator==(const GeneratedPassword&) const = default;
};

struct PasswordStrengthResult {
    std::uint8_t score = 0; // 0 (too weak) to 4 (very strong)
    double metric = 0;
    OptString warning;
    std::vector<std::string> suggestions;
    bool operator==(const PasswordStrengthResult&) const = default;
};

// The code is a text, so leading zeros survive: "012345" keeps its six characters, which a number
// would not.
struct TotpCode {
    std::string code;
    std::uint32_t secondsRemaining = 0;
    std::uint32_t period = 0; // may be 0; displays guard their division
    std::uint32_t digits = 0;
    bool operator==(const TotpCode&) const = default;
};

// One finding about one item, named by its id. Kind and severity are plain texts, so a code not
// listed here is still carried unchanged.
struct WatchtowerFindingDto {
    std::string itemId;
    std::string kindCode; // "weak_password", "reused_password", "pwned_password", …
    std::string severity; // "critical", "warning" or "info"
    std::string title;
    OptString detail;
    bool operator==(const WatchtowerFindingDto&) const = default;
};

// Per finding kind: its code and the number of findings of that kind.
using WatchtowerCount = std::pair<std::string, std::uint32_t>;

// Score, issue count, counts per kind and findings are carried side by side, and nothing in this
// type derives one from another. Equality follows list order, so the same findings in another
// order make a different report.
struct WatchtowerReportDto {
    std::int64_t scannedAt = 0;
    std::uint32_t score = 0;
    std::uint32_t issueCount = 0;
    std::vector<WatchtowerCount> counts;
    std::vector<WatchtowerFindingDto> findings;
    bool operator==(const WatchtowerReportDto&) const = default;
};

// The order of the tuple is the wire order and also the order in the text form. Each entry ties
// the printed name to a member pointer.
template<>
struct RecordTraits<BiometricEnableOutput> {
    static constexpr std::string_view name = "BiometricEnableOutput";
    static constexpr auto fields = std::tuple{field("unlockSecret", &BiometricEnableOutput::unlockSecret),
                                              field("auxText", &BiometricEnableOutput::auxText)};
};

// Five members in a row are bools, so exchanging two entries would still compile and round-trip,
// yet change the bytes.
template<>
struct RecordTraits<PasswordGeneratorOptions> {
    static constexpr std::string_view name = "PasswordGeneratorOptions";
    static constexpr auto fields = std::tuple{
        field("length", &PasswordGeneratorOptions::length),
        field("lowercase", &PasswordGeneratorOptions::lowercase),
        field("uppercase", &PasswordGeneratorOptions::uppercase),
        field("digits", &PasswordGeneratorOptions::digits),
        field("symbols", &PasswordGeneratorOptions::symbols),
        field("avoidAmbiguous", &PasswordGeneratorOptions::avoidAmbiguous),
        field("customCharset", &PasswordGeneratorOptions::customCharset),
    };
};

template<>
struct RecordTraits<PassphraseOptions> {
    static constexpr std::string_view name = "PassphraseOptions";
    static constexpr auto fields = std::tuple{
        field("wordCount", &PassphraseOptions::wordCount),
        field("separator", &PassphraseOptions::separator),
        field("capitalize", &PassphraseOptions::capitalize),
        field("includeNumber", &PassphraseOptions::includeNumber),
    };
};

template<>
struct RecordTraits<GeneratedPassword> {
    static constexpr std::string_view name = "GeneratedPassword";
    static constexpr auto fields = std::tuple{field("password", &GeneratedPassword::password),
                                              field("metric", &GeneratedPassword::metric)};
};

// The score goes out as a single byte, ahead of the eight bytes of the metric.
template<>
struct RecordTraits<PasswordStrengthResult> {
    static constexpr std::string_view name = "PasswordStrengthResult";
    static constexpr auto fields = std::tuple{
        field("score", &PasswordStrengthResult::score),
        field("metric", &PasswordStrengthResult::metric),
        field("warning", &PasswordStrengthResult::warning),
        field("suggestions", &PasswordStrengthResult::suggestions),
    };
};

// The three numbers share a type, so only this order tells them apart: 12 seconds left, period 0
// and 6 digits are written as 12, 0, 6.
template<>
struct RecordTraits<TotpCode> {
    static constexpr std::string_view name = "TotpCode";
    static constexpr auto fields = std::tuple{
        field("code", &TotpCode::code),
        field("secondsRemaining", &TotpCode::secondsRemaining),
        field("period", &TotpCode::period),
        field("digits", &TotpCode::digits),
    };
};

// Four texts come first, then the optional detail, which takes one zero byte when absent.
template<>
struct RecordTraits<WatchtowerFindingDto> {
    static constexpr std::string_view name = "WatchtowerFindingDto";
    static constexpr auto fields = std::tuple{
        field("itemId", &WatchtowerFindingDto::itemId),
        field("kindCode", &WatchtowerFindingDto::kindCode),
        field("severity", &WatchtowerFindingDto::severity),
        field("title", &WatchtowerFindingDto::title),
        field("detail", &WatchtowerFindingDto::detail),
    };
};

// The counts are pairs, written as the code and then the number; their text form is
// "[(weak_password, 1)]". The findings go through the traits above, one record after another
// behind the list's count.
template<>
struct RecordTraits<WatchtowerReportDto> {
    static constexpr std::string_view name = "WatchtowerReportDto";
    static constexpr auto fields = std::tuple{
        field("scannedAt", &WatchtowerReportDto::scannedAt),
        field("score", &WatchtowerReportDto::score),
        field("issueCount", &WatchtowerReportDto::issueCount),
        field("counts", &WatchtowerReportDto::counts),
        field("findings", &WatchtowerReportDto::findings),
    };
};

} // namespace pelmora::wire
