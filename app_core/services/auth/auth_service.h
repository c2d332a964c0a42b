#pragma once

#include "app_core/services/auth/auth_state.h"
#include "app_core/services/common/not_overridden_error.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace pelmora {

// What bootstrapFromSync passes on to the core, each under its own role.
struct BootstrapFromSyncArgs {
    QString provider; // "icloud", "local_folder", "webdav", "dropbox", "lan", "s3" or "onedrive"
    std::optional<QString> folder; // an S3 bucket's name for "s3"
    std::optional<QString> webdavUrl;
    std::optional<QString> webdavUser;
    std::optional<QString> webdavPassword;
    std::optional<QString> dropboxToken;
    std::optional<QString> lanHost;
    std::optional<int> lanPort;
    std::optional<QString> lanPairingCode;
    std::optional<QString> lanCertificateId;
    QString masterPassword;
    std::optional<QString> targetVaultId;
};

// The one way the application opens, creates, joins, re-keys and closes the
// vault, and the holder of the state screens read after such a call failed.
// It does not own isUnlockedProvider: whoever calls it sets that flag.
class AuthService : public rx::Notifier<AuthState> {
public:
    // Starts locked (not relocked): nothing is asked of the core.
    explicit AuthService(rx::Ref& ref) : rx::Notifier<AuthState>(ref, AuthLocked{false}) {}

    virtual QCoro::Task<void> unlock(QString masterPassword) = 0;
    virtual QCoro::Task<void> createVault(QString masterPassword) = 0;
    virtual QCoro::Task<void> bootstrapFromSync(BootstrapFromSyncArgs args) = 0;
    virtual QCoro::Task<void> changeMasterPassword(QString current, QString next) = 0;
    // Publishes AuthLocked(relocked) whether the core's lock succeeded or not;
    // a failure is raised after that.
    virtual QCoro::Task<void> lock() = 0;
    // Whether the password is the account's, checked by the vault core. It
    // changes no state: the vault stays locked or unlocked as it was. A
    // service that cannot check fails (never answers true).
    virtual QCoro::Task<bool> verifyMasterPassword(QString masterPassword);

protected:
    // For tests: a service outside any container.
    AuthService() : rx::Notifier<AuthState>(AuthLocked{false}) {}
    using rx::Notifier<AuthState>::setState;
};

inline QCoro::Task<bool> AuthService::verifyMasterPassword(QString)
{
    throw std::logic_error("verifyMasterPassword is not supported by this authentication service");
    co_return false;
}

inline const rx::NotifierProvider<AuthService> authServiceProvider{
    [](rx::Ref&) -> std::unique_ptr<AuthService> {
        throw NotOverriddenError("authServiceProvider must be overridden by the host app");
    },
    "authServiceProvider"};

// The core's version facts; only `version` is shown.
struct BridgeVersionInfo {
    QString version;
    QString auxText2;
    QString auxText3;
    QString auxText4;
    QString auxText5;
    bool operator==(const BridgeVersionInfo&) const = default;
};

// The placeholder bridge object of one UI instance.
class BridgeService {
public:
    void init() { initialised_ = true; }
    bool initialised() const { return initialised_; }
    BridgeVersionInfo versionInfo() const
    {
        const QString stub = QStringLiteral("0.1.0-stub");
        return {stub, stub, stub, stub, stub};
    }

private:
    bool initialised_ = false;
};

inline const rx::Provider<std::shared_ptr<BridgeService>> bridgeServiceProvider{
    [](rx::Ref&) { return std::make_shared<BridgeService>(); }, "bridgeServiceProvider"};

// Both entry points replace it with the core's versionInfo.
inline const rx::FutureProvider<BridgeVersionInfo> appVersionInfoProvider{
    [](rx::Ref& ref) -> QCoro::Task<BridgeVersionInfo> {
        const BridgeVersionInfo info = ref.watch(bridgeServiceProvider)->versionInfo();
        co_return info;
    },
    "appVersionInfoProvider"};

} // namespace pelmora
