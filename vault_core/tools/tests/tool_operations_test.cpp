#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include <sodium.h>

#include "bridge_generated/wire/codec.h"
#include "bridge_generated/wire/records.h"
#include "core_error.h"
#include "ops/wire_io.h"
#include "runtime/tool_operations.h"

namespace pelmora::core::tools {
namespace {

using wire_io::Reader;

// The core's side as the tools see it: a lock flag, a key and the account
// record's named entries.
class FakeContext : public CoreContext {
public:
    FakeContext() {
        if (sodium_init() < 0) std::abort();
        key.resize(32);
        randombytes_buf(key.data(), key.size());
    }

    bool isUnlocked() override { return unlocked; }
    void withAccountKey(const std::function<void(std::span<const std::uint8_t>)>& fn) override {
        if (!unlocked) throw CoreError::notUnlocked();
        fn(key);
    }
    void unlockWithAccountKey(std::span<const std::uint8_t> candidate) override {
        if (candidate.size() != key.size() || std::memcmp(candidate.data(), key.data(), key.size()) != 0) {
            throw CoreError::invalidCredentials();
        }
        unlocked = true;
    }
    std::optional<std::string> accountExtension(const std::string& name) override {
        const auto it = records.find(name);
        return it == records.end() ? std::nullopt : std::optional(it->second);
    }
    void setAccountExtension(const std::string& name, const std::optional<std::string>& value) override {
        if (value) records[name] = *value;
        else records.erase(name);
    }
    void forEachActiveItem(const std::function<void(const wire::ItemDetail&)>& fn) override {
        if (!unlocked) throw CoreError::notUnlocked();
        for (const auto& item : items) fn(item);
    }
    std::string activeVaultId() override { return "default"; }
    std::filesystem::path dataDirectory() override { return "/nonexistent"; }
    std::int64_t nowMs() override { return now; }

    bool unlocked = false;
    std::vector<std::uint8_t> key;
    std::map<std::string, std::string> records;
    std::vector<wire::ItemDetail> items;
    std::int64_t now = 59'000;
};

std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(static_cast<char>(b));
    return out;
}

std::string str(std::string_view s) {
    std::string out = bytes({static_cast<int>(s.size() & 0xff), static_cast<int>((s.size() >> 8) & 0xff), 0, 0});
    return out + std::string(s);
}

class ToolOperationsTest : public ::testing::Test {
protected:
    ToolOperationsTest() { registerToolOperations(registry, context); }

    static wire::ItemDetail login(std::string id, std::string password, std::string url) {
        wire::ItemDetail d;
        d.summary.id = std::move(id);
        d.summary.kind = "login";
        d.summary.title = "Title " + d.summary.id;
        d.summary.updatedAt = 1'700'000'000'000;
        wire::ItemBodyDto::Login body;
        body.password = std::move(password);
        body.urls.push_back({std::move(url), wire::UrlMatchModeDto::baseDomain});
        d.body = body;
        return d;
    }

    std::string call(std::int32_t id, const std::string& request) {
        const auto entry = registry.find(id);
        if (!entry) throw std::runtime_error("no operation " + std::to_string(id));
        return entry->handler(request);
    }

