// The signature-checking S3 stand-in of s3_server.py on a free loopback port,
// for the tests and the benchmarks. The tests page listings at three keys so
// continuation is exercised; a benchmark pages as S3 does, at 1 000.
#pragma once

#include "vault_core/tests/sync/dav_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace pelmora::core::testing {

class S3Server {
public:
    static constexpr char kBucket[] = "pelmora-test";
    static constexpr char kKeyId[] = "AKIDTESTSYNC";
    static constexpr char kSecret[] = "s3 secret key/with+chars";

    // Why the server cannot run here; empty when it can.
    static std::string unavailable()
    {
        if (run("command -v python3 > /dev/null") != 0)
            return "python3 is not installed";
        return {};
    }
    explicit S3Server(const std::string& script, int listPage = 3) : port_(freeLoopbackPort())
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string port = std::to_string(port_);
            const std::string page = std::to_string(listPage);
            ::execlp("python3", "python3", script.c_str(), port.c_str(), kBucket, kKeyId, kSecret, page.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!portAnswers(port_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~S3Server()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    S3Server(const S3Server&) = delete;
    S3Server& operator=(const S3Server&) = delete;

    bool up() const { return portAnswers(port_); }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int port_;
    pid_t pid_ = -1;
};

} // namespace pelmora::core::testing
