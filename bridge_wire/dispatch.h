// The core's side of the operation table: one handler per operation, typed by
// the same structs the client calls with, so the two cannot drift.
//
//   DispatchTable table;
//   table.on<ops::GetItem>([&](std::string itemId, std::optional<std::string> vaultId) {
//       return store.getItem(itemId, vaultId);   // an ItemDetail, or throws FfiError
//   });
//   Bytes reply = table.run(funcId, request);     // framed, ready to post
//
// run() decodes the arguments, calls the handler and frames its result. A
// thrown FfiError becomes an error reply; any other failure becomes
// FfiError.internal, or a panic reply for operations without an error decoder
// (the client could not decode an FfiError for them). A malformed request is
// FfiError.invalidInput. Nothing escapes run().
//
// Register every handler before the first run(); from then on run() may be
// called from any number of threads at once.
#pragma once

#include "bridge_wire/reply.h"

#include <array>
#include <functional>
#include <span>
#include <vector>

namespace pelmora::wire {

class DispatchTable {
public:
    DispatchTable();

    // Registers the handler of Op, replacing any earlier one.
    template<class Op>
    void on(typename Op::Handler handler)
    {
        set(Op::id, [handler = std::move(handler)](ByteReader& request, ByteWriter& reply) {
            auto args = decodeArgs<typename Op::Args>(request);
            reply.putByte(static_cast<std::uint8_t>(ReplyAction::success));
            if constexpr (std::is_void_v<typename Op::Result>)
                std::apply(handler, std::move(args));
            else
                encode(reply, std::apply(handler, std::move(args)));
        });
    }

    // True when a handler for this id is registered.
    bool handles(std::int32_t id) const;
    // The names of the operations without a handler, in id order.
    std::vector<std::string_view> missing() const;

    // Runs one request and returns the framed reply. Never throws.
    Bytes run(std::int32_t id, std::span<const std::uint8_t> request) const noexcept;

    // Decodes a request's arguments in wire order.
    template<class Tuple>
    static Tuple decodeArgs(ByteReader& r)
    {
        return decodeArgsImpl<Tuple>(r, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
    }

private:
    using RawHandler = std::function<void(ByteReader& request, ByteWriter& reply)>;

    template<class Tuple, std::size_t... I>
    static Tuple decodeArgsImpl(ByteReader& r, std::index_sequence<I...>)
    {
        // Elements of a braced list are evaluated in order.
        return Tuple{decode<std::tuple_element_t<I, Tuple>>(r)...};
    }

    void set(std::int32_t id, RawHandler handler);

    std::array<RawHandler, kMaxOperationId + 1> handlers_;
};

// The encoded arguments of a request, in wire order (tests and tools; the
// client writes straight into the core's vector instead).
template<class Op, class... A>
Bytes encodeRequest(const A&... args)
{
    static_assert(std::is_same_v<std::tuple<A...>, typename Op::Args>, "arguments must match the operation exactly");
    ByteBuffer buffer;
    (encode(buffer.writer(), args), ...);
    return buffer.take();
}

// Decodes a request to operation `id` and discards the arguments (fuzzing).
// Throws std::out_of_range for an id that is never sent.
void decodeRequestFor(std::int32_t id, std::span<const std::uint8_t> request);

} // namespace pelmora::wire
