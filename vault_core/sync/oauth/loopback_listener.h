// The redirect target of a native sign-in: an HTTP listener on 127.0.0.1 and
// a port the system picks, serving its connections side by side on one
// thread, so that connections another local user holds open cannot delay the
// browser's. Each request's target ("/path?query") goes to the handler, whose
// status and page are sent back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace pelmora::core::sync::oauth {

struct LoopbackReply {
    int status = 200;
    std::string page; // HTML
};

class LoopbackListener {
public:
    using Handler = std::function<LoopbackReply(const std::string& target)>;

    // port 0: one the system picks. Throws CoreError::io when the port
    // cannot be bound.
    explicit LoopbackListener(Handler handler, std::uint16_t port = 0);
    // Stops accepting and waits for a request being handled.
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }

    // A connection that has sent no request line by then is dropped; one
    // that has not finished its request by the second bound is too.
    static constexpr int kRequestLineMs = 1000;
    static constexpr int kRequestMs = 5000;
    // Connections held at once; a new one beyond this drops the oldest.
    static constexpr std::size_t kMaxConnections = 64;

private:
    void serve();
    // Sends the reply to a complete request head.
    void answer(int fd, std::string& head);

    Handler handler_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// The value of one query key of a request target, percent-decoded; none
// when absent.
std::optional<std::string> queryValue(const std::string& target, const std::string& key);
// The target without its query.
std::string targetPath(const std::string& target);

// A redirect address served by a listener on this computer:
// "http://127.0.0.1:<port><path>". None for any other address.
struct LoopbackAddress {
    std::uint16_t port = 0;
    std::string path;
};
std::optional<LoopbackAddress> loopbackAddress(const std::string& redirectUri);

} // namespace pelmora::core::sync::oauth
