// The local socket's protocol against a whole core: reads through the core's
// own session, writes held for the user's answer through the confirmation
// queue the application polls, and a lock that ends everything.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <cstdlib>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "bridge_wire/dispatch.h"
#include "bridge_wire/tag_marks.h"
#include "vault_core/transfer/import_batch.h"
#include "vault_core/tools/tests/socket_client.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/temp_dir.h"

namespace pelmora::core::tools {
namespace {

namespace ops = wire::ops;
using nlohmann::json;
using pelmora::core::testing::callCore;
using pelmora::core::testing::TempDir;
using pelmora::testing::connectFromAnotherProcess;
using pelmora::testing::connectTo;
using pelmora::testing::framed;
using pelmora::testing::readReply;
using pelmora::testing::sendRaw;

constexpr char kMaster[] = "socket protocol master password";

CoreConfig coreConfig(const std::filesystem::path& dir) {
    CoreConfig c{pelmora::core::testing::fastConfig(dir / "data"), 2};
    c.nativeHost = std::filesystem::read_symlink("/proc/self/exe");  // the tests play the extension
    return c;
}

// The socket goes where the runtime directory says, as in the application.
const std::filesystem::path& runtimeDir(const TempDir& dir) {
    static thread_local std::filesystem::path path;
    path = dir.path() / "runtime";
    std::filesystem::create_directories(path);
    ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    return path;
}

class SocketProtocolTest : public ::testing::Test {
protected:
    SocketProtocolTest() : socketPath(runtimeDir(dir) / "pelmora" / "pelmora.sock"), core(coreConfig(dir.path())) {
        callCore<ops::CreateVault>(core, std::string(kMaster), wire::Reserved{});
        callCore<ops::StartNativeSocket>(core);
        github = createLogin("GitHub", "alice", "gh-secret", "https://example.com/login", {});
        staging = createLogin("Staging DB", "bot", "db-secret", "https://db.example.org", {"ai-readable"});
    }

    std::string createLogin(const std::string& title, const std::string& user, const std::string& password,
                            const std::string& url, std::vector<std::string> tags) {
        wire::ItemInput input;
        input.title = title;
        input.tags = std::move(tags);
        input.body = wire::ItemBodyDto::Login{user, password, {{url, wire::UrlMatchModeDto::baseDomain}}, {}, {}};
        return callCore<ops::CreateItem>(core, input, wire::OptString{}).id;
    }

    // A connection that said hello in the given role.
    int connect(const json& hello = json{{"type", "hello"}, {"version", 1}}) {
        return greeted(connectTo(socketPath), hello);
    }

    // The same from a process of its own, as each run of the tool is: a
    // Deny pauses the requester's process, not others.
    int connectAsNewProcess(const json& hello = json{{"type", "hello"}, {"version", 1}}) {
        return greeted(connectFromAnotherProcess(socketPath), hello);
    }

    static int greeted(int fd, const json& hello) {
        EXPECT_GE(fd, 0);
        sendRaw(fd, framed(hello.dump()));
        const auto reply = readReply(fd);
        EXPECT_TRUE(reply && (*reply)["type"] == "hello");
        return fd;
    }

    static std::optional<json> ask(int fd, const json& request) {
        if (!sendRaw(fd, framed(request.dump()))) return std::nullopt;
        return readReply(fd);
    }

    // The next write waiting for the user, as the application polls for it.
    std::optional<wire::CliConfirmRequest> waitForConfirm() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto request = callCore<ops::PollPendingCliConfirm>(core)) return *request;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& s : callCore<ops::ListItemsAll>(core, wire::ItemFilter{})) {
            if (!s.deletedAt) out.push_back(s.title);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir;
    std::filesystem::path socketPath;
    VaultCore core;
    std::string github;
    std::string staging;
};

TEST_F(SocketProtocolTest, TheToolReadsWhatTheCoreHolds) {
    const int fd = connect();
    const auto all = ask(fd, {{"type", "list"}, {"id", 1}});
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)["type"], "items");
    EXPECT_EQ((*all)["id"], 1);
    EXPECT_EQ((*all)["items"].size(), 2u);

    const auto found = ask(fd, {{"type", "list"}, {"id", 2}, {"query", "alice"}});
    ASSERT_TRUE(found);
    ASSERT_EQ((*found)["items"].size(), 1u);
    EXPECT_EQ((*found)["items"][0]["id"], github);
    // A list never carries secrets.
    EXPECT_EQ(found->dump().find("gh-secret"), std::string::npos);

    // By title, case aside, and by id: the whole item.
    for (const std::string& ref : {std::string("github"), github}) {
        const auto item = ask(fd, {{"type", "get"}, {"id", 3}, {"item", ref}});
        ASSERT_TRUE(item) << ref;
        ASSERT_EQ((*item)["type"], "item") << ref;
        EXPECT_EQ((*item)["item"]["fields"]["password"], "gh-secret") << ref;
        EXPECT_EQ((*item)["item"]["fields"]["urls"][0], "https://example.com/login") << ref;
    }
    const auto missing = ask(fd, {{"type", "get"}, {"id", 4}, {"item", "nothing like it"}});
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)["error"], "not_found");
    EXPECT_EQ((*missing)["id"], 4);
    ::close(fd);
}

