/*
 * Checks that the route builders put an id into the expected location.
 */
#include "app_core/services/common/app_routes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

TEST(AppRoutesTest, ItemEditAndSharedVaultLocations)
{
    struct Case {
        QString built;
        QString expected;
    };
    // The last case shows the escaping: the slash in "../x" becomes %2F while the dots stay, so
    // the id cannot add a path level.
    const Case cases[] = {
        {AppRoutes::itemPath(u"it_7"_s), u"/item/it_7"_s},
        {AppRoutes::editItemPath(u"it_7"_s), u"/item/it_7/edit"_s},
        {AppRoutes::sharedVaultMembersPath(u"sv_a-1"_s), u"/settings/shared-vaults/sv_a-1"_s},
        // Whatever a shared vault's id holds, it stays one path segment.
        {AppRoutes::sharedVaultMembersPath(u"../x"_s), u"/settings/shared-vaults/..%2Fx"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, c.expected);
}
