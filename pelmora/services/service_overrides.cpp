/*
 * Builds the list of provider overrides that gives one UI instance its services. Some services are
 * made on the spot and handed over as values; the others are factories that run with a Ref,
 * through which they reach the container where they need it. The bridge, endpoint, lifecycle and
 * clipboard travel as plain pointers, so they must live as long as the services that use them.
 */
#include "pelmora/services/service_overrides.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/impl/ffi_biometric_service.h"
#include "app_core/services/autofill/autofill_bridge_service.h"
#include "app_core/services/autofill/macos_autofill_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/host/deeplink_service.h"
#include "app_core/services/lock/impl/auto_lock_wiring.h"
#include "app_core/services/quick_access/foreground_app.h"
#include "app_core/services/quick_access/hotkey_config_service.h"
#include "app_core/services/quick_access/hotkey_service.h"
#include "app_core/services/settings/launch_at_login_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/sync/auto_sync.h"
#include "app_core/services/vault/vault_service.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/services/bridge_auth_core.h"
#include "pelmora/services/bridge_biometric_core.h"
#include "pelmora/services/ffi_autofill_bridge_service.h"
#include "pelmora/services/ffi_import_service.h"
#include "pelmora/services/ffi_item_share_service.h"
#include "pelmora/services/ffi_password_tools.h"
#include "pelmora/services/ffi_shared_vault_service.h"
#include "pelmora/services/ffi_sync_service.h"
#include "pelmora/services/ffi_vault_info_service.h"
#include "pelmora/services/ffi_watchtower_service.h"
#include "pelmora/services/system_clipboard_adapter.h"

