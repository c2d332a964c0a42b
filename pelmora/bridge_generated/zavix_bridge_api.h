// The one call path every operation uses: a reply port, a request vector
// allocated by the core and filled in place, the dispatcher, and the decoded
// reply. Typed by the operation table, so a call cannot disagree with the core
// about arguments or result.
#pragma once

#include "pelmora/bridge_generated/core_call_error.h"
#include "pelmora/bridge_generated/core_library.h"
#include "bridge_wire/reply.h"
#include "bridge_wire/wipe.h"

#include "platform/async/completer.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <memory>
#include <span>

namespace pelmora::bridge {

class ReplyPortOwner;

class ZavixBridgeApi {
public:
    explicit ZavixBridgeApi(std::shared_ptr<CoreBinding> binding);
    // Calls still waiting for the core fail with StateError; a reply that
    // comes later finds no port and is dropped.
    ~ZavixBridgeApi();
    ZavixBridgeApi(const ZavixBridgeApi&) = delete;
    ZavixBridgeApi& operator=(const ZavixBridgeApi&) = delete;

    // Encodes the arguments into a fresh request vector, hands it to the
    // dispatcher and completes with the decoded reply. No time limit, no
    // cancellation: the result comes when the core replies.
    template<class Op>
    QCoro::Task<typename Op::Result> call(typename Op::Args args)
    {
        return run<Op>(this, std::move(args));
    }

    // The call itself. `api` is null when the bridge is not initialised: the
    // task then fails with StateError before anything is encoded or sent.
    template<class Op>
    static QCoro::Task<typename Op::Result> run(ZavixBridgeApi* api, typename Op::Args args)
    {
        wire::Bytes bytes = co_await runForReply<Op>(api, std::move(args));
        const WipeOnExit wipeReply{bytes};
        if constexpr (std::is_void_v<typename Op::Result>)
            decodeReply<Op>(bytes);
        else
            co_return decodeReply<Op>(bytes);
    }

    // The same call, answering the reply as it came, undecoded: for a large
    // reply its caller reads elsewhere (off the GUI thread), with decodeReply
    // or piece by piece. The caller wipes it once read.
    template<class Op>
    static QCoro::Task<wire::Bytes> runForReply(ZavixBridgeApi* api, typename Op::Args args)
    {
        if (!api)
            throwNotInitialised();
        const auto reply = api->send(Op::id, requestRoom(args), [&args](wire::ByteWriter& request) {
            std::apply([&](const auto&... arg) { (wire::encode(request, arg), ...); }, args);
            // The request has its copy; ours may hold passwords, and may be
            // large (a backup's text), so it goes before the core starts on it.
            wire::wipe(args);
            args = typename Op::Args{};
        });
        co_return co_await reply;
    }

    // A reply to Op read as run() reads it: its result, or the failure it
    // carries (a core error as CoreCallError). Safe on any thread.
    template<class Op>
    static typename Op::Result decodeReply(std::span<const std::uint8_t> reply)
    {
        try {
            return wire::decodeReply<Op>(reply);
        } catch (const wire::FfiError& error) {
            throw CoreCallError(error);
        }
    }

    [[noreturn]] static void throwNotInitialised();

    // Calls sent whose reply has not come yet.
    int callsInFlight() const;

private:
    struct WipeOnExit {
        wire::Bytes& bytes;
        ~WipeOnExit() { wire::wipe(bytes); }
    };

    // Room for the texts and bytes among the arguments at once: a request of
    // a backup's size grown by doubling would be held three times over.
    template<class T>
    static std::size_t roomFor(const T& arg)
    {
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, wire::Bytes>)
            return 4 + arg.size();
        else if constexpr (wire::IsOptional<T>::value)
            return 1 + (arg ? roomFor(*arg) : 0);
        else
            return 0;
    }
    template<class Args>
    static std::size_t requestRoom(const Args& args)
    {
        return std::apply([](const auto&... arg) { return (std::size_t{64} + ... + roomFor(arg)); }, args);
    }

    // Opens a reply port, lets `encode` fill a request of `room` bytes at
    // first and dispatches it.
    async::Completer<wire::Bytes> send(std::int32_t funcId, std::size_t room,
                                       const std::function<void(wire::ByteWriter&)>& encode);

    std::shared_ptr<CoreBinding> binding_;
    // Owns the reply ports of the calls still waiting.
    std::unique_ptr<ReplyPortOwner> ports_;
};

} // namespace pelmora::bridge
