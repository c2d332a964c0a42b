#pragma once

// The global shortcut on Wayland, where no client may grab keys: the desktop
// portal's GlobalShortcuts interface over D-Bus. One session holds the one
// shortcut; the desktop may let the user confirm or change its trigger.

#include "host/global_shortcut.h"

#include <QCoro/QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora::host {

// One shortcut as the portal takes and returns it: (id, {description,
// preferred_trigger, trigger_description, …}).
struct PortalShortcutEntry {
    QString id;
    QVariantMap options;
};
using PortalShortcutEntries = QList<PortalShortcutEntry>;

} // namespace pelmora::host

Q_DECLARE_METATYPE(pelmora::host::PortalShortcutEntry)
Q_DECLARE_METATYPE(pelmora::host::PortalShortcutEntries)

namespace pelmora::host {

QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcutEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcutEntry& entry);

// Whether the session is a Wayland one (the X11 key grab would then reach
// X clients only).
bool isWaylandSession(const QProcessEnvironment& environment);

// The portal's trigger text for a key ("CTRL+SHIFT+backslash"), the
// preference the desktop is offered.
QString portalTriggerOf(const ShortcutKey& key);

// Waits for the Response signal of one portal Request object.
class PortalRequestWatch : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint response = 2;
    QVariantMap results;
Q_SIGNALS:
    void done();
public Q_SLOTS:
    void onResponse(uint code, const QVariantMap& values);
};

class PortalGlobalShortcuts : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr const char* kShortcutId = "quick-access";

    // `activated` runs on the event loop for each activation of the bound shortcut.
    PortalGlobalShortcuts(QDBusConnection bus, std::function<void()> activated);
    ~PortalGlobalShortcuts() override;

    // Whether the desktop's portal serves the interface; kept once the portal answered.
    QCoro::Task<bool> offered();
    // Binds `label` (its key as the preferred trigger) in a new session, closing
    // the previous one. Throws channels::PlatformError when the desktop
    // refuses, the portal fails, or a later bind started meanwhile; nothing
    // of this bind is then kept.
    QCoro::Task<void> bind(QString label);
    bool bound() const { return !session_.isEmpty(); }

private Q_SLOTS:
    void onActivated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp,
                     const QVariantMap& options);

private:
    struct Answer {
        uint response = 2;
        QVariantMap results;
    };
    // Calls a portal method that answers through a Request object's Response
    // signal; `options` gets the handle token.
    QCoro::Task<Answer> request(QString method, QVariantList arguments, QVariantMap options);
    void closeSession();

    QDBusConnection bus_;
    std::function<void()> activated_;
    std::optional<bool> offered_;
    QString session_;
    quint64 nextToken_ = 0;
    quint64 binds_ = 0;  // binds started; the latest alone may keep its session
};

} // namespace pelmora::host
