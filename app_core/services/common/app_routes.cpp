/*
 * Builds router paths by plain concatenation: only the shared vault id is percent-encoded, while
 * item ids go in as given and must already fit one path segment.
 */
#include "app_core/services/common/app_routes.h"

#include <QUrl>

namespace pelmora {

QString AppRoutes::itemPath(const QString& itemId)
{
    return QStringLiteral("/item/") + itemId;
}

QString AppRoutes::editItemPath(const QString& itemId)
{
    return itemPath(itemId) + QStringLiteral("/edit");
}

QString AppRoutes::sharedVaultMembersPath(const QString& sharedVaultId)
{
    return QStringLiteral("/settings/shared-vaults/") + QString::fromLatin1(QUrl::toPercentEncoding(sharedVaultId));
}

} // namespace pelmora
