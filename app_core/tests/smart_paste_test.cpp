/*
 * Pins down how pasted text is split into accounts and how its lines are sorted into title, url,
 * user, password and notes. Most rules are rows of one table, which a single test feeds to the
 * parser and compares with complete expected groups. Separate tests cover what needs computed
 * input or another call: the length limits of a password line, the cap on the input, wiping, and
 * the count of account parts.
 */
#include "app_core/services/vault/smart_paste.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace pelmora {

// Readable failures: every part, absent parts as "-".
void PrintTo(const SmartPastePrefill& p, std::ostream* os)
{
    // GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the
    // namespace of the type. Present text is put in quotes, which keeps an empty string apart from
    // an absent part.
    const auto part = [](const std::optional<QString>& s) { return s ? "\"" + s->toStdString() + "\"" : std::string("-"); };
    *os << "{title " << part(p.title) << ", url " << part(p.url) << ", user " << part(p.username) << ", pass "
        << part(p.password) << ", notes " << part(p.notes) << "}";
}

} // namespace pelmora

namespace {

using pelmora::SmartPastePrefill;

// nullptr for an absent part.
struct SmartPasteExpect {
    const char* title;
    const char* url;
    const char* user;
    const char* pass;
    const char* notes;
};

struct SmartPasteCase {
    const char* name;
    QString text;
    // One entry per expected account, in the order of the text. An empty list means the text
    // yields no account.
    std::vector<SmartPasteExpect> groups;
};

std::optional<QString> smartPastePart(const char* s)
{
    // Only a null pointer means absent; "" would give a part that is present but empty. The
    // literals hold Chinese text, hence the UTF-8 conversion.
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

SmartPastePrefill smartPasteExpected(const SmartPasteExpect& e)
{
    // Filled by position, so the order has to match the members of SmartPastePrefill: title, url,
    // username, password, notes.
    return {smartPastePart(e.title), smartPastePart(e.url), smartPastePart(e.user), smartPastePart(e.pass),
            smartPastePart(e.notes)};
}

QString smartPasteText(const char* s)
{
    return QString::fromUtf8(s);
}

const std::vector<SmartPasteCase>& smartPasteCases()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. A blank line or a repeated label starts a new account: "username: amy" followed
    // by "username: bob" makes two. Rows with a neighbour that differs in one detail, such as
    // spaces between labels with and without a second line, mark where a rule ends, so keep them
    // together when a rule changes.
    static const std::vector<SmartPasteCase> cases{
        {"empty", QString(), {}},
        {"whitespace only", smartPasteText(" \n\t \r\n\u3000 "), {}},
        {"three bare lines", smartPasteText("example.com\nalice@example.com\nS3cret!x"),
         {{"example.com", "example.com", "alice@example.com", "S3cret!x", nullptr}}},
        {"bare name after a url is the password, a later word a note",
         smartPasteText("https://www.Example.com/login\nalice\nhunter22"),
         {{"Example.com", "https://www.Example.com/login", nullptr, "alice", "hunter22"}}},
        {"two blocks", smartPasteText("username: amy\npassword: p1\n\n  \nusername: bob\npassword: p2"),
         {{"amy", nullptr, "amy", "p1", nullptr}, {"bob", nullptr, "bob", "p2", nullptr}}},
        {"a repeated label starts the next account", smartPasteText("username: amy\nusername: bob\npassword: p2"),
         {{"amy", nullptr, "amy", nullptr, nullptr}, {"bob", nullptr, "bob", "p2", nullptr}}},
        {"crlf lines and blocks", smartPasteText("user: amy\r\npassword: p1\r\n\r\nuser: bob\r\n"),
         {{"amy", nullptr, "amy", "p1", nullptr}, {"bob", nullptr, "bob", nullptr, nullptr}}},
        {"notes alone make nothing", smartPasteText("备注: 公司邮箱"), {}},
        {"notes alone with a full-width colon", smartPasteText("备注：公司邮箱\n说明：无"), {}},
        {"hyphen after a Chinese label and a space", smartPasteText("密码 - abc123\n用户名：bob"),
         {{"bob", nullptr, "bob", "abc123", nullptr}}},
        {"hyphen straight after an English label", smartPasteText("password-abc123\nuser=bob"),
         {{"bob", nullptr, "bob", "abc123", nullptr}}},
        {"a label followed by a letter is no label", smartPasteText("example.com\npasswordy!x"),
         {{"example.com", "example.com", nullptr, "passwordy!x", nullptr}}},
        {"a label followed by a digit is no label", smartPasteText("example.com\nusername1"),
         {{"example.com", "example.com", nullptr, "username1", nullptr}}},
        {"a label followed by other punctuation is no label", smartPasteText("example.com\npassword!x"),
         {{"example.com", "example.com", nullptr, "password!x", nullptr}}},
        {"spaces alone split only a one-line text",
         smartPasteText("网址 example.com 密码 pw123\n用户名：bob"),
         {{"example.com 密码 pw123", "example.com 密码 pw123", "bob", nullptr, nullptr}}},
        {"one line of Chinese labels and spaces", smartPasteText("网址 example.com 账号 bob 密码 pw123"),
         {{"example.com", "example.com", "bob", "pw123", nullptr}}},
        {"one line with ideographic spaces", smartPasteText("账号\u3000bob\u3000密码\u3000pw12"),
         {{"bob", nullptr, "bob", "pw12", nullptr}}},
        {"a note label is never split by spaces alone", smartPasteText("账号 bob 备注 密码 pw12"),
         {{"bob 备注", nullptr, "bob 备注", "pw12", nullptr}}},
        {"inline labels after an ASCII colon", smartPasteText("用户名: bob 密码: pw123"), {{"bob", nullptr, "bob", "pw123", nullptr}}},
        {"inline labels after a full-width colon", smartPasteText("用户名：bob 密码：pw123\n网址：https://mail.qq.com/"),
         {{"mail.qq.com", "https://mail.qq.com/", "bob", "pw123", nullptr}}},
        {"ideographic space before a label", smartPasteText("用户名\u3000bob"), {{"bob", nullptr, "bob", nullptr, nullptr}}},
        {"English labels in any case, inline with equals", smartPasteText("Username: Bob  PASSWORD = Pw 12\nWebsite: github.com"),
         {{"github.com", "github.com", "Bob", "Pw 12", nullptr}}},
        {"longer labels win", smartPasteText("login id: 42\nuser name: ignored?\nurl=https://x.org"),
         {{"42", nullptr, "42", nullptr, nullptr}, {"x.org", "https://x.org", "ignored?", nullptr, nullptr}}},
        {"an inline label inside a word does not count", smartPasteText("e-mail: a@b.co pass: x1 superuser: no"),
         {{"a@b.co", nullptr, "a@b.co", "x1 superuser: no", nullptr}}},
        {"a url that is only a scheme has no title", smartPasteText("https://\nuser: bob"),
         {{nullptr, "https://", "bob", nullptr, nullptr}}},
        {"a second url-looking line is the password", smartPasteText("https://a.com\nhttps://b.com"),
         {{"a.com", "https://a.com", nullptr, "https://b.com", nullptr}}},
        {"labelled notes first, then unlabelled leftovers",
         smartPasteText("site: x.com\nuser: bob\nnote: hi\nextra line\npw: not a label"),
         {{"x.com", "x.com", "bob", nullptr, "hi\nextra line\npw: not a label"}}},
        {"bare lines are sorted once the group is complete", smartPasteText("hunter22\nuser: bob"),
         {{"bob", nullptr, "bob", "hunter22", nullptr}}},
        {"a password-like word needs a url or user", smartPasteText("hunter22\nnote: x"), {}},
        {"an empty value is ignored", smartPasteText("username: bob\npassword:\npassword: pw"),
         {{"bob", nullptr, "bob", "pw", nullptr}}},
        {"junk", smartPasteText("hello there\nsee you at 5pm!\n今天天气不错"), {}},
        {"an e-mail with a space is no user", smartPasteText("a@b.co x\nsite.org"),
         {{"site.org", "site.org", nullptr, nullptr, "a@b.co x"}}},
    };
    return cases;
}

TEST(SmartPasteParserTest, ParsesTheTable)
{
    for (const SmartPasteCase& c : smartPasteCases()) {
        // Names the row in a failure, since the rows share one assertion.
        SCOPED_TRACE(c.name);
        QList<SmartPastePrefill> expected;
        for (const SmartPasteExpect& e : c.groups)
            expected.append(smartPasteExpected(e));
        // Compares whole lists, so a surplus account, a wrong order or a part that should be
        // absent fails as well.
        EXPECT_EQ(pelmora::parseSmartPasteGroups(c.text), expected);
    }
}

TEST(SmartPasteParserTest, PasswordLineLimits)
{
    // 128 printable characters are a password; 129, a space or a non-ASCII
    // character send the line to the notes.
    const struct {
        // "abc" shows there is a lower limit too: three characters go to the notes, while the five
        // of "alice" in the table pass as a password.
        QString line;
        bool password;
    } rows[] = {
        {QString(128, u'x'), true},
        {QString(129, u'x'), false},
        {u"abc"_s, false},
        {u"ab cd"_s, false},
        {smartPasteText("pässwörd"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        // The url line comes first because a bare word counts as a password only in a group that
        // has a url or user.
        const QList<SmartPastePrefill> groups = pelmora::parseSmartPasteGroups(u"site.com\n"_s + row.line);
        // Stops here on a wrong count, because the next lines index the first group.
        ASSERT_EQ(groups.size(), 1);
        // The line must land in one place and be absent from the other, so both parts are checked
        // for each row.
        EXPECT_EQ(groups[0].password, row.password ? std::optional(row.line) : std::nullopt);
        EXPECT_EQ(groups[0].notes, row.password ? std::nullopt : std::optional(row.line));
    }
}

TEST(SmartPasteParserTest, HugeTextKeepsOnlyWholeBlocksBeforeTheCap)
{
    const QString first = u"user: amy\npassword: p1"_s;
    // The z's alone fill the cap, so with the labels before them this block is too long even when
    // it stands by itself, as it does further down.
    const QString filler = u"user: bob\nnote: "_s + QString(pelmora::kSmartPasteMaxInput, u'z');
    // The block that runs past the cap is dropped whole, not read in half.
    const QList<SmartPastePrefill> capped =
        pelmora::parseSmartPasteGroups(first + u"\n\n"_s + filler + u"\npassword: p2"_s);
    ASSERT_EQ(capped.size(), 1);
    EXPECT_EQ(capped[0].username, u"amy"_s);
    EXPECT_EQ(capped[0].password, u"p1"_s);

    // One block larger than the cap gives nothing.
    EXPECT_TRUE(pelmora::parseSmartPasteGroups(filler).isEmpty());

    // Just under the cap everything is read, also a long run of inline labels.
    QString run = u"user: u0"_s;
    // Stops within 32 characters of the cap. A step adds " pass: p", 8 characters, and a number of
    // a few digits, so the last step cannot cross it. Counting from 1 makes p1 the first password.
    for (int i = 1; run.size() < pelmora::kSmartPasteMaxInput - 32; ++i)
        run += u" pass: p"_s + QString::number(i);
    const QList<SmartPastePrefill> many = pelmora::parseSmartPasteGroups(run);
    // The first "pass:" joins u0. Each later one repeats a label and so starts an account of its
    // own, which makes the list this long.
    ASSERT_GT(many.size(), 1000);
    EXPECT_EQ(many.first().username, u"u0"_s);
    EXPECT_EQ(many.first().password, u"p1"_s);
}

TEST(SmartPasteParserTest, WipingLeavesOtherHoldersAlone)
{
    SmartPastePrefill p{u"t"_s, u"u"_s, u"n"_s, u"secret"_s,
                        u"x"_s};
    // QString copies share one buffer until one of them changes. Wiping in place without regard to
    // that would also overwrite the text seen through this copy.
    const QString held = *p.password; // shares the password's text
    p.wipe();
    // After wiping, the parts are absent and not merely empty, so the value equals a fresh one.
    EXPECT_EQ(p, SmartPastePrefill{});
    EXPECT_EQ(held, u"secret"_s);

    // repeated() builds the text at run time in a buffer that this variable alone holds, whereas a
    // _s literal points at static data. This reaches the case where nobody else shares the text.
    QString alone = u"secret"_s.repeated(2);
    pelmora::wipeSmartPasteText(alone);
    EXPECT_TRUE(alone.isEmpty());
}

TEST(SmartPasteParserTest, CountsAccountParts)
{
    // Url, user name and password count, title and notes do not: title, password and notes
    // together give 1, and url, user and password give 3.
    EXPECT_EQ(SmartPastePrefill{}.accountPartCount(), 0);
    EXPECT_EQ((SmartPastePrefill{u"t"_s, std::nullopt, std::nullopt, u"p"_s, u"n"_s})
                  .accountPartCount(),
              1);
    EXPECT_EQ((SmartPastePrefill{std::nullopt, u"u"_s, u"n"_s, u"p"_s, std::nullopt})
                  .accountPartCount(),
              3);
}

} // namespace
