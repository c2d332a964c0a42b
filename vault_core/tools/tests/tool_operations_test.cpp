/*
 * Drives the tool operations as a client would, with encoded requests and decoded replies, against
 * a core that lives in memory. registerToolOperations fills a registry with handlers working on a
 * FakeContext; ToolCalls looks a handler up by operation id, runs it and turns the outcome into a
 * result or an error kind. Tests steer the handlers by changing the context directly: its lock
 * flag, clock, records and items. Two tests reach further, one over a real socket and one towards
 * an unreachable breach service, and both set an environment variable just around the setup step
 * that needs it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include <sodium.h>

#include "bridge_wire/dispatch.h"
#include "vault_core/core_error.h"
#include "vault_core/runtime/reply_frame.h"
#include "vault_core/tools/ops/tool_operations.h"
#include "vault_core/tools/tests/socket_client.h"
#include "vault_core/tests/temp_dir.h"

namespace pelmora::core::tools {
namespace {

namespace ops = wire::ops;
using wire::OptString;

// The core's side as the tools see it: a lock flag, a key, the account
// record's named entries and the lock listeners.
class FakeContext : public CoreContext {
public:
    FakeContext() {
        // sodium_init must succeed before randombytes_buf is used; it returns a negative number
        // only on failure, and 1 when it has already run.
        if (sodium_init() < 0) std::abort();
        key.resize(32);
        randombytes_buf(key.data(), key.size());
    }

    bool isUnlocked() override { return unlocked; }
    // The callback gets a view of the key, not a copy. Locking only clears the flag and leaves the
    // key in place, so that a later unlock has something to compare with.
    void withAccountKey(const std::function<void(std::span<const std::uint8_t>)>& fn) override {
        if (!unlocked) throw CoreError::notUnlocked();
        fn(key);
    }
    void unlockWithAccountKey(std::span<const std::uint8_t> candidate, std::uint64_t) override {
        // The sizes are compared first so that memcmp can't read past a shorter candidate. A wrong
        // key throws before the flag is touched, so the vault stays locked.
        if (candidate.size() != key.size() || std::memcmp(candidate.data(), key.data(), key.size()) != 0) {
            throw CoreError::invalidCredentials();
        }
        unlocked = true;
    }
    std::optional<std::string> accountId() override { return std::string("0123abcd"); }
    std::optional<std::string> accountExtension(const std::string& name) override {
        const auto it = records.find(name);
        return it == records.end() ? std::nullopt : std::optional(it->second);
    }
    void setAccountExtension(const std::string& name, const std::optional<std::string>& value) override {
        // An absent value removes the entry, and removing a name that isn't there does nothing.
        if (value) records[name] = *value;
        else records.erase(name);
    }
    void forEachListedItem(const std::function<void(const wire::ItemDetail&)>& fn) override {
        if (!unlocked) throw CoreError::notUnlocked();
        // Deleted items are handed over too, so leaving them out is up to the caller.
        for (const auto& item : items) fn(item);
    }
    std::string activeVaultId() override { return "default"; }
    std::filesystem::path dataDirectory() override { return "/nonexistent"; }
    // The tests speak for the browser extension themselves.
    std::optional<std::filesystem::path> nativeHost() override { return std::filesystem::read_symlink("/proc/self/exe"); }
    // Time stands still unless a test sets it, which makes results that depend on the clock exact.
    std::int64_t nowMs() override { return now; }
    void onLocked(std::function<void()> fn) override { lockListeners.push_back(std::move(fn)); }
    void onShutdown(std::function<void()> fn) override { shutdownListeners.push_back(std::move(fn)); }

    // As the runtime locks: keys first, then the listeners.
    void lock() {
        unlocked = false;
        for (const auto& listener : lockListeners) listener();
    }

    // Atomic because the active tab test locks from its own thread while a handler runs on
    // another.
    std::atomic<bool> unlocked{false};
    std::vector<std::uint8_t> key;
    std::map<std::string, std::string> records;
    std::vector<wire::ItemDetail> items;
    // 59 seconds after the epoch, a time from the RFC 6238 test vectors. It lies in the second
    // 30-second step with 1 second left, as the TOTP test expects.
    std::int64_t now = 59'000;
    std::vector<std::function<void()>> lockListeners;
    std::vector<std::function<void()>> shutdownListeners;
};

// A view without a copy, so the bytes must outlive it.
std::string_view asText(const wire::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Runs requests through the registered handlers and reads the replies as the
// bridge client does.
class ToolCalls {
public:
    explicit ToolCalls(OperationRegistry& registry) : registry_(registry) {}

    // Op supplies the id, the encoding and the result type. An error from the handler is not
    // caught here and fails the test that made the call.
    template <class Op, class... A>
    typename Op::Result call(const A&... args) {
        return decodeResult<Op>(run(Op::id, wire::encodeRequest<Op>(args...)));
    }

    template <class Op, class... A>
    CoreError::Kind failure(const A&... args) {
        return failureOf(Op::id, wire::encodeRequest<Op>(args...));
    }

    // A request made by hand, for what the client could never encode.
    CoreError::Kind failureOf(std::int32_t id, const wire::Bytes& request) {
        try {
            run(id, request);
        } catch (const CoreError& e) {
            return e.kind();
        }
        // ADD_FAILURE marks the test as failed but lets it go on, and unlike FAIL it works in a
        // function that returns a value. The kind returned next is only a filler.
        ADD_FAILURE() << "operation " << id << " did not fail";
        return CoreError::Kind::Internal;
    }

private:
    std::string run(std::int32_t id, const wire::Bytes& request) {
        const auto entry = registry_.find(id);
        // Not a CoreError, so failureOf can't mistake a missing operation for an expected refusal.
        if (!entry) throw std::runtime_error("no operation " + std::to_string(id));
        return entry->handler(asText(request), CallInfo{});
    }

    template <class Op>
    typename Op::Result decodeResult(const std::string& payload) {
        // Handlers return the bare payload; the success frame is added here because decodeReply
        // expects a whole reply. The local string keeps the bytes alive while they are decoded.
        const std::string reply = frameSuccess(payload);
        return wire::decodeReply<Op>(
            std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    }

    OperationRegistry& registry_;
};

// What a request looks like after its first `keep` bytes, with `extra` after.
template <class Op, class... A>
wire::Bytes alteredRequest(std::size_t keep, std::initializer_list<std::uint8_t> extra, const A&... args) {
    auto bytes = wire::encodeRequest<Op>(args...);
    // The minimum keeps resize from padding a short request with zeros when keep is larger than
    // the request.
    bytes.resize(std::min(keep, bytes.size()));
    bytes.insert(bytes.end(), extra);
    return bytes;
}

// Carries operation types without any data, so that expectServedFromTable can unpack them. An
// operation added to the list below also changes the count of 20 in the first test.
template <class... Op>
struct OpList {};
using ToolOps = OpList<ops::DisableBiometricUnlock, ops::EnableBiometricUnlock, ops::EnqueueAutofill,
                       ops::EvaluatePassword, ops::GeneratePassphrase, ops::GeneratePassword, ops::GenerateTotp,
                       ops::IsBiometricEnabled, ops::Ping, ops::PollPendingCliConfirm, ops::PushLockState,
                       ops::RequestActiveTabOrigin, ops::ResolveCliConfirm, ops::CliConfirmWaiting, ops::DenyCliConfirmUntilLock,
                       ops::StartNativeSocket,
                       ops::UnlockWithBiometric, ops::VersionInfo, ops::WatchtowerScan, ops::ListItemHealth>;

const std::string kRfcTotp = "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";

// GoogleTest builds a new fixture for each test, so no lock state, record or item carries over.
// The members are ready before the constructor's body registers the handlers on them.
class ToolOperationsTest : public ::testing::Test {
protected:
    ToolOperationsTest() { registerToolOperations(registry, context); }

    static wire::ItemDetail login(std::string id, std::string password, std::string url) {
        wire::ItemDetail d;
        d.summary.id = std::move(id);
        d.summary.kind = "login";
        d.summary.title = "Title " + d.summary.id;
        // In November 2023, about 579 days before the time the health scan test sets, which is why
        // both of its live logins count as old.
        d.summary.updatedAt = 1'700'000'000'000;
        wire::ItemBodyDto::Login body;
        body.password = std::move(password);
        body.urls.push_back({std::move(url), wire::UrlMatchModeDto::baseDomain});
        d.body = body;
        return d;
    }

    pelmora::core::testing::TempDir scratch;  // outlives the tools and their socket
    FakeContext context;
    OperationRegistry registry;
    ToolCalls tools{registry};
};

// Each operation is checked in a lambda of its own because ASSERT_TRUE returns from the enclosing
// function: a missing entry skips only its own comparisons, and the remaining operations are still
// checked.
template <class... Op>
void expectServedFromTable(const OperationRegistry& registry, OpList<Op...>) {
    (
        [&] {
            const auto entry = registry.find(Op::id);
            ASSERT_TRUE(entry) << Op::name;
            EXPECT_EQ(entry->name, Op::name);
            EXPECT_EQ(entry->hasErrorDecoder, Op::hasErrorDecoder) << Op::name;
        }(),
        ...);
}

TEST_F(ToolOperationsTest, ServesExactlyItsOperationsUnderTheTablesIds) {
    expectServedFromTable(registry, ToolOps{});
    std::size_t served = 0;
    // Counts over the whole table, each hit adding 1. The call above shows that the listed
    // operations are there; a total equal to the list's length shows that no other one from the
    // table is.
    for (const auto& op : wire::operations()) served += registry.contains(op.id);
    EXPECT_EQ(served, 20u) << "the tools claim no operation of the core";
    EXPECT_FALSE(registry.contains(ops::GetItem::id));
}

TEST_F(ToolOperationsTest, AppAndNativeRequests) {
    EXPECT_EQ(tools.call<ops::Ping>(std::string("startup")), "pong: startup");

    const auto version = tools.call<ops::VersionInfo>();
    EXPECT_FALSE(version.version.empty());
    EXPECT_NE(version.auxText3.find("libsodium"), std::string::npos);

    // There is no result to compare; an error thrown by either call would fail the test.
    tools.call<ops::PushLockState>(true);
    tools.call<ops::PushLockState>(false);
    EXPECT_EQ(tools.call<ops::PollPendingCliConfirm>(), std::nullopt) << "nothing waits";
    tools.call<ops::ResolveCliConfirm>(std::uint64_t{7}, false);  // an unknown id is ignored
    // No extension connected: absent, at once.
    EXPECT_EQ(tools.call<ops::RequestActiveTabOrigin>(OptString(), std::uint32_t{350}), std::nullopt);
    // Naming a browser changes nothing while none is connected.
    EXPECT_EQ(tools.call<ops::RequestActiveTabOrigin>(OptString("safari"), std::uint32_t{350}), std::nullopt);

    const std::string item = "item1";
    const std::string url = "https://a.example";
    // The same arguments succeed once the flag is set, so the lock alone is the reason for this
    // refusal.
    EXPECT_EQ(tools.failure<ops::EnqueueAutofill>(item, url), CoreError::Kind::NotUnlocked);
    context.unlocked = true;
    const auto token = tools.call<ops::EnqueueAutofill>(item, url);
    // 32 lower-case hex digits, that is 16 bytes.
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Each of the two refusals changes one argument of the call that worked, so the cause is
    // clear: first the item id, then the address.
    EXPECT_EQ(tools.failure<ops::EnqueueAutofill>(std::string("../x"), url), CoreError::Kind::InvalidInput);
    EXPECT_EQ(tools.failure<ops::EnqueueAutofill>(item, std::string("file:///etc/passwd")),
              CoreError::Kind::InvalidInput);
}

TEST_F(ToolOperationsTest, GeneratorsAndCodes) {
    // A PIN of six: digits only, no custom set.
    const auto pin = tools.call<ops::GeneratePassword>(
        wire::PasswordGeneratorOptions{6, false, false, true, false, false, std::nullopt});
    EXPECT_EQ(pin.password.size(), 6u);
    EXPECT_EQ(pin.password.find_first_not_of("0123456789"), std::string::npos);
    // Six digits chosen from ten give 6 × log2(10), about 19.9 bits, so 19 is a floor just below
    // that.
    EXPECT_GT(pin.metric, 19.0);

    const auto phrase = tools.call<ops::GeneratePassphrase>(wire::PassphraseOptions{4, "", false, false});
    // Four words of at least three letters, with an empty separator adding nothing.
    EXPECT_GE(phrase.password.size(), 4u * 3);
    // More than 50 bits from four words means over 12.5 bits a word, which takes a list of more
    // than about 5,800 equally likely words.
    EXPECT_GT(phrase.metric, 50.0);

    // With every class off and no custom set there is nothing to draw from, so the request must be
    // refused and not answered with an empty password.
    const wire::PasswordGeneratorOptions noClasses{20, false, false, false, false, false, std::nullopt};
    EXPECT_EQ(tools.failure<ops::GeneratePassword>(noClasses), CoreError::Kind::InvalidInput);
    EXPECT_EQ(tools.failureOf(ops::GeneratePassword::id, alteredRequest<ops::GeneratePassword>(2, {}, noClasses)),
              CoreError::Kind::InvalidInput)
        << "a short request";

    const auto strength = tools.call<ops::EvaluatePassword>(std::string("password"));
    EXPECT_EQ(strength.score, 0);
    // Even the lowest score comes without a warning or suggestions.
    EXPECT_EQ(strength.warning, std::nullopt);
    EXPECT_TRUE(strength.suggestions.empty());

    // RFC 6238 at the context's 59 s.
    EXPECT_EQ(tools.call<ops::GenerateTotp>(kRfcTotp, wire::Reserved{}), (wire::TotpCode{"94287082", 1, 30, 8}));
    EXPECT_EQ(tools.failure<ops::GenerateTotp>(std::string("otpauth://hotp/x?secret=GEZDGNBV"), wire::Reserved{}),
              CoreError::Kind::InvalidInput);
    // Keeps the four-byte length and the URI itself, then puts a 1 where the optional argument is
    // marked as present.
    const auto withOption = alteredRequest<ops::GenerateTotp>(4 + kRfcTotp.size(), {1}, kRfcTotp, wire::Reserved{});
    EXPECT_EQ(tools.failureOf(ops::GenerateTotp::id, withOption), CoreError::Kind::InvalidInput)
        << "the optional argument stays absent";
}

TEST_F(ToolOperationsTest, BiometricUnlockRoundTrip) {
    // Stands for the optional argument that these operations accept only when it is absent.
    const wire::Reserved none;
    EXPECT_FALSE(tools.call<ops::IsBiometricEnabled>(none));
    EXPECT_EQ(tools.failure<ops::EnableBiometricUnlock>(none), CoreError::Kind::NotUnlocked)
        << "enabling needs the keys";

    context.unlocked = true;
    const auto enabled = tools.call<ops::EnableBiometricUnlock>(none);
    const std::string secret = enabled.unlockSecret;
    ASSERT_GT(secret.size(), 8u);
    EXPECT_EQ(enabled.auxText, "v1");
    EXPECT_TRUE(tools.call<ops::IsBiometricEnabled>(none));
    EXPECT_EQ(context.records.at("biometric_wrap").find(secret), std::string::npos) << "the secret is not stored";

    context.unlocked = false;
    // One character in the middle changed: still well formed, another key.
    std::string otherKey = secret;
    char& middle = otherKey[otherKey.size() / 2];
    // Picking 'B' when the character is already 'A' makes sure that the string really changes.
    middle = middle == 'A' ? 'B' : 'A';
    // Another key, a secret one character short, an empty string and plain text must all give the
    // same error, so the reply doesn't tell a malformed secret from a wrong one.
    const std::string wrong[] = {otherKey, secret.substr(0, secret.size() - 1), "", "not a secret"};
    for (const auto& w : wrong) {
        ASSERT_NE(w, secret);
        EXPECT_EQ(tools.failure<ops::UnlockWithBiometric>(w, none), CoreError::Kind::InvalidCredentials) << w;
        EXPECT_FALSE(context.unlocked) << w;
    }
    // The right secret still works after four failed attempts, so failures don't use it up.
    tools.call<ops::UnlockWithBiometric>(secret, none);
    EXPECT_TRUE(context.unlocked);

    // Enabling again voids the earlier secret.
    const auto newer = tools.call<ops::EnableBiometricUnlock>(none).unlockSecret;
    // Locked again so that the old secret is tried against a locked vault, as a real unlock would
    // be.
    context.unlocked = false;
    EXPECT_EQ(tools.failure<ops::UnlockWithBiometric>(secret, none), CoreError::Kind::InvalidCredentials);

    // Turning it off works while locked and leaves nothing that unlocks.
    tools.call<ops::DisableBiometricUnlock>(none);
    EXPECT_FALSE(tools.call<ops::IsBiometricEnabled>(none));
    // NotFound, not InvalidCredentials: this secret was the current one until the record was
    // removed.
    EXPECT_EQ(tools.failure<ops::UnlockWithBiometric>(newer, none), CoreError::Kind::NotFound);
    // The single byte marks the optional argument as present, and that alone is refused.
    EXPECT_EQ(tools.failureOf(ops::DisableBiometricUnlock::id, wire::Bytes{1}), CoreError::Kind::InvalidInput)
        << "the optional argument stays absent";
}

TEST_F(ToolOperationsTest, BiometricRecordDamagedOrMissing) {
    context.unlocked = true;
    const auto secret = tools.call<ops::EnableBiometricUnlock>(wire::Reserved{}).unlockSecret;
    context.unlocked = false;
    // The secret is still the right one here, so the error has to tell a damaged record from a
    // wrong secret. The record is overwritten directly, without going through an operation.
    context.records["biometric_wrap"] = "***";
    EXPECT_EQ(tools.failure<ops::UnlockWithBiometric>(secret, wire::Reserved{}), CoreError::Kind::Corrupted);
    EXPECT_FALSE(context.unlocked);
    // With no record at all the answer is the same as after turning the feature off.
    context.records.clear();
    EXPECT_EQ(tools.failure<ops::UnlockWithBiometric>(secret, wire::Reserved{}), CoreError::Kind::NotFound);
}

TEST_F(ToolOperationsTest, HealthScanReadsTheActiveVault) {
    const wire::OptI64 noScope;
    const wire::OptBool noBreachCheck(false);
    EXPECT_EQ(tools.failure<ops::WatchtowerScan>(noScope, noBreachCheck), CoreError::Kind::NotUnlocked);

    context.unlocked = true;
    // In the middle of June 2025. The card below expires in that same month, so it is still valid
    // but close to its end.
    context.now = 1'750'000'000'000;
    context.items.push_back(login("weak", "password", "http://shop.example"));
    // A strong password on an https address leaves age as the only thing to report.
    context.items.push_back(login("fine", "Vq8#mZ2!rL6@tW4$x", "https://mail.example"));
    // It has the same password, age and kind of address as "weak", so only the deletion time can
    // keep it out of the report.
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

    const auto report = tools.call<ops::WatchtowerScan>(noScope, noBreachCheck);
    EXPECT_EQ(report.scannedAt, context.now);
    EXPECT_EQ(report.issueCount, report.findings.size());
    std::map<std::string, std::vector<std::string>> byItem;
    for (const auto& f : report.findings) byItem[f.itemId].push_back(f.kindCode);
    // Comparing vectors also fixes the order in which an item's findings appear.
    EXPECT_EQ(byItem["weak"], (std::vector<std::string>{"weak_password", "insecure_website", "old_password"}));
    EXPECT_TRUE(byItem["fine"] == std::vector<std::string>{"old_password"});
    // Uses count() because operator[] would add an empty entry for the item.
    EXPECT_FALSE(byItem.count("gone"));
    EXPECT_EQ(byItem["card"], (std::vector<std::string>{"expiring_soon"}));
    // With the check off, the code must be missing from the counts altogether, not listed with
    // zero.
    for (const auto& [code, n] : report.counts) EXPECT_NE(code, "pwned_password");

    // The whole reports can be compared, scan time included, because the clock doesn't move
    // between the two scans.
    EXPECT_EQ(tools.call<ops::WatchtowerScan>(noScope, wire::OptBool()), report) << "no flag: no breach check";
    // A scope of 0 is still a scope: being present is what gets it refused, not its value.
    EXPECT_EQ(tools.failure<ops::WatchtowerScan>(wire::OptI64(0), noBreachCheck), CoreError::Kind::InvalidInput)
        << "the scope stays absent";
}

TEST_F(ToolOperationsTest, ALockEndsAWaitForTheActiveTab) {
    const auto runtimeDir = scratch.path();
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because a later setenv may invalidate the pointer that getenv returned. Whether the
    // pointer was null still decides below between restoring the variable and removing it.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    context.unlocked = true;
    // The socket's place is settled during this call, so the variable can be put back right after
    // it.
    tools.call<ops::StartNativeSocket>();
    if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    // This listener is the way context.lock() reaches the waiting call further down.
    ASSERT_EQ(context.lockListeners.size(), 1u);

    using pelmora::testing::framed;
    const int fd = pelmora::testing::connectTo(runtimeDir / "pelmora" / "pelmora.sock");
    ASSERT_GE(fd, 0);
    const nlohmann::json hello{{"type", "hello"}, {"version", 1}, {"role", "extension"}, {"browser", "chrome"}};
    ASSERT_TRUE(pelmora::testing::sendRaw(fd, framed(hello.dump())));
    // Waiting for the reply makes sure the hello was handled. Without a connected extension the
    // request below would return at once and never wait.
    ASSERT_TRUE(pelmora::testing::readReply(fd));

    const auto start = std::chrono::steady_clock::now();
    // The call blocks until it is answered or ended, so it needs its own thread. A deferred launch
    // would not start before get(), and the read below would wait for a question nobody had sent.
    auto asked = std::async(std::launch::async, [&] {
        return tools.call<ops::RequestActiveTabOrigin>(OptString("chrome"), std::uint32_t{30'000});
    });
    // The extension sees the question but the vault locks before it answers.
    const auto question = pelmora::testing::readReply(fd);
    ASSERT_TRUE(question);
    EXPECT_EQ((*question)["type"], "activeTabOrigin");
    // The question has arrived by now, so the lock falls while the call is waiting and not before
    // it started.
    context.lock();
    // The wait ends with an absent origin, not with an error.
    EXPECT_EQ(asked.get(), std::nullopt);
    // The request allows 30 seconds, so finishing within half of that shows that the lock ended it
    // and not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)); // well inside the wait

    // A late answer finds nothing waiting and no unlocked core to reach.
    pelmora::testing::sendRaw(fd, framed(nlohmann::json{{"type", "activeTabOrigin"},
                                                        {"requestId", (*question)["requestId"]},
                                                        {"origin", "https://mail.example"}}
                                             .dump()));
    ::close(fd);
}

// Doesn't use the fixture, whose constructor registers the handlers before a test's body runs. The
// address is picked up at registration, so the variable has to be set before that and can be
// removed straight after. It points at port 1 on loopback, so the test needs no outside network.
TEST(ToolOperationsBreach, AnUnreachableServiceFailsTheScanInsteadOfReportingNoBreaches) {
    ::setenv("PELMORA_BREACH_RANGE_URL", "https://127.0.0.1:1/range/", 1);
    FakeContext context;
    OperationRegistry registry;
    registerToolOperations(registry, context);
    ::unsetenv("PELMORA_BREACH_RANGE_URL");
    ToolCalls tools(registry);
    context.unlocked = true;
    wire::ItemDetail d;
    d.summary.id = "a";
    d.summary.kind = "password";
    // A password that the strength test above scores 0, which gives the plain scan its one
    // finding.
    d.body = wire::ItemBodyDto::Password{.password = "password"};
    context.items.push_back(d);

    EXPECT_EQ(tools.call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false)).issueCount, 1u)
        << "without the breach check the scan runs";
    // The handler is called directly because failure() returns only the kind, and the message
    // matters here too.
    const auto scan = registry.find(ops::WatchtowerScan::id)->handler;
    const auto request = wire::encodeRequest<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(true));
    try {
        scan(asText(request), CallInfo{});
        ADD_FAILURE() << "a scan without an answer from the breach service succeeded";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::Internal);
        // The text must say that the check could not be made, so that an unreachable service is
        // never shown as a clean result.
        EXPECT_NE(std::string(e.what()).find("could not check"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace pelmora::core::tools
