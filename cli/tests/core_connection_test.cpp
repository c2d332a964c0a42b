// The tool's connection against a server on the socket that answers the hello
// with a greeting of the wrong shape.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "cli/core_connection.h"
#include "vault_core/tests/temp_dir.h"

namespace pelmora::cli::testing {
namespace {

using nlohmann::json;

// Accepts one peer, reads its hello and answers with greeting; gives up
// after a few seconds so a client that never connects cannot hang the test.
void answerOnce(int listening, const std::string& greeting) {
    pollfd p{listening, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) return;
    const int peer = ::accept(listening, nullptr, nullptr);
    if (peer < 0) return;
    char head[4];
    std::size_t got = 0;
    while (got < sizeof head) {
        pollfd r{peer, POLLIN, 0};
        if (::poll(&r, 1, 10'000) <= 0) break;
        const auto n = ::recv(peer, head + got, sizeof head - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const auto frame = CoreConnection::frame(greeting);
    [[maybe_unused]] const auto n = ::send(peer, frame.data(), frame.size(), MSG_NOSIGNAL);
    // Held open until the client has read the greeting and hung up.
    pollfd r{peer, POLLIN, 0};
    ::poll(&r, 1, 10'000);
    ::close(peer);
}

TEST(CoreConnectionTest, AGreetingOfTheWrongShapeIsAProtocolError) {
    struct Case {
        const char* name;
        const char* greeting;
        std::optional<ConnectionError::Kind> kind;  // none: the connection opens
        const char* says;
    };
    const Case cases[] = {
        {"a number for the type", R"({"type":5})", ConnectionError::Kind::protocol, "malformed greeting"},
        {"null for the type", R"({"type":null})", ConnectionError::Kind::protocol, "malformed greeting"},
        {"a list for the type", R"({"type":["hello"]})", ConnectionError::Kind::protocol, "malformed greeting"},
        {"an object for the error", R"({"type":"error","error":{"busy":1}})", ConnectionError::Kind::protocol,
         "malformed greeting"},
        {"a number for the message", R"({"type":"error","error":"forbidden","message":3})",
         ConnectionError::Kind::protocol, "malformed greeting"},
        {"a refusal", R"({"type":"error","error":"forbidden","message":"go away"})", ConnectionError::Kind::protocol,
         "refused the connection: go away"},
        {"busy", R"({"type":"error","error":"busy"})", ConnectionError::Kind::busy, "busy"},
        {"a proper hello", R"({"type":"hello","version":1})", std::nullopt, ""},
    };
    pelmora::core::testing::TempDir dir;
    const auto folder = dir.path() / "pelmora";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const auto path = folder / "pelmora.sock";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listening, 4), 0);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = std::async(std::launch::async, [&] { answerOnce(listening, c.greeting); });
        try {
            auto connection = CoreConnection::open(path, json{{"type", "hello"}, {"role", "cli"}});
            EXPECT_FALSE(c.kind) << "the connection opened";
        } catch (const ConnectionError& e) {
            ASSERT_TRUE(c.kind) << e.what();
            EXPECT_EQ(e.kind(), *c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a connection error: " << e.what();
        }
        server.get();
    }
    ::close(listening);
}

}  // namespace
}  // namespace pelmora::cli::testing
