#include "vault_core/sync/destination.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/sync_layout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace pelmora::core::sync {

void requireSafePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.back() == '/')
        throw CoreError::invalidInput<R::unsafeSyncPath>();
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view seg = path.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..")
            throw CoreError::invalidInput<R::unsafeSyncPath>();
        for (const char c : seg) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                            c == '-' || c == '.';
            if (!ok)
                throw CoreError::invalidInput<R::unsafeSyncPath>();
        }
        start = end + 1;
    }
}

bool isSafePath(std::string_view path)
{
    try {
        requireSafePath(path);
        return true;
    } catch (const CoreError&) {
        return false;
    }
}

std::optional<std::string> Destination::create(const std::string&, std::string_view)
{
    throw CoreError::io<R::destinationCannotCreateOnly>();
}

namespace {

constexpr std::size_t kLocalFolderFlushThreads = 16;

int fsyncPath(const fs::path& p, int flags)
{
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    int err = 0;
    if (fd < 0 || ::fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (fd >= 0)
        ::close(fd);
    return err;
}

// Flushes written files in the background while more are written: each
// fsync waits for the journal, and several at once share its commits.
class LocalFolderFsyncPool {
public:
    LocalFolderFsyncPool() = default;
    LocalFolderFsyncPool(const LocalFolderFsyncPool&) = delete;
    LocalFolderFsyncPool& operator=(const LocalFolderFsyncPool&) = delete;
    ~LocalFolderFsyncPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

    void add(fs::path p)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(p));
            if (threads_.size() < kLocalFolderFlushThreads && threads_.size() < queue_.size() + busy_)
                threads_.emplace_back([this] { serve(); });
        }
        work_.notify_one();
    }

    // Returns once every file added so far is on disk; throws the first
    // failure since the last wait.
    void wait()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
        if (const int err = std::exchange(failure_, 0))
            throw CoreError::io<R::syncFolderNotFlushed>(std::strerror(err));
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return; // nothing waits for these any more
            const fs::path p = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            const int err = fsyncPath(p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            lock.lock();
            --busy_;
            if (err && !failure_)
                failure_ = err;
            if (queue_.empty() && busy_ == 0)
                idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<fs::path> queue_;
    std::vector<std::thread> threads_;
    std::size_t busy_ = 0;
    int failure_ = 0;
    bool stop_ = false;
};

std::string revisionOf(const struct stat& st)
{
    const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "-" + std::to_string(ns);
}

[[noreturn]] void failIo(wire::ReasonId what, int err)
{
    throw CoreError::io(wire::Reason{what, {std::strerror(err)}});
}

[[noreturn]] void failIo(wire::ReasonId what, const std::string& entry, int err)
{
    throw CoreError::io(wire::Reason{what, {entry, std::strerror(err)}});
}

