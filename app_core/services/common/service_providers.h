/*
 * Wires the services together as lazily built providers that reach their dependencies through the
 * ref they are given. Two chains run through them: the clipboard adapter feeds the clipboard
 * service, whose ownership signal feeds a boolean notifier, and the vault info service feeds the
 * vault's info, list and current id. Replacing a service at the head of a chain therefore serves
 * every provider behind it. The variables are inline, so all translation units share one object
 * per provider.
 */
#pragma once

// Providers of the application services that are not tied to one screen.
// Defaults are placeholders; both entry points install the real services.

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/common/not_overridden_error.h"
#include "app_core/services/generator/password_generator_service.h"
#include "app_core/services/lock/auto_lock_service.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/usage_stats_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "platform/rx/rx.h"

#include <QMetaObject>

#include <memory>

namespace pelmora {

inline const rx::Provider<std::shared_ptr<UsageStatsService>> usageStatsServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<UsageStatsService> {
        // There is no harmless default here, so the first read without an override fails loudly.
        // The lambda spells out its return type because a body that only throws would deduce void.
        throw NotOverriddenError("usageStatsServiceProvider must be overridden by host app");
    },
    "usageStatsServiceProvider"};

inline const rx::Provider<std::shared_ptr<AutoLockService>> autoLockServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<AutoLockService> {
        throw NotOverriddenError("autoLockServiceProvider must be overridden by host app");
    },
    "autoLockServiceProvider"};

// The UI instance's log ("[Pelmora] " or "[Pelmora][qa] "); the entry point
// installs its own.
inline const rx::Provider<log::Logger> loggerProvider{[](rx::Ref&) { return log::Logger(); }, "loggerProvider"};

// The system clipboard as the clipboard service reaches it. The entry point
// installs the host-backed one; the default keeps text in memory only.
inline const rx::Provider<std::shared_ptr<ClipboardAdapter>> clipboardAdapterProvider{
    [](rx::Ref&) -> std::shared_ptr<ClipboardAdapter> { return std::make_shared<MemoryClipboardAdapter>(); },
    "clipboardAdapterProvider"};

// One per UI instance.
inline const rx::Provider<std::shared_ptr<ClipboardSecurityService>> clipboardSecurityServiceProvider{
    [](rx::Ref& ref) {
        // The service keeps a plain pointer to the scheduler, so the scheduler must outlive it. No
        // QObject parent is passed, which leaves the shared pointers as the only owners.
        return std::make_shared<ClipboardSecurityService>(ref.watch(clipboardAdapterProvider), ref.scheduler(),
                                                          ref.watch(loggerProvider));
    },
    "clipboardSecurityServiceProvider"};

// True exactly while the clipboard service owns a copied secret.
class HasSensitiveClipboardNotifier : public rx::Notifier<bool> {
public:
    // The base starts at false and is built before service_, so the real value can only be set in
    // the body.
    explicit HasSensitiveClipboardNotifier(rx::Ref& ref)
        : rx::Notifier<bool>(ref, false), service_(ref.watch(clipboardSecurityServiceProvider))
    {
        // The service may already own a text when this notifier is built, and ownershipChanged
        // reports changes only, so the starting value has to be read here.
        setStateSilently(service_->ownsText());
        // The context object is the service, so Qt drops the connection when the service dies, not
        // when this notifier does. The lambda holds a bare this, which is why the destructor must
        // disconnect.
        connection_ = QObject::connect(service_.get(), &ClipboardSecurityService::ownershipChanged, service_.get(),
                                       [this](bool owns) { setState(owns); });
    }
    ~HasSensitiveClipboardNotifier() override { QObject::disconnect(connection_); }

private:
    // Shared ownership keeps the signal's sender alive at least until the destructor has
    // disconnected from it.
    std::shared_ptr<ClipboardSecurityService> service_;
    QMetaObject::Connection connection_;
};

inline const rx::NotifierProvider<HasSensitiveClipboardNotifier> hasSensitiveClipboardProvider{
    [](rx::Ref& ref) { return std::make_unique<HasSensitiveClipboardNotifier>(ref); }, "hasSensitiveClipboardProvider"};

inline const rx::Provider<std::shared_ptr<BiometricService>> biometricServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<BiometricService> { return std::make_shared<UnsupportedBiometricService>(); },
    "biometricServiceProvider"};

// Screens invalidate it after switching biometric unlock on or off.
inline const rx::FutureProvider<BiometricCapability> biometricCapabilityProvider{
    [](rx::Ref& ref) -> QCoro::Task<BiometricCapability> {
        // The local pointer lives in the coroutine frame and keeps the service alive while the
        // call is suspended, even if the provider lets go of it meanwhile.
        std::shared_ptr<BiometricService> service = ref.watch(biometricServiceProvider);
        co_return co_await service->capability();
    },
    rx::AutoDispose, "biometricCapabilityProvider"};

inline const rx::Provider<std::shared_ptr<VaultInfoService>> vaultInfoServiceProvider{
    [](rx::Ref& ref) -> std::shared_ptr<VaultInfoService> {
        return std::make_shared<StubVaultInfoService>(ref.scheduler());
    },
    "vaultInfoServiceProvider"};

// Invalidated on every unlock and by the vault switcher.
inline const rx::FutureProvider<VaultInfo> vaultInfoProvider{
    [](rx::Ref& ref) -> QCoro::Task<VaultInfo> {
        std::shared_ptr<VaultInfoService> service = ref.watch(vaultInfoServiceProvider);
        co_return co_await service->get();
    },
    rx::AutoDispose, "vaultInfoProvider"};

inline const rx::FutureProvider<QList<VaultListEntry>> vaultListProvider{
    [](rx::Ref& ref) -> QCoro::Task<QList<VaultListEntry>> {
        // Reads the same service as vaultInfoProvider, so the list and the info come from one
        // source.
        std::shared_ptr<VaultInfoService> service = ref.watch(vaultInfoServiceProvider);
        co_return co_await service->listVaults();
    },
    rx::AutoDispose, "vaultListProvider"};

// Not marked AutoDispose, unlike the info and list providers.
inline const rx::FutureProvider<QString> currentVaultIdProvider{
    [](rx::Ref& ref) -> QCoro::Task<QString> {
        std::shared_ptr<VaultInfoService> service = ref.watch(vaultInfoServiceProvider);
        co_return co_await service->currentVaultId();
    },
    "currentVaultIdProvider"};

inline const rx::Provider<std::shared_ptr<PasswordGeneratorService>> passwordGeneratorServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<PasswordGeneratorService> {
        return std::make_shared<StubPasswordGeneratorService>();
    },
    "passwordGeneratorServiceProvider"};

inline const rx::Provider<std::shared_ptr<TotpService>> totpServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<TotpService> { return std::make_shared<StubTotpService>(); },
    "totpServiceProvider"};

// Whether a secret text produces codes with the current service; never fails.
inline const rx::FutureProviderFamily<bool, QString> totpSecretValidProvider{
    [](rx::Ref& ref, const QString& secret) -> QCoro::Task<bool> {
        std::shared_ptr<TotpService> service = ref.watch(totpServiceProvider);
        // The parameter is a reference, and a coroutine frame stores only the reference; the copy,
        // made before the first suspension, keeps the text valid until the check is done.
        const QString text = secret;
        co_return co_await isTotpSecretValid(*service, text);
    },
    rx::AutoDispose, "totpSecretValidProvider"};

} // namespace pelmora
