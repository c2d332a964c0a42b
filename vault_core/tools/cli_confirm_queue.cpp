/*
 * Holds writes in memory between the program that asks and the window where the user answers. An
 * entry lives in a map by id, while a deque of ids keeps submission order for hand-out and expiry;
 * one mutex guards both, along with the list of refused askers. Removing an entry also moves its
 * callback out, so whichever thread removes it is the one that decides it. Callbacks run after the
 * mutex is released, because one that called back into the queue would otherwise lock a
 * non-recursive mutex twice.
 */
#include "vault_core/tools/cli_confirm_queue.h"

#include <algorithm>
#include <vector>

namespace pelmora::core::tools {

CliConfirmQueue::CliConfirmQueue(std::function<std::int64_t()> nowMs, std::int64_t expireAfterMs, std::size_t capacity)
    : nowMs_(std::move(nowMs)), expireAfterMs_(expireAfterMs), capacity_(capacity) {}

// Call with mutex_ held, and run the returned callbacks only after releasing it. The clock is read
// under the mutex too, so it must not call into this queue.
std::vector<CliConfirmQueue::Decision> CliConfirmQueue::takeExpiredLocked() {
    std::vector<Decision> expired;
    const auto now = nowMs_();
    while (!order_.empty()) {
        auto it = entries_.find(order_.front());
        if (it == entries_.end()) {
            order_.pop_front();
            continue;
        }
        // The front is the oldest, so the first one still young enough ends the sweep. The limit
        // itself counts as expired: with 120000 ms, a request submitted at 1000 is kept at 120999
        // and taken at 121000.
        if (now - it->second.submittedAt < expireAfterMs_) break;
        expired.push_back(std::move(it->second.onDecision));
        entries_.erase(it);
        order_.pop_front();
    }
    return expired;
}

std::optional<std::uint64_t> CliConfirmQueue::submit(std::string action, std::string summary, Decision onDecision) {
    CliConfirmRequest request;
    request.action = std::move(action);
    request.summary = std::move(summary);
    return submit(std::move(request), std::move(onDecision));
}

std::optional<std::uint64_t> CliConfirmQueue::submit(CliConfirmRequest request, Decision onDecision) {
    std::vector<Decision> denied;
    std::optional<std::uint64_t> id;
    {
        std::lock_guard lock(mutex_);
        // Sweeping before the capacity check lets expired requests free their places for this one.
        denied = takeExpiredLocked();
        if (entries_.size() < capacity_) {
            // Overwrites whatever id the caller put in the request. A refused request uses up no
            // id.
            id = nextId_++;
            request.id = *id;
            Entry entry{std::move(request), nowMs_(), false, std::move(onDecision)};
            entries_.emplace(*id, std::move(entry));
            order_.push_back(*id);
        }
    }
    for (auto& d : denied) {
        if (d) d(CliAnswer::deny);
    }
    return id;
}

std::optional<CliConfirmRequest> CliConfirmQueue::poll() {
    std::vector<Decision> denied;
    std::optional<CliConfirmRequest> next;
    {
        std::lock_guard lock(mutex_);
        denied = takeExpiredLocked();
        for (auto id : order_) {
            auto it = entries_.find(id);
            if (it != entries_.end() && !it->second.handedOut) {
                // Marked rather than removed: the request keeps its place in the capacity and can
                // still be resolved, withdrawn or expired. The caller gets a copy for that reason.
                it->second.handedOut = true;
                next = it->second.request;
                break;
            }
        }
    }
    for (auto& d : denied) {
        if (d) d(CliAnswer::deny);
    }
    return next;
}

void CliConfirmQueue::resolve(std::uint64_t id, CliAnswer answer) {
    Decision decision;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        decision = std::move(it->second.onDecision);
        // A reference into the entry, so it must be used before the erase below.
        const auto& requester = it->second.request.requester;
        if (answer == CliAnswer::denyUntilLock &&
            std::find(refusedUntilLock_.begin(), refusedUntilLock_.end(), requester) == refusedUntilLock_.end()) {
            refusedUntilLock_.push_back(requester);
        }
        entries_.erase(it);
        order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    }
    if (decision) decision(answer);
}

void CliConfirmQueue::expire() {
    std::vector<Decision> denied;
    {
        std::lock_guard lock(mutex_);
        denied = takeExpiredLocked();
    }
    for (auto& d : denied) {
        if (d) d(CliAnswer::deny);
    }
}

// Also forgets the refused askers, but leaves nextId_ counting, so a late answer to an old id
// cannot hit a newer request.
void CliConfirmQueue::denyAll() {
    std::vector<Decision> denied;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : entries_) denied.push_back(std::move(entry.onDecision));
        entries_.clear();
        order_.clear();
        refusedUntilLock_.clear();
    }
    for (auto& d : denied) {
        if (d) d(CliAnswer::deny);
    }
}

void CliConfirmQueue::withdraw(std::uint64_t id) {
    // Declared outside the locked block so that the callback, with whatever it captured, is
    // destroyed after the mutex is released.
    Decision dropped;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        dropped = std::move(it->second.onDecision);
        entries_.erase(it);
        order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    }
}

bool CliConfirmQueue::waiting(std::uint64_t id) {
    std::vector<Decision> denied;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        // Without this sweep a request past its time would still be reported as waiting.
        denied = takeExpiredLocked();
        found = entries_.count(id) > 0;
    }
    for (auto& d : denied) {
        if (d) d(CliAnswer::deny);
    }
    return found;
}

bool CliConfirmQueue::refusesUntilLock(const std::string& requester) const {
    std::lock_guard lock(mutex_);
    return std::find(refusedUntilLock_.begin(), refusedUntilLock_.end(), requester) != refusedUntilLock_.end();
}

// Counts without sweeping, so requests past their time are included until another call removes
// them.
std::size_t CliConfirmQueue::pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace pelmora::core::tools
