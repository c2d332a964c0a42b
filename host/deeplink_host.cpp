/*
 * Carries links from the command line and from later launches to the window. A later launch writes
 * one line to a local socket; the running instance reads it in acceptConnection and passes it to
 * deliver, which queues it until the window has called "ready" and sends it directly afterwards.
 * An empty line asks for the window instead of carrying a link. The socket path comes from
 * privateSocketPath, and both sides must derive it from the same data directory to meet. The last
 * part registers the application as the desktop's handler for the scheme.
 */
#include "host/deeplink_host.h"

#include "host/desktop_entry.h"

#include "app_core/services/common/run_detached.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmora::host {

namespace {

// A second launch that connects and then says nothing is cut off.
constexpr int kConnectionTimeoutMs = 2000;

// Takes the strings by value because the coroutine can outlive its caller's variables; the hub is
// a bare pointer and must live until the call is done.
QCoro::Task<> handOver(channels::ChannelHub* hub, QString instance, QString url)
{
    QCoro::Task<QVariant> call = hub->invokeApp(instance, QString::fromLatin1(DeeplinkHost::kChannel),
                                                QStringLiteral("urlOpened"), QVariantMap{{QStringLiteral("url"), url}});
    co_await call;
}

bool isLink(const QString& text)
{
    return text.startsWith(QLatin1String("pelmora:"), Qt::CaseInsensitive);
}

// The kernel records these credentials when the peer connects, so they do not depend on anything
// the peer writes.
bool peerIsThisUser(qintptr fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

// The folder exists (made 0700 when missing), is a real folder, is this
// user's, and nobody else may enter it.
bool privateFolder(const QByteArray& path)
{
    // An existing folder is not a failure yet; the checks below decide whether it will do.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test.
    if (::lstat(path.constData(), &st) != 0)
        return false;
    // 077 covers the group and other bits: 0700 passes, 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

DeeplinkHost::DeeplinkHost(channels::ChannelHub& hub, QString instance) : hub_(&hub), instance_(std::move(instance))
{
    hub_->setHostHandler(QString::fromLatin1(kChannel),
                         [this](channels::MethodCall call) { return handle(std::move(call)); });
}

DeeplinkHost::~DeeplinkHost()
{
    // The handler captures this, so it has to leave the hub before the object goes.
    hub_->removeHostHandler(QString::fromLatin1(kChannel));
    if (server_)
        server_->close();
}

QCoro::Task<QVariant> DeeplinkHost::handle(channels::MethodCall call)
{
    // Only the first "ready" from the window's own instance counts; other calls change nothing and
    // get the same null reply.
    if (call.method == QLatin1String("ready") && call.instance == instance_ && !ready_) {
        ready_ = true;
        // The queue is emptied before sending, with ready_ already set, so a link delivered
        // meanwhile goes straight out and does not alter the list being walked.
        const QStringList queued = std::exchange(pending_, {});
        for (const QString& url : queued)
            send(url);
    }
    co_return QVariant();
}

void DeeplinkHost::deliver(const QString& url)
{
    // The limit is in UTF-8 bytes, the form in which a link crosses the socket, not in QString
    // units.
    if (!isLink(url) || url.toUtf8().size() > kMaxUrlBytes)
        return;
    if (!ready_) {
        pending_ << url;
        return;
    }
    send(url);
}

void DeeplinkHost::send(const QString& url)
{
    // The query stays out of the log, whatever happens to the call.
    runDetached(handOver(hub_, instance_, url), log::Logger(),
                QStringLiteral("a link could not be handed to the window: "));
}

bool DeeplinkHost::listen(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The data directory is ours (claimed before this), so a socket left
    // there is a dead instance's.
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath)) {
        qWarning().noquote() << "[Pelmora] links from other launches will not arrive:" << server_->errorString();
        // A null server_ is how the destructor knows there is nothing to close.
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &DeeplinkHost::acceptConnection);
    return true;
}

void DeeplinkHost::acceptConnection()
{
    // One signal may stand for several waiting connections, so the loop runs until none is left.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The server owns its sockets until it is destroyed; this frees them as soon as they
        // disconnect.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        // A line can arrive in pieces, so the buffer is shared with the handler and lives as long
        // as that connection does.
        auto buffer = std::make_shared<QByteArray>();
        // With the socket as context, the timer's call is dropped if the socket is destroyed
        // first.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The extra byte is the newline: a link of exactly kMaxUrlBytes still fits.
            if (buffer->size() > kMaxUrlBytes + 1) {
                socket->abort();
                return;
            }
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0)
                return;
            // An empty line is a launch that came only for the window.
            if (end == 0)
                emit raiseRequested();
            else
                deliver(QString::fromUtf8(buffer->left(end)));
            // Closing is also the answer the sender waits for in sendLine. What follows the first
            // newline is not interpreted.
            socket->disconnectFromServer();
        });
    }
}

