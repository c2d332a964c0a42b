// An HTTP/1.1 server on loopback whose every answer a test writes itself:
// a lying, slow or endless server. Connections are served one after the
// other, each request of a kept-alive connection handed to the script, which
// writes to the socket whatever it likes (or nothing) and says whether the
// connection stays open. A server that refuses before reading (as Apache
// does a PUT into a missing folder) gets requests without their bodies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace pelmora::core::testing {

class ScriptedServer {
public:
    struct Request {
        std::string method;
        std::string target; // as sent: path and query
        std::string head;   // the header lines
        std::string body; // empty when answered before it was read
        bool early = false;
    };
    // Returns whether the connection stays open for another request. While
    // it waits, a script watches `stopping` (set when the test ends).
    using Script = std::function<bool(int fd, const Request&, const std::atomic<bool>& stopping)>;

    // Which requests the script answers as soon as their headers are in;
    // their connection closes after the answer, the body unread.
    using Early = std::function<bool(const Request&)>;

    explicit ScriptedServer(Script script, Early early = {}) : script_(std::move(script)), early_(std::move(early))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_; }

    static bool sendAll(int fd, std::string_view data)
    {
        while (!data.empty()) {
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // A whole answer with its length.
    static std::string reply(int status, std::string_view body, const std::string& headers = {})
    {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n" + headers + "\r\n" + std::string(body);
    }
    // Sleeps in small steps; false when the test ended first.
    static bool pause(const std::atomic<bool>& stopping, std::chrono::milliseconds d)
    {
        const auto until = std::chrono::steady_clock::now() + d;
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !stopping;
    }

private:
    // Waits for fd to be readable; false once the test ends.
    bool readable(int fd) const
    {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }

    void serve()
    {
        while (readable(fd_)) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string buffer;
            for (bool open = true; open;) {
                Request r;
                if (!readRequest(c, buffer, r))
                    break;
                ++requests_;
                open = script_(c, r, stopping_) && !r.early;
            }
            ::close(c);
        }
    }

    bool readRequest(int c, std::string& buffer, Request& r)
    {
        char chunk[65536];
        const auto fill = [&] {
            if (!readable(c))
                return false;
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        };
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill())
                return false;
        r.head = buffer.substr(0, end + 2);
        const std::size_t sp = r.head.find(' ');
        r.method = r.head.substr(0, sp);
        r.target = r.head.substr(sp + 1, r.head.find(' ', sp + 1) - sp - 1);
        if (early_ && early_(r)) {
            r.early = true;
            return true;
        }
        std::size_t length = 0;
        for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"})
            if (const auto at = r.head.find(name); at != std::string::npos)
                length = std::strtoul(r.head.c_str() + at + std::string_view(name).size(), nullptr, 10);
        while (buffer.size() < end + 4 + length)
            if (!fill())
                return false;
        r.body = buffer.substr(end + 4, length);
        buffer.erase(0, end + 4 + length);
        return true;
    }

    Script script_;
    Early early_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

} // namespace pelmora::core::testing
