/*
 * Builds the CSV text in memory from the items the vault service lists. The ids are collected
 * first, then the records are read one after another, and their fields pass through two helpers
 * that handle quoting and formula signs.
 */
#include "app_core/services/import_export/plain_csv_export.h"

#include "app_core/services/vault/vault_filter.h"

#include <QStringList>

namespace pelmora {

QString plainCsvField(const QString& value)
{
    const bool quoted = value.contains(u',') || value.contains(u'"') || value.contains(u'\r') || value.contains(u'\n');
    if (!quoted)
        return value;
    QString out = value;
    // Doubling comes before the outer quotes are added, or those would be doubled too: a"b becomes
    // "a""b".
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QString plainCsvTextField(const QString& value)
{
    static const QString formulaSigns = QStringLiteral("=+-@");
    // The "'" is added before quoting so that it lands inside the quotes: =1,2 becomes "'=1,2".
    if (!value.isEmpty() && formulaSigns.contains(value.front()))
        return plainCsvField(u'\'' + value);
    return plainCsvField(value);
}

QCoro::Task<PlainCsvExport> exportPlainCsv(VaultService& service)
{
    // Ids first: the list may be replaced while the records are read.
    QStringList ids;
    for (const VaultItem& item : service.list(VaultFilter{}))
        ids.append(item.id());
    PlainCsvExport out;
    QStringList rows{QStringLiteral("name,url,username,password,note")};
    rows.reserve(ids.size() + 1);
    for (const QString& id : ids) {
        QCoro::Task<std::optional<VaultItem>> read = service.fetchDetail(id);
        const std::optional<VaultItem> item = co_await read;
        // An item without a record is counted and the export goes on.
        if (!item) {
            ++out.leftOut;
            continue;
        }
        const QString url = !item->urls().isEmpty() ? item->urls().first() : item->host().value_or(QString());
        // The password skips the formula step, as an added "'" would change the secret.
        rows.append(QStringList{plainCsvTextField(item->title()), plainCsvTextField(url),
                                plainCsvTextField(item->username().value_or(QString())),
                                plainCsvField(item->password().value_or(QString())),
                                plainCsvTextField(item->notes().value_or(QString()))}
                        .join(u','));
    }
    // The header is not an item row, so an empty vault gives 0.
    out.rows = static_cast<int>(rows.size() - 1);
    out.text = rows.join(QStringLiteral("\r\n"));
    co_return out;
}

} // namespace pelmora
