// The sync engine: one run exchanges every vault's items with the configured
// destination. Runs are serialised; a lock wipes the run's keys at once and
// the run stops with notUnlocked at its next step.
#pragma once

#include "vault_core/sync/destination.h"
#include "vault_core/sync/sync_config.h"

#include "bridge_wire/sync_records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora::core {
class CoreRuntime;
class VaultDb;
}

namespace pelmora::core::sync {

// Builds the destination of a configuration, given its opened credentials.
using DestinationFactory =
    std::function<std::unique_ptr<Destination>(const Config&, const std::optional<SecretBytes>& secret)>;
std::unique_ptr<Destination> openDestination(const Config& config, const std::optional<SecretBytes>& secret);

// dest, which keeps credentials it renewed (a cloud drive's sign-in) in the
// account record `record` once it is done with, while that record still
// holds the sealed credentials it was opened with.
std::unique_ptr<Destination> keepingRenewals(std::unique_ptr<Destination> dest, CoreRuntime& core, std::string record,
                                             std::string sealed);

class SyncEngine {
public:
    explicit SyncEngine(CoreRuntime& core, DestinationFactory factory = openDestination);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    wire::SyncStatusDto status();
    // Replaces any earlier configuration; secret is sealed under the account key.
    void configure(Config config, const std::optional<std::string>& secret);
    void disable();
    // decisions: (item id, "local" | "remote"), applied in order (a later one
    // for the same item wins). arrivedAt: the lock epoch when the call arrived.
    wire::SyncLogDto run(const std::vector<wire::SyncDecision>& decisions, std::uint64_t arrivedAt);
    wire::BootstrapPayloadDto exportBootstrap();
    // Joins a vault at a destination on a device without an account: the
    // account and vault keys come from the vault's keyring under the master
    // password; the device is left unlocked on that vault with its items
    // pulled. Several vaults and no target: invalidInput "MULTIPLE_VAULTS:<ids>".
    // Returns how many keyrings there did not decode or named another vault
    // than their place, and were passed over.
    std::size_t bootstrap(Config config, const std::optional<std::string>& secret, const std::string& masterPassword,
                          const std::optional<std::string>& targetVaultId, std::uint64_t arrivedAt);
    // Wipes the keys of a run in progress (called after the session's lock).
    void wipeKeys() noexcept;

    struct KeyBox;

private:
    std::optional<Config> loadConfig();
    std::string deviceId();
    std::unique_ptr<Destination> destinationFor(const Config& c);
    // Whether the members of shared vaults read this destination.
    bool readByMembers(const Config& c);
    void runVault(VaultDb& vault, Destination& dest, const Config& cfg, const std::string& device,
                  const std::map<std::string, std::string>& decisions, KeyBox& box, wire::SyncLogDto& log);

    CoreRuntime& core_;
    DestinationFactory factory_;
    std::mutex runMutex_;
    std::mutex deviceMutex_;
    std::mutex boxesMutex_;
    std::set<KeyBox*> boxes_;
};

} // namespace pelmora::core::sync