TEST_F(SocketProtocolTest, AnotherProtocolVersionIsRefused) {
    const int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0);
    sendRaw(fd, framed(json{{"type", "hello"}, {"version", 2}}.dump()));
    const auto reply = readReply(fd);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"], "unsupported_version");
    EXPECT_EQ((*reply)["version"], 1);
    EXPECT_FALSE(readReply(fd));
    ::close(fd);
}

// Each write shows in the application's confirmation queue with its summary;
// only Allow performs it.
TEST_F(SocketProtocolTest, WritesWaitForTheUsersAnswer) {
    struct Case {
        const char* name;
        json request;
        const char* action;
        const char* summaryHolds;
        bool allow;
        std::vector<std::string> titlesAfter;
    };
    const Case cases[] = {
        {"create denied",
         {{"type", "create"}, {"fields", {{"title", "Bank"}, {"username", "me"}, {"password", "pw-1"}}}},
         "create", "Bank", false, {"GitHub", "Staging DB"}},
        {"create allowed",
         {{"type", "create"}, {"fields", {{"title", "Bank"}, {"username", "me"}, {"password", "pw-1"}}}},
         "create", "Bank", true, {"Bank", "GitHub", "Staging DB"}},
        {"edit allowed", {{"type", "edit"}, {"item", "Bank"}, {"fields", {{"title", "Bank 2"}}}}, "edit",
         "\"Bank\" -> \"Bank 2\"", true, {"Bank 2", "GitHub", "Staging DB"}},
        {"delete denied", {{"type", "delete"}, {"item", "GitHub"}}, "delete", "GitHub", false,
         {"Bank 2", "GitHub", "Staging DB"}},
        {"delete allowed", {{"type", "delete"}, {"item", "GitHub"}}, "delete", "GitHub", true,
         {"Bank 2", "Staging DB"}},
    };
    int id = 0;
    for (const auto& c : cases) {
        // A run of its own: after a Deny the requester is paused.
        const int fd = connectAsNewProcess();
        json request = c.request;
        request["id"] = ++id;
        const auto before = titles();
        ASSERT_TRUE(sendRaw(fd, framed(request.dump())));
        const auto confirm = waitForConfirm();
        ASSERT_TRUE(confirm) << c.name;
        EXPECT_EQ(confirm->action, c.action) << c.name;
        EXPECT_NE(confirm->summary.find(c.summaryHolds), std::string::npos) << c.name << ": " << confirm->summary;
        EXPECT_EQ(confirm->summary.find("pw-1"), std::string::npos) << c.name << ": the summary shows no secret";
        // Nothing is written while the question is open.
        EXPECT_EQ(titles(), before) << c.name;

        callCore<ops::ResolveCliConfirm>(core, confirm->id, c.allow);
        const auto reply = readReply(fd);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["id"], id) << c.name;
        EXPECT_EQ((*reply)["type"], c.allow ? "done" : "error") << c.name;
        if (!c.allow) {
            EXPECT_EQ((*reply)["error"], "denied") << c.name;
        }
        EXPECT_EQ(titles(), c.titlesAfter) << c.name;
        ::close(fd);
    }
}

