// This computer as a LAN sync source: a TLS 1.3 server that serves a local
// sync folder to paired devices while the account is unlocked.
//
// Pairing: each start makes a new random pairing code; a device that
// presents it gets a device token, kept (as its digest, sealed under the
// account key) for later starts. Pairing closes on request or after
// kMaxWrongCodes wrong codes; paired devices keep syncing either way. The
// certificate is made once per data directory, its private key sealed under
// the account key. The source stops when the core locks.
#pragma once

#include "bridge_wire/sync_records.h"
#include "vault_core/sync/lan/lan_address.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora::core {
class CoreRuntime;
}

namespace pelmora::core::sync::lan {

inline constexpr char kSourceRecord[] = "lan_source";
// Wrong pairing codes a source takes before it stops pairing.
inline constexpr int kMaxWrongCodes = 5;

// The address the source listens on: $PELMORA_LAN_BIND_ADDRESS, else every
// IPv4 address (0.0.0.0).
std::string bindAddress();

class LanSource {
public:
    using InterfaceLister = std::function<std::vector<NetInterface>()>;
    explicit LanSource(CoreRuntime& core, InterfaceLister interfaces = systemInterfaces);
    ~LanSource();
    LanSource(const LanSource&) = delete;
    LanSource& operator=(const LanSource&) = delete;

    // Serves folder (restarting with a new pairing code when already
    // running). notUnlocked while locked.
    wire::LanServerInfoDto start(const std::string& folder);
    void stop() noexcept;
    wire::LanServerInfoDto status();
    // Paired devices stay; no new device can pair until the next start.
    void closePairing();

    struct Running;

private:
    CoreRuntime& core_;
    InterfaceLister interfaces_;
    std::mutex controlMutex_; // start and stop, one at a time
    std::shared_ptr<Running> running_;
    std::mutex runningMutex_; // guards running_ itself
};

} // namespace pelmora::core::sync::lan
