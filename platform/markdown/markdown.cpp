/*
 * Turns Markdown into a flat list of blocks by running md4c over the UTF-8 bytes and collecting
 * its callbacks. parse() hands one Builder to md4c as the user pointer: the block callbacks open
 * and close entries in its document, the span callbacks switch style, link and image state, and
 * the text callback appends to the last block. Enter and leave calls must pair up, because the
 * depths and the list stack are undone only on leaving.
 */
#include "platform/markdown/markdown.h"

#include <md4c.h>

#include <QByteArray>

#include <vector>

namespace pelmora::markdown {

namespace {

// md4c passes a pointer and a length with no terminating zero, so the size must go along; the
// result is a copy.
QString utf8(const MD_CHAR* text, MD_SIZE size)
{
    return QString::fromUtf8(text, qsizetype(size));
}

// The few entities worth spelling out; numeric ones are decoded, any other
// named one stays as written.
QString decodeEntity(const QString& entity)
{
    if (entity.startsWith(QLatin1String("&#"))) {
        const bool hex = entity.size() > 3 && (entity[2] == QLatin1Char('x') || entity[2] == QLatin1Char('X'));
        bool ok = false;
        // Cuts away the prefix and the closing semicolon: "&#x4E2D;" has 8 characters, so 4 are
        // read from index 3, giving 4E2D; "&#65;" has 5, so 2 are read from index 2.
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Zero, a lone surrogate, a value past U+10FFFF and digits that overflow uint all become
        // the replacement character, so fromUcs4() gets only valid code points.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = char32_t(code);
        return QString::fromUcs4(&c, 1);
    }
    static const struct {
        const char* name;
        char16_t value;
    } kNamed[] = {{"&amp;", u'&'},   {"&lt;", u'<'},     {"&gt;", u'>'},    {"&quot;", u'"'},
                  {"&apos;", u'\''}, {"&nbsp;", u'\u00A0'}, {"&copy;", u'\u00A9'}, {"&mdash;", u'\u2014'},
                  {"&ndash;", u'\u2013'}, {"&hellip;", u'\u2026'}};
    for (const auto& e : kNamed) {
        if (entity == QLatin1String(e.name))
            return QString(QChar(e.value));
    }
    return entity;
}

// A link target or code language comes from md4c in pieces, so that entities in it can be decoded.
// The offsets end with one equal to the size, which stops the loop and keeps i + 1 valid:
// "a&amp;b" has offsets 0, 1, 6, 7 and gives "a&b".
QString attributeText(const MD_ATTRIBUTE& attr)
{
    QString out;
    if (!attr.text || attr.size == 0)
        return out;
    for (int i = 0; attr.substr_offsets[i] < attr.size; ++i) {
        const MD_OFFSET begin = attr.substr_offsets[i];
        const MD_OFFSET end = attr.substr_offsets[i + 1];
        const QString part = utf8(attr.text + begin, end - begin);
        out += attr.substr_types[i] == MD_TEXT_ENTITY ? decodeEntity(part) : part;
    }
    return out;
}

// One open list; the innermost is last in Builder::lists. Bullet items are counted too, from 1.
struct ListFrame {
    bool ordered = false;
    int next = 1;
};

struct Builder {
    Document doc;
    std::vector<ListFrame> lists;
    int quoteDepth = 0;
    bool inBlock = false; // collecting runs or code into the last block
    // Bits of the spans open now, copied into each run as it is made.
    unsigned styles = plain;
    int linkDepth = 0;
    QString href;
    int imageDepth = 0;
    QString imageAlt;
    QString imageSrc;
    bool itemOpen = false; // a list item's first paragraph is the item itself

    // The reference points into doc.blocks and holds only until the next block is appended, so
    // callers fill in the block at once.
    Block& open(BlockKind kind)
    {
        Block b;
        b.kind = kind;
        b.quoteDepth = quoteDepth;
        doc.blocks.append(b);
        inBlock = true;
        return doc.blocks.last();
    }