namespace pelmora {

// ctx.bridge and ctx.endpoint are dereferenced during this call already, so neither may be null,
// although both default to null in ServiceContext. This function itself adds no override for
// vaultServiceProvider, though the default item clearing and the AutoFill lookup read that
// provider.
std::vector<rx::Override> applicationServiceOverrides(const ServiceContext& ctx)
{
    std::vector<rx::Override> out = preferenceSeedOverrides(ctx.preferences);
    bridge::ZavixBridge* bridge = ctx.bridge;

    out.push_back(rx::overrideWithValue(loggerProvider, ctx.logger));
    out.push_back(rx::overrideWithValue(appLifecycleProvider, ctx.lifecycle));
    out.push_back(rx::overrideWithValue(usageStatsServiceProvider, ctx.usageStats));
    std::function<void(rx::Container&)> clearItems = ctx.clearItemCache;
    // After this block clearItems holds a function in either case, the caller's own or the default
    // one.
    if (!clearItems) {
        clearItems = [](rx::Container& container) {
            // A list never read holds nothing; building it now would only load it.
            if (!container.exists(vaultServiceProvider))
                return;
            container.notifier(vaultServiceProvider).clearOnLock();
        };
    }
    // The auth service takes a callback without arguments, so the container to clear is bound into
    // it here. That pointer must still be valid whenever a lock runs the callback.
    out.push_back(rx::overrideWith(authServiceProvider, [bridge, clear = clearItems](rx::Ref& ref) {
        rx::Container* container = &ref.container();
        std::function<void()> beforeLock;
        if (clear)
            beforeLock = [clear, container] { clear(*container); };
        return std::unique_ptr<AuthService>(
            std::make_unique<FfiAuthService>(ref, std::make_shared<BridgeAuthCore>(*bridge), std::move(beforeLock)));
    }));
    // Capturing ctx by copy lets this factory run after the caller's ServiceContext is gone; a
    // reference would dangle by then.
    out.push_back(rx::overrideWith(autoLockServiceProvider, [ctx](rx::Ref& ref) {
        return createAutoLockService(ref.container(), *ctx.endpoint, ctx.lifecycle, ctx.logger);
    }));
    out.push_back(rx::overrideWithValue(
        clipboardAdapterProvider,
        std::shared_ptr<ClipboardAdapter>(std::make_shared<SystemClipboardAdapter>(*ctx.endpoint, ctx.clipboard, ctx.logger))));
    // Only the core side is backed by the bridge; storage and prompt are the Unavailable kinds,
    // which need neither endpoint nor container.
    out.push_back(rx::overrideWithValue(
        biometricServiceProvider,
        std::shared_ptr<BiometricService>(std::make_shared<FfiBiometricService>(
            std::make_shared<BridgeBiometricCore>(*bridge), std::make_shared<UnavailableBiometricStorage>(),
            std::make_shared<UnavailableBiometricPrompt>(), ctx.logger))));
    out.push_back(rx::overrideWithValue(vaultInfoServiceProvider,
                                        std::shared_ptr<VaultInfoService>(std::make_shared<FfiVaultInfoService>(*bridge))));
    out.push_back(rx::overrideWithValue(
        passwordGeneratorServiceProvider,
        std::shared_ptr<PasswordGeneratorService>(std::make_shared<FfiPasswordGeneratorService>(*bridge))));
    out.push_back(rx::overrideWithValue(totpServiceProvider,
                                        std::shared_ptr<TotpService>(std::make_shared<FfiTotpService>(*bridge))));
    out.push_back(rx::overrideWithValue(
        watchtowerServiceProvider, std::shared_ptr<WatchtowerService>(std::make_shared<FfiWatchtowerService>(*bridge))));
    out.push_back(rx::overrideWith(launchAtLoginServiceProvider, [ctx](rx::Ref& ref) {
        return std::shared_ptr<LaunchAtLoginService>(
            std::make_shared<ChannelLaunchAtLoginService>(*ctx.endpoint, ref.container(), ctx.logger));
    }));
    // One stop flag per UI instance: a host without AutoFill is asked once.
    out.push_back(rx::overrideWith(autoFillServiceProvider, [ctx, stop = std::make_shared<AutoFillStop>()](rx::Ref& ref) {
        // stop is created in the capture, once for this list, so a service the factory makes anew
        // shares it with the one before.
        rx::Container* container = &ref.container();
        // A registration still running when the container goes reads nothing more.
        auto disposed = std::make_shared<bool>(false);
        // The lookup below holds its own share of this flag, so it can still read it after the
        // container is gone, and it touches the container pointer only while the flag is false.
        ref.onDispose([disposed] { *disposed = true; });
        return std::shared_ptr<AutoFillService>(std::make_shared<MacosAutoFillService>(
            *ctx.endpoint,
            [container, disposed](QString id) -> QCoro::Task<std::optional<VaultItem>> {
                // This function is no coroutine itself, so it has to return a task that yields
                // nothing. The inner lambda captures nothing, so its coroutine does not depend on
                // the temporary lambda object.
                if (*disposed)
                    return []() -> QCoro::Task<std::optional<VaultItem>> { co_return std::nullopt; }();
                return container->notifier(vaultServiceProvider).fetchDetail(std::move(id));
            },
            stop, ctx.logger));
    }));
    out.push_back(rx::overrideWithValue(foregroundAppServiceProvider,
                                        std::make_shared<ForegroundAppService>(*ctx.endpoint, ctx.logger)));
    out.push_back(rx::overrideWith(hotkeyConfigServiceProvider, [ctx](rx::Ref& ref) {
        return std::shared_ptr<HotkeyConfigService>(
            std::make_shared<ChannelHotkeyConfigService>(*ctx.endpoint, ref.container(), ctx.logger));
    }));
    out.push_back(rx::overrideWith(hotkeyServiceProvider, [ctx, bridge](rx::Ref& ref) {
        // The lock state is asked of the bridge on each call of this callback, not remembered from
        // when the service was made.
        return std::shared_ptr<HotkeyService>(std::make_shared<ChannelHotkeyService>(
            *ctx.endpoint, ref.container(), [bridge] { return bridge::isUnlocked(*bridge); }, ctx.logger));
    }));
    out.push_back(rx::overrideWith(deeplinkServiceProvider, [ctx](rx::Ref& ref) {
        auto service = std::make_shared<ChannelDeeplinkService>(*ctx.endpoint, ref.container(), ctx.logger);
        // Attached in a later turn, once whoever made it has it.
        ref.container().scheduler().post([weak = std::weak_ptr<ChannelDeeplinkService>(service)] {
            // The posted job holds only a weak pointer: if the service is dropped before the job's
            // turn, lock gives null and nothing is attached.
            if (const auto s = weak.lock())
                s->attach();
        });
        return std::shared_ptr<DeeplinkService>(service);
    }));
    out.push_back(rx::overrideWithValue(importServiceProvider,
                                        std::shared_ptr<ImportService>(std::make_shared<FfiImportService>(*bridge))));
    out.push_back(rx::overrideWithValue(
        autofillBridgeServiceProvider,
        std::shared_ptr<AutofillBridgeService>(std::make_shared<FfiAutofillBridgeService>(*bridge))));
    out.push_back(rx::overrideWithValue(
        itemShareServiceProvider, std::shared_ptr<ItemShareService>(std::make_shared<FfiItemShareService>(*bridge))));
    out.push_back(rx::overrideWithValue(
        sharedVaultServiceProvider,
        std::shared_ptr<SharedVaultService>(std::make_shared<FfiSharedVaultService>(*bridge))));
    out.push_back(rx::overrideWithValue(
        sharedVaultDirectCallsProvider,
        std::shared_ptr<SharedVaultDirectCalls>(std::make_shared<FfiSharedVaultDirectCalls>(*bridge))));
    out.push_back(rx::overrideWithValue(syncServiceProvider,
                                        std::shared_ptr<SyncService>(std::make_shared<FfiSyncService>(*bridge))));
    // Captures nothing: the coordinator is built from the container and the platform's directory
    // watch alone.
    out.push_back(rx::overrideWith(autoSyncProvider, [](rx::Ref& ref) {
        return std::make_shared<AutoSyncCoordinator>(ref.container(), platformDirectoryWatch());
    }));
    // A factory, so the version is asked for when the provider is built and not while this list is
    // being made.
    out.push_back(rx::overrideWith(appVersionInfoProvider,
                                   [bridge](rx::Ref&) { return fetchAppVersionInfo(*bridge); }));
    return out;
}

} // namespace pelmora
