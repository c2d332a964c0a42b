// Failures of decoding and of reply framing. None of them carries payload
// text except the core's own panic message.
#pragma once

#include "bridge_wire/wire_types.h"

#include <stdexcept>
#include <string>

namespace pelmora::wire {

// Any failure raised while reading bytes; the value being read is discarded.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reading past the end, a negative length, an enumeration index out of range.
class RangeError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

// Malformed UTF-8 in a String, an option that must be absent but is present.
class FormatError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

// A union tag outside the union; its message is empty.
class UnimplementedError : public DecodeError {
public:
    UnimplementedError() : DecodeError("") {}
};

// The generic failure of a call: an error reply to an operation without an
// error decoder, or a reply with an unknown action byte.
class BridgeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error reply that the operation cannot decode; keeps the whole reply.
class UndecodableErrorReply : public BridgeException {
public:
    explicit UndecodableErrorReply(Bytes reply);
    const Bytes& reply() const { return reply_; }

private:
    Bytes reply_;
};

// The core panicked while running the call; what() is "PanicException(<text>)".
class PanicException : public std::runtime_error {
public:
    explicit PanicException(std::string message);
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// The core closed a stream; no operation of this client is a stream.
class StreamClosedError : public std::runtime_error {
public:
    StreamClosedError() : std::runtime_error("stream closed") {}
};

// "[1, 0, 0, 0, 0]": a byte sequence as a list of decimal values.
std::string byteListText(const Bytes& bytes);

} // namespace pelmora::wire
