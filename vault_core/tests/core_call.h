// Typed calls into a core through the same framing as the bridge: request
// encoded with the wire codec, reply decoded as the client decodes it. No
// gtest here, so the benchmarks can share it.
#pragma once

#include "vault_core/runtime/core_runtime.h"

#include "bridge_wire/dispatch.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmora::core::testing {

template<class Op, class... A>
typename Op::Result callCore(CoreRuntime& core, const A&... args)
{
    const wire::Bytes request = wire::encodeRequest<Op>(args...);
    const std::string reply =
        core.call(Op::id, std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    return wire::decodeReply<Op>(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
}

} // namespace pelmora::core::testing
