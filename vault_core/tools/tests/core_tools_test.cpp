/*
 * Exercises the tools object as a whole, mostly around the moment the vault locks. Each test
 * passes a callback that says whether keys are held, and a lock is simulated by changing its
 * answer, with onLock called where the clean-up itself is tested. Tests of races use a countdown
 * instead of a flag, so that the lock falls between two checks inside one call. The rest cover the
 * injected clock, the socket's start and a bad breach address.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "vault_core/tools/core_tools.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

using pelmora::core::testing::TempDir;

class CoreToolsTest : public ::testing::Test {
protected:
    CoreToolsConfig config() {
        CoreToolsConfig c;
        c.socketDirectory = dir.path() / "pelmora";
        // Reads the member on each call, so a test could move time after the tools are built.
        c.nowMs = [this] { return now; };
        return c;
    }

    TempDir dir;
    std::int64_t now = 59'000;
    // Atomic because the tab test reads it from a second thread while the test body changes it.
    std::atomic<bool> unlocked{false};
};

TEST_F(CoreToolsTest, AppFacts) {
    CoreTools tools(config(), [this] { return unlocked.load(); });
    EXPECT_EQ(tools.ping("startup"), "pong: startup");
    // The echo is cut to 64 characters: 1000 go in, and 6 for "pong: " plus 64 come out.
    EXPECT_EQ(tools.ping(std::string(1000, 'x')).size(), std::string("pong: ").size() + 64);
    const auto v = tools.versionInfo();
    EXPECT_FALSE(v.version.empty());
    EXPECT_NE(v.sodium.find("libsodium"), std::string::npos);
    EXPECT_NE(v.openssl.find("OpenSSL"), std::string::npos);

    tools.pushLockState(true);
    EXPECT_TRUE(tools.lastPushedLockState());
}

TEST_F(CoreToolsTest, TotpUsesTheCoreClock) {
    CoreTools tools(config(), [] { return false; });
    // RFC 6238 at 59 s, SHA-1, eight digits; works without keys.
    const auto code = tools.generateTotp(
        "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8");
    EXPECT_EQ(code.code, "94287082");
    // Codes change every 30 s, and 59 s is 29 s into the second period, which leaves 1.
    EXPECT_EQ(code.secondsRemaining, 1u);
}

TEST_F(CoreToolsTest, FillQueueNeedsKeysAndEmptiesOnLock) {
    CoreTools tools(config(), [this] { return unlocked.load(); });
    try {
        tools.enqueueAutofill("item1", "https://a.example");
        FAIL() << "queued while locked";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.kind(), ToolErrorKind::notUnlocked);
    }
    unlocked = true;
    EXPECT_FALSE(tools.enqueueAutofill("item1", "https://a.example").empty());
    tools.onLock();
    // Asked after onLock with the flag still true, so it is onLock that empties the queue, not the
    // key check.
    EXPECT_EQ(tools.autofillQueue().size(), 0u);
}

TEST_F(CoreToolsTest, ALockEndsEveryWaitForATabButKeepsTheExtension) {
    CoreTools tools(config(), [this] { return unlocked.load(); });
    unlocked = true;
    std::promise<void> asked;
    tools.tabOrigins().attach(1, "chrome", [&](std::uint64_t) { asked.set_value(); });
    const auto start = std::chrono::steady_clock::now();
    auto waiting = std::async(std::launch::async, [&] { return tools.requestActiveTabOrigin(std::nullopt, 30'000); });
    // Waits until the extension has been asked, so the request is pending when the lock comes.
    // Locking earlier could end the call at its first key check and never reach the wait.
    asked.get_future().wait();
    unlocked = false;
    tools.onLock();
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)); // well inside the wait
    // Locking ends the waits, not the connections: the extension can be asked again after an
    // unlock without attaching anew.
    EXPECT_TRUE(tools.tabOrigins().hasLinks());
}

// The lock lands between the key check and the end of the call (the keys
// are held for the first check only): nothing the call made may outlive it.
TEST_F(CoreToolsTest, ALockRacingACallLeavesNothingBehind) {
    // A countdown of key checks. With 1, the first check sees keys and leaves 0; the second sees
    // none, as if the vault had locked in between.
    int heldChecks = 1;
    CoreTools tools(config(), [&heldChecks] { return heldChecks-- > 0; });
    try {
        tools.enqueueAutofill("item1", "https://a.example");
        ADD_FAILURE() << "queued across a lock";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.kind(), ToolErrorKind::notUnlocked);
    }
    EXPECT_EQ(tools.autofillQueue().size(), 0u);

    // Answers from inside the send callback, on the same thread. This works because the broker
    // releases its mutex before sending.
    tools.tabOrigins().attach(1, "chrome", [&tools](std::uint64_t id) {
        tools.tabOrigins().deliver(1, id, std::string("https://mail.example"));
    });
    // Set again because the checks above have counted it below zero. The first check passes and
    // the answer arrives, but the second check finds no keys and the origin is withheld.
    heldChecks = 1;
    EXPECT_EQ(tools.requestActiveTabOrigin(std::nullopt, 1000), std::nullopt) << "an answer racing the lock";
    // Both checks pass, which shows that the empty result before came from the lock and not from
    // the extension.
    heldChecks = 2;
    EXPECT_EQ(tools.requestActiveTabOrigin(std::nullopt, 1000), "https://mail.example") << "no lock: answered";
}

// The application's poll shows nothing over a locked vault: locked before
// the poll, nothing is taken; locked while the request was being taken, it
// is denied and not handed over.
TEST_F(CoreToolsTest, ThePollAnswersNothingWhileNoKeysAreHeld) {
    struct Case {
        const char* name;
        int heldChecks;  // key checks that still see the keys
        bool shown;
        std::optional<CliAnswer> decided;
    };
    const Case cases[] = {
        {"locked before the poll", 0, false, std::nullopt},
        {"locked while it took the request", 1, false, CliAnswer::deny},
        {"unlocked", 2, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0 and gets the case's value only after submit, so that any check made while
        // setting up can't use up the count.
        int heldChecks = 0;
        CoreTools tools(config(), [&heldChecks] { return heldChecks-- > 0; });
        std::optional<CliAnswer> decided;
        ASSERT_TRUE(tools.cliConfirms().submit("delete", "Delete login \"T\"", [&](CliAnswer a) { decided = a; }));
        heldChecks = c.heldChecks;
        EXPECT_EQ(tools.pollPendingCliConfirm().has_value(), c.shown);
        // An empty value means the request was left undecided: still queued in the first case,
        // shown and awaiting an answer in the third. Only a request taken and then overtaken by
        // the lock is denied.
        EXPECT_EQ(decided, c.decided);
    }
}

TEST_F(CoreToolsTest, NoExtensionMeansNoOriginAtOnce) {
    CoreTools tools(config(), [this] { return unlocked.load(); });
    unlocked = true;
    // A named browser with no link returns without using the 350 ms.
    EXPECT_EQ(tools.requestActiveTabOrigin(std::string("safari"), 350), std::nullopt);
}

TEST_F(CoreToolsTest, SocketStartsOnceAndNeedsARuntimeDirectory) {
    {
        CoreTools tools(config(), [this] { return unlocked.load(); });
        tools.startNativeSocket();
        // The second start must be harmless: it neither throws nor stops the running socket.
        tools.startNativeSocket();
        ASSERT_NE(tools.nativeSocket(), nullptr);
        EXPECT_TRUE(tools.nativeSocket()->running());
    }
    auto noDir = config();
    // Both sources of a directory have to go, the configured one here and the environment variable
    // below, or the start would find a place for its socket.
    noDir.socketDirectory.reset();
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the variable is unset, as the pointer from getenv may not stay valid after
    // that.
    const std::string keep = saved ? saved : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    CoreTools tools(noDir, [] { return true; });
    try {
        tools.startNativeSocket();
        ADD_FAILURE() << "started without a runtime directory";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.kind(), ToolErrorKind::io);
    }
    // Puts the variable back for later tests in the same process, and only if it was set before.
    if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST_F(CoreToolsTest, AWrongBreachAddressFailsOnlyTheBreachCheck) {
    auto c = config();
    c.breach.rangeUrl = "http://insecure.example/range/";
    // Construction accepts the bad address. It is refused only when a scan asks for the breach
    // check.
    CoreTools tools(c, [] { return true; });
    ScanItem item;
    item.id = "a";
    item.kind = "login";
    item.password = "password";
    // The offline scan works despite the address and reports one issue for this password.
    EXPECT_EQ(tools.watchtowerScan({item}, false).issueCount, 1u);
    try {
        tools.watchtowerScan({item}, true);
        ADD_FAILURE() << "scanned against an http address";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.kind(), ToolErrorKind::invalidInput);
    }
}

}  // namespace
}  // namespace pelmora::core::tools
