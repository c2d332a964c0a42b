/*
 * Turns the vault's live items into one CSV text: exportPlainCsv lists them, awaits each full
 * record in turn and passes its five values through plainCsvField before joining them.
 */
#include "vault_ui/settings/import_export_service.h"

#include <QStringList>

namespace pelmora::ui {

QString plainCsvField(const QString& field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\r'))
        && !field.contains(QLatin1Char('\n')))
        return field;
    // Inner quotes are doubled before the outer pair goes on, so a"b becomes "a""b"; the other
    // order would double the outer pair as well.
    QString quoted = field;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QCoro::Task<PlainCsvExport> exportPlainCsv(VaultService& service)
{
    const std::vector<VaultItem> live = service.list(VaultFilter{});
    QStringList rows{QStringLiteral("name,url,username,password,note")};
    PlainCsvExport out;
    for (const VaultItem& listed : live) {
        QCoro::Task<std::optional<VaultItem>> reading = service.fetchDetail(listed.id());
        const std::optional<VaultItem> item = co_await reading;
        if (!item) {
            ++out.leftOut;
            continue;
        }
        // The first URL wins, then the host, then an empty cell. The order of the fields must
        // match the header row.
        const QString url = !item->urls().isEmpty() ? item->urls().first() : item->host().value_or(QString());
        const QString fields[] = {item->title(), url, item->username().value_or(QString()),
                                  item->password().value_or(QString()), item->notes().value_or(QString())};
        QStringList cells;
        for (const QString& f : fields)
            cells << plainCsvField(f);
        rows << cells.join(QLatin1Char(','));
    }
    // The list starts with the header, so 4 lines mean 3 items.
    out.rows = static_cast<int>(rows.size()) - 1;
    out.text = rows.join(QStringLiteral("\r\n"));
    co_return out;
}

} // namespace pelmora::ui
