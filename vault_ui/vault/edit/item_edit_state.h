#pragma once

#include "app_core/models/vault_item.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pelmora::ui {

// One custom-field row of the editor.
struct CustomFieldDraft {
    QString label;
    CustomFieldType type = CustomFieldType::text;
    QString value;
    bool masked = false;
};

// The editor's texts, as typed.
struct EditorDraft {
    QString title;
    QString username;
    QString password;
    QString website;
    QString notes;
    QString totp;
    QStringList tags;  // hidden tags included
    // The form's kind-specific fields, in the form's order.
    QList<std::pair<QString, QString>> extras;
    QList<CustomFieldDraft> customFields;
};

// The form of an item: its texts, one row per custom field (stored secrets masked).
EditorDraft draftFrom(const VaultItem& item);
// The same kind-specific keys for another kind, values kept where the key is shared.
void reshapeExtras(EditorDraft& draft, ItemKind kind, const ExtraFields& source);

// Whether the form differs from the item it was opened on. Custom fields
// compare by order, trimmed label, type and value (the stored position
// number is the core's own).
bool isDirty(const EditorDraft& draft, const VaultItem& base);

// The kind-specific values to store: trimmed, blanks left out.
ExtraFields collectExtras(const EditorDraft& draft);
// Rows to store: blank rows dropped, labels trimmed, values as typed,
// position = the row's index.
QList<CustomField> collectCustomFields(const QList<CustomFieldDraft>& rows);

// Fills what the user has not typed yet from the item read in full; custom
// fields are appended unless the user already has a row of that label.
void fillFromDetail(EditorDraft& draft, const VaultItem& detail);

// "draft-" and the time in microseconds written in base 36.
QString draftItemId(qint64 epochMicros);

// A new item from the form.
VaultItem buildNewItem(const EditorDraft& draft, ItemKind kind, const QDateTime& now, qint64 epochMicros,
                       const std::optional<QString>& vaultId);
// The base item changed by the form. What the form does not show (URLs
// after the first, extra keys without a field, attachments, flags) is kept.
VaultItem buildUpdatedItem(const VaultItem& base, const EditorDraft& draft);

// What the leave prompt says would be lost: the new item of a kind, the
// stored title quoted, or "this item" when the stored title is empty.
QString leavePromptSubject(bool zh, bool isNew, const QString& kindLabel, const QString& storedTitle);

// The lower-cased tag that hides a tag's chip.
bool isHiddenTag(const QString& tag);
// Adds a tag unless exactly the same text is there; blank tags are ignored.
bool addTag(QStringList& tags, const QString& text);


// The gap a dragged custom-field row would drop into, given the middles of
// the rows as laid out: before the first row whose middle lies below `y`,
// else `end`.
int customFieldDropGap(int y, const QList<int>& rowMiddles, int end);
// Whether dropping the row at `from` into gap `gap` moves it: the gaps on
// either side of the row leave it where it is.
bool dropMovesRow(int from, int gap);

// The vault the "Save to" row of a new item names.
struct ShownVault {
    QString id;
    QString name;
};
// The vault chosen, else the current one, else the first listed; the first
// listed when the one picked is not in the list. `vaults` (id, name) is not empty.
ShownVault shownVault(const QList<std::pair<QString, QString>>& vaults, const std::optional<QString>& chosen,
                      const std::optional<QString>& current);

} // namespace pelmora::ui
