#include "vault_core/transfer/backup_files.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::core {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refused()
{
    throw CoreError::invalidInput<R::backupPathRefused>();
}

wire::Reason errnoText(wire::ReasonId what, const std::string& path)
{
    return wire::Reason{what, {fs::path(path).filename().string(), std::strerror(errno)}};
}

// Absolute, naming something inside a folder, and readable by the C calls
// whole (a NUL would cut it short).
void requireUsablePath(const std::string& path)
{
    if (path.empty() || path.front() != '/' || path.back() == '/' || path.find('\0') != std::string::npos)
        refused();
    const std::string name = fs::path(path).filename().string();
    if (name.empty() || name == "." || name == "..")
        refused();
}

} // namespace

BackupFileWriter::BackupFileWriter(const std::string& path) : path_(path)
{
    requireUsablePath(path);
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            refused(); // a link, a folder, a device: never written through or over
    } else if (errno != ENOENT) {
        throw CoreError::io(errnoText(R::fileNotInspected, path));
    }
    const fs::path target(path);
    struct stat parent{};
    if (::stat(target.parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
        refused();
    temporary_ = (target.parent_path() / files::backupTemporaryName(target.filename().string(), randomId("", 12))).string();
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        throw CoreError::io(errnoText(R::fileNotCreated, path));
    // Owner-only whatever the umask, before a byte is written.
    if (::fchmod(fd_, 0600) != 0) {
        const auto error = errnoText(R::fileNotCreated, path);
        ::close(fd_);
        ::unlink(temporary_.c_str());
        throw CoreError::io(error);
    }
}

BackupFileWriter::~BackupFileWriter()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

void BackupFileWriter::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CoreError::io(errnoText(R::fileNotWritable, path_));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void BackupFileWriter::commit()
{
    if (::fsync(fd_) != 0)
        throw CoreError::io(errnoText(R::fileNotFlushed, path_));
    // rename() replaces whatever took the name meanwhile, a link included,
    // and never writes through it; a folder there makes it fail.
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        if (errno == EISDIR || errno == ENOTDIR)
            refused();
        throw CoreError::io(errnoText(R::fileNotReplaced, path_));
    }
    ::close(fd_);
    fd_ = -1;
    const int dir = ::open(fs::path(path_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

BackupFileReader::BackupFileReader(const std::string& path) : path_(path)
{
    requireUsablePath(path);
    // Not blocking on a pipe, not following a link; fstat then says what it is.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd_ < 0) {
        if (errno == ELOOP)
            refused();
        throw CoreError::io(errnoText(R::fileNotOpened, path));
    }
    struct stat st{};
    if (::fstat(fd_, &st) != 0) {
        const auto error = errnoText(R::fileNotInspected, path);
        ::close(fd_);
        throw CoreError::io(error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        refused();
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

BackupFileReader::~BackupFileReader()
{
    ::close(fd_);
}

std::string BackupFileReader::readAt(std::uint64_t offset, std::size_t n) const
{
    if (offset >= size_)
        return {};
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw CoreError::io(errnoText(R::fileNotRead, path_));
        }
        if (r == 0)
            break; // it shrank meanwhile: what is missing reads as damage
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

} // namespace pelmora::core
