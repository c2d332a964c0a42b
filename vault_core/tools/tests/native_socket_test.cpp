#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "vault_core/tools/native_socket_server.h"
#include "socket_client.h"
#include "vault_core/tools/tab_origin_broker.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

using pelmora::core::testing::TempDir;
using pelmora::testing::connectTo;
using pelmora::testing::framed;
using pelmora::testing::readReply;
using pelmora::testing::sendRaw;
using nlohmann::json;

const std::string kHello = json{{"type", "hello"}, {"version", 1}}.dump();

class NativeSocketTest : public ::testing::Test {
protected:
    NativeSocketServer::Options options() {
        std::filesystem::create_directories(dir.path() / "runtime");
        NativeSocketServer::Options o;
        o.directory = dir.path() / "runtime" / "pelmora";
        o.keysHeld = [this] { return unlocked.load(); };
        o.appVersion = "9.9.9";
        o.tabOrigins = &broker;
        o.maxMessageBytes = 1024;
        // These tests speak for the extension themselves.
        o.nativeHost = std::filesystem::read_symlink("/proc/self/exe");
        return o;
    }

    TempDir dir;
    std::atomic<bool> unlocked{true};
    TabOriginBroker broker;
};

TEST_F(NativeSocketTest, DirectoryIsPrivateAndAStaleSocketIsReplaced) {
    auto o = options();
    ::mkdir(o.directory.c_str(), 0755);  // left too open by someone
    {
        NativeSocketServer server(o);
        server.start();
        struct stat st {};
        ASSERT_EQ(::stat(o.directory.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700);
        ASSERT_EQ(::stat(server.socketPath().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0077, 0);

        // A second server on the same path refuses rather than stealing it.
        NativeSocketServer second(o);
        try {
            second.start();
            ADD_FAILURE() << "second server started";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.kind(), ToolErrorKind::io);
        }
    }
    // A socket file left behind by a dead process is replaced.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (o.directory / o.fileName).c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(stale);
    NativeSocketServer again(o);
    EXPECT_NO_THROW(again.start());
}

TEST_F(NativeSocketTest, RefusesADirectoryOfAnotherKind) {
    auto o = options();
    std::filesystem::create_directories(o.directory.parent_path());
    std::FILE* f = std::fopen(o.directory.c_str(), "w");  // a file where the directory goes
    std::fclose(f);
    NativeSocketServer server(o);
    EXPECT_THROW(server.start(), ToolError);
}

TEST_F(NativeSocketTest, SameUserIsServedOnlyWhileUnlocked) {
    NativeSocketServer server(options());
    server.start();

    const int fd = connectTo(server.socketPath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendRaw(fd, framed(kHello)));
    const auto reply = readReply(fd);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["type"], "hello");
    EXPECT_EQ((*reply)["version"], 1);
    EXPECT_EQ((*reply)["appVersion"], "9.9.9");

    ASSERT_TRUE(sendRaw(fd, framed(json{{"type", "listItems"}}.dump())));
    const auto unsupported = readReply(fd);
    ASSERT_TRUE(unsupported);
    EXPECT_EQ((*unsupported)["type"], "error");

    // Locked: not even an error comes back; the connection just ends.
    unlocked = false;
    sendRaw(fd, framed(kHello));
    EXPECT_FALSE(readReply(fd));
    ::close(fd);

    const int fresh = connectTo(server.socketPath());
    ASSERT_GE(fresh, 0);
    sendRaw(fresh, framed(kHello));
    EXPECT_FALSE(readReply(fresh));
    ::close(fresh);
    EXPECT_EQ(server.stats().closedWhileLocked, 2u);
}

// Every bad message gets an error naming what was wrong. Before the
// handshake, and after a frame too large to follow, the connection then ends;
// after it, the peer may go on.
TEST_F(NativeSocketTest, BadMessagesAreAnsweredWithAnError) {
    NativeSocketServer server(options());
    server.start();
    struct Case {
        const char* name;
        bool greetFirst;
        std::string bytes;
        const char* error;
        bool connectionEnds;
    };
    const Case cases[] = {
        {"oversized", false, framed("", 1025), "too_large", true},
        {"oversizedAfterHello", true, framed("", 1025), "too_large", true},
        {"notJson", false, framed("{not json"), "invalid_request", true},
        {"notObject", false, framed("[1,2]"), "invalid_request", true},
        {"beforeHello", false, framed(json{{"type", "activeTabOrigin"}, {"requestId", 1}}.dump()), "invalid_request",
         true},
        {"helloWithoutVersion", false, framed(json{{"type", "hello"}}.dump()), "invalid_request", true},
        {"unknownRole", false, framed(json{{"type", "hello"}, {"version", 1}, {"role", "root"}}.dump()),
         "invalid_request", true},
        {"notJsonAfterHello", true, framed("{not json"), "invalid_request", false},
        {"unknownType", true, framed(json{{"type", "rm -rf"}, {"id", 7}}.dump()), "unsupported", false},
    };
    for (const auto& c : cases) {
        const int fd = connectTo(server.socketPath());
        ASSERT_GE(fd, 0);
        if (c.greetFirst) {
            sendRaw(fd, framed(kHello));
            ASSERT_TRUE(readReply(fd)) << c.name;
        }
        sendRaw(fd, c.bytes);
        const auto reply = readReply(fd);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["type"], "error") << c.name;
        EXPECT_EQ((*reply)["error"], c.error) << c.name;
        if (c.connectionEnds) {
            EXPECT_FALSE(readReply(fd)) << c.name << ": the connection ends";
        } else {
            // Still served: a good request after the bad one is answered.
            sendRaw(fd, framed(kHello));
            const auto again = readReply(fd);
            ASSERT_TRUE(again) << c.name;
            EXPECT_EQ((*again)["type"], "hello") << c.name;
        }
        ::close(fd);
    }
    EXPECT_EQ(server.stats().oversized, 2u);
}

