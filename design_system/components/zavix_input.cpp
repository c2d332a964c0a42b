/*
 * Draws a bordered text box and keeps the editor inside it, a line edit or a plain-text edit, in
 * step with a text controller that holds the value. Typing runs from the editor to the controller
 * and then to the signal and callback; a change on the controller runs the other way, and a shared
 * flag stops echoes. An event filter on the editor drives the focus look, secure entry for
 * obscured text and the holding of a single line's old buffers until they are wiped.
 */
#include "design_system/components/zavix_input.h"

#include "design_system/components/colored_password_controller.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/outer_decoration.h"
#include "design_system/components/secure_input_bridge.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/theme/zavix_style.h"
#include "platform/memory/wipe_text.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QFontMetricsF>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>

#include <cmath>
#include <limits>
#include <algorithm>

namespace pelmora {

namespace {

// QLineEdit has no public per-character formats; it takes them from an
// input-method event (positions relative to the cursor) and keeps them until
// the next one. Only the colours change, never the text.
void applyLineFormats(QLineEdit* line, const QList<QTextLayout::FormatRange>& ranges)
{
    // Positions are taken relative to the cursor: with the cursor at 5, a range starting at 2 is
    // sent as -3. The event commits nothing and has no preedit text, so the content stays as it
    // is, and an empty list of ranges clears earlier formats.
    QList<QInputMethodEvent::Attribute> attrs;
    const int cursor = line->cursorPosition();
    for (const auto& r : ranges)
        attrs.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, r.start - cursor, r.length, r.format));
    QInputMethodEvent ev(QString(), attrs);
    QCoreApplication::sendEvent(line, &ev);
}

// A line edit whose text cursor is drawn in the accent colour: the style
// hides Qt's own cursor (which takes the text colour) for it.
class ZavixLineEdit : public QLineEdit {
public:
    explicit ZavixLineEdit(QWidget* parent) : QLineEdit(parent)
    {
        setProperty("zavixAccentCursor", true);
        blink_.setInterval(std::max(250, QGuiApplication::styleHints()->cursorFlashTime() / 2));
        QObject::connect(&blink_, &QTimer::timeout, this, [this] {
            on_ = !on_;
            update();
        });
        QObject::connect(this, &QLineEdit::cursorPositionChanged, this, [this] { restartBlink(); });
        QObject::connect(this, &QLineEdit::textChanged, this, [this] { restartBlink(); });
    }

protected:
    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        restartBlink();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QLineEdit::focusOutEvent(e);
        blink_.stop();
        on_ = false;
        update();
    }
    void paintEvent(QPaintEvent* e) override
    {
        // The text goes first and the caret over it. Without a ZavixStyle nothing hides Qt's own
        // cursor, so drawing here as well would show two.
        QLineEdit::paintEvent(e);
        if (!on_ || !hasFocus() || isReadOnly() || !qobject_cast<ZavixStyle*>(style()))
            return;
        QPainter p(this);
        // QLineEdit's cursor rectangle reaches 5 px left of the caret.
        // The caret takes the accent of the input it belongs to.
        const auto* input = qobject_cast<const ZavixInput*>(parentWidget());
        const ZavixInputMetrics& m = input ? input->metrics() : kInputMetrics;
        const QColor accent = input ? input->scheme().accent : zavix(this).accent;
        const QRect r = cursorRect();
        p.fillRect(QRectF(r.x() + m.caretOffset - m.caretWidth / 2, r.y() + 1, m.caretWidth, r.height() - 2), accent);
    }

private:
    void restartBlink()
    {
        // Shows the caret at once, and start() resets a running timer, so the caret stays solid
        // while someone types or moves it.
        on_ = true;
        if (hasFocus())
            blink_.start();
        update();
    }

    QTimer blink_;
    bool on_ = false;
};

// Where a hint may be cut: before a separator of its terms or words.
bool separatesTerms(QChar c)
{
    static const QString marks = QStringLiteral(",;:/\u00B7\u2026\u3001\uFF0C\uFF1B\uFF1A");
    return c.isSpace() || marks.contains(c);
}

