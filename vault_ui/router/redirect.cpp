#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_table.h"

namespace pelmora::ui {

namespace {

bool startsWith(const QString& location, const char* prefix)
{
    return location.startsWith(QLatin1String(prefix));
}

// A plain prefix test, as the redirect rules are written.
bool isAuthRoute(const QString& location)
{
    return startsWith(location, "/intro") || startsWith(location, "/welcome") || startsWith(location, "/unlock") ||
           startsWith(location, "/restore");
}

// The onboarding pages that lead to a vault; those after it (the kit, the
// biometric and AutoFill offers) follow its creation.
bool isBeforeVault(const QString& location)
{
    return location == QLatin1String("/welcome") || startsWith(location, "/welcome/create") ||
           startsWith(location, "/welcome/bootstrap");
}

} // namespace

QString firstLocation(const RouterFlags& flags)
{
    if (flags.hasVault)
        return QStringLiteral("/unlock");
    if (flags.hasAccount)
        return QStringLiteral("/restore");
    if (flags.introSeen)
        return QStringLiteral("/welcome");
    return QStringLiteral("/intro");
}

std::optional<QString> redirect(const QString& location, const RouterFlags& flags)
{
    const QString l = locationPath(location);
    const bool u = flags.unlocked;
    const bool v = flags.hasVault;
    const bool a = flags.hasAccount;
    const bool i = flags.introSeen;

    if (startsWith(l, "/intro") && (v || a || i))
        return v ? QStringLiteral("/unlock") : a ? QStringLiteral("/restore") : QStringLiteral("/welcome");
    if (v && startsWith(l, "/welcome") && !u)
        return QStringLiteral("/unlock");
    // Once the vault exists and is open, onboarding goes on only past it.
    if (v && u && isBeforeVault(l))
        return QStringLiteral("/");
    if (a && !v && l == QLatin1String("/welcome"))
        return QStringLiteral("/restore");
    if (startsWith(l, "/restore") && !(a && !v))
        return v ? QStringLiteral("/unlock") : QStringLiteral("/welcome");
    if (startsWith(l, "/unlock") && !v && !a)
        return QStringLiteral("/welcome");
    // Opened elsewhere (the quick-access panel): the window follows.
    if (startsWith(l, "/unlock") && v && u)
        return QStringLiteral("/");
    if (u || isAuthRoute(l))
        return std::nullopt;
    return QStringLiteral("/unlock");
}

} // namespace pelmora::ui
