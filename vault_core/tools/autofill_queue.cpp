/*
 * Keeps pending fills in arrival order and gives each out once, looked up by origin. Queueing and
 * taking both purge expired entries first, so a stale entry is not handed out. The clock callback
 * runs with the mutex held, so it must not call back into the queue.
 */
#include "vault_core/tools/autofill_queue.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>
#include <sodium.h>

#include "vault_core/crypto/sodium_init.h"
#include "vault_core/storage/files.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {

AutofillQueue::AutofillQueue(std::function<std::int64_t()> nowMs, std::int64_t ttlMs, std::size_t capacity)
    : nowMs_(std::move(nowMs)), ttlMs_(ttlMs), capacity_(capacity) {}

void AutofillQueue::dropExpiredLocked() {
    const auto now = nowMs_();
    // The end time itself counts as expired: queued at 1000 with a lifetime of 60000, an entry is
    // gone at 61000.
    std::erase_if(entries_, [&](const AutofillEntry& e) { return e.expiresAtMs <= now; });
}

std::string AutofillQueue::enqueue(const std::string& itemId, const std::string& url) {
    if (!files::isValidId(itemId)) {
        throw ToolError::invalidInput<R::notAValidItemId>();
    }
    auto origin = originOf(url);
    if (!origin) {
        throw ToolError::invalidInput<R::autofillOnlyHttp>();
    }
    ensureSodium();
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);

    std::lock_guard lock(mutex_);
    dropExpiredLocked();
    std::erase_if(entries_, [&](const AutofillEntry& e) { return e.origin == *origin; });
    // Runs after the same-origin entry is removed, so a replacement does not push out another
    // origin. The front is the oldest because entries are only appended.
    if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
    entries_.push_back({hex, itemId, *origin, nowMs_() + ttlMs_});
    return hex;
}

std::optional<AutofillEntry> AutofillQueue::take(std::string_view origin) {
    std::lock_guard lock(mutex_);
    dropExpiredLocked();
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const AutofillEntry& e) { return e.origin == origin; });
    if (it == entries_.end()) return std::nullopt;
    AutofillEntry entry = std::move(*it);
    entries_.erase(it);
    return entry;
}

void AutofillQueue::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// Does not purge, so expired entries still count until the next enqueue or take.
std::size_t AutofillQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace pelmora::core::tools