// Tries cuts from the longest down and takes the first that elidedText() leaves unchanged. In a
// run of separators the cut goes before the first: "Name, email or phone" is tried as "Name, email
// or…", "Name, email…" and "Name…". When none fits, or there is no width yet, the full hint comes
// back.
QString fittedHint(const QString& hint, const QFontMetrics& metrics, int width)
{
    if (width <= 0 || metrics.elidedText(hint, Qt::ElideRight, width) == hint)
        return hint;
    const QString ellipsis(QChar(0x2026));
    for (qsizetype i = hint.size() - 1; i > 0; --i) {
        if (!separatesTerms(hint.at(i)) || separatesTerms(hint.at(i - 1)))
            continue;
        const QString cut = hint.left(i) + ellipsis;
        if (metrics.elidedText(cut, Qt::ElideRight, width) == cut)
            return cut;
    }
    return hint;
}

} // namespace

ZavixInput::ZavixInput(ZavixInputOptions options, QWidget* parent, const ZavixInputMetrics& metrics)
    : ThemedWidget(parent), metrics_(metrics), options_(std::move(options))
{
    setAttribute(Qt::WA_TranslucentBackground);
    controller_ = options_.controller;
    if (!controller_)
        controller_ = new ZavixTextController(options_.initialValue, this);
    decoration_ = new OuterDecorationEffect(this);
    setGraphicsEffect(decoration_);
    buildEditor();
    if (options_.revealable) {
        reveal_ = new ZavixIconButton(ZavixIcons::eye, [this] { toggleReveal(); }, QString(), options_.revealSize,
                                      false, this);
        reveal_->setObjectName(QStringLiteral("zavixInputReveal"));
        refreshRevealButton();
        if (!options_.suffix)
            options_.suffix = reveal_;
    }
    if (options_.suffix)
        setSuffix(options_.suffix);
    setSizePolicy(QSizePolicy::Expanding, isMultiLine() ? QSizePolicy::MinimumExpanding : QSizePolicy::Fixed);
    if (!isMultiLine() || options_.minLines > 0)
        setFixedHeight(int(boxHeight()));
    else
        setMinimumHeight(int(boxHeight()));
    fitLines();
    setFocusProxy(editor());
    connect(controller_, &ZavixTextController::textChanged, this, &ZavixInput::onControllerText);
    connect(controller_, &ZavixTextController::appearanceChanged, this, &ZavixInput::applyLineColors);
    refreshDecoration();
    // Queued, so focus is asked for once control is back in the event loop and the caller has had
    // time to place the input.
    if (options_.autofocus)
        QMetaObject::invokeMethod(this, [this] { focusEditor(); }, Qt::QueuedConnection);
}

ZavixInput::~ZavixInput()
{
    // The editor dies after us; its focus-out must not reach a half-destroyed input.
    if (QWidget* e = editor())
        e->removeEventFilter(this);
    // The line lets go of its text, shown copy and undo history now, while
    // we hold the buffers; what nobody else holds is wiped.
    if (line_) {
        // With signals blocked, clearing the line does not run the recolouring and font slots of
        // an input being torn down.
        const QSignalBlocker quiet(line_);
        holdLine();
        line_->setText(QString());
        releaseLine();
    }
    if (secureOn_) {
        secureOn_ = false;
        if (secureBridge_)
            secureBridge_->disable();
    }
}

