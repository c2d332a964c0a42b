// Typed registration of the core's operations: arguments decoded with the
// bridge's codec, the result encoded, secrets in both wiped afterwards.
#pragma once

#include "vault_core/core_error.h"
#include "vault_core/runtime/operation_registry.h"

#include "bridge_wire/dispatch.h"
#include "bridge_wire/wipe.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

namespace pelmora::core {

wire::FfiError toFfiError(const CoreError& error);

namespace detail {
inline std::span<const std::uint8_t> asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
template<class Args>
Args decodeRequest(std::string_view request)
{
    try {
        wire::ByteReader reader(asBytes(request));
        return wire::DispatchTable::decodeArgs<Args>(reader);
    } catch (const std::exception& e) {
        throw CoreError::invalidInput<R::malformedRequest>(e.what());
    }
}
// Runs fn on the arguments; a failure wipes them too (a wrong password or
// secret must not linger any more than a right one).
template<class F, class Args>
decltype(auto) applyWiping(const F& fn, Args& args)
{
    try {
        return std::apply(fn, args);
    } catch (...) {
        wire::wipe(args);
        throw;
    }
}
// prefix then text, moved where a large text lies when it left room for the
// prefix: a backup's text is not copied on its way out. Otherwise a copy, the
// text's old block wiped (a short one may sit in the string itself, which a
// move would leave behind).
inline std::string withPrefix(std::string text, std::string_view prefix)
{
    constexpr std::size_t kLarge = std::size_t{64} << 10;
    if (text.size() >= kLarge && text.capacity() - text.size() >= prefix.size()) {
        text.insert(0, prefix);
        return text;
    }
    std::string out;
    out.reserve(prefix.size() + text.size());
    out.append(prefix);
    out.append(text);
    wire::wipe(text);
    return out;
}
// A String result encoded where it lies: its byte count in front.
inline std::string encodedText(std::string text)
{
    wire::ByteBuffer length(8);
    wire::detail::putLength(length.writer(), text.size()); // refuses what no String can carry
    const wire::Bytes bytes = length.take();
    return withPrefix(std::move(text), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// A reply encoded straight into the string handed back, so a large list is
// not copied on its way out. What it held may be decrypted: every block
// given up is wiped, and the whole of it when it is not taken.
class ReplyString final : private wire::ByteWriter::Storage {
public:
    explicit ReplyString(std::uint32_t capacity)
        : bytes_(capacity, '\0'), writer_(*this, data(), static_cast<std::uint32_t>(bytes_.size()))
    {
    }
    ~ReplyString() { wire::wipe(bytes_); }
    ReplyString(const ReplyString&) = delete;
    ReplyString& operator=(const ReplyString&) = delete;

    wire::ByteWriter& writer() { return writer_; }
    std::string take()
    {
        bytes_.resize(writer_.size());
        return std::move(bytes_);
    }

private:
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(bytes_.data()); }
    std::uint8_t* grow(std::uint8_t*, std::uint32_t oldCapacity, std::uint32_t newCapacity) override
    {
        std::string grown(newCapacity, '\0');
        std::copy_n(bytes_.data(), std::min<std::size_t>(oldCapacity, bytes_.size()), grown.data());
        bytes_.swap(grown);
        wire::wipe(grown);
        return data();
    }

    std::string bytes_;
    wire::ByteWriter writer_;
};
} // namespace detail

namespace detail {
template<class Op, bool WithCall, class F>
void addOperation(OperationRegistry& registry, F fn)
{
    registry.add(Op::id, std::string(Op::name), Op::hasErrorDecoder,
                 OperationRegistry::CallHandler([fn = std::move(fn)](std::string_view request,
                                                                     const CallInfo& call) -> std::string {
                     auto args = detail::decodeRequest<typename Op::Args>(request);
                     if (call.releaseRequest)
                         call.releaseRequest();
                     const auto run = [&](auto&... a) -> decltype(auto) {
                         if constexpr (WithCall)
                             return fn(call, a...);
                         else
                             return fn(a...);
                     };
                     if constexpr (std::is_void_v<typename Op::Result>) {
                         detail::applyWiping(run, args);
                         wire::wipe(args);
                         return std::string();
                     } else if constexpr (std::is_same_v<typename Op::Result, std::string>) {
                         std::string result = detail::applyWiping(run, args);
                         wire::wipe(args);
                         return detail::encodedText(std::move(result));
                     } else {
                         auto result = detail::applyWiping(run, args);
                         // Byte results (attachments) can be large: room for them at once.
                         std::uint32_t room = 64;
                         if constexpr (std::is_same_v<typename Op::Result, wire::Bytes>)
                             room = static_cast<std::uint32_t>(result.size() + 8);
                         else if constexpr (wire::IsVector<typename Op::Result>::value)
                             room = static_cast<std::uint32_t>(std::min<std::size_t>(64 + result.size() * 160,
                                                                                     std::size_t{1} << 26));
                         detail::ReplyString out(room);
                         wire::encode(out.writer(), result);
                         wire::wipe(result);
                         wire::wipe(args);
                         return out.take();
                     }
                 }));
}
} // namespace detail

// Registers the handler of Op: fn takes Op's arguments and returns its result.
template<class Op, class F>
void addOperation(OperationRegistry& registry, F fn)
{
    detail::addOperation<Op, false>(registry, std::move(fn));
}

// The same, fn taking what the dispatcher knew of the call first.
template<class Op, class F>
void addCallOperation(OperationRegistry& registry, F fn)
{
    detail::addOperation<Op, true>(registry, std::move(fn));
}

} // namespace pelmora::core
