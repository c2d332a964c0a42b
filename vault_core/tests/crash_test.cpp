#include "vault_core/core_error.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/sqlite.h"
#include "vault_core/tests/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora::core;
using namespace pelmora::core::testing;

extern char** environ;

namespace {

constexpr char kPassword[] = "crash password";

// The writer helper in a child process, its standard output read here.
class Writer {
public:
    explicit Writer(const std::filesystem::path& dir)
    {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string helper = CRASH_WRITER_PATH;
        std::string dirArg = dir.string();
        std::string pw = kPassword;
        char* argv[] = {helper.data(), dirArg.data(), pw.data(), nullptr};
        const int rc = ::posix_spawn(&pid_, helper.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("spawn failed");
        }
        in_ = ::fdopen(out[0], "r");
    }
    ~Writer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (in_)
            std::fclose(in_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The next "<id> <version>" line; false at the end of the stream.
    bool nextWrite(std::string& id, std::uint32_t& version)
    {
        char buf[128];
        unsigned v = 0;
        if (std::fscanf(in_, "%127s %u", buf, &v) != 2)
            return false;
        id = buf;
        version = v;
        return true;
    }
    std::string rest()
    {
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, in_))
            out += buf;
        return out;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
};

using Answered = std::vector<std::pair<std::string, std::uint32_t>>;

Answered readAnswered(Writer& w, std::size_t count)
{
    Answered answered;
    std::string id;
    std::uint32_t version = 0;
    while (answered.size() < count && w.nextWrite(id, version))
        answered.emplace_back(id, version);
    return answered;
}

// Every answered write is in the vault, and the database is whole.
void expectEveryAnsweredWrite(const std::filesystem::path& dir, const Answered& answered)
{
    Session session(fastConfig(dir));
    session.unlock(kPassword);
    auto vault = session.vault(std::nullopt);
    for (const auto& [itemId, v] : answered) {
        const ItemFull f = vault->get(itemId);
        EXPECT_EQ(f.header.version, v) << itemId;
        if (v == 2) {
            EXPECT_TRUE(f.header.meta.favorite) << itemId;
        }
    }
    sql::Database raw(dir / "vaults" / "default.db", false);
    auto check = raw.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
}

std::map<std::string, std::string> filesBesideTheVault(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        // Lexically: the first writer keeps renaming its replacements into
        // place, and a canonical path of a file gone meanwhile would throw.
        const auto rel = e.path().lexically_relative(dir).string();
        if (rel.starts_with("vaults/default.db") || rel == "account.json.tmp")
            continue; // the first writer's own, the second its atomic replacement in flight
        std::error_code ec;
        std::string text = e.is_regular_file(ec) ? files::readFile(e.path()).value_or("") : "<dir>";
        if (rel == "account.json") {
            // The first writer's own: each of its writes records the vault's generation there.
            const auto at = text.find("\"vault_counters\"");
            if (at != std::string::npos)
                text.erase(at, text.find('\n', at) - at);
        }
        out[rel] = std::move(text);
    }
    return out;
}

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session setup(fastConfig(dir.path()));
        setup.createAccount(kPassword);
    }
    TempDir dir;
};

} // namespace

// The writer holds the directory's lock when it is killed: the next core
// takes the lock and finds every write it answered.
TEST_F(CrashTest, KilledWriterLeavesEveryAnsweredWrite)
{
    Writer writer(dir.path());
    // Read answered writes until well into the stream, then kill mid-write.
    const Answered answered = readAnswered(writer, 120);
    writer.kill();
    const int status = writer.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(answered.size(), 120u);

    expectEveryAnsweredWrite(dir.path(), answered);
}

TEST_F(CrashTest, SecondCoreOnTheDirectoryIsRefusedAndWritesNothing)
{
    Writer first(dir.path());
    Answered answered = readAnswered(first, 30);
    ASSERT_EQ(answered.size(), 30u);
    const auto before = filesBesideTheVault(dir.path());

    Writer second(dir.path());
    std::string id;
    std::uint32_t version = 0;
    EXPECT_FALSE(second.nextWrite(id, version)) << "the second core wrote " << id;
    EXPECT_THAT(second.rest(), ::testing::HasSubstr("already running with this data directory"));
    const int status = second.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // A core in this process is refused as well, before it reads anything.
    auto third = std::make_unique<Session>(fastConfig(dir.path()));
    EXPECT_FALSE(third->claimDataDirectory());
    EXPECT_CORE_ERROR(third->unlock(kPassword), Io);
    EXPECT_CORE_ERROR(third->currentVaultId(), Io);

    // The first keeps going undisturbed.
    const Answered more = readAnswered(first, 30);
    ASSERT_EQ(more.size(), 30u);
    answered.insert(answered.end(), more.begin(), more.end());
    EXPECT_EQ(filesBesideTheVault(dir.path()), before);
    first.kill();
    first.wait();

    // Once the first is gone the directory is free again.
    EXPECT_TRUE(third->claimDataDirectory());
    third.reset();
    expectEveryAnsweredWrite(dir.path(), answered);
}