void ZavixInput::buildEditor()
{
    const bool readOnly = isReadOnly();
    if (!isMultiLine()) {
        line_ = new ZavixLineEdit(this);
        line_->setFrame(false);
        line_->setText(controller_->text());
        line_->setPlaceholderText(options_.hint);
        line_->setReadOnly(readOnly);
        line_->setEchoMode(options_.obscure ? QLineEdit::Password : QLineEdit::Normal);
        line_->setAttribute(Qt::WA_MacShowFocusRect, false);
        line_->setTextMargins(0, 0, 0, 0);
        line_->setContextMenuPolicy(Qt::DefaultContextMenu);
        // A read-only obscured value cannot be selected or copied.
        if (readOnly && options_.obscure)
            line_->setFocusPolicy(Qt::NoFocus);
        // textEdited reports the user's edits but not setText(), so text arriving from the
        // controller is not sent back to it.
        connect(line_, &QLineEdit::textEdited, this, &ZavixInput::onEditorText);
        connect(line_, &QLineEdit::textChanged, this, &ZavixInput::applyLineColors);
        if (options_.monospace)
            connect(line_, &QLineEdit::textChanged, this, &ZavixInput::applyEditorFont);
        connect(line_, &QLineEdit::returnPressed, this, [this] {
            const QString t = text();
            emit submitted(t);
            if (auto cb = options_.onSubmitted)
                guardedCall(this, "ZavixInput.onSubmitted", [&] { cb(t); });
        });
    } else {
        multi_ = new QPlainTextEdit(this);
        multi_->setFrameShape(QFrame::NoFrame);
        multi_->setPlainText(controller_->text());
        multi_->setPlaceholderText(options_.hint);
        multi_->setReadOnly(readOnly);
        multi_->setTabChangesFocus(true);
        multi_->viewport()->setAutoFillBackground(false);
        multi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        multi_->document()->setDocumentMargin(0);
        // The size signal also covers rewrapping after a change of width, when the text itself
        // stays the same.
        if (options_.minLines > 0)
            connect(multi_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                    [this] { fitLines(); });
        else if (options_.maxLines > 1)
            multi_->setMaximumHeight(int(std::ceil(options_.maxLines * metrics_.fontSize * metrics_.lineHeight + 4)));
        // The plain-text edit has no signal for user edits alone, so syncing_ tells typing from
        // text set by the controller. The font is settled before fitLines() measures the lines.
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
            if (options_.monospace)
                applyEditorFont();
            // A line can grow taller without the count of lines changing
            // (Chinese typed into a line that held none).
            fitLines();
            if (!syncing_)
                onEditorText(multi_->toPlainText());
        });
    }
    QWidget* e = editor();
    e->installEventFilter(this);
    e->setAutoFillBackground(false);
    // Assistive tools read the hint until a field label names the input.
    if (!options_.hint.isEmpty())
        e->setAccessibleName(options_.hint);
    Qt::InputMethodHints hints = Qt::ImhNone;
    const ZavixKeyboardType kind =
        options_.keyboardType.value_or(isMultiLine() ? ZavixKeyboardType::multiline : ZavixKeyboardType::text);
    if (kind == ZavixKeyboardType::url)
        hints |= Qt::ImhUrlCharactersOnly;
    else if (kind == ZavixKeyboardType::email)
        hints |= Qt::ImhEmailCharactersOnly;
    else if (kind == ZavixKeyboardType::number)
        hints |= Qt::ImhDigitsOnly;
    if (!options_.autocorrect)
        hints |= Qt::ImhNoPredictiveText;
    if (options_.textCapitalization == ZavixCapitalization::none)
        hints |= Qt::ImhNoAutoUppercase;
    if (options_.obscure)
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    e->setInputMethodHints(hints);
    applyEditorLook();
}

QFont ZavixInput::editorFont() const
{
    const qreal size = options_.large ? metrics_.largeFontSize : metrics_.fontSize;
    const qreal spacing = options_.monospace ? metrics_.monoLetterSpacing : metrics_.letterSpacing;
    return zavixFont(size, 400, spacing, options_.monospace);
}

// While a monospace editor is empty it uses the proportional face, so the hint is drawn in that.
// An unchanged font is not set again, which spares a font-change event and a refit of the hint.
void ZavixInput::applyEditorFont()
{
    QWidget* e = editor();
    if (!e)
        return;
    QFont font = editorFont();
    const bool empty = line_ ? line_->text().isEmpty() : multi_->document()->isEmpty();
    if (options_.monospace && empty)
        font = zavixFont(options_.large ? metrics_.largeFontSize : metrics_.fontSize, 400, metrics_.letterSpacing, false);
    if (e->font() != font)
        e->setFont(font);
}

void ZavixInput::fitHint()
{
    if (!line_ || options_.hint.isEmpty())
        return;
    // The line draws its hint 2 px in from each side of its contents.
    const int width = line_->contentsRect().width() - 4;
    // Starts from the full hint, not the one shown, so a cut hint grows back when the line widens.
    const QString shown = fittedHint(options_.hint, line_->fontMetrics(), width);
    if (line_->placeholderText() != shown)
        line_->setPlaceholderText(shown);
}

// Text lines, the padding above and below and a further 4 px, rounded up. With a spacing of 20 and
// a padding of 8, three lines take 60 + 16 + 4 = 80. A spacing of zero or less means the font's
// own.
int ZavixInput::linesHeight(int lines, qreal lineSpacing) const
{
    if (lineSpacing <= 0)
        lineSpacing = QFontMetricsF(editorFont()).lineSpacing();
    return int(std::ceil(lines * lineSpacing + 2 * metrics_.multilinePaddingY + 4));
}

