// A one-shot reply port: one per call, delivering exactly one reply to the
// event loop of the thread that made the call.
//
// The 64-bit port the core receives is the address of the port object, so the
// one post function needs no registry: it queues the reply to that object,
// which lives until it has delivered. The core must post exactly once per port.
#pragma once

#include "bridge_wire/core_abi.h"
#include "bridge_wire/wire_types.h"

#include "platform/async/completer.h"

#include <QObject>

namespace pelmora::bridge {

class ReplyPort final : public QObject {
    Q_OBJECT
public:
    ReplyPort();

    std::int64_t handle() const { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(this)); }
    // Completed with the reply's bytes, on this port's thread.
    const async::Completer<wire::Bytes>& reply() const { return reply_; }

    // What the core posts every reply with; callable from any thread.
    static PelmoraPostFn postFunction();

private:
    friend bool postToPort(std::int64_t port, const PelmoraMessage* message) noexcept;
    void deliver(wire::Bytes bytes);

    async::Completer<wire::Bytes> reply_;
};

} // namespace pelmora::bridge
