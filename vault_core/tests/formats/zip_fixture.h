// Small zip archives built in memory for the archive readers' tests.
#pragma once

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelmora::core::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// stored: no compression, so a test can flip a byte of an entry's data.
inline std::vector<std::uint8_t> makeZip(const ZipEntries& entries, bool stored = false)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Opening the archive hands the source over and zip_close drops that reference; the extra one
    // keeps the buffer readable afterwards.
    zip_source_keep(out);
    zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!za)
        throw std::runtime_error("zip_open_from_source");
    for (const auto& [name, data] : entries) {
        // The bytes are borrowed, not copied, and read only in zip_close, so the entries have to
        // stay alive until then.
        zip_source_t* s = zip_source_buffer_create(data.data(), data.size(), 0, &error);
        // With the overwrite flag a name listed twice ends up as one entry holding the later data.
        const zip_int64_t index = zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("zip_file_add");
        if (stored)
            zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The archive is written here; before this call the buffer holds nothing to read.
    if (zip_close(za) != 0)
        throw std::runtime_error("zip_close");
    std::vector<std::uint8_t> bytes;
    zip_source_open(out);
    // The position at the end is the archive's size.
    zip_source_seek(out, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(out)));
    zip_source_seek(out, 0, SEEK_SET);
    zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

} // namespace pelmora::core::testing
