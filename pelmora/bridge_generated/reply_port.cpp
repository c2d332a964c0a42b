#include "pelmora/bridge_generated/reply_port.h"

#include "pelmora/bridge_generated/bridge_errors.h"

#include "bridge_wire/wipe.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <unordered_map>
#include <utility>

namespace pelmora::bridge {

namespace {

// The calls waiting for a reply, by handle. The post function is a plain C
// function the core calls without any context, so this table is the one
// piece of the client shared by the whole process. It is never destroyed:
// a core that outlives the client's statics finds an empty table, not a
// dead one. Its lock is held only to find or enter a call.
struct LiveCalls {
    std::mutex mutex;
    std::int64_t next = 1;
    std::unordered_map<std::int64_t, std::shared_ptr<ReplyPortLink>> ports;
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

// A live call's way to its port, handed from the table to the core thread that
// posts its reply: the port is reached under the link's own lock, so a port
// going away waits at most for a delivery to itself that is under way.
struct ReplyPortLink {
    std::mutex mutex;
    ReplyPort* port = nullptr; // none once the port is gone
};

ReplyPort::ReplyPort(QObject* parent) : QObject(parent), link_(std::make_shared<ReplyPortLink>())
{
    link_->port = this;
    auto& calls = liveCalls();
    std::lock_guard lock(calls.mutex);
    handle_ = calls.next++;
    calls.ports.emplace(handle_, link_);
}

ReplyPort::~ReplyPort()
{
    // A delivered port was reached for the last time when its reply was posted.
    if (!delivered_) {
        {
            auto& calls = liveCalls();
            std::lock_guard lock(calls.mutex);
            calls.ports.erase(handle_);
        }
        // A delivery under way finishes first; a later one finds no port.
        std::lock_guard lock(link_->mutex);
        link_->port = nullptr;
    }
    // A reply already queued to this object is discarded with it (and wiped).
    reply_.failWith(StateError("ZavixBridge was closed before the vault core replied"));
}

void ReplyPort::deliver(wire::Bytes bytes)
{
    delivered_ = true;
    // Ports delivered before this one have left the stack by now.
    if (owner_)
        owner_->deleteDelivered();
    // The resumed call may close the bridge that owns this port, so nothing
    // of the port is touched once it runs but through a guard.
    const QPointer<ReplyPort> self(this);
    const async::Completer<wire::Bytes> reply = reply_;
    reply.complete(std::move(bytes));
    if (!self)
        return;
    // Not now: the resumed call may still be unwinding through it.
    if (owner_)
        owner_->deliveredPorts_.push_back(this);
    else
        deleteLater();
}

ReplyPortOwner::~ReplyPortOwner()
{
    // The delivered ports are still children: deleted with the rest.
    deliveredPorts_.clear();
}

void ReplyPortOwner::adopt(ReplyPort* port)
{
    port->setParent(this);
    port->owner_ = this;
}

int ReplyPortOwner::waiting() const
{
    int n = 0;
    for (const ReplyPort* port : findChildren<ReplyPort*>(Qt::FindDirectChildrenOnly))
        n += port->delivered_ ? 0 : 1;
    return n;
}

void ReplyPortOwner::deleteDelivered()
{
    const std::vector<ReplyPort*> ports = std::exchange(deliveredPorts_, {});
    for (ReplyPort* port : ports)
        delete port;
}

// Runs on a thread of the core: copies the reply and queues it to the port's
// own thread. Nothing may throw across the C boundary.
bool postToPort(std::int64_t port, const PelmoraMessage* message) noexcept
{
    if (!message || (message->len && !message->data))
        return false;
    try {
        std::shared_ptr<ReplyPortLink> link;
        {
            auto& calls = liveCalls();
            std::lock_guard lock(calls.mutex);
            const auto it = calls.ports.find(port);
            if (it == calls.ports.end())
                return false; // not a live call: dropped
            // One reply per call: a second post finds nothing.
            link = std::move(it->second);
            calls.ports.erase(it);
        }
        ReplyInTransit reply(wire::Bytes(message->data, message->data + message->len));
        // Queued under the link's lock, so the port cannot be destroyed in
        // between; once it is, Qt discards the queued delivery with it.
        std::lock_guard lock(link->mutex);
        ReplyPort* target = link->port;
        if (!target)
            return false; // its bridge closed meanwhile: dropped
        return QMetaObject::invokeMethod(
            target, [target, reply = std::move(reply)]() mutable { target->deliver(std::move(reply.bytes)); },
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
