#include "vault_core/sync/destination.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/files.h"

#include <fcntl.h>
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
        throw CoreError::invalidInput("unsafe sync path");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view seg = path.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..")
            throw CoreError::invalidInput("unsafe sync path");
        for (const char c : seg) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                            c == '-' || c == '.';
            if (!ok)
                throw CoreError::invalidInput("unsafe sync path");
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
    throw CoreError::io("this sync destination cannot create an object only if it is absent");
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
            throw CoreError::io(std::string("cannot flush the sync folder: ") + std::strerror(err));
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
            const int err = fsyncPath(p, O_RDONLY | O_NOFOLLOW);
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

std::string revisionOf(const fs::path& p)
{
    const auto stamp = files::stampOf(p);
    if (!stamp)
        return {};
    return std::to_string(stamp->inode) + "-" + std::to_string(stamp->size) + "-" +
           std::to_string(stamp->modifiedNs);
}

class LocalFolder final : public Destination {
public:
    explicit LocalFolder(fs::path root) : root_(std::move(root)) {}

    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        if (!prefix.empty())
            requireSafePath(std::string_view(prefix).substr(0, prefix.size() - (prefix.back() == '/' ? 1 : 0)));
        requireRoot();
        std::vector<ObjectInfo> out;
        std::string rootPrefix = root_.generic_string();
        if (!rootPrefix.ends_with('/'))
            rootPrefix.push_back('/');
        const fs::path dir = prefix.empty() ? root_ : root_ / prefix;
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            return out;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
        if (ec)
            throw CoreError::io("cannot list the sync folder: " + ec.message());
        for (; it != end; it.increment(ec)) {
            if (ec)
                throw CoreError::io("cannot list the sync folder: " + ec.message());
            if (!it->is_regular_file(ec) || it->is_symlink(ec))
                continue;
            const std::string name = it->path().filename().string();
            if (name.ends_with(".tmp"))
                continue; // a write in progress (or one a crash left)
            // The iterator's paths start with the root as given: cutting it
            // off costs nothing, unlike resolving both paths per entry.
            std::string path = it->path().generic_string();
            if (!path.starts_with(rootPrefix) || path.size() == rootPrefix.size())
                continue;
            out.push_back({path.substr(rootPrefix.size()), revisionOf(it->path())});
        }
        return out;
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        requireRoot();
        const fs::path p = root_ / path;
        const std::string rev = revisionOf(p);
        auto bytes = files::readFile(p);
        if (!bytes)
            return std::nullopt;
        return Object{std::move(*bytes), rev};
    }

    std::string put(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        requireRoot();
        const fs::path p = root_ / path;
        std::error_code ec;
        fs::create_directories(p.parent_path(), ec);
        if (ec)
            throw CoreError::io("cannot create a folder in the sync folder: " + ec.message());
        if (path.ends_with(".blob")) {
            writeUnflushed(p, bytes); // on disk by the next flush()
            fsyncs_.add(p);
            // The folders on the way, which may be new as well.
            for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
                 slash = path.rfind('/', slash - 1))
                if (!unflushedDirs_.insert(path.substr(0, slash)).second)
                    break; // and so are the ones above it
        } else {
            files::writeFileAtomic(p, bytes);
        }
        return revisionOf(p);
    }

    // The whole file is written and flushed under a name of its own, then
    // linked into place: link() never replaces, so one writer wins.
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        requireRoot();
        const fs::path p = root_ / path;
        std::error_code ec;
        fs::create_directories(p.parent_path(), ec);
        if (ec)
            throw CoreError::io("cannot create a folder in the sync folder: " + ec.message());
        fs::path tmp = p;
        tmp += "." + randomId("c", 16) + ".tmp"; // other writers, perhaps on other machines, pick their own
        writeUnflushed(tmp, bytes, false);
        if (const int err = fsyncPath(tmp, O_RDONLY)) {
            ::unlink(tmp.c_str());
            throw CoreError::io(std::string("cannot flush the sync folder: ") + std::strerror(err));
        }
        const int linked = ::link(tmp.c_str(), p.c_str());
        const int err = errno;
        ::unlink(tmp.c_str());
        if (linked != 0 && err == EEXIST)
            return std::nullopt;
        if (linked != 0)
            throw CoreError::io(std::string("cannot write to the sync folder: ") + std::strerror(err));
        if (const int dirErr = fsyncPath(p.parent_path(), O_RDONLY | O_DIRECTORY))
            throw CoreError::io(std::string("cannot flush the sync folder: ") + std::strerror(dirErr));
        return revisionOf(p);
    }

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        requireRoot();
        files::removeIfExists(root_ / path);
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
    // Temporary file and rename, as every write, without the per-file fsync.
    // rename: to p through p.tmp; otherwise p itself, which must be new.
    static void writeUnflushed(const fs::path& p, std::string_view bytes, bool rename = true)
    {
        fs::path tmp = p;
        if (rename)
            tmp += ".tmp";
        const int flags = rename ? O_TRUNC : O_EXCL;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | flags | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw CoreError::io(std::string("cannot write to the sync folder: ") + std::strerror(errno));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int err = errno;
                ::close(fd);
                ::unlink(tmp.c_str());
                throw CoreError::io(std::string("cannot write to the sync folder: ") + std::strerror(err));
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 || (rename && ::rename(tmp.c_str(), p.c_str()) != 0)) {
            const int err = errno;
            ::unlink(tmp.c_str());
            throw CoreError::io(std::string("cannot write to the sync folder: ") + std::strerror(err));
        }
    }

    void requireRoot() const
    {
        std::error_code ec;
        if (!fs::is_directory(root_, ec))
            throw CoreError::io("sync folder not found: " + root_.string());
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
            throw CoreError::io(std::string("cannot flush the sync folder: ") + std::strerror(failure));
    }

    fs::path root_;
    std::set<std::string> unflushedDirs_; // relative to the root
    LocalFolderFsyncPool fsyncs_;           // last: its threads stop first
};

} // namespace

std::unique_ptr<Destination> makeLocalFolder(const std::string& root)
{
    if (root.empty())
        throw CoreError::invalidInput("folder");
    return std::make_unique<LocalFolder>(fs::path(root));
}

} // namespace pelmora::core::sync
