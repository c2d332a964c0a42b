/*
 * Ties the tools to one clock, one key check and one local socket server. The server works on this
 * object's own queues and tab broker through plain pointers, so its thread has to stop before they
 * are destroyed. Operations that depend on the keys check them before and again after the work,
 * and onLock empties the queues, which together cover a lock arriving midway. socketMutex_ orders
 * starting, stopping and waking the server.
 */
#include "vault_core/tools/core_tools.h"

#include <chrono>
#include <cstdlib>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <sodium.h>

#include "pelmora_version.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {

CoreToolsConfig CoreToolsConfig::fromEnvironment() {
    CoreToolsConfig config;
    // A variable set to an empty text counts as unset and leaves the default in place.
    if (const char* url = std::getenv("PELMORA_BREACH_RANGE_URL"); url && *url) {
        config.breach.rangeUrl = url;
    }
    if (const char* ca = std::getenv("PELMORA_BREACH_CA_FILE"); ca && *ca) {
        config.breach.caFile = std::string(ca);
    }
    return config;
}

// The queues get lambdas that read config_.nowMs at each call, not a copy of it: when the caller
// gave no clock, it is still empty here and is filled in only by the body below.
CoreTools::CoreTools(CoreToolsConfig config, std::function<bool()> keysHeld)
    : config_(std::move(config)),
      keysHeld_(std::move(keysHeld)),
      cliConfirms_([this] { return config_.nowMs(); }),
      autofill_([this] { return config_.nowMs(); }) {
    if (!config_.nowMs) {
        config_.nowMs = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        };
    }
}

// Joins the server's thread while the members it points to are still alive.
CoreTools::~CoreTools() {
    std::lock_guard lock(socketMutex_);
    if (socket_) socket_->stop();
}

std::string CoreTools::ping(const std::string& text) const {
    // Echo a bounded part of the text: the reply is written to a log.
    return "pong: " + text.substr(0, 64);
}

AppVersion CoreTools::versionInfo() const {
    AppVersion v;
    v.version = PELMORA_VERSION;
#ifdef NDEBUG
    v.build = "release";
#else
    v.build = "debug";
#endif
    v.sodium = std::string("libsodium ") + sodium_version_string();
    v.openssl = OpenSSL_version(OPENSSL_VERSION);
    v.curl = curl_version();
    return v;
}

void CoreTools::shutdown() {
    std::lock_guard lock(socketMutex_);
    // Set under the mutex that startNativeSocket takes, so a start that comes later throws instead
    // of bringing the socket back.
    shutDown_ = true;
    if (socket_) socket_->stop();
}

void CoreTools::startNativeSocket() {
    std::lock_guard lock(socketMutex_);
    if (shutDown_) throw ToolError::of<R::coreShuttingDown>(ToolErrorKind::io);
    // Starting twice is harmless; a server that was stopped is replaced by a new one.
    if (socket_ && socket_->running()) return;
    NativeSocketServer::Options options;
    options.directory = config_.socketDirectory ? *config_.socketDirectory : NativeSocketServer::defaultDirectory();
    options.keysHeld = keysHeld_;
    options.appVersion = PELMORA_VERSION;
    options.tabOrigins = &tabOrigins_;
    options.nativeHost = config_.nativeHost ? *config_.nativeHost : NativeSocketServer::defaultNativeHost();
    // A plain pointer: config_ keeps the shared ownership, so it must hold the gateway for as long
    // as the server runs.
    options.items = config_.items.get();
    options.confirms = &cliConfirms_;
    options.fills = &autofill_;
    auto server = std::make_unique<NativeSocketServer>(std::move(options));
    // Started before it is stored: if this throws, socket_ keeps its earlier value.
    server->start();
    // A server replaced here has already stopped, so its destructor does not unlink the path the
    // new one just bound.
    socket_ = std::move(server);
}

// Returns nothing when the keys are gone before or after the wait, so an origin is never handed
// out over a locked vault.
std::optional<std::string> CoreTools::requestActiveTabOrigin(const std::optional<std::string>& browser,
                                                             std::uint32_t waitMs) {
    if (!keysHeld_()) return std::nullopt;
    auto origin = tabOrigins_.request(browser, std::chrono::milliseconds(waitMs));
    // A lock during the wait ends it; an answer racing the lock is dropped.
    if (!keysHeld_()) return std::nullopt;
    return origin;
}

std::string CoreTools::enqueueAutofill(const std::string& itemId, const std::string& url) {
    if (!keysHeld_()) throw ToolError::of<R::vaultLocked>(ToolErrorKind::notUnlocked);
    auto token = autofill_.enqueue(itemId, url);
    // A lock that cleared the queue while this entry went in must not leave
    // it behind for the next unlock.
    if (!keysHeld_()) {
        // Empties the whole queue, not just this entry; the lock would have dropped the others as
        // well.
        autofill_.clear();
        throw ToolError::of<R::vaultLocked>(ToolErrorKind::notUnlocked);
    }
    return token;
}

// Integer division rounds toward zero, so negative times are rounded by hand: -1 ms gives -((1 +
// 999) / 1000) = -1, where plain division would give 0. 1999 ms gives 1.
TotpCode CoreTools::generateTotp(const std::string& setting) const {
    const auto ms = config_.nowMs();
    // Floor to whole seconds, also before the epoch.
    const auto seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return tools::generateTotp(setting, seconds);
}

HealthReport CoreTools::watchtowerScan(const std::vector<ScanItem>& items, bool checkBreaches) const {
    return tools::watchtowerScan(items, scanOptions(checkBreaches));
}

ScanOptions CoreTools::scanOptions(bool checkBreaches) const {
    ScanOptions options;
    options.nowMs = config_.nowMs();
    if (checkBreaches) {
        // The lambda shares ownership of the client, so the lookup works after this call returns
        // and copies of the options use the same client.
        auto client = std::make_shared<BreachClient>(config_.breach);
        options.breachLookup = [client](const std::vector<std::string>& digests) { return client->lookup(digests); };
    }
    return options;
}

// Must run once keysHeld_ already returns false. Called earlier, it could clear the fill queue
// just before an enqueue that still passes both of its key checks, leaving that entry behind.
void CoreTools::onLock() {
    autofill_.clear();
    tabOrigins_.cancelPending();
    // A lock refuses every write still waiting for the user, and the socket
    // lets its peers go now rather than at its next message.
    cliConfirms_.denyAll();
    // Taken only after denyAll, so the denied requests' callbacks do not run under socketMutex_.
    std::lock_guard lock(socketMutex_);
    if (socket_) socket_->poke();
}

}  // namespace pelmora::core::tools
