#pragma once

// Finds the command-line tool installed beside the application, tells
// whether Claude Desktop's configuration already names it, and runs the
// tool's "install-mcp-host" to write that configuration.

#include "app_core/services/tools/tool_run_fault.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;

namespace pelmora {

enum class McpSetupStatus { ok, cliNotFound, failed };

struct McpSetupResult {
    McpSetupStatus status = McpSetupStatus::failed;
    std::optional<QString> message; // only with failed
    ToolRunFault fault = ToolRunFault::none;
    friend bool operator==(const McpSetupResult&, const McpSetupResult&) = default;
};

class McpSetupService {
public:
    virtual ~McpSetupService() = default;
    // The tool's path, or none.
    virtual std::optional<QString> locateCli() const = 0;
    // True when the assistant's configuration names the tool; never fails.
    virtual bool isConfigured() const = 0;
    virtual QCoro::Task<McpSetupResult> installHost() = 0;
};

// "pelmora-cli" in `appDir`, when it is an executable regular file only its
// owner may change. Never looked up on PATH: a tool others could replace
// would run with the user's vault access.
std::optional<QString> locateCliBeside(const QString& appDir);

// The trimmed standard output and standard error of a failed run, empty
// parts dropped, joined by a line feed.
QString toolFailureText(const QByteArray& standardOutput, const QByteArray& standardError);

// Starts `process` for reading and answers whether it runs: false as soon as
// it fails to start (a missing interpreter, say), not only once `timeout`
// has passed without a start.
QCoro::Task<bool> startTool(QProcess& process, std::chrono::milliseconds timeout);

// Over this machine's files and processes: the tool beside `appDir`, the
// assistant's configuration file at `configFile`.
class LocalMcpSetupService final : public McpSetupService {
public:
    LocalMcpSetupService(QString appDir, QString configFile);
    std::optional<QString> locateCli() const override;
    bool isConfigured() const override;
    QCoro::Task<McpSetupResult> installHost() override;

    // $XDG_CONFIG_HOME (else ~/.config) followed by Claude/claude_desktop_config.json.
    static QString defaultConfigFile();

private:
    QString appDir_;
    QString configFile_;
};

inline const rx::Provider<std::shared_ptr<McpSetupService>> mcpSetupServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<McpSetupService> {
        return std::make_shared<LocalMcpSetupService>(QString(), LocalMcpSetupService::defaultConfigFile());
    },
    "mcpSetupServiceProvider"};

} // namespace pelmora
