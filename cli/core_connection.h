// The tool's end of the core's local socket: 4-byte little-endian lengths
// before JSON objects, a hello naming the protocol version and the role.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace pelmora::cli {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;

// Why the core could not be reached or stopped answering.
class ConnectionError : public std::runtime_error {
public:
    enum class Kind { notRunning, locked, busy, protocol };
    ConnectionError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// $XDG_RUNTIME_DIR/pelmora/pelmora.sock; throws notRunning when the runtime
// directory is unset or not absolute (no application could have made it).
std::filesystem::path defaultSocketPath();

class CoreConnection {
public:
    // Connects and says hello, only when the socket's folder is the user's
    // own 0700 directory and the listening process runs as the user (else
    // protocol, before anything is sent). Throws notRunning when nothing
    // listens, busy when the core serves as many peers as it takes, locked
    // when the core ends the connection unanswered (it answers nothing while
    // locked), protocol for any other refusal.
    static CoreConnection open(const std::filesystem::path& socket, const nlohmann::json& hello);

    CoreConnection(CoreConnection&& other) noexcept;
    CoreConnection& operator=(CoreConnection&&) = delete;
    ~CoreConnection();

    void send(const nlohmann::json& message);
    // The next message; none when the core closed the connection. Throws
    // protocol for a reply that is not a JSON object, or on timeout.
    std::optional<nlohmann::json> receive(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // send, then receive; a closed connection is the lock's doing.
    nlohmann::json request(const nlohmann::json& message,
                           std::optional<std::chrono::milliseconds> timeout = std::chrono::seconds(10));

    int fd() const { return fd_; }
    const nlohmann::json& greeting() const { return greeting_; }

    // Little-endian frame of body (exposed for the relays).
    static std::string frame(const std::string& body);

private:
    explicit CoreConnection(int fd) : fd_(fd) {}

    int fd_ = -1;
    nlohmann::json greeting_;
};

}  // namespace pelmora::cli
