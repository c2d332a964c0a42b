/*
 * Decides which vault items come first in quick access, and which browsers to offer the extension
 * for. The functions keep no state: the answers come from their arguments and from two constant
 * tables keyed by application identity. rankItems scores, sorts and caps the items;
 * applySuggestions then splits such a ranked list into matches and the rest without re-sorting, so
 * ranking has to come first. The test it uses depends on the application in front: host comparison
 * for a browser, known domains for a listed app, words of the name otherwise.
 */
#include "vault_ui/quick_access/qa_suggestions.h"

#include "app_core/services/vault/usage_stats_service.h"

#include <QRegularExpression>
#include <QUrl>

#include <QHash>

#include <algorithm>
#include <functional>
#include <utility>

namespace pelmora::ui::qa {

namespace {

// One accepted spelling of a browser's identity. Several rows may lead to the same browser.
// Identities are written in lower case, because browserFor lower-cases its input before comparing
// and a capital here would never match.
struct BrowserRow {
    const char* identity;
    BrowserIdentity browser;
};

// macOS and Windows identities, then what the Linux host reports: the
// executable's file name, or the window's WM_CLASS (instance and class,
// lower-cased) when the process is unknown.
constexpr BrowserRow kBrowsers[] = {
    {"com.google.chrome", BrowserIdentity::chrome},
    {"com.apple.safari", BrowserIdentity::safari},
    {"com.apple.safaritechnologypreview", BrowserIdentity::safari},
    {"org.mozilla.firefox", BrowserIdentity::firefox},
    {"com.microsoft.edgemac", BrowserIdentity::edge},
    {"com.brave.browser", BrowserIdentity::brave},
    {"chrome.exe", BrowserIdentity::chrome},
    {"firefox.exe", BrowserIdentity::firefox},
    {"msedge.exe", BrowserIdentity::edge},
    {"brave.exe", BrowserIdentity::brave},
    {"google-chrome", BrowserIdentity::chrome},
    {"google-chrome-stable", BrowserIdentity::chrome},
    {"chromium", BrowserIdentity::chrome},
    {"chromium-browser", BrowserIdentity::chrome},
    {"firefox", BrowserIdentity::firefox},
    {"firefox-esr", BrowserIdentity::firefox},
    {"navigator", BrowserIdentity::firefox},
    {"microsoft-edge", BrowserIdentity::edge},
    {"microsoft-edge-stable", BrowserIdentity::edge},
    {"brave-browser", BrowserIdentity::brave},
    // Executable names: /opt/google/chrome/chrome, /opt/brave.com/brave/brave,
    // /opt/microsoft/msedge/msedge, /usr/lib/librewolf/librewolf and so on.
    {"chrome", BrowserIdentity::chrome},
    {"brave", BrowserIdentity::brave},
    {"msedge", BrowserIdentity::edge},
    {"firefox-bin", BrowserIdentity::firefox},
    {"librewolf", BrowserIdentity::firefox},
};

// Links an application to the sites its accounts belong to. The identity must be lower case, as in
// BrowserRow. The domains must be too, since they are searched for in lower-cased text.
struct DomainRow {
    const char* identity;
    const char* domains; // space-separated
};

// Looked up only for applications that browserFor doesn't recognize, so a browser listed here
// would have no effect on the suggestions.
constexpr DomainRow kKnownDomains[] = {
    {"com.tinyspeck.slackmacgap", "slack.com"},
    {"slack.exe", "slack.com"},
    {"slack", "slack.com"},
    {"com.hnc.discord", "discord.com discordapp.com"},
    {"discord.exe", "discord.com discordapp.com"},
    {"discord", "discord.com discordapp.com"},
    {"us.zoom.xos", "zoom.us"},
    {"zoom.exe", "zoom.us"},
    {"zoom", "zoom.us"},
    {"com.microsoft.teams", "teams.microsoft.com microsoftonline.com"},
    {"ms-teams.exe", "teams.microsoft.com microsoftonline.com"},
    {"com.spotify.client", "spotify.com"},
    {"spotify.exe", "spotify.com"},
    {"spotify", "spotify.com"},
    {"com.github.githubclient", "github.com"},
    {"githubdesktop.exe", "github.com"},
    {"com.microsoft.outlook", "outlook.com live.com office.com"},
    {"outlook.exe", "outlook.com live.com office.com"},
    {"ru.keepcoder.telegram", "telegram.org"},
    {"telegram.exe", "telegram.org"},
    {"telegramdesktop", "telegram.org"},
    {"com.figma.desktop", "figma.com"},
    {"figma.exe", "figma.com"},
    {"notion.id", "notion.so"},
    {"notion.exe", "notion.so"},
    {"com.dropbox.dropbox", "dropbox.com"},
    {"dropbox", "dropbox.com"},
    {"thunderbird", "mozilla.org"},
    {"com.jetbrains.intellij", "jetbrains.com"},
    {"jetbrains-idea", "jetbrains.com"},
    {"com.docker.docker", "docker.com"},
    {"com.microsoft.vscode", "github.com visualstudio.com"},
    {"code", "github.com visualstudio.com"},
    {"code.exe", "github.com visualstudio.com"},
    {"com.apple.mail", "icloud.com"},
    {"com.readdle.smartemail-mac", "gmail.com google.com"},
    {"com.skype.skype", "skype.com live.com"},
    {"skype.exe", "skype.com live.com"},
    {"com.tencent.xinwechat", "weixin.qq.com wechat.com"},
    {"wechat.exe", "weixin.qq.com wechat.com"},
    {"com.alibaba.dingtalkmac", "dingtalk.com"},
};

// The spaces between the parts keep a match from running across two addresses, since neither the
// domains nor the name words searched for contain a space.
QString haystackOf(const VaultItem& item)
{
    return (item.urls().join(QLatin1Char(' ')) + QLatin1Char(' ') + item.host().value_or(QString())).toLower();
}

// Milliseconds since the epoch, or 0 when the chosen date is invalid, which sorts such an item
// last among equal scores. The update time stands in only when no last use is recorded.
qint64 recencyOf(const VaultItem& item)
{
    const std::optional<QDateTime> at = item.lastUsedAt() ? item.lastUsedAt() : std::optional<QDateTime>(item.updatedAt());
    return at && at->isValid() ? at->toMSecsSinceEpoch() : 0;
}

} // namespace

// Compares the whole identity, not a part of it: " Chrome.EXE " is trimmed and lower-cased to
// "chrome.exe" and found, while "chrome.exe.bak" is not.
std::optional<BrowserIdentity> browserFor(const QString& identity)
{
    const QString key = identity.trimmed().toLower();
    for (const BrowserRow& row : kBrowsers) {
        if (key == QLatin1String(row.identity))
            return row.browser;
    }
    return std::nullopt;
}

QString browserName(BrowserIdentity browser)
{
    switch (browser) {
    case BrowserIdentity::chrome: return QStringLiteral("chrome");
    case BrowserIdentity::safari: return QStringLiteral("safari");
    case BrowserIdentity::firefox: return QStringLiteral("firefox");
    case BrowserIdentity::edge: return QStringLiteral("edge");
    case BrowserIdentity::brave: return QStringLiteral("brave");
    }
    return {};
}

std::vector<BrowserStatus> extensionCandidates(const std::vector<BrowserStatus>& statuses,
                                               const std::optional<ForegroundApp>& app)
{
    // BrowserKind and BrowserIdentity are separate enums, so they are paired by name here; a kind
    // without a case matches no browser.
    const auto sameBrowser = [](BrowserKind kind, BrowserIdentity browser) {
        switch (kind) {
        case BrowserKind::chrome: return browser == BrowserIdentity::chrome;
        case BrowserKind::safari: return browser == BrowserIdentity::safari;
        case BrowserKind::firefox: return browser == BrowserIdentity::firefox;
        case BrowserKind::edge: return browser == BrowserIdentity::edge;
        case BrowserKind::brave: return browser == BrowserIdentity::brave;
        }
        return false;
    };
    // Stays empty when no application is given or when it isn't a browser, and then the statuses
    // aren't narrowed to one browser. With Safari in front the result is empty, because its own
    // status is skipped and the others don't match.
    const std::optional<BrowserIdentity> front = app ? browserFor(app->identity) : std::nullopt;
    std::vector<BrowserStatus> out;
    for (const BrowserStatus& status : statuses) {
        if (!status.appInstalled || status.kind == BrowserKind::safari || status.hostInstalled)
            continue;
        if (front && !sameBrowser(status.kind, *front))
            continue;
        out.push_back(status);
    }
    return out;
}

QStringList knownDomainsFor(const QString& identity)
{
    const QString key = identity.trimmed().toLower();
    for (const DomainRow& row : kKnownDomains) {
        if (key == QLatin1String(row.identity))
            return QString::fromLatin1(row.domains).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return {};
}

// Symmetric: a tab on example.com finds an item stored for login.example.com, and the other way
// round. An empty host on either side matches nothing.
bool hostsMatchAtLabel(const QString& tabHost, const QString& itemHost)
{
    const QString a = tabHost.trimmed().toLower();
    const QString b = itemHost.trimmed().toLower();
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    const auto under = [](const QString& sub, const QString& parent) {
        // For "mail.example.com" (16 characters) under "example.com" (11), the character at 16 -
        // 11 - 1 = 4 is the dot, so it matches. For "badexample.com" (14) index 2 holds a "d", so
        // it doesn't. The size test keeps the index in range and demands at least one character
        // before the dot.
        return sub.size() > parent.size() + 1 && sub.endsWith(parent) && sub.at(sub.size() - parent.size() - 1) == QLatin1Char('.');
    };
    return under(a, b) || under(b, a);
}

QStringList itemHosts(const VaultItem& item)
{
    QStringList hosts;
    for (const QString& raw : item.urls()) {
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        // Without a scheme QUrl would read "example.com/login" as a relative path and report no
        // host.
        QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text);
        const QString host = url.host().toLower();
        if (!host.isEmpty())
            hosts.append(host);
    }
    // The item's own host is taken as written, without URL parsing. It may repeat a host from the
    // addresses, which makes no difference to a caller asking whether one of them matches.
    if (item.host() && !item.host()->trimmed().isEmpty())
        hosts.append(item.host()->trimmed().toLower());
    return hosts;
}

Suggested applySuggestions(std::vector<VaultItem> results, const QString& query,
                           const std::optional<ForegroundApp>& app, const std::optional<QString>& browserHost)
{
    if (!query.isEmpty() || !app)
        return {std::move(results), 0};

    std::function<bool(const VaultItem&)> matches;
    // A browser is judged by its tab alone. If the tab's host is unknown there are no suggestions,
    // and the browser's own name isn't tried as a search word.
    if (browserFor(app->identity)) {
        const QString host = browserHost.value_or(QString()).trimmed().toLower();
        if (host.isEmpty())
            return {std::move(results), 0};
        // The lambdas capture by copy because matches is called after the locals of these branches
        // have gone out of scope.
        matches = [host](const VaultItem& item) {
            const QStringList hosts = itemHosts(item);
            return std::any_of(hosts.begin(), hosts.end(),
                               [&](const QString& h) { return hostsMatchAtLabel(host, h); });
        };
    } else if (const QStringList domains = knownDomainsFor(app->identity); !domains.isEmpty()) {
        matches = [domains](const VaultItem& item) {
            const QString hay = haystackOf(item);
            return std::any_of(domains.begin(), domains.end(), [&](const QString& d) { return hay.contains(d); });
        };
    } else {
        QStringList tokens;
        for (const QString& t : app->name.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            // Words of one or two letters would turn up in nearly any title or address. "Go to
            // Meeting" leaves only "meeting"; a name with nothing longer gives no suggestions.
            if (t.size() > 2)
                tokens.append(t);
        }
        if (tokens.isEmpty())
            return {std::move(results), 0};
        matches = [tokens](const VaultItem& item) {
            const QString hay = item.title().toLower() + QLatin1Char(' ') + haystackOf(item);
            return std::any_of(tokens.begin(), tokens.end(), [&](const QString& t) { return hay.contains(t); });
        };
    }

    // Splits in one pass and keeps the order inside each part. If B and D match in A, B, C, D, the
    // result is B, D, A, C with a count of 2.
    std::vector<VaultItem> first;
    std::vector<VaultItem> rest;
    for (VaultItem& item : results)
        (matches(item) ? first : rest).push_back(std::move(item));
    const int count = int(first.size());
    for (VaultItem& item : rest)
        first.push_back(std::move(item));
    return {std::move(first), count};
}

// Without usage statistics every score is 0 and recency alone decides.
std::vector<VaultItem> rankItems(std::vector<VaultItem> items, const UsageStatsService* usage, qint64 nowMs)
{
    QHash<QString, UsageStatsService::Record> records;
    if (usage) {
        for (const auto& [id, record] : usage->records())
            records.insert(id, record);
    }
    std::vector<std::pair<double, VaultItem>> scored;
    scored.reserve(items.size());
    for (VaultItem& item : items) {
        // An item never recorded keeps 0. Scores are worked out once, before sorting and for the
        // same nowMs, so the comparison can't change while the sort runs.
        double score = 0;
        if (const auto found = records.constFind(item.id()); found != records.constEnd())
            score = UsageStatsService::decayedScore(*found, nowMs);
        scored.emplace_back(score, std::move(item));
    }
    // Being stable, the sort leaves items with equal score and equal recency in the order they
    // came in.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return recencyOf(a.second) > recencyOf(b.second);
    });
    std::vector<VaultItem> out;
    for (auto& [score, item] : scored) {
        // The cut comes after sorting, so it drops the lowest ranked items, not the last ones
        // passed in.
        if (int(out.size()) == kMaxResults)
            break;
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace pelmora::ui::qa
