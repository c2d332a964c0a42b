/*
 * Stores the launch-at-login switch as one autostart file and answers for it on a method channel.
 * A call arrives in handle; "set" goes through setEnabled, and both methods end in state, so the
 * answer is read back from disk and not echoed from the request. No flag is kept in memory, so a
 * change made to the file by another program shows in the next answer.
 */
#include "host/launch_at_login_host.h"

#include "host/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pelmora::host {

// One Exec argument: quoted when it holds a reserved character, with the
// quoting escapes, then the string-value escapes of a desktop entry.
QString desktopExecArgument(const QString& argument)
{
    // These characters force quotes. The backslash is among them, so an argument left bare never
    // contains one.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument becomes a pair of quotes; left bare, it would vanish from the command
    // line.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString quoted;
    if (needsQuotes) {
        quoted += QLatin1Char('"');
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    } else {
        quoted = argument;
    }
    // This pass runs over the quoted text, so backslashes added above are doubled: /opt/a$b became
    // "/opt/a\$b" and leaves as "/opt/a\\$b". A percent sign is doubled because Exec reads a
    // single one as the start of a field code: /opt/50% leaves as /opt/50%%, without quotes.
    QString out;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('%'))
            out += QStringLiteral("%%");
        else
            out += c;
    }
    return out;
}

namespace {

// The Hidden key of the [Desktop Entry] group.
bool markedHidden(const QByteArray& text)
{
    // Keys count only inside the main group, so a Hidden line under another heading has no effect.
    bool inMainGroup = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed() != "Hidden")
            continue;
        // The first Hidden line decides, and its value must be exactly lower-case true. Without
        // such a line the entry is not hidden.
        return line.mid(eq + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

LaunchAtLoginHost::LaunchAtLoginHost(QString entryPath, QString executable)
    : entryPath_(std::move(entryPath)), executable_(std::move(executable))
{
}

QString LaunchAtLoginHost::defaultEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/pelmora.desktop");
}

QByteArray LaunchAtLoginHost::desktopEntry(const QString& executable)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Pelmora\n"
                                  "Exec=%1\n"
                                  "Icon=pelmora\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(desktopExecArgument(executable));
    return text.toUtf8();
}

bool LaunchAtLoginHost::enabled() const
{
    // A missing file and one that cannot be opened both count as off.
    QFile file(entryPath_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry is a few lines; a huge file is not ours to read whole.
    return !markedHidden(file.read(64 * 1024));
}

void LaunchAtLoginHost::setEnabled(bool enabled)
{
    if (!enabled) {
        // An entry that is already gone is no error, so switching off twice succeeds.
        QFile file(entryPath_);
        if (file.exists() && !file.remove())
            throw channels::PlatformError(QStringLiteral("write_failed"),
                                          QStringLiteral("the autostart entry could not be removed: ") + file.errorString());
        return;
    }
    const QString dir = QFileInfo(entryPath_).absolutePath();
    if (!QDir().mkpath(dir))
        throw channels::PlatformError(QStringLiteral("write_failed"),
                                      QStringLiteral("the autostart folder could not be made: ") + dir);
    // QSaveFile writes to a temporary file and replaces the entry only at commit, so a failed or
    // short write leaves the old entry in place. An entry marked Hidden is replaced whole, which
    // switches it on again.
    QSaveFile file(entryPath_);
    const QByteArray entry = desktopEntry(executable_);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        throw channels::PlatformError(QStringLiteral("write_failed"),
                                      QStringLiteral("the autostart entry could not be written: ") + file.errorString());
}

void LaunchAtLoginHost::registerOn(channels::ChannelHub& hub)
{
    // The handler holds this, so unregisterFrom must run before the object goes.
    hub.setHostHandler(QString::fromLatin1(kChannel), [this](channels::MethodCall call) { return handle(std::move(call)); });
}

void LaunchAtLoginHost::unregisterFrom(channels::ChannelHub& hub) const
{
    hub.removeHostHandler(QString::fromLatin1(kChannel));
}

QVariantMap LaunchAtLoginHost::state() const
{
    return QVariantMap{{QStringLiteral("supported"), true}, {QStringLiteral("enabled"), enabled()}};
}

QCoro::Task<QVariant> LaunchAtLoginHost::handle(channels::MethodCall call)
{
    if (call.method == QLatin1String("set")) {
        const QVariant value = call.arguments.toMap().value(QStringLiteral("enabled"));
        // Only a real boolean passes; a number, a string or a missing flag is refused before the
        // disk is touched.
        if (value.typeId() != QMetaType::Bool)
            throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("set needs an enabled flag"));
        setEnabled(value.toBool());
    } else if (call.method != QLatin1String("get")) {
        throw channels::ChannelNotRegistered(QString::fromLatin1(kChannel), call.method);
    }
    co_return state();
}

} // namespace pelmora::host