// A link inside the folder could send reads, writes and removals anywhere.
[[noreturn]] void refuseLink(const std::string& path)
{
    throw CoreError::io<R::syncFolderHoldsLink>(path);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

class LocalFolder final : public Destination {
public:
    explicit LocalFolder(fs::path root) : root_(std::move(root)) {}

    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        std::string folder = prefix;
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty())
            requireSafePath(folder);
        std::vector<ObjectInfo> out;
        Fd dir = openRoot();
        int depth = 0;
        if (!folder.empty()) {
            auto parent = walk(folder, false);
            if (!parent)
                return out;
            dir = openDir(parent->first.get(), parent->second, folder, false);
            if (!dir)
                return out;
            depth = static_cast<int>(std::count(folder.begin(), folder.end(), '/')) + 1;
        }
        listInto(std::move(dir), folder.empty() ? std::string() : folder + "/", depth, out);
        return out;
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        auto parent = walk(path, false);
        if (!parent)
            return std::nullopt;
        // Non-blocking: a FIFO put there must not stall the run.
        Fd fd(::openat(parent->first.get(), parent->second.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            if (errno == ENOENT)
                return std::nullopt;
            if (errno == ELOOP)
                refuseLink(path);
            failIo(R::syncFolderNotRead, errno);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            failIo(R::syncFolderNotRead, errno);
        if (!S_ISREG(st.st_mode))
            refuseLink(path);
        const std::uint64_t cap = maxObjectBytes(path);
        if (static_cast<std::uint64_t>(st.st_size) > cap)
            throw CoreError::io<R::syncFolderObjectTooLarge>(path);
        std::string bytes;
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        for (;;) {
            if (done == bytes.size()) {
                // The file may have grown since: read on, within the cap.
                if (bytes.size() >= cap + 1)
                    throw CoreError::io<R::syncFolderObjectTooLarge>(path);
                bytes.resize(std::min<std::uint64_t>(cap + 1, bytes.size() + 65536));
            }
            const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failIo(R::syncFolderNotRead, errno);
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        return Object{std::move(bytes), revisionOf(st)};
    }

    std::string put(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        auto parent = walk(path, true);
        const int dir = parent->first.get();
        const std::string& leaf = parent->second;
        const bool blob = path.ends_with(".blob");
        writeAt(dir, leaf, bytes, !blob);
        if (blob) {
            fsyncs_.add(root_ / path); // on disk by the next flush()
            // The folders on the way, which may be new as well.
            for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
                 slash = path.rfind('/', slash - 1))
                if (!unflushedDirs_.insert(path.substr(0, slash)).second)
                    break; // and so are the ones above it
        }
        struct stat st {};
        if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            failIo(R::syncFolderNotWritten, errno);
        return revisionOf(st);
    }

    // Written and flushed whole, then linked into place: one writer wins.
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        auto parent = walk(path, true);
        const int dir = parent->first.get();
        const std::string& leaf = parent->second;
        if (!writeAt(dir, leaf, bytes, true, Write::createOnly))
            return std::nullopt;
        struct stat st {};
        if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            failIo(R::syncFolderNotWritten, errno);
        return revisionOf(st);
    }

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        auto parent = walk(path, false);
        if (!parent)
            return;
        // A link is removed itself, never what it points at.
        if (::unlinkat(parent->first.get(), parent->second.c_str(), 0) != 0 && errno != ENOENT)
            failIo(R::fileNotRemoved, parent->second, errno);
    }

    void probe() override { requireRoot(); }

    // Every blob written since the last flush, then the folders that name
    // them, are on disk when this returns.
    void flush() override
    {
        fsyncs_.wait();
        std::vector<fs::path> paths;
        for (const auto& dir : unflushedDirs_)
            paths.push_back(root_ / dir);
        unflushedDirs_.clear();
        paths.push_back(root_);
        fsyncAll(paths, O_RDONLY | O_DIRECTORY);
    }

