/*
 * Locates, names, reads and writes the core's files with POSIX calls, encodes bytes as text, and
 * locks a directory against a second holder. writeFileAtomic fills a temporary with writeAll,
 * renames it over the target and calls fsyncDirectory, so the target's name leads to either the
 * old content or the whole new one. errnoText builds the failure reasons from errno, so it must
 * run before any cleanup call that could change errno.
 */
#include "vault_core/storage/files.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/sodium_init.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::core::files {

namespace fs = std::filesystem;

namespace {

// Gives the last part of the path, not the directories above it, with the system's message for the
// current errno.
wire::Reason errnoText(wire::ReasonId what, const fs::path& p)
{
    return wire::Reason{what, {p.filename().string(), std::strerror(errno)}};
}

void writeAll(int fd, std::string_view bytes, const fs::path& p)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked: if 6 of 10 are taken, the next round offers the
        // remaining 4. An interrupted call has written nothing and is repeated from the same
        // place.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CoreError::io(errnoText(R::fileNotWritable, p));
        }
        done += static_cast<std::size_t>(n);
    }
}

// A rename changes the directory, not the file, so the directory needs its own fsync for the new
// name to survive a power loss.
void fsyncDirectory(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

fs::path defaultDataDirectory()
{
    // A variable that is set but empty counts as unset. This one is used as it stands, while the
    // others have the program's folder appended.
    if (const char* d = std::getenv("PELMORA_DATA_DIR"); d && *d)
        return fs::path(d);
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "pelmora";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "pelmora";
}

bool isValidId(std::string_view id)
{
    // With the length bounded and dots and slashes refused below, an id cannot climb out of the
    // directory it is joined to.
    if (id.empty() || id.size() > 64)
        return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

void ensurePrivateDirectory(const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        throw CoreError::io<R::directoryNotCreated>(dir.filename().string(), ec.message());
    // Also applied to a directory that already existed. Parents created on the way keep the mode
    // the umask gave them.
    if (::chmod(dir.c_str(), 0700) != 0)
        throw CoreError::io(errnoText(R::directoryNotProtected, dir));
}

void writeFileAtomic(const fs::path& path, std::string_view bytes)
{
    // Lies beside the target because rename cannot cross file systems. The name is fixed, so two
    // writers of one target must not run at once.
    fs::path tmp = path;
    tmp += ".tmp";
    // O_TRUNC empties a temporary left by a crash, and O_NOFOLLOW refuses a symbolic link in its
    // place. The mode given here applies only to a new file, hence the fchmod that follows.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw CoreError::io(errnoText(R::fileNotCreated, tmp));
    try {
        ::fchmod(fd, 0600);
        writeAll(fd, bytes, tmp);
        // Must come before the rename; otherwise a crash could leave the target's name on a file
        // whose data never reached the disk.
        if (::fsync(fd) != 0)
            throw CoreError::io(errnoText(R::fileNotFlushed, tmp));
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        // Built before unlink, which may overwrite errno.
        const auto err = errnoText(R::fileNotReplaced, path);
        ::unlink(tmp.c_str());
        throw CoreError::io(err);
    }
    fsyncDirectory(path.parent_path());
}

void touchPrivateFile(const fs::path& path)
{
    // Without O_TRUNC, an existing file keeps its content and just has its mode set.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw CoreError::io(errnoText(R::fileNotCreated, path));
    ::fchmod(fd, 0600);
    ::close(fd);
}

std::optional<std::string> readFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Only absence gives none; a symbolic link at the path, refused by O_NOFOLLOW, throws like
        // other failures.
        if (errno == ENOENT)
            return std::nullopt;
        throw CoreError::io(errnoText(R::fileNotOpened, path));
    }
    std::string out;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const auto err = errnoText(R::fileNotRead, path);
            ::close(fd);
            throw CoreError::io(err);
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void removeIfExists(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw CoreError::io<R::fileNotRemoved>(path.filename().string(), ec.message());
}

std::optional<FileStamp> stampOf(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw CoreError::io(errnoText(R::fileNotInspected, path));
    }
    // The time is joined into one count of nanoseconds: 2 s and 5 ns give 2000000005.
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string toBase64(std::string_view bytes)
{
    ensureSodium();
    // This length includes the terminating zero: 3 bytes need 4 characters, so len is 5 and the
    // string is cut back to 4.
    const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(len - 1); // drop the terminator
    return out;
}

std::string fromBase64(std::string_view text, const std::string& what)
{
    ensureSodium();
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    // Decoded data is shorter than its text, so text.size() is room enough. No characters are set
    // to be ignored and no end pointer is given, so a stray newline or trailing text fails the
    // call.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        throw CoreError::corrupted<R::recordDamaged>(what);
    out.resize(len);
    return out;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Taken as unsigned so that bytes from 0x80 up do not give a negative index; 0xAF becomes
    // "af".
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string backupTemporaryName(std::string_view target, std::string_view unique)
{
    // For target "a.qzvault" and unique "7" this gives ".a.qzvault.7.tmp". isBackupFileName
    // recognises this shape, so the two must change together.
    return "." + std::string(target) + "." + std::string(unique) + ".tmp";
}

bool isBackupFileName(std::string_view name)
{
    constexpr std::string_view kExtension = ".qzvault";
    if (name.ends_with(kExtension))
        return true;
    // The dot after the extension ties the match to a backup's temporary: ".a.qzvault.7.tmp"
    // matches, ".notes.tmp" does not.
    return name.starts_with('.') && name.ends_with(".tmp")
        && name.find(std::string(kExtension) + ".") != std::string_view::npos;
}

DirectoryLock::~DirectoryLock() { release(); }

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& o) noexcept
{
    // Without this test, moving a lock onto itself would release it. Otherwise the lock held so
    // far is dropped first, and the source is emptied so that its destructor does not close the
    // descriptor taken over.
    if (this != &o) {
        release();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void DirectoryLock::release()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor drops the lock
        // Marks the lock as gone, so a second release or the destructor cannot close a descriptor
        // number that has since been reused.
        fd_ = -1;
    }
}

std::optional<DirectoryLock> DirectoryLock::tryAcquire(const fs::path& dir)
{
    ensurePrivateDirectory(dir);
    const fs::path path = dir / "core.lock";
    // Close-on-exec: a child the core starts must not inherit the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw CoreError::io(errnoText(R::fileNotCreated, path));
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return DirectoryLock(fd);
        if (errno == EINTR)
            continue;
        // close may change errno, so it is kept here and put back before errnoText reads it.
        // EWOULDBLOCK means another holder has the lock, an ordinary outcome and not an error.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return std::nullopt;
        errno = err;
        throw CoreError::io(errnoText(R::fileNotLocked, path));
    }
}

} // namespace pelmora::core::files