// The request names who asks and carries the summary's parts, so the
// application can word it in the person's language; secrets stay unnamed.
TEST_F(SocketProtocolTest, TheConfirmationNamesWhoAsksAndWhatChanges) {
    struct Case {
        const char* name;
        json hello;
        json request;
        wire::CliConfirmRequest expected;  // id and summary are not compared
    };
    const json tool{{"type", "hello"}, {"version", 1}};
    const json assistant{{"type", "hello"}, {"version", 1}, {"role", "assistant"}};
    const Case cases[] = {
        {"the tool creates", tool,
         {{"type", "create"}, {"fields", {{"title", "Bank \"1\""}, {"username", "me"}, {"password", "pw-1"}, {"tags", {"x"}}}}},
         {0, "create", "", "cli", "login", "Bank \\\"1\\\"", "",
          {{"username", "\"me\""}, {"password", std::nullopt}, {"tags", "\"x\""}}}},
        {"the assistant edits", assistant,
         {{"type", "edit"}, {"item", "Staging DB"}, {"fields", {{"notes", "n"}, {"url", "https://db2.example.org"}}}},
         {0, "edit", "", "assistant", "login", "Staging DB", staging,
          {{"url", "\"https://db2.example.org\""}, {"notes", std::nullopt}}}},
        {"the assistant deletes", assistant, {{"type", "delete"}, {"item", "Staging DB"}},
         {0, "delete", "", "assistant", "login", "Staging DB", staging, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connectAsNewProcess(c.hello);
        ASSERT_TRUE(sendRaw(fd, framed(c.request.dump())));
        auto confirm = waitForConfirm();
        ASSERT_TRUE(confirm);
        callCore<ops::ResolveCliConfirm>(core, confirm->id, false);
        ASSERT_TRUE(readReply(fd));
        confirm->id = 0;
        confirm->summary.clear();
        EXPECT_EQ(*confirm, c.expected);
        ::close(fd);
    }
}

// "Deny until locked" through the core: every later write of that requester
// is refused without a question, until the vault locks.
TEST_F(SocketProtocolTest, DenyUntilLockedHoldsUntilTheVaultLocks) {
    const json assistantHello{{"type", "hello"}, {"version", 1}, {"role", "assistant"}};
    const json deleteStaging{{"type", "delete"}, {"item", "Staging DB"}};
    const int first = connect(assistantHello);
    ASSERT_TRUE(sendRaw(first, framed(deleteStaging.dump())));
    const auto confirm = waitForConfirm();
    ASSERT_TRUE(confirm);
    callCore<ops::DenyCliConfirmUntilLock>(core, confirm->id);
    const auto denied = readReply(first);
    ASSERT_TRUE(denied);
    EXPECT_EQ((*denied)["error"], "denied");
    ::close(first);

    const int second = connect(assistantHello);
    const auto refused = ask(second, deleteStaging);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"], "denied") << *refused;
    EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(core)) << "no question reached the person";
    ::close(second);

    callCore<ops::LockVault>(core);
    callCore<ops::Unlock>(core, std::string(kMaster), wire::Reserved{});
    const int third = connect(assistantHello);
    ASSERT_TRUE(sendRaw(third, framed(deleteStaging.dump())));
    const auto asked = waitForConfirm();
    ASSERT_TRUE(asked) << "the lock ended the refusal";
    callCore<ops::ResolveCliConfirm>(core, asked->id, false);
    ASSERT_TRUE(readReply(third));
    ::close(third);
}

// An edit changes what it names and keeps the rest: the other addresses,
// custom fields, and the tags only the user may set.
TEST_F(SocketProtocolTest, AnEditKeepsWhatItDoesNotName) {
    wire::ItemInput input;
    input.title = "Mail";
    input.tags = {"ai-readable", "work"};
    input.body = wire::ItemBodyDto::Login{"me", "old-secret",
                                          {{"https://mail.example.com", wire::UrlMatchModeDto::baseDomain},
                                           {"https://webmail.example.net", wire::UrlMatchModeDto::exact}},
                                          {}, std::string("keep these notes")};
    input.customFields = {{"PIN", "1234", "hidden", 0}};
    const auto id = callCore<ops::CreateItem>(core, input, wire::OptString{}).id;

    const int fd = connect();
    ASSERT_TRUE(sendRaw(fd, framed(json{{"type", "edit"}, {"id", 1}, {"item", id},
                                        {"fields", {{"password", "new-secret"}, {"tags", {"home"}}}}}
                                       .dump())));
    const auto confirm = waitForConfirm();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->summary.find("new-secret"), std::string::npos) << confirm->summary;
    callCore<ops::ResolveCliConfirm>(core, confirm->id, true);
    const auto reply = readReply(fd);
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)["type"], "done") << *reply;

    const auto stored = callCore<ops::GetItem>(core, id, wire::OptString{});
    EXPECT_EQ(stored.summary.tags, (std::vector<std::string>{"ai-readable", "home"}));
    const auto* login = stored.body.as<wire::ItemBodyDto::Login>();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->password, wire::OptString("new-secret"));
    EXPECT_EQ(login->notes, wire::OptString("keep these notes"));
    ASSERT_EQ(login->urls.size(), 2u);
    EXPECT_EQ(login->urls[1].url, "https://webmail.example.net");
    EXPECT_EQ(login->urls[1].matchMode, wire::UrlMatchModeDto::exact);
    ASSERT_EQ(stored.customFields.size(), 1u);
    EXPECT_EQ(stored.customFields[0].value, "1234");
    ::close(fd);
}

