/*
 * Checks that an authentication exception keeps its error and that locked states compare by value.
 */
#include "app_core/services/auth/auth_state.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

TEST(AuthStateTest, ExceptionCarriesThePublishedError)
{
    const AuthError error{u"FfiError.invalidCredentials()"_s, AuthErrorKind::invalidCredentials};
    const AuthException e(error);
    // Compares the characters, not the pointers, since what() returns a C string.
    EXPECT_STREQ(e.what(), "FfiError.invalidCredentials()");
    EXPECT_EQ(e.error(), error);
    EXPECT_EQ(AuthState(AuthLocked{true}), AuthState(AuthLocked{true}));
    EXPECT_NE(AuthState(AuthLocked{true}), AuthState(AuthLocked{false}));
}
