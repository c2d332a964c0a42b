/*
 * Words an authentication error in Chinese by its kind; only the corrupted and internal messages
 * use the detail, the others ignore it.
 */
#include "app_core/services/auth/auth_state.h"

namespace pelmora {

QString friendlyMessage(AuthErrorKind kind, const QString& detail)
{
    switch (kind) {
    case AuthErrorKind::invalidCredentials:
        return QStringLiteral("主密码不正确,请重新输入。");
    case AuthErrorKind::notFound:
        return QStringLiteral("本机还没有保险库,请先创建。");
    case AuthErrorKind::alreadyExists:
        return QStringLiteral("本机已存在保险库,请改走「解锁本设备」。");
    case AuthErrorKind::corrupted:
        return QStringLiteral("保险库文件损坏,无法解锁。") +
               (detail.isEmpty() ? QStringLiteral("请从备份恢复。") : QStringLiteral("(") + detail + QStringLiteral(")"));
    case AuthErrorKind::unsupportedSchema:
        return QStringLiteral("保险库格式版本太新,本机 Pelmora 还不支持。请升级 app。");
    case AuthErrorKind::internal:
        // Leaves the switch for the general message below, which gains the detail on a second line
        // unless it is empty.
        break;
    }
    const QString first = QStringLiteral("出现未知错误,请重启 app 后重试。");
    return detail.isEmpty() ? first : first + QStringLiteral("\n详情:") + detail;
}

} // namespace pelmora
