#pragma once

#include <QList>
#include <QString>

namespace pelmora::markdown {

// Inline styles; a run can carry several.
enum Style : unsigned {
    plain = 0,
    emphasis = 1u << 0,
    strong = 1u << 1,
    code = 1u << 2,
    strike = 1u << 3,
};

// One run of text with one set of styles. A link's target is kept as
// written; deciding whether it may be opened is the screen's business.
// An image is never loaded: its run is its alternative text (or its address
// when it has none) with `image` set.
struct Run {
    QString text;
    unsigned styles = plain;
    bool isLink = false;
    QString href; // only for a link; may be empty
    bool image = false;
    bool lineBreak = false; // a line break; text is empty
    friend bool operator==(const Run&, const Run&) = default;
};

enum class BlockKind { paragraph, heading, listItem, codeBlock, rule };

// The document is flat: nesting is carried by depths on each block, which is
// all a renderer of notes needs.
struct Block {
    BlockKind kind = BlockKind::paragraph;
    int headingLevel = 0; // 1..6 for headings
    int listDepth = 0;    // 1 for a top-level list item, 2 inside it, ...
    bool ordered = false; // list item of a numbered list
    int number = 0;       // its number in that list
    int quoteDepth = 0;   // block quotes around the block
    QList<Run> runs;      // paragraph, heading, list item
    QString code;         // code block text, without the last line end
    QString codeLanguage;
    friend bool operator==(const Block&, const Block&) = default;
};

struct Document {
    QList<Block> blocks;
    friend bool operator==(const Document&, const Document&) = default;
};

// Parses CommonMark with strikethrough and permissive autolinks, keeping a
// single line end inside a paragraph as a line break (notes are often one
// code or item per line). Raw HTML is not interpreted: it stays text.
Document parse(const QString& text);

// The visible text of a run list (links as their text, images as theirs).
QString plainText(const QList<Run>& runs);

} // namespace pelmora::markdown
