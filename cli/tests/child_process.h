// Runs the tool as a child process with pipes on its standard streams and an
// environment the test chooses.
#pragma once

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with pipes on its three standard streams so a test can feed it, watch its
// output while it runs and collect its exit code. The constructor forks; write, readOutput and
// waitForError talk to the running child, and finish closes its input, drains both outputs and
// reaps it. The destructor kills and reaps a child that was not finished, so it does not outlive
// its test.
extern char** environ;

namespace pelmora::cli::testing {

class ChildProcess {
public:
    // Starts program with args; env entries replace or add variables.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
        int in[2], out[2], err[2];
        // Close-on-exec keeps the child from inheriting the test's ends; if it held the write end
        // of its own input, it would never see that input end. dup2 clears the flag on 0, 1 and 2.
        // If a pipe cannot be made, pid_ stays -1 and started() is false.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            if (!env.count(name)) envText.push_back(entry);
        }
        for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
        std::vector<char*> envp;
        // Pointers are taken only once envText is complete, since growing the vector could move
        // the strings. All of this is built before fork, so the child only makes system calls
        // until execve.
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText{program};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);

        pid_ = ::fork();
        // A program that cannot be executed ends with 127, and started() is still true.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~ChildProcess() {
        // After finish the pid has been reaped and may belong to another process, so it must not
        // be killed.
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, stdout_, stderr_}) {
            if (fd >= 0) ::close(fd);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void closeInput() {
        ::close(stdin_);
        // -1 keeps finish and the destructor from closing the number again, and makes a later
        // write fail.
        stdin_ = -1;
    }
    // Exactly n bytes of standard output, or none on end or timeout.
    std::optional<std::string> readOutput(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            // Never reads past n, so what follows stays in the pipe for the next call or for
            // finish.
            const auto r = ::read(stdout_, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0) return std::nullopt;
            out.append(buf, static_cast<std::size_t>(r));
        }
        return out;
    }
    // Reads standard error into `err` until it holds text; false on end or
    // timeout.
    bool waitForError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // err keeps what earlier calls read, so a text already seen answers true at once.
        while (err.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{stderr_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const auto r = ::read(stderr_, buf, sizeof buf);
            if (r <= 0) return false;
            err.append(buf, static_cast<std::size_t>(r));
        }
        return true;
    }
    // Waits for the exit (killing it after the timeout) and collects what is
    // left of both outputs.
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        if (stdin_ >= 0) closeInput();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool outOpen = true, errOpen = true;
        // Both outputs are drained together: a child blocked on one full pipe while the other was
        // being waited on would never exit.
        while (outOpen || errOpen) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid_, SIGKILL);
                break;
            }
            pollfd p[2] = {{outOpen ? stdout_ : -1, POLLIN, 0}, {errOpen ? stderr_ : -1, POLLIN, 0}};
            if (::poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            if (p[0].revents) {
                const auto r = ::read(stdout_, buf, sizeof buf);
                if (r <= 0) outOpen = false;
                else out.append(buf, static_cast<std::size_t>(r));
            }
            if (p[1].revents) {
                const auto r = ::read(stderr_, buf, sizeof buf);
                if (r <= 0) errOpen = false;
                else err.append(buf, static_cast<std::size_t>(r));
            }
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Death by a signal is reported as a shell does it: SIGKILL, 9, gives 137.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *exitCode_;
    }

    // finish appends to both; readOutput returns its bytes without adding them to out.
    std::string out;
    std::string err;

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::optional<int> exitCode_;
};

}  // namespace pelmora::cli::testing
