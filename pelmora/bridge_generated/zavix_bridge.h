// The bridge's entry point, one per UI instance: opens the vault core,
// checks that both sides were built from the same operation table, and
// carries every call.
//
//   ZavixBridge bridge;
//   co_await bridge.init(CoreLibrary::process());
//   auto detail = co_await pelmora::bridge::getItem(bridge, id, vaultId);
#pragma once

#include "pelmora/bridge_generated/bridge_errors.h"
#include "pelmora/bridge_generated/core_library.h"
#include "pelmora/bridge_generated/zavix_bridge_api.h"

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
        return ZavixBridgeApi::run<Op>(api_.get(), std::move(args));
    }

    // The same, answering the reply undecoded (ZavixBridgeApi::runForReply).
    template<class Op>
    QCoro::Task<wire::Bytes> callForReply(typename Op::Args args)
    {
        return ZavixBridgeApi::runForReply<Op>(api_.get(), std::move(args));
    }

    // Calls sent whose reply has not come yet; none before init.
    int callsInFlight() const { return api_ ? api_->callsInFlight() : 0; }
    // The content hash this client was built with.
    static std::int32_t clientContentHash();

private:
    std::unique_ptr<ZavixBridgeApi> api_;
};

} // namespace pelmora::bridge