QString DeeplinkHost::privateSocketPath(const QString& dataDirectory)
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QByteArray folder;
    // A relative XDG_RUNTIME_DIR is ignored, since its meaning would change with the working
    // directory.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        folder = QFile::encodeName(runtime + QStringLiteral("/pelmora"));
    } else {
        // The temporary folder is shared between users, so the user id keeps their names apart.
        folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/pelmora-") + QString::number(::getuid()));
    }
    if (!privateFolder(folder))
        return {};
    // cleanPath makes "/a/b/" and "/a/b" yield the same id; the first 16 hex digits of the hash
    // keep the name short.
    const QByteArray id = QCryptographicHash::hash(QDir::cleanPath(dataDirectory).toUtf8(), QCryptographicHash::Sha256)
                              .toHex()
                              .left(16);
    const QString path = QFile::decodeName(folder) + QStringLiteral("/deeplink-") + QString::fromLatin1(id) +
                         QStringLiteral(".sock");
    // sun_path must also hold the terminating zero, hence >=: with Linux's 108 bytes a path may
    // have up to 107.
    if (QFile::encodeName(path).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        return {};
    return path;
}

namespace {

// One line to the running instance; waits until it has taken it.
bool sendLine(const QByteArray& path, const QByteArray& line)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Needs a path shorter than sun_path, as privateSocketPath ensures; the zeroed struct supplies
    // the terminator.
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    qsizetype sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t n =
            ::send(fd, line.constData() + sent, static_cast<std::size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
    // Waits for the instance to take it (it closes its side).
    char ignored = 0;
    // Ends when the peer closes (0) or on an error (-1).
    while (::recv(fd, &ignored, 1, 0) > 0) {
    }
    ::close(fd);
    return sent == line.size();
}

} // namespace

// An empty list returns true without contacting anyone, so a launch without links needs
// raiseRunning. After a failure, links earlier in the list have already been sent.
bool DeeplinkHost::forwardToRunning(const QString& socketPath, const QStringList& urls)
{
    if (socketPath.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(socketPath);
    for (const QString& url : urls) {
        const QByteArray line = url.toUtf8() + '\n';
        // Skipped without failing the rest, since deliver accepts no link of this length either.
        if (line.size() > kMaxUrlBytes + 1)
            continue;
        if (!sendLine(path, line))
            return false;
    }
    return true;
}

bool DeeplinkHost::raiseRunning(const QString& socketPath)
{
    return !socketPath.isEmpty() && sendLine(QFile::encodeName(socketPath), QByteArrayLiteral("\n"));
}

QStringList DeeplinkHost::linksIn(const QStringList& arguments)
{
    QStringList out;
    for (const QString& a : arguments)
        if (isLink(a))
            out << a;
    return out;
}

QByteArray DeeplinkHost::schemeHandlerEntry(const QString& executable)
{
    // arg() replaces numbered markers only, so "%u" survives for the desktop to fill in with the
    // link.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Pelmora\n"
                          "Exec=%1 %u\n"
                          "Icon=pelmora\n"
                          "Terminal=false\n"
                          "MimeType=x-scheme-handler/pelmora;\n")
        .arg(desktopExecArgument(executable))
        .toUtf8();
}

bool DeeplinkHost::installSchemeHandler(const QString& executable, QString* error)
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative value falls back to ~/.local/share, the default of the XDG base
    // directory specification.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/applications");
    const QString path = folder + QStringLiteral("/pelmora.desktop");
    const QByteArray entry = schemeHandlerEntry(executable);
    QFile current(path);
    // An identical entry is left untouched, so repeated starts do not rewrite the file.
    if (current.open(QIODevice::ReadOnly) && current.read(64 * 1024) == entry)
        return true;
    current.close();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the old entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace pelmora::host
