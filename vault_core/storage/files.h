// Files and directories of the core: where they live, how they are named and
// how they are written (private modes, atomic replacement).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::files {

// $PELMORA_DATA_DIR, else $XDG_DATA_HOME/pelmora, else ~/.local/share/pelmora.
std::filesystem::path defaultDataDirectory();

// Ids that may name a file: ^[A-Za-z0-9_-]{1,64}$. Checked before any path is built.
bool isValidId(std::string_view id);

// Creates the directory (and parents) and makes it 0700.
void ensurePrivateDirectory(const std::filesystem::path& dir);

// Writes through a temporary file in the same directory (0600), fsyncs it,
// renames it over the target and fsyncs the directory.
void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Creates an empty file with mode 0600 when it does not exist yet.
void touchPrivateFile(const std::filesystem::path& path);

// The whole file, or none when it does not exist. Throws CoreError::io otherwise.
std::optional<std::string> readFile(const std::filesystem::path& path);

void removeIfExists(const std::filesystem::path& path);

// What tells one version of a file from the next: atomic writes replace the
// inode, in-place edits change size or modification time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// None when the file does not exist.
std::optional<FileStamp> stampOf(const std::filesystem::path& path);

std::string toBase64(std::string_view bytes);
// Throws CoreError::corrupted(what) on malformed input.
std::string fromBase64(std::string_view text, const std::string& what);

std::string toHex(std::string_view bytes);

// The name an encrypted backup is written under beside its target (named
// `target`) until it is whole: hidden, with `unique` to tell two apart.
std::string backupTemporaryName(std::string_view target, std::string_view unique);
// Whether a file name is an encrypted backup's (".qzvault") or such a
// temporary one of it: erasing local data removes those the data folder holds.
bool isBackupFileName(std::string_view name);

// An exclusive advisory lock (flock) on a file in a directory. The kernel
// drops it when the descriptor closes or the process ends, so a crash never
// leaves it held. A second holder in the same process is refused as well.
class DirectoryLock {
public:
    DirectoryLock() = default;
    ~DirectoryLock();
    DirectoryLock(DirectoryLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    DirectoryLock& operator=(DirectoryLock&& o) noexcept;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Creates the directory (0700) and the lock file (0600) when missing and
    // takes the lock without waiting; none when someone else holds it.
    // Throws CoreError::io when the file cannot be made or locked otherwise.
    static std::optional<DirectoryLock> tryAcquire(const std::filesystem::path& dir);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    explicit DirectoryLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace pelmora::core::files
