#include "app_core/services/logic/app_routes.h"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(AppRoutesTest, ItemEditAndSharedVaultLocations)
{
    struct Case {
        QString built;
        QString expected;
    };
    const Case cases[] = {
        {AppRoutes::itemPath(QStringLiteral("it_7")), QStringLiteral("/item/it_7")},
        {AppRoutes::editItemPath(QStringLiteral("it_7")), QStringLiteral("/item/it_7/edit")},
        {AppRoutes::sharedVaultMembersPath(QStringLiteral("sv_a-1")), QStringLiteral("/settings/shared-vaults/sv_a-1")},
        // Whatever a shared vault's id holds, it stays one path segment.
        {AppRoutes::sharedVaultMembersPath(QStringLiteral("../x")), QStringLiteral("/settings/shared-vaults/..%2Fx")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, c.expected);
}
