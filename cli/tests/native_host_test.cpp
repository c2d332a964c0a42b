// The browser's native host: its framing, and the relay between the browser
// and the core's socket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/tests/child_process.h"
#include "cli/native_host.h"
#include "cli/tests/served_core.h"

namespace pelmora::cli::testing {
namespace {

using nlohmann::json;

std::string header(std::uint32_t n) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &n, 4);
    return out;
}

TEST(NativeFrameReaderTest, FramesArriveInAnyPieces) {
    const std::string a = nativeFrame(R"({"a":1})");
    const std::string b = nativeFrame(R"({"b":2})");
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"whole", {a + b}},
        {"split header", {a.substr(0, 2), a.substr(2) + b}},
        {"byte by byte",
         [&] {
             std::vector<std::string> bytes;
             for (char c : a + b) bytes.emplace_back(1, c);
             return bytes;
         }()},
        {"split body", {a.substr(0, 7), a.substr(7), b}},
    };
    for (const auto& c : cases) {
        NativeFrameReader reader;
        std::vector<std::string> bodies;
        for (const auto& piece : c.pieces) {
            reader.append(piece.data(), piece.size());
            std::string body;
            while (reader.next(body) == NativeFrameReader::Status::frame) bodies.push_back(body);
        }
        EXPECT_EQ(bodies, (std::vector<std::string>{R"({"a":1})", R"({"b":2})"})) << c.name;
        EXPECT_TRUE(reader.empty()) << c.name;
    }
}

TEST(NativeFrameReaderTest, AnOversizedLengthIsRefusedBeforeItsBody) {
    NativeFrameReader reader;
    const auto head = header(kMaxNativeMessage + 1);
    reader.append(head.data(), head.size());
    std::string body;
    EXPECT_EQ(reader.next(body), NativeFrameReader::Status::tooLarge);

    NativeFrameReader atCap;
    const auto exact = header(kMaxNativeMessage);
    atCap.append(exact.data(), exact.size());
    EXPECT_EQ(atCap.next(body), NativeFrameReader::Status::needMore);
}

class NativeHostTest : public ::testing::Test {
protected:
    NativeHostTest()
        : host(kCliPath, {"native-host"}, {{"XDG_RUNTIME_DIR", served.runtime().string()}}) {
        github = served.createLogin("GitHub", "alice", "gh-secret", "https://example.com/login");
    }

    std::optional<json> readFrame() {
        const auto head = host.readOutput(4);
        if (!head) return std::nullopt;
        std::uint32_t n = 0;
        std::memcpy(&n, head->data(), 4);
        const auto body = host.readOutput(n);
        if (!body) return std::nullopt;
        return json::parse(*body);
    }

    void hello() {
        const auto frame = nativeFrame(json{{"type", "hello"}, {"version", 1}, {"browser", "chrome"}}.dump());
        // In two pieces, as a pipe may deliver it.
        ASSERT_TRUE(host.write(frame.substr(0, 3)));
        ASSERT_TRUE(host.write(frame.substr(3)));
        const auto reply = readFrame();
        ASSERT_TRUE(reply);
        ASSERT_EQ((*reply)["type"], "hello") << *reply;
        EXPECT_EQ((*reply)["version"], 1);
    }

    ServedCore served;
    ChildProcess host;
    std::string github;
};

TEST_F(NativeHostTest, RelaysTheTabOriginHandshake) {
    hello();
    auto origin = std::async(std::launch::async, [&] {
        return callCore<ops::RequestActiveTabOrigin>(served.core, wire::OptString("chrome"), std::uint32_t{2000});
    });
    const auto request = readFrame();
    ASSERT_TRUE(request);
    ASSERT_EQ((*request)["type"], "activeTabOrigin");
    host.write(nativeFrame(json{{"type", "activeTabOrigin"},
                                {"requestId", (*request)["requestId"]},
                                {"origin", "https://example.com/path"}}
                               .dump()));
    EXPECT_EQ(origin.get(), wire::OptString("https://example.com"));
}

TEST_F(NativeHostTest, TakesTheQueuedFillForItsExactOriginOnly) {
    hello();
    callCore<ops::EnqueueAutofill>(served.core, github, std::string("https://example.com/login"));
    for (const char* origin : {"https://example.com.evil.test", "https://sub.example.com", "https://example.com"}) {
        host.write(nativeFrame(json{{"type", "takeFill"}, {"origin", origin}}.dump()));
        const auto reply = readFrame();
        ASSERT_TRUE(reply) << origin;
        ASSERT_EQ((*reply)["type"], "fill") << origin;
        if (std::string(origin) == "https://example.com") {
            EXPECT_EQ((*reply)["fill"]["password"], "gh-secret");
        } else {
            EXPECT_TRUE((*reply)["fill"].is_null()) << origin;
        }
    }
}

