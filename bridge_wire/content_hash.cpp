/*
 * The hash is computed at compile time and contentHash() just returns it; contentDescription()
 * builds its text on each call.
 */
#include "bridge_wire/content_hash.h"

namespace pelmora::wire {

namespace {
constexpr std::int32_t kContentHash = contentHashOf<AllOperations>();
}

std::int32_t contentHash() noexcept
{
    return kContentHash;
}

std::string contentDescription()
{
    return contentDescriptionOf<AllOperations>();
}

} // namespace pelmora::wire
