/*
 * Matches questions sent to browser extensions with answers that arrive on other calls. request
 * files a pending entry, sends its id over the chosen link and sleeps on the condition variable
 * until deliver, detach or cancelPending marks the entry done, or time runs out. One mutex guards
 * links and pending entries, and only request removes an entry, so the others may mark it without
 * pulling it from under the waiter.
 */
#include "vault_core/tools/tab_origin_broker.h"

#include <algorithm>

#include "vault_core/tools/origin.h"

namespace pelmora::core::tools {

void TabOriginBroker::attach(LinkId link, std::string browser, Send send) {
    std::lock_guard lock(mutex_);
    // Attaching a known id again replaces its link and makes it the newest.
    links_[link] = Link{std::move(browser), std::move(send), ++attachCount_};
}

void TabOriginBroker::detach(LinkId link) {
    std::lock_guard lock(mutex_);
    links_.erase(link);
    bool any = false;
    for (auto& [id, p] : pending_) {
        if (p.link == link && !p.done) {
            p.done = true;
            any = true;
        }
    }
    if (any) answered_.notify_all();
}

bool TabOriginBroker::hasLinks() const {
    std::lock_guard lock(mutex_);
    return !links_.empty();
}

std::optional<std::string> TabOriginBroker::request(const std::optional<std::string>& browser,
                                                    std::chrono::milliseconds wait) {
    // A wait of 30000 ms becomes 2000, and a negative one becomes 0, which returns below without
    // asking.
    wait = std::clamp(wait, std::chrono::milliseconds(0), kMaxWait);
    std::unique_lock lock(mutex_);
    // The most recently connected extension of the named browser.
    const Link* chosen = nullptr;
    LinkId chosenId = 0;
    for (const auto& [id, link] : links_) {
        if (browser && link.browser != *browser) continue;
        if (!chosen || link.attachedOrder > chosen->attachedOrder) {
            chosen = &link;
            chosenId = id;
        }
    }
    if (!chosen || wait.count() == 0) return std::nullopt;

    const auto requestId = nextRequest_++;
    pending_[requestId] = Pending{chosenId, false, std::nullopt};
    // A copy, because once the lock is released detach may erase the link that chosen points to.
    const Send send = chosen->send;
    // send may call deliver before it returns, and deliver takes this mutex. An answer that early
    // isn't lost: wait_for tests done before it sleeps.
    lock.unlock();
    send(requestId);
    lock.lock();
    answered_.wait_for(lock, wait, [&] { return pending_.at(requestId).done; });
    auto result = std::move(pending_.at(requestId).origin);
    pending_.erase(requestId);
    return result;
}

void TabOriginBroker::cancelPending() {
    std::lock_guard lock(mutex_);
    bool any = false;
    for (auto& [id, p] : pending_) {
        if (!p.done) {
            p.done = true;
            any = true;
        }
        // Also drops an origin already delivered but not yet picked up by its waiter.
        p.origin.reset();
    }
    if (any) answered_.notify_all();
}

void TabOriginBroker::deliver(LinkId link, std::uint64_t requestId, std::optional<std::string> origin) {
    // Only a web origin is passed on; anything else (a browser's own pages,
    // garbage) reads as no origin.
    if (origin) origin = originOf(*origin);
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(requestId);
    if (it == pending_.end() || it->second.link != link || it->second.done) return;
    it->second.done = true;
    it->second.origin = std::move(origin);
    answered_.notify_all();
}

}  // namespace pelmora::core::tools
