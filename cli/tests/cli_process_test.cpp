// pelmora-cli run as the user runs it, against a core the test serves.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "cli/tests/child_process.h"
#include "cli/core_connection.h"
#include "cli/tests/served_core.h"

namespace pelmora::cli::testing {
namespace {

// Runs the built tool as a separate process against a core served by the test and checks what a
// user would see: exit codes, both outputs, and what the tool leaves on the command line, the
// terminal and the socket. This fixture serves the core and stores one login, GitHub; env() points
// a child at its runtime folder. Tests of writes start the tool first, then take the pending
// confirmation from the core and resolve it, and only then call finish, because the tool waits for
// that answer. Terminal output and the password prompt are tested on pseudo-terminals.
class CliProcessTest : public ::testing::Test {
protected:
    // createLogin answers the new item's id, kept in github; the tests look the item up by its
    // title as well.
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
    // The locked case comes last, because served stays locked for the rest of the test.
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
        // Standard output stays empty on failure, so a script that captures the password cannot
        // take an error text for it.
        EXPECT_EQ(cli.out, "") << c.name;
    }
}

TEST_F(CliProcessTest, ReadsAnItemAndItsFields) {
    // Asked for as "github" although the title is "GitHub": the title is matched without regard to
    // case.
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
    // The codes tell the cases apart: 1 for a field the item does not have, 2 for a command line
    // the tool cannot use.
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
    // Allowed comes last: the first two cases have to leave GitHub as the only title, the third
    // adds Bank.
    const Case cases[] = {
        {"denied", Answer::deny, 5, "denied", {"GitHub"}},
        {"locked", Answer::lock, 4, "nothing changed", {"GitHub"}},
        {"allowed", Answer::allow, 0, "Created ", {"Bank", "GitHub"}},
    };
    for (const auto& c : cases) {
        if (c.answer == Answer::allow) callCore<ops::Unlock>(served.core, std::string(kMaster), wire::Reserved{});
        ChildProcess cli(kCliPath, {"create", "Bank", "--username", "me", "--password", "pw-1", "--url", "https://bank.example"},
                         env());
        // The tool is now held up by the confirmation; calling finish before it is resolved would
        // wait for the timeout and then kill the tool.
        const auto confirm = served.waitForConfirm();
        ASSERT_TRUE(confirm) << c.name;
        EXPECT_EQ(confirm->action, "create");
        EXPECT_NE(confirm->summary.find("\"Bank\""), std::string::npos) << confirm->summary;
        // The summary shown to the user names the item but must not hold the new password.
        EXPECT_EQ(confirm->summary.find("pw-1"), std::string::npos) << confirm->summary;
        switch (c.answer) {
        case Answer::allow: callCore<ops::ResolveCliConfirm>(served.core, confirm->id, true); break;
        case Answer::deny: callCore<ops::ResolveCliConfirm>(served.core, confirm->id, false); break;
        // Locking while the question is open is neither a yes nor a no: the tool ends with 4, not
        // 5, and nothing is stored.
        case Answer::lock: served.lock(); break;
        }
        EXPECT_EQ(cli.finish(), c.code) << c.name << ": " << cli.err;
        EXPECT_NE((cli.out + cli.err).find(c.says), std::string::npos) << c.name << ": " << cli.out << cli.err;
        if (c.answer == Answer::lock) callCore<ops::Unlock>(served.core, std::string(kMaster), wire::Reserved{});
        EXPECT_EQ(served.titles(), c.titlesAfter) << c.name;
    }
}

// A listening socket at path that plays a core: it records every byte a
// client sends for up to `limit`, and answers nothing.
int listenAt(const std::filesystem::path& path) {
    // Only binds. Both callers call listen themselves, which lets the forked server change its
    // user in between.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes one client and gathers what it sends until it closes or the limit passes. Nobody
// connecting and a client that sends nothing both give an empty text.
std::string collect(int listening, std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int peer = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{peer >= 0 ? peer : listening, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        if (peer < 0) {
            peer = ::accept(listening, nullptr, nullptr);
            continue;
        }
        char buf[4096];
        const auto n = ::recv(peer, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    if (peer >= 0) ::close(peer);
    return got;
}

// The tool sends its secret only to a socket in the user's own private
// folder, served by a process of the user.
TEST(CliTrustTest, SendsNothingToASocketItCannotTrust) {
    pelmora::core::testing::TempDir dir;
    const auto runtime = dir.path() / "runtime";
    std::filesystem::create_directories(runtime);
    enum class Setup { openFolder, linkedFolder, otherUsersServer };
    struct Case {
        const char* name;
        Setup setup;
        const char* says;
    };
    const Case cases[] = {
        {"a folder others may enter", Setup::openFolder, "not a private folder"},
        {"a link to a private folder", Setup::linkedFolder, "not a private folder"},
        {"a server of another user", Setup::otherUsersServer, "another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing to another uid takes root, so without it this case is reported and left out
        // rather than failed.
        if (c.setup == Setup::otherUsersServer && ::geteuid() != 0) {
            std::cout << "skipped: " << c.name << " needs root to run a server as another uid\n";
            continue;
        }
        // Each case starts without the folders of the one before. remove_all takes a symbolic link
        // away without following it.
        std::filesystem::remove_all(runtime / "pelmora");
        std::filesystem::remove_all(runtime / "elsewhere");
        auto folder = runtime / "pelmora";
        if (c.setup == Setup::linkedFolder) {
            // The target is a proper 0700 folder, so the link itself is the only thing the tool
            // can object to.
            folder = runtime / "elsewhere";
            ::mkdir(folder.c_str(), 0700);
            std::filesystem::create_directory_symlink(folder, runtime / "pelmora");
        } else {
            ::mkdir(folder.c_str(), 0700);
            // chmod sets the bits exactly; a mode given to mkdir would first be cut down by the
            // umask.
            if (c.setup == Setup::openFolder) ::chmod(folder.c_str(), 0755);
        }
        // The server runs either as a thread, which hands back its bytes through received, or as a
        // child process, which sends them through the pipe in ends.
        std::future<std::string> received;
        pid_t server = -1;
        int ends[2] = {-1, -1};
        if (c.setup == Setup::otherUsersServer) {
            // Bound as this user, listening as another: the peer credentials
            // the tool sees are those of the listen.
            ASSERT_EQ(::pipe(ends), 0);
            server = ::fork();
            ASSERT_GE(server, 0);
            if (server == 0) {
                const int fd = listenAt(folder / "pelmora.sock");
                ::chmod((folder / "pelmora.sock").c_str(), 0666);
                // Groups are changed first: once uid 0 is given up, the process may no longer
                // change them. listen comes last, so it is done under the new user.
                if (fd < 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0 ||
                    ::listen(fd, 4) != 0)
                    ::_exit(2);
                const auto got = collect(fd, std::chrono::seconds(10));
                [[maybe_unused]] const auto n = ::write(ends[1], got.data(), got.size());
                ::_exit(0);
            }
            ::close(ends[1]);
        } else {
            const int fd = listenAt(folder / "pelmora.sock");
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::listen(fd, 4), 0);
            // The socket is already listening before the tool starts. fd is captured by value and
            // closed by the thread; the two-second limit bounds received.get() below.
            received = std::async(std::launch::async, [fd] {
                auto got = collect(fd, std::chrono::seconds(2));
                ::close(fd);
                return got;
            });
        }
        // Give a forked server time to listen.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The socket file appears at bind, before the server has changed its user and called
        // listen, hence the further 200 ms after the file is found.
        while (server > 0 && std::chrono::steady_clock::now() < until) {
            struct stat st {};
            if (::stat((folder / "pelmora.sock").c_str(), &st) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(server > 0 ? 200 : 0));

        ChildProcess cli(kCliPath, {"create", "Bank", "--password", "-"}, {{"XDG_RUNTIME_DIR", runtime.string()}});
        cli.write("trust-pw-1\n");
        EXPECT_EQ(cli.finish(), 1) << cli.err;
        EXPECT_NE(cli.err.find(c.says), std::string::npos) << cli.err;
        std::string got;
        if (server > 0) {
            char buf[4096];
            // Reads until the server exits and so closes the last write end of the pipe.
            for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
            ::close(ends[0]);
            int status = 0;
            ::waitpid(server, &status, 0);
            // Without this check a server that failed to start would also have received nothing,
            // and the case would pass without having tested the tool.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's server did not run";
        } else {
            got = received.get();
        }
        // A bare connection is allowed; what counts is that not one byte, of a hello or of the
        // password, was sent.
        EXPECT_EQ(got, "") << "the tool sent something";
    }
}

// run puts the item's secret in the command's environment and answers
// with the command's exit code.
TEST_F(CliProcessTest, RunPassesTheSecretInTheEnvironment) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* says;
    };
    // A command that runs decides the exit code, here 7 and 0. Otherwise the tool's own codes
    // apply: 2 for a bad command line, 1 for an item or field it cannot find, 127 for a program it
    // cannot start.
    const Case cases[] = {
        {"the password by default",
         {"run", "github", "--", "sh", "-c", "printf %s \"$PELMORA_SECRET\"; exit 7"}, 7, "gh-secret", ""},
        {"another field and variable",
         {"run", "GitHub", "--field", "username", "--env", "WHO", "--", "sh", "-c", "printf %s \"$WHO\""}, 0, "alice", ""},
        {"no command", {"run", "github"}, 2, "", "command after --"},
        {"a bad variable name", {"run", "github", "--env", "A=B", "--", "true"}, 2, "", "not an environment"},
        {"no such field", {"run", "github", "--field", "pin", "--", "true"}, 1, "", "no field \"pin\""},
        {"no such item", {"run", "nothing", "--", "true"}, 1, "", "no item"},
        {"no such program", {"run", "github", "--", "/nonexistent/program"}, 127, "", "cannot run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess cli(kCliPath, c.args, env());
        EXPECT_EQ(cli.finish(), c.code) << cli.err;
        EXPECT_EQ(cli.out, c.out);
        // An empty says is found at position 0, so it demands nothing of the error output.
        EXPECT_NE(cli.err.find(c.says), std::string::npos) << cli.err;
        EXPECT_EQ(cli.err.find("gh-secret"), std::string::npos) << cli.err;
    }
}

// The completion script loads in bash and completes the tool's commands and
// options.
TEST(CliCompletionsTest, TheBashScriptLoadsAndCompletes) {
    pelmora::core::testing::TempDir dir;
    // With no env entries the tool is not pointed at a served core; printing a script does without
    // one.
    ChildProcess bash(kCliPath, {"completions", "bash"}, {});
    ASSERT_EQ(bash.finish(), 0) << bash.err;
    const auto script = dir.path() / "pelmora.bash";
    std::ofstream(script) << bash.out;
    // bash -n only parses the script; the second bash sources it and plays the part of the shell's
    // completion by filling COMP_WORDS and COMP_CWORD by hand. Word 1, "cr", must complete to
    // create, and word 3, "--pa", to --password.
    const std::string check = "bash -n '" + script.string() + "' && bash -c 'source \"" + script.string() +
                              "\"; complete -p pelmora; COMP_WORDS=(pelmora cr); COMP_CWORD=1; _pelmora; "
                              "echo \"${COMPREPLY[*]}\"; COMP_WORDS=(pelmora edit x --pa); COMP_CWORD=3; _pelmora; "
                              "echo \"${COMPREPLY[*]}\"'";
    ChildProcess shell("/bin/sh", {"-c", check}, {});
    ASSERT_EQ(shell.finish(), 0) << shell.err;
    EXPECT_EQ(shell.out, "complete -F _pelmora pelmora\ncreate\n--password\n");

    for (const auto& [name, start] : std::vector<std::pair<std::string, std::string>>{
             {"zsh", "#compdef pelmora"}, {"fish", "# fish completion"}}) {
        ChildProcess other(kCliPath, {"completions", name}, {});
        EXPECT_EQ(other.finish(), 0) << name;
        // rfind from position 0 can find start only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(other.out.rfind(start, 0), 0u) << other.out;
        EXPECT_NE(other.out.find("run"), std::string::npos) << name;
    }
    ChildProcess unknown(kCliPath, {"completions", "tcsh"}, {});
    EXPECT_EQ(unknown.finish(), 2);
}

// Every place at the core taken: the tool says the core is busy, not locked.
TEST_F(CliProcessTest, SaysWhenPelmoraIsBusy) {
    std::vector<int> taken;
    // Takes the sixteen places one by one, waiting for each greeting, so they are surely held when
    // the tool tries.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, served.socket().c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Greeted, so they keep their places past the hello limit.
        const auto hello = CoreConnection::frame(R"({"type":"hello","version":1})");
        ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
        char head[4];
        // The greeting is a 4-byte length and its body; MSG_WAITALL keeps recv from answering with
        // only a part of either.
        ASSERT_EQ(::recv(fd, head, 4, MSG_WAITALL), 4);
        std::uint32_t n = 0;
        std::memcpy(&n, head, 4);
        std::string body(n, '\0');
        ASSERT_EQ(::recv(fd, body.data(), n, MSG_WAITALL), static_cast<ssize_t>(n));
        taken.push_back(fd);
    }
    ChildProcess cli(kCliPath, {"list"}, env());
    EXPECT_EQ(cli.finish(), 1) << cli.err;
    EXPECT_NE(cli.err.find("busy"), std::string::npos) << cli.err;
    // A busy core must not send the user off to unlock it.
    EXPECT_EQ(cli.err.find("locked"), std::string::npos) << cli.err;
    for (const int fd : taken) ::close(fd);
}

// The kernel separates the arguments with zero bytes, hence the binary read into a string, which
// can hold them.
std::string commandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A password on the command line is readable by every local user for as
// long as the tool waits; the tool blanks it at once and says so, and the
// forms that ask for it never put it there.
TEST_F(CliProcessTest, APasswordNeverStaysOnTheCommandLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        bool warns;
    };
    // Each password contains "-pw-", so one search finds whichever was used. The piped ones end in
    // a newline, in CR LF or in nothing, and the tool has to store them without the line end.
    const Case cases[] = {
        {"literal", {"create", "Bank", "--password", "literal-pw-1", "--url", "https://bank.example"}, "", true},
        {"dash", {"create", "Bank", "--password", "-", "--url", "https://bank.example"}, "piped-pw-2\n", false},
        {"no value before another option", {"create", "Bank", "--password", "--url", "https://bank.example"},
         "piped-pw-3\r\n", false},
        {"no value at the end", {"edit", "GitHub", "--password"}, "piped-pw-4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess cli(kCliPath, c.args, env());
        ASSERT_TRUE(cli.write(c.input));
        cli.closeInput();
        const auto confirm = served.waitForConfirm();
        ASSERT_TRUE(confirm) << cli.err;
        // The tool waits for the answer now.
        const auto cmdline = commandLineOf(cli.pid());
        // Guards the next check, which an empty or foreign command line would pass as well.
        ASSERT_NE(cmdline.find(c.args[1]), std::string::npos) << "not the tool's command line: " << cmdline;
        EXPECT_EQ(cmdline.find("-pw-"), std::string::npos) << cmdline;
        callCore<ops::ResolveCliConfirm>(served.core, confirm->id, true);
        EXPECT_EQ(cli.finish(), 0) << cli.err;
        // The warning must appear exactly when the password was an argument, so its presence is
        // compared with warns and checked both ways.
        EXPECT_EQ(cli.err.find("can be seen by other programs") != std::string::npos, c.warns) << cli.err;
        EXPECT_EQ(cli.err.find("-pw-"), std::string::npos) << cli.err;

        ChildProcess read(kCliPath, {"get", c.args[1], "--field", "password"}, env());
        EXPECT_EQ(read.finish(), 0) << read.err;
        // Ten characters are the password without its line end: "piped-pw-3\r\n" gives
        // "piped-pw-3".
        const std::string expected = c.input.empty() ? "literal-pw-1" : c.input.substr(0, 10);
        EXPECT_EQ(read.out, expected + "\n");
        // Bank is removed so the next case creates it afresh and get finds a single item of that
        // title.
        if (c.args[0] == "create") {
            ChildProcess remove(kCliPath, {"delete", "Bank"}, env());
            const auto gone = served.waitForConfirm();
            ASSERT_TRUE(gone);
            callCore<ops::ResolveCliConfirm>(served.core, gone->id, true);
            EXPECT_EQ(remove.finish(), 0) << remove.err;
        }
    }
    ChildProcess empty(kCliPath, {"create", "Bank", "--password", "-"}, env());
    empty.closeInput();
    EXPECT_EQ(empty.finish(), 2);
    EXPECT_NE(empty.err.find("no password was given"), std::string::npos) << empty.err;
}

}  // namespace
}  // namespace pelmora::cli::testing

namespace pelmora::cli::testing {
namespace {

// Runs the tool with its standard output on a new terminal (the output read
// from the terminal's other side) and its standard error on a pipe.
struct TerminalRun {
    // Stays -1 when the terminal could not be set up or a signal ended the tool.
    int code = -1;
    std::string out;
};
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
    // Copied at once, as ptsname answers a buffer that its next call may overwrite.
    const std::string slave = ::ptsname(master);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{kCliPath};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // Only the child opens the terminal's own side, so reading master fails once the tool is gone,
    // which ends the loop below.
    if (pid == 0) {
        const int terminal = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (terminal < 0) ::_exit(126);
        termios raw{};
        ::tcgetattr(terminal, &raw);
        // With OPOST on, the terminal could turn "\n" into "\r\n", and the exact comparison of the
        // note's lines would fail.
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // what the tool writes, byte for byte
        ::tcsetattr(terminal, TCSANOW, &raw);
        ::dup2(terminal, 1);
        // Standard error is thrown away, so out holds standard output alone.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 2);
        ::execve(argText[0].c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20'000) <= 0) break;
        const auto n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the tool has exited
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(master);
    return run;
}

// Stored texts reach a terminal as escapes and a pipe as they are: a title
// cannot set the window title, erase a line, or turn the text around.
TEST_F(CliProcessTest, ControlCharactersReachATerminalEscaped) {
    struct Case {
        const char* name;
        std::string raw;
        std::string escaped;
    };
    const Case cases[] = {
        {"a window-title sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"an erase-line sequence", "\x1b[2K", "\\x1b[2K"},
        {"a line break and a carriage return", "a\nb\rc", "a\\x0ab\\x0dc"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"a C1 control sequence introducer", "\xc2\x9b" "31m", "\\u009b31m"},
        {"a right-to-left override", "abc\xe2\x80\xae" "fdp.exe", "abc\\u202efdp.exe"},
        {"an isolate and a mark", "\xe2\x81\xa6x\xe2\x80\x8f", "\\u2066x\\u200f"},
        {"a line separator", "a\xe2\x80\xa8" "b", "a\\u2028b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = "T " + c.raw;
        const auto id = served.createLogin(title, "u " + c.raw, "pw", "https://example.com");
        struct Command {
            const char* name;
            std::vector<std::string> args;
        };
        // list finds the item by its site and get by its id, so the odd title never has to be
        // given as an argument.
        for (const Command& command : {Command{"list", {"list", "example"}}, Command{"get", {"get", id}}}) {
            SCOPED_TRACE(command.name);
            const auto shown = runOnTerminal(command.args, env());
            EXPECT_EQ(shown.code, 0);
            EXPECT_NE(shown.out.find("T " + c.escaped), std::string::npos) << shown.out;
            EXPECT_EQ(shown.out.find(c.raw), std::string::npos) << "raw on the terminal";
            ChildProcess piped(kCliPath, command.args, env());
            EXPECT_EQ(piped.finish(), 0) << piped.err;
            EXPECT_NE(piped.out.find(title), std::string::npos) << "a pipe gets the text as stored";
        }
        // Removed so the next case's list shows only its own item.
        callCore<ops::DeleteItem>(served.core, id, wire::OptString{});
    }
    // A field asked for alone keeps its lines, and only its lines.
    wire::ItemInput input;
    input.title = "Codes";
    input.body = wire::ItemBodyDto::SecureNote{"one\ntwo\x1b[2K"};
    const auto note = callCore<ops::CreateItem>(served.core, input, wire::OptString{}).id;
    const auto field = runOnTerminal({"get", note, "--field", "content"}, env());
    // The newline inside the note comes through as a newline while the escape byte is spelled out;
    // the last newline is the tool's own.
    EXPECT_EQ(field.out, "one\ntwo\\x1b[2K\n");
}

TEST_F(CliProcessTest, AnOptionsValueIsNeverRepeated) {
    // The form with = is no option of the tool, yet its value may be a real password, so the
    // message may name only the part before the sign.
    ChildProcess cli(kCliPath, {"create", "Bank", "--password=hunter2-value"}, env());
    EXPECT_EQ(cli.finish(), 2);
    EXPECT_NE(cli.err.find("unknown option --password"), std::string::npos) << cli.err;
    EXPECT_EQ(cli.err.find("hunter2"), std::string::npos) << cli.err;
}

// The secret never goes where the loader, the C library or a shell acts on
// it (a preload that cannot be opened is printed by the loader, name and all).
TEST_F(CliProcessTest, RunRefusesVariablesThatChangeHowProgramsRun) {
    struct Case {
        const char* name;
        int code;
        const char* says;
    };
    // The accepted names include near misses: LDAP_PASSWORD begins with LD but not with LD_, and
    // ENVIRONMENT only begins with ENV. A test by a looser prefix would refuse them.
    const Case cases[] = {
        {"LD_PRELOAD", 2, "changes how programs"}, {"LD_LIBRARY_PATH", 2, "changes how programs"},
        {"LD_AUDIT", 2, "changes how programs"},   {"BASH_ENV", 2, "changes how programs"},
        {"ENV", 2, "changes how programs"},        {"GCONV_PATH", 2, "changes how programs"},
        {"PATH", 2, "changes how programs"},       {"API_TOKEN", 0, ""},
        {"LDAP_PASSWORD", 0, ""},                  {"ENVIRONMENT", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess cli(kCliPath, {"run", "github", "--env", c.name, "--", "sh", "-c", "true"}, env());
        EXPECT_EQ(cli.finish(), c.code) << cli.err;
        EXPECT_NE(cli.err.find(c.says), std::string::npos) << cli.err;
        EXPECT_EQ(cli.err.find("gh-secret"), std::string::npos) << cli.err;
    }
}

// The tool at its password prompt on a terminal of its own, as a person
// runs it: the terminal is its controlling terminal, so Ctrl+C there is a
// SIGINT from the terminal itself. `slave` stays open here to read the
// terminal's settings after the tool has gone.
struct PromptTerminal {
    int master = -1;
    int slave = -1;
    pid_t pid = -1;

    // Leaves pid at -1 when the pseudo-terminal cannot be set up, which the test asserts on. execv
    // hands on the test's own environment, so the tool is not pointed at the served core; the test
    // ends it at its prompt.
    explicit PromptTerminal(const std::vector<std::string>& args) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        const std::string name = ::ptsname(master);
        slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::vector<std::string> argText{kCliPath};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            // A session leader without a terminal, made by setsid above, may take this one as its
            // controlling terminal; without that, a Ctrl+C written to master would not signal the
            // tool.
            const int terminal = ::open(name.c_str(), O_RDWR);
            if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(126);
            for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
            ::execv(argText[0].c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~PromptTerminal() {
        // endingSignal sets pid to -1 once it has waited for the child, so a pid that may have
        // been reused is not killed here.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (const int fd : {master, slave}) {
            if (fd >= 0) ::close(fd);
        }
    }
    PromptTerminal(const PromptTerminal&) = delete;
    PromptTerminal& operator=(const PromptTerminal&) = delete;

    // What the terminal shows, read until it holds `text` (or 10 s pass).
    std::string readUntil(const std::string& text) {
        std::string shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Answers what it has when time runs out, so callers look for the text themselves.
        while (shown.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const auto n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            shown.append(buffer, static_cast<std::size_t>(n));
        }
        return shown;
    }
    // How the tool ended: the signal that ended it, or -1.
    int endingSignal() {
        int status = 0;
        // Waits without a limit. A normal exit gives -1, so it cannot pass for a signal.
        const pid_t ended = ::waitpid(pid, &status, 0);
        pid = -1;
        return ended > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
};

// Ending the tool at its password prompt (Ctrl+C, or a TERM or HUP) leaves
// the terminal as it found it: what the person types next is shown.
TEST_F(CliProcessTest, EndingThePasswordPromptGivesTheTerminalItsEchoBack) {
    struct Case {
        const char* name;
        int signal;
        bool typed;  // sent as the person's Ctrl+C, else by kill()
    };
    const Case cases[] = {
        {"Ctrl+C", SIGINT, true},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PromptTerminal terminal({"create", "Bank", "--password", "-"});
        ASSERT_GE(terminal.slave, 0);
        ASSERT_GT(terminal.pid, 0);
        // The settings before the prompt, with echo on, are the reference for the comparison at
        // the end.
        termios before{};
        ASSERT_EQ(::tcgetattr(terminal.slave, &before), 0);
        ASSERT_TRUE(before.c_lflag & ECHO);
        // The prompt text is awaited first, because the settings read next only mean something
        // once the tool is asking for the password.
        ASSERT_NE(terminal.readUntil("Password: ").find("Password: "), std::string::npos);
        termios prompting{};
        ASSERT_EQ(::tcgetattr(terminal.slave, &prompting), 0);
        EXPECT_FALSE(prompting.c_lflag & ECHO) << "the prompt echoes the password";

        // Half a password typed, then the tool is stopped.
        ASSERT_EQ(::write(terminal.master, "hunt", 4), 4);
        if (c.typed) {
            // Byte 3 is the terminal's interrupt character; the line discipline turns it into
            // SIGINT for the foreground process group.
            ASSERT_EQ(::write(terminal.master, "\x03", 1), 1);
        } else {
            // The pty hands written bytes to the line discipline on a later
            // turn of the kernel's work queue; a signal sent before then would
            // flush nothing and the bytes would arrive after the restore.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(terminal.pid, c.signal);
        }
        // The tool must die of the signal itself, not exit with a code after handling it, so that
        // its parent can see it was interrupted.
        EXPECT_EQ(terminal.endingSignal(), c.signal);

        termios after{};
        ASSERT_EQ(::tcgetattr(terminal.slave, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO) << "the terminal was left without echo";
        // The whole set of local flags is compared, since echo alone would miss another flag left
        // changed.
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        // The person's next command shows as they type it, and nothing of
        // the half-typed password is left to run as one.
        ASSERT_EQ(::write(terminal.master, "ls\n", 3), 3);
        const auto shown = terminal.readUntil("ls");
        EXPECT_NE(shown.find("ls"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("hunt"), std::string::npos) << shown;
        char pending[64];
        // The line is read as the next program on the terminal would get it: with "hunt" still
        // queued it would be "huntls\n". A failed read counts as empty.
        const auto waiting = ::read(terminal.slave, pending, sizeof pending);
        EXPECT_EQ(std::string(pending, static_cast<std::size_t>(std::max<ssize_t>(waiting, 0))), "ls\n");
    }
}

}  // namespace
}  // namespace pelmora::cli::testing
