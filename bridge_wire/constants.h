// Values the client always writes, whatever its callers hold.
#pragma once

#include "bridge_wire/records.h"

#include <cstdint>
#include <string_view>

namespace pelmora::wire {

// The text of the start-up ping.
inline constexpr std::string_view kPingText = "startup";
// How long the core may wait for the browser extension's answer (ms).
inline constexpr std::uint32_t kActiveTabOriginWaitMs = 350;
// Trashed items older than this many days are erased after each unlock.
inline constexpr std::uint32_t kTrashRetentionDays = 30;
// The third text of createNamedVault.
inline constexpr std::string_view kNamedVaultThirdText = "";
// addSharedMember is only called after the fingerprint was checked.
inline constexpr bool kMemberFingerprintVerified = true;
// Every item write carries these flags: 00 00 00 00.
inline constexpr SecurityDto kSecurityFlags{};
// The one list filter: 00 01 01 00 00.
inline constexpr ItemFilter kListFilter{};
// Largest attachment the application sends (50 MiB); larger files are refused
// before any request.
inline constexpr std::size_t kMaxAttachmentBytes = 52'428'800;

} // namespace pelmora::wire