TEST_F(NativeSocketTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another uid";
    NativeSocketServer server(options());
    server.start();
    // Let the other uid reach the socket file, so the refusal shown is the
    // server's peer check and not the file permissions.
    ::chmod(server.socketPath().parent_path().c_str(), 0711);
    ::chmod(dir.path().c_str(), 0711);
    ::chmod((dir.path() / "runtime").c_str(), 0711);
    ::chmod(server.socketPath().c_str(), 0666);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 0: refused as expected, 1: served, 2: could not run the check.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        const int fd = connectTo(server.socketPath());
        if (fd < 0) ::_exit(2);
        const std::string bytes = framed(kHello);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char c;
        const auto n = ::recv(fd, &c, 1, 0);
        ::_exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "the child could not connect as another user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a peer of another uid was served";
    EXPECT_EQ(server.stats().refusedPeers, 1u);
}

TEST_F(NativeSocketTest, AConnectedExtensionAnswersTabOriginRequests) {
    NativeSocketServer server(options());
    server.start();
    EXPECT_EQ(broker.request(std::string("chrome"), std::chrono::milliseconds(350)), std::nullopt);

    const int fd = connectTo(server.socketPath());
    ASSERT_GE(fd, 0);
    sendRaw(fd, framed(json{{"type", "hello"}, {"version", 1}, {"role", "extension"}, {"browser", "chrome"}}.dump()));
    ASSERT_TRUE(readReply(fd));

    std::thread extension([&] {
        const auto request = readReply(fd);
        if (!request) return;
        sendRaw(fd, framed(json{{"type", "activeTabOrigin"},
                                {"requestId", (*request)["requestId"]},
                                {"origin", "https://Mail.Example.com/inbox"}}
                               .dump()));
    });
    const auto origin = broker.request(std::string("chrome"), std::chrono::milliseconds(2000));
    extension.join();
    EXPECT_EQ(origin, "https://mail.example.com");
    // Another browser is not asked in its place.
    EXPECT_EQ(broker.request(std::string("firefox"), std::chrono::milliseconds(350)), std::nullopt);
    ::close(fd);
}

// Any process of the user can connect; only the installed native host may
// speak for the extension. The test binary is the peer both times: refused
// while the setting names the default host, accepted once it names the test.
TEST_F(NativeSocketTest, OnlyTheNativeHostMayClaimTheExtensionRole) {
    struct Case {
        const char* name;
        std::filesystem::path host;
        bool accepted;
    };
    const Case cases[] = {
        {"the default host, not this process", NativeSocketServer::defaultNativeHost(), false},
        {"no host configured", {}, false},
        {"this executable", std::filesystem::read_symlink("/proc/self/exe"), true},
    };
    for (const auto& c : cases) {
        auto o = options();
        o.nativeHost = c.host;
        NativeSocketServer server(o);
        server.start();
        const int fd = connectTo(server.socketPath());
        ASSERT_GE(fd, 0);
        sendRaw(fd, framed(json{{"type", "hello"}, {"version", 1}, {"role", "extension"}, {"browser", "chrome"}}.dump()));
        const auto reply = readReply(fd);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["type"], c.accepted ? "hello" : "error") << c.name;
        if (!c.accepted) {
            EXPECT_EQ((*reply)["error"], "not_native_host") << c.name;
            EXPECT_FALSE(readReply(fd)) << c.name << ": the connection ends";
            EXPECT_EQ(server.stats().refusedExtensions, 1u) << c.name;
            // Nobody is there to answer a tab request.
            EXPECT_EQ(broker.request(std::string("chrome"), std::chrono::milliseconds(50)), std::nullopt) << c.name;
        }
        ::close(fd);
        server.stop();
    }
}

}  // namespace
}  // namespace pelmora::core::tools