    CoreError::Kind failure(std::int32_t id, const std::string& request) {
        try {
            call(id, request);
        } catch (const CoreError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "operation " << id << " did not fail";
        return CoreError::Kind::Internal;
    }

    FakeContext context;
    OperationRegistry registry;
};

TEST_F(ToolOperationsTest, ErrorDecodersAsTheBridgeExpects) {
    const std::map<std::int32_t, bool> table = {
        {29, true}, {37, true}, {39, true}, {40, true},  {45, true},   {46, true},  {47, true},  {62, true},
        {90, false}, {91, false}, {94, false}, {101, false}, {104, false}, {121, true}, {130, true}, {137, false},
    };
    for (const auto& [id, decoder] : table) {
        const auto entry = registry.find(id);
        ASSERT_TRUE(entry) << id;
        EXPECT_EQ(entry->hasErrorDecoder, decoder) << id;
    }
}

TEST_F(ToolOperationsTest, AppAndNativeRequests) {
    const std::string pingReply = call(90, bytes({7, 0, 0, 0, 's', 't', 'a', 'r', 't', 'u', 'p'}));
    Reader ping(pingReply);
    EXPECT_EQ(ping.readString(), "pong: startup");

    const std::string versionReply = call(137, "");
    Reader version(versionReply);
    EXPECT_FALSE(version.readString().empty());
    for (int i = 0; i < 4; ++i) version.readString();

    EXPECT_EQ(call(94, bytes({1})), "");
    EXPECT_EQ(call(94, bytes({0})), "");
    EXPECT_EQ(call(91, ""), bytes({0})) << "nothing waits";
    EXPECT_EQ(call(104, bytes({7, 0, 0, 0, 0, 0, 0, 0, 0})), "") << "an unknown id is ignored";
    // No extension connected: absent, at once.
    EXPECT_EQ(call(101, bytes({0, 0x5E, 1, 0, 0})), bytes({0}));
    EXPECT_EQ(call(101, bytes({1}) + str("safari") + bytes({0x5E, 1, 0, 0})), bytes({0}));

    EXPECT_EQ(failure(39, str("item1") + str("https://a.example")), CoreError::Kind::NotUnlocked);
    context.unlocked = true;
    const std::string tokenReply = call(39, str("item1") + str("https://a.example"));
    Reader token(tokenReply);
    EXPECT_EQ(token.readString().size(), 32u);
    EXPECT_EQ(failure(39, str("../x") + str("https://a.example")), CoreError::Kind::InvalidInput);
}

TEST_F(ToolOperationsTest, GeneratorsAndCodes) {
    // PIN of six: length, lowercase, uppercase, digits, symbols, avoid, no custom set.
    const std::string pinReply = call(46, bytes({6, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    Reader pin(pinReply);
    const auto digits = pin.readString();
    EXPECT_EQ(digits.size(), 6u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);

    const std::string phraseReply = call(45, bytes({4, 0, 0, 0}) + str("") + bytes({0, 0}));
    Reader phrase(phraseReply);
    const auto text = phrase.readString();
    EXPECT_GE(text.size(), 4u * 3);

    EXPECT_EQ(failure(46, bytes({20, 0, 0, 0, 0, 0, 0, 0, 0, 0})), CoreError::Kind::InvalidInput);
    EXPECT_EQ(failure(46, bytes({20, 0})), CoreError::Kind::InvalidInput) << "a short request";

    const std::string strength = call(40, str("password"));
    ASSERT_EQ(strength.size(), 1u + 8 + 1 + 4);
    EXPECT_EQ(strength[0], 0);

    // RFC 6238 at the context's 59 s.
    const std::string totpReply = call(47, str("otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8") + bytes({0}));
    Reader totp(totpReply);
    EXPECT_EQ(totp.readString(), "94287082");
    EXPECT_EQ(totp.readU32(), 1u);
    EXPECT_EQ(totp.readU32(), 30u);
    EXPECT_EQ(totp.readU32(), 8u);
    EXPECT_EQ(failure(47, str("otpauth://hotp/x?secret=GEZDGNBV") + bytes({0})), CoreError::Kind::InvalidInput);
}

TEST_F(ToolOperationsTest, BiometricUnlockRoundTrip) {
    EXPECT_EQ(call(62, bytes({0})), bytes({0}));
    EXPECT_EQ(failure(37, bytes({0})), CoreError::Kind::NotUnlocked) << "enabling needs the keys";

    context.unlocked = true;
    const std::string enabledReply = call(37, bytes({0}));
    Reader enabled(enabledReply);
    const auto secret = enabled.readString();
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(call(62, bytes({0})), bytes({1}));
    EXPECT_EQ(context.records.at("biometric_wrap").find(secret), std::string::npos) << "the secret is not stored";

    context.unlocked = false;
    EXPECT_EQ(failure(130, str(secret.substr(0, secret.size() - 1) + "A") + bytes({0})),
              CoreError::Kind::InvalidCredentials);
    EXPECT_FALSE(context.unlocked);
    EXPECT_EQ(call(130, str(secret) + bytes({0})), "");
    EXPECT_TRUE(context.unlocked);

    // Enabling again voids the earlier secret.
    const std::string againReply = call(37, bytes({0}));
    Reader again(againReply);
    const auto newer = again.readString();
    context.unlocked = false;
    EXPECT_EQ(failure(130, str(secret) + bytes({0})), CoreError::Kind::InvalidCredentials);

    // Turning it off works while locked and leaves nothing that unlocks.
    EXPECT_EQ(call(29, bytes({0})), "");
    EXPECT_EQ(call(62, bytes({0})), bytes({0}));
    EXPECT_EQ(failure(130, str(newer) + bytes({0})), CoreError::Kind::NotFound);
    EXPECT_EQ(failure(29, bytes({1})), CoreError::Kind::InvalidInput) << "the optional argument stays absent";
}

TEST_F(ToolOperationsTest, HealthScanReadsTheActiveVault) {
    EXPECT_EQ(failure(138, bytes({0, 1, 0})), CoreError::Kind::NotUnlocked);

    context.unlocked = true;
    context.now = 1'750'000'000'000;
    context.items.push_back(login("weak", "password", "http://shop.example"));
    context.items.push_back(login("fine", "Vq8#mZ2!rL6@tW4$x", "https://mail.example"));
    auto trashed = login("gone", "password", "http://old.example");
    trashed.summary.deletedAt = 1;
    context.items.push_back(trashed);
    wire::ItemDetail card;
    card.summary.id = "card";
    card.summary.kind = "credit_card";
    card.summary.title = "Card";
    card.summary.updatedAt = context.now;
    card.body = wire::ItemBodyDto::CreditCard{.number = "4111", .expiryMonth = 6, .expiryYear = 2025};
    context.items.push_back(card);

    const auto reply = call(138, bytes({0, 1, 0}));
    const auto report = wire::decodeFrom<wire::WatchtowerReportDto>(
        std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    EXPECT_EQ(report.scannedAt, context.now);
    EXPECT_EQ(report.issueCount, report.findings.size());
    std::map<std::string, std::vector<std::string>> byItem;
    for (const auto& f : report.findings) byItem[f.itemId].push_back(f.kindCode);
    EXPECT_EQ(byItem["weak"], (std::vector<std::string>{"weak_password", "insecure_website", "old_password"}));
    EXPECT_TRUE(byItem["fine"] == std::vector<std::string>{"old_password"});
    EXPECT_FALSE(byItem.count("gone"));
    EXPECT_EQ(byItem["card"], (std::vector<std::string>{"expiring_soon"}));
    for (const auto& [code, n] : report.counts) EXPECT_NE(code, "pwned_password");
}

TEST(ToolOperationsBreach, AnUnreachableServiceFailsTheScanInsteadOfReportingNoBreaches) {
    ::setenv("PELMORA_BREACH_RANGE_URL", "https://127.0.0.1:1/range/", 1);
    FakeContext context;
    OperationRegistry registry;
    registerToolOperations(registry, context);
    ::unsetenv("PELMORA_BREACH_RANGE_URL");
    context.unlocked = true;
    wire::ItemDetail d;
    d.summary.id = "a";
    d.summary.kind = "password";
    d.body = wire::ItemBodyDto::Password{.password = "password"};
    context.items.push_back(d);

    const auto scan = registry.find(138)->handler;
    EXPECT_FALSE(scan(bytes({0, 1, 0})).empty()) << "without the breach check the scan runs";
    try {
        scan(bytes({0, 1, 1}));
        ADD_FAILURE() << "a scan without an answer from the breach service succeeded";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::Internal);
        EXPECT_NE(std::string(e.what()).find("could not check"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace pelmora::core::tools
