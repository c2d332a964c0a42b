// A one-shot reply port: one per call, delivering exactly one reply to the
// event loop of the thread that made the call.
//
// The 64-bit port the core receives is a handle, never reused, that names the
// port in a table of live calls. The one post function looks the handle up:
// a reply for a call that is gone, a second reply or a made-up handle finds
// nothing and is dropped, so no post can reach freed memory.
#pragma once

#include "bridge_wire/core_abi.h"
#include "bridge_wire/wire_types.h"

#include "platform/async/completer.h"

#include <QObject>

#include <exception>
#include <memory>
#include <vector>

namespace pelmora::bridge {

class ReplyPortOwner;
struct ReplyPortLink;

class ReplyPort final : public QObject {
    Q_OBJECT
public:
    // Enters the table of live calls under a fresh handle.
    explicit ReplyPort(QObject* parent = nullptr);
    // Leaves the table; a call still waiting fails with StateError.
    ~ReplyPort() override;

    std::int64_t handle() const { return handle_; }
    // Completed with the reply's bytes, on this port's thread.
    const async::Completer<wire::Bytes>& reply() const { return reply_; }

    // What the core posts every reply with; callable from any thread.
    static PelmoraPostFn postFunction();

private:
    friend bool postToPort(std::int64_t port, const PelmoraMessage* message) noexcept;
    friend class ReplyPortOwner;
    void deliver(wire::Bytes bytes);

    std::int64_t handle_;
    async::Completer<wire::Bytes> reply_;
    std::shared_ptr<ReplyPortLink> link_;
    ReplyPortOwner* owner_ = nullptr;
    bool delivered_ = false; // its reply came, so it left the table then
};

// The parent of one API's reply ports. A port whose reply was delivered is
// deleted at the owner's next call or delivery, when nothing of it is left on
// the stack, rather than by an event of its own.
class ReplyPortOwner final : public QObject {
    Q_OBJECT
public:
    ReplyPortOwner() = default;
    ~ReplyPortOwner() override;

    // Makes the port a child of this owner.
    void adopt(ReplyPort* port);
    void deleteDelivered();
    // Its ports still waiting for their reply.
    int waiting() const;

private:
    friend class ReplyPort;
    std::vector<ReplyPort*> deliveredPorts_;
};

} // namespace pelmora::bridge
