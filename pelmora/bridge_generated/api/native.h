// Native family: the core's local socket, the lock state it reports to the
// command-line tool and browser extension, approvals of command-line writes,
// the active browser tab and the fill queue.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

QCoro::Task<std::string> enqueueAutofill(ZavixBridge& bridge, std::string itemId, std::string url);
// Absent when no write request waits.
QCoro::Task<std::optional<wire::CliConfirmRequest>> pollPendingCliConfirm(ZavixBridge& bridge);
QCoro::Task<void> pushLockState(ZavixBridge& bridge, bool unlocked);
// Waits at most 350 ms in the core for the extension's answer.
QCoro::Task<std::optional<std::string>> requestActiveTabOrigin(ZavixBridge& bridge,
                                                               std::optional<std::string> browser);
QCoro::Task<void> resolveCliConfirm(ZavixBridge& bridge, std::uint64_t requestId, bool approve);
// False once the request expired, its asker went away or it was answered.
QCoro::Task<bool> cliConfirmWaiting(ZavixBridge& bridge, std::uint64_t requestId);
// Denies the request and every later write of the same asker until the vault locks.
QCoro::Task<void> denyCliConfirmUntilLock(ZavixBridge& bridge, std::uint64_t requestId);
QCoro::Task<void> startNativeSocket(ZavixBridge& bridge);

} // namespace pelmora::bridge
