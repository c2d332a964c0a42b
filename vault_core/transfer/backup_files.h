// The backup files the core reads and writes itself, at paths the app chose:
// the app hands over a path, never the backup's bytes, so a backup near its
// size limit is never held whole on either side.
//
// A path is taken only when absolute, and its last component must be a
// regular file (or, for a new backup, nothing yet): a link, a folder or a
// device there is refused (invalidInput), whatever it points at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::core {

// A backup written beside its target under a temporary name (0600), moved
// over the target only by commit(); dropped uncommitted, it leaves nothing
// behind and the target as it was.
class BackupFileWriter {
public:
    explicit BackupFileWriter(const std::string& path);
    ~BackupFileWriter();
    BackupFileWriter(const BackupFileWriter&) = delete;
    BackupFileWriter& operator=(const BackupFileWriter&) = delete;

    void write(std::string_view bytes);
    // Flushed to the disk, renamed over the target, the folder flushed.
    void commit();

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

// A backup file opened for reading, without following a link, and known to
// be a regular file.
class BackupFileReader {
public:
    explicit BackupFileReader(const std::string& path);
    ~BackupFileReader();
    BackupFileReader(const BackupFileReader&) = delete;
    BackupFileReader& operator=(const BackupFileReader&) = delete;

    // Its size when opened; what is read never goes past it.
    std::uint64_t size() const { return size_; }
    // Up to n bytes from offset, fewer at the end.
    std::string readAt(std::uint64_t offset, std::size_t n) const;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace pelmora::core