void ZavixInput::fitLines()
{
    if (!multi_ || options_.minLines <= 0)
        return;
    // The plain-text layout measures its document in lines, wrapped ones included.
    QTextDocument* doc = multi_->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const int lines = int(std::ceil(layout->documentSize().height()));
    // A line is as tall as the faces it is set in: Chinese falls back to a
    // taller face than the font's own, so the font's spacing would cut the
    // last line.
    qreal textHeight = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        textHeight += layout->blockBoundingRect(block).height();
    // The average of the real line heights, but no less than the font's spacing: two lines of 18
    // and 24 average 21, and twice 21 is again the full 42.
    const qreal spacing = std::max(QFontMetricsF(editorFont()).lineSpacing(), lines > 0 ? textHeight / lines : 0.0);
    // A maxLines of 1 or less sets no upper limit. A limit below minLines is raised to it, since
    // std::clamp needs its lower bound not to exceed the upper.
    const int most = options_.maxLines > 1 ? std::max(options_.maxLines, options_.minLines) : std::numeric_limits<int>::max();
    const int h = linesHeight(std::clamp(lines, options_.minLines, most), spacing);
    // Skipped when nothing changes, as a new height can lead back here through the document's
    // size. The minimum is checked too, because a height that happens to match may not be fixed
    // yet.
    if (h != height() || minimumHeight() != h)
        setFixedHeight(h);
}

qreal ZavixInput::boxHeight() const
{
    if (isMultiLine() && options_.minLines > 0)
        return linesHeight(options_.minLines);
    if (isMultiLine())
        return metrics_.multilineHeight;
    return options_.large ? metrics_.largeHeight : metrics_.height;
}

// Runs again on a new parent, on show and on a theme change, because the theme may be missing at
// construction or differ later. The scroll bar is styled separately: Qt does not pass a widget's
// style to its children.
void ZavixInput::applyEditorLook()
{
    QWidget* e = editor();
    if (Theme* theme = Theme::of(this)) {
        e->setStyle(theme->style());
        if (multi_) {
            multi_->verticalScrollBar()->setStyle(theme->style());
        }
    }
    applyEditorFont();
    applyColors();
}

// The clear Base and Window let the surface painted by paintEvent() show through. The
// per-character colours depend on the scheme too, so they are sent again after the palette.
void ZavixInput::applyColors()
{
    const ZavixColorScheme& s = scheme();
    QWidget* e = editor();
    QPalette pal = e->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, QColor(0, 0, 0, 0));
        pal.setColor(group, QPalette::Window, QColor(0, 0, 0, 0));
        pal.setColor(group, QPalette::Text, s.text);
        pal.setColor(group, QPalette::PlaceholderText, s.textTertiary);
        pal.setColor(group, QPalette::Highlight, withOpacity(s.accent, 0.25));
        pal.setColor(group, QPalette::HighlightedText, s.text);
    }
    e->setPalette(pal);
    applyLineColors();
    update();
}

// Applies to a single line whose controller supplies colour ranges. A read-only line is left out,
// as QLineEdit ignores input-method events then.
void ZavixInput::applyLineColors()
{
    if (!line_)
        return;
    auto* colored = qobject_cast<ColoredPasswordController*>(controller_.data());
    if (!colored || line_->isReadOnly())
        return;
    // While the text is hidden an empty list is sent, which takes the colours off the masking
    // characters.
    const bool clear = line_->echoMode() == QLineEdit::Normal;
    applyLineFormats(line_, clear ? colored->colorRanges(scheme()) : QList<QTextLayout::FormatRange>{});
}

