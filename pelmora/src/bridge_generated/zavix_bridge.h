// The bridge's entry point, one per UI instance: opens the vault core,
// checks that both sides were built from the same operation table, and
// carries every call.
//
//   ZavixBridge bridge;
//   co_await bridge.init(CoreLibrary::process());
//   auto detail = co_await pelmora::bridge::getItem(bridge, id, vaultId);
#pragma once

#include "bridge_generated/bridge_errors.h"
#include "bridge_generated/core_library.h"
#include "bridge_generated/zavix_bridge_api.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora::bridge {

class ZavixBridge {
public:
    ZavixBridge();
    ~ZavixBridge();
    ZavixBridge(const ZavixBridge&) = delete;
    ZavixBridge& operator=(const ZavixBridge&) = delete;

    // Binds the core's entry points, compares content hashes, hands the core
    // the post function and initialises its VM API. Fails with StateError when
    // already initialised or when the hashes differ, with ArgumentError when an
    // entry point is missing; a failure leaves the bridge uninitialised.
    QCoro::Task<void> init(CoreLibrary library);

    bool isInitialised() const { return api_ != nullptr; }
    // The API object; StateError before init.
    ZavixBridgeApi& api();

    // One operation; fails with StateError before init, before anything is
    // encoded or sent.
    template<class Op>
    QCoro::Task<typename Op::Result> call(typename Op::Args args)
    {
        auto call = api().call<Op>(std::move(args));
        // co_await kept out of larger expressions: g++ 12 mishandles
        // temporaries that live across a suspension.
        if constexpr (std::is_void_v<typename Op::Result>) {
            co_await std::move(call);
        } else {
            auto result = co_await std::move(call);
            co_return result;
        }
    }

    // The content hash this client was built with.
    static std::int32_t clientContentHash();

private:
    std::unique_ptr<ZavixBridgeApi> api_;
};

} // namespace pelmora::bridge
