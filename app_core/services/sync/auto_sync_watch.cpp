/*
 * Implements the directory watch on Linux inotify, which covers one directory per watch, so
 * recursion is built by adding a watch for each subfolder. The socket notifier calls drain() when
 * events are readable, and drain() turns descriptors back into paths, extends the tree for new
 * folders and reports each path to the callback. The callback must not destroy the watch, because
 * drain() goes on using it.
 */
#include "app_core/services/sync/auto_sync.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmora {

namespace {

constexpr std::uint32_t kMask =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;

class InotifyWatch final : public DirectoryWatch {
public:
    InotifyWatch(const QString& root, std::function<void(const QString&)> onEvent) : onEvent_(std::move(onEvent))
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            throw DirectoryWatchError(std::string("inotify: ") + std::strerror(errno));
        // The root goes first: an empty dirs_ then tells add() that the root itself failed.
        add(root);
        addBelow(root);
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
    }
    ~InotifyWatch() override
    {
        // The notifier must let go of the descriptor before it is closed.
        notifier_.reset();
        ::close(fd_);
    }

private:
    void add(const QString& dir)
    {
        const int wd = ::inotify_add_watch(fd_, QFile::encodeName(dir).constData(), kMask | IN_ONLYDIR);
        if (wd < 0) {
            // Closed here because a constructor that throws does not get its destructor run.
            if (dirs_.isEmpty()) {
                ::close(fd_);
                throw DirectoryWatchError(std::string("inotify: ") + std::strerror(errno));
            }
            return; // a subfolder that went away or is out of reach
        }
        // inotify returns the same descriptor for a directory it already watches, so a folder
        // renamed within the tree gets its new path here.
        dirs_.insert(wd, dir);
    }

    // Subfolders, also those made before their parent's watch existed.
    void addBelow(const QString& dir)
    {
        QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            add(it.next());
    }

    void drain()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            // The descriptor is non-blocking, so an emptied queue returns -1 and ends the loop.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Advances before any continue. A 16-byte header with a name padded to 16 bytes
                // moves at by 32.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                // Overflow events carry descriptor -1, so they must be handled before the lookup
                // below.
                if (e->mask & IN_Q_OVERFLOW) {
                    // Events were lost: treat it as a change of the items.
                    onEvent_(QStringLiteral("/items/"));
                    continue;
                }
                const QString dir = dirs_.value(e->wd);
                if (dir.isEmpty())
                    continue;
                // Events about the watched directory itself have no name.
                const QString path = e->len ? dir + QLatin1Char('/') + QFile::decodeName(e->name) : dir;
                if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
                    add(path);
                    addBelow(path);
                }
                if (e->mask & IN_IGNORED)
                    dirs_.remove(e->wd);
                onEvent_(path);
            }
        }
    }

    int fd_ = -1;
    QHash<int, QString> dirs_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(const QString&)> onEvent_;
};

} // namespace

DirectoryWatchFactory platformDirectoryWatch()
{
    return [](const QString& path, std::function<void(const QString&)> onEvent) -> std::unique_ptr<DirectoryWatch> {
        return std::make_unique<InotifyWatch>(path, std::move(onEvent));
    };
}

} // namespace pelmora
