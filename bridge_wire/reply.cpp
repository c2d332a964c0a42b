/*
 * Throws the failure that a non-success reply carries, lets a caller decode by numeric operation
 * id, and frames replies for the core. decodeReply<Op> returns successful results itself and
 * passes other actions to throwReplyFailure, with the reader already past the action byte.
 * decodeReplyFor reaches the same template through a table, so both routes raise the same
 * failures.
 */
#include "bridge_wire/reply.h"

#include <array>
#include <stdexcept>

namespace pelmora::wire {

namespace detail {

void throwReplyFailure(std::span<const std::uint8_t> reply, std::uint8_t action, ByteReader& payload,
                       bool hasErrorDecoder)
{
    switch (action) {
    case static_cast<std::uint8_t>(ReplyAction::error):
        if (hasErrorDecoder)
            throw decode<FfiError>(payload);
        // Copies the whole reply, action byte included, because the span does not own its bytes
        // and the exception outlives this call.
        throw UndecodableErrorReply(Bytes(reply.begin(), reply.end()));
    case static_cast<std::uint8_t>(ReplyAction::streamClosed):
        throw StreamClosedError();
    case static_cast<std::uint8_t>(ReplyAction::panic):
        throw PanicException(decode<std::string>(payload));
    default:
        throw BridgeException("Unsupported message (action=" + std::to_string(action) + ")");
    }
}

} // namespace detail

namespace {

using ReplyDecoder = void (*)(std::span<const std::uint8_t>);

template<class Op>
void decodeAndDiscard(std::span<const std::uint8_t> reply)
{
    if constexpr (std::is_void_v<typename Op::Result>)
        decodeReply<Op>(reply);
    else
        (void)decodeReply<Op>(reply);
}

// Built at compile time and indexed by operation id. Ids without an operation stay null, and one
// outside 0 to kMaxOperationId fails to compile.
constexpr auto kReplyDecoders = [] {
    std::array<ReplyDecoder, kMaxOperationId + 1> decoders{};
#define PELMORA_REPLY_DECODER(Type, ...) decoders[ops::Type::id] = &decodeAndDiscard<ops::Type>;
    PELMORA_OPERATIONS(PELMORA_REPLY_DECODER)
#undef PELMORA_REPLY_DECODER
    return decoders;
}();

} // namespace

void decodeReplyFor(std::int32_t id, std::span<const std::uint8_t> reply)
{
    // The range tests must come first: a negative id cast to size_t would index far past the
    // table. The null test then catches gaps between ids.
    if (id < 0 || id > kMaxOperationId || !kReplyDecoders[static_cast<std::size_t>(id)])
        throw std::out_of_range("no operation has the id " + std::to_string(id));
    kReplyDecoders[static_cast<std::size_t>(id)](reply);
}

Bytes successReply()
{
    return Bytes{static_cast<std::uint8_t>(ReplyAction::success)};
}

Bytes errorReply(const FfiError& error)
{
    ByteBuffer buffer;
    buffer.writer().putByte(static_cast<std::uint8_t>(ReplyAction::error));
    encode(buffer.writer(), error);
    return buffer.take();
}

Bytes panicReply(std::string_view message)
{
    ByteBuffer buffer;
    buffer.writer().putByte(static_cast<std::uint8_t>(ReplyAction::panic));
    encode(buffer.writer(), std::string(message));
    return buffer.take();
}

} // namespace pelmora::wire
