#include "pelmora/bridge_generated/reply_port.h"

#include "pelmora/bridge_generated/bridge_errors.h"

#include "bridge_wire/wipe.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <unordered_map>

namespace pelmora::bridge {

namespace {

// The calls waiting for a reply, by handle. The post function is a plain C
// function the core calls without any context, so this table is the one
// piece of the client shared by the whole process. It is never destroyed:
// a core that outlives the client's statics finds an empty table, not a
// dead one.
struct LiveCalls {
    std::mutex mutex;
    std::int64_t next = 1;
    std::unordered_map<std::int64_t, ReplyPort*> ports;
};

LiveCalls& liveCalls()
{
    static LiveCalls* const calls = new LiveCalls;
    return *calls;
}

// A reply on its way to the caller's thread: wiped wherever it ends, also
// when the event carrying it is discarded.
struct ReplyInTransit {
    wire::Bytes bytes;
    explicit ReplyInTransit(wire::Bytes b) : bytes(std::move(b)) {}
    ReplyInTransit(const ReplyInTransit&) = default;
    ReplyInTransit(ReplyInTransit&&) noexcept = default;
    ReplyInTransit& operator=(const ReplyInTransit&) = delete;
    ~ReplyInTransit() { wire::wipe(bytes); }
};

} // namespace

ReplyPort::ReplyPort(QObject* parent) : QObject(parent)
{
    auto& calls = liveCalls();
    std::lock_guard lock(calls.mutex);
    handle_ = calls.next++;
    calls.ports.emplace(handle_, this);
}

ReplyPort::~ReplyPort()
{
    {
        auto& calls = liveCalls();
        std::lock_guard lock(calls.mutex);
        calls.ports.erase(handle_);
    }
    // A reply already queued to this object is discarded with it (and wiped).
    reply_.failWith(StateError("ZavixBridge was closed before the vault core replied"));
}

void ReplyPort::deliver(wire::Bytes bytes)
{
    // The resumed call may close the bridge that owns this port, so nothing
    // of the port is touched once it runs but through a guard.
    const QPointer<ReplyPort> self(this);
    const async::Completer<wire::Bytes> reply = reply_;
    reply.complete(std::move(bytes));
    if (self)
        self->deleteLater(); // later: the resumed call may still be unwinding through it
}

// Runs on a thread of the core: copies the reply and queues it to the port's
// own thread. Nothing may throw across the C boundary.
bool postToPort(std::int64_t port, const PelmoraMessage* message) noexcept
{
    if (!message || (message->len && !message->data))
        return false;
    try {
        auto& calls = liveCalls();
        std::lock_guard lock(calls.mutex);
        const auto it = calls.ports.find(port);
        if (it == calls.ports.end())
            return false; // not a live call: dropped
        ReplyPort* target = it->second;
        // One reply per call: a second post finds nothing.
        calls.ports.erase(it);
        // Queued while the table is held, so the port cannot be destroyed in
        // between; once it is, Qt discards the queued delivery with it.
        return QMetaObject::invokeMethod(
            target,
            [target, reply = ReplyInTransit(wire::Bytes(message->data, message->data + message->len))]() mutable {
                target->deliver(std::move(reply.bytes));
            },
            Qt::QueuedConnection);
    } catch (...) {
        return false;
    }
}

PelmoraPostFn ReplyPort::postFunction()
{
    return &postToPort;
}

} // namespace pelmora::bridge
