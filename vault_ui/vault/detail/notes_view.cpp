/*
 * Turns a Markdown string into a formatted QTextDocument and shows it in a text browser without
 * scroll bars, so the layout has to give it its full height. build() fills the document and links_
 * together, first from the constructor and again from event() when the window's brightness has
 * changed. Each anchor holds an index into links_ instead of an address, and a click travels from
 * anchorClicked through openLink() to openExternalLink(). heightForWidth() wraps the document at a
 * given width and measures it; the size hint and resize handling both rest on that.
 */
#include "vault_ui/vault/detail/notes_view.h"

#include "vault_ui/utils/link_opener.h"

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "platform/markdown/markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace pelmora::ui {

namespace {

// Pixel sizes by heading level minus one. build() clamps the level to 1..6, so six entries must
// stay here.
constexpr qreal kHeadingSizes[] = {17, 15, 14, 13, 13, 13};

QFont sansFont(qreal px, int weight)
{
    return ZavixTextStyle{px, weight}.font();
}

QFont monoFont(qreal px)
{
    QFont f = ZavixTextStyles::monospace().font();
    f.setPixelSize(int(px));
    return f;
}

} // namespace

NotesView::NotesView(QString markdown, QWidget* parent) : QTextBrowser(parent), markdown_(std::move(markdown))
{
    // With link opening on, the browser would try to navigate to the href itself, which is just a
    // number such as "0", and replace the notes.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        bool ok = false;
        // The href is the decimal index written by build(): "2" opens links_[2], and anything that
        // is not a number is ignored.
        const int index = url.toString().toInt(&ok);
        if (ok)
            openLink(index);
    });
    build();
}

void NotesView::openLink(int index)
{
    if (index < 0 || index >= links_.size())
        return;
    const QString target = links_[index].trimmed();
    if (target.isEmpty())
        return;
    openExternalLink(this, target, LinkScope::note);
}

QVariant NotesView::loadResource(int, const QUrl&)
{
    return {};
}

bool NotesView::event(QEvent* event)
{
    // The colours are baked into the document: rebuild it when the window's theme differs.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        // Comparing with dark_ means a repeated show under the same theme keeps the document, and
        // with it the reader's selection.
        if ((brightnessOf(this) == ZavixBrightness::dark) != dark_)
            build();
    }
    return QTextBrowser::event(event);
}