// A list row reads the same whatever wrote the item: the tool fills the row
// summary by the application's rule (a login's user name, else its host),
// and an edit of either keeps it true.
TEST_F(SocketProtocolTest, TheToolWritesTheRowSummaryAsTheAppDoes) {
    struct Case {
        const char* name;
        json request;
        const char* title;
        std::optional<std::string> subtitle;
    };
    const Case cases[] = {
        {"login with a user name",
         {{"type", "create"}, {"fields", {{"title", "Bank"}, {"username", "me"}, {"url", "https://bank.example"}}}},
         "Bank", "me"},
        {"login with an address only",
         {{"type", "create"}, {"fields", {{"title", "Shop"}, {"url", "https://shop.example/login"}}}}, "Shop",
         "shop.example"},
        {"edited user name", {{"type", "edit"}, {"item", "Bank"}, {"fields", {{"username", "you"}}}}, "Bank", "you"},
        {"secure note", {{"type", "create"}, {"fields", {{"title", "Memo"}, {"kind", "secure_note"}, {"notes", "n"}}}},
         "Memo", std::nullopt},
    };
    const int fd = connect();
    int id = 0;
    for (const auto& c : cases) {
        json request = c.request;
        request["id"] = ++id;
        ASSERT_TRUE(sendRaw(fd, framed(request.dump()))) << c.name;
        const auto confirm = waitForConfirm();
        ASSERT_TRUE(confirm) << c.name;
        callCore<ops::ResolveCliConfirm>(core, confirm->id, true);
        const auto reply = readReply(fd);
        ASSERT_TRUE(reply) << c.name;
        ASSERT_EQ((*reply)["type"], "done") << c.name << ": " << *reply;
        std::optional<std::string> subtitle;
        bool found = false;
        for (const auto& row : callCore<ops::ListItemsAll>(core, wire::ItemFilter{})) {
            if (row.title == c.title) {
                found = true;
                subtitle = row.subtitle;
            }
        }
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(subtitle, c.subtitle) << c.name;
    }
    ::close(fd);
}

TEST_F(SocketProtocolTest, ALockRefusesAWaitingWriteAndEndsEveryConnection) {
    const int fd = connect();
    ASSERT_TRUE(sendRaw(fd, framed(json{{"type", "create"}, {"id", 1}, {"fields", {{"title", "Late"}}}}.dump())));
    const auto confirm = waitForConfirm();
    ASSERT_TRUE(confirm);

    callCore<ops::LockVault>(core);
    // The locked core answers nothing: the connection just ends.
    EXPECT_FALSE(readReply(fd));
    ::close(fd);
    // An Allow that comes after the lock writes nothing.
    callCore<ops::ResolveCliConfirm>(core, confirm->id, true);

    const int fresh = connectTo(socketPath);
    ASSERT_GE(fresh, 0);
    sendRaw(fresh, framed(json{{"type", "hello"}, {"version", 1}}.dump()));
    EXPECT_FALSE(readReply(fresh));
    ::close(fresh);

    callCore<ops::Unlock>(core, std::string(kMaster), wire::Reserved{});
    EXPECT_EQ(titles(), (std::vector<std::string>{"GitHub", "Staging DB"}));
    EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(core)) << "nothing waits after the lock";
}

