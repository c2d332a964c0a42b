/*
 * Turns an operation id and its request bytes into one framed reply on the core's side. Handlers
 * sit in an array indexed directly by operation id; run() looks up the operation's description and
 * handler, lets the handler write into a fresh buffer, and turns whatever is thrown into a failure
 * reply whose form depends on that description. A second table, built at compile time, holds only
 * argument decoders, so a request can be decoded without any handler being registered.
 */
#include "bridge_wire/dispatch.h"

#include "bridge_wire/reasons.h"

#include <stdexcept>

namespace pelmora::wire {

namespace {

// A panic reply with an empty text, when not even a reply can be built.
Bytes lastResortReply() noexcept
{
    // Building even these five bytes allocates, which can throw; the fallback is an empty vector.
    try {
        return Bytes{static_cast<std::uint8_t>(ReplyAction::panic), 0, 0, 0, 0};
    } catch (...) {
        return {};
    }
}

Bytes failureReply(const OperationInfo& op, const FfiError& error)
{
    return op.hasErrorDecoder ? errorReply(error) : panicReply(error.toString());
}

using RequestDecoder = void (*)(std::span<const std::uint8_t>);

template<class Op>
void decodeRequestAndDiscard(std::span<const std::uint8_t> request)
{
    ByteReader r(request);
    (void)DispatchTable::decodeArgs<typename Op::Args>(r);
}

constexpr auto kRequestDecoders = [] {
    // Starts as all null, so an id inside the range that no operation uses stays null and
    // decodeRequestFor() can reject it.
    std::array<RequestDecoder, kMaxOperationId + 1> decoders{};
#define PELMORA_REQUEST_DECODER(Type, ...) decoders[ops::Type::id] = &decodeRequestAndDiscard<ops::Type>;
    PELMORA_OPERATIONS(PELMORA_REQUEST_DECODER)
#undef PELMORA_REQUEST_DECODER
    return decoders;
}();

} // namespace

DispatchTable::DispatchTable() = default;

void DispatchTable::set(std::int32_t id, RawHandler handler)
{
    // The index is not checked here: on() is the caller and passes the constant Op::id.
    handlers_[static_cast<std::size_t>(id)] = std::move(handler);
}

bool DispatchTable::handles(std::int32_t id) const
{
    // The lookup must come first, because the id may lie outside the array.
    return findOperation(id) && handlers_[static_cast<std::size_t>(id)];
}

std::vector<std::string_view> DispatchTable::missing() const
{
    std::vector<std::string_view> names;
    for (const OperationInfo& op : operations())
        if (!handlers_[static_cast<std::size_t>(op.id)])
            names.push_back(op.name);
    return names;
}

Bytes DispatchTable::run(std::int32_t id, std::span<const std::uint8_t> request) const noexcept
{
    try {
        const OperationInfo* op = findOperation(id);
        // Without a description nothing tells whether the client can decode an FfiError here, so
        // the reply is a panic.
        if (!op)
            return panicReply("no operation has the id " + std::to_string(id));
        const RawHandler& handler = handlers_[static_cast<std::size_t>(id)];
        if (!handler)
            return failureReply(*op, FfiError::internal(reason<R::operationNotInCore>(op->name).text()));
        try {
            // Local to the attempt: on() writes the success byte before calling the handler, so
            // when the handler throws, the half-written reply is dropped with this buffer.
            ByteBuffer reply;
            ByteReader reader(request);
            handler(reader, reply.writer());
            return reply.take();
        } catch (const FfiError& error) {
            // Must stand before the std::exception clause, which would also match an FfiError and
            // flatten every variant to internal.
            return failureReply(*op, error);
        } catch (const DecodeError& error) {
            return failureReply(*op, FfiError::invalidInput(reason<R::malformedRequest>(error.what()).text()));
        } catch (const std::exception& error) {
            // Not a failure of ours: its text as it came, with no id.
            return failureReply(*op, FfiError::internal(error.what()));
        } catch (...) {
            return failureReply(*op, FfiError::internal(reason<R::unknownFailure>().text()));
        }
    } catch (...) {
        // Reached when building a failure reply itself throws, for example for lack of memory.
        return lastResortReply();
    }
}

void decodeRequestFor(std::int32_t id, std::span<const std::uint8_t> request)
{
    if (id < 0 || id > kMaxOperationId || !kRequestDecoders[static_cast<std::size_t>(id)])
        throw std::out_of_range("no operation has the id " + std::to_string(id));
    kRequestDecoders[static_cast<std::size_t>(id)](request);
}

} // namespace pelmora::wire
