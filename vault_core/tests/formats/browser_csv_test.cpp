// The browser password exports: which header names map to which role, how
// quoted and short rows read, and what a file without the needed columns or
// without rows gives.
#include "vault_core/transfer/format_parsers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using BrowserLogin = pelmora::wire::ItemBodyDto::Login;
using BrowserOpt = pelmora::wire::OptString;

// Builds the login that a case expects. Each address gets the baseDomain match mode, so a row
// passes only if the parser sets that mode as well. std::nullopt stands for a value that must be
// absent, which is also what an empty cell is expected to give, as the blank note in the
// export_style_names case shows.
BrowserLogin browserLogin(BrowserOpt username, BrowserOpt password, std::vector<std::string> urls, BrowserOpt notes)
{
    BrowserLogin login;
    login.username = std::move(username);
    login.password = std::move(password);
    // A non-const reference, so that each string can be moved out of the vector, which belongs to
    // this call; the order of the addresses is kept.
    for (auto& u : urls)
        login.urls.push_back(pelmora::wire::LoginUrlDto{std::move(u), pelmora::wire::UrlMatchModeDto::baseDomain});
    login.notes = std::move(notes);
    return login;
}

// The name ends up in the test's name through the lambda that closes the instantiation, so it must
// be unique in its suite and hold only letters, digits and underscores.
struct BrowserRowCase {
    const char* name;
    std::string csv; // a header and one data row
    std::string title;
    BrowserLogin login;
};

class BrowserCsvRowTest : public ::testing::TestWithParam<BrowserRowCase> {};

// A column without a role, such as OTPAuth in the safari case, must be passed over silently: it
// gives no warning and no custom field.
TEST_P(BrowserCsvRowTest, MapsTheRow)
{
    const auto& c = GetParam();
    const pelmora::core::ImportBatch batch = pelmora::core::parseBrowserCsv(c.csv);
    // An assertion, since items[0] is read below; on failure it prints the parser's warnings.
    ASSERT_EQ(batch.items.size(), 1u) << ::testing::PrintToString(batch.warnings);
    EXPECT_EQ(batch.skipped, 0u);
    EXPECT_THAT(batch.warnings, ::testing::IsEmpty());
    const auto& in = batch.items[0].input;
    EXPECT_EQ(in.title, c.title);
    EXPECT_EQ(in.body, pelmora::wire::ItemBodyDto(c.login)) << in.body.toString();
    EXPECT_THAT(in.tags, ::testing::IsEmpty());
    EXPECT_THAT(in.customFields, ::testing::IsEmpty());
}

// Header names match without regard to case, padding or a leading byte order mark. When two
// columns fit one role, their position does not decide: with title, url, name and login_uri, the
// title comes from name and the address from url. Titles are trimmed, and blank user names and
// addresses become absent, but a password keeps its spaces. A quote is special only at the start
// of a cell, where a doubled one inside reads as one.
INSTANTIATE_TEST_SUITE_P(
    Formats, BrowserCsvRowTest,
    ::testing::Values(
        BrowserRowCase{"chrome", "name,url,username,password,note\nGitHub,https://github.com/login,alice,s3cret,hi\n",
                       "GitHub", browserLogin("alice", "s3cret", {"https://github.com/login"}, "hi")},
        BrowserRowCase{"safari_mixed_case",
                       "Title,URL,Username,Password,Notes,OTPAuth\nBank,https://bank.example,bob,pw,two words,otpauth://x\n",
                       "Bank", browserLogin("bob", "pw", {"https://bank.example"}, "two words")},
        BrowserRowCase{"alternative_names_without_notes", "name,website,user,pass\nMail,mail.example/inbox,carol,pw\n",
                       "Mail", browserLogin("carol", "pw", {"mail.example/inbox"}, std::nullopt)},
        BrowserRowCase{"export_style_names", "title,login_uri,login_username,login_password,notes\nX,https://x.example,dan,pw,\n",
                       "X", browserLogin("dan", "pw", {"https://x.example"}, std::nullopt)},
        BrowserRowCase{"byte_order_mark_and_padded_header", "\xEF\xBB\xBF Name ,\tPASSWORD \nSite,pw\n", "Site",
                       browserLogin(std::nullopt, "pw", {}, std::nullopt)},
        BrowserRowCase{"first_listed_name_wins", "title,url,name,login_uri,password\nT,https://a.example,N,https://b.example,pw\n",
                       "N", browserLogin(std::nullopt, "pw", {"https://a.example"}, std::nullopt)},
        BrowserRowCase{"quoted_fields", "name,password,note\n\"A, B\",\"p\"\"w,\",\"line 1\nline 2\"\n", "A, B",
                       browserLogin(std::nullopt, "p\"w,", {}, "line 1\nline 2")},
        BrowserRowCase{"windows_line_ends_leave_the_password_alone", "name,password,url\r\nSite, pw \r\n", "Site",
                       browserLogin(std::nullopt, " pw ", {}, std::nullopt)},
        BrowserRowCase{"short_row_and_trimmed_cells", "name,url,username,password,note\n  Padded  ,  , ,pw\n", "Padded",
                       browserLogin(std::nullopt, "pw", {}, std::nullopt)},
        BrowserRowCase{"numbers_stay_text", "name,username,password\n007,+0012,1e5\n", "007",
                       browserLogin("+0012", "1e5", {}, std::nullopt)},
        BrowserRowCase{"stray_quotes_are_kept", "name,password\nit\"s,a\"b\"c\n", "it\"s",
                       browserLogin(std::nullopt, "a\"b\"c", {}, std::nullopt)}),
    [](const auto& param) { return std::string(param.param.name); });

struct BrowserCountCase {
    const char* name;
    std::string csv;
    std::size_t imported;
    std::uint32_t skipped;
    std::vector<std::string> warnings;
};

class BrowserCsvCountTest : public ::testing::TestWithParam<BrowserCountCase> {};

// Skipped rows are counted but not explained; the one warning is for a header without a needed
// column, and then every data row counts as skipped.
TEST_P(BrowserCsvCountTest, CountsRowsAndSaysWhyOnlyForMissingColumns)
{
    const auto& c = GetParam();
    const pelmora::core::ImportBatch batch = pelmora::core::parseBrowserCsv(c.csv);
    EXPECT_EQ(batch.items.size(), c.imported);
    EXPECT_EQ(batch.skipped, c.skipped);
    EXPECT_EQ(batch.warnings, c.warnings);
}

const std::string kBrowserMissing = pelmora::core::kBrowserCsvMissingColumns;

// In the last case five rows follow the header. The blank title, the empty password and the empty
// line make three skipped; A is imported, and so is C, whose password of three spaces is not empty
// because passwords are not trimmed. The foreign file's first line is taken as its header, which
// leaves one row to skip.
INSTANTIATE_TEST_SUITE_P(
    Formats, BrowserCsvCountTest,
    ::testing::Values(
        BrowserCountCase{"empty_file", "", 0, 0, {}},
        BrowserCountCase{"header_only", "name,url,username,password\n", 0, 0, {}},
        BrowserCountCase{"no_name_column", "url,username,password\na,b,c\nd,e,f\n", 0, 2, {kBrowserMissing}},
        BrowserCountCase{"no_password_column", "name,url,username\nA,b,c\n\n", 0, 2, {kBrowserMissing}},
        BrowserCountCase{"foreign_file", "hello world\nthis is not a CSV export\n", 0, 1, {kBrowserMissing}},
        BrowserCountCase{"rows_without_title_or_password",
                         "name,password\nA,pw\n   ,pw\nB,\n\nC,   \n", 2, 3, {}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
