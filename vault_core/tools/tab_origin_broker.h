// Asks a connected browser extension for the origin of its active tab and
// waits a short, bounded time for the answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace pelmora::core::tools {

class TabOriginBroker {
public:
    using LinkId = std::uint64_t;
    // Sends one request to an extension; must not block.
    using Send = std::function<void(std::uint64_t requestId)>;

    static constexpr std::chrono::milliseconds kMaxWait{2000};

    void attach(LinkId link, std::string browser, Send send);
    void detach(LinkId link);
    bool hasLinks() const;

    // Nothing at once when no extension (of that browser, when one is named)
    // is connected; otherwise waits at most `wait` (capped at kMaxWait).
    std::optional<std::string> request(const std::optional<std::string>& browser, std::chrono::milliseconds wait);

    // Ends every wait at once with no origin (the core locked); links stay.
    void cancelPending();

    // An extension's answer; answers to unknown or finished requests are
    // dropped, and so are texts that cannot be an origin.
    void deliver(LinkId link, std::uint64_t requestId, std::optional<std::string> origin);

private:
    struct Link {
        std::string browser;
        Send send;
        std::uint64_t attachedOrder = 0;
    };
    struct Pending {
        LinkId link = 0;
        bool done = false;
        std::optional<std::string> origin;
    };

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::map<LinkId, Link> links_;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t nextRequest_ = 1;
    std::uint64_t attachCount_ = 0;
};

}  // namespace pelmora::core::tools
