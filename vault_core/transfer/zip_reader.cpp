/*
 * Opens a zip archive over the caller's bytes with libzip, lists its file names once, and unpacks
 * single entries on request. The constructor checks the entry count before it collects names;
 * read() then applies two ceilings to each chunk, one for the entry and one shared by all reads of
 * this object. libzip failures become CoreErrors through failWith. On the paths that give up
 * midway, the partial output is wiped first, since entries may hold secrets.
 */
#include "vault_core/transfer/zip_reader.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/secret_bytes.h"

#include <zip.h>

namespace pelmora::core::formats {

// The constructor can throw after the archive is open. ZipReader's own destructor does not run
// then, but the archive_ member is already built, so this destructor still closes the handle.
struct ZipReader::Archive {
    zip_t* zip = nullptr;
    ~Archive()
    {
        if (zip)
            zip_discard(zip); // opened read-only: nothing to write back
    }
};

namespace {

// Turns a libzip code into the matching CoreError. Codes for "not a zip", encryption and unknown
// compression count as bad input, memory shortage as internal, and the rest as damage.
[[noreturn]] void failWith(int code, const char* what)
{
    switch (code) {
    case ZIP_ER_NOZIP: throw CoreError::invalidInput<R::notAZip>(std::string(what));
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: throw CoreError::invalidInput<R::zipEncrypted>(std::string(what));
    case ZIP_ER_COMPNOTSUPP: throw CoreError::invalidInput<R::zipCompressionUnsupported>(std::string(what));
    case ZIP_ER_MEMORY: throw CoreError::internal<R::zipOutOfMemory>(std::string(what));
    default: break;
    }
    // The error text belongs to the error object, so the message is built before zip_error_fini
    // releases it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    wire::Reason message = wire::reason<R::zipDamaged>(what, zip_error_strerror(&error));
    zip_error_fini(&error);
    throw CoreError::corrupted(message);
}

} // namespace

ZipReader::ZipReader(std::span<const std::uint8_t> bytes, ZipLimits limits)
    : archive_(std::make_unique<Archive>()), limits_(limits)
{
    if (bytes.empty())
        failWith(ZIP_ER_NOZIP, "zip");
    zip_error_t error;
    zip_error_init(&error);
    // Not owned: libzip must not free the caller's bytes.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        failWith(code, "zip");
    }
    // On success the archive takes over the source; on failure it still belongs to this code and
    // must be freed here. The code is read out before the error object is finished.
    archive_->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_->zip) {
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        failWith(code, "zip");
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
    // The limit is inclusive and counts folders too: by default 65,536 entries pass and 65,537 do
    // not.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits_.maxEntries)
        throw CoreError::invalidInput<R::zipTooManyEntries>(std::to_string(limits_.maxEntries));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name)
            continue;
        std::string n(name);
        // Folder entries end in a slash, so "a/" is left out and "a/b.txt" is kept.
        if (!n.empty() && n.back() != '/')
            names_.push_back(std::move(n));
    }
}

// Defined here because unique_ptr needs the complete Archive type, which the header only declares.
ZipReader::~ZipReader() = default;

std::optional<std::string> ZipReader::read(const std::string& name, std::uint64_t maxBytes)
{
    const zip_int64_t index = zip_name_locate(archive_->zip, name.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_->zip, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        failWith(zip_error_code_zip(zip_get_error(archive_->zip)), name.c_str());
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw CoreError::invalidInput<R::zipEntryEncrypted>(name);
    // Refuses early, before anything is unpacked. It also bounds the reserve below, which can ask
    // for no more than maxBytes.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > maxBytes)
        return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        failWith(zip_error_code_zip(zip_get_error(archive_->zip)), name.c_str());
    std::string out;
    // Room for what the header claims, so the secret is not left behind in
    // buffers given up while growing; the data read still decides.
    if (st.valid & ZIP_STAT_SIZE)
        out.reserve(static_cast<std::size_t>(st.size));
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file));
            zip_fclose(file);
            // The wipe has to come before failWith, which does not return.
            wipe(out);
            failWith(code, name.c_str());
        }
        if (n == 0)
            break;
        // The header's size is a claim: the data read decides.
        if (out.size() + static_cast<std::uint64_t>(n) > maxBytes) {
            zip_fclose(file);
            wipe(out);
            return std::nullopt;
        }
        // total_ carries over between calls, so reading one entry twice counts twice, and chunks
        // of a read that is later abandoned stay counted. The shift turns bytes into MiB for the
        // message: 1 << 30 becomes 1024.
        if (total_ + static_cast<std::uint64_t>(n) > limits_.maxTotalBytes) {
            zip_fclose(file);
            wipe(out);
            throw CoreError::invalidInput<R::zipTooLargeUnpacked>(std::to_string(limits_.maxTotalBytes >> 20));
        }
        total_ += static_cast<std::uint64_t>(n);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    // zip_fclose returns the libzip code itself, so it goes to failWith directly. Data already
    // read in full is still refused when closing reports an error.
    const int closed = zip_fclose(file);
    if (closed != 0) {
        wipe(out);
        failWith(closed, name.c_str());
    }
    return out;
}

} // namespace pelmora::core::formats
