/*
 * Feeds the vault's live logins and passkeys to the host's AutoFill over a method channel.
 * registerItems keeps ready-made entries in a cache, fetches details only for logins whose
 * updatedAt changed, sends a snapshot with passwords and a registration without them, then syncs
 * the passkeys; with no login to send it clears the host's credentials instead. The calls share
 * stopped_: once channelError meets an unregistered channel it sets the flag, and later calls
 * return without contacting the host.
 */
#include "app_core/services/macos_autofill_service.h"

#include "platform/log/error_text.h"

#include <QVariantList>

namespace pelmora {

namespace {

bool liveItem(const VaultItem& item)
{
    // Logins and passkeys both pass through this test, so an archived or trashed item is left out
    // at the next sync.
    return !item.isTrashed() && !item.isArchived();
}

QVariantMap autoFillLoginEntry(const VaultItem& item, const QString& username, const std::optional<QString>& password)
{
    QVariantMap entry{{QStringLiteral("id"), item.id()},
                      {QStringLiteral("title"), item.title()},
                      {QStringLiteral("username"), username},
                      {QStringLiteral("url"), item.urls().isEmpty() ? QString() : item.urls().first()}};
    // Without a password the key is absent, not empty. registerItems calls this twice per login to
    // get both forms.
    if (password)
        entry.insert(QStringLiteral("password"), *password);
    return entry;
}

} // namespace

std::optional<QString> autoFillPasskeyField(const VaultItem& item, QLatin1StringView key)
{
    // extra wins over the custom fields, and an empty value counts as missing: with an empty entry
    // in extra and a custom field labelled exactly like the key holding "abc", the result is
    // "abc".
    if (const std::optional<QString> value = item.extra().value(key); value && !value->isEmpty())
        return value;
    for (const CustomField& field : item.customFields()) {
        if (field.label == key && !field.value.isEmpty())
            return field.value;
    }
    return std::nullopt;
}

MacosAutoFillService::MacosAutoFillService(channels::Endpoint& endpoint, FetchDetail fetchDetail,
                                           std::shared_ptr<bool> stopped, log::Logger logger)
    : channel_(endpoint, QString::fromLatin1(kAutoFillChannel)), fetchDetail_(std::move(fetchDetail)),
      stopped_(stopped ? std::move(stopped) : std::make_shared<bool>(false)), log_(std::move(logger))
{
}

void MacosAutoFillService::channelError(const QString& operation, std::exception_ptr error)
{
    try {
        // Rethrowing is how a stored exception_ptr is sorted by type.
        std::rethrow_exception(error);
    } catch (const channels::ChannelNotRegistered&) {
        // Several calls may be under way when the channel proves missing; only the first one logs
        // it.
        if (*stopped_)
            return;
        *stopped_ = true;
        // Nothing will be sent any more: no password stays cached for it.
        cache_.clear();
        log_(QStringLiteral("autofill native plugin 未注册 (cn.lumotek.pelmora.autofill) — macOS AutoFill provider "
                            "当前不可用。后续相同错误已抑制。"));
    } catch (...) {
        log_(QStringLiteral("autofill ") + operation + QStringLiteral(" failed: ") + log::errorText(error));
    }
}

QCoro::Task<AutoFillState> MacosAutoFillService::state()
{
    // A host without the channel has no AutoFill to offer.
    if (*stopped_)
        co_return AutoFillState{false, false, false};
    const channels::MethodChannel channel = channel_;
    std::exception_ptr failure;
    QVariant reply;
    try {
        QCoro::Task<QVariant> call = channel.invokeMethod(QStringLiteral("getState"));
        reply = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        channelError(QStringLiteral("getState"), failure);
        // The last value tells whether the host has the channel: false if channelError has just
        // set stopped_, true after any other failure.
        co_return AutoFillState{false, false, !*stopped_};
    }
    if (reply.typeId() != QMetaType::QVariantMap)
        co_return AutoFillState{false, false, true};
    const QVariantMap map = reply.toMap();
    const auto isTrue = [&map](const char* key) {
        const QVariant v = map.value(QString::fromLatin1(key));
        // Only a real bool counts: the text "true" or the number 1 reads as false.
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    co_return AutoFillState{isTrue("isEnabled"), isTrue("supportsIncrementalUpdates"), true};
}

// Gives the number of logins the host reports as saved, and 0 when stopped, failed or without
// logins to send. items is taken by value because it is read again after suspensions, when a
// caller's list might be gone.
QCoro::Task<int> MacosAutoFillService::registerItems(VaultItemList items)
{
    if (*stopped_)
        co_return 0;
    std::vector<VaultItem> logins;
    for (const VaultItem& item : items) {
        if (item.kind() == ItemKind::login && liveItem(item))
            logins.push_back(item);
    }
    if (!logins.empty()) {
        QSet<QString> liveIds;
        for (const VaultItem& item : logins)
            liveIds.insert(item.id());
        // The messages below are built from the whole cache, so entries of items that were
        // deleted, archived or trashed must leave it first or they would be sent again.
        for (auto it = cache_.begin(); it != cache_.end();)
            it = liveIds.contains(it.key()) ? std::next(it) : cache_.erase(it);

        int fetched = 0;
        int reused = 0;
        for (const VaultItem& item : logins) {
            const qint64 updatedMs = item.updatedAt().toMSecsSinceEpoch();
            // An entry cached with stamp 1000 is reused while the item still says 1000; at 2000
            // the detail is fetched anew. A change that leaves updatedAt alone goes unnoticed.
            if (const auto hit = cache_.constFind(item.id()); hit != cache_.constEnd() && hit->updatedAtMs == updatedMs) {
                ++reused;
                continue;
            }
            std::optional<VaultItem> detail;
            try {
                QCoro::Task<std::optional<VaultItem>> fetch = fetchDetail_(item.id());
                detail = co_await fetch;
            } catch (...) {
                log_(QStringLiteral("autofill fetchDetail failed for ") + item.id() + QStringLiteral(": ") +
                     log::errorText(std::current_exception()));
                // An older entry for this item stays cached and is still sent; its old stamp makes
                // the next run try again.
                continue;
            }
            if (!detail)
                continue;
            const QString username = detail->username().value_or(QString()).trimmed();
            const QString password = detail->password().value_or(QString()).trimmed();
            if (username.isEmpty() || password.isEmpty()) {
                // Here the detail is known to lack a usable login, so an older entry is dropped,
                // unlike after a failed fetch. With no stamp left, the item is fetched on every
                // run.
                cache_.remove(item.id());
                continue;
            }
            // The stamp is the list item's, the same source the next run compares against. Both
            // forms are stored so a reused login needs no fetch for either message.
            cache_.insert(item.id(), Cached{updatedMs, autoFillLoginEntry(*detail, username, std::nullopt),
                                            autoFillLoginEntry(*detail, username, password)});
            ++fetched;
        }
        log_(QStringLiteral("autofill diff: fetched=%1 reused=%2 total=%3").arg(fetched).arg(reused).arg(cache_.size()));

        // Empty when no login yielded both a username and a password; control then falls through
        // to the clearing at the end.
        if (!cache_.isEmpty()) {
            QVariantList withPasswords;
            QVariantList withoutPasswords;
            for (const Cached& c : std::as_const(cache_)) {
                withPasswords.append(c.entryWithPassword);
                withoutPasswords.append(c.entry);
            }
            const channels::MethodChannel channel = channel_;
            std::exception_ptr failure;
            try {
                QCoro::Task<QVariant> snapshot = channel.invokeMethod(
                    QStringLiteral("syncVaultSnapshot"), QVariantMap{{QStringLiteral("items"), withPasswords}});
                co_await snapshot;
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                channelError(QStringLiteral("syncVaultSnapshot"), failure);
                // Only a missing channel ends the run; after any other snapshot error the
                // registration is still tried.
                if (*stopped_)
                    co_return 0;
            }
            QVariant reply;
            // Without this reset, a snapshot error already logged would make a successful
            // registration return 0.
            failure = nullptr;
            try {
                QCoro::Task<QVariant> registering = channel.invokeMethod(
                    QStringLiteral("registerCredentials"), QVariantMap{{QStringLiteral("items"), withoutPasswords}});
                reply = co_await registering;
                // Reached only if registerCredentials did not throw. syncPasskeys handles its own
                // channel errors, so a passkey failure does not change the login count.
                QCoro::Task<void> passkeys = syncPasskeys(items);
                co_await passkeys;
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                channelError(QStringLiteral("register"), failure);
                co_return 0;
            }
            const QVariant saved = reply.toMap().value(QStringLiteral("saved"));
            bool ok = false;
            const int n = saved.toInt(&ok);
            // {"saved": 3} gives 3; a reply that is no map, or whose value is missing or not a
            // number, gives 0.
            co_return (reply.typeId() == QMetaType::QVariantMap && ok) ? n : 0;
        }
    }
    // No login is left to offer, so those the host still holds are withdrawn. The passkeys follow
    // the clearing, so that whatever it removes, they are sent again.
    QCoro::Task<void> clearing = clear();
    co_await clearing;
    QCoro::Task<void> passkeys = syncPasskeys(items);
    co_await passkeys;
    co_return 0;
}

QCoro::Task<void> MacosAutoFillService::syncPasskeys(VaultItemList items)
{
    if (*stopped_)
        co_return;
    QVariantList entries;
    for (const VaultItem& item : items) {
        // Passkeys are not cached: each live one is fetched on every run.
        if (!item.isPasskey() || !liveItem(item))
            continue;
        std::optional<VaultItem> detail;
        try {
            QCoro::Task<std::optional<VaultItem>> fetch = fetchDetail_(item.id());
            detail = co_await fetch;
        } catch (...) {
            log_(QStringLiteral("passkey fetchDetail failed for ") + item.id() + QStringLiteral(": ") +
                 log::errorText(std::current_exception()));
            continue;
        }
        if (!detail)
            continue;
        const std::optional<QString> rpId = autoFillPasskeyField(*detail, kPasskeyRpIdKey);
        const std::optional<QString> credentialId = autoFillPasskeyField(*detail, kPasskeyCredentialIdKey);
        const std::optional<QString> privateKey = autoFillPasskeyField(*detail, kPasskeyPrivateKeyKey);
        const std::optional<QString> algorithm = autoFillPasskeyField(*detail, kPasskeyAlgorithmKey);
        // All four are required, and one missing leaves the passkey out without a log line. The
        // user handle may be absent and is then sent as empty text.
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
    const channels::MethodChannel channel = channel_;
    std::exception_ptr failure;
    try {
        // Sent even when the list is empty, so the host also learns that the last passkey is gone;
        // registerPasskeys is skipped then. If this call throws, the registration is not tried.
        QCoro::Task<QVariant> index =
            channel.invokeMethod(QStringLiteral("syncPasskeyIndex"), QVariantMap{{QStringLiteral("items"), entries}});
        co_await index;
        if (!entries.isEmpty()) {
            QCoro::Task<QVariant> registering = channel.invokeMethod(QStringLiteral("registerPasskeys"),
                                                                     QVariantMap{{QStringLiteral("items"), entries}});
            co_await registering;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        channelError(QStringLiteral("syncPasskeys"), failure);
}

QCoro::Task<bool> MacosAutoFillService::openEnableSettings()
{
    if (*stopped_)
        co_return false;
    const channels::MethodChannel channel = channel_;
    const log::Logger logger = log_;
    QVariant reply;
    try {
        QCoro::Task<QVariant> call = channel.invokeMethod(QStringLiteral("openSettings"));
        reply = co_await call;
    } catch (const channels::ChannelNotRegistered&) {
        // A missing channel is only a "no" here: it bypasses channelError, so stopped_ and the
        // cache stay as they are.
        co_return false;
    } catch (...) {
        logger(QStringLiteral("autofill openSettings failed: ") + log::errorText(std::current_exception()));
        co_return false;
    }
    co_return reply.typeId() == QMetaType::Bool && reply.toBool();
}

QCoro::Task<void> MacosAutoFillService::clear()
{
    // Comes before the check so that cached passwords go even when the host can no longer be
    // reached. The next registerItems then has to fetch every login again.
    cache_.clear();
    if (*stopped_)
        co_return;
    const channels::MethodChannel channel = channel_;
    std::exception_ptr failure;
    try {
        QCoro::Task<QVariant> call = channel.invokeMethod(QStringLiteral("clearCredentials"));
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        channelError(QStringLiteral("clear"), failure);
}

} // namespace pelmora
