// A small RFC 4180 reader: quoted fields with doubled quotes, CR, LF and CR LF
// line ends, line ends inside quoted fields, a leading byte-order mark, and a
// header row whose columns are found by name. No Qt: the vault core's
// importers and the application's browser import both use it.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::csv {

// A malformed line; line() is 1-based, counting every CR, LF or CR LF.
class CsvError : public std::runtime_error {
public:
    CsvError(std::size_t line, const std::string& what);
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

struct Record {
    std::vector<std::string> fields;
    std::size_t line = 0; // where the record starts
};

struct ReadOptions {
    // Strict: a quote inside an unquoted field, text after a closing quote
    // and a quoted field left open at the end throw CsvError. Lenient: the
    // stray quote is kept as a character, the text after a closing quote is
    // appended to the field, and an open field runs to the end.
    bool strict = true;
};

// Every record in file order. A line end at the very end adds no record; an
// empty line elsewhere is a record with one empty field.
std::vector<Record> readRecords(std::string_view text, ReadOptions options = {});

// The first record as the header, the rest as rows.
class Table {
public:
    static Table parse(std::string_view text, ReadOptions options = {});

    const std::vector<std::string>& header() const { return header_; }
    // The first column whose header cell, trimmed of spaces and tabs and
    // compared case-insensitively (ASCII), is the name.
    std::optional<std::size_t> column(std::string_view name) const;

    std::size_t rowCount() const { return rows_.size(); }
    const Record& row(std::size_t index) const { return rows_.at(index); }
    // The cell at the column, empty when the row is shorter or the column absent.
    std::string_view cell(std::size_t row, std::optional<std::size_t> column) const;

    // Overwrites every cell before the memory goes back: exports hold passwords.
    void wipe();

private:
    std::vector<std::string> header_;
    std::vector<Record> rows_;
};

} // namespace pelmora::csv
