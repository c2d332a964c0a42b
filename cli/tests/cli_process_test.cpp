// pelmora-cli run as the user runs it, against a core the test serves.
#include <gtest/gtest.h>

#include "child_process.h"
#include "served_core.h"

namespace pelmora::cli::testing {
namespace {

class CliProcessTest : public ::testing::Test {
protected:
    CliProcessTest() { github = served.createLogin("GitHub", "alice", "gh-secret", "https://github.com"); }

    std::map<std::string, std::string> env() { return {{"XDG_RUNTIME_DIR", served.runtime().string()}}; }

    ServedCore served;
    std::string github;
};

TEST_F(CliProcessTest, SaysWhenTheAppIsNotRunningOrLocked) {
    pelmora::core::testing::TempDir empty;
    struct Case {
        const char* name;
        std::string runtime;
        bool locked;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"no socket", empty.path().string(), false, 3, "not running"},
        {"relative runtime directory", "run/user", false, 3, "XDG_RUNTIME_DIR"},
        {"locked", served.runtime().string(), true, 4, "locked"},
    };
    for (const auto& c : cases) {
        if (c.locked) served.lock();
        ChildProcess cli(kCliPath, {"get", "GitHub", "--field", "password"}, {{"XDG_RUNTIME_DIR", c.runtime}});
        ASSERT_TRUE(cli.started());
        EXPECT_EQ(cli.finish(), c.code) << c.name << ": " << cli.err;
        EXPECT_NE(cli.err.find(c.says), std::string::npos) << c.name << ": " << cli.err;
        EXPECT_EQ(cli.out, "") << c.name;
    }
}

TEST_F(CliProcessTest, ReadsAnItemAndItsFields) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"password", "gh-secret"}, {"username", "alice"}, {"url", "https://github.com"}, {"id", github}}) {
        ChildProcess field(kCliPath, {"get", "github", "--field", name}, env());
        EXPECT_EQ(field.finish(), 0) << name << ": " << field.err;
        EXPECT_EQ(field.out, value + "\n") << name;
    }

    ChildProcess list(kCliPath, {"list", "git"}, env());
    EXPECT_EQ(list.finish(), 0) << list.err;
    EXPECT_EQ(list.out, github + "\tGitHub\talice\n");

    ChildProcess missing(kCliPath, {"get", "github", "--field", "pin"}, env());
    EXPECT_EQ(missing.finish(), 1);
    EXPECT_NE(missing.err.find("no field \"pin\""), std::string::npos) << missing.err;

    ChildProcess usage(kCliPath, {"get"}, env());
    EXPECT_EQ(usage.finish(), 2);
}

// A write waits in the app until the user answers; the tool reports what
// became of it.
TEST_F(CliProcessTest, AWriteWaitsForTheUsersAnswer) {
    enum class Answer { allow, deny, lock };
    struct Case {
        const char* name;
        Answer answer;
        int code;
        const char* says;
        std::vector<std::string> titlesAfter;
    };
    const Case cases[] = {
        {"denied", Answer::deny, 5, "denied", {"GitHub"}},
        {"locked", Answer::lock, 4, "nothing changed", {"GitHub"}},
        {"allowed", Answer::allow, 0, "Created ", {"Bank", "GitHub"}},
    };
    for (const auto& c : cases) {
        if (c.answer == Answer::allow) callCore<ops::Unlock>(served.core, std::string(kMaster), wire::Reserved{});
        ChildProcess cli(kCliPath, {"create", "Bank", "--username", "me", "--password", "pw-1", "--url", "https://bank.example"},
                         env());
        const auto confirm = served.waitForConfirm();
        ASSERT_TRUE(confirm) << c.name;
        EXPECT_EQ(confirm->action, "create");
        EXPECT_NE(confirm->summary.find("\"Bank\""), std::string::npos) << confirm->summary;
        EXPECT_EQ(confirm->summary.find("pw-1"), std::string::npos) << confirm->summary;
        switch (c.answer) {
        case Answer::allow: callCore<ops::ResolveCliConfirm>(served.core, confirm->id, true); break;
        case Answer::deny: callCore<ops::ResolveCliConfirm>(served.core, confirm->id, false); break;
        case Answer::lock: served.lock(); break;
        }
        EXPECT_EQ(cli.finish(), c.code) << c.name << ": " << cli.err;
        EXPECT_NE((cli.out + cli.err).find(c.says), std::string::npos) << c.name << ": " << cli.out << cli.err;
        if (c.answer == Answer::lock) callCore<ops::Unlock>(served.core, std::string(kMaster), wire::Reserved{});
        EXPECT_EQ(served.titles(), c.titlesAfter) << c.name;
    }
}

}  // namespace
}  // namespace pelmora::cli::testing
