#include "vault_ui/auth/auth_common.h"

#include "app_core/services/contracts/auth_service.h"
#include "app_core/services/providers/service_providers.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/error_texts.h"

#include <variant>

namespace pelmora::ui {

std::shared_ptr<AppRouter> existingRouter(rx::Container& container)
{
    if (!container.exists(appRouterProvider))
        return nullptr;
    return container.read(appRouterProvider);
}

void routerGo(rx::Container& container, const QString& location)
{
    if (std::shared_ptr<AppRouter> router = existingRouter(container))
        router->go(location);
}

void routerPush(rx::Container& container, const QString& location)
{
    if (std::shared_ptr<AppRouter> router = existingRouter(container))
        router->push(location);
}

ZavixLabel* authLabel(const QString& text, ZavixTextStyle style, ZavixColorRole role, QWidget* parent,
                      Qt::Alignment alignment)
{
    auto* label = new ZavixLabel(text, style, role, parent);
    label->setAlignment(alignment);
    return label;
}

ZavixTextStyle authStyle(qreal size, int weight, qreal letterSpacing, qreal height)
{
    ZavixTextStyle s;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = letterSpacing;
    s.height = height;
    return s;
}

QString authFailureText(rx::Container& container, const QWidget* ctx, const QString& operation,
                        const QString& fallback)
{
    try {
        const AuthState& state = container.read(authServiceProvider);
        if (const auto* error = std::get_if<AuthError>(&state))
            return authErrorMessage(AppLocalizations::of(ctx), error->kind, operation, error->message);
    } catch (...) {
        // No authentication service installed: the plain text below.
    }
    return fallback;
}

void logQuietFailure(const log::Logger& logger, const char* what, std::exception_ptr error)
{
    try {
        logger(QString::fromLatin1(what) + errorTextForm(error));
    } catch (...) {
    }
}

} // namespace pelmora::ui
