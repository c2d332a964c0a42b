/*
 * Turns the outcome of an operation into reply bytes. A success payload gets a zero byte in front;
 * errors and panics are encoded by the wire library and copied into a string. Core errors first
 * pass through a mapping from their kind to the wire variant.
 */
#include "vault_core/runtime/reply_frame.h"

#include "vault_core/ops/wire_glue.h"

#include "bridge_wire/reply.h"

namespace pelmora::core {

namespace {
std::string toString(wire::Bytes bytes) { return std::string(bytes.begin(), bytes.end()); }
} // namespace

wire::FfiError toFfiError(const CoreError& e)
{
    using K = CoreError::Kind;
    switch (e.kind()) {
    case K::NotUnlocked: return wire::FfiError::notUnlocked();
    case K::InvalidCredentials: return wire::FfiError::invalidCredentials();
    case K::NotFound: return wire::FfiError::notFound();
    case K::AlreadyExists: return wire::FfiError::alreadyExists();
    case K::UnsupportedSchema: return wire::FfiError::unsupportedSchema(e.schemaVersion());
    case K::VersionConflict: return wire::FfiError::versionConflict(e.stored(), e.expected());
    case K::Corrupted: return wire::FfiError::corrupted(e.what());
    case K::SyncConflict: return wire::FfiError::syncConflict();
    case K::InvalidInput: return wire::FfiError::invalidInput(e.what());
    case K::Io: return wire::FfiError::io(e.what());
    // Leaving the switch instead of returning sends a kind outside the list to the internal error
    // too.
    case K::Internal: break;
    }
    return wire::FfiError::internal(e.what());
}

std::string frameSuccess(std::string payload)
{
    // The length is given because a view made from the literal alone would end at its zero byte
    // and be empty.
    return detail::withPrefix(std::move(payload), std::string_view("\0", 1));
}

std::string frameError(const CoreError& e) { return toString(wire::errorReply(toFfiError(e))); }

std::string framePanic(std::string_view message) { return toString(wire::panicReply(message)); }

} // namespace pelmora::core
