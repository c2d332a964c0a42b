/*
 * Keeps the host's AutoFill store in step with the vault over a method channel. A registration
 * first probes the host, then brings a cache of login entries up to date by comparing modification
 * times, and sends the whole cache: once with passwords as a snapshot, once without as
 * credentials. Passkeys follow in calls of their own and are fetched anew each time. Failed
 * replies mostly pass through one handler, which sets the shared stop flag when the channel has no
 * handler on the host; the operations test that flag before calling out.
 */
#include "app_core/services/autofill/macos_autofill_service.h"

#include "platform/log/error_text.h"

#include <QVariantList>

namespace pelmora {

namespace {

// Trashed and archived items are left out of both the login and the passkey lists.
bool liveItem(const VaultItem& item)
{
    return !item.isTrashed() && !item.isArchived();
}

QVariantMap autoFillLoginEntry(const VaultItem& item, const QString& username, const std::optional<QString>& password)
{
    // Only the item's first URL is sent, or an empty string if it has none. Without a password the
    // key is absent from the map rather than present and empty.
    QVariantMap entry{{QStringLiteral("id"), item.id()},
                      {QStringLiteral("title"), item.title()},
                      {QStringLiteral("username"), username},
                      {QStringLiteral("url"), item.urls().isEmpty() ? QString() : item.urls().first()}};
    if (password)
        entry.insert(QStringLiteral("password"), *password);
    return entry;
}

} // namespace

std::optional<QString> autoFillPasskeyField(const VaultItem& item, QLatin1StringView key)
{
    if (const std::optional<QString> value = item.extra().value(key); value && !value->isEmpty())
        return value;
    // A blank match does not end the search: if two fields carry the label and the first is empty,
    // the second one's value is returned.
    for (const CustomField& field : item.customFields()) {
        if (field.label == key && !field.value.isEmpty())
            return field.value;
    }
    return std::nullopt;
}

// A null stop is replaced by a private flag, so stop_ can be dereferenced everywhere without a
// check; such a service then shares its stopped state with no other.
MacosAutoFillService::MacosAutoFillService(channels::Endpoint& endpoint, FetchDetail fetchDetail,
                                           std::shared_ptr<AutoFillStop> stop, log::Logger logger)
    : channel_(endpoint, QString::fromLatin1(kAutoFillChannel)), fetchDetail_(std::move(fetchDetail)),
      stop_(stop ? std::move(stop) : std::make_shared<AutoFillStop>()), log_(std::move(logger))
{
}

void MacosAutoFillService::channelError(const QString& operation, const HostChannelReply& reply)
{
    // Other failures, such as an error reply from the host, are logged and leave the service
    // running, so the next call tries again.
    if (!reply.unregistered) {
        logHostChannelFailure(log_, QStringLiteral("autofill ") + operation, reply);
        return;
    }
    // The flag is shared, so another service may have set it already; returning here keeps the
    // message to one line per UI instance.
    if (stop_->stopped)
        return;
    stop_->stopped = true;
    // Nothing will be sent any more: no password stays cached for it.
    cache_.clear();
    log_(QStringLiteral("autofill: this system offers no AutoFill provider (no handler for "
                        "cn.lumotek.pelmora.autofill); items are not registered"));
}

QCoro::Task<std::optional<VaultItem>> MacosAutoFillService::fetchOrLog(QString id, QString what)
{
    // Awaiting inside the try catches both a throw from fetchDetail_ itself and one from its task.
    // The id and label are taken by value because the handler still needs them after the
    // suspension.
    try {
        QCoro::Task<std::optional<VaultItem>> fetch = fetchDetail_(id);
        co_return co_await fetch;
    } catch (...) {
        log_(what + QStringLiteral(" fetchDetail failed for ") + id + QStringLiteral(": ") +
             log::errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<AutoFillState> MacosAutoFillService::state()
{
    // A host without the channel has no AutoFill to offer.
    if (stop_->stopped)
        co_return AutoFillState{false, false, false};
    QCoro::Task<HostChannelReply> call = callHostChannel(channel_, QStringLiteral("getState"));
    const HostChannelReply reply = co_await call;
    if (!reply.ok()) {
        channelError(QStringLiteral("getState"), reply);
        // channelError() may just have set the flag, so it is read afterwards: a missing channel
        // gives supported=false, while any other failure gives supported=true with the rest false.
        co_return AutoFillState{false, false, !stop_->stopped};
    }
    if (reply.value.typeId() != QMetaType::QVariantMap)
        co_return AutoFillState{false, false, true};
    const QVariantMap map = reply.value.toMap();
    // Accepts real booleans only; QVariant would otherwise convert the number 1 or the text "true"
    // to true.
    const auto isTrue = [&map](const char* key) {
        const QVariant v = map.value(QString::fromLatin1(key));
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    co_return AutoFillState{isTrue("isEnabled"), isTrue("supportsIncrementalUpdates"), true};
}

QCoro::Task<int> MacosAutoFillService::registerItems(VaultItemList items)
{
    if (stop_->stopped)
        co_return 0;
    // No login is read for a host that turns out to have no AutoFill channel.
    if (!channelSeen_) {
        QCoro::Task<AutoFillState> asking = state();
        const AutoFillState hostState = co_await asking;
        // Only a missing channel ends the registration here. A getState that failed for another
        // reason still reports supported=true, and the probe is not repeated on later calls.
        if (!hostState.supported)
            co_return 0;
        channelSeen_ = true;
    }
    std::vector<VaultItem> logins;
    for (const VaultItem& item : items) {
        if (item.kind() == ItemKind::login && liveItem(item))
            logins.push_back(item);
    }
    if (!logins.empty()) {
        QSet<QString> liveIds;
        for (const VaultItem& item : logins)
            liveIds.insert(item.id());
        // Drops entries whose login was deleted, trashed or archived since the last call. This has
        // to precede the sending below, which takes the whole cache and not just this list.
        for (auto it = cache_.begin(); it != cache_.end();)
            it = liveIds.contains(it.key()) ? std::next(it) : cache_.erase(it);

        int fetched = 0;
        int reused = 0;
        for (const VaultItem& item : logins) {
            const qint64 updatedMs = item.updatedAt().toMSecsSinceEpoch();
            // Compares for equality, not for newer, so an item whose time moved backwards is
            // fetched again as well.
            if (const auto hit = cache_.constFind(item.id()); hit != cache_.constEnd() && hit->updatedAtMs == updatedMs) {
                ++reused;
                continue;
            }
            QCoro::Task<std::optional<VaultItem>> fetch = fetchOrLog(item.id(), QStringLiteral("autofill"));
            const std::optional<VaultItem> detail = co_await fetch;
            // After a failed fetch an older entry stays cached with its old time, so it is sent
            // once more and the fetch is retried on the next call.
            if (!detail)
                continue;
            const QString username = detail->username().value_or(QString()).trimmed();
            const QString password = detail->password().value_or(QString()).trimmed();
            // A login lacking either part is removed and not remembered, so it is fetched again on
            // each registration until it has both.
            if (username.isEmpty() || password.isEmpty()) {
                cache_.remove(item.id());
                continue;
            }
            // Stores the time from the list item, not from the fetched detail, because the next
            // call compares against the list.
            cache_.insert(item.id(), Cached{updatedMs, autoFillLoginEntry(*detail, username, std::nullopt),
                                            autoFillLoginEntry(*detail, username, password)});
            ++fetched;
        }
        // Example with an empty cache at first: three logins, one without a password, give
        // fetched=2 reused=0 total=2. If nothing changes, the next call gives fetched=0 reused=2
        // total=2.
        log_(QStringLiteral("autofill diff: fetched=%1 reused=%2 total=%3").arg(fetched).arg(reused).arg(cache_.size()));

        if (!cache_.isEmpty()) {
            QVariantList withPasswords;
            QVariantList withoutPasswords;
            for (const Cached& c : std::as_const(cache_)) {
                withPasswords.append(c.entryWithPassword);
                withoutPasswords.append(c.entry);
            }
            QCoro::Task<HostChannelReply> snapshot = callHostChannel(
                channel_, QStringLiteral("syncVaultSnapshot"), QVariantMap{{QStringLiteral("items"), withPasswords}});
            const HostChannelReply snapshotReply = co_await snapshot;
            // A failed snapshot does not prevent the credential registration, unless the channel
            // turned out to be missing.
            if (!snapshotReply.ok()) {
                channelError(QStringLiteral("syncVaultSnapshot"), snapshotReply);
                if (stop_->stopped)
                    co_return 0;
            }
            QCoro::Task<HostChannelReply> registering = callHostChannel(
                channel_, QStringLiteral("registerCredentials"), QVariantMap{{QStringLiteral("items"), withoutPasswords}});
            const HostChannelReply reply = co_await registering;
            if (!reply.ok()) {
                channelError(QStringLiteral("register"), reply);
                co_return 0;
            }
            QCoro::Task<void> passkeys = syncPasskeys(items);
            co_await passkeys;
            // The host's count is returned only from a map whose "saved" converts to an integer:
            // {saved: 3} gives 3, while a missing key or a reply that is not a map gives 0.
            const QVariant saved = reply.value.toMap().value(QStringLiteral("saved"));
            bool ok = false;
            const int n = saved.toInt(&ok);
            co_return (reply.value.typeId() == QMetaType::QVariantMap && ok) ? n : 0;
        }
    }
    // Reached when there is no live login or the cache ended up empty. Clearing removes what was
    // registered before, so passkeys must be sent after it or they would be removed too.
    QCoro::Task<void> clearing = clear();
    co_await clearing;
    QCoro::Task<void> passkeys = syncPasskeys(items);
    co_await passkeys;
    co_return 0;
}

QCoro::Task<void> MacosAutoFillService::syncPasskeys(VaultItemList items)
{
    if (stop_->stopped)
        co_return;
    QVariantList entries;
    for (const VaultItem& item : items) {
        if (!item.isPasskey() || !liveItem(item))
            continue;
        QCoro::Task<std::optional<VaultItem>> fetch = fetchOrLog(item.id(), QStringLiteral("passkey"));
        const std::optional<VaultItem> detail = co_await fetch;
        if (!detail)
            continue;
        const std::optional<QString> rpId = autoFillPasskeyField(*detail, kPasskeyRpIdKey);
        const std::optional<QString> credentialId = autoFillPasskeyField(*detail, kPasskeyCredentialIdKey);
        const std::optional<QString> privateKey = autoFillPasskeyField(*detail, kPasskeyPrivateKeyKey);
        const std::optional<QString> algorithm = autoFillPasskeyField(*detail, kPasskeyAlgorithmKey);
        // These four fields are required and a passkey lacking one is skipped; the user name and
        // user handle may be empty.
        if (!rpId || !credentialId || !privateKey || !algorithm)
            continue;
        entries.append(QVariantMap{
            {QStringLiteral("id"), detail->id()},
            {QStringLiteral("rp_id"), *rpId},
            {QStringLiteral("credential_id"), *credentialId},
            {QStringLiteral("private_key"), *privateKey},
            {QStringLiteral("algorithm"), *algorithm},
            {QStringLiteral("user_name"), detail->subtitle().value_or(QString())},
            {QStringLiteral("user_handle"), autoFillPasskeyField(*detail, kPasskeyUserHandleKey).value_or(QString())}});
    }
    // Sent even when the list is empty, so the host also learns that no passkeys are left. The
    // registration after it is skipped in that case.
    QCoro::Task<HostChannelReply> index =
        callHostChannel(channel_, QStringLiteral("syncPasskeyIndex"), QVariantMap{{QStringLiteral("items"), entries}});
    HostChannelReply reply = co_await index;
    if (reply.ok() && !entries.isEmpty()) {
        QCoro::Task<HostChannelReply> registering =
            callHostChannel(channel_, QStringLiteral("registerPasskeys"), QVariantMap{{QStringLiteral("items"), entries}});
        // Reuses the same reply variable, so the check below reports whichever of the two calls
        // failed.
        reply = co_await registering;
    }
    if (!reply.ok())
        channelError(QStringLiteral("syncPasskeys"), reply);
}

QCoro::Task<bool> MacosAutoFillService::openEnableSettings()
{
    if (stop_->stopped)
        co_return false;
    // Copied before the suspension so that the code after co_await does not touch the members.
    const log::Logger logger = log_;
    QCoro::Task<HostChannelReply> call = callHostChannel(channel_, QStringLiteral("openSettings"));
    const HostChannelReply reply = co_await call;
    logHostChannelFailure(logger, QStringLiteral("autofill openSettings"), reply);
    co_return reply.value.typeId() == QMetaType::Bool && reply.value.toBool();
}

QCoro::Task<void> MacosAutoFillService::clear()
{
    // Emptied before the stop test, so cached passwords go even when the host is no longer called.
    // The next registration then has to fetch all logins again.
    cache_.clear();
    if (stop_->stopped)
        co_return;
    QCoro::Task<HostChannelReply> call = callHostChannel(channel_, QStringLiteral("clearCredentials"));
    const HostChannelReply reply = co_await call;
    if (!reply.ok())
        channelError(QStringLiteral("clear"), reply);
}

} // namespace pelmora
