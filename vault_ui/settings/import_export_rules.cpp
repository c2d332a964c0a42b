/*
 * Two checks for the import and export screens that need no widgets: one judges a password typed
 * twice, the other looks on disk for the data file of a 1Password 7 export.
 */
#include "vault_ui/settings/import_export_rules.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace pelmora::ui {

ExportPasswordProblem exportPasswordProblem(const QString& password, const QString& confirmation)
{
    if (password.size() < 8)
        return ExportPasswordProblem::tooShort;
    if (password != confirmation)
        return ExportPasswordProblem::mismatch;
    return ExportPasswordProblem::none;
}

std::optional<QString> findOnePifData(const QString& folder)
{
    // A pick that is itself a file fails the first test, since nothing lies below it, and is taken
    // by the second.
    for (const QString& candidate : {folder + QStringLiteral("/data.1pif"), folder})
        if (QFileInfo(candidate).isFile())
            return candidate;
    // 1Password 7 writes a "<name>.1pif" folder; a pick of its parent finds it
    // when it is the only one.
    const QFileInfoList subs = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList pif;
    for (const QFileInfo& sub : subs)
        if (sub.filePath().endsWith(QLatin1String(".1pif")))
            pif << sub.filePath();
    // With two exports side by side the choice would be a guess, so neither is taken.
    if (pif.size() == 1 && QFileInfo(pif.front() + QStringLiteral("/data.1pif")).isFile())
        return pif.front() + QStringLiteral("/data.1pif");
    return std::nullopt;
}

} // namespace pelmora::ui
