/*
 * Builds the message texts of two exceptions, which also keep the raw reply or panic text for
 * whoever catches them.
 */
#include "bridge_wire/wire_errors.h"

namespace pelmora::wire {

std::string byteListText(const Bytes& bytes)
{
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ", ";
        text += std::to_string(bytes[i]);
    }
    text += ']';
    return text;
}

// The base class is initialised before reply_, so the message is formatted while reply still holds
// its bytes; only then are they moved.
UndecodableErrorReply::UndecodableErrorReply(Bytes reply)
    : BridgeException("an error reply arrived for an operation that has no error decoder: " + byteListText(reply))
    , reply_(std::move(reply))
{
}

PanicException::PanicException(std::string message)
    : std::runtime_error("PanicException(" + message + ")")
    , message_(std::move(message))
{
}

} // namespace pelmora::wire
