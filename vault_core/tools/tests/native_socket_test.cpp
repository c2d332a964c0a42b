#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "vault_core/tools/cli_confirm_queue.h"
#include "vault_core/tools/native_socket_server.h"
#include "vault_core/tools/socket/item_gateway.h"
#include "vault_core/tools/tests/socket_client.h"
#include "vault_core/tools/tab_origin_broker.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

using pelmora::core::testing::TempDir;
using pelmora::testing::connectFromAnotherProcess;
using pelmora::testing::connectTo;
using pelmora::testing::framed;
using pelmora::testing::readReply;
using pelmora::testing::sendRaw;
using nlohmann::json;

const std::string kHello = json{{"type", "hello"}, {"version", 1}}.dump();

// Polls `condition` for up to ten seconds.
template <typename Condition>
bool waitUntil(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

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

// A lock ends every connection even when an unlock follows before the
// socket's thread looks: a peer of the old session must say hello again.
TEST_F(NativeSocketTest, ALockEndsConnectionsAlsoWhenAnUnlockFollowsAtOnce) {
    NativeSocketServer server(options());
    server.start();
    const int fd = connectTo(server.socketPath());
    sendRaw(fd, framed(kHello));
    ASSERT_TRUE(readReply(fd));
    server.locked();  // the keys are held again by the time it looks
    EXPECT_FALSE(readReply(fd)) << "a connection outlived the lock";
    ::close(fd);
    EXPECT_EQ(server.stats().closedWhileLocked, 1u);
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
        {.name = "oversized", .bytes = framed("", 1025), .error = "too_large", .connectionEnds = true},
        {.name = "oversizedAfterHello", .greetFirst = true, .bytes = framed("", 1025), .error = "too_large",
         .connectionEnds = true},
        {.name = "notJson", .bytes = framed("{not json"), .error = "invalid_request", .connectionEnds = true},
        {.name = "notObject", .bytes = framed("[1,2]"), .error = "invalid_request", .connectionEnds = true},
        {.name = "beforeHello", .bytes = framed(json{{"type", "activeTabOrigin"}, {"requestId", 1}}.dump()),
         .error = "invalid_request", .connectionEnds = true},
        {.name = "helloWithoutVersion", .bytes = framed(json{{"type", "hello"}}.dump()), .error = "invalid_request",
         .connectionEnds = true},
        {.name = "unknownRole", .bytes = framed(json{{"type", "hello"}, {"version", 1}, {"role", "root"}}.dump()),
         .error = "invalid_request", .connectionEnds = true},
        {.name = "notJsonAfterHello", .greetFirst = true, .bytes = framed("{not json"), .error = "invalid_request"},
        {.name = "unknownType", .greetFirst = true, .bytes = framed(json{{"type", "rm -rf"}, {"id", 7}}.dump()),
         .error = "unsupported"},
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
            // Still served: the next request after the bad one is answered.
            sendRaw(fd, framed(json{{"type", "list"}, {"id", 5}}.dump()));
            const auto again = readReply(fd);
            ASSERT_TRUE(again) << c.name;
            EXPECT_EQ((*again)["id"], 5) << c.name;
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

// A peer that sends request after request and never reads its replies is
// left unread once its replies reach the cap: its memory stays bounded and
// another peer is answered meanwhile. Once it reads, every request it sent
// is answered.
TEST_F(NativeSocketTest, APeerThatNeverReadsIsPausedWhileOthersAreServed) {
    NativeSocketServer server(options());
    server.start();
    const int flood = connectTo(server.socketPath());
    ASSERT_GE(flood, 0);
    sendRaw(flood, framed(kHello));
    ASSERT_TRUE(readReply(flood));

    // Each request names an unknown type of 900 bytes, which the error repeats.
    const auto request = framed(json{{"type", std::string(900, 'x')}}.dump());
    std::atomic<bool> stalled{false};
    std::atomic<std::size_t> sent{0};
    std::thread writer([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::size_t offset = 0;
        while (std::chrono::steady_clock::now() < limit && sent.load() < 64u * 1024 * 1024) {
            const auto n = ::send(flood, request.data() + offset, request.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                offset += static_cast<std::size_t>(n);
                if (offset == request.size()) {
                    offset = 0;
                    sent += request.size();
                }
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
            // Blocked: stopped once the server says it leaves us unread (a
            // server merely slow under load blocks us for a while too).
            if (offset == 0 && server.stats().paused > 0) {
                stalled = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // Another peer is answered while the flood goes on.
    for (int i = 0; i < 5; ++i) {
        const int other = connectTo(server.socketPath());
        ASSERT_GE(other, 0);
        sendRaw(other, framed(kHello));
        const auto hello = readReply(other);
        ASSERT_TRUE(hello) << "waited 3 s for the hello of a peer beside the flood";
        EXPECT_EQ((*hello)["type"], "hello");
        ::close(other);
    }
    writer.join();
    ASSERT_TRUE(stalled) << "the server went on reading a peer that reads nothing (sent " << sent << " bytes)";
    const auto stats = server.stats();
    EXPECT_GT(stats.paused, 0u);
    EXPECT_LT(stats.largestOutbox, 1024u * 1024 + 4096) << "replies held past the cap";

    // It reads now: every request is answered, in order, none lost.
    const std::size_t asked = sent / request.size();
    for (std::size_t i = 0; i < asked; ++i) {
        const auto reply = readReply(flood);
        ASSERT_TRUE(reply) << "reply " << i << " of " << asked;
        ASSERT_EQ((*reply)["error"], "unsupported") << "reply " << i;
    }
    ::close(flood);
}

// Peers that never say hello are dropped after the limit, on the server's
// clock; while every place is taken a newcomer hears "busy" before the end.
TEST_F(NativeSocketTest, SilentPeersAreDroppedAndANewcomerHearsBusyWhenFull) {
    std::atomic<std::int64_t> nowMs{0};
    auto o = options();
    o.maxClients = 4;
    o.helloWithin = std::chrono::milliseconds(5000);
    o.clock = [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
    NativeSocketServer server(o);
    server.start();

    const int greeted = connectTo(server.socketPath());
    sendRaw(greeted, framed(kHello));
    ASSERT_TRUE(readReply(greeted));
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(connectTo(server.socketPath()));
    const auto waitFor = [&](auto condition) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return server.stats().accepted == 4; })) << "waited for four peers to be taken";

    const int late = connectTo(server.socketPath());
    ASSERT_GE(late, 0);
    const auto busy = readReply(late);
    ASSERT_TRUE(busy) << "a full server closed without a word";
    EXPECT_EQ((*busy)["error"], "busy");
    EXPECT_FALSE(readReply(late));
    ::close(late);
    EXPECT_EQ(server.stats().busy, 1u);

    nowMs = 5000;
    server.poke();
    for (const int fd : silent) {
        EXPECT_FALSE(readReply(fd)) << "a silent peer stayed";
        ::close(fd);
    }
    EXPECT_EQ(server.stats().silent, 3u);
    // The greeted one stays, and the places are free again.
    sendRaw(greeted, framed(kHello));
    const auto stillServed = readReply(greeted);
    ASSERT_TRUE(stillServed);
    EXPECT_EQ((*stillServed)["error"], "invalid_request");
    const int fresh = connectTo(server.socketPath());
    sendRaw(fresh, framed(kHello));
    const auto hello = readReply(fresh);
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["type"], "hello");
    ::close(fresh);
    ::close(greeted);
}

// Items as a store written before texts were checked may hold them.
class StoredItems : public ItemGateway {
public:
    std::vector<wire::ItemDetail> items;
    void forEachItem(const std::function<void(const wire::ItemDetail&)>& fn) override {
        for (const auto& d : items) fn(d);
    }
    std::optional<wire::ItemDetail> find(const std::string& id) override {
        for (const auto& d : items) {
            if (d.summary.id == id) return d;
        }
        return std::nullopt;
    }
    wire::ItemSummary create(const wire::ItemInput&) override { throw RequestError("unsupported", "read only"); }
    wire::ItemSummary update(const std::string&, std::uint32_t, const wire::ItemInput&,
                             const std::optional<std::string>&) override {
        throw RequestError("unsupported", "read only");
    }
    void remove(const std::string&, const std::optional<std::string>&) override {
        throw RequestError("unsupported", "read only");
    }
};

// One ill-formed title does not fail the list for every item: it goes out
// with U+FFFD.
TEST_F(NativeSocketTest, AnIllFormedStoredTitleIsSentRepaired) {
    StoredItems stored;
    for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
             {"aaaaaaaaaaaaaaaaaaaaaaaaaa", "Bad \xff\xfe title"}, {"bbbbbbbbbbbbbbbbbbbbbbbbbb", "Good"}}) {
        wire::ItemDetail d;
        d.summary.id = id;
        d.summary.kind = "login";
        d.summary.title = title;
        d.body = wire::ItemBodyDto::Login{std::string("u\xc3"), std::string("pw"), {}, {}, {}};
        stored.items.push_back(d);
    }
    auto o = options();
    o.items = &stored;
    NativeSocketServer server(o);
    server.start();
    const int fd = connectTo(server.socketPath());
    sendRaw(fd, framed(kHello));
    ASSERT_TRUE(readReply(fd));
    sendRaw(fd, framed(json{{"type", "list"}, {"id", 1}}.dump()));
    const auto listed = readReply(fd);
    ASSERT_TRUE(listed);
    ASSERT_EQ((*listed)["type"], "items") << *listed;
    ASSERT_EQ((*listed)["items"].size(), 2u);
    EXPECT_EQ((*listed)["items"][0]["title"], "Bad \xef\xbf\xbd\xef\xbf\xbd title");
    EXPECT_EQ((*listed)["items"][1]["title"], "Good");
    sendRaw(fd, framed(json{{"type", "get"}, {"id", 2}, {"item", "aaaaaaaaaaaaaaaaaaaaaaaaaa"}}.dump()));
    const auto item = readReply(fd);
    ASSERT_TRUE(item);
    EXPECT_EQ((*item)["item"]["fields"]["username"], "u\xef\xbf\xbd") << *item;
    ::close(fd);
}

// Items a tool may delete: one for everybody, and one opened to the assistant.
class DeletableItems : public StoredItems {
public:
    DeletableItems() {
        for (const auto& [id, tags] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"aaaaaaaaaaaaaaaaaaaaaaaaaa", {"ai-readable"}}, {"bbbbbbbbbbbbbbbbbbbbbbbbbb", {}}}) {
            wire::ItemDetail d;
            d.summary.id = id;
            d.summary.kind = "login";
            d.summary.title = "Item " + id.substr(0, 1);
            d.summary.tags = tags;
            d.body = wire::ItemBodyDto::Login{};
            items.push_back(d);
        }
    }
    void remove(const std::string& id, const std::optional<std::string>&) override { removed.push_back(id); }
    std::vector<std::string> removed;
};

