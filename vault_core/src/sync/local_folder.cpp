/*
 * Defines which sync paths are acceptable and implements a Destination on a local folder.
 * LocalFolder checks the path, then that the root exists, and only then touches a file below it;
 * revisions come from file metadata through revisionOf(). put() writes ".blob" objects without
 * syncing each one, so a caller that needs them on disk must call flush() after the batch. Other
 * objects go through files::writeFileAtomic.
 */
#include "vault_core/sync/destination.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pelmora::core::sync {

// Accepts relative paths of plain segments. In "items/a1.blob" the loop tests "items", then
// "a1.blob", where min() turns the missing slash into the end of the text. "a//b" fails on its
// empty segment and "a/../b" on "..", so a joined path cannot climb out of the root by its name.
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

namespace {

// Inode 12, size 340 and time 5 give "12-340-5". The inode helps to tell a replaced file from the
// old one when size and time agree. Without a stamp the result is empty.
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

    // The prefix names a folder here, not the start of a file name. A missing subfolder gives an
    // empty list, whereas a missing root throws, so an unmounted drive is not mistaken for an
    // empty destination.
    std::vector<ObjectInfo> list(const std::string& prefix) override
    {
        if (!prefix.empty())
            requireSafePath(std::string_view(prefix).substr(0, prefix.size() - (prefix.back() == '/' ? 1 : 0)));
        requireRoot();
        std::vector<ObjectInfo> out;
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
            // is_regular_file follows links, so links need their own test to be left out.
            if (!it->is_regular_file(ec) || it->is_symlink(ec))
                continue;
            const std::string name = it->path().filename().string();
            if (name.ends_with(".tmp"))
                continue; // a write in progress (or one a crash left)
            // Paths are given relative to the root with forward slashes, the form get() and
            // remove() take.
            out.push_back({fs::relative(it->path(), root_).generic_string(), revisionOf(it->path())});
        }
        return out;
    }

    std::optional<Object> get(const std::string& path) override
    {
        requireSafePath(path);
        requireRoot();
        const fs::path p = root_ / path;
        // Taken before the read: if the file is replaced in between, the old revision goes with
        // the new bytes and a later comparison shows a change. The other order could hide one.
        const std::string rev = revisionOf(p);
        auto bytes = files::readFile(p);
        if (!bytes)
            return std::nullopt;
        return Object{std::move(*bytes), rev};
    }

    std::string put(const std::string& path, std::string_view bytes) override
    {
        requireSafePath(path);
        // Must come before create_directories, which would otherwise create a missing root and
        // write into it.
        requireRoot();
        const fs::path p = root_ / path;
        std::error_code ec;
        fs::create_directories(p.parent_path(), ec);
        if (ec)
            throw CoreError::io("cannot create a folder in the sync folder: " + ec.message());
        if (path.ends_with(".blob"))
            writeUnflushed(p, bytes); // made durable together by flush()
        else
            files::writeFileAtomic(p, bytes);
        return revisionOf(p);
    }

    void remove(const std::string& path) override
    {
        requireSafePath(path);
        requireRoot();
        files::removeIfExists(root_ / path);
    }

    void probe() override { requireRoot(); }

    // syncfs writes out the whole file system that holds the root, covering the data and renames
    // of all earlier puts at once.
    void flush() override
    {
        const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            // Saved first because close() may overwrite errno.
            const int err = errno;
            if (fd >= 0)
                ::close(fd);
            throw CoreError::io(std::string("cannot flush the sync folder: ") + std::strerror(err));
        }
        ::close(fd);
    }

private:
    // Temporary file and rename, as every write, without the per-file fsync.
    static void writeUnflushed(const fs::path& p, std::string_view bytes)
    {
        fs::path tmp = p;
        tmp += ".tmp";
        // O_TRUNC reuses a leftover temporary file, and O_NOFOLLOW makes the open fail if a
        // symbolic link has that name.
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw CoreError::io(std::string("cannot write to the sync folder: ") + std::strerror(errno));
        std::size_t done = 0;
        // write() may take only part: of 10 bytes it may store 4, and the next round sends the
        // other 6. An interrupted call is repeated.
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
        // close() can report a late write error, so it must succeed before the rename. The rename
        // swaps the file in one step, so readers see the old content or the new, never half.
        if (::close(fd) != 0 || ::rename(tmp.c_str(), p.c_str()) != 0) {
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

    fs::path root_;
};

} // namespace

// Does not look at the disk; a root that does not exist is reported by the first operation or by
// probe().
std::unique_ptr<Destination> makeLocalFolder(const std::string& root)
{
    if (root.empty())
        throw CoreError::invalidInput("folder");
    return std::make_unique<LocalFolder>(fs::path(root));
}

} // namespace pelmora::core::sync
