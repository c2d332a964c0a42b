/*
 * Gives the sign-in pages their common steps: moving through the router, building styled labels,
 * asking for and carrying out the local erase, and wording or logging failures. The helpers take
 * what they need from the container at the moment of the call and keep no state of their own.
 * Erasing is two separate calls: confirmEraseLocalData only asks, and eraseLocalData acts without
 * asking, so the page must await the first and go on only when it gives true.
 */
#include "vault_ui/auth/auth_common.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_info_service.h"
#include "design_system/components/confirm_dialog.h"
#include "platform/async/failure_of.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/error_texts.h"

#include <variant>

namespace pelmora::ui {

std::shared_ptr<AppRouter> existingRouter(rx::Container& container)
{
    // The test comes first because reading a provider would build the router when there is none
    // yet.
    if (!container.exists(appRouterProvider))
        return nullptr;
    return container.read(appRouterProvider);
}

void routerGo(rx::Container& container, const QString& location)
{
    // Without a router the request is dropped silently, so a page must not count on having been
    // left after this call.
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

QCoro::Task<bool> confirmEraseLocalData(QWidget* context, bool zh)
{
    ConfirmDialog::Options options;
    options.cancelLabel = pick(zh, "Cancel", "取消");
    options.dangerConfirm = true;
    options.tone = HintToneSeed::danger;
    QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(
        context, pick(zh, "Erase", "抹掉"),
        pick(zh,
             "The account record and all vault data will be removed from this device and cannot be recovered in the "
             "app. Data on other devices and sync destinations is not affected.",
             "账户记录和全部保险库数据将从这台设备移除,且无法在 App 内找回。不影响其他设备与同步端的数据。"),
        pick(zh, "Erase local data?", "抹掉本机数据?"), options);
    const ConfirmAnswer answer = co_await ask;
    // Any answer other than confirmed counts as no.
    co_return answer == ConfirmAnswer::confirmed;
}

QCoro::Task<async::CallFailure> eraseLocalData(rx::Container& container)
{
    // Held here for the length of the call.
    std::shared_ptr<VaultInfoService> service;
    // The lambda fills the outer pointer and not one of its own, because it returns as soon as the
    // task exists, while the service is needed until that task ends.
    const std::exception_ptr failure = co_await async::failureOf([&] {
        service = container.read(vaultInfoServiceProvider);
        return service->eraseLocalData();
    });
    // The flags change only after a successful erase; after a failure they keep their values. They
    // are set before the result is returned, so a caller that resumes already sees them down. The
    // container is held by reference and must live past the await.
    if (!failure) {
        container.set(hasAccountProvider, false);
        container.set(hasVaultProvider, false);
        container.set(isUnlockedProvider, false);
    }
    co_return async::CallFailure{failure};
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
    // Whatever is thrown while reading the state or wording the error ends in the fallback, so a
    // page already handling a failure does not get a second one.
    try {
        const AuthState& state = container.read(authServiceProvider);
        if (const auto* error = std::get_if<AuthError>(&state))
            return authErrorMessage(AppLocalizations::of(ctx), *error, operation);
    } catch (...) {
        // No authentication service installed: the plain text below.
    }
    return fallback;
}

void logQuietFailure(const log::Logger& logger, const char* what, std::exception_ptr error)
{
    // Both building the text and the logger itself may throw. The exception stops here, since the
    // callers have chosen to carry on past the original failure.
    try {
        logger(QString::fromLatin1(what) + errorTextForm(error));
    } catch (...) {
    }
}

} // namespace pelmora::ui
