// Typed calls into a core through the same framing as the bridge: request
// encoded with the wire codec, reply decoded as the client decodes it. No
// gtest here, so the benchmarks can share it.
#pragma once

#include "vault_core/runtime/core_runtime.h"

#include "bridge_wire/dispatch.h"
#include "bridge_wire/wipe.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmora::core::testing {

// The encoded request and the reply are wiped once read, as the bridge
// wipes them: a test that looks for secrets left behind finds its own
// calls' buffers otherwise.
template<class Op, class... A>
typename Op::Result callCore(CoreRuntime& core, const A&... args)
{
    wire::Bytes request = wire::encodeRequest<Op>(args...);
    std::string reply =
        core.call(Op::id, std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    wire::wipe(request);
    struct WipeReply {
        std::string& text;
        ~WipeReply() { wire::wipe(text); }
    } wipeReply{reply};
    return wire::decodeReply<Op>(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
}

} // namespace pelmora::core::testing
