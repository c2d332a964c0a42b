/*
 * Binds one system-wide shortcut through the desktop portal on D-Bus and runs a callback when the
 * desktop reports it pressed. bind creates a session, binds the key in it and keeps the session's
 * path in session_, which onActivated uses to pick out its own signals. Both portal calls go
 * through request, which waits for an answer that arrives as a signal on a separate object. The
 * object may be destroyed, or a newer bind started, during any wait, so members are touched
 * afterwards only once a guarded pointer, and in bind also the binds_ counter, has been checked.
 */
#include "host/portal_global_shortcuts.h"

#include "platform/channels/method_channel.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBusPendingReply>
#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace pelmora::host {

namespace {

const QString kPortalRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The Request object a call will answer on: its path is fixed by the caller's
// unique bus name and the handle token, so the answer can be awaited before
// the call is even sent.
QString portalRequestPath(const QDBusConnection& bus, const QString& token)
{
    // With the bus name ":1.42" and the token "pelmora900_1" the path ends in
    // "/request/1_42/pelmora900_1".
    QString sender = bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
}

void closePortalSession(const QDBusConnection& bus, const QString& path)
{
    // Sent without waiting for a reply, so this also works from the destructor.
    QDBusConnection(bus).send(QDBusMessage::createMethodCall(QString::fromLatin1(PortalGlobalShortcuts::kService), path,
                                                             QStringLiteral("org.freedesktop.portal.Session"),
                                                             QStringLiteral("Close")));
}

[[noreturn]] void portalBindSuperseded(const QString& label)
{
    throw channels::PlatformError(QStringLiteral("superseded"), QStringLiteral("a later choice replaced ") + label);
}

QString portalPathText(const QVariant& value)
{
    // The handle is accepted as an object path or as a plain string. A value that is neither gives
    // an empty text, which bind treats as no session.
    if (value.typeId() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

PortalShortcutEntries portalEntriesOf(const QVariant& value)
{
    // A nested D-Bus structure arrives undecoded inside the variant and is unpacked here. An
    // unexpected type ends as an empty list, which bind reads as a shortcut not granted.
    if (value.typeId() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<PortalShortcutEntries>(value.value<QDBusArgument>());
    if (value.typeId() == qMetaTypeId<PortalShortcutEntries>())
        return value.value<PortalShortcutEntries>();
    return {};
}

[[noreturn]] void portalRefused(const QString& what, uint response)
{
    // 1: the user said no; anything else: the desktop gave up.
    throw channels::PlatformError(QStringLiteral("refused"),
                                  response == 1 ? what + QStringLiteral(" was declined")
                                                : what + QStringLiteral(" failed (portal response %1)").arg(response));
}

} // namespace

// Writes the fields as one structure; the reading operator below must keep the same order.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcutEntry& entry)
{
    out.beginStructure();
    out << entry.id << entry.options;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcutEntry& entry)
{
    in.beginStructure();
    in >> entry.id >> entry.options;
    in.endStructure();
    return in;
}

bool isWaylandSession(const QProcessEnvironment& environment)
{
    // Either sign is enough, so a session with only WAYLAND_DISPLAY set also counts.
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

// Modifiers come first in a fixed order, then the key: modifiers 5 (Control 4 plus Shift 1) with
// keysym 0x20 give "CTRL+SHIFT+space". A letter's keysym equals its character code, so 0x70 gives
// "p".
QString portalTriggerOf(const ShortcutKey& key)
{
    QStringList parts;
    if (key.modifiers & ShortcutKey::kControl)
        parts << QStringLiteral("CTRL");
    if (key.modifiers & ShortcutKey::kAlt)
        parts << QStringLiteral("ALT");
    if (key.modifiers & ShortcutKey::kShift)
        parts << QStringLiteral("SHIFT");
    if (key.modifiers & ShortcutKey::kSuper)
        parts << QStringLiteral("LOGO");
    if (key.keysym == ShortcutKey::kKeysymBackslash)
        parts << QStringLiteral("backslash");
    else if (key.keysym == ShortcutKey::kKeysymSpace)
        parts << QStringLiteral("space");
    else
        parts << QString(QChar(char16_t(key.keysym)));
    return parts.join(u'+');
}

void PortalRequestWatch::onResponse(uint code, const QVariantMap& values)
{
    // Only the first answer counts; later ones must not overwrite results that are already in use.
    if (answered)
        return;
    answered = true;
    // The values are stored before done is emitted, because the signal resumes the coroutine that
    // reads them.
    response = code;
    results = values;
    Q_EMIT done();
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, std::function<void()> activated)
    : bus_(std::move(bus)), activated_(std::move(activated))
{
    // Qt needs both types registered before it can put them into a D-Bus message.
    qDBusRegisterMetaType<PortalShortcutEntry>();
    qDBusRegisterMetaType<PortalShortcutEntries>();
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusObjectPath,QString,qulonglong,QVariantMap)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    closeSession();
}

QCoro::Task<bool> PortalGlobalShortcuts::offered()
{
    // A definite answer is kept for later calls; a missing connection or a failed call is not, so
    // those are tried again.
    if (offered_)
        co_return *offered_;
    if (!bus_.isConnected())
        co_return false;
    QPointer<PortalGlobalShortcuts> self(this);
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({QString::fromLatin1(kInterface), QStringLiteral("version")});
    QDBusPendingReply<QDBusVariant> reply = bus_.asyncCall(get, 5000);
    co_await reply;
    if (reply.isError())
        co_return false;  // not cached: the portal may still be starting
    const bool answer = reply.value().variant().toUInt() >= 1;
    // The object may have gone during the wait. The answer is a local, so the caller still gets
    // it.
    if (self)
        self->offered_ = answer;
    co_return answer;
}

QCoro::Task<PortalGlobalShortcuts::Answer> PortalGlobalShortcuts::request(QString method, QVariantList arguments,
                                                                          QVariantMap options)
{
    // After the first wait this object may no longer exist, so the connection is copied and only
    // locals are used from there on.
    const QDBusConnection bus = bus_;
    // The process id and a running counter give each call its own token, so two calls in flight
    // never listen on the same path.
    const QString token = QStringLiteral("pelmora%1_%2").arg(QCoreApplication::applicationPid()).arg(++nextToken_);
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);

    PortalRequestWatch watch;
    QStringList watched{portalRequestPath(bus, token)};
    const auto listen = [&bus, &watch](const QString& path) {
        // connect is not const, so it is called on a copy; copies share the same underlying
        // connection.
        QDBusConnection(bus).connect(QString::fromLatin1(kService), path, kPortalRequestInterface,
                                     QStringLiteral("Response"), &watch, SLOT(onResponse(uint,QVariantMap)));
    };
    const auto stopListening = [&bus, &watch, &watched] {
        for (const QString& path : std::as_const(watched))
            QDBusConnection(bus).disconnect(QString::fromLatin1(kService), path, kPortalRequestInterface,
                                            QStringLiteral("Response"), &watch, SLOT(onResponse(uint,QVariantMap)));
    };
    // Listening starts before the call is sent, otherwise a quick answer could be missed and the
    // wait below would never end.
    listen(watched.first());

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), method);
    call.setArguments(arguments);
    QDBusPendingReply<QDBusObjectPath> reply = bus.asyncCall(call);
    co_await reply;
    if (reply.isError()) {
        stopListening();
        throw channels::PlatformError(QStringLiteral("portal"), method + QStringLiteral(": ") + reply.error().message());
    }
    // An older portal picks its own path.
    if (const QString path = reply.value().path(); path != watched.first()) {
        watched << path;
        listen(path);
    }
    // The answer may have come while the call's own reply was awaited. The signal has then already
    // fired, and waiting for it would hang.
    if (!watch.answered)
        co_await qCoro(&watch, &PortalRequestWatch::done);
    stopListening();
    co_return Answer{watch.response, watch.results};
}