TEST_F(NativeHostTest, BadFramesAreAnsweredAndAnOversizedOneEndsTheHost) {
    host.write(nativeFrame("not json"));
    const auto invalid = readFrame();
    ASSERT_TRUE(invalid);
    EXPECT_EQ((*invalid)["error"], "invalid_request");
    hello();  // still serving

    host.write(header(kMaxNativeMessage + 1) + "{");
    const auto refused = readFrame();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"], "too_large");
    EXPECT_EQ(host.finish(), 1);
}

// The host relays only the extension's own requests: a hello claiming
// another role, or a tool's read, is answered by the host and never reaches
// the core, so the connection stays the extension's.
TEST_F(NativeHostTest, OnlyTheExtensionsOwnRequestsReachTheCore) {
    served.createLogin("Staging DB", "bot", "db-secret", "https://db.example.org", {"ai-readable"});
    hello();
    const json refused[] = {
        {{"type", "hello"}, {"version", 1}, {"role", "assistant"}, {"id", 1}},
        {{"type", "hello"}, {"version", 1}, {"role", "cli"}, {"id", 2}},
        {{"type", "list"}, {"id", 3}},
        {{"type", "get"}, {"item", "Staging DB"}, {"id", 4}},
        {{"type", "delete"}, {"item", "GitHub"}, {"id", 5}},
        {{"type", 7}, {"id", 6}},
    };
    for (const auto& request : refused) {
        ASSERT_TRUE(host.write(nativeFrame(request.dump())));
        const auto reply = readFrame();
        ASSERT_TRUE(reply) << request;
        EXPECT_EQ((*reply)["type"], "error") << request;
        EXPECT_EQ((*reply)["error"], "unsupported") << request;
        EXPECT_EQ((*reply)["id"], request["id"]) << request;
        EXPECT_EQ(reply->dump().find("secret"), std::string::npos) << request;
    }
    EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(served.core)) << "no write reached the core";
    // Still the extension: its own request is served.
    ASSERT_TRUE(host.write(nativeFrame(json{{"type", "takeFill"}, {"origin", "https://example.com"}}.dump())));
    const auto fill = readFrame();
    ASSERT_TRUE(fill);
    EXPECT_EQ((*fill)["type"], "fill") << *fill;
}

// The core names the host by its executable, which the kernel shows another
// process of the user only while the host is dumpable; once greeted, fills
// pass through it, and the user's other programs may no longer read or
// trace it. Root reads it either way: the unprivileged run checks this.
TEST_F(NativeHostTest, TheHostIsTraceableOnlyUntilItsHelloIsAnswered) {
    const auto exe = "/proc/" + std::to_string(host.pid()) + "/exe";
    // Until the child has exec'd, its executable is still this test's.
    std::error_code before;
    std::filesystem::path seen;
    for (int tries = 0; tries < 1000; ++tries) {
        seen = std::filesystem::read_symlink(exe, before);
        if (before || seen.filename() == "pelmora-cli") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hello();
    std::error_code after;
    const auto hidden = std::filesystem::read_symlink(exe, after);
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every process's executable";
    EXPECT_FALSE(before) << "the core must see the executable before the hello: " << before.message();
    EXPECT_EQ(seen.filename(), "pelmora-cli");
    EXPECT_TRUE(hidden.empty());
    EXPECT_EQ(after, std::errc::permission_denied) << "not dumpable once it relays fills";
}

TEST_F(NativeHostTest, ALockEndsTheHost) {
    hello();
    served.lock();
    EXPECT_EQ(host.finish(), 0);
}

TEST(NativeHostAloneTest, SaysWhenPelmoraIsNotRunning) {
    pelmora::core::testing::TempDir empty;
    ChildProcess host(kCliPath, {"chrome-extension://abcdefghijklmnop/"}, {{"XDG_RUNTIME_DIR", empty.path().string()}});
    host.write(nativeFrame(json{{"type", "hello"}, {"version", 1}}.dump()));
    const auto head = host.readOutput(4);
    ASSERT_TRUE(head);
    std::uint32_t n = 0;
    std::memcpy(&n, head->data(), 4);
    const auto body = host.readOutput(n);
    ASSERT_TRUE(body);
    EXPECT_EQ(json::parse(*body)["error"], "not_running");
    EXPECT_EQ(host.finish(), 1);
}

}  // namespace
}  // namespace pelmora::cli::testing
