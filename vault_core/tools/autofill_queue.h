// Items queued for the browser extension to fill. Each entry is bound to the
// origin of the URL it was queued for, is taken at most once, and expires.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/tools/origin.h"

namespace pelmora::core::tools {

struct AutofillEntry {
    std::string token;
    std::string itemId;
    std::string origin;
    std::int64_t expiresAtMs = 0;
};

class AutofillQueue {
public:
    AutofillQueue(std::function<std::int64_t()> nowMs, std::int64_t ttlMs = 60'000, std::size_t capacity = 16);

    // Throws ToolError(invalidInput) for a bad id or URL. A newer entry for
    // the same origin replaces the older one. Answers the entry's token.
    std::string enqueue(const std::string& itemId, const std::string& url);

    // Removes and answers the live entry for exactly this origin.
    std::optional<AutofillEntry> take(std::string_view origin);

    void clear();
    std::size_t size() const;

private:
    void dropExpiredLocked();

    std::function<std::int64_t()> nowMs_;
    const std::int64_t ttlMs_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<AutofillEntry> entries_;
};

}  // namespace pelmora::core::tools
