// Browser password exports: Chrome writes name,url,username,password(,note),
// Safari Title,URL,Username,Password,Notes,OTPAuth; other browsers use the
// alternative names below. Columns are found by name, first listed name wins.
#include "vault_core/transfer/format_parsers.h"
#include "vault_core/transfer/format_support.h"

#include "platform/csv/csv_reader.h"

#include <array>

namespace pelmora::core {

namespace {

using namespace formats;

// Turns a CSV export into login items for an import batch: the header is matched once to column
// positions, then each row becomes an item or adds to the skipped count. Title and password
// columns are required; address, username and note may be absent, and their empty lookups go to
// the cell reads as they are. The parsed table holds plaintext passwords, so it is wiped when
// parsing ends.
template <std::size_t N>
std::optional<std::size_t> columnOf(const csv::Table& table, const std::array<std::string_view, N>& names)
{
    // List order decides, not column order: with both "website" and "url" present, "url" is taken.
    for (const std::string_view name : names)
        if (auto c = table.column(name))
            return c;
    return std::nullopt;
}

constexpr std::array<std::string_view, 2> kNameColumns{"name", "title"};
constexpr std::array<std::string_view, 3> kUrlColumns{"url", "website", "login_uri"};
constexpr std::array<std::string_view, 3> kUsernameColumns{"username", "login_username", "user"};
constexpr std::array<std::string_view, 3> kPasswordColumns{"password", "login_password", "pass"};
constexpr std::array<std::string_view, 2> kNoteColumns{"note", "notes"};

} // namespace

ImportBatch parseBrowserCsv(std::string_view text)
{
    // Browsers quote loosely; a stray quote is kept rather than failing the file.
    csv::Table table = csv::Table::parse(text, csv::ReadOptions{.strict = false});
    // Declared after the table, so it is destroyed first and wipes on early return and on
    // exceptions too.
    struct WipeTable {
        csv::Table& table;
        ~WipeTable() { table.wipe(); }
    } wipeTable{table};

    ImportBatch batch;
    const auto name = columnOf(table, kNameColumns), password = columnOf(table, kPasswordColumns);
    if (!name || !password) {
        // Without a header the batch comes back empty and with no warning; otherwise every row
        // counts as skipped.
        if (!table.header().empty()) {
            batch.skipped = static_cast<std::uint32_t>(table.rowCount());
            batch.warnings.emplace_back(kBrowserCsvMissingColumns);
        }
        return batch;
    }
    const auto url = columnOf(table, kUrlColumns), username = columnOf(table, kUsernameColumns),
               note = columnOf(table, kNoteColumns);
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        ImportedItem item;
        item.input.title = trimmed(table.cell(r, name));
        const std::string_view pw = table.cell(r, password); // spaces are part of a password
        // The password is tested untrimmed, so one made only of spaces still imports.
        if (item.input.title.empty() || pw.empty()) {
            ++batch.skipped;
            continue;
        }
        wire::ItemBodyDto::Login login;
        login.username = nonEmpty(table.cell(r, username));
        // An own copy, as the item outlives the wiped table.
        login.password = std::string(pw);
        if (const std::string address = trimmed(table.cell(r, url)); !address.empty())
            login.urls.push_back(loginUrl(address));
        login.notes = nonEmpty(table.cell(r, note));
        item.input.body = std::move(login);
        batch.items.push_back(std::move(item));
    }
    return batch;
}

} // namespace pelmora::core
