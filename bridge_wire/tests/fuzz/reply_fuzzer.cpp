// libFuzzer target: any byte string as the reply to (and the request of) any
// operation. Decoding may fail only with the bridge's own errors; a value that
// decodes must encode back to bytes that decode to the same encoding.
#include "bridge_wire/dispatch.h"

#include <array>
#include <cstdlib>

using namespace pelmora::wire;

namespace {

template<class Op>
void decodeAndReencode(std::span<const std::uint8_t> reply)
{
    if constexpr (std::is_void_v<typename Op::Result>) {
        decodeReply<Op>(reply);
    } else {
        const auto value = decodeReply<Op>(reply);
        const Bytes once = successReply(value);
        const Bytes twice = successReply(decodeReply<Op>(once));
        if (once != twice)
            std::abort();
    }
}

using Check = void (*)(std::span<const std::uint8_t>);

constexpr auto kChecks = [] {
    std::array<Check, kMaxOperationId + 1> checks{};
#define PELMORA_FUZZ_CHECK(Type, ...) checks[ops::Type::id] = &decodeAndReencode<ops::Type>;
    PELMORA_OPERATIONS(PELMORA_FUZZ_CHECK)
#undef PELMORA_FUZZ_CHECK
    return checks;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto all = operations();
    const OperationInfo& op = all[data[0] % all.size()];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    try {
        kChecks[static_cast<std::size_t>(op.id)](bytes);
    } catch (const DecodeError&) {
    } catch (const FfiError&) {
    } catch (const BridgeException&) {
    } catch (const PanicException&) {
    } catch (const StreamClosedError&) {
    }

    // The core's side: the same bytes as a request.
    try {
        decodeRequestFor(op.id, bytes);
    } catch (const DecodeError&) {
    }
    return 0;
}