    void addText(const QString& text)
    {
        if (!inBlock)
            open(BlockKind::paragraph);
        Block& b = doc.blocks.last();
        if (b.kind == BlockKind::codeBlock) {
            b.code += text;
            return;
        }
        // Text inside an image is its alternative text, held back until leaveSpan() makes the
        // image's run.
        if (imageDepth > 0) {
            imageAlt += text;
            return;
        }
        // md4c splits text at entities, so a piece joins the run before it when styles and link
        // agree: "a &lt; b" arrives in three pieces and ends as one run. Break and image runs are
        // never extended.
        if (!b.runs.isEmpty()) {
            Run& last = b.runs.last();
            if (!last.lineBreak && !last.image && last.styles == styles && last.isLink == (linkDepth > 0) &&
                last.href == (linkDepth > 0 ? href : QString())) {
                last.text += text;
                return;
            }
        }
        Run r;
        r.text = text;
        r.styles = styles;
        r.isLink = linkDepth > 0;
        if (r.isLink)
            r.href = href;
        b.runs.append(r);
    }

    void addBreak()
    {
        if (!inBlock)
            return;
        Block& b = doc.blocks.last();
        if (b.kind == BlockKind::codeBlock) {
            b.code += QLatin1Char('\n');
            return;
        }
        Run r;
        r.lineBreak = true;
        b.runs.append(r);
    }
};

int enterBlock(MD_BLOCKTYPE type, void* detail, void* user)
{
    auto& b = *static_cast<Builder*>(user);
    switch (type) {
    case MD_BLOCK_QUOTE:
        ++b.quoteDepth;
        break;
    case MD_BLOCK_UL:
        b.lists.push_back({false, 1});
        break;
    case MD_BLOCK_OL:
        b.lists.push_back({true, int(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start)});
        break;
    case MD_BLOCK_LI: {
        Block& item = b.open(BlockKind::listItem);
        item.listDepth = int(b.lists.size());
        if (!b.lists.empty()) {
            item.ordered = b.lists.back().ordered;
            // The number is taken before the count goes up: a list starting at 3 gives 3, then 4.
            item.number = b.lists.back().next++;
        }
        b.itemOpen = true;
        break;
    }
    case MD_BLOCK_H:
        b.open(BlockKind::heading).headingLevel = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        b.itemOpen = false;
        break;
    case MD_BLOCK_CODE: {
        Block& code = b.open(BlockKind::codeBlock);
        code.codeLanguage = attributeText(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang);
        b.itemOpen = false;
        break;
    }
    case MD_BLOCK_HR:
        b.open(BlockKind::rule);
        // A rule holds no text, so nothing that follows may land in it.
        b.inBlock = false;
        b.itemOpen = false;
        break;
    case MD_BLOCK_P:
    case MD_BLOCK_HTML:
    case MD_BLOCK_TABLE:
        // The first paragraph of a list item is the item's own text.
        if (b.itemOpen && b.inBlock && b.doc.blocks.last().runs.isEmpty()) {
            // The item's block is still open and empty, so the paragraph's text goes there.
            // Leaving the paragraph clears inBlock, and with itemOpen off a second paragraph in
            // the same item gets a block of its own.
            b.itemOpen = false;
            break;
        }
        b.open(BlockKind::paragraph);
        b.itemOpen = false;
        break;
    case MD_BLOCK_TR:
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
    case MD_BLOCK_DOC:
        break;
    }
    // Zero lets md4c go on; any other value would end md_parse() and send parse() to its fallback.
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void*, void* user)
{
    auto& b = *static_cast<Builder*>(user);
    switch (type) {
    case MD_BLOCK_QUOTE:
        --b.quoteDepth;
        b.inBlock = false;
        break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        if (!b.lists.empty())
            b.lists.pop_back();
        // Text after a nested list must not run on into that list's last item.
        b.inBlock = false;
        break;
    case MD_BLOCK_CODE:
        // md4c ends code lines with a line feed; only the final one is dropped, those between
        // lines stay.
        if (b.inBlock && b.doc.blocks.last().code.endsWith(QLatin1Char('\n')))
            b.doc.blocks.last().code.chop(1);
        b.inBlock = false;
        break;
    case MD_BLOCK_LI:
    case MD_BLOCK_H:
    case MD_BLOCK_P:
    case MD_BLOCK_HTML:
    case MD_BLOCK_HR:
    case MD_BLOCK_TABLE:
        b.inBlock = false;
        b.itemOpen = false;
        break;
    // Cells are left before their row, so cells a and b give "a b " and then a break run.
    case MD_BLOCK_TR:
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        // Table cells read as text separated by spaces.
        if (type != MD_BLOCK_TR && b.inBlock)
            b.addText(QStringLiteral(" "));
        else if (type == MD_BLOCK_TR)
            b.addBreak();
        break;
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
    case MD_BLOCK_DOC:
        break;
    }
    return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* user)
{
    auto& b = *static_cast<Builder*>(user);
    switch (type) {
    case MD_SPAN_EM:
        b.styles |= emphasis;
        break;
    case MD_SPAN_STRONG:
        b.styles |= strong;
        break;
    case MD_SPAN_CODE:
        b.styles |= code;
        break;
    case MD_SPAN_DEL:
        b.styles |= strike;
        break;
    case MD_SPAN_A:
        if (b.linkDepth++ == 0)
            b.href = attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
        break;
    case MD_SPAN_IMG:
        // Alternative text can itself contain an image; only the outermost sets the address, and
        // the inner one's text joins its alternative text.
        if (b.imageDepth++ == 0) {
            b.imageAlt.clear();
            b.imageSrc = attributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
        }
        break;
    default:
        break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* user)
{
    auto& b = *static_cast<Builder*>(user);
    switch (type) {
    case MD_SPAN_EM:
        b.styles &= ~unsigned(emphasis);
        break;
    case MD_SPAN_STRONG:
        b.styles &= ~unsigned(strong);
        break;
    case MD_SPAN_CODE:
        b.styles &= ~unsigned(code);
        break;
    case MD_SPAN_DEL:
        b.styles &= ~unsigned(strike);
        break;
    case MD_SPAN_A:
        if (--b.linkDepth == 0)
            b.href.clear();
        break;
    case MD_SPAN_IMG:
        if (--b.imageDepth == 0) {
            if (!b.inBlock)
                b.open(BlockKind::paragraph);
            Run r;
            r.text = b.imageAlt.isEmpty() ? b.imageSrc : b.imageAlt;
            r.image = true;
            r.styles = b.styles;
            // An image inside a link still leads there when tapped.
            r.isLink = b.linkDepth > 0;
            if (r.isLink)
                r.href = b.href;
            b.doc.blocks.last().runs.append(r);
        }
        break;
    default:
        break;
    }
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user)
{
    auto& b = *static_cast<Builder*>(user);
    switch (type) {
    case MD_TEXT_BR:
        b.addBreak();
        break;
    case MD_TEXT_SOFTBR:
        // A note written one line per code or item keeps its lines.
        b.addBreak();
        break;
    case MD_TEXT_NULLCHAR:
        b.addText(QString(QChar(0xFFFD)));
        break;
    case MD_TEXT_ENTITY:
        b.addText(decodeEntity(utf8(text, size)));
        break;
    default:
        b.addText(utf8(text, size));
        break;
    }
    return 0;
}

} // namespace

Document parse(const QString& text)
{
    // Must outlive md_parse(), whose callbacks get pointers into this buffer.
    const QByteArray bytes = text.toUtf8();
    Builder builder;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                   MD_FLAG_PERMISSIVEEMAILAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_TABLES;
    parser.enter_block = &enterBlock;
    parser.leave_block = &leaveBlock;
    parser.enter_span = &enterSpan;
    parser.leave_span = &leaveSpan;
    parser.text = &onText;
    if (md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, &builder) != 0) {
        // md4c fails only when out of memory: show the text as it is.
        Document fallback;
        // The whole text becomes one run, with its line ends inside it and not as break runs.
        Block b;
        b.runs.append(Run{text});
        fallback.blocks.append(b);
        return fallback;
    }
    return std::move(builder.doc);
}

QString plainText(const QList<Run>& runs)
{
    // A break run has empty text, so its line feed is supplied here.
    QString out;
    for (const Run& r : runs)
        out += r.lineBreak ? QStringLiteral("\n") : r.text;
    return out;
}

} // namespace pelmora::markdown