// The socket with a confirmation queue, on a clock the test moves.
class HeldWriteTest : public NativeSocketTest {
protected:
    HeldWriteTest() {
        auto o = options();
        o.items = &items;
        o.confirms = &queue;
        o.maxClients = 4;
        o.idleWithin = std::chrono::milliseconds(60'000);
        o.pauseAfterDeny = std::chrono::milliseconds(30'000);
        o.clock = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
        server.emplace(o);
        server->start();
    }

    int greet(const std::string& role) {
        const int fd = connectTo(server->socketPath());
        json hello{{"type", "hello"}, {"version", 1}, {"role", role}};
        if (role == "extension") hello["browser"] = "chrome";
        sendRaw(fd, framed(hello.dump()));
        const auto reply = readReply(fd);
        EXPECT_TRUE(reply && (*reply)["type"] == "hello") << role;
        return fd;
    }

    static void askDelete(int fd, int id) {
        sendRaw(fd, framed(json{{"type", "delete"}, {"id", id}, {"item", "aaaaaaaaaaaaaaaaaaaaaaaaaa"}}.dump()));
    }

    // The request the application would show next, waiting for it to arrive.
    std::optional<CliConfirmRequest> shown() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (auto request = queue.poll()) return request;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

    void advance(std::chrono::milliseconds by) {
        nowMs += by.count();
        server->poke();
    }

    std::atomic<std::int64_t> nowMs{0};
    DeletableItems items;
    CliConfirmQueue queue{[this] { return nowMs.load(); }};
    std::optional<NativeSocketServer> server;
};

// One question per connection at a time: the writes a connection sends while
// one waits are refused at once, and never reach the person.
TEST_F(HeldWriteTest, AConnectionHoldsOneWriteAtATime) {
    struct Case {
        const char* role;
        int requests;
    };
    const Case cases[] = {{"cli", 1}, {"cli", 3}, {"assistant", 2}, {"assistant", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " x" + std::to_string(c.requests));
        const int fd = greet(c.role);
        for (int i = 1; i <= c.requests; ++i) askDelete(fd, i);
        for (int i = 2; i <= c.requests; ++i) {
            const auto refused = readReply(fd);
            ASSERT_TRUE(refused);
            EXPECT_EQ((*refused)["id"], i);
            EXPECT_EQ((*refused)["error"], "busy") << *refused;
        }
        const auto request = shown();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->requester, c.role);
        EXPECT_FALSE(queue.poll()) << "a second write of the connection reached the person";
        EXPECT_EQ(queue.pending(), 1u);
        queue.resolve(request->id, true);
        const auto done = readReply(fd);
        ASSERT_TRUE(done);
        EXPECT_EQ((*done)["type"], "done") << *done;
        EXPECT_EQ((*done)["id"], 1);
        // Answered: the connection may ask again.
        askDelete(fd, 10);
        const auto next = shown();
        ASSERT_TRUE(next);
        queue.resolve(next->id, true);
        ASSERT_TRUE(readReply(fd));
        ::close(fd);
    }
}

// A Deny is not answered by asking again: the requester's writes are
// refused for a while without a dialog; another requester still asks.
TEST_F(HeldWriteTest, ADenyPausesThatRequestersWrites) {
    const int assistant = greet("assistant");
    askDelete(assistant, 1);
    const auto first = shown();
    ASSERT_TRUE(first);
    queue.resolve(first->id, false);
    const auto denied = readReply(assistant);
    ASSERT_TRUE(denied);
    EXPECT_EQ((*denied)["error"], "denied");

    for (int i = 2; i <= 6; ++i) {
        askDelete(assistant, i);
        const auto refused = readReply(assistant);
        ASSERT_TRUE(refused);
        EXPECT_EQ((*refused)["error"], "denied") << i;
    }
    EXPECT_EQ(queue.pending(), 0u) << "no dialog after a Deny";

    const int other = greet("cli");
    askDelete(other, 1);
    const auto fromOther = shown();
    ASSERT_TRUE(fromOther) << "another requester is not paused";
    EXPECT_EQ(fromOther->requester, "cli");
    queue.resolve(fromOther->id, false);
    ASSERT_TRUE(readReply(other));

    advance(std::chrono::milliseconds(30'000));
    askDelete(assistant, 7);
    const auto later = shown();
    ASSERT_TRUE(later) << "the pause ends";
    queue.resolve(later->id, true);
    ASSERT_TRUE(readReply(assistant));
    EXPECT_EQ(items.removed, (std::vector<std::string>{"aaaaaaaaaaaaaaaaaaaaaaaaaa"}));
    ::close(assistant);
    ::close(other);
}

// The pause after a Deny belongs to the requester (its role and process),
// not to the connection: however the denied connection ends, the same
// program asking again on a new one is refused without a dialog. Another
// role of the same process, or another process in the same role, still asks.
TEST_F(HeldWriteTest, ADeniedRequesterIsStillPausedOnANewConnection) {
    struct Case {
        const char* name;
        std::function<void(int fd)> end;
    };
    const Case cases[] = {
        {"it closed its connection", [](int fd) { ::close(fd); }},
        {"the core closed it for an oversized message",
         [](int fd) {
             sendRaw(fd, framed("{}", 4096));
             const auto tooLarge = readReply(fd);
             ASSERT_TRUE(tooLarge);
             EXPECT_EQ((*tooLarge)["error"], "too_large");
             EXPECT_FALSE(readReply(fd)) << "the connection stayed open";
             ::close(fd);
         }},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int denied = greet("assistant");
        askDelete(denied, ++id);
        const auto first = shown();
        ASSERT_TRUE(first);
        queue.resolve(first->id, false);
        const auto answer = readReply(denied);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["error"], "denied");
        c.end(denied);

        for (int round = 0; round < 4; ++round) {
            const int again = greet("assistant");
            askDelete(again, ++id);
            const auto refused = readReply(again);
            ASSERT_TRUE(refused);
            EXPECT_EQ((*refused)["error"], "denied") << *refused;
            ::close(again);
        }
        EXPECT_FALSE(queue.poll()) << "a dialog right after a Deny";

        // Its write reaches the person, who allows it.
        const auto asks = [&](int fd, const char* who) {
            askDelete(fd, ++id);
            const auto request = shown();
            ASSERT_TRUE(request) << who << " is paused";
            queue.resolve(request->id, true);
            ASSERT_TRUE(readReply(fd));
            ::close(fd);
        };
        asks(greet("cli"), "the same process in another role");
        const int otherProcess = connectFromAnotherProcess(server->socketPath());
        ASSERT_GE(otherProcess, 0);
        sendRaw(otherProcess, framed(json{{"type", "hello"}, {"version", 1}, {"role", "assistant"}}.dump()));
        ASSERT_TRUE(readReply(otherProcess));
        asks(otherProcess, "another assistant process");
        advance(std::chrono::milliseconds(30'000));
        asks(greet("assistant"), "the requester once its pause is over");
    }
}

// "Deny until locked" refuses every connection of that requester, new ones
// included, until the lock; another requester still asks.
TEST_F(HeldWriteTest, DenyUntilLockedRefusesTheRequesterUntilTheLock) {
    const int assistant = greet("assistant");
    askDelete(assistant, 1);
    const auto first = shown();
    ASSERT_TRUE(first);
    queue.resolve(first->id, CliAnswer::denyUntilLock);
    ASSERT_TRUE(readReply(assistant));
    ::close(assistant);

    const int again = greet("assistant");
    advance(std::chrono::milliseconds(30'000));
    askDelete(again, 2);
    const auto refused = readReply(again);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"], "denied") << *refused;
    const int tool = greet("cli");
    askDelete(tool, 3);
    const auto fromTool = shown();
    ASSERT_TRUE(fromTool);
    queue.resolve(fromTool->id, false);
    ASSERT_TRUE(readReply(tool));
    ::close(tool);

    queue.denyAll();  // what a lock does
    askDelete(again, 4);
    const auto afterLock = shown();
    ASSERT_TRUE(afterLock) << "a lock ends the refusal";
    EXPECT_EQ(afterLock->requester, "assistant");
    queue.resolve(afterLock->id, false);
    ::close(again);
}

// Greeted peers that stay idle give their place up; one whose write waits
// for the person, and the extension's host, stay.
TEST_F(HeldWriteTest, IdlePeersAreDroppedSoTheyCannotHoldEverySlot) {
    const int idleTool = greet("cli");
    const int idleAssistant = greet("assistant");
    const int extension = greet("extension");
    const int waiting = greet("cli");
    askDelete(waiting, 1);
    const auto request = shown();
    ASSERT_TRUE(request);
    const int full = connectTo(server->socketPath());
    const auto busy = readReply(full);
    ASSERT_TRUE(busy);
    EXPECT_EQ((*busy)["error"], "busy");
    ::close(full);

    advance(std::chrono::milliseconds(59'999));
    sendRaw(idleTool, framed(json{{"type", "list"}, {"id", 1}}.dump()));
    ASSERT_TRUE(readReply(idleTool)) << "still served just before the limit";
    advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(readReply(idleAssistant)) << "the idle assistant keeps its place";
    advance(std::chrono::milliseconds(60'000));
    EXPECT_FALSE(readReply(idleTool)) << "the idle tool keeps its place";
    EXPECT_EQ(server->stats().idle, 2u);

    const int newcomer = greet("cli");
    queue.resolve(request->id, true);
    const auto done = readReply(waiting);
    ASSERT_TRUE(done) << "a peer whose write waits stays";
    EXPECT_EQ((*done)["type"], "done");
    sendRaw(extension, framed(json{{"type", "takeFill"}, {"origin", "https://example.com"}}.dump()));
    const auto fill = readReply(extension);
    ASSERT_TRUE(fill) << "the extension's host stays";
    for (const int fd : {idleTool, idleAssistant, extension, waiting, newcomer}) ::close(fd);
}

// Every place held by a peer that stopped moving comes free within its
// bound, so the command-line tool and the assistant are not told "busy"
// for ever: greeted peers that stay idle, peers that leave a frame
// half-sent, peers that never take their replies, and extension hosts (a
// browser starts one per call), which may hold only some of the places.
TEST_F(NativeSocketTest, StuckPeersGiveTheirPlacesUpWithinTheirBound) {
    using std::chrono::milliseconds;
    constexpr std::size_t kPlaces = 3;
    const auto greeted = [](int fd, const std::string& role) {
        json hello{{"type", "hello"}, {"version", 1}, {"role", role}};
        if (role == "extension") hello["browser"] = "chrome";
        sendRaw(fd, framed(hello.dump()));
        return readReply(fd);
    };
    struct Case {
        const char* name;
        int peers;
        // Takes the index-th place as such a peer; false when the server
        // turned it away.
        std::function<bool(int index, int fd, NativeSocketServer& server)> take;
        milliseconds bound;
        std::uint64_t NativeSocketServer::Stats::*counter;
    };
    const Case cases[] = {
        {"idle", kPlaces, [&](int, int fd, NativeSocketServer&) { return greeted(fd, "cli").has_value(); },
         milliseconds(60'000), &NativeSocketServer::Stats::idle},
        {"partial frame", kPlaces,
         [&](int, int fd, NativeSocketServer&) {
             // A whole hello and the first byte of the next frame, together.
             sendRaw(fd, framed(kHello) + std::string(1, '\x10'));
             return readReply(fd).has_value();
         },
         milliseconds(5000), &NativeSocketServer::Stats::stalled},
        {"replies never taken", kPlaces,
         [&](int index, int fd, NativeSocketServer& server) {
             if (!greeted(fd, "cli")) return false;
             if (index > 0) return true;  // the other places stay idle
             // Requests until its replies are at the cap and the server
             // leaves it unread: "paused" counts that on every turn, and
             // from the second such turn on, nothing moves for this peer.
             const auto request = framed(json{{"type", std::string(900, 'x')}}.dump());
             const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::size_t offset = 0;
             while (server.stats().paused < 2 && std::chrono::steady_clock::now() < limit) {
                 const auto n =
                     ::send(fd, request.data() + offset, request.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
                 if (n > 0) offset = (offset + static_cast<std::size_t>(n)) % request.size();
                 else std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             return server.stats().paused >= 2;
         },
         milliseconds(60'000), &NativeSocketServer::Stats::idle},
        {"extension", 2 * kPlaces,
         [&](int, int fd, NativeSocketServer&) {
             const auto reply = greeted(fd, "extension");
             return reply && (*reply)["type"] == "hello";
         },
         milliseconds(0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::int64_t> nowMs{0};
        auto o = options();
        o.maxClients = kPlaces;
        o.maxExtensions = kPlaces - 1;
        o.clock = [&] { return std::chrono::steady_clock::time_point(milliseconds(nowMs.load())); };
        NativeSocketServer server(o);
        server.start();
        std::vector<int> stuck;
        int taken = 0;
        for (int i = 0; i < c.peers; ++i) {
            stuck.push_back(connectTo(server.socketPath()));
            if (c.take(i, stuck.back(), server)) ++taken;
        }
        EXPECT_EQ(taken, c.counter ? static_cast<int>(kPlaces) : static_cast<int>(o.maxExtensions));

        // A command-line tool that comes now: "busy" until the bound has
        // passed, served once it has.
        const auto newcomer = [&] {
            const int fd = connectTo(server.socketPath());
            const auto reply = greeted(fd, "cli");
            ::close(fd);
            return reply ? (*reply)["type"] == "hello" ? std::string("served") : (*reply).value("error", "")
                         : std::string("closed");
        };
        if (c.bound.count() > 0) {
            nowMs = c.bound.count() - 1;
            server.poke();
            EXPECT_EQ(newcomer(), "busy") << "a place came free before the bound";
            nowMs = c.bound.count();
            server.poke();
            EXPECT_TRUE(waitUntil([&] { return server.stats().*(c.counter) == kPlaces; }))
                << "stuck peers still hold their places";
        }
        EXPECT_EQ(newcomer(), "served");
        for (const int fd : stuck) ::close(fd);
    }
}

}  // namespace
}  // namespace pelmora::core::tools