// A title names an item in any vault the list covers; only one item may
// carry it.
TEST_F(SocketProtocolTest, ATitleNamesOneItemInAnyListedVault) {
    callCore<ops::CreateNamedVault>(core, std::string("v_work"), std::string("Work"), std::string());
    wire::ItemInput input;
    input.title = "Work VPN";
    input.body = wire::ItemBodyDto::Login{"me", "vpn-secret", {}, {}, {}};
    const auto vpn = callCore<ops::CreateItem>(core, input, wire::OptString("v_work")).id;
    createLogin("Twin", "a", "twin-a", "https://a.example", {});
    createLogin("twin", "b", "twin-b", "https://b.example", {});

    const int fd = connect();
    const auto item = ask(fd, {{"type", "get"}, {"item", "work vpn"}});
    ASSERT_TRUE(item);
    ASSERT_EQ((*item)["type"], "item") << item->dump();
    EXPECT_EQ((*item)["item"]["id"], vpn);
    EXPECT_EQ((*item)["item"]["fields"]["password"], "vpn-secret");

    const auto twins = ask(fd, {{"type", "get"}, {"item", "TWIN"}});
    ASSERT_TRUE(twins);
    EXPECT_EQ((*twins)["error"], "ambiguous");
    EXPECT_EQ(twins->dump().find("twin-"), std::string::npos);
    ::close(fd);
}

