/*
 * Runs the command-line tool to install the browser manifests and reports which browsers and
 * manifests are present. installManifests() turns extension ids into arguments and hands them to
 * runToolSetup(), which reduces a process run to a ToolRun that is then mapped to a result.
 * detectAll() starts no process: it combines the executable names and manifest folder of each
 * browser kind with the folders in ToolSetupPlaces. Both take their places as a parameter, so
 * other folders than those of ToolSetupPlaces::current() can be passed in.
 */
#include "app_core/services/tools/tool_setup_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

#include <QCoro/QCoroProcess>

namespace pelmora {

namespace {

// Applied to the start and to the finish separately, so a slow run can take close to 60 seconds
// before it is given up.
constexpr int kToolTimeoutMs = 30'000;

// The outcome of one run. `exitCode` is -1 unless the tool exited normally, so a test for 0 is
// enough to tell success once `started` is true.
struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QString message;
    ToolRunFault fault = ToolRunFault::none;
};

// The parameters are taken by value because the coroutine outlives the call: references to a
// caller's temporaries could dangle after the first suspension.
QCoro::Task<ToolRun> runToolSetup(QString tool, QStringList arguments)
{
    QProcess process;
    process.setProgram(tool);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    QCoro::Task<bool> starting = startTool(process, std::chrono::milliseconds(kToolTimeoutMs));
    if (!co_await starting)
        co_return ToolRun{false, -1, process.errorString(), ToolRunFault::notStarted};
    QCoro::Task<bool> finishing = qCoro(process).waitForFinished(std::chrono::milliseconds(kToolTimeoutMs));
    if (!co_await finishing) {
        process.kill();
        // Blocks for up to one second so the killed child can end before `process` is destroyed on
        // return.
        process.waitForFinished(1000);
        co_return ToolRun{true, -1, QStringLiteral("the tool did not finish"), ToolRunFault::didNotFinish};
    }
    // A crash has no meaningful exit code; -1 keeps it from passing as success.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return ToolRun{true, code, toolFailureText(process.readAllStandardOutput(), process.readAllStandardError())};
}

QString absoluteEnv(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// The manifest folder of each browser that takes one (Safari takes none).
std::optional<QString> browserManifestDir(BrowserKind kind, const ToolSetupPlaces& places)
{
    // Chrome, Edge and Brave live under the configuration folder, Firefox directly under the home
    // folder. detectAll() returns early without a home, so these paths are not built from an empty
    // one.
    switch (kind) {
    case BrowserKind::chrome:
        return places.configHome + QStringLiteral("/google-chrome/NativeMessagingHosts");
    case BrowserKind::firefox:
        return places.home + QStringLiteral("/.mozilla/native-messaging-hosts");
    case BrowserKind::edge:
        return places.configHome + QStringLiteral("/microsoft-edge/NativeMessagingHosts");
    case BrowserKind::brave:
        return places.configHome + QStringLiteral("/BraveSoftware/Brave-Browser/NativeMessagingHosts");
    case BrowserKind::safari:
        return std::nullopt;
    }
    return std::nullopt;
}

// A manifest that names no extension starts nothing: it is not installed.
bool manifestAllowsAnExtension(const QString& path, bool firefox)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Failure falls through to false without special cases: text that does not parse gives a null
    // document, whose object is empty, whose missing key reads as an empty array.
    const QJsonDocument manifest = QJsonDocument::fromJson(file.read(1024 * 1024));
    const QJsonArray allowed =
        manifest.object().value(firefox ? QLatin1String("allowed_extensions") : QLatin1String("allowed_origins")).toArray();
    return std::any_of(allowed.begin(), allowed.end(),
                       [](const QJsonValue& id) { return id.isString() && !id.toString().isEmpty(); });
}

QStringList browserExecutables(BrowserKind kind)
{
    // The names are alternatives: finding one of them is enough. Safari's empty list leaves its
    // appInstalled false.
    switch (kind) {
    case BrowserKind::chrome:
        return {QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable")};
    case BrowserKind::firefox:
        return {QStringLiteral("firefox"), QStringLiteral("firefox-esr")};
    case BrowserKind::edge:
        return {QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable")};
    case BrowserKind::brave:
        return {QStringLiteral("brave-browser"), QStringLiteral("brave")};
    case BrowserKind::safari:
        return {};
    }
    return {};
}

} // namespace

QString browserKindName(BrowserKind kind)
{
    // Without a default label, a compiler can warn here when a new kind is not handled.
    switch (kind) {
    case BrowserKind::chrome:
        return QStringLiteral("Google Chrome");
    case BrowserKind::safari:
        return QStringLiteral("Safari");
    case BrowserKind::firefox:
        return QStringLiteral("Firefox");
    case BrowserKind::edge:
        return QStringLiteral("Microsoft Edge");
    case BrowserKind::brave:
        return QStringLiteral("Brave");
    }
    return {};
}

ToolSetupPlaces ToolSetupPlaces::current()
{
    ToolSetupPlaces places;
    places.appDir = QCoreApplication::applicationDirPath();
    places.home = absoluteEnv("HOME");
    places.configHome = absoluteEnv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME arrives here as empty too, so it gets the same fallback. Without
    // a usable HOME as well, configHome stays empty.
    if (places.configHome.isEmpty() && !places.home.isEmpty())
        places.configHome = places.home + QStringLiteral("/.config");
    return places;
}

QCoro::Task<ExtensionSetupResult> ExtensionSetupService::installManifests(ToolSetupPlaces places,
                                                                         ExtensionIdSetting ids)
{
    // The empty check must come first, or the lookup would go to the root folder.
    const std::optional<QString> tool = places.appDir.isEmpty() ? std::nullopt : locateCliBeside(places.appDir);
    if (!tool)
        co_return ExtensionSetupResult{ExtensionSetupStatus::cliNotFound, std::nullopt};
    // The tool checks every id before it writes anything.
    QStringList arguments{QStringLiteral("install-native-host")};
    // The option is repeated for each id: ids a and b give "--chrome-extension-id a
    // --chrome-extension-id b". Each id is an argument of its own and passes through no shell.
    for (const QString& id : ids.chrome)
        arguments << QStringLiteral("--chrome-extension-id") << id;
    for (const QString& id : ids.firefox)
        arguments << QStringLiteral("--firefox-extension-id") << id;
    QCoro::Task<ToolRun> running = runToolSetup(*tool, arguments);
    const ToolRun run = co_await running;
    // `started` alone is not success: a run that timed out has it set, with exit code -1.
    if (run.started && run.exitCode == 0)
        co_return ExtensionSetupResult{ExtensionSetupStatus::ok, std::nullopt};
    co_return ExtensionSetupResult{ExtensionSetupStatus::failed, run.message, run.fault};
}

QCoro::Task<std::vector<BrowserStatus>> BrowserDetectionService::detectAll(ToolSetupPlaces places) const
{
    std::vector<BrowserStatus> out;
    if (places.home.isEmpty())
        co_return out;
    // This order is the order of the result.
    for (const BrowserKind kind :
         {BrowserKind::chrome, BrowserKind::safari, BrowserKind::firefox, BrowserKind::edge, BrowserKind::brave}) {
        BrowserStatus status{kind, false, false};
        // Two names and the three default folders make six probes for a browser such as Firefox;
        // one executable hit sets the flag.
        for (const QString& name : browserExecutables(kind)) {
            for (const QString& dir : places.binDirs) {
                if (QFileInfo(dir + u'/' + name).isExecutable())
                    status.appInstalled = true;
            }
        }
        // Checked independently of appInstalled, so a manifest can be reported for a browser whose
        // executable was not found.
        if (const std::optional<QString> dir = browserManifestDir(kind, places))
            status.hostInstalled = manifestAllowsAnExtension(*dir + u'/' + QLatin1String(kNativeHostManifestName),
                                                             kind == BrowserKind::firefox);
        out.push_back(status);
    }
    co_return out;
}

} // namespace pelmora
