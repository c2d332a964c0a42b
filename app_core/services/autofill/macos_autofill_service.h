#pragma once

// The host-backed AutoFill service: hands the vault's logins and passkeys to
// the host's system AutoFill store on cn.lumotek.pelmora.autofill, fetching
// details only for logins changed since the last call. The first
// registration asks the host's state before it reads any login: a host that
// does not serve the channel (Linux) stops the service for the UI instance
// after one log line: from then on AutoFill is reported unsupported and every call is
// an immediate no-op. No operation throws.

#include "app_core/models/vault_item.h"
#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/host/host_channel_call.h"
#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"

#include <QHash>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

inline constexpr char kAutoFillChannel[] = "cn.lumotek.pelmora.autofill";

// Shared by every AutoFill service of one UI instance: once the host turns
// out to lack the channel, none of them calls it again.
struct AutoFillStop {
    bool stopped = false;
};

class MacosAutoFillService final : public AutoFillService {
public:
    using FetchDetail = std::function<QCoro::Task<std::optional<VaultItem>>(QString id)>;

    MacosAutoFillService(channels::Endpoint& endpoint, FetchDetail fetchDetail, std::shared_ptr<AutoFillStop> stop,
                         log::Logger logger);

    QCoro::Task<AutoFillState> state() override;
    QCoro::Task<int> registerItems(VaultItemList items) override;
    QCoro::Task<bool> openEnableSettings() override;
    QCoro::Task<void> clear() override;

    qsizetype cachedCount() const { return cache_.size(); }

private:
    struct Cached {
        qint64 updatedAtMs = 0;
        QVariantMap entry;             // without the password
        QVariantMap entryWithPassword; // only for the host's snapshot
    };

    QCoro::Task<void> syncPasskeys(VaultItemList items);
    // The item in full, or none with a line "<what> fetchDetail failed …".
    QCoro::Task<std::optional<VaultItem>> fetchOrLog(QString id, QString what);
    // Logs a failed call; a missing channel stops the service (logged once).
    void channelError(const QString& operation, const HostChannelReply& reply);

    channels::MethodChannel channel_;
    FetchDetail fetchDetail_;
    std::shared_ptr<AutoFillStop> stop_;
    log::Logger log_;
    QHash<QString, Cached> cache_;
    // The host answered on the channel once: registrations may read logins.
    bool channelSeen_ = false;
};

// A passkey field of an item: its extra value when present and not empty,
// else the first non-empty custom field labelled with the key.
std::optional<QString> autoFillPasskeyField(const VaultItem& item, QLatin1StringView key);

} // namespace pelmora
