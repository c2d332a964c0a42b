#include "vault_ui/vault/edit/item_edit_state.h"
#include "app_core/models/ai_marker.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/edit/item_form_spec.h"

namespace pelmora::ui {

namespace {

QString orEmpty(const std::optional<QString>& v)
{
    return v.value_or(QString());
}

std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

CustomFieldDraft rowFrom(const CustomField& field)
{
    return {field.label, field.type, field.value, opensMasked(field.type)};
}

} // namespace

void reshapeExtras(EditorDraft& draft, ItemKind kind, const ExtraFields& source)
{
    QList<std::pair<QString, QString>> extras;
    for (const ExtraFieldSpec& spec : kindExtraFields(kind)) {
        const QString key = QString::fromLatin1(spec.key);
        QString value = source.value(key).value_or(QString());
        for (const auto& [k, v] : draft.extras) {
            if (k == key && !v.isEmpty())
                value = v;
        }
        extras.append({key, value});
    }
    draft.extras = std::move(extras);
}

EditorDraft draftFrom(const VaultItem& item)
{
    EditorDraft d;
    d.title = item.title();
    d.username = orEmpty(item.username());
    d.password = orEmpty(item.password());
    d.website = item.urls().isEmpty() ? QString() : item.urls().first();
    d.notes = orEmpty(item.notes());
    d.totp = orEmpty(item.totp());
    d.tags = item.tags();
    reshapeExtras(d, item.kind(), item.extra());
    for (const CustomField& f : item.customFields())
        d.customFields.append(rowFrom(f));
    return d;
}

bool isDirty(const EditorDraft& d, const VaultItem& base)
{
    if (d.title != base.title() || d.username != orEmpty(base.username()) || d.password != orEmpty(base.password()))
        return true;
    if (d.website != (base.urls().isEmpty() ? QString() : base.urls().first()))
        return true;
    if (d.notes != orEmpty(base.notes()) || d.totp != orEmpty(base.totp()))
        return true;
    if (d.tags != base.tags())
        return true;
    for (const auto& [key, value] : d.extras) {
        if (value != base.extra().value(key).value_or(QString()))
            return true;
    }
    const QList<CustomField>& stored = base.customFields();
    if (d.customFields.size() != stored.size())
        return true;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const CustomFieldDraft& row = d.customFields[i];
        if (row.label.trimmed() != stored[i].label || row.type != stored[i].type || row.value != stored[i].value)
            return true;
    }
    return false;
}

ExtraFields collectExtras(const EditorDraft& d)
{
    ExtraFields out;
    for (const auto& [key, value] : d.extras) {
        const QString t = value.trimmed();
        if (!t.isEmpty())
            out.insert(key, t);
    }
    return out;
}

QList<CustomField> collectCustomFields(const QList<CustomFieldDraft>& rows)
{
    QList<CustomField> out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CustomFieldDraft& row = rows[i];
        if (row.label.trimmed().isEmpty() && row.value.trimmed().isEmpty())
            continue;
        out.append(CustomField{row.label.trimmed(), row.type, row.value, qint64(i)});
    }
    return out;
}

void fillFromDetail(EditorDraft& d, const VaultItem& detail)
{
    auto fill = [](QString& field, const std::optional<QString>& value) {
        if (field.isEmpty())
            field = value.value_or(QString());
    };
    fill(d.username, detail.username());
    fill(d.password, detail.password());
    fill(d.notes, detail.notes());
    fill(d.totp, detail.totp());
    if (d.website.isEmpty() && !detail.urls().isEmpty())
        d.website = detail.urls().first();
    reshapeExtras(d, detail.kind(), detail.extra());
    // Labels the user typed before the detail came; the detail's own fields
    // all come in, repeated labels included, so a save drops none of them.
    QSet<QString> typed;
    for (const CustomFieldDraft& row : d.customFields)
        typed.insert(row.label);
    for (const CustomField& f : detail.customFields()) {
        if (!typed.contains(f.label))
            d.customFields.append(rowFrom(f));
    }
}

QString draftItemId(qint64 epochMicros)
{
    return QStringLiteral("draft-") + QString::number(epochMicros, 36);
}

VaultItem buildNewItem(const EditorDraft& d, ItemKind kind, const QDateTime& now, qint64 epochMicros,
                       const std::optional<QString>& vaultId)
{
    VaultItemFields f;
    f.id = draftItemId(epochMicros);
    f.kind = kind;
    f.title = d.title.trimmed();
    f.username = trimmedOrNone(d.username);
    if (!d.password.isEmpty())
        f.password = d.password;
    f.totp = trimmedOrNone(d.totp);
    if (const std::optional<QString> url = trimmedOrNone(d.website))
        f.urls = {*url};
    f.notes = trimmedOrNone(d.notes);
    f.tags = d.tags;
    f.createdAt = now;
    f.updatedAt = now;
    f.version = 1;
    f.vaultId = vaultId;
    f.extra = collectExtras(d);
    f.customFields = collectCustomFields(d.customFields);
    return VaultItem(std::move(f));
}

VaultItem buildUpdatedItem(const VaultItem& base, const EditorDraft& d)
{
    VaultItemFields f = base.fields();
    f.title = d.title.trimmed();
    f.username = trimmedOrNone(d.username);
    f.password = d.password;
    QStringList urls = base.urls().mid(1);
    if (const std::optional<QString> url = trimmedOrNone(d.website))
        urls.prepend(*url);
    f.urls = urls;
    f.notes = trimmedOrNone(d.notes);
    f.totp = trimmedOrNone(d.totp);
    f.tags = d.tags;
    // Keys the form shows are set or cleared; the others (passkey data,
    // derived key parts) stay as stored.
    ExtraFields extra = base.extra();
    for (const auto& [key, value] : d.extras) {
        const QString t = value.trimmed();
        if (t.isEmpty())
            extra.remove(key);
        else
            extra.insert(key, t);
    }
    f.extra = extra;
    f.customFields = collectCustomFields(d.customFields);
    return VaultItem(std::move(f));
}

QString leavePromptSubject(bool zh, bool isNew, const QString& kindLabel, const QString& storedTitle)
{
    if (isNew)
        return pick(zh, QStringLiteral("the new %1").arg(kindLabel), QStringLiteral("正在创建的「%1」").arg(kindLabel));
    if (storedTitle.isEmpty())
        return pick(zh, QStringLiteral("this item"), QStringLiteral("此条目"));
    return pick(zh, QStringLiteral("\"%1\"").arg(storedTitle), QStringLiteral("「%1」").arg(storedTitle));
}

bool isHiddenTag(const QString& tag)
{
    return isAiMarkerTag(tag);
}

bool addTag(QStringList& tags, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || tags.contains(t))
        return false;
    tags.append(t);
    return true;
}

int customFieldDropGap(int y, const QList<int>& rowMiddles, int end)
{
    for (int i = 0; i < rowMiddles.size(); ++i) {
        if (y < rowMiddles[i])
            return i;
    }
    return end;
}

bool dropMovesRow(int from, int gap)
{
    return gap != from && gap != from + 1;
}

ShownVault shownVault(const QList<std::pair<QString, QString>>& vaults, const std::optional<QString>& chosen,
                      const std::optional<QString>& current)
{
    const QString wanted = chosen ? *chosen : current.value_or(vaults.first().first);
    for (const auto& [id, name] : vaults) {
        if (id == wanted)
            return {id, name};
    }
    return {vaults.first().first, vaults.first().second};
}

} // namespace pelmora::ui
