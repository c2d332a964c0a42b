// A Model Context Protocol server on standard input and output: JSON-RPC 2.0,
// one message per line. Its tools search, read, change and delete the items
// the user tagged "ai-readable" (the core enforces that, since the connection
// is opened in the assistant's role, and holds every change for the user's
// answer in the app), and say whether the app runs locked or unlocked.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/core_connection.h"

namespace pelmora::cli {

inline constexpr std::size_t kMaxMcpLine = 1024 * 1024;

class McpServer {
public:
    // Opens a connection in the assistant's role; called when a tool runs,
    // so the server starts (and says why tools fail) without the app.
    using Connect = std::function<CoreConnection()>;

    McpServer(Connect connect, std::string version) : connect_(std::move(connect)), version_(std::move(version)) {}

    // The answer to one line, or none for a notification.
    std::optional<nlohmann::json> handle(const std::string& line);

private:
    nlohmann::json callTool(const nlohmann::json& params);
    nlohmann::json ask(const nlohmann::json& request, std::chrono::milliseconds timeout);
    std::string status();

    Connect connect_;
    std::string version_;
    std::optional<CoreConnection> connection_;
};

// Serves until the input ends.
int runMcp(std::istream& in, std::ostream& out, McpServer& server);

}  // namespace pelmora::cli
