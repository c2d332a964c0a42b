/*
 * Checks parse() and plainText() on short Markdown sources, from inline runs up to whole blocks.
 * The first inline table compares complete run lists, so text split into more runs than expected
 * fails just as a wrong style or link does. The other tests check single fields, block counts or
 * the text from plainText(). Wherever a test indexes into the blocks it first asserts their count,
 * which ends the test before an index can go out of range.
 */
#include "platform/markdown/markdown.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::markdown {
namespace {

using MdRun = pelmora::markdown::Run;

// The remaining fields keep their defaults, so a comparison also demands no link, no image and no
// line break.
MdRun text(const char* t, unsigned styles = plain)
{
    return MdRun{QString::fromUtf8(t), styles};
}

// isLink is set apart from href because a link may have an empty target, as "[nothing]()" does.
MdRun link(const char* t, const char* href, unsigned styles = plain)
{
    MdRun r{QString::fromUtf8(t), styles};
    r.isLink = true;
    r.href = QString::fromUtf8(href);
    return r;
}

MdRun image(const char* t)
{
    MdRun r{QString::fromUtf8(t)};
    r.image = true;
    return r;
}

// Inline constructs of a single paragraph.
TEST(MarkdownInline, RunsCarryStylesLinksAndImagesAsText)
{
    struct Case {
        const char* source;
        QList<MdRun> runs;
    };
    // The row with the raw tag and the entities reaches the parser's text callback in several
    // pieces yet must end as one run, while "***both***" must give one run with two style bits.
    const Case cases[] = {
        {"plain *em* **strong** `co*de*` ~~gone~~",
         {text("plain "), text("em", emphasis), text(" "), text("strong", strong), text(" "), text("co*de*", code),
          text(" "), text("gone", strike)}},
        {"***both***", {text("both", emphasis | strong)}},
        {"see [the site](https://example.com/a?b=1&amp;c=2) now",
         {text("see "), link("the site", "https://example.com/a?b=1&c=2"), text(" now")}},
        // Dangerous targets are kept as written: the screen refuses them.
        {"[run](javascript:alert(1)) [disk](file:///etc/passwd)",
         {link("run", "javascript:alert(1)"), text(" "), link("disk", "file:///etc/passwd")}},
        {"[nothing]()", {link("nothing", "")}},
        {"![a cat](https://example.com/cat.png)", {image("a cat")}},
        {"![](https://example.com/cat.png)", {image("https://example.com/cat.png")}},
        {"<b>raw</b> &lt;kept&gt; &#x4E2D;", {text("<b>raw</b> <kept> 中")}},
        {"www.example.com", {link("www.example.com", "http://www.example.com")}},
        {"支付宝 **账号**", {text("支付宝 "), text("账号", strong)}},
    };
    for (const Case& c : cases) {
        const Document doc = parse(QString::fromUtf8(c.source));
        ASSERT_EQ(doc.blocks.size(), 1) << c.source;
        EXPECT_EQ(doc.blocks[0].kind, BlockKind::paragraph) << c.source;
        EXPECT_EQ(doc.blocks[0].runs, c.runs) << c.source;
    }
}

TEST(MarkdownInline, LinkedImageKeepsItsLinkAndEveryLineBreakStays)
{
    // A plain line end follows the link, and a backslash before a line end follows "soft", so both
    // kinds of break appear. The runs are the image, a break, "soft", a break and "hard".
    const Document doc = parse(u"[![logo](x.png)](https://a.example)\nsoft\\\nhard"_s);
    ASSERT_EQ(doc.blocks.size(), 1);
    const QList<MdRun>& runs = doc.blocks[0].runs;
    ASSERT_GE(runs.size(), 4);
    EXPECT_TRUE(runs[0].image);
    EXPECT_TRUE(runs[0].isLink);
    EXPECT_EQ(runs[0].href, u"https://a.example"_s);
    EXPECT_EQ(plainText(runs), u"logo\nsoft\nhard"_s);
}

// Recovery codes typed one per line stay one per line, in a paragraph, a list
// item and a quote; a blank line still starts a new paragraph.
TEST(MarkdownInline, ASingleLineEndIsALineBreak)
{
    struct Case {
        const char* source;
        BlockKind kind;
        const char* text;
    };
    // The indent of a continued list item and the quote mark on a second line are syntax and must
    // not show up in the text.
    const Case cases[] = {
        {"1111-2222\n3333-4444\n5555-6666", BlockKind::paragraph, "1111-2222\n3333-4444\n5555-6666"},
        {"- first\n  continued", BlockKind::listItem, "first\ncontinued"},
        {"> one\n> two", BlockKind::paragraph, "one\ntwo"},
        {"**bold**\nplain", BlockKind::paragraph, "bold\nplain"},
    };
    for (const Case& c : cases) {
        const Document doc = parse(QString::fromUtf8(c.source));
        ASSERT_EQ(doc.blocks.size(), 1) << c.source;
        EXPECT_EQ(doc.blocks[0].kind, c.kind) << c.source;
        EXPECT_EQ(plainText(doc.blocks[0].runs), QString::fromUtf8(c.text)) << c.source;
    }
    EXPECT_EQ(parse(u"one\n\ntwo"_s).blocks.size(), 2);
}

TEST(MarkdownBlocks, HeadingsListsQuotesCodeAndRules)
{
    // Only the first literal has the u prefix; the adjacent ones join it as UTF-16. "inner" starts
    // a count of its own at 1, the outer list then goes on with 2, and "3." makes the numbered
    // list start at 3.
    const Document doc = parse(u"# Title\n\n"
                                              "Body text.\n\n"
                                              "- one\n"
                                              "  - inner\n"
                                              "- two\n\n"
                                              "3. third\n"
                                              "4. fourth\n\n"
                                              "> quoted\n\n"
                                              "```sh\nssh host\nexit\n```\n\n"
                                              "---\n\n"
                                              "###### Small"_s);
    struct Expect {
        BlockKind kind;
        int level;
        int depth;
        bool ordered;
        int number;
        int quote;
        const char* text;
    };
    // The code block and the rule expect empty text because neither has runs; the code is checked
    // after the loop.
    const Expect expected[] = {
        {BlockKind::heading, 1, 0, false, 0, 0, "Title"},
        {BlockKind::paragraph, 0, 0, false, 0, 0, "Body text."},
        {BlockKind::listItem, 0, 1, false, 1, 0, "one"},
        {BlockKind::listItem, 0, 2, false, 1, 0, "inner"},
        {BlockKind::listItem, 0, 1, false, 2, 0, "two"},
        {BlockKind::listItem, 0, 1, true, 3, 0, "third"},
        {BlockKind::listItem, 0, 1, true, 4, 0, "fourth"},
        {BlockKind::paragraph, 0, 0, false, 0, 1, "quoted"},
        {BlockKind::codeBlock, 0, 0, false, 0, 0, ""},
        {BlockKind::rule, 0, 0, false, 0, 0, ""},
        {BlockKind::heading, 6, 0, false, 0, 0, "Small"},
    };
    ASSERT_EQ(doc.blocks.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < doc.blocks.size(); ++i) {
        const Block& b = doc.blocks[i];
        const Expect& e = expected[i];
        // Adds the block's index to a failure message, which would otherwise show only the
        // differing values.
        SCOPED_TRACE(i);
        EXPECT_EQ(b.kind, e.kind);
        EXPECT_EQ(b.headingLevel, e.level);
        EXPECT_EQ(b.listDepth, e.depth);
        EXPECT_EQ(b.ordered, e.ordered);
        EXPECT_EQ(b.number, e.number);
        EXPECT_EQ(b.quoteDepth, e.quote);
        EXPECT_EQ(plainText(b.runs), QString::fromUtf8(e.text));
    }
    // Index 8 is the ninth expected row, the code block. The line end after "exit" in the source
    // is gone from its code.
    EXPECT_EQ(doc.blocks[8].code, u"ssh host\nexit"_s);
    EXPECT_EQ(doc.blocks[8].codeLanguage, u"sh"_s);
}

TEST(MarkdownBlocks, EmptyAndLooseListsAndPlainLines)
{
    // The document event opens no block, so a source without content gives an empty list, not one
    // empty paragraph.
    EXPECT_TRUE(parse(QString()).blocks.isEmpty());
    EXPECT_TRUE(parse(u"   \n\n"_s).blocks.isEmpty());

    // A loose list's paragraphs stay inside their item.
    const Document loose = parse(u"- a\n\n- b\n\n  more of b\n"_s);
    // Three blocks, not four: the first paragraph of each item fills the item's own block, and
    // only "more of b" opens another.
    ASSERT_EQ(loose.blocks.size(), 3);
    EXPECT_EQ(loose.blocks[0].kind, BlockKind::listItem);
    EXPECT_EQ(plainText(loose.blocks[0].runs), u"a"_s);
    EXPECT_EQ(loose.blocks[1].kind, BlockKind::listItem);
    EXPECT_EQ(plainText(loose.blocks[1].runs), u"b"_s);
    EXPECT_EQ(loose.blocks[2].kind, BlockKind::paragraph);
    EXPECT_EQ(plainText(loose.blocks[2].runs), u"more of b"_s);

    // Lines of a note without any markup stay one paragraph, line by line.
    const Document lines = parse(u"PIN at the desk\nask for Mei"_s);
    ASSERT_EQ(lines.blocks.size(), 1);
    EXPECT_EQ(plainText(lines.blocks[0].runs), u"PIN at the desk\nask for Mei"_s);
}

} // namespace
} // namespace pelmora::markdown
