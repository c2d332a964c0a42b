// Where every operation of the core plugs in: one handler per function id.
// A handler reads its request payload and returns its encoded result; it
// reports failure by throwing CoreError (or anything else, which becomes an
// internal error). The dispatcher frames the reply: success, error (for
// operations with an error decoder) or panic (for the others).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core {

// What the dispatcher knew of a call when it arrived.
struct CallInfo {
    // The session's count of lock requests then (Session::lockEpoch).
    std::uint64_t lockEpoch = 0;
    // Wipes and frees the request once its arguments are decoded, so a large
    // one (a backup's text) is not held twice while the operation runs. The
    // request must not be read after it. Unset when the caller keeps the request.
    std::function<void()> releaseRequest;
};

class OperationRegistry {
public:
    using Handler = std::function<std::string(std::string_view request)>;
    using CallHandler = std::function<std::string(std::string_view request, const CallInfo& call)>;

    struct Entry {
        std::string name;
        bool hasErrorDecoder = true;
        CallHandler handler;
    };

    // Replaces any handler registered for the id before.
    void add(std::int32_t funcId, std::string name, bool hasErrorDecoder, Handler handler);
    void add(std::int32_t funcId, std::string name, bool hasErrorDecoder, CallHandler handler);
    std::optional<Entry> find(std::int32_t funcId) const;
    bool contains(std::int32_t funcId) const;

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, Entry> entries_;
};

} // namespace pelmora::core
