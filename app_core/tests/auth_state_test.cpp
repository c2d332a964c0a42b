#include "app_core/services/logic/auth_state.h"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(AuthStateTest, FriendlyMessages)
{
    struct Case {
        AuthErrorKind kind;
        QString detail;
        QString expected;
    };
    const Case cases[] = {
        {AuthErrorKind::invalidCredentials, QStringLiteral("x"), QStringLiteral("主密码不正确,请重新输入。")},
        {AuthErrorKind::notFound, {}, QStringLiteral("本机还没有保险库,请先创建。")},
        {AuthErrorKind::alreadyExists, {}, QStringLiteral("本机已存在保险库,请改走「解锁本设备」。")},
        {AuthErrorKind::corrupted, {}, QStringLiteral("保险库文件损坏,无法解锁。请从备份恢复。")},
        {AuthErrorKind::corrupted, QStringLiteral("bad header"), QStringLiteral("保险库文件损坏,无法解锁。(bad header)")},
        {AuthErrorKind::unsupportedSchema, QStringLiteral("7"),
         QStringLiteral("保险库格式版本太新,本机 Pelmora 还不支持。请升级 app。")},
        {AuthErrorKind::internal, {}, QStringLiteral("出现未知错误,请重启 app 后重试。")},
        {AuthErrorKind::internal, QStringLiteral("disk full"), QStringLiteral("出现未知错误,请重启 app 后重试。\n详情:disk full")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(friendlyMessage(c.kind, c.detail), c.expected);
    }
}

TEST(AuthStateTest, ExceptionCarriesThePublishedError)
{
    const AuthError error{QStringLiteral("FfiError.invalidCredentials()"), AuthErrorKind::invalidCredentials};
    const AuthException e(error);
    EXPECT_STREQ(e.what(), "FfiError.invalidCredentials()");
    EXPECT_EQ(e.error(), error);
    EXPECT_EQ(AuthState(AuthLocked{true}), AuthState(AuthLocked{true}));
    EXPECT_NE(AuthState(AuthLocked{true}), AuthState(AuthLocked{false}));
}
