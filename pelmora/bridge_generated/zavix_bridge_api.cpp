/*
 * Sends one encoded request to the core and returns the completer that its reply will complete. A
 * call opens a port, fills a vector allocated by the core, gives the port to ports_ and only then
 * dispatches. RequestVector ties the byte writer to the core's own allocator, because the core
 * takes the vector over at dispatch.
 */
#include "pelmora/bridge_generated/zavix_bridge_api.h"

#include "pelmora/bridge_generated/bridge_errors.h"
#include "pelmora/bridge_generated/reply_port.h"

#include <algorithm>
#include <limits>
#include <new>

namespace pelmora::bridge {

namespace {

constexpr std::uint32_t kInitialRequestBytes = 8;

// The request vector: owned by the core, grown through its resize entry.
class RequestVector final : public wire::ByteWriter::Storage {
public:
    // allocate() is static and takes the binding as an argument, so it needs nothing of the object
    // still being built.
    RequestVector(CoreBinding& binding, std::uint32_t capacity)
        : binding_(binding)
        , writer_(*this, allocate(binding, capacity), capacity)
    {
    }

    wire::ByteWriter& writer() { return writer_; }

    std::uint8_t* grow(std::uint8_t* data, std::uint32_t oldCapacity, std::uint32_t newCapacity) override
    {
        std::uint8_t* grown = binding_.resizeByteVec(data, static_cast<std::int32_t>(oldCapacity),
                                                     static_cast<std::int32_t>(newCapacity));
        // A null answer becomes bad_alloc, so the writer never carries on with a null buffer.
        if (!grown)
            throw std::bad_alloc();
        return grown;
    }

private:
    static std::uint8_t* allocate(CoreBinding& binding, std::uint32_t capacity)
    {
        std::uint8_t* bytes = binding.newByteVec(static_cast<std::int32_t>(capacity));
        if (!bytes)
            throw std::bad_alloc();
        return bytes;
    }

    CoreBinding& binding_;
    wire::ByteWriter writer_;
};

} // namespace

ZavixBridgeApi::ZavixBridgeApi(std::shared_ptr<CoreBinding> binding)
    : binding_(std::move(binding)), ports_(std::make_unique<ReplyPortOwner>())
{
}

ZavixBridgeApi::~ZavixBridgeApi() = default;

void ZavixBridgeApi::throwNotInitialised()
{
    throw StateError("ZavixBridge has not been initialised: call ZavixBridge::init first");
}

async::Completer<wire::Bytes> ZavixBridgeApi::send(std::int32_t funcId, std::size_t room,
                                                    const std::function<void(wire::ByteWriter&)>& encode)
{
    // Comes first, so a failure here leaves no port opened and no vector allocated.
    binding_->requireCallEntryPoints();
    ports_->deleteDelivered();
    auto port = std::make_unique<ReplyPort>();
    // Past the vector's limit the writer refuses the request as it grows.
    const auto capacity = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(room, kInitialRequestBytes, std::numeric_limits<std::int32_t>::max()));
    RequestVector request(*binding_, capacity);
    encode(request.writer());
    // Reply and handle are read before release() leaves `port` null.
    auto reply = port->reply();
    const std::int64_t handle = port->handle();
    // From here the port lives until its reply was delivered or this API
    // goes, and the vector is the core's, whatever happens.
    ports_->adopt(port.release());
    // Pointer and capacity are read after encoding, since growing may have replaced both.
    binding_->dispatch(funcId, handle, request.writer().data(), static_cast<std::int32_t>(request.writer().capacity()),
                       static_cast<std::int32_t>(request.writer().size()));
    return reply;
}

int ZavixBridgeApi::callsInFlight() const
{
    return ports_->waiting();
}

} // namespace pelmora::bridge
