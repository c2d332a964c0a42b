#pragma once

// What the quick-access panel puts first for the application in front: the
// items of the browser tab's site, of an app's known web domains, or failing
// those, of the words of the app's name.

#include "app_core/models/vault_item.h"
#include "app_core/services/quick_access/foreground_app.h"
#include "app_core/services/tools/tool_setup_service.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pelmora {
class UsageStatsService;
}

namespace pelmora::ui::qa {

enum class BrowserIdentity { chrome, safari, firefox, edge, brave };

// The browser an application identity names (macOS bundle ids, Windows
// executables and the WM_CLASS names Linux browsers report), case-insensitive.
std::optional<BrowserIdentity> browserFor(const QString& identity);
// "chrome", "safari", "firefox", "edge" or "brave".
QString browserName(BrowserIdentity browser);

// The web domains of well-known apps; empty for any other app.
QStringList knownDomainsFor(const QString& identity);

// A tab host and an item host are the same site only at a label boundary:
// equal, or one a sub-domain of the other. Never by substring.
bool hostsMatchAtLabel(const QString& tabHost, const QString& itemHost);

// The lower-case hosts an item is stored for: those of its URLs (an address
// without a scheme read as https) and its own host.
QStringList itemHosts(const VaultItem& item);

// The browsers the extension banner invites to set up: installed, able to
// take the extension (every kind but Safari) and without its host manifest,
// in the statuses' order. With a browser in front, only that same browser.
std::vector<BrowserStatus> extensionCandidates(const std::vector<BrowserStatus>& statuses,
                                               const std::optional<ForegroundApp>& app);

struct Suggested {
    std::vector<VaultItem> items; // suggestions first, each part in ranking order
    int count = 0;                // how many of them are suggestions
};

// Reorders the ranked results for the app in front; only with an empty query.
Suggested applySuggestions(std::vector<VaultItem> results, const QString& query,
                           const std::optional<ForegroundApp>& app, const std::optional<QString>& browserHost);

// Most used first (the score decays with a two-week half-life), then the
// latest used or updated; at most 50.
inline constexpr int kMaxResults = 50;
std::vector<VaultItem> rankItems(std::vector<VaultItem> items, const UsageStatsService* usage, qint64 nowMs);

} // namespace pelmora::ui::qa
