/*
 * Turns links the host sends over a channel into provider values that the rest of the application
 * can watch. Attaching installs the call handler and then sends a ready notice, which is repeated
 * on a timer while the host has not registered the channel. An incoming call is checked for shape,
 * its link is parsed, and the outcome is stored with the time of receipt. A shared token tells
 * suspended work whether the service still exists.
 */
#include "app_core/services/host/deeplink_service.h"

#include "app_core/services/common/run_detached.h"
#include "platform/log/error_text.h"

#include <QUrl>
#include <QUrlQuery>

#include <exception>

namespace pelmora {

namespace {

// An absent key gives none, while a key with nothing after it, as in "?code=", gives an empty
// string, so the two stay distinct.
std::optional<QString> queryValue(const QUrlQuery& query, const QString& key)
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

QString loggableDeeplink(const QString& text)
{
    const QUrl url(text);
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

ChannelDeeplinkService::ChannelDeeplinkService(channels::Endpoint& endpoint, rx::Container& container,
                                               log::Logger logger)
    : channel_(endpoint, QString::fromLatin1(kDeeplinkChannel)), container_(&container), log_(std::move(logger))
{
}

ChannelDeeplinkService::~ChannelDeeplinkService()
{
    // The handler holds a raw pointer to this object, so it must not outlast it. A service that
    // was not attached leaves the channel's handler alone.
    if (attached_)
        channel_.setMethodCallHandler({});
}

void ChannelDeeplinkService::attach()
{
    if (attached_)
        return;
    attached_ = true;
    // The handler goes in before the notice, since the host may deliver as soon as it hears that
    // notice.
    channel_.setMethodCallHandler([this](channels::MethodCall call) { return handle(std::move(call)); });
    sendReady(1);
}

void ChannelDeeplinkService::sendReady(int attempt)
{
    runDetached(readyNotice(attempt), log_, QStringLiteral("deeplink ready notice failed: "));
}

QCoro::Task<void> ChannelDeeplinkService::readyNotice(int attempt)
{
    const std::weak_ptr<const int> alive = alive_;
    // Copies: the service may be gone when the answer comes.
    const channels::MethodChannel channel = channel_;
    const log::Logger logger = log_;
    bool unregistered = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<QVariant> call = channel.invokeMethod(QStringLiteral("ready"));
        co_await call;
    } catch (const channels::ChannelNotRegistered&) {
        unregistered = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger(QStringLiteral("deeplink ready notice failed, not retried: ") + log::errorText(failure));
        co_return;
    }
    // Past this point members are used, so the service must still exist; the log line above needs
    // just the copies in the coroutine's frame.
    if (!unregistered || alive.expired())
        co_return;
    // Tries count from 1 and try 5 is the last, so at most four waits of 200 ms are made.
    if (attempt >= kReadyTries) {
        logger(QStringLiteral("deeplink ready notice given up after %1 tries").arg(kReadyTries));
        co_return;
    }
    retry_ = container_->scheduler().singleShot(kReadyRetryMs, [this, alive, attempt] {
        if (!alive.expired())
            sendReady(attempt + 1);
    });
}

QCoro::Task<QVariant> ChannelDeeplinkService::handle(channels::MethodCall call)
{
    // Other methods and arguments of the wrong shape are ignored and still get the empty answer.
    if (call.method == QLatin1String("urlOpened") && call.arguments.typeId() == QMetaType::QVariantMap) {
        const QVariant url = call.arguments.toMap().value(QStringLiteral("url"));
        if (url.typeId() == QMetaType::QString && !url.toString().isEmpty())
            handleUrl(url.toString());
    }
    co_return QVariant();
}

void ChannelDeeplinkService::handleUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("pelmora"), Qt::CaseInsensitive) != 0)
        return;
    log_(QStringLiteral("deeplink received: ") + loggableDeeplink(text));

    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString op = url.host();
    if (op.isEmpty() && !segments.isEmpty())
        op = segments.first();
    // The stamp makes two identical links received at different times compare unequal.
    const qint64 now = container_->scheduler().nowMs();
    const QUrlQuery query(url);

    if (op == QLatin1String("unlock")) {
        container_->set(deeplinkUnlockRequestedProvider, now);
    } else if (op == QLatin1String("create")) {
        // A missing host or title becomes an empty string, the same as one given empty.
        container_->set(deeplinkCreateRequestedProvider,
                        std::optional<DeeplinkCreateRequest>(DeeplinkCreateRequest{
                            queryValue(query, QStringLiteral("host")).value_or(QString()),
                            queryValue(query, QStringLiteral("title")).value_or(QString()), now}));
    } else if (op == QLatin1String("oauth")) {
        if (segments.isEmpty()) {
            log_(QStringLiteral("oauth deeplink without provider: ") + loggableDeeplink(text));
            return;
        }
        container_->set(deeplinkOauthCallbackProvider,
                        std::optional<OauthCallback>(OauthCallback{segments.first(),
                                                                   queryValue(query, QStringLiteral("code")),
                                                                   queryValue(query, QStringLiteral("error")), now,
                                                                   queryValue(query, QStringLiteral("state"))}));
    } else {
        log_(QStringLiteral("deeplink unknown op: ") + op);
    }
}

} // namespace pelmora
