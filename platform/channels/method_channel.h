#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

namespace pelmora::channels {

struct MethodCall {
    QString method;
    QVariant arguments;
    // The UI instance that made the call (host handlers) or that receives it (app handlers).
    QString instance;
};

// The named channel has no handler on the other side (yet).
class ChannelNotRegistered : public std::runtime_error {
public:
    ChannelNotRegistered(QString channel, QString method);
    const QString& channel() const { return channel_; }
    const QString& method() const { return method_; }

private:
    QString channel_;
    QString method_;
};

// The handler ran and reported a failure.
class PlatformError : public std::runtime_error {
public:
    PlatformError(QString code, QString message = {}, QVariant details = {});
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    const QVariant& details() const { return details_; }
    // "PlatformException(<code>, <message>, <details>)"
    QString toString() const;

private:
    QString code_;
    QString message_;
    QVariant details_;
};

// A payload value outside the channel's types was handed to a call.
class UnsupportedPayload : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Deep copy of a payload restricted to the types both sides understand:
// null, bool, int (as qint64), double, string, bytes, list and string-keyed map.
// Throws UnsupportedPayload for anything else.
QVariant normalizePayload(const QVariant& value);

using Handler = std::function<QCoro::Task<QVariant>(MethodCall call)>;

class Endpoint;

// One per process, owned by the host. Holds the host's handler for each
// channel name and knows every UI instance's endpoint.
class ChannelHub {
public:
    ChannelHub() = default;
    ChannelHub(const ChannelHub&) = delete;
    ChannelHub& operator=(const ChannelHub&) = delete;
    ~ChannelHub();

    // Host side: one handler per channel name; a later registration replaces it.
    // The handler learns the calling instance from MethodCall::instance.
    void setHostHandler(const QString& channel, Handler handler);
    void removeHostHandler(const QString& channel);

    // Host → app: reaches the handler that the named instance installed.
    QCoro::Task<QVariant> invokeApp(const QString& instance, const QString& channel, const QString& method,
                                    QVariant arguments = {});

    // App → host, used by MethodChannel.
    QCoro::Task<QVariant> invokeHost(const QString& fromInstance, const QString& channel, const QString& method,
                                     QVariant arguments);

    QStringList instances() const { return endpoints_.keys(); }

private:
    friend class Endpoint;
    void attach(Endpoint* endpoint);
    void detach(Endpoint* endpoint);

    QHash<QString, Handler> hostHandlers_;
    QHash<QString, Endpoint*> endpoints_;
    // Expires with the hub: a call resumed after it finds no handler.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// One per UI instance ("main", "qa"): the app-side handlers of that instance.
class Endpoint {
public:
    Endpoint(ChannelHub& hub, QString instance);
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;
    ~Endpoint();

    const QString& instance() const { return instance_; }
    ChannelHub* hub() const { return hub_; }

    void setHandler(const QString& channel, Handler handler);
    void removeHandler(const QString& channel);

private:
    friend class ChannelHub;
    ChannelHub* hub_;
    QString instance_;
    QHash<QString, Handler> handlers_;
};

// A named channel as one UI instance sees it.
class MethodChannel {
public:
    MethodChannel(Endpoint& endpoint, QString name);

    const QString& name() const { return name_; }

    // Completes in a later event-loop turn with the host's answer. Fails with
    // ChannelNotRegistered when the host serves no such channel, with
    // PlatformError when the host's handler reports one.
    QCoro::Task<QVariant> invokeMethod(const QString& method, QVariant arguments = {}) const;

    // Installs this instance's handler for calls the host makes on this channel.
    void setMethodCallHandler(Handler handler) const;

private:
    Endpoint* endpoint_;
    QString name_;
};

} // namespace pelmora::channels
