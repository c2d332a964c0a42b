#include "app_core/services/auth/auth_state.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

TEST(AuthStateTest, FriendlyMessages)
{
    struct Case {
        AuthErrorKind kind;
        QString detail;
        QString expected;
    };
    const Case cases[] = {
        {AuthErrorKind::invalidCredentials, u"x"_s, u"主密码不正确,请重新输入。"_s},
        {AuthErrorKind::notFound, {}, u"本机还没有保险库,请先创建。"_s},
        {AuthErrorKind::alreadyExists, {}, u"本机已存在保险库,请改走「解锁本设备」。"_s},
        {AuthErrorKind::corrupted, {}, u"保险库文件损坏,无法解锁。请从备份恢复。"_s},
        {AuthErrorKind::corrupted, u"bad header"_s, u"保险库文件损坏,无法解锁。(bad header)"_s},
        {AuthErrorKind::unsupportedSchema, u"7"_s,
         u"保险库格式版本太新,本机 Pelmora 还不支持。请升级 app。"_s},
        {AuthErrorKind::internal, {}, u"出现未知错误,请重启 app 后重试。"_s},
        {AuthErrorKind::internal, u"disk full"_s, u"出现未知错误,请重启 app 后重试。\n详情:disk full"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(friendlyMessage(c.kind, c.detail), c.expected);
    }
}

TEST(AuthStateTest, ExceptionCarriesThePublishedError)
{
    const AuthError error{u"FfiError.invalidCredentials()"_s, AuthErrorKind::invalidCredentials};
    const AuthException e(error);
    EXPECT_STREQ(e.what(), "FfiError.invalidCredentials()");
    EXPECT_EQ(e.error(), error);
    EXPECT_EQ(AuthState(AuthLocked{true}), AuthState(AuthLocked{true}));
    EXPECT_NE(AuthState(AuthLocked{true}), AuthState(AuthLocked{false}));
}
