// Write requests of the command-line tool that wait for the user's answer in
// the main window. Every queued request is decided exactly once: by the user,
// or as denied when it expires unanswered.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmora::core::tools {

// One change a write makes, as the confirmation names it: the field, and its
// new value as shown (quoted and escaped); none for a secret, which is only
// said to be set or changed.
struct CliConfirmChange {
    std::string field;  // "title", "username", "password", "url", "notes" or "tags"
    std::optional<std::string> value;
};

struct CliConfirmRequest {
    std::uint64_t id = 0;
    std::string action;   // "create", "edit", "delete" or another write
    std::string summary;  // the writes, as shown to the user, in English
    // Who asks: "cli" (the command-line tool), "assistant" or "extension".
    std::string requester = "cli";
    // The parts of the summary, so the application can word it in the
    // person's language: the item's kind, its title as shown (escaped, no
    // quotes), its id (none for a new item) and the changes.
    std::string kind;
    std::string title;
    std::string itemId;
    std::vector<CliConfirmChange> changes;
};

// How the user answered: deny until the lock also refuses every later write
// of the same asker until the vault locks.
enum class CliAnswer { allow, deny, denyUntilLock };

class CliConfirmQueue {
public:
    using Decision = std::function<void(CliAnswer answer)>;

    CliConfirmQueue(std::function<std::int64_t()> nowMs, std::int64_t expireAfterMs = 120'000,
                    std::size_t capacity = 32);

    // Queues a request (its id is given here); onDecision runs once, on the
    // thread that decides. Nothing when the queue is full: the request is
    // refused and onDecision is never called.
    std::optional<std::uint64_t> submit(CliConfirmRequest request, Decision onDecision);
    std::optional<std::uint64_t> submit(std::string action, std::string summary, Decision onDecision);

    // The oldest request not handed out yet; each request is handed out once.
    std::optional<CliConfirmRequest> poll();

    // Answers a handed-out or waiting request; an unknown or already decided
    // id is ignored.
    void resolve(std::uint64_t id, CliAnswer answer);
    void resolve(std::uint64_t id, bool approve) { resolve(id, approve ? CliAnswer::allow : CliAnswer::deny); }

    // Denies every request older than the expiry.
    void expire();

    // Denies every request at once (the vault locked); askers refused until
    // the lock may ask again.
    void denyAll();

    // Whether the user chose to deny every write of this asker until the
    // vault locks.
    bool refusesUntilLock(const std::string& requester) const;

    // Takes back a request whose asker went away; it is decided by nobody.
    void withdraw(std::uint64_t id);

    // Whether the request still waits for an answer: false once it expired,
    // was withdrawn or decided, so a dialog showing it can close.
    bool waiting(std::uint64_t id);

    std::size_t pending() const;

private:
    struct Entry {
        CliConfirmRequest request;
        std::int64_t submittedAt = 0;
        bool handedOut = false;
        Decision onDecision;
    };

    std::vector<Decision> takeExpiredLocked();

    std::function<std::int64_t()> nowMs_;
    const std::int64_t expireAfterMs_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::deque<std::uint64_t> order_;
    std::vector<std::string> refusedUntilLock_;
    std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace pelmora::core::tools