QWidget* ZavixInput::editor() const
{
    return line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

void ZavixInput::focusEditor()
{
    if (QWidget* e = editor())
        e->setFocus(Qt::OtherFocusReason);
}

QString ZavixInput::text() const
{
    return controller_ ? controller_->text() : QString();
}

void ZavixInput::setText(const QString& text)
{
    // Goes through the controller, whose signal brings the text to the editor. This way neither
    // textChanged nor onChanged of the input fires.
    if (controller_)
        controller_->setText(text);
}

bool ZavixInput::isReadOnly() const
{
    // Without a controller from the caller and without onChanged the input is read-only whatever
    // the option says. It checks options_.controller because controller_ is filled in by the
    // constructor in either case.
    return options_.readOnly || (options_.controller == nullptr && !options_.onChanged);
}

// Copies of a QString share its buffer, so these two keep the line's old text and shown text
// within reach when an edit moves the line to new buffers. Earlier copies are wiped first rather
// than just dropped.
void ZavixInput::holdLine()
{
    releaseLine();
    heldText_ = line_->text();
    heldShown_ = line_->displayText();
}

void ZavixInput::releaseLine()
{
    wipeString(heldShown_);
    wipeString(heldText_);
}

void ZavixInput::onEditorText(const QString& text)
{
    // While syncing_ is set, onControllerText() ignores the controller's signal; otherwise the
    // text would be written back into the editor it came from. Listeners hear of the change after
    // the controller has it.
    syncing_ = true;
    if (controller_)
        controller_->setText(text);
    syncing_ = false;
    if (line_)
        releaseLine();
    emit textChanged(text);
    if (auto cb = options_.onChanged)
        guardedCall(this, "ZavixInput.onChanged", [&] { cb(text); });
}

void ZavixInput::onControllerText(const QString& text)
{
    if (syncing_)
        return;
    // Keeps the plain-text edit's textChanged from reporting this change as typing. Text that is
    // already there is not set again, which would reset the cursor.
    syncing_ = true;
    // The line edit recolours itself through its textChanged.
    if (line_ && line_->text() != text) {
        holdLine();
        line_->setText(text);
        releaseLine();
    }
    if (multi_ && multi_->toPlainText() != text)
        multi_->setPlainText(text);
    syncing_ = false;
}

void ZavixInput::setError(bool error)
{
    if (options_.error == error)
        return;
    options_.error = error;
    refreshDecoration();
    update();
}

void ZavixInput::setObscure(bool obscure)
{
    if (options_.obscure == obscure)
        return;
    // Changed first, because onFocusChanged() below reads it to decide whether secure entry
    // starts.
    options_.obscure = obscure;
    if (line_) {
        // A new echo mode makes the line rebuild its shown text, so the old copy is held and wiped
        // as for an edit.
        holdLine();
        line_->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
        releaseLine();
    }
    // Revealing never switches secure entry off by itself; losing focus does.
    if (obscure && focused_ && !secureOn_)
        onFocusChanged(true);
    applyLineColors();
    refreshRevealButton();
}

void ZavixInput::toggleReveal()
{
    if (!reveal_)
        return;
    setObscure(!options_.obscure);
    // The callback gets true when the text is now visible, the reverse of obscure.
    if (options_.onRevealChanged)
        guardedCall(this, "ZavixInput.onRevealChanged", [this] { options_.onRevealChanged(!options_.obscure); });
}

void ZavixInput::refreshRevealButton()
{
    if (!reveal_)
        return;
    reveal_->setIcon(options_.obscure ? ZavixIcons::eye : ZavixIcons::eyeOff);
    reveal_->setTooltipText(options_.obscure ? options_.revealName : options_.concealName);
}

void ZavixInput::setSuffix(QWidget* suffix)
{
    // The old suffix is deleted later, since the swap may come from its own handler. The reveal
    // button is spared because reveal_ still points to it, as is a suffix passed again.
    if (options_.suffix && options_.suffix != suffix && options_.suffix != reveal_)
        options_.suffix->deleteLater();
    options_.suffix = suffix;
    if (suffix) {
        suffix->setParent(this);
        suffix->show();
    }
    resizeEvent(nullptr);
    update();
}

bool ZavixInput::showsFocusRing() const
{
    return focused_ && !options_.error;
}

qreal ZavixInput::borderWidth() const
{
    return focused_ ? metrics_.focusedBorderWidth : metrics_.borderWidth;
}

QColor ZavixInput::borderColor() const
{
    const ZavixColorScheme& s = scheme();
    if (options_.error)
        return s.danger;
    return focused_ ? s.accent : s.border;
}

void ZavixInput::refreshDecoration()
{
    const BoxShadow ring{withOpacity(scheme().accent, metrics_.focusRingOpacity), QPointF(0, 0), 0,
                         metrics_.focusRingSpread};
    QList<BoxShadow> shadows;
    if (showsFocusRing())
        shadows.append(ring);
    decoration_->setShadows(shadows, metrics_.radius);
    decoration_->setPossibleShadows({ring});
}

void ZavixInput::onFocusChanged(bool focused)
{
    // Repeated calls with the same state skip this part, yet still reach the secure entry below;
    // setObscure() relies on that when text is hidden while focused.
    if (focused != focused_) {
        focused_ = focused;
        refreshDecoration();
        update();
        emit focusChanged(focused);
    }
    if (focused && options_.obscure && !secureOn_) {
        // secureOn_ makes enable() and disable() come in pairs. The bridge is kept, so that
        // disable() goes to the one that was enabled.
        secureOn_ = true;
        secureBridge_ = SecureInputBridge::of(this);
        if (secureBridge_)
            secureBridge_->enable();
    } else if (!focused && secureOn_) {
        secureOn_ = false;
        if (secureBridge_)
            secureBridge_->disable();
    }
}

bool ZavixInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor()) {
        if (reveal_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F8 && key->modifiers() == Qt::AltModifier) {
                toggleReveal();
                return true;
            }
        }
        // An edit replaces the line's buffers: held from here until the
        // text has changed (or the next event, when it did not).
        if (line_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod))
            holdLine();
        else if (line_ && event->type() != QEvent::KeyRelease)
            releaseLine();
        // A resize changes the room for the hint and a font change its width, so the cut is worked
        // out again.
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            fitHint();
        if (event->type() == QEvent::FocusIn)
            onFocusChanged(true);
        else if (event->type() == QEvent::FocusOut)
            onFocusChanged(false);
    }
    return ThemedWidget::eventFilter(watched, event);
}

