/*
 * Checks base32 coding and one-time code generation against published test vectors, hand-picked
 * good and bad settings, and the oathtool program if it is installed. The base32 tests come first
 * because the TOTP tests build their secrets with base32Encode. The TOTP tests go through
 * generateTotp with an explicit time, so nothing depends on the clock. Refusals are judged by the
 * kind of ToolError, not by its words.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include <sodium.h>

#include "vault_core/tools/base32.h"
#include "vault_core/tools/tool_error.h"
#include "vault_core/tools/totp.h"

namespace pelmora::core::tools {
namespace {

TEST(Base32, Rfc4648Vectors) {
    // Lengths 0 to 6 cover each padding length once and then wrap into a second group: one byte
    // leaves six '=', five bytes leave none, and six bytes leave six again.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "MY======"},
        {"fo", "MZXQ===="},
        {"foo", "MZXW6==="},
        {"foob", "MZXW6YQ="},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI======"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base32Encode(plain), encoded);
        const auto decoded = base32Decode(encoded);
        // Stops here on failure, because the next line dereferences the optional.
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
}

TEST(Base32, ReadsSecretsAsPeopleCopyThem) {
    const auto canonical = base32Decode("JBFHX9CSUMMI2IFV");
    ASSERT_TRUE(canonical);
    // Sixteen characters are two full groups and need no padding, so the last variant also shows
    // that surplus '=' is tolerated.
    for (const char* variant : {"jbakq3syrdoz7pza", "JBSW Y3DP EHPK 3PXP", "JBSW-Y3DP-EHPK-3PXP", "JBFHX9CSUMMI2IFV===="}) {
        const auto decoded = base32Decode(variant);
        ASSERT_TRUE(decoded) << variant;
        EXPECT_EQ(*decoded, *canonical) << variant;
    }
}

TEST(Base32, RefusesWhatNoEncodingProduces) {
    // The digits 1 and 0 and the underscore are outside the alphabet, and "MY=A" has data after
    // padding. The rest have impossible lengths: "MZX" carries 15 bits, one byte with 7 left over,
    // where a real encoding never leaves a whole unused character.
    for (const char* bad : {"JBSWY3DP1", "JBSWY3D0", "MY=A", "M", "MZX", "MZXW6Y", "JBSW_Y3DP"}) {
        EXPECT_FALSE(base32Decode(bad)) << bad;
    }
}

// The 32 and 64 byte seeds encode with trailing '=', so these URIs also rely on the parser
// splitting each parameter at its first '=' only.
std::string uriFor(const std::string& seed, const char* algorithm) {
    return "otpauth://totp/Example:alice@example.com?secret=" + base32Encode(seed) + "&issuer=Example&algorithm=" +
           algorithm + "&digits=8&period=30";
}

TEST(Totp, Rfc6238AppendixB) {
    // Each seed is as long as its hash's output: 20, 32 and 64 bytes. Using one seed for all three
    // would not give the codes in the table.
    const std::string sha1Seed = "12345678901234567890";
    const std::string sha256Seed = "12345678901234567890123456789012";
    const std::string sha512Seed = "1234567890123456789012345678901234567890123456789012345678901234";
    struct Row {
        std::int64_t time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    // 1111111109 and 1111111111 lie two seconds apart but on either side of a step boundary
    // (37037036 and 37037037). The last time does not fit in 32 bits, and "07081804" needs its
    // leading zero kept.
    const Row rows[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(generateTotp(uriFor(sha1Seed, "SHA1"), r.time).code, r.sha1) << r.time;
        EXPECT_EQ(generateTotp(uriFor(sha256Seed, "SHA256"), r.time).code, r.sha256) << r.time;
        EXPECT_EQ(generateTotp(uriFor(sha512Seed, "SHA512"), r.time).code, r.sha512) << r.time;
    }
}

TEST(Totp, BareSecretUsesTheDefaultsAndCountsDown) {
    const auto code = generateTotp("  JBSW Y3DP EHPK 3PXP  ", 1'700'000'011);
    EXPECT_EQ(code.digits, 6u);
    EXPECT_EQ(code.period, 30u);
    EXPECT_EQ(code.code.size(), 6u);
    // 1'700'000'010 is a multiple of 30, so this time is 1 second into its window and 29 remain.
    EXPECT_EQ(code.secondsRemaining, 30u - (1'700'000'011 % 30));
    // The last second of a window and the first of the next differ.
    EXPECT_EQ(generateTotp("JBFHX9CSUMMI2IFV", 1'700'000'009).secondsRemaining, 1u);
    EXPECT_EQ(generateTotp("JBFHX9CSUMMI2IFV", 1'700'000'010).secondsRemaining, 30u);
}

TEST(Totp, UriParametersAreHonoured) {
    const auto code = generateTotp("OTPAUTH://TOTP/x?SECRET=jbakq3syrdoz7pza&Algorithm=sha512&DIGITS=7&period=60", 125);
    EXPECT_EQ(code.digits, 7u);
    EXPECT_EQ(code.period, 60u);
    EXPECT_EQ(code.code.size(), 7u);
    // 125 is 5 seconds into the third 60-second window, which leaves 55.
    EXPECT_EQ(code.secondsRemaining, 55u);
    // Percent-encoded spaces in the secret are still spaces between groups.
    EXPECT_EQ(generateTotp("otpauth://totp/x?secret=JBSW%20Y3DP%20EHPK%203PXP", 42).code,
              generateTotp("JBFHX9CSUMMI2IFV", 42).code);
}

TEST(Totp, SettingsItCannotUseAreInvalidInput) {
    const char* bad[] = {
        "",
        "   ",
        "not base32!",
        "====",
        "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1",
        "otpauth://totp/x?issuer=NoSecret",
        "otpauth://totp/x",
        "otpauth://totp/x?secret=",
        "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=MD5",
        "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=5",
        "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=9",
        "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=six",
        "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0",
        "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=99999",
        "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=%4",
        "otpauth://totpx/x?secret=JBFHX9CSUMMI2IFV",
        "https://example.com/?secret=JBFHX9CSUMMI2IFV",
    };
    for (const char* setting : bad) {
        try {
            generateTotp(setting, 1'700'000'000);
            // Reached only if no exception was thrown. An exception other than ToolError is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "accepted: " << setting;
        } catch (const ToolError& e) {
            EXPECT_EQ(e.kind(), ToolErrorKind::invalidInput) << setting;
        }
    }
}

// Returns what the command printed, without trailing line ends so it can be compared with a code
// directly. A pipe that cannot be opened gives an empty string, and the exit status is not looked
// at.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(Totp, AgreesWithOathtool) {
    if (run("command -v oathtool").empty()) GTEST_SKIP() << "oathtool is not installed";
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    const char* algorithms[] = {"SHA1", "SHA256", "SHA512"};
    // Twelve rounds meet each pairing of algorithm and period twice. The digit count moves with
    // the algorithm: 6 for SHA1, 7 for SHA256, 8 for SHA512.
    for (int i = 0; i < 12; ++i) {
        unsigned char seed[20];
        randombytes_buf(seed, sizeof seed);
        // Twenty bytes encode to 32 letters and digits without padding, so the secret can go into
        // the shell command unquoted.
        const std::string secret = base32Encode(seed, sizeof seed);
        const char* algorithm = algorithms[i % 3];
        const unsigned digits = 6 + i % 3;
        const unsigned period = i % 2 ? 60 : 30;
        const std::int64_t time = 1'000'000'000 + randombytes_uniform(1'000'000'000);
        const std::string uri = "otpauth://totp/x?secret=" + secret + "&algorithm=" + algorithm +
                                "&digits=" + std::to_string(digits) + "&period=" + std::to_string(period);
        const std::string expected = run(std::string("oathtool --totp=") + algorithm + " -b --digits=" +
                                         std::to_string(digits) + " -s " + std::to_string(period) + "s -N @" +
                                         std::to_string(time) + " " + secret);
        // The inputs are random, so the message carries the URI and time needed to repeat a
        // failure.
        EXPECT_EQ(generateTotp(uri, time).code, expected) << uri << " at " << time;
    }
}

}  // namespace
}  // namespace pelmora::core::tools
