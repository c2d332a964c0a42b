// Reply framing. A reply is one action byte and a payload read from offset 1:
// 0 success (the result), 1 error (an FfiError), 2 stream closed, 3 panic (a
// String). The client decodes with decodeReply<Op>; the core frames with the
// *Reply functions.
#pragma once

#include "bridge_wire/codec.h"
#include "bridge_wire/operations.h"

namespace pelmora::wire {

enum class ReplyAction : std::uint8_t { success = 0, error = 1, streamClosed = 2, panic = 3 };

namespace detail {
// Raises the failure a non-success reply stands for.
[[noreturn]] void throwReplyFailure(std::span<const std::uint8_t> reply, std::uint8_t action, ByteReader& payload,
                                    bool hasErrorDecoder);
} // namespace detail

// The result of a reply to Op, or the failure it carries: FfiError (with an
// error decoder), UndecodableErrorReply (without), StreamClosedError,
// PanicException, BridgeException "Unsupported message (action=<n>)", or a
// DecodeError. Bytes after the result are ignored.
template<class Op>
typename Op::Result decodeReply(std::span<const std::uint8_t> reply)
{
    ByteReader r(reply);
    const std::uint8_t action = r.getByte();
    if (action != static_cast<std::uint8_t>(ReplyAction::success))
        detail::throwReplyFailure(reply, action, r, Op::hasErrorDecoder);
    if constexpr (std::is_void_v<typename Op::Result>)
        return;
    else
        return decode<typename Op::Result>(r);
}

// Decodes a reply to operation `id` and discards the result (diagnostics,
// fuzzing). Throws std::out_of_range for an id that is never sent.
void decodeReplyFor(std::int32_t id, std::span<const std::uint8_t> reply);

// 00 followed by the result.
template<class R>
Bytes successReply(const R& result)
{
    ByteBuffer buffer;
    buffer.writer().putByte(static_cast<std::uint8_t>(ReplyAction::success));
    encode(buffer.writer(), result);
    return buffer.take();
}
Bytes successReply();
// 01 followed by the error.
Bytes errorReply(const FfiError& error);
// 03 followed by the text.
Bytes panicReply(std::string_view message);

} // namespace pelmora::wire