QCoro::Task<void> PortalGlobalShortcuts::bind(QString label)
{
    const std::optional<ShortcutKey> key = shortcutKeyOfLabel(label);
    if (!key)
        throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("no key for ") + label);
    QPointer<PortalGlobalShortcuts> self(this);
    const QDBusConnection bus = bus_;
    // The old session goes first, so after a failed bind no earlier shortcut is left working. A
    // label without a key was refused above and leaves the old one bound.
    closeSession();
    // A later bind (the user chose again while the desktop asked) supersedes
    // this one: the session this one made is closed and never kept.
    const quint64 generation = ++binds_;
    // The first bind holds generation 1; a second raises binds_ to 2, so the first finds 2 != 1
    // when it resumes. A destroyed object counts as superseded too.
    const auto superseded = [&self, generation] { return !self || self->binds_ != generation; };

    const QString sessionToken = QStringLiteral("pelmora_session%1").arg(++nextToken_);
    QCoro::Task<Answer> creating =
        request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), sessionToken}});
    const Answer created = co_await creating;
    if (created.response != 0)
        portalRefused(QStringLiteral("the shortcut session"), created.response);
    const QString session = portalPathText(created.results.value(QStringLiteral("session_handle")));
    if (session.isEmpty())
        throw channels::PlatformError(QStringLiteral("portal"), QStringLiteral("CreateSession gave no session"));
    // The session is closed through the copied connection, since self may be null here.
    if (superseded()) {
        closePortalSession(bus, session);
        portalBindSuperseded(label);
    }

    const PortalShortcutEntries wanted{PortalShortcutEntry{
        QString::fromLatin1(kShortcutId), QVariantMap{{QStringLiteral("description"), QStringLiteral("Quick Access")},
                                                      {QStringLiteral("preferred_trigger"), portalTriggerOf(*key)}}}};
    QCoro::Task<Answer> binding = self->request(QStringLiteral("BindShortcuts"),
                                                {QVariant::fromValue(QDBusObjectPath(session)),
                                                 QVariant::fromValue(wanted), QString()},
                                                {});
    Answer bound;
    try {
        bound = co_await binding;
    } catch (...) {
        // The session was made: it is closed again.
        closePortalSession(bus, session);
        throw;
    }
    if (superseded()) {
        closePortalSession(bus, session);
        portalBindSuperseded(label);
    }
    // Kept before the outcome is checked, so that closeSession can end it if the bind was refused.
    self->session_ = session;
    bool granted = false;
    for (const PortalShortcutEntry& entry : portalEntriesOf(bound.results.value(QStringLiteral("shortcuts"))))
        granted |= entry.id == QLatin1String(kShortcutId);
    // A response of 0 is not enough: the returned list must also name this shortcut. When it does
    // not, 2 is passed on, so that the error does not report a failure with the success code.
    if (bound.response != 0 || !granted) {
        self->closeSession();
        portalRefused(QStringLiteral("the shortcut ") + label, bound.response == 0 ? 2 : bound.response);
    }
}

void PortalGlobalShortcuts::closeSession()
{
    // With no session this does nothing, so bind and the destructor can call it at any time.
    if (session_.isEmpty())
        return;
    closePortalSession(bus_, session_);
    session_.clear();
}

void PortalGlobalShortcuts::onActivated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong,
                                        const QVariantMap&)
{
    // The signal subscription covers the whole portal object, so activations of other sessions or
    // shortcuts are dropped here. So is one for a session already closed, as session_ is then
    // empty or names a newer one.
    if (session_.isEmpty() || session.path() != session_ || shortcutId != QLatin1String(kShortcutId))
        return;
    // Calling an empty std::function would throw.
    if (activated_)
        activated_();
}

} // namespace pelmora::host
