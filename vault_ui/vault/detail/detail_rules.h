#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/tokens/secure_field_rules.h"
#include "design_system/tokens/tones.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelmora::ui {

class AppLocalizations;

// The label of an `extra` key for a kind; unlisted keys are shown as they are.
QString detailFieldLabel(const AppLocalizations& l10n, ItemKind kind, const QString& key);
// How an `extra` value is masked, by exact key.
SecureFieldMask detailFieldMask(const QString& key);
// Whether an `extra` value is set in the monospace face, by exact key.
bool isMonospaceKey(const QString& key);

// The top bar's glyph of a kind.
ZavixIcons kindGlyph(ItemKind kind);

// One-time codes: six digits read as "123 456", eight as "1234 5678", any
// other length unchanged. What is copied is the code without the spaces.
QString groupOneTimeCode(const QString& code);
QString plainOneTimeCode(const QString& shown);

// A custom field holds a one-time code when its type says so or its value,
// trimmed, is an otpauth address.
bool isOneTimeCodeField(const CustomField& field);
// By position, ascending; equal positions keep their stored order.
QList<CustomField> sortedCustomFields(const QList<CustomField>& fields);

// One row of the field card, as data.
struct DetailRow {
    enum class Type {
        field,       // a SecureField
        oneTimeCode, // the live code row; value is the secret
        link,        // not copyable, opens its value
        passkey,     // the passkey block; no label or value
    };
    enum class Copy { none, sensitive, plain };
    Type type = Type::field;
    QString label;
    QString value;
    bool secret = false;
    SecureFieldMask mask = SecureFieldMask::none;
    bool monospace = false;
    Copy copy = Copy::none;
    bool strengthBadge = false;
    bool operator==(const DetailRow&) const = default;
};

// The rows of an item's field card, in order.
std::vector<DetailRow> detailRows(const AppLocalizations& l10n, const VaultItem& item);

// The item-level security verdict.
struct SecurityVerdict {
    HintTone tone = HintTone::success;
    ZavixIcons glyph = ZavixIcons::shield;
    QString title;
    QString body;
    bool operator==(const SecurityVerdict&) const = default;
};
// `listedWeak`: the password-health report lists the item's password as
// weak. A long password it lists is easy to guess, and is never called
// healthy beside the report.
SecurityVerdict assessItem(const AppLocalizations& l10n, const VaultItem& item, bool listedWeak = false);

// The passkey's algorithm in words ("—" when missing).
QString passkeyAlgorithmText(const std::optional<QString>& algorithm);
// A conflict version's password: bullets, between 8 and 16 of them.
QString conflictPasswordBullets(const QString& password);
// "2025-03-07 09:05" in local time.
QString detailDateText(const QDateTime& time);
// The strength badge's words for a score 0..4.
QString strengthLabel(const AppLocalizations& l10n, int score);
// The level the badge shows for a score: one the health scan lists as weak
// reads "Weak" at best, never a reassuring word beside the report.
int badgeStrength(int score);

} // namespace pelmora::ui
