#pragma once

#include "app_core/services/tools/mcp_setup_service.h"

// Set-up of the tools beside the application: the command-line tool (only
// the one installed beside the executable, never one found on PATH), the
// browser extension's native-messaging manifests and the AI assistant's
// server entry, with the Linux locations. The tool does the writing; this
// side finds it, runs its set-up commands and reports what is in place. The
// assistant's part is McpSetupService.

#include "app_core/services/settings/settings_providers.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {

enum class ExtensionSetupStatus { ok, cliNotFound, failed };

struct ExtensionSetupResult {
    ExtensionSetupStatus status = ExtensionSetupStatus::failed;
    std::optional<QString> message;
    ToolRunFault fault = ToolRunFault::none;
    bool operator==(const ExtensionSetupResult&) const = default;
};

enum class BrowserKind { chrome, safari, firefox, edge, brave };

// The name shown to the user ("Google Chrome", "Safari", ...).
QString browserKindName(BrowserKind kind);

struct BrowserStatus {
    BrowserKind kind = BrowserKind::chrome;
    bool appInstalled = false;
    // The manifest is in place and lets at least one extension start the
    // host; always false for Safari, which needs no extension.
    bool hostInstalled = false;
    bool operator==(const BrowserStatus&) const = default;
};

// Where the set-up looks; current() reads the running executable's folder,
// HOME and XDG_CONFIG_HOME (a relative one is ignored).
struct ToolSetupPlaces {
    QString appDir;
    QString home;       // empty when HOME is unset or not absolute
    QString configHome; // XDG_CONFIG_HOME, else HOME/.config
    QStringList binDirs{QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/snap/bin")};

    static ToolSetupPlaces current();
};

inline constexpr char kNativeHostManifestName[] = "cn.lumotek.pelmora.host.json";

// Extension ids the manifests allow besides the build's own.
struct ExtensionIdSetting {
    QStringList chrome;  // Chrome, Chromium, Edge and Brave
    QStringList firefox;
};

class ExtensionSetupService {
public:
    // Runs the tool's install-native-host, naming every id of the setting.
    static QCoro::Task<ExtensionSetupResult> installManifests(ToolSetupPlaces places, ExtensionIdSetting ids = {});
};

// The set-up guide's "Set up" action; tests put a fake in its place.
using InstallExtensionManifests = std::function<QCoro::Task<ExtensionSetupResult>()>;
inline const rx::Provider<InstallExtensionManifests> installExtensionManifestsProvider{
    [](rx::Ref& ref) -> InstallExtensionManifests {
        std::shared_ptr<PreferencesService> preferences = ref.read(preferencesServiceProvider);
        return [preferences] {
            ExtensionIdSetting ids;
            if (preferences)
                ids = {preferences->chromeExtensionIds(), preferences->firefoxExtensionIds()};
            return ExtensionSetupService::installManifests(ToolSetupPlaces::current(), std::move(ids));
        };
    },
    "installExtensionManifestsProvider"};

class BrowserDetectionService {
public:
    // The five kinds in order; empty without HOME.
    QCoro::Task<std::vector<BrowserStatus>> detectAll(ToolSetupPlaces places) const;
};

// Screens invalidate it to check again.
inline const rx::FutureProvider<std::vector<BrowserStatus>> browserStatusesProvider{
    [](rx::Ref&) -> QCoro::Task<std::vector<BrowserStatus>> {
        QCoro::Task<std::vector<BrowserStatus>> detecting = BrowserDetectionService().detectAll(ToolSetupPlaces::current());
        co_return co_await detecting;
    },
    rx::AutoDispose, "browserStatusesProvider"};

} // namespace pelmora
