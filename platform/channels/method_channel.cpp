/*
 * Carries named method calls between a host and its UI instances, in both directions, as
 * coroutines. A MethodChannel sends a call through its Endpoint to the ChannelHub, which finds the
 * host's handler; invokeApp goes the other way, from an instance name to that Endpoint's own
 * handler table. Both paths normalize arguments and results, and look the handler up only after an
 * event-loop turn, so one removed in between ends in ChannelNotRegistered. Hub and endpoints hold
 * raw pointers to each other, kept in step by attach, detach and both destructors.
 */
#include "platform/channels/method_channel.h"

#include "platform/async/completer.h"

#include <QMetaType>

namespace pelmora::channels {

// One arg() call fills both places, so a %1 inside a name is not replaced again. The base is
// initialised first, so the names are read before they are moved.
ChannelNotRegistered::ChannelNotRegistered(QString channel, QString method)
    : std::runtime_error(QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
                             .arg(method, channel)
                             .toStdString()),
      channel_(std::move(channel)), method_(std::move(method))
{
}

PlatformError::PlatformError(QString code, QString message, QVariant details)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2, %3)")
                             .arg(code, message, details.isNull() ? QStringLiteral("null") : details.toString())
                             .toStdString()),
      code_(std::move(code)), message_(std::move(message)), details_(std::move(details))
{
}

QString PlatformError::toString() const { return QString::fromStdString(what()); }

QVariant normalizePayload(const QVariant& value)
{
    // An invalid variant and a typed null both become the invalid QVariant, leaving receivers one
    // form of null.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // Checked before the cast: 9223372036854775807 passes, while one more would turn negative.
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            throw UnsupportedPayload("integer out of range for a channel payload");
        return QVariant::fromValue<qint64>(static_cast<qint64>(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QVariantList:
    // A string list comes out as a QVariantList; one unsupported element, however deep, fails the
    // whole payload.
    case QMetaType::QStringList: {
        QVariantList out;
        const QVariantList in = value.toList();
        out.reserve(in.size());
        for (const QVariant& v : in)
            out.append(normalizePayload(v));
        return out;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), normalizePayload(it.value()));
        return out;
    }
    default:
        throw UnsupportedPayload(std::string("unsupported channel payload type: ") + value.typeName());
    }
}

ChannelHub::~ChannelHub()
{
    // An endpoint may outlive the hub. With hub_ null, its destructor skips detach and
    // invokeMethod takes its no-hub branch.
    for (Endpoint* e : std::as_const(endpoints_))
        e->hub_ = nullptr;
}

void ChannelHub::setHostHandler(const QString& channel, Handler handler)
{
    hostHandlers_.insert(channel, std::move(handler));
}

void ChannelHub::removeHostHandler(const QString& channel) { hostHandlers_.remove(channel); }

void ChannelHub::attach(Endpoint* endpoint)
{
    // Thrown out of Endpoint's constructor, so the rejected endpoint's destructor never runs and
    // the first holder keeps the name.
    if (endpoints_.contains(endpoint->instance()))
        throw std::logic_error("a UI instance with this name is already attached: " +
                               endpoint->instance().toStdString());
    endpoints_.insert(endpoint->instance(), endpoint);
}

void ChannelHub::detach(Endpoint* endpoint)
{
    auto it = endpoints_.find(endpoint->instance());
    if (it != endpoints_.end() && it.value() == endpoint)
        endpoints_.erase(it);
}

QCoro::Task<QVariant> ChannelHub::invokeHost(const QString& fromInstance, const QString& channel,
                                             const QString& method, QVariant arguments)
{
    // The reference parameters may dangle once this coroutine suspends, so what is needed later is
    // copied into its frame first.
    MethodCall call{method, normalizePayload(arguments), fromInstance};
    const QString name = channel;
    const std::weak_ptr<const int> alive = alive_;
    // Channel calls always complete asynchronously, as across a process boundary.
    co_await async::nextTurn();
    // Must come before any member is touched: if the token has expired, hostHandlers_ is gone too.
    if (alive.expired())
        throw ChannelNotRegistered(name, call.method); // the host went away meanwhile
    auto it = hostHandlers_.constFind(name);
    if (it == hostHandlers_.constEnd())
        throw ChannelNotRegistered(name, call.method);
    // Copied because the table entry may be replaced or removed while the handler is suspended,
    // and a coroutine lambda's captures live in the function object.
    Handler handler = it.value();
    QVariant result = co_await handler(std::move(call));
    co_return normalizePayload(result);
}

QCoro::Task<QVariant> ChannelHub::invokeApp(const QString& instance, const QString& channel, const QString& method,
                                            QVariant arguments)
{
    MethodCall call{method, normalizePayload(arguments), instance};
    const QString target = instance;
    const QString name = channel;
    const std::weak_ptr<const int> alive = alive_;
    co_await async::nextTurn();
    if (alive.expired())
        throw ChannelNotRegistered(name, call.method);
    // Looked up by name after the turn, so an endpoint destroyed meanwhile has detached and reads
    // as null here.
    Endpoint* endpoint = endpoints_.value(target);
    if (!endpoint || !endpoint->handlers_.contains(name))
        throw ChannelNotRegistered(name, call.method);
    Handler handler = endpoint->handlers_.value(name);
    QVariant result = co_await handler(std::move(call));
    co_return normalizePayload(result);
}

Endpoint::Endpoint(ChannelHub& hub, QString instance) : hub_(&hub), instance_(std::move(instance))
{
    // attach reads the instance name as its key, so this runs once the members are set.
    hub_->attach(this);
}

Endpoint::~Endpoint()
{
    if (hub_)
        hub_->detach(this);
}

void Endpoint::setHandler(const QString& channel, Handler handler) { handlers_.insert(channel, std::move(handler)); }

void Endpoint::removeHandler(const QString& channel) { handlers_.remove(channel); }

MethodChannel::MethodChannel(Endpoint& endpoint, QString name) : endpoint_(&endpoint), name_(std::move(name)) {}

QCoro::Task<QVariant> MethodChannel::invokeMethod(const QString& method, QVariant arguments) const
{
    ChannelHub* hub = endpoint_->hub();
    if (!hub) {
        // Copied since this channel may be destroyed before the coroutine resumes. The turn makes
        // this failure arrive as late as one from the hub.
        const QString name = name_;
        const QString m = method;
        co_await async::nextTurn();
        throw ChannelNotRegistered(name, m);
    }
    co_return co_await hub->invokeHost(endpoint_->instance(), name_, method, std::move(arguments));
}

// The handler is kept by the endpoint, so it stays installed after this MethodChannel is gone.
void MethodChannel::setMethodCallHandler(Handler handler) const { endpoint_->setHandler(name_, std::move(handler)); }

} // namespace pelmora::channels
