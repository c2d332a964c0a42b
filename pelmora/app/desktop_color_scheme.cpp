/*
 * Asks the desktop portal over D-Bus for one setting and keeps a dark flag in step with it. The
 * constructor subscribes to change signals and then starts an asynchronous read. Both paths decode
 * the value with darkFromValue and end in apply, which alone writes the flags and emits changed.
 * The read's answer counts only while nothing is known yet, so a signal that arrives first wins.
 */
#include "pelmora/app/desktop_color_scheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace pelmora {

namespace {

QVariant unwrapPortalValue(QVariant value)
{
    // Read() answers a variant holding the variant; ReadOne() the variant.
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    // Subscribed before the read goes out, so a change made while the reply is on its way is not
    // missed.
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

bool DesktopColorScheme::darkFromValue(const QVariant& value)
{
    const QVariant inner = unwrapPortalValue(value);
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    // A uint 1 gives true; 0, 2 and a value that does not convert to a number give false.
    return ok && scheme == 1;
}

void DesktopColorScheme::read(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), method);
    call.setArguments({QString::fromLatin1(kNamespace), QString::fromLatin1(kKey)});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // At most one retry: when the failed method is already Read, the name test fails and the
        // scheme stays unknown and light.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // Portals before version 2 only know Read; no portal leaves light.
            if (method == QLatin1String("ReadOne")
                && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                read(QStringLiteral("Read"));
            return;
        }
        // A change told while the read was on its way is newer.
        if (!known_)
            apply(darkFromValue(reply.arguments().constFirst()));
    });
}

void DesktopColorScheme::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    if (ns == QLatin1String(kNamespace) && key == QLatin1String(kKey))
        apply(darkFromValue(value.variant()));
}

void DesktopColorScheme::apply(bool dark)
{
    // Set even when the flag stays the same: a first answer of light makes the scheme known but
    // emits nothing, because dark_ starts false.
    known_ = true;
    if (dark == dark_)
        return;
    dark_ = dark;
    emit changed(dark_);
}

} // namespace pelmora
