#pragma once

#include "app_core/models/item_kind.h"

#include <QList>
#include <QString>

namespace pelmora {
enum class SyncState;
class VaultItem;
class VaultService;
} // namespace pelmora

namespace pelmora::ui {

class AppLocalizations;

// The label of the sync badge.
QString syncBadgeLabel(const AppLocalizations& l10n, SyncState state);
// One line explaining a password-strength score; the score is clamped to 0–4.
QString strengthHint(const AppLocalizations& l10n, int score);
// Whether any security finding holds for the item (breached, weak, reused,
// no second factor, expiring). The service's checks already leave out
// deleted items and items ignored by the security check.
bool hasWatchtowerAlert(const VaultService& service, const VaultItem& item);
// The key of the kind's category icon (tile colour and glyph), the same in
// every list, header and menu.
QString categoryKeyOf(ItemKind kind);

// One run of a highlighted text.
struct TextSpan {
    QString text;
    bool highlighted = false;
    bool operator==(const TextSpan&) const = default;
};

// The text cut into runs around every occurrence of the query, compared
// without regard to case; each highlighted run is the text's own occurrence
// (its own capitals). An empty query, or one that does not occur, gives one
// plain run of the whole text. When the last occurrence ends the text, an
// empty plain run follows it.
QList<TextSpan> highlightSpan(const QString& text, const QString& query);

} // namespace pelmora::ui
