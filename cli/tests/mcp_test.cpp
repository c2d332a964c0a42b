// The assistant's server: a scripted JSON-RPC session against a served core.
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/tests/child_process.h"
#include "cli/mcp_server.h"
#include "cli/tests/served_core.h"

namespace pelmora::cli::testing {
namespace {

using nlohmann::json;

class McpTest : public ::testing::Test {
protected:
    McpTest()
        : server(
              [this] {
                  return CoreConnection::open(served.socket(),
                                              {{"type", "hello"}, {"version", 1}, {"role", "assistant"}});
              },
              "1.2.3") {
        github = served.createLogin("GitHub", "alice", "gh-secret", "https://github.com");
        staging = served.createLogin("Staging DB", "bot", "db-secret", "https://db.example.org", {"ai-readable"});
    }

    json call(int id, const std::string& method, json params = json::object()) {
        const auto reply = server.handle(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
        EXPECT_TRUE(reply);
        EXPECT_EQ((*reply)["id"], id);
        return reply ? *reply : json();
    }

    json tool(int id, const std::string& name, json args) {
        return call(id, "tools/call", {{"name", name}, {"arguments", args}})["result"];
    }

    ServedCore served;
    McpServer server;
    std::string github;
    std::string staging;
};

TEST_F(McpTest, ListsToolsAndReadsOnlyItemsTaggedForTheAssistant) {
    const auto init = call(1, "initialize", {{"protocolVersion", "2024-11-05"}, {"capabilities", json::object()},
                                             {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    EXPECT_EQ(init["result"]["protocolVersion"], "2024-11-05");
    EXPECT_EQ(init["result"]["serverInfo"]["name"], "pelmora");
    EXPECT_TRUE(init["result"]["capabilities"].contains("tools"));
    EXPECT_FALSE(server.handle(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));

    const auto tools = call(2, "tools/list")["result"]["tools"];
    std::vector<std::string> names;
    for (const auto& t : tools) names.push_back(t["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"search_items", "read_item", "change_item", "delete_item", "status"}));

    const auto all = tool(3, "search_items", {{"query", ""}});
    EXPECT_EQ(all["isError"], false);
    const auto found = json::parse(all["content"][0]["text"].get<std::string>());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["id"], staging);

    const auto read = tool(4, "read_item", {{"item", "Staging DB"}});
    EXPECT_EQ(read["isError"], false);
    EXPECT_EQ(json::parse(read["content"][0]["text"].get<std::string>())["fields"]["password"], "db-secret");

    // The untagged item does not exist for the assistant, whatever it asks.
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"read_item", {{"item", "GitHub"}}},
             {"read_item", {{"item", github}}},
             {"search_items", {{"query", "GitHub"}}},
             {"search_items", {{"query", "alice"}}}}) {
        const auto result = tool(5, name, args);
        EXPECT_EQ(result.dump().find("gh-secret"), std::string::npos) << args;
        EXPECT_EQ(result.dump().find("alice"), std::string::npos) << args;
        if (name == "read_item") {
            EXPECT_EQ(result["isError"], true) << args;
        }
    }
}

TEST_F(McpTest, BadMessagesGetJsonRpcErrors) {
    struct Case {
        const char* name;
        std::string line;
        int code;
    };
    const Case cases[] = {
        {"not JSON", "{\"jsonrpc\": ", -32700},
        {"a batch", "[1, 2]", -32600},
        {"no version", R"({"id":1,"method":"tools/list"})", -32600},
        {"unknown method", R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", -32601},
        {"unknown tool", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"delete_item"}})", -32602},
        {"missing argument", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_item"}})",
         -32602},
        {"too long", std::string(kMaxMcpLine + 1, ' '), -32700},
    };
    for (const auto& c : cases) {
        const auto reply = server.handle(c.line);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["error"]["code"], c.code) << c.name;
        EXPECT_EQ((*reply)["jsonrpc"], "2.0") << c.name;
    }
}

TEST_F(McpTest, ALockedVaultIsAToolErrorNotACrash) {
    served.lock();
    const auto result = tool(1, "search_items", {{"query", ""}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_NE(result["content"][0]["text"].get<std::string>().find("locked"), std::string::npos) << result;

    // Unlocked again: the next call connects afresh.
    callCore<ops::Unlock>(served.core, std::string(kMaster), wire::Reserved{});
    EXPECT_EQ(tool(2, "search_items", {{"query", ""}})["isError"], false);
}

// The tool's "mcp" command, as the assistant starts it.
TEST_F(McpTest, TheCommandServesOneMessagePerLine) {
    ChildProcess mcp(kCliPath, {"mcp"}, {{"XDG_RUNTIME_DIR", served.runtime().string()}});
    const std::string script =
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}}
            .dump() +
        "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" + "not json\n" +
        json{{"jsonrpc", "2.0"},
             {"id", 2},
             {"method", "tools/call"},
             {"params", {{"name", "read_item"}, {"arguments", {{"item", "staging db"}}}}}}
            .dump() +
        "\n";
    ASSERT_TRUE(mcp.write(script));
    ASSERT_EQ(mcp.finish(), 0) << mcp.err;
    std::istringstream lines(mcp.out);
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);) replies.push_back(json::parse(line));
    ASSERT_EQ(replies.size(), 3u) << mcp.out;
    EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(replies[1]["error"]["code"], -32700);
    EXPECT_NE(replies[2]["result"]["content"][0]["text"].get<std::string>().find("db-secret"), std::string::npos);
}

