/*
 * Turns vault states and values into what the interface shows: localized texts, category icon
 * keys, an alert flag and highlighted search matches. The functions keep no state; the localized
 * ones take the language from the object passed in. Highlighting searches case-folded copies but
 * cuts its runs from the original text, which works only because folding keeps every position.
 */
#include "vault_ui/utils/display_labels.h"

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/vault/vault_service.h"
#include "design_system/tokens/control_tokens.h"
#include "design_system/tokens/tones.h"

#include <algorithm>

namespace pelmora::ui {

namespace {

// Lower-cases each code unit on its own, so every position in the result is
// the same position in the given text (a whole-string lower-casing may
// change the length, e.g. "İ" becomes two units). Surrogates stay as they are.
QString foldUnits(const QString& text)
{
    QString folded = text;
    for (QChar& unit : folded) {
        // Half of a surrogate pair has no case of its own, so characters stored as pairs match
        // only in their exact form.
        if (!unit.isSurrogate())
            unit = unit.toLower();
    }
    return folded;
}

} // namespace

QString syncBadgeLabel(const AppLocalizations& l10n, SyncState state)
{
    switch (state) {
    case SyncState::synced:
        return pick(l10n, QStringLiteral("Synced"), QStringLiteral("已同步"));
    case SyncState::syncing:
        return pick(l10n, QStringLiteral("Syncing"), QStringLiteral("正在同步"));
    case SyncState::offline:
        return pick(l10n, QStringLiteral("Offline"), QStringLiteral("离线模式"));
    case SyncState::failed:
        return pick(l10n, QStringLiteral("Sync failed"), QStringLiteral("同步失败"));
    case SyncState::localOnly:
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enumerators.
        break;
    }
    return pick(l10n, QStringLiteral("This device only"), QStringLiteral("仅本机"));
}

QString strengthHint(const AppLocalizations& l10n, int score)
{
    return componentText(l10n.isZh(), strengthDescriptionText(score));
}

QString categoryKeyOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::login: return QStringLiteral("login");
    case ItemKind::password: return QStringLiteral("password");
    case ItemKind::secureNote: return QStringLiteral("note");
    case ItemKind::creditCard: return QStringLiteral("card");
    case ItemKind::identity: return QStringLiteral("identity");
    case ItemKind::wifi: return QStringLiteral("wifi");
    case ItemKind::apiToken: return QStringLiteral("api_token");
    case ItemKind::database: return QStringLiteral("database");
    case ItemKind::server: return QStringLiteral("server");
    case ItemKind::sshKey: return QStringLiteral("ssh_key");
    case ItemKind::softwareLicense: return QStringLiteral("license");
    case ItemKind::bankAccount: return QStringLiteral("bank");
    case ItemKind::passport: return QStringLiteral("passport");
    case ItemKind::driverLicense: return QStringLiteral("driver");
    case ItemKind::emailAccount: return QStringLiteral("mail");
    case ItemKind::membership: return QStringLiteral("membership");
    case ItemKind::rewardProgram: return QStringLiteral("reward");
    case ItemKind::customItem: return QStringLiteral("custom_item");
    }
    // Reached only by a value that matches no enumerator; it gets the login key, so a caller never
    // receives an empty one.
    return QStringLiteral("login");
}

bool hasWatchtowerAlert(const VaultService& service, const VaultItem& item)
{
    return service.isPwned(item) || service.isWeak(item) || service.isReused(item) || service.hasNoTwoFactor(item)
           || service.isExpiring(item);
}

QList<TextSpan> highlightSpan(const QString& text, const QString& query)
{
    const QString foldedText = foldUnits(text);
    const QString foldedQuery = foldUnits(query);
    // The empty query must leave here: it would match at every position with length zero, and the
    // loop below would never advance.
    if (query.isEmpty() || !foldedText.contains(foldedQuery))
        return {TextSpan{text, false}};

    QList<TextSpan> spans;
    qsizetype position = 0;
    for (;;) {
        const qsizetype at = foldedText.indexOf(foldedQuery, position);
        if (at < 0)
            break;
        // Skipped when a match starts right at the current position, so adjacent matches have no
        // empty plain run between them.
        if (at > position)
            spans.append(TextSpan{text.mid(position, at - position), false});
        // For "GitHub github" and the query "hub", the matches are at 3 and 10: plain "Git",
        // highlighted "Hub", plain " git", highlighted "hub", then an empty plain run. The query's
        // own length is right for the cut because folding does not change it.
        spans.append(TextSpan{text.mid(at, query.size()), true});
        // Continues after the whole match, so matches never overlap: "aa" in "aaa" highlights the
        // first two letters and leaves the last plain.
        position = at + query.size();
    }
    spans.append(TextSpan{text.mid(position), false});
    return spans;
}

} // namespace pelmora::ui
