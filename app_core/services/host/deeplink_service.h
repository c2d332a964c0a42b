#pragma once

// Receives the host's "pelmora:" links on "pelmora/deeplink": unlock and
// create requests, and the OAuth callbacks of the cloud sign-ins. The
// container's default attaches nothing; the entry points install the
// channel-backed service, which attaches in a later turn once it is made.

#include "platform/channels/method_channel.h"
#include "platform/clock/scheduler.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pelmora {

inline constexpr char kDeeplinkChannel[] = "pelmora/deeplink";

// A new value per link; nothing reads it yet.
struct DeeplinkCreateRequest {
    QString host;
    QString title;
    qint64 receivedAt = 0;
    friend bool operator==(const DeeplinkCreateRequest&, const DeeplinkCreateRequest&) = default;
};

// `receivedAt` tells successive callbacks apart.
struct OauthCallback {
    QString provider;
    std::optional<QString> code;
    std::optional<QString> error;
    qint64 receivedAt = 0;
    std::optional<QString> state; // the core matches it to the pending sign-in
    friend bool operator==(const OauthCallback&, const OauthCallback&) = default;
};

inline const rx::StateProvider<qint64> deeplinkUnlockRequestedProvider{[](rx::Ref&) { return qint64{0}; },
                                                                        "deeplinkUnlockRequestedProvider"};
inline const rx::StateProvider<std::optional<DeeplinkCreateRequest>> deeplinkCreateRequestedProvider{
    [](rx::Ref&) { return std::optional<DeeplinkCreateRequest>(); }, "deeplinkCreateRequestedProvider"};
inline const rx::StateProvider<std::optional<OauthCallback>> deeplinkOauthCallbackProvider{
    [](rx::Ref&) { return std::optional<OauthCallback>(); }, "deeplinkOauthCallbackProvider"};

class DeeplinkService {
public:
    virtual ~DeeplinkService() = default;
};

class PlaceholderDeeplinkService final : public DeeplinkService {};

class ChannelDeeplinkService final : public DeeplinkService {
public:
    static constexpr int kReadyTries = 5;
    static constexpr qint64 kReadyRetryMs = 200;

    ChannelDeeplinkService(channels::Endpoint& endpoint, rx::Container& container, log::Logger logger);
    ~ChannelDeeplinkService() override;

    // Installs the "urlOpened" handler, then tells the host it may deliver.
    void attach();
    QCoro::Task<QVariant> handle(channels::MethodCall call);
    // One link as the host hands it over; anything that is not a "pelmora:"
    // link is dropped.
    void handleUrl(const QString& text);

private:
    void sendReady(int attempt);
    QCoro::Task<void> readyNotice(int attempt);

    channels::MethodChannel channel_;
    rx::Container* container_;
    log::Logger log_;
    bool attached_ = false;
    platform::TimerHandle retry_;
    // Expires with the service: an answer resumed after it is dropped.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// The link as it may be logged: scheme, host and path, never the query or
// fragment (they carry authorisation codes).
QString loggableDeeplink(const QString& text);

inline const rx::Provider<std::shared_ptr<DeeplinkService>> deeplinkServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<DeeplinkService> { return std::make_shared<PlaceholderDeeplinkService>(); },
    "deeplinkServiceProvider"};

} // namespace pelmora
