// The core's tools behind the app, native, generator, one-time-code and
// password-health operations, as one object the core runtime owns. The
// runtime supplies the key state; everything else lives here.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/tools/autofill_queue.h"
#include "vault_core/tools/breach_client.h"
#include "vault_core/tools/cli_confirm_queue.h"
#include "vault_core/tools/native_socket_server.h"
#include "vault_core/tools/socket/item_gateway.h"
#include "vault_core/tools/tab_origin_broker.h"
#include "vault_core/tools/totp.h"
#include "vault_core/tools/watchtower.h"

namespace pelmora::core::tools {

struct AppVersion {
    std::string version;
    std::string build;
    std::string sodium;
    std::string openssl;
    std::string curl;
};

struct CoreToolsConfig {
    BreachServiceConfig breach;
    // Where the local socket goes; $XDG_RUNTIME_DIR/pelmora when absent.
    std::optional<std::filesystem::path> socketDirectory;
    // The native host allowed to speak for the browser extension;
    // pelmora-cli beside the running executable when absent.
    std::optional<std::filesystem::path> nativeHost;
    // Milliseconds since the Unix epoch; the system clock when absent.
    std::function<std::int64_t()> nowMs;
    // The items the local socket serves; none: it serves no item requests.
    std::shared_ptr<ItemGateway> items;

    // The defaults, with the breach service address taken from
    // PELMORA_BREACH_RANGE_URL when that is set (it must be https; a wrong
    // address fails the breach check with its reason), and a CA bundle to
    // trust for it from PELMORA_BREACH_CA_FILE (a stand-in service in tests).
    static CoreToolsConfig fromEnvironment();
};

class CoreTools {
public:
    // keysHeld: true while the core holds the vault keys. It gates the
    // socket and the fill queue.
    CoreTools(CoreToolsConfig config, std::function<bool()> keysHeld);
    ~CoreTools();

    std::string ping(const std::string& text) const;
    AppVersion versionInfo() const;

    // Advisory only: nothing is gated on it.
    void pushLockState(bool unlocked) { lastPushedUnlocked_ = unlocked; }
    bool lastPushedLockState() const { return lastPushedUnlocked_; }

    // Nothing while no keys are held: a request is never shown over a
    // locked vault (the lock denies them all).
    std::optional<CliConfirmRequest> pollPendingCliConfirm() {
        if (!keysHeld_()) return std::nullopt;
        auto request = cliConfirms_.poll();
        // A lock that came while it was taken: denied, and not shown.
        if (request && !keysHeld_()) {
            cliConfirms_.resolve(request->id, CliAnswer::deny);
            return std::nullopt;
        }
        return request;
    }
    void resolveCliConfirm(std::uint64_t id, CliAnswer answer) { cliConfirms_.resolve(id, answer); }
    bool cliConfirmWaiting(std::uint64_t id) { return cliConfirms_.waiting(id); }
    CliConfirmQueue& cliConfirms() { return cliConfirms_; }

    // Throws ToolError(io) when the socket cannot be served.
    void startNativeSocket();
    NativeSocketServer* nativeSocket() { return socket_.get(); }

    std::optional<std::string> requestActiveTabOrigin(const std::optional<std::string>& browser, std::uint32_t waitMs);
    TabOriginBroker& tabOrigins() { return tabOrigins_; }

    // Throws ToolError(notUnlocked) while no keys are held, invalidInput for
    // a bad id or URL.
    std::string enqueueAutofill(const std::string& itemId, const std::string& url);
    AutofillQueue& autofillQueue() { return autofill_; }

    TotpCode generateTotp(const std::string& setting) const;

    HealthReport watchtowerScan(const std::vector<ScanItem>& items, bool checkBreaches) const;
    // What a scan of this core runs with: its clock and, when asked, its breach service.
    ScanOptions scanOptions(bool checkBreaches) const;

    // Drops what must not outlive the keys: the fill queue and the waits for
    // a tab's origin. The core calls it after every lock.
    void onLock();
    // Stops the socket's thread for good; the core calls it when it shuts down.
    void shutdown();

    std::int64_t nowMs() const { return config_.nowMs(); }

private:
    CoreToolsConfig config_;
    std::function<bool()> keysHeld_;
    std::atomic<bool> lastPushedUnlocked_{false};
    CliConfirmQueue cliConfirms_;
    AutofillQueue autofill_;
    TabOriginBroker tabOrigins_;
    std::unique_ptr<NativeSocketServer> socket_;
    bool shutDown_ = false;
    std::mutex socketMutex_;
};

}  // namespace pelmora::core::tools
