// What this device last agreed with a destination on, per vault: kept sealed
// under the vault key beside the vault, read at the start of a run and
// written as the run goes.
#pragma once

#include "vault_core/sync/sync_layout.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace pelmora::core {
class CoreRuntime;
}

namespace pelmora::core::sync {

struct ItemState {
    std::uint32_t localVersion = 0; // the local version the entry stands for (0: none here)
    Entry entry;
    bool operator==(const ItemState&) const = default;
};

struct VaultState {
    std::string destination;
    std::map<std::string, ItemState> items;
    std::string manifestDigest;
    std::string keyringDigest;
    // Own blobs this device's manifest stopped naming (versions it replaced,
    // attachments dropped, items deleted for good): removed once no other
    // device's manifest names them either.
    std::set<std::string> retired;
    // A run began writing blobs and has not finished its clean-up: only a
    // listing tells which own blobs nobody names.
    bool sweepDue = false;
    // When this device last listed its own blobs (milliseconds since the
    // epoch; 0: never): a listing also finds the ones its manifest names
    // that went missing, which it then sends again.
    std::int64_t listedAt = 0;
};

std::string encodeState(const VaultState& s);
VaultState decodeState(std::string_view bytes);
// What the sealed state is bound to.
std::string stateAd(const std::string& vaultId, const std::string& deviceId);

std::filesystem::path stateDir(CoreRuntime& core);
std::filesystem::path statePath(CoreRuntime& core, const std::string& vaultId);

} // namespace pelmora::core::sync