void ZavixInput::resizeEvent(QResizeEvent*)
{
    QWidget* e = editor();
    if (!e)
        return;
    const ZavixInputMetrics& m = metrics_;
    const qreal left = options_.prefixIcon ? m.prefixLeft + m.prefixIcon + m.prefixGap : m.paddingX;
    qreal right = m.paddingX;
    const int padY = int(m.multilinePaddingY);
    // The suffix sits suffixInset from the right edge, with the same gap before the editor: at
    // width 300, inset 6 and a 28 px suffix, it starts at 266 and the editor ends at 260.
    if (QWidget* suffix = options_.suffix) {
        const QSize ss = suffix->sizeHint();
        const int sx = int(width() - m.suffixInset - ss.width());
        const int sy = isMultiLine() ? padY : (height() - ss.height()) / 2;
        suffix->setGeometry(sx, sy, ss.width(), ss.height());
        right = m.suffixInset + ss.width() + m.suffixInset;
    }
    if (isMultiLine())
        e->setGeometry(int(left), padY, int(width() - left - right), height() - 2 * padY);
    else
        e->setGeometry(int(left), 0, int(width() - left - right), height());
}

void ZavixInput::changeEvent(QEvent* event)
{
    // A new parent may bring another theme object (and its style) with the same colours.
    if (event->type() == QEvent::ParentChange) {
        applyEditorLook();
        refreshDecoration();
    }
    ThemedWidget::changeEvent(event);
}

void ZavixInput::showEvent(QShowEvent* event)
{
    applyEditorLook();
    ThemedWidget::showEvent(event);
}

void ZavixInput::themeChanged()
{
    applyEditorLook();
    refreshDecoration();
}

QSize ZavixInput::sizeHint() const
{
    return {int(metrics_.widthHint), int(boxHeight())};
}

QSize ZavixInput::minimumSizeHint() const
{
    return {int(metrics_.minWidth), int(boxHeight())};
}

void ZavixInput::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const ZavixInputMetrics& m = metrics_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen straddles its path, so the box moves in by half the border and the radius shrinks by
    // the same: a radius of 8 and a border of 2 give a path radius of 7 and an outer edge of 8.
    const qreal bw = borderWidth();
    const QRectF box = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p.setPen(QPen(borderColor(), bw));
    p.setBrush(s.surface);
    p.drawRoundedRect(box, m.radius - bw / 2, m.radius - bw / 2);
    if (options_.prefixIcon) {
        const qreal icon = m.prefixIcon;
        // Several lines: centred on the first line, which starts 4 below the padding.
        const qreal top = isMultiLine() ? m.multilinePaddingY + 4 : (height() - icon) / 2.0;
        // Centres the icon in the first line's height: a 20 px line and a 16 px icon move it down
        // by 2.
        const qreal glyphTop = isMultiLine() ? top + (m.fontSize * m.lineHeight - icon) / 2 : top;
        paintIcon(p, QRectF(m.prefixLeft, glyphTop, icon, icon), *options_.prefixIcon, icon, s.textSecondary);
    }
}

} // namespace pelmora
