// What the tool and the assistant read and write through the core's socket,
// then a lock: no password or note line they carried is left in the memory
// of the process that serves the socket (this one, which hosts the core), as
// UTF-8 or as UTF-16, however the request ended: answered, allowed, denied,
// expired, its asker gone or cut by the lock. Each case covers passwords of
// every length a string keeps differently (inside the string object up to 15
// bytes, on the heap from 16).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_wire/wipe.h"
#include "cli/tests/child_process.h"
#include "cli/tests/served_core.h"
#include "vault_core/tests/memory_scan.h"
#include "vault_core/tools/tests/socket_client.h"

namespace pelmora::cli::testing {
namespace {

namespace ct = pelmora::core::testing;
using nlohmann::json;

// Whether `text` holds the planted value, compared without unmasking it.
bool holds(const std::string& text, const ct::Planted& p) {
    const std::size_t n = p.masked.size();
    for (std::size_t at = 0; at + n <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < n && (static_cast<std::uint8_t>(text[at + k]) ^ ct::kMask) == p.masked[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

// `head`, the planted value and `tail` in one buffer made once, so no grown
// copy of the value is left behind by the test itself; the caller wipes it.
std::string around(const std::string& head, const ct::Planted& p, const std::string& tail) {
    std::string text;
    text.reserve(head.size() + p.masked.size() + tail.size());
    text += head;
    for (const std::uint8_t b : p.masked) text.push_back(static_cast<char>(b ^ ct::kMask));
    text += tail;
    return text;
}

// The assistant's first line.
std::string greeting() {
    return json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}}
               .dump() +
           "\n";
}

// How a write held for the person ends.
enum class End { allow, deny, expire, askerGone, lock };

class SocketSecrets : public ::testing::Test {
public: // the cases' steps take the fixture
    // The core's clock runs with the system's, and jumps when a test lets a
    // held write expire.
    std::int64_t now() const {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + skipped.load();
    }

    std::map<std::string, std::string> env() const { return {{"XDG_RUNTIME_DIR", served.runtime().string()}}; }

    // One login per planted password, its note line in its notes.
    std::vector<std::string> createLogins(const std::string& name, const std::vector<ct::Planted>& passwords,
                                          const ct::Planted& note, bool forAssistant) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < passwords.size(); ++i) {
            wire::ItemInput input;
            input.title = name + " " + std::to_string(i);
            if (forAssistant) input.tags = {"ai-readable"};
            input.body = wire::ItemBodyDto::Login{"someone", passwords[i].plain(),
                                                  {{"https://site.example", wire::UrlMatchModeDto::baseDomain}}, {},
                                                  note.plain()};
            ids.push_back(callCore<ops::CreateItem>(served.core, input, wire::OptString{}).id);
            wire::wipe(input);
        }
        return ids;
    }

    // Waits for the held write's question, then ends it as the case says.
    void endWrite(End end, std::unique_ptr<ChildProcess>& asker) {
        const auto confirm = served.waitForConfirm();
        ASSERT_TRUE(confirm);
        switch (end) {
        case End::allow: callCore<ops::ResolveCliConfirm>(served.core, confirm->id, true); break;
        case End::deny: callCore<ops::ResolveCliConfirm>(served.core, confirm->id, false); break;
        case End::expire:
            skipped += 121'000;
            // The application's next look at the queue denies what waited too long.
            EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(served.core));
            break;
        case End::askerGone: {
            asker.reset(); // killed: the server sees it hang up and takes the question back
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (callCore<ops::CliConfirmWaiting>(served.core, confirm->id) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_FALSE(callCore<ops::CliConfirmWaiting>(served.core, confirm->id));
            break;
        }
        case End::lock: served.lock(); break;
        }
    }

    // The serving thread has gone round once more: a connection made now is
    // closed unanswered, so every peer of before the lock has been let go.
    void waitForTheServersTurn() {
        const int fd = pelmora::testing::connectTo(served.socket());
        ASSERT_GE(fd, 0);
        pelmora::testing::sendRaw(fd, pelmora::testing::framed(json{{"type", "hello"}, {"version", 1}}.dump()));
        EXPECT_FALSE(pelmora::testing::readReply(fd)) << "a locked core answers nothing";
        ::close(fd);
    }

