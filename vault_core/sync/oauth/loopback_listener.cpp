#include "vault_core/sync/oauth/loopback_listener.h"

#include "vault_core/core_error.h"
#include "vault_core/sync/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace pelmora::core::sync::oauth {

namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr int kReadTimeoutMs = 5000;

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    default: return "Error";
    }
}

void sendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a browser that has closed its end an error return here instead of a
        // SIGPIPE that could end the process. One send may take only part of the bytes, hence the
        // loop.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string plusAsSpace(std::string s)
{
    // Must run before percent-decoding, so that an escaped plus survives: "a+b%2Bc" becomes "a
    // b%2Bc" and then "a b+c".
    for (char& c : s)
        if (c == '+')
            c = ' ';
    return s;
}

} // namespace

std::optional<std::string> queryValue(const std::string& target, const std::string& key)
{
    const auto q = target.find('?');
    if (q == std::string::npos)
        return std::nullopt;
    std::string_view rest(target);
    rest.remove_prefix(q + 1);
    // The first matching key wins. In "/cb?code=a%2Bb&state=x", code gives "a+b"; a key without
    // '=' gives an empty string, not none.
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        if (percentDecode(plusAsSpace(std::string(pair.substr(0, eq)))) == key)
            return eq == std::string_view::npos ? std::string()
                                                 : percentDecode(plusAsSpace(std::string(pair.substr(eq + 1))));
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::string targetPath(const std::string& target) { return target.substr(0, target.find('?')); }

std::optional<LoopbackAddress> loopbackAddress(const std::string& redirectUri)
{
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!redirectUri.starts_with(prefix))
        return std::nullopt;
    const std::string rest = redirectUri.substr(prefix.size());
    const auto slash = rest.find('/');
    const std::string digits = rest.substr(0, slash);
    // At most five digits keeps stoul from overflowing or throwing; 65536 to 99999 still get
    // through and are refused by the range check below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long port = std::stoul(digits);
    if (port == 0 || port > 65535)
        return std::nullopt;
    LoopbackAddress out{static_cast<std::uint16_t>(port), slash == std::string::npos ? "/" : rest.substr(slash)};
    // targetPath cuts a request's target at '?', and browsers do not send fragments, so a path
    // holding either could not match a request.
    if (out.path.find_first_of("?#") != std::string::npos)
        return std::nullopt;
    return out;
}

LoopbackListener::LoopbackListener(Handler handler, std::uint16_t port) : handler_(std::move(handler))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        if (listenFd_ >= 0)
            ::close(listenFd_);
        throw CoreError::io<R::signInListenerFailed>();
    }
    // A fixed port is free again at once after the previous flow's listener.
    const int reuse = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    // getsockname writes the bound address back into a, which is how port 0 becomes the port the
    // system picked. The descriptors are closed by hand on failure, as the destructor does not run
    // when a constructor throws.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 8) != 0
        || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listenFd_);
        ::close(wakeFds_[0]);
        ::close(wakeFds_[1]);
        throw CoreError::io<R::signInListenerFailed>();
    }
    port_ = ntohs(a.sin_port);
    // Started last, since the thread uses the handler and the descriptors at once.
    thread_ = std::thread([this] { serve(); });
}

LoopbackListener::~LoopbackListener()
{
    const char byte = 1;
    // The byte is never read, so the pipe stays readable: it first ends a wait in answer, then the
    // next poll in serve. The descriptors are closed only after the join, while no thread can
    // still use them.
    [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &byte, 1);
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

void LoopbackListener::serve()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        answer(fd);
        ::close(fd);
    }
}

void LoopbackListener::answer(int fd)
{
    std::string head;
    // One deadline for the whole head, so a client sending a byte at a time does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0 || fds[1].revents != 0)
            return;
        char buf[2048];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        head.append(buf, static_cast<std::size_t>(n));
    }
    // "GET /target HTTP/1.1"
    const auto lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd); // carries the code: wiped below
    wipe(head);
    // For "GET /cb?code=1 HTTP/1.1" the spaces are at 3 and 14, so the target is the 10 characters
    // from 4. Other methods and lines without two spaces keep the 400 reply.
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    LoopbackReply reply{400, "<!doctype html><title>Pelmora</title><p>Bad request.</p>"};
    if (sp2 != std::string::npos && line.substr(0, sp1) == "GET") {
        // An exception leaving the thread's function would end the process, so a failing handler
        // becomes a 500 page.
        try {
            reply = handler_(line.substr(sp1 + 1, sp2 - sp1 - 1));
        } catch (...) {
            reply = {500, "<!doctype html><title>Pelmora</title><p>Sign-in failed.</p>"};
        }
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
                      std::to_string(reply.page.size()) + "\r\nConnection: close\r\n\r\n" + reply.page;
    sendAll(fd, out);
    wipe(line);
}

} // namespace pelmora::core::sync::oauth
