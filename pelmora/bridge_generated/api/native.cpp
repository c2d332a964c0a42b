/*
 * Turns each call of the native family into one bridge operation whose request is filled by
 * position from the arguments. Nothing is kept here between calls: the requestId passed to the
 * confirmation functions is all that ties an answer to its request.
 */
#include "pelmora/bridge_generated/api/native.h"

#include "bridge_wire/constants.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<std::string> enqueueAutofill(ZavixBridge& bridge, std::string itemId, std::string url)
{
    return bridge.call<ops::EnqueueAutofill>({std::move(itemId), std::move(url)});
}

QCoro::Task<std::optional<CliConfirmRequest>> pollPendingCliConfirm(ZavixBridge& bridge)
{
    return bridge.call<ops::PollPendingCliConfirm>({});
}

QCoro::Task<void> pushLockState(ZavixBridge& bridge, bool unlocked)
{
    return bridge.call<ops::PushLockState>({unlocked});
}

QCoro::Task<std::optional<std::string>> requestActiveTabOrigin(ZavixBridge& bridge, std::optional<std::string> browser)
{
    // The wait limit is fixed here, so callers choose only the browser, and an absent browser is
    // passed on as absent.
    return bridge.call<ops::RequestActiveTabOrigin>({std::move(browser), kActiveTabOriginWaitMs});
}

QCoro::Task<void> resolveCliConfirm(ZavixBridge& bridge, std::uint64_t requestId, bool approve)
{
    return bridge.call<ops::ResolveCliConfirm>({requestId, approve});
}

QCoro::Task<bool> cliConfirmWaiting(ZavixBridge& bridge, std::uint64_t requestId)
{
    return bridge.call<ops::CliConfirmWaiting>({requestId});
}

QCoro::Task<void> denyCliConfirmUntilLock(ZavixBridge& bridge, std::uint64_t requestId)
{
    return bridge.call<ops::DenyCliConfirmUntilLock>({requestId});
}

QCoro::Task<void> startNativeSocket(ZavixBridge& bridge)
{
    return bridge.call<ops::StartNativeSocket>({});
}

} // namespace pelmora::bridge