// Changes and deletions wait for the user's answer in the app: Allow
// performs them, Deny writes nothing, and after a Deny the assistant's next
// write is refused without asking the person again (until a lock ends the
// connection). Only items opened to the assistant can be named at all.
TEST_F(McpTest, ChangesAndDeletionsWaitForTheUsersAnswer) {
    struct Case {
        const char* name;
        const char* tool;
        json args;
        bool allow;
    };
    const Case cases[] = {
        {"change denied", "change_item", {{"item", "Staging DB"}, {"password", "new-db-secret"}}, false},
        {"change allowed", "change_item", {{"item", "staging db"}, {"password", "new-db-secret"}}, true},
        {"delete denied", "delete_item", {{"item", "Staging DB"}}, false},
        {"delete allowed", "delete_item", {{"item", "Staging DB"}}, true},
    };
    int id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = std::async(std::launch::async, [&, id = ++id] { return tool(id, c.tool, c.args); });
        const auto confirm = served.waitForConfirm();
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->action, std::string(c.tool) == "change_item" ? "edit" : "delete");
        EXPECT_EQ(confirm->summary.find("new-db-secret"), std::string::npos) << confirm->summary;
        const auto before = served.titles();
        callCore<ops::ResolveCliConfirm>(served.core, confirm->id, c.allow);
        const auto result = answer.get();
        EXPECT_EQ(result["isError"], !c.allow) << result;
        const auto read = tool(30, "read_item", {{"item", staging}});
        if (std::string(c.tool) == "delete_item") {
            EXPECT_EQ(read["isError"], c.allow) << read << ": deleted only when allowed";
        } else {
            const auto item = json::parse(read["content"][0]["text"].get<std::string>());
            EXPECT_EQ(item["fields"]["password"], c.allow ? "new-db-secret" : "db-secret");
        }
        if (!c.allow) {
            for (int again = 0; again < 5; ++again) {
                const auto refused = tool(31 + again, c.tool, c.args);
                EXPECT_EQ(refused["isError"], true) << refused;
            }
            EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(served.core)) << "no dialog right after a Deny";
            served.lock();
            callCore<ops::Unlock>(served.core, std::string(kMaster), wire::Reserved{});
        }
    }
    // The untagged item cannot be named; nothing reaches the user.
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"change_item", {{"item", "GitHub"}, {"password", "x"}}}, {"delete_item", {{"item", github}}}}) {
        const auto result = tool(40, name, args);
        EXPECT_EQ(result["isError"], true) << result;
    }
    EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(served.core));
    EXPECT_EQ(served.titles(), (std::vector<std::string>{"GitHub"}));
}

// An assistant cannot escape the pause after a Deny by getting its
// connection cut: an oversized change makes the core close it and the
// server reconnect, and the next change is still refused without a dialog.
TEST_F(McpTest, ADenyHoldsWhenTheAssistantsConnectionIsCutAndRemade) {
    const json change{{"item", "Staging DB"}, {"password", "new-db-secret"}};
    auto first = std::async(std::launch::async, [&] { return tool(60, "change_item", change); });
    const auto confirm = served.waitForConfirm();
    ASSERT_TRUE(confirm);
    callCore<ops::ResolveCliConfirm>(served.core, confirm->id, false);
    EXPECT_EQ(first.get()["isError"], true);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto oversized = tool(61, "change_item", {{"item", "Staging DB"}, {"password", std::string(70'000, 'x')}});
        EXPECT_EQ(oversized["isError"], true) << oversized;
        auto again = std::async(std::launch::async, [&] { return tool(62, "change_item", change); });
        // Refused at once; a write that waits for the person instead is answered here.
        if (again.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "a dialog right after a Deny";
            if (const auto asked = served.waitForConfirm()) callCore<ops::ResolveCliConfirm>(served.core, asked->id, false);
        }
        const auto refused = again.get();
        EXPECT_EQ(refused["isError"], true) << refused;
        EXPECT_NE(refused.dump().find("denied"), std::string::npos) << refused;
    }
    const auto read = tool(63, "read_item", {{"item", staging}});
    EXPECT_EQ(json::parse(read["content"][0]["text"].get<std::string>())["fields"]["password"], "db-secret");
}

TEST_F(McpTest, StatusSaysWhetherTheAppIsLocked) {
    const auto status = [&] { return tool(50, "status", json::object())["content"][0]["text"].get<std::string>(); };
    EXPECT_EQ(status(), "Pelmora is running and unlocked");
    served.lock();
    EXPECT_EQ(status(), "Pelmora is running and locked");

    pelmora::core::testing::TempDir empty;
    McpServer alone([&] { return CoreConnection::open(empty.path() / "pelmora" / "pelmora.sock", {}); }, "1");
    const auto reply = alone.handle(
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "status"}}}}.dump());
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["content"][0]["text"], "Pelmora is not running");
}

}  // namespace
}  // namespace pelmora::cli::testing
