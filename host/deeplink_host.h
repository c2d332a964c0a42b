#pragma once

#include "platform/channels/method_channel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace pelmora::host {

// Hands "pelmora:" links to the main window on "pelmora/deeplink". Links
// that arrive before the window says "ready" wait in order; links from a
// second launch arrive over a local socket only this user can reach.
class DeeplinkHost : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "pelmora/deeplink";
    // A link is a few hundred bytes; anything longer is not ours.
    static constexpr qint64 kMaxUrlBytes = 8 * 1024;

    explicit DeeplinkHost(channels::ChannelHub& hub, QString instance = QStringLiteral("main"));
    ~DeeplinkHost() override;

    // Queues or delivers one link; anything but a "pelmora:" link of at most
    // kMaxUrlBytes is dropped.
    void deliver(const QString& url);
    bool ready() const { return ready_; }
    const QStringList& pending() const { return pending_; }

    // Serves second launches on `socketPath` (its folder must be private to
    // this user: see privateSocketPath). False when it cannot listen.
    bool listen(const QString& socketPath);

    // $XDG_RUNTIME_DIR/pelmora/deeplink-<id>.sock, one per data directory,
    // the folder created 0700; empty when no private folder can be had.
    static QString privateSocketPath(const QString& dataDirectory);
    // A second launch: hands each link to the running instance. True when it
    // took them all; false when none is listening (start normally then).
    static bool forwardToRunning(const QString& socketPath, const QStringList& urls);
    // A second launch without links: asks the running instance to bring its
    // window forward. False when none is listening.
    static bool raiseRunning(const QString& socketPath);
    // The links among a command line's arguments.
    static QStringList linksIn(const QStringList& arguments);

    // The desktop entry that makes the desktop open "pelmora:" links with
    // `executable`.
    static QByteArray schemeHandlerEntry(const QString& executable);
    // Writes it to $XDG_DATA_HOME/applications/pelmora.desktop when it differs.
    static bool installSchemeHandler(const QString& executable, QString* error = nullptr);

signals:
    // A second launch asked for the window.
    void raiseRequested();

private:
    QCoro::Task<QVariant> handle(channels::MethodCall call);
    void send(const QString& url);
    void acceptConnection();

    channels::ChannelHub* hub_;
    QString instance_;
    bool ready_ = false;
    QStringList pending_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace pelmora::host
