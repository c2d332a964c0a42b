// Reading a zip archive held in memory. Entries are looked up by name and
// read into memory only; no name from the archive ever reaches the file
// system. The entry count and the total unpacked size are capped, and an
// entry is never trusted to be as small as its header says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelmora::core::formats {

struct ZipLimits {
    std::uint64_t maxEntries = 65'536;
    std::uint64_t maxTotalBytes = 1ull << 30; // over every entry read
};

class ZipReader {
public:
    // Throws invalidInput when the bytes are no zip archive or exceed the
    // limits, corrupted when the archive is damaged. The bytes must outlive
    // the reader.
    ZipReader(std::span<const std::uint8_t> archive, ZipLimits limits = {});
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Names of the file entries (folders left out), in archive order.
    const std::vector<std::string>& names() const { return names_; }

    // The entry's bytes; none when there is no such entry or it is larger
    // than maxBytes. Throws corrupted when the data does not unpack, and
    // invalidInput when the total read would pass the limit.
    std::optional<std::string> read(const std::string& name, std::uint64_t maxBytes);

private:
    struct Archive;
    std::unique_ptr<Archive> archive_;
    ZipLimits limits_;
    std::uint64_t total_ = 0;
    std::vector<std::string> names_;
};

} // namespace pelmora::core::formats
