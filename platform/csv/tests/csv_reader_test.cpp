/*
 * Checks the CSV reader through its public functions, mostly with tables of input text and
 * expected fields. Well-formed cases go through the default strict reading. Malformed ones are
 * read twice, once strictly for the error and its line, once leniently for the fields that result.
 * The table tests cover column lookup, missing cells, wiping and empty text.
 */
#include "platform/csv/csv_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pelmora::csv;
using ::testing::ElementsAre;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Leaves out the line numbers so that a case can state its expectation as plain nested lists;
// lines have their own test.
Rows fieldsOf(const std::vector<Record>& records)
{
    Rows out;
    for (const auto& r : records)
        out.push_back(r.fields);
    return out;
}

struct ReadCase {
    const char* name;
    std::string text;
    Rows expected;
};

class CsvReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvReadTest, ReadsRecords)
{
    EXPECT_EQ(fieldsOf(readRecords(GetParam().text)), GetParam().expected);
}

// Each case name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Csv, CsvReadTest,
    ::testing::Values(
        ReadCase{"empty", "", {}},
        ReadCase{"plain", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        ReadCase{"trailingLfAddsNoRecord", "a,b\n", {{"a", "b"}}},
        ReadCase{"crlf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        ReadCase{"bareCr", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
        ReadCase{"emptyLineInside", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        ReadCase{"emptyFields", ",,\n", {{"", "", ""}}},
        ReadCase{"trailingComma", "a,", {{"a", ""}}},
        ReadCase{"quotedComma", "\"a,b\",c\n", {{"a,b", "c"}}},
        ReadCase{"doubledQuote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
        ReadCase{"emptyQuoted", "\"\",\"\"\n", {{"", ""}}},
        ReadCase{"embeddedLineEndsKept", "\"one\ntwo\r\nthree\",x\r\n", {{"one\ntwo\r\nthree", "x"}}},
        ReadCase{"bomDropped", "\xEF\xBB\xBFname,url\n", {{"name", "url"}}},
        ReadCase{"spacesKept", " a , b \n", {{" a ", " b "}}},
        ReadCase{"utf8", "名前,\"パス,ワード\"\n", {{"名前", "パス,ワード"}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CsvRead, RecordsKnowTheLineTheyStartOn)
{
    const auto records = readRecords("h1,h2\r\n\"multi\nline\",x\nlast,y\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].line, 1u);
    EXPECT_EQ(records[1].line, 2u);
    EXPECT_EQ(records[2].line, 4u); // the quoted line end counts
}

struct MalformedCase {
    const char* name;
    std::string text;
    std::size_t line;
    Rows lenient; // what the lenient reading gives
};

class CsvMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(CsvMalformedTest, StrictNamesTheLineLenientReads)
{
    const auto& c = GetParam();
    try {
        readRecords(c.text);
        // Reached only when the strict reading did not throw; without it a missing error would go
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const CsvError& e) {
        EXPECT_EQ(e.line(), c.line);
        EXPECT_THAT(e.what(), ::testing::StartsWith("line " + std::to_string(c.line) + ": "));
    }
    // The false sets strict, the only option, and so selects the lenient reading of the same text.
    EXPECT_EQ(fieldsOf(readRecords(c.text, ReadOptions{false})), c.lenient);
}

INSTANTIATE_TEST_SUITE_P(
    Csv, CsvMalformedTest,
    ::testing::Values(
        MalformedCase{"quoteInsideUnquoted", "a,b\nx,ab\"c\n", 2, {{"a", "b"}, {"x", "ab\"c"}}},
        MalformedCase{"textAfterClosingQuote", "a\n\n\"ab\"cd,e\n", 3, {{"a"}, {""}, {"abcd", "e"}}},
        // Reported where the field opened, not at the end of the text.
        MalformedCase{"unclosedQuote", "a,b\n\"open\nstill\nopen", 2, {{"a", "b"}, {"open\nstill\nopen"}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CsvTable, FindsColumnsByTrimmedNameIgnoringCase)
{
    // The mark is dropped but the spaces around Name stay in the stored header; trimming happens
    // only during the lookup. The row has two cells for four columns, which leaves password
    // without one.
    const Table t = Table::parse("\xEF\xBB\xBF Name ,URL,password,name\nGitHub,https://github.com\n");
    EXPECT_THAT(t.header(), ElementsAre(" Name ", "URL", "password", "name"));
    EXPECT_EQ(t.column("name"), 0u); // the first of two
    EXPECT_EQ(t.column("url"), 1u);
    EXPECT_EQ(t.column("totp"), std::nullopt);
    ASSERT_EQ(t.rowCount(), 1u);
    EXPECT_EQ(t.cell(0, t.column("url")), "https://github.com");
    EXPECT_EQ(t.cell(0, t.column("password")), ""); // the row is shorter
    EXPECT_EQ(t.cell(0, t.column("totp")), "");     // no such column
    EXPECT_EQ(t.row(0).line, 2u);
}

TEST(CsvTable, WipeLeavesNothingBehind)
{
    Table t = Table::parse("name,password\nA,secret\n");
    // wipe() also drops the header and the rows, so afterwards the table reads like one parsed
    // from empty text.
    t.wipe();
    EXPECT_TRUE(t.header().empty());
    EXPECT_EQ(t.rowCount(), 0u);
}

TEST(CsvTable, EmptyTextHasNoHeaderAndNoRows)
{
    const Table t = Table::parse("");
    EXPECT_TRUE(t.header().empty());
    EXPECT_EQ(t.rowCount(), 0u);
    EXPECT_EQ(t.column("name"), std::nullopt);
}

} // namespace
