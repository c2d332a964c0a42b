/*
 * Turns CSV text into records in one forward pass, and wraps them as a table with a header. Reader
 * moves a single position through the text: run() asks for records, record() asks for fields, and
 * field() hands over to quoted() when the first character is a quote. A field always stops at a
 * comma, a line end or the end of the text, and record() relies on that to choose its next step.
 * The line count moves only in lineEnd(), which keeps error lines and record lines in agreement.
 */
#include "platform/csv/csv_reader.h"

#include <string.h>

namespace pelmora::csv {

CsvError::CsvError(std::size_t line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line)
{
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

class Reader {
public:
    Reader(std::string_view text, ReadOptions options) : text_(text), options_(options)
    {
        // Left in place, the mark would become part of the first header name and hide a quote that
        // opens the first field.
        if (text_.substr(0, kBom.size()) == kBom)
            text_.remove_prefix(kBom.size());
    }

    std::vector<Record> run()
    {
        std::vector<Record> out;
        while (pos_ < text_.size())
            out.push_back(record());
        return out;
    }

private:
    bool atLineEnd() const { return pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r'); }

    // Consumes one CR, LF or CR LF.
    void lineEnd()
    {
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')
            ++pos_;
        ++pos_;
        ++line_;
    }

    Record record()
    {
        Record r;
        r.line = line_;
        for (;;) {
            // A field is read after each comma even when no text is left, so "a," gives "a" and an
            // empty field.
            r.fields.push_back(field());
            if (pos_ >= text_.size())
                break;
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            lineEnd(); // field() stops only at a comma, a line end or the end
            break;
        }
        return r;
    }

    std::string field()
    {
        // Only a quote in the very first position opens a quoted field; after a leading space it
        // counts as a quote inside an unquoted one.
        if (pos_ < text_.size() && text_[pos_] == '"')
            return quoted();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd()) {
            if (text_[pos_] == '"' && options_.strict)
                throw CsvError(line_, "a quote inside an unquoted field");
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string quoted()
    {
        // line_ moves on with line ends inside the quotes, so the opening line is kept for the
        // error.
        const std::size_t openedOn = line_;
        ++pos_; // the opening quote
        std::string out;
        for (;;) {
            if (pos_ >= text_.size()) {
                if (options_.strict)
                    throw CsvError(openedOn, "a quoted field is not closed");
                return out;
            }
            const char c = text_[pos_];
            if (c == '"') {
                // Tested before the closing case: in "a""b" the second quote is followed by a
                // third, so one quote is kept and both are skipped, giving a"b.
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                    out.push_back('"');
                    pos_ += 2;
                    continue;
                }
                ++pos_; // the closing quote
                break;
            }
            if (c == '\r' || c == '\n') {
                // Kept as written; only the line count moves.
                const std::size_t from = pos_;
                lineEnd();
                out.append(text_.substr(from, pos_ - from));
                continue;
            }
            out.push_back(c);
            ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd()) {
            if (options_.strict)
                throw CsvError(line_, "text after a closing quote");
            // Lenient: the rest up to the separator belongs to the field.
            while (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd())
                out.push_back(text_[pos_++]);
        }
        return out;
    }

    // Only a view: the caller's text must last until run() returns. Fields come out as copies.
    std::string_view text_;
    ReadOptions options_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Folds A to Z only, so bytes of non-ASCII letters must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::vector<Record> readRecords(std::string_view text, ReadOptions options)
{
    return Reader(text, options).run();
}

Table Table::parse(std::string_view text, ReadOptions options)
{
    Table t;
    std::vector<Record> records = readRecords(text, options);
    // front() on an empty vector is undefined, so empty text returns the default table here.
    if (records.empty())
        return t;
    t.header_ = std::move(records.front().fields);
    records.erase(records.begin());
    t.rows_ = std::move(records);
    return t;
}

std::optional<std::size_t> Table::column(std::string_view name) const
{
    for (std::size_t i = 0; i < header_.size(); ++i)
        if (equalsIgnoringCase(trimmed(header_[i]), name))
            return i;
    return std::nullopt;
}

std::string_view Table::cell(std::size_t row, std::optional<std::size_t> column) const
{
    // A row out of range throws std::out_of_range, unlike a missing column. The returned view
    // points into the table and must not be used after wipe().
    const auto& fields = rows_.at(row).fields;
    if (!column || *column >= fields.size())
        return {};
    return fields[*column];
}

void Table::wipe()
{
    const auto wipeText = [](std::string& s) {
        // Growing to the capacity does not reallocate, and brings bytes left beyond the current
        // length into the overwrite.
        s.resize(s.capacity());
        // Unlike a plain memset, this call is not optimised away although the string is cleared
        // right after.
        if (!s.empty())
            explicit_bzero(s.data(), s.size());
        s.clear();
    };
    // The overwriting has to come before the clear() calls below, which destroy the strings.
    for (auto& h : header_)
        wipeText(h);
    for (auto& r : rows_)
        for (auto& f : r.fields)
            wipeText(f);
    header_.clear();
    rows_.clear();
}

} // namespace pelmora::csv
