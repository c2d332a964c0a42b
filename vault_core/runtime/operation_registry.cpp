/*
 * Keeps the core's operations in a map keyed by function id, guarded by one mutex. Plain handlers
 * are wrapped into the form that also takes the call's info, so one kind is stored. A lookup
 * returns a copy, so the handler runs without the lock and outlives a later replacement.
 */
#include "vault_core/runtime/operation_registry.h"

namespace pelmora::core {

void OperationRegistry::add(std::int32_t funcId, std::string name, bool hasErrorDecoder, Handler handler)
{
    add(funcId, std::move(name), hasErrorDecoder,
        CallHandler([handler = std::move(handler)](std::string_view request, const CallInfo&) {
            return handler(request);
        }));
}

void OperationRegistry::add(std::int32_t funcId, std::string name, bool hasErrorDecoder, CallHandler handler)
{
    std::lock_guard lock(mutex_);
    entries_[funcId] = Entry{std::move(name), hasErrorDecoder, std::move(handler)};
}

std::optional<OperationRegistry::Entry> OperationRegistry::find(std::int32_t funcId) const
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(funcId);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

bool OperationRegistry::contains(std::int32_t funcId) const
{
    std::lock_guard lock(mutex_);
    return entries_.count(funcId) != 0;
}

} // namespace pelmora::core