    std::atomic<std::int64_t> skipped{0};
    ServedCore served{[this] { return now(); }};
};

TEST_F(SocketSecrets, NothingTheToolOrTheAssistantCarriedSurvivesALock) {
    struct Case {
        const char* name;
        bool assistant;
        // Reads or writes the item; a write sets `newPassword`.
        std::function<void(SocketSecrets&, const std::string& id, const ct::Planted& password,
                           const ct::Planted& note, const ct::Planted& newPassword)>
            run;
    };
    const auto toolWrite = [](End end) {
        return [end](SocketSecrets& t, const std::string& id, const ct::Planted&, const ct::Planted&,
                     const ct::Planted& newPassword) {
            auto cli = std::make_unique<ChildProcess>(kCliPath, std::vector<std::string>{"edit", id, "--password", "-"},
                                                      t.env());
            std::string typed = around("", newPassword, "\n");
            ASSERT_TRUE(cli->write(typed));
            wire::wipe(typed);
            cli->closeInput();
            t.endWrite(end, cli);
            if (!cli) return;
            const int code = cli->finish();
            EXPECT_EQ(code, end == End::allow ? 0 : end == End::lock ? 4 : 5) << cli->err;
            if (end == End::lock) callCore<ops::Unlock>(t.served.core, std::string(kMaster), wire::Reserved{});
        };
    };
    // The assistant's session: its greeting and one call, a line each.
    const auto assistant = [](const std::string& name, json arguments) {
        return greeting() +
               json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                    {"params", {{"name", name}, {"arguments", std::move(arguments)}}}}
                   .dump() +
               "\n";
    };
    const Case cases[] = {
        {"tool get", false,
         [](SocketSecrets& t, const std::string& id, const ct::Planted& password, const ct::Planted& note,
            const ct::Planted&) {
             ChildProcess cli(kCliPath, {"get", id}, t.env());
             cli.out.reserve(64 * 1024); // read into one buffer, wiped below
             EXPECT_EQ(cli.finish(), 0) << cli.err;
             EXPECT_TRUE(holds(cli.out, password)) << "the item as the tool shows it";
             EXPECT_TRUE(holds(cli.out, note));
             wire::wipe(cli.out);
         }},
        {"tool write allowed", false, toolWrite(End::allow)},
        {"tool write denied", false, toolWrite(End::deny)},
        {"tool write expired", false, toolWrite(End::expire)},
        {"tool write, asker gone", false, toolWrite(End::askerGone)},
        {"tool write cut by the lock", false, toolWrite(End::lock)},
        {"assistant get", true,
         [assistant](SocketSecrets& t, const std::string& id, const ct::Planted& password, const ct::Planted& note,
                     const ct::Planted&) {
             ChildProcess mcp(kCliPath, {"mcp"}, t.env());
             mcp.out.reserve(64 * 1024);
             ASSERT_TRUE(mcp.write(assistant("read_item", {{"item", id}})));
             EXPECT_EQ(mcp.finish(), 0) << mcp.err;
             EXPECT_TRUE(holds(mcp.out, password)) << "the item as the assistant reads it";
             EXPECT_TRUE(holds(mcp.out, note));
             wire::wipe(mcp.out);
         }},
        {"assistant change allowed", true,
         [](SocketSecrets& t, const std::string& id, const ct::Planted&, const ct::Planted&,
            const ct::Planted& newPassword) {
             auto mcp = std::make_unique<ChildProcess>(kCliPath, std::vector<std::string>{"mcp"}, t.env());
             std::string script = around(greeting() +
                                             R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":)"
                                             R"({"name":"change_item","arguments":{"item":")" + id + R"(","password":")",
                                         newPassword, "\"}}}\n");
             ASSERT_TRUE(mcp->write(script));
             wire::wipe(script);
             mcp->closeInput();
             t.endWrite(End::allow, mcp);
             EXPECT_EQ(mcp->finish(), 0) << mcp->err;
             EXPECT_NE(mcp->out.find("\"isError\":false"), std::string::npos) << mcp->out;
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ct::Planted> passwords, newPasswords;
        for (const std::size_t length : ct::kPlantedLengths) {
            passwords.push_back(ct::plantShort(length));
            newPasswords.push_back(ct::plantShort(length));
            newPasswords.back().name = "new " + newPasswords.back().name;
        }
        const ct::Planted note = ct::plant("note line", "note line ");
        const auto ids = createLogins(c.name, passwords, note, c.assistant);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(passwords[i].name);
            c.run(*this, ids[i], passwords[i], note, newPasswords[i]);
            if (HasFatalFailure()) return;
        }

        served.lock();
        waitForTheServersTurn();
        std::vector<ct::Planted> planted = passwords;
        planted.insert(planted.end(), newPasswords.begin(), newPasswords.end());
        planted.push_back(note);
        const std::string left = ct::whereAnyLeft(planted);
        EXPECT_TRUE(left.empty()) << left;
        callCore<ops::Unlock>(served.core, std::string(kMaster), wire::Reserved{});
    }
}

}  // namespace
}  // namespace pelmora::cli::testing
