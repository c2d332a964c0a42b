#include "vault_core/core_error.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/sqlite.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora::core;
using namespace pelmora::core::testing;

extern char** environ;

TEST(CrashTest, KilledWriterLeavesEveryAnsweredWrite)
{
    TempDir dir;
    {
        Session setup(fastConfig(dir.path()));
        setup.createAccount("crash password");
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string helper = CRASH_WRITER_PATH;
    std::string dirArg = dir.path().string();
    std::string pw = "crash password";
    char* argv[] = {helper.data(), dirArg.data(), pw.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Read answered writes until well into the stream, then kill mid-write.
    FILE* in = ::fdopen(out[0], "r");
    std::vector<std::pair<std::string, std::uint32_t>> answered;
    char id[128];
    unsigned version = 0;
    while (answered.size() < 120 && std::fscanf(in, "%127s %u", id, &version) == 2)
        answered.emplace_back(id, version);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(in);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(answered.size(), 120u);

    Session session(fastConfig(dir.path()));
    session.unlock("crash password");
    auto vault = session.vault(std::nullopt);
    for (const auto& [itemId, v] : answered) {
        const ItemFull f = vault->get(itemId);
        EXPECT_EQ(f.header.version, v) << itemId;
        if (v == 2) {
            EXPECT_TRUE(f.header.meta.favorite) << itemId;
        }
    }
    sql::Database raw(dir.path() / "vaults" / "default.db", false);
    auto check = raw.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
}
