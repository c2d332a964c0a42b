// The core's local socket for the command-line tool and the browser
// extension. It lives in a 0700 directory of the user's runtime directory,
// refuses peers of another uid, answers nothing while the core holds no keys
// and caps every message. Only the installed native host (the peer's
// executable, as /proc/<pid>/exe names it) may speak for the browser
// extension. Frames are a 4-byte little-endian length followed by one JSON
// object. After the version handshake a peer speaks in the role it named:
// the command-line tool lists, reads and asks for writes, each held until the
// user allows it in the application; the assistant's server reads, and asks
// to change or delete, only items tagged for it; the extension answers tab requests and takes queued fills.
// Every request is answered, errors included, with the request's "id".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vault_core/tools/cli_confirm_queue.h"

namespace pelmora::core::tools {

class TabOriginBroker;
class ItemGateway;
class AutofillQueue;
enum class PeerRole;

inline constexpr int kNativeProtocolVersion = 1;

class NativeSocketServer {
public:
    struct Options {
        std::filesystem::path directory;
        std::string fileName = "pelmora.sock";
        std::size_t maxMessageBytes = 64 * 1024;
        std::size_t maxClients = 16;
        // Connections the extension may hold at once (a browser starts a
        // host per call): the rest of the places stay for the command-line
        // tool and the assistant.
        std::size_t maxExtensions = 8;
        // The gate: true while the core holds the vault keys.
        std::function<bool()> keysHeld;
        std::string appVersion;
        // Extensions that say hello are offered to it for tab requests.
        TabOriginBroker* tabOrigins = nullptr;
        // The one executable allowed to claim the extension role; empty: none.
        std::filesystem::path nativeHost;
        // Item requests; without it every item request is unsupported.
        ItemGateway* items = nullptr;
        // Where writes wait for the user; without it writes are unsupported.
        CliConfirmQueue* confirms = nullptr;
        // The fills the extension may take.
        AutofillQueue* fills = nullptr;
        // A peer that has not said hello this long after connecting is dropped.
        std::chrono::milliseconds helloWithin{5000};
        // A frame begun must be whole this soon: a peer that leaves one
        // half-sent is dropped (a tool writes a message in one go).
        std::chrono::milliseconds frameWithin{5000};
        // A greeted tool or assistant with nothing moving this long (no whole
        // message from it, no reply taken by it) and no write waiting for the
        // user is dropped: idle peers hold no place. The extension's host
        // stays; it waits for the core's questions.
        std::chrono::milliseconds idleWithin{60'000};
        // After the user denies a write, the requester's writes (its role and
        // process, on any connection) are refused this long, so it cannot ask
        // again and again; a lock ends the pause.
        std::chrono::milliseconds pauseAfterDeny{30'000};
        // The time the hello limit is measured on; tests give their own.
        std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
    };

    struct Stats {
        std::uint64_t accepted = 0;
        std::uint64_t refusedPeers = 0;
        std::uint64_t closedWhileLocked = 0;
        std::uint64_t oversized = 0;
        std::uint64_t refusedExtensions = 0;
        // Turned away with "busy": every place was taken.
        std::uint64_t busy = 0;
        // Dropped for not saying hello in time.
        std::uint64_t silent = 0;
        // Dropped for leaving a frame half-sent.
        std::uint64_t stalled = 0;
        // Greeted peers dropped for staying idle.
        std::uint64_t idle = 0;
        // Times a peer's requests were left unread: its replies were at the cap.
        std::uint64_t paused = 0;
        // The most any peer's unsent replies held.
        std::size_t largestOutbox = 0;
    };

    // pelmora-cli beside the running executable: the native host as installed.
    static std::filesystem::path defaultNativeHost();
    // True when the process pid runs exactly that executable.
    static bool runsExecutable(int pid, const std::filesystem::path& executable);

    // $XDG_RUNTIME_DIR/pelmora; throws ToolError(io) when the runtime
    // directory is unset or not an absolute path.
    static std::filesystem::path defaultDirectory();

    explicit NativeSocketServer(Options options);
    ~NativeSocketServer();
    NativeSocketServer(const NativeSocketServer&) = delete;
    NativeSocketServer& operator=(const NativeSocketServer&) = delete;

    // Prepares the directory, binds and starts serving on a thread of its
    // own. Starting a running server does nothing. Throws ToolError(io).
    void start();
    void stop();
    bool running() const { return running_.load(); }

    std::filesystem::path socketPath() const { return options_.directory / options_.fileName; }
    Stats stats() const;

    // Makes the serving thread look at the key state now.
    void poke() const;
    // The core locked: every peer is let go at the next turn, even when an
    // unlock has already followed.
    void locked();

private:
    struct Client;
    // The user's answers to held writes, posted from whichever thread
    // decides; it outlives the server for answers that come late.
    struct Mailbox {
        std::mutex mutex;
        int wakeFd = -1;
        std::vector<std::pair<std::uint64_t, CliAnswer>> decisions;
    };
    struct HeldWrite;

    void prepareDirectory() const;
    void serve();
    void acceptClients(std::vector<Client>& clients);
    bool readFrom(Client& client);
    bool handleFrames(Client& client);
    bool handleMessage(Client& client, const std::string& body);
    void handleRequest(Client& client, const std::string& type, const nlohmann::json& message);
    void holdWrite(Client& client, const std::string& type, const nlohmann::json& message);
    void queueFrame(Client& client, const std::string& body);
    void drainOutbox(std::vector<Client>& clients);
    void applyDecisions(std::vector<Client>& clients);
    void dropClient(Client& client);
    void dropStuckClients(std::vector<Client>& clients);
    bool takesInput(const Client& client) const;
    void timeFrame(Client& client, std::chrono::steady_clock::time_point now) const;
    void wake() const;

    Options options_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> locks_{0};
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::uint64_t nextLink_ = 1;
    std::uint64_t nextWrite_ = 1;

    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    // Writes waiting for the user, by confirmation id; serving thread only.
    std::map<std::uint64_t, std::unique_ptr<HeldWrite>> held_;
    // Requesters (role, peer process) whose writes are refused until then,
    // set by a Deny; serving thread only. A lock clears them.
    std::map<std::pair<PeerRole, int>, std::chrono::steady_clock::time_point> pausedUntil_;
    std::uint64_t pausesAtLocks_ = 0;
    // Connections in the extension's role; serving thread only.
    std::size_t extensions_ = 0;

    mutable std::mutex mutex_;  // guards outbox_ and stats_
    std::vector<std::pair<std::uint64_t, std::string>> outbox_;
    Stats stats_;
};

}  // namespace pelmora::core::tools