private:
    Fd openRoot() const
    {
        // The root itself may be a link the person chose; nothing below it may.
        Fd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
            throw CoreError::io<R::syncFolderNotFound>(root_.string());
        return fd;
    }

    // The folder `name` inside `parent`, made when missing and create is set;
    // none when missing otherwise. A link or a file there is refused.
    static Fd openDir(int parent, const std::string& name, const std::string& shown, bool create)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (fd)
                return fd;
            if (errno == ELOOP || errno == ENOTDIR)
                refuseLink(shown);
            if (errno != ENOENT)
                failIo(R::syncFolderSubfolderNotOpened, errno);
            if (!create)
                return Fd();
            if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
                failIo(R::syncFolderSubfolderNotCreated, errno);
        }
        failIo(R::syncFolderSubfolderNotCreated, ENOENT);
    }

    // The folder holding `path` and the last segment's name, reached one
    // segment at a time without following links; none when a folder on the
    // way is missing and create is not set.
    std::optional<std::pair<Fd, std::string>> walk(const std::string& path, bool create) const
    {
        Fd dir = openRoot();
        std::size_t start = 0;
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
            dir = openDir(dir.get(), path.substr(start, slash - start), path.substr(0, slash), create);
            if (!dir)
                return std::nullopt;
            start = slash + 1;
        }
        return std::make_pair(std::move(dir), path.substr(start));
    }

    // Regular files under an open folder, to the layout's depth; links and
    // other kinds are passed over, never followed.
    static void listInto(Fd dir, const std::string& prefix, int depth, std::vector<ObjectInfo>& out)
    {
        DIR* d = ::fdopendir(dir.get());
        if (!d)
            failIo(R::syncFolderNotListed, errno);
        const int fd = dir.release();
        struct Closer {
            DIR* d;
            ~Closer() { ::closedir(d); }
        } closer{d};
        std::vector<std::string> folders;
        errno = 0;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // removed since
            if (S_ISDIR(st.st_mode)) {
                if (depth + 1 < kMaxListDepth)
                    folders.push_back(name);
                continue;
            }
            if (!S_ISREG(st.st_mode) || name.ends_with(".tmp"))
                continue; // .tmp: a write in progress (or one a crash left)
            if (out.size() >= kMaxListEntries)
                throw CoreError::io<R::syncFolderListingTooLarge>();
            out.push_back({prefix + name, revisionOf(st)});
        }
        for (const auto& name : folders) {
            Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub)
                continue; // removed or replaced since
            listInto(std::move(sub), prefix + name + "/", depth + 1, out);
        }
    }

    enum class Write {
        replace,    // renamed over whatever is there
        createOnly, // linked into place: link() never replaces, so of writers racing for one path one wins
    };
    // A temporary file inside the folder, moved into place; durable also
    // flushes the file and the folder before returning. False when mode is
    // createOnly and something was already there.
    static bool writeAt(int dir, const std::string& leaf, std::string_view bytes, bool durable,
                        Write mode = Write::replace)
    {
        const bool createOnly = mode == Write::createOnly;
        // Racing writers, perhaps on other machines, each pick a name of their own.
        const std::string tmp = createOnly ? leaf + "." + randomId("c", 16) + ".tmp" : leaf + ".tmp";
        Fd fd(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | (createOnly ? O_EXCL : O_TRUNC) | O_CLOEXEC | O_NOFOLLOW,
                       0600));
        if (!fd)
            failIo(R::syncFolderNotWritten, errno);
        const auto fail = [&](int err) {
            ::unlinkat(dir, tmp.c_str(), 0);
            failIo(R::syncFolderNotWritten, err);
        };
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
        if (durable && ::fsync(fd.get()) != 0)
            fail(errno);
        if (::close(fd.release()) != 0)
            fail(errno);
        if (createOnly) {
            const int linked = ::linkat(dir, tmp.c_str(), dir, leaf.c_str(), 0);
            const int err = errno;
            ::unlinkat(dir, tmp.c_str(), 0);
            if (linked != 0 && err == EEXIST)
                return false;
            if (linked != 0)
                failIo(R::syncFolderNotWritten, err);
        } else if (::renameat(dir, tmp.c_str(), dir, leaf.c_str()) != 0) {
            fail(errno);
        }
        if (durable && ::fsync(dir) != 0)
            failIo(R::syncFolderNotFlushed, errno);
        return true;
    }

    void requireRoot() const
    {
        std::error_code ec;
        if (!fs::is_directory(root_, ec))
            throw CoreError::io<R::syncFolderNotFound>(root_.string());
    }

    static void fsyncAll(const std::vector<fs::path>& paths, int flags)
    {
        if (paths.empty())
            return;
        std::atomic<std::size_t> next{0};
        std::atomic<int> failure{0};
        const auto work = [&] {
            for (std::size_t i = next++; i < paths.size() && failure == 0; i = next++)
                if (const int err = fsyncPath(paths[i], flags)) {
                    int expected = 0;
                    failure.compare_exchange_strong(expected, err);
                }
        };
        const std::size_t threads = std::min<std::size_t>(kLocalFolderFlushThreads, (paths.size() + 7) / 8);
        std::vector<std::thread> pool;
        for (std::size_t t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (auto& t : pool)
            t.join();
        if (failure != 0)
            throw CoreError::io<R::syncFolderNotFlushed>(std::strerror(failure));
    }

    fs::path root_;
    std::set<std::string> unflushedDirs_; // relative to the root
    LocalFolderFsyncPool fsyncs_;           // last: its threads stop first
};

} // namespace

std::unique_ptr<Destination> makeLocalFolder(const std::string& root)
{
    if (root.empty())
        throw CoreError::invalidInput<R::settingFolder>();
    return std::make_unique<LocalFolder>(fs::path(root));
}

} // namespace pelmora::core::sync
