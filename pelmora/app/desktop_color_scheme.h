#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusVariant;

namespace pelmora {

// Whether the desktop prefers a dark appearance, as the desktop portal's
// settings say (org.freedesktop.appearance color-scheme: 1 dark, 2 light,
// 0 no preference), followed live. Light until the portal answers, and for
// good when there is none.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.portal.Desktop";
    static constexpr char kPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char kInterface[] = "org.freedesktop.portal.Settings";
    static constexpr char kNamespace[] = "org.freedesktop.appearance";
    static constexpr char kKey[] = "color-scheme";

    explicit DesktopColorScheme(QDBusConnection bus, QObject* parent = nullptr);

    bool prefersDark() const { return dark_; }
    // Whether the portal has answered (or told of a change) yet.
    bool known() const { return known_; }

    // The color-scheme value as the portal sends it: a uint, possibly
    // wrapped in one or two variants by older portals.
    static bool darkFromValue(const QVariant& value);

signals:
    void changed(bool dark);

private slots:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void apply(bool dark);

    QDBusConnection bus_;
    bool dark_ = false;
    bool known_ = false;
};

} // namespace pelmora
