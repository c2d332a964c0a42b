/*
 * Turns the host's description of the front application into a ForegroundApp. capture() makes the
 * channel call and hands a good reply to fromChannel(), which checks types field by field: without
 * a usable identity or name there is no result, while an unreadable icon only leaves the icon
 * empty.
 */
#include "app_core/services/quick_access/foreground_app.h"

#include "app_core/services/host/host_channel_call.h"

#include <QVariantList>
#include <QVariantMap>

namespace pelmora {

namespace {

// Anything but text counts as missing; a number is not converted to its digits.
QString trimmedText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

QByteArray iconBytes(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QByteArray out;
        out.reserve(list.size());
        for (const QVariant& v : list) {
            bool ok = false;
            const qint64 byte = v.toLongLong(&ok);
            // One bad element drops the whole icon, so a list holding 256 or -1 gives no bytes
            // instead of a damaged image.
            if (!ok || byte < 0 || byte > 255)
                return {};
            out.append(char(byte));
        }
        return out;
    }
    case QMetaType::QString: {
        // Strict decoding: by default Qt skips invalid characters and would return altered bytes.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().trimmed().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? *decoded : QByteArray();
    }
    default:
        return {};
    }
}

} // namespace

std::optional<ForegroundApp> ForegroundApp::fromChannel(const QVariant& arguments)
{
    if (arguments.typeId() != QMetaType::QVariantMap && arguments.typeId() != QMetaType::QVariantHash)
        return std::nullopt;
    const QVariantMap map = arguments.toMap();
    QString identity = trimmedText(map.value(QStringLiteral("identity")));
    QString name = trimmedText(map.value(QStringLiteral("name")));
    if (identity.isEmpty() && name.isEmpty())
        return std::nullopt;
    // At most one of the two is empty here, so after both steps neither is.
    if (identity.isEmpty())
        identity = name;
    if (name.isEmpty())
        name = identity;
    return ForegroundApp{identity, name, iconBytes(map.value(QStringLiteral("iconPng")))};
}

ForegroundAppService::ForegroundAppService(channels::Endpoint& endpoint, log::Logger logger)
    : channel_(endpoint, QString::fromLatin1(kForegroundAppChannel)), log_(std::move(logger))
{
}

QCoro::Task<std::optional<ForegroundApp>> ForegroundAppService::capture()
{
    // Copied before the wait, so that nothing after it reads a member of the service.
    const log::Logger logger = log_;
    QCoro::Task<HostChannelReply> call = callHostChannel(channel_, QStringLiteral("capture"));
    const HostChannelReply reply = co_await call;
    if (!reply.ok()) {
        logHostChannelFailure(logger, QStringLiteral("foreground app capture"), reply);
        co_return std::nullopt;
    }
    co_return ForegroundApp::fromChannel(reply.value);
}

} // namespace pelmora
