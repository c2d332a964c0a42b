/*
 * Turns the operation list into a constant table plus an array that maps an id to its table row.
 * findOperation first refuses ids outside that array, then reads the row number, where -1 becomes
 * null. Both tables are built at compile time, so lookups need no start-up step and share no
 * mutable state.
 */
#include "bridge_wire/operations.h"

#include <array>

namespace pelmora::wire {

namespace {

#define PELMORA_OPERATION_INFO(Type, ...)                                                                             \
    OperationInfo{ops::Type::id, ops::Type::family, ops::Type::name, ops::Type::hasErrorDecoder},
constexpr OperationInfo kOperations[] = {PELMORA_OPERATIONS(PELMORA_OPERATION_INFO)};
#undef PELMORA_OPERATION_INFO

// Position in kOperations by id, -1 for ids never sent.
constexpr auto kIndexById = [] {
    std::array<int, kMaxOperationId + 1> index{};
    index.fill(-1);
    // An id above kMaxOperationId would index past the array, which constant evaluation rejects,
    // so adding id 152 without raising the limit does not compile. If two rows carried one id, the
    // later would win.
    for (std::size_t i = 0; i < std::size(kOperations); ++i)
        index[static_cast<std::size_t>(kOperations[i].id)] = static_cast<int>(i);
    return index;
}();

} // namespace

std::span<const OperationInfo> operations()
{
    return kOperations;
}

const OperationInfo* findOperation(std::int32_t id)
{
    if (id < 0 || id > kMaxOperationId)
        return nullptr;
    const int index = kIndexById[static_cast<std::size_t>(id)];
    return index < 0 ? nullptr : &kOperations[index];
}

} // namespace pelmora::wire
