// The other managers' exports, each read into an ImportBatch by a pure
// function: no vault, no files. A file that is not of the format, or is
// damaged as a whole, throws CoreError (invalidInput or corrupted) and nothing
// is imported; an entry that cannot be taken is skipped with a warning.
#pragma once

#include "vault_core/transfer/import_batch.h"

#include "bridge_wire/reasons/reasons.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pelmora::core {

// Archives above this are refused before anything is unpacked.
inline constexpr std::uint64_t kMaxArchiveBytes = 256ull * 1024 * 1024;

ImportBatch parseLastpassCsv(std::string_view text);
ImportBatch parseBitwardenJson(std::string_view text);
ImportBatch parse1PifText(std::string_view text);
ImportBatch parse1PuxBundle(std::span<const std::uint8_t> archive);

// The password exports of Chrome and Safari (and of other browsers with the
// same columns): logins only. Unlike the other formats a header without a
// name or password column is not refused: every row is counted as skipped
// with kBrowserCsvMissingColumns as the one warning. Rows without a title or
// a password are skipped without a warning.
inline constexpr char kBrowserCsvMissingColumns[] = "The CSV is missing required columns (name and password)";
static_assert(std::string_view(kBrowserCsvMissingColumns) ==
              wire::reason_detail::kWordings[static_cast<std::size_t>(wire::R::importCsvMissingColumns)]);
ImportBatch parseBrowserCsv(std::string_view text);

} // namespace pelmora::core