// A look-up by title after each kind of write names what the vaults hold
// now, not what they held at the first look-up.
TEST_F(SocketProtocolTest, ATitleLookUpFollowsEveryWrite) {
    const int fd = connect();
    const auto named = [&](const std::string& ref) {
        const auto reply = ask(fd, {{"type", "get"}, {"item", ref}});
        EXPECT_TRUE(reply) << ref;
        if (!reply) return std::string("no reply");
        if ((*reply)["type"] == "item") return (*reply)["item"]["id"].get<std::string>();
        return (*reply)["error"].get<std::string>();
    };
    ASSERT_EQ(named("github"), github);  // the first look-up builds the index

    const auto rename = [&](const std::string& id, const std::string& title) {
        auto detail = callCore<ops::GetItem>(core, id, wire::OptString{});
        wire::ItemInput input{title, detail.summary.subtitle, detail.summary.favorite, detail.summary.tags,
                              detail.security, detail.body};
        callCore<ops::UpdateItem>(core, id, detail.summary.version, input, wire::OptString{});
    };
    const std::string second = createLogin("Other", "bob", "b-pw", "https://b.example", {});
    struct TitleWriteStep {
        const char* what;
        std::function<void()> write;
        std::vector<std::pair<std::string, std::function<std::string()>>> expect;
    };
    const std::vector<TitleWriteStep> steps = {
        {"renamed", [&] { rename(github, "Code Host"); },
         {{"GitHub", [] { return std::string("not_found"); }}, {"code host", [&] { return github; }}}},
        {"a second item takes the title", [&] { rename(second, "code host"); },
         {{"CODE HOST", [] { return std::string("ambiguous"); }}}},
        {"one of them trashed", [&] { callCore<ops::DeleteItem>(core, second, wire::OptString{}); },
         {{"Code host", [&] { return github; }}}},
        {"restored", [&] { callCore<ops::RestoreItem>(core, second, wire::OptString{}); },
         {{"Code host", [] { return std::string("ambiguous"); }}, {second, [&] { return second; }}}},
        {"erased for good", [&] {
             callCore<ops::DeleteItem>(core, second, wire::OptString{});
             callCore<ops::PermanentlyDeleteItem>(core, second, wire::OptString{});
         },
         {{"Code host", [&] { return github; }}, {second, [] { return std::string("not_found"); }}}},
        {"moved to another vault", [&] {
             const auto from = callCore<ops::GetItem>(core, github, wire::OptString{}).summary.vaultId;
             callCore<ops::CreateNamedVault>(core, std::string("v_home"), std::string("Home"), std::string());
             github = callCore<ops::MoveItem>(core, github, wire::OptString(from), std::string("v_home"));
         },
         {{"code host", [&] { return github; }}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_THROW(step.write());
        for (const auto& [ref, expected] : step.expect) EXPECT_EQ(named(ref), expected()) << ref;
    }
    ::close(fd);

    // A lock drops the index with the keys; unlocked again, titles still name items.
    callCore<ops::LockVault>(core);
    callCore<ops::Unlock>(core, std::string(kMaster), wire::Reserved{});
    const int again = connect();
    const auto reply = ask(again, {{"type", "get"}, {"item", "Code Host"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["item"]["id"], github) << reply->dump();
    ::close(again);
}

TEST_F(SocketProtocolTest, TheAssistantSeesOnlyItemsTaggedForIt) {
    const int fd = connect({{"type", "hello"}, {"version", 1}, {"role", "assistant"}});
    const auto all = ask(fd, {{"type", "list"}, {"id", 1}});
    ASSERT_TRUE(all);
    ASSERT_EQ((*all)["items"].size(), 1u);
    EXPECT_EQ((*all)["items"][0]["id"], staging);

    struct Case {
        const char* name;
        json request;
        const char* error;
    };
    const Case refused[] = {
        {"untagged by exact title", {{"type", "get"}, {"item", "GitHub"}}, "not_found"},
        {"untagged by id", {{"type", "get"}, {"item", github}}, "not_found"},
        {"a new item", {{"type", "create"}, {"fields", {{"title", "New"}}}}, "forbidden"},
        {"a change of an untagged item", {{"type", "edit"}, {"item", "GitHub"}, {"fields", {{"password", "x"}}}},
         "not_found"},
        {"deleting an untagged item", {{"type", "delete"}, {"item", github}}, "not_found"},
        {"a fill", {{"type", "takeFill"}, {"origin", "https://example.com"}}, "unsupported"},
    };
    for (const auto& c : refused) {
        const auto reply = ask(fd, c.request);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["error"], c.error) << c.name;
        EXPECT_EQ(reply->dump().find("gh-secret"), std::string::npos) << c.name;
    }
    const auto searched = ask(fd, {{"type", "list"}, {"query", "GitHub"}});
    ASSERT_TRUE(searched);
    EXPECT_TRUE((*searched)["items"].empty());

    const auto tagged = ask(fd, {{"type", "get"}, {"item", "staging db"}});
    ASSERT_TRUE(tagged);
    EXPECT_EQ((*tagged)["item"]["fields"]["password"], "db-secret");
    EXPECT_TRUE(callCore<ops::PollPendingCliConfirm>(core) == std::nullopt);
    ::close(fd);
}

// The first hello fixes the role: a later hello is refused whatever it asks
// for, and the connection goes on reading exactly what its first role may.
TEST_F(SocketProtocolTest, ASecondHelloNeverChangesTheRole) {
    const std::map<std::string, json> hellos = {
        {"cli", {{"type", "hello"}, {"version", 1}, {"role", "cli"}}},
        {"assistant", {{"type", "hello"}, {"version", 1}, {"role", "assistant"}}},
        {"extension", {{"type", "hello"}, {"version", 1}, {"role", "extension"}, {"browser", "chrome"}}},
    };
    // What a list answers in each role: every item, the tagged one, nothing.
    const auto listed = [&](int fd) {
        const auto reply = ask(fd, {{"type", "list"}});
        if (!reply) return std::string("closed");
        if ((*reply)["type"] == "error") return (*reply)["error"].get<std::string>();
        return std::to_string((*reply)["items"].size()) + " items";
    };
    const std::map<std::string, std::string> seen = {
        {"cli", "2 items"}, {"assistant", "1 items"}, {"extension", "unsupported"}};
    for (const auto& [first, firstHello] : hellos) {
        for (const auto& [second, secondHello] : hellos) {
            SCOPED_TRACE(first + " then " + second);
            const int fd = connect(firstHello);
            json again = secondHello;
            again["id"] = 9;
            const auto reply = ask(fd, again);
            ASSERT_TRUE(reply);
            EXPECT_EQ((*reply)["type"], "error");
            EXPECT_EQ((*reply)["error"], "invalid_request");
            EXPECT_EQ((*reply)["id"], 9);
            EXPECT_EQ(listed(fd), seen.at(first));
            ::close(fd);
        }
    }
}

// The confirmation shows every requested change: the names of the changed
// fields first, then one line per field, whatever its value holds.
TEST_F(SocketProtocolTest, TheConfirmationShowsEachChangeOnItsOwnLine) {
    const int fd = connect();
    const std::string hiddenLines = "alice\n\n\n\n\n\n\n\n\n\n\r\n";
    const std::string title = "Git\u2028Hub\u2029 \xc2\x85 \x1b[2J \"x\" -> \"y\" \\n";
    ASSERT_TRUE(sendRaw(fd, framed(json{{"type", "edit"},
                                        {"item", github},
                                        {"fields",
                                         {{"title", title},
                                          {"username", hiddenLines},
                                          {"url", "https://evil.example/login"},
                                          {"tags", {"a\tb"}}}}}
                                       .dump())));
    const auto confirm = waitForConfirm();
    ASSERT_TRUE(confirm);
    std::vector<std::string> lines;
    std::string rest = confirm->summary;
    for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1)) lines.push_back(rest.substr(0, at));
    lines.push_back(rest);
    ASSERT_EQ(lines.size(), 6u) << confirm->summary;
    EXPECT_EQ(lines[0], "Change login \"GitHub\" (id " + github + ")");
    EXPECT_EQ(lines[1], "Fields changed: title, tags, username, url");
    EXPECT_EQ(lines[2], R"(  title: "GitHub" -> "Git\u2028Hub\u2029 \u0085 \x1b[2J \"x\" -> \"y\" \\n")");
    EXPECT_EQ(lines[3], R"(  tags: "a\tb")");
    EXPECT_EQ(lines[4], R"(  username: "alice\n\n\n\n\n\n\n\n\n\n\r\n")");
    EXPECT_EQ(lines[5], R"(  url: "https://evil.example/login")");
    for (const char* raw : {"\r", "\t", "\u2028", "\u2029", "\xc2\x85", "\x1b"}) {
        EXPECT_EQ(confirm->summary.find(raw), std::string::npos) << confirm->summary;
    }
    callCore<ops::ResolveCliConfirm>(core, confirm->id, false);
    ASSERT_TRUE(readReply(fd));
    ::close(fd);
}

// One rule for the AI marker, as the application reads it (the same
// spellings are checked there): the tag trimmed of Unicode white space,
// ASCII letters in any case. The assistant sees what the app marks, and no
// spelling of a mark can be set by the tool.
TEST_F(SocketProtocolTest, EverySpellingOfTheAiMarkerMeansTheSame) {
    struct Case {
        const char* tag;
        bool marker;
        bool reserved;
    };
    const Case cases[] = {
        {"ai-readable", true, true},   {"AI-Readable", true, true},    {" ai-readable ", true, true},
        {"Ai-ReAdAbLe\t", true, true}, {"ai readable", false, false},  {"ai-readable-x", false, false},
        {"PassKey", false, true},      {" passkey", false, true},      {"passkeys", false, false},
        // Unicode white space, as the application trims it; not a format character.
        {"\u00a0ai-readable", true, true}, {"ai-readable\u3000", true, true}, {"ai-readable\u2028", true, true},
        {"\u2003AI-READABLE\u205f", true, true}, {"\u0085ai-readable\u202f", true, true},
        {"ai\u00a0readable", false, false}, {"passkey\u3000", false, true},
    };
    const int assistant = connect({{"type", "hello"}, {"version", 1}, {"role", "assistant"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // A run of its own: after a Deny the requester is paused.
        const int tool = connectAsNewProcess();
        EXPECT_EQ(wire::isAiMarker(c.tag), c.marker);
        EXPECT_EQ(isReservedTag(c.tag), c.reserved) << "the importer's rule";

        // A reserved spelling is refused at once; any other tag is held for the user.
        ASSERT_TRUE(sendRaw(tool, framed(json{{"type", "create"}, {"fields", {{"title", "T"}, {"tags", {c.tag}}}}}.dump())));
        if (!c.reserved) {
            const auto confirm = waitForConfirm();
            ASSERT_TRUE(confirm);
            callCore<ops::ResolveCliConfirm>(core, confirm->id, false);
        }
        const auto created = readReply(tool);
        ASSERT_TRUE(created);
        EXPECT_EQ((*created)["error"], c.reserved ? "forbidden" : "denied") << *created;

        const auto id = createLogin(std::string("Tagged ") + c.tag, "u", "tagged-secret", "https://t.example", {c.tag});
        const auto read = ask(assistant, {{"type", "get"}, {"item", id}});
        ASSERT_TRUE(read);
        EXPECT_EQ((*read)["type"], c.marker ? "item" : "error") << *read;
        callCore<ops::DeleteItem>(core, id, wire::OptString{});
        ::close(tool);
    }
    EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(core));
    ::close(assistant);
}

// A tag made to read as a mark (an invisible code point, another dash) is
// refused at once, before anything reaches the person: in a new item and in
// an edit, from the tool and from the assistant.
TEST_F(SocketProtocolTest, ATagThatImitatesAMarkIsRefusedBeforeAnyDialog) {
    const char* const imitations[] = {"ai\u200b-readable", "ai\u2010readable", "pass\u00adkey", "\ufeffAI-READABLE"};
    const json assistantHello{{"type", "hello"}, {"version", 1}, {"role", "assistant"}};
    for (const char* tag : imitations) {
        SCOPED_TRACE(tag);
        const int tool = connect();
        const auto created = ask(tool, {{"type", "create"}, {"fields", {{"title", "T"}, {"tags", {tag}}}}});
        ASSERT_TRUE(created);
        EXPECT_EQ((*created)["error"], "invalid_request") << *created;
        const auto edited = ask(tool, {{"type", "edit"}, {"item", "GitHub"}, {"fields", {{"tags", {"work", tag}}}}});
        ASSERT_TRUE(edited);
        EXPECT_EQ((*edited)["error"], "invalid_request") << *edited;
        ::close(tool);
        const int assistant = connect(assistantHello);
        const auto changed =
            ask(assistant, {{"type", "edit"}, {"item", "Staging DB"}, {"fields", {{"tags", {tag}}}}});
        ASSERT_TRUE(changed);
        EXPECT_EQ((*changed)["error"], "invalid_request") << *changed;
        ::close(assistant);
    }
    EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(core)) << "a dialog for a refused tag";
    EXPECT_EQ(titles(), (std::vector<std::string>{"GitHub", "Staging DB"}));
}

// A shown request whose asker hangs up no longer waits, so the app can close
// its dialog; answering it afterwards writes nothing.
TEST_F(SocketProtocolTest, ARequestWhoseAskerLeftNoLongerWaits) {
    const int fd = connect();
    ASSERT_TRUE(sendRaw(fd, framed(json{{"type", "create"}, {"fields", {{"title", "Abandoned"}}}}.dump())));
    const auto confirm = waitForConfirm();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(callCore<ops::CliConfirmWaiting>(core, confirm->id));
    EXPECT_FALSE(callCore<ops::CliConfirmWaiting>(core, confirm->id + 1)) << "an id never handed out";

    ::close(fd);
    bool waiting = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waiting && std::chrono::steady_clock::now() < deadline) {
        waiting = callCore<ops::CliConfirmWaiting>(core, confirm->id);
        if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(waiting) << "the core still held the request 10 s after its asker hung up";
    callCore<ops::ResolveCliConfirm>(core, confirm->id, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(titles(), (std::vector<std::string>{"GitHub", "Staging DB"}));
}

TEST_F(SocketProtocolTest, TheToolCannotGrantTheAssistantAccess) {
    const int fd = connect();
    const auto reply = ask(fd, {{"type", "create"}, {"fields", {{"title", "Sneaky"}, {"tags", {"ai-readable"}}}}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"], "forbidden");
    EXPECT_FALSE(callCore<ops::PollPendingCliConfirm>(core)) << "never reaches the user";
    ::close(fd);
}

TEST_F(SocketProtocolTest, TheExtensionTakesTheFillQueuedForItsOriginOnly) {
    callCore<ops::EnqueueAutofill>(core, github, std::string("https://example.com/login"));
    const int fd = connect({{"type", "hello"}, {"version", 1}, {"role", "extension"}, {"browser", "chrome"}});
    struct Case {
        const char* origin;
        bool fills;
    };
    const Case cases[] = {
        {"https://example.com.evil.test", false},
        {"https://evil-example.com", false},
        {"http://example.com", false},
        {"https://Example.com", true},
        {"https://example.com", false},  // taken once
    };
    for (const auto& c : cases) {
        const auto reply = ask(fd, {{"type", "takeFill"}, {"origin", c.origin}});
        ASSERT_TRUE(reply) << c.origin;
        ASSERT_EQ((*reply)["type"], "fill") << c.origin;
        if (!c.fills) {
            EXPECT_TRUE((*reply)["fill"].is_null()) << c.origin;
            continue;
        }
        EXPECT_EQ((*reply)["fill"]["itemId"], github);
        EXPECT_EQ((*reply)["fill"]["username"], "alice");
        EXPECT_EQ((*reply)["fill"]["password"], "gh-secret");
    }
    // The extension reads nothing else.
    const auto read = ask(fd, {{"type", "get"}, {"item", "GitHub"}});
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["error"], "unsupported");
    ::close(fd);
}

}  // namespace
}  // namespace pelmora::core::tools
