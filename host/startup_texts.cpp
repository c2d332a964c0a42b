/*
 * Picks the startup message by language; every locale other than English gets the Chinese text.
 */
#include "host/startup_texts.h"

namespace pelmora::host {

QString dataDirectoryInUseText(AppLocale locale)
{
    if (locale == AppLocale::en)
        return QStringLiteral("Pelmora is already running with this data directory.");
    return QStringLiteral("Pelmora 已在运行，并正在使用此数据目录。");
}

} // namespace pelmora::host