void NotesView::build()
{
    using namespace pelmora::markdown;
    // Recorded in the same pass that bakes in the colours, so event() can tell later whether they
    // still fit.
    dark_ = brightnessOf(this) == ZavixBrightness::dark;
    const ZavixColorScheme& colors = zavix(this);
    // Must be emptied together with the document, because the anchors below are numbered from 0
    // again.
    links_.clear();
    QTextDocument* doc = document();
    doc->clear();
    doc->setDefaultFont(sansFont(13, 400));
    QTextCursor cursor(doc);
    const Document parsed = parse(markdown_);

    // A cleared document still holds one empty block. The first Markdown block formats that one;
    // inserting instead would leave a blank line at the top.
    bool first = true;
    for (const Block& block : parsed.blocks) {
        QTextBlockFormat bf;
        QTextCharFormat base;
        base.setFont(sansFont(13, 400));
        base.setForeground(colors.textSecondary);
        bf.setLineHeight(160, QTextBlockFormat::ProportionalHeight);
        bf.setBottomMargin(6);
        bf.setLeftMargin(12 * block.quoteDepth);
        switch (block.kind) {
        case BlockKind::heading:
            base.setFont(sansFont(kHeadingSizes[std::clamp(block.headingLevel, 1, 6) - 1], 600));
            base.setForeground(colors.text);
            bf.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
            bf.setTopMargin(first ? 0 : 6);
            break;
        case BlockKind::listItem:
            // The negative indent hangs the marker to the left of wrapped lines: quote depth 1 and
            // list depth 2 give a margin of 12 + 32 = 44, with the first line starting at 30.
            bf.setLeftMargin(12 * block.quoteDepth + 16 * block.listDepth);
            bf.setTextIndent(-14);
            bf.setBottomMargin(2);
            break;
        case BlockKind::codeBlock:
            bf.setBackground(colors.fill);
            bf.setLineHeight(130, QTextBlockFormat::ProportionalHeight);
            bf.setLeftMargin(12 * block.quoteDepth);
            base.setFont(monoFont(12));
            base.setForeground(colors.text);
            break;
        case BlockKind::rule:
            // A rule is an empty block whose trailing ruler spans the full width, so no text is
            // inserted for it further down.
            bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
            bf.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
            break;
        case BlockKind::paragraph:
            break;
        }
        // Runs after the switch, so a quoted heading also loses its stronger colour.
        if (block.quoteDepth > 0 && block.kind != BlockKind::codeBlock)
            base.setForeground(colors.textTertiary);
        if (first)
            cursor.setBlockFormat(bf);
        else
            cursor.insertBlock(bf);
        // Gives blocks that receive no text, such as a blank code line, the right font height.
        cursor.setBlockCharFormat(base);
        first = false;

        if (block.kind == BlockKind::codeBlock) {
            // One block per line keeps the fill behind every line.
            const QStringList lines = block.code.split(QLatin1Char('\n'));
            // The first line goes into the block opened above, so "a\nb" adds just one more.
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0) {
                    QTextBlockFormat line = bf;
                    line.setBottomMargin(0);
                    cursor.insertBlock(line, base);
                }
                cursor.insertText(lines[i], base);
            }
            continue;
        }
        if (block.kind == BlockKind::rule)
            continue;
        if (block.kind == BlockKind::listItem)
            cursor.insertText(block.ordered ? QStringLiteral("%1.  ").arg(block.number) : QStringLiteral("•  "), base);
        for (const Run& run : block.runs) {
            if (run.lineBreak) {
                // A line separator breaks the line inside the same block; a newline would start a
                // new block with its own margins and indent.
                cursor.insertText(QString(QChar::LineSeparator), base);
                continue;
            }
            QTextCharFormat cf = base;
            QFont font = cf.font();
            if (run.styles & strong)
                font.setWeight(QFont::DemiBold);
            if (run.styles & emphasis)
                font.setItalic(true);
            if (run.styles & strike)
                font.setStrikeOut(true);
            cf.setFont(font);
            if (run.styles & code) {
                QFont mono = monoFont(12);
                mono.setItalic(font.italic());
                cf.setFont(mono);
                cf.setForeground(colors.text);
                cf.setBackground(colors.fill);
            }
            if (run.image) {
                cf.setFont(sansFont(12, 400));
                cf.setForeground(colors.textTertiary);
            }
            // Comes last so the accent colour wins over the code and image colours. The size
            // before appending is the new entry's index, so the first link gets "0". Each linked
            // run adds an entry, so a link split into a plain and a bold run takes two.
            if (run.isLink) {
                cf.setAnchor(true);
                cf.setAnchorHref(QString::number(links_.size()));
                cf.setForeground(colors.accent);
                links_.append(run.href);
            }
            cursor.insertText(run.text, cf);
        }
    }
    updateGeometry();
}

int NotesView::heightForWidth(int width) const
{
    QTextDocument* doc = document();
    // Sets the wrap width on the live document even though the method is const. The lower bound of
    // 1 matters because Qt takes a negative text width as no wrapping at all.
    doc->setTextWidth(std::max(1, width));
    // Rounded up so a fractional height does not cut off the last line.
    return int(std::ceil(doc->size().height()));
}

QSize NotesView::sizeHint() const
{
    // A child widget is 100 pixels wide until it is laid out, so widths up to that are not taken
    // as real and 400 is used.
    return QSize(400, heightForWidth(width() > 100 ? width() : 400));
}

QSize NotesView::minimumSizeHint() const
{
    // The height comes from heightForWidth at the width the layout gives; a
    // minimum measured at a guessed narrow width would leave a tall gap.
    return QSize(50, 0);
}

void NotesView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // A new width rewraps the text. The layout is asked again only while the height differs, so
    // the exchange ends once they agree.
    const int wanted = heightForWidth(viewport()->width());
    if (wanted != height())
        updateGeometry();
}

} // namespace pelmora::ui
