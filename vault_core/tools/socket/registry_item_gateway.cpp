/*
 * Turns item calls into operations of the core and its errors into RequestError. Single-item
 * reads, creates, updates and deletes encode their arguments, look up the handler by operation id
 * in run, and decode the bytes it returns. The forEach walks skip the table and stream straight
 * from the core context to the callback. On both paths a CoreError is translated by fromCore, so
 * callers see one error type with a short code to branch on.
 */
#include "vault_core/tools/socket/registry_item_gateway.h"

#include "bridge_wire/dispatch.h"
#include "bridge_wire/wipe.h"
#include "vault_core/core_error.h"

namespace pelmora::core::tools {
namespace {

namespace ops = wire::ops;

// The code is what callers test, the text is for people. NotUnlocked and VersionConflict get fixed
// texts; the other kinds pass on the core's own message. findIn depends on the exact code
// "not_found".
RequestError fromCore(const CoreError& e) {
    switch (e.kind()) {
    case CoreError::Kind::NotUnlocked: return {"locked", "the vault is locked"};
    case CoreError::Kind::NotFound: return {"not_found", e.what()};
    case CoreError::Kind::VersionConflict: return {"conflict", "the item changed meanwhile; read it again"};
    case CoreError::Kind::InvalidInput: return {"invalid_request", e.what()};
    default: return {"failed", e.what()};
    }
}

template <class Op, class... A>
std::string encoded(const A&... args) {
    wire::Bytes bytes = wire::encodeRequest<Op>(args...);
    std::string out(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // An encoded item can carry passwords, so the byte buffer is cleared once its content is
    // copied. The returned string is a second copy, which create and update wipe themselves.
    wire::wipe(bytes);
    return out;
}

template <class T>
T decoded(const std::string& reply) {
    return wire::decodeFrom<T>(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
}

}  // namespace

std::string RegistryItemGateway::run(std::int32_t funcId, const std::string& request) {
    const auto entry = registry_.find(funcId);
    // Thrown outside the try block, so an id without a handler reaches the caller as "failed" as
    // it stands.
    if (!entry) throw RequestError("failed", "the core does not serve this operation");
    try {
        return entry->handler(request, CallInfo{});
    } catch (const CoreError& e) {
        throw fromCore(e);
    }
}

void RegistryItemGateway::forEachItem(const std::function<void(const wire::ItemDetail&)>& fn) {
    try {
        context_.forEachListedItem(fn);
    } catch (const CoreError& e) {
        throw fromCore(e);
    }
}

void RegistryItemGateway::forEachSummary(const std::function<void(const wire::ItemSummary&)>& fn) {
    try {
        context_.forEachListedSummary(fn);
    } catch (const CoreError& e) {
        throw fromCore(e);
    }
}

void RegistryItemGateway::forEachSummaryNamed(const std::string& name,
                                              const std::function<void(const wire::ItemSummary&)>& fn) {
    try {
        context_.forEachListedSummaryNamed(name, fn);
    } catch (const CoreError& e) {
        throw fromCore(e);
    }
}

std::optional<wire::ItemDetail> RegistryItemGateway::find(const std::string& id) {
    return findIn(id, std::nullopt);
}

std::optional<wire::ItemDetail> RegistryItemGateway::findIn(const std::string& id,
                                                            const std::optional<std::string>& vaultId) {
    try {
        auto reply = run(ops::GetItem::id, encoded<ops::GetItem>(id, wire::OptString(vaultId)));
        auto detail = decoded<wire::ItemDetail>(reply);
        wire::wipe(reply);
        return detail;
    } catch (const RequestError& e) {
        // Only a missing item becomes an empty result. A locked vault or any other failure still
        // throws, so a caller can't mistake it for absence.
        if (e.code() == "not_found") return std::nullopt;
        throw;
    }
}

wire::ItemSummary RegistryItemGateway::create(const wire::ItemInput& input) {
    std::string request = encoded<ops::CreateItem>(input, wire::OptString{});
    auto reply = run(ops::CreateItem::id, request);
    wire::wipe(request);
    return decoded<wire::ItemSummary>(reply);
}

wire::ItemSummary RegistryItemGateway::update(const std::string& id, std::uint32_t version,
                                              const wire::ItemInput& input,
                                              const std::optional<std::string>& vaultId) {
    // The version travels with the request. When the core answers with VersionConflict, run throws
    // "conflict" and the caller has to read the item again before retrying.
    std::string request = encoded<ops::UpdateItem>(id, version, input, vaultId);
    auto reply = run(ops::UpdateItem::id, request);
    wire::wipe(request);
    return decoded<wire::ItemSummary>(reply);
}

void RegistryItemGateway::remove(const std::string& id, const std::optional<std::string>& vaultId) {
    // Nothing in the reply is needed. Unlike in findIn, a missing item surfaces here as a
    // "not_found" error.
    run(ops::DeleteItem::id, encoded<ops::DeleteItem>(id, vaultId));
}

}  // namespace pelmora::core::tools
