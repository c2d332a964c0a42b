/*
 * Finds the command-line tool in the application's folder, runs its install command and turns the
 * outcome into an McpSetupResult. installHost() takes the path from locateCli(), starts the
 * process through startTool(), waits for it to end and, after an unsuccessful exit, builds the
 * message with toolFailureText(). isConfigured() stands apart: it reads the configuration file and
 * starts nothing. The service keeps no state besides its two paths.
 */
#include "app_core/services/tools/mcp_setup_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>

#include <chrono>

namespace pelmora {

namespace {

// The assistant's configuration is small; a larger file is not read.
constexpr qint64 kMaxConfigBytes = 4 * 1024 * 1024;
constexpr std::chrono::seconds kInstallTimeout{60};

} // namespace

std::optional<QString> locateCliBeside(const QString& appDir)
{
    // An empty `appDir` would make this "/pelmora-cli" in the root folder, so callers replace or
    // reject an empty one first.
    const QFileInfo tool(appDir + QStringLiteral("/pelmora-cli"));
    if (!tool.exists() || !tool.isFile() || !tool.isExecutable())
        return std::nullopt;
    if (tool.permission(QFileDevice::WriteGroup) || tool.permission(QFileDevice::WriteOther))
        return std::nullopt;
    return tool.absoluteFilePath();
}

// `process` is held by reference across the wait: the caller must keep it alive until the task
// ends.
QCoro::Task<bool> startTool(QProcess& process, std::chrono::milliseconds timeout)
{
    process.start(QIODevice::ReadOnly);
    // A start ends in Running, or in NotRunning when it failed; waiting for
    // `started` alone would hold a failed start for the whole timeout.
    if (process.state() == QProcess::Starting) {
        auto changed = qCoro(&process, &QProcess::stateChanged, timeout);
        co_await std::move(changed);
    }
    // After a timeout the state is still Starting, which also answers false.
    co_return process.state() == QProcess::Running;
}

QString toolFailureText(const QByteArray& standardOutput, const QByteArray& standardError)
{
    QStringList parts;
    for (const QByteArray& part : {standardOutput, standardError}) {
        const QString text = QString::fromUtf8(part).trimmed();
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QLatin1Char('\n'));
}

LocalMcpSetupService::LocalMcpSetupService(QString appDir, QString configFile)
    : appDir_(std::move(appDir)), configFile_(std::move(configFile))
{
}

QString LocalMcpSetupService::defaultConfigFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return QString();
        base = home + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/Claude/claude_desktop_config.json");
}

std::optional<QString> LocalMcpSetupService::locateCli() const
{
    return locateCliBeside(appDir_.isEmpty() ? QCoreApplication::applicationDirPath() : appDir_);
}

bool LocalMcpSetupService::isConfigured() const
{
    if (configFile_.isEmpty())
        return false;
    const QFileInfo info(configFile_);
    if (!info.isFile() || info.size() > kMaxConfigBytes)
        return false;
    QFile file(configFile_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A plain byte search, so malformed JSON still gets an answer. The quotes are part of the
    // pattern: "pelmora-cli" as a quoted word does not match.
    return file.readAll().contains("\"pelmora\"");
}

QCoro::Task<McpSetupResult> LocalMcpSetupService::installHost()
{
    const std::optional<QString> tool = locateCli();
    if (!tool)
        co_return McpSetupResult{McpSetupStatus::cliNotFound, std::nullopt};
    QProcess process;
    process.setProgram(*tool);
    process.setArguments({QStringLiteral("install-mcp-host")});
    // With the null device as input, a tool that tries to read gets end of file instead of waiting
    // for the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    QCoro::Task<bool> starting = startTool(process, std::chrono::seconds{30});
    if (!co_await starting)
        co_return McpSetupResult{McpSetupStatus::failed, process.errorString(), ToolRunFault::notStarted};
    QCoro::Task<bool> finishing = qCoro(process).waitForFinished(kInstallTimeout);
    if (!co_await finishing) {
        process.kill();
        co_return McpSetupResult{McpSetupStatus::failed, process.errorString(), ToolRunFault::didNotFinish};
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return McpSetupResult{McpSetupStatus::ok, std::nullopt};
    // The tool's own words become the message and `fault` stays none. A tool that printed nothing
    // leaves an empty message, not a missing one.
    const QString text = toolFailureText(process.readAllStandardOutput(), process.readAllStandardError());
    co_return McpSetupResult{McpSetupStatus::failed, text};
}

} // namespace pelmora
