#include "pelmora/bridge_generated/reply_port.h"

#include <QMetaObject>

namespace pelmora::bridge {

ReplyPort::ReplyPort() = default;

void ReplyPort::deliver(wire::Bytes bytes)
{
    reply_.complete(std::move(bytes));
    // Later: the resumed call may still be unwinding through this object.
    deleteLater();
}

// Runs on a thread of the core: copies the reply and queues it to the port's
// own thread. Nothing may throw across the C boundary.
bool postToPort(std::int64_t port, const PelmoraMessage* message) noexcept
{
    if (port == 0 || !message || (message->len && !message->data))
        return false;
    try {
        auto* target = reinterpret_cast<ReplyPort*>(static_cast<std::intptr_t>(port));
        wire::Bytes bytes(message->data, message->data + message->len);
        return QMetaObject::invokeMethod(
            target, [target, bytes = std::move(bytes)]() mutable { target->deliver(std::move(bytes)); },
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
