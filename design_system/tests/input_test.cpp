// Inputs, the search bar and field labels, driven with real events.
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/tests/component_fixture.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QFontMetricsF>
#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

// A multi-line box with a line range opens at its fewest lines, grows with
// what is typed and scrolls only past its most.
TEST_F(ComponentTest, MultiLineInputGrowsBetweenItsFewestAndMostLines)
{
    const struct {
        int minLines;
        int maxLines;
    } cases[] = {{12, 40}, {3, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minLines);
        ZavixInputOptions o;
        o.keyboardType = ZavixKeyboardType::multiline;
        o.minLines = c.minLines;
        o.maxLines = c.maxLines;
        o.onChanged = [](const QString&) {};
        auto* input = place(new ZavixInput(o));
        input->resize(400, input->height());
        QPlainTextEdit* edit = input->textEdit();
        ASSERT_NE(edit, nullptr);
        const qreal line = QFontMetricsF(edit->font()).lineSpacing();
        const auto shownLines = [&] { return edit->viewport()->height() / line; };
        EXPECT_GE(shownLines(), c.minLines);
        EXPECT_LT(shownLines(), c.minLines + 1);

        input->focusEditor();
        const auto typeLines = [&](int n) {
            for (int i = 0; i < n; ++i) {
                QTest::keyClicks(edit, u"x"_s);
                QTest::keyClick(edit, Qt::Key_Return);
            }
            QCoreApplication::processEvents();
        };
        // minLines + 2 lines of text (the last one empty): the box shows them all.
        typeLines(c.minLines + 1);
        EXPECT_GE(shownLines(), c.minLines + 2);
        EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0);
        // Past the most, the box stops and scrolls.
        typeLines(c.maxLines);
        EXPECT_GE(shownLines(), c.maxLines);
        EXPECT_LT(shownLines(), c.maxLines + 1);
        EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
        delete input;
    }
}

// Lines typed in Chinese (through the input method, as a person types them)
// are set in the fallback face, taller than the font's own: the box grows by
// their real height, so the last line is shown whole.
TEST_F(ComponentTest, MultiLineInputShowsChineseLinesWhole)
{
    ZavixInputOptions o;
    o.keyboardType = ZavixKeyboardType::multiline;
    o.minLines = 3;
    o.maxLines = 16;
    o.onChanged = [](const QString&) {};
    auto* input = place(new ZavixInput(o));
    input->resize(400, input->height());
    QPlainTextEdit* edit = input->textEdit();
    ASSERT_NE(edit, nullptr);
    input->focusEditor();
    const auto textHeight = [&] {
        QAbstractTextDocumentLayout* layout = edit->document()->documentLayout();
        qreal h = 0;
        for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
            h += layout->blockBoundingRect(b).height();
        return h;
    };
    for (const int lines : {3, 5}) {
        SCOPED_TRACE(lines);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (int i = 0; i < lines; ++i) {
            if (i > 0)
                QTest::keyClick(edit, Qt::Key_Return);
            QInputMethodEvent commit;
            commit.setCommitString(u"恢复码第%1行:备用"_s.arg(i + 1));
            QCoreApplication::sendEvent(edit, &commit);
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(edit->document()->blockCount(), lines);
        EXPECT_LE(textHeight(), edit->viewport()->height()) << "the last line is cut";
        EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0);
    }
    delete input;
}

TEST_F(ComponentTest, InputIsReadOnlyWithoutControllerOrCallback)
{
    ZavixInputOptions shown;
    shown.initialValue = u"/home/alice/Pelmora"_s;
    auto* display = place(new ZavixInput(shown));
    EXPECT_TRUE(display->isReadOnly());
    EXPECT_TRUE(display->lineEdit()->isReadOnly());
    EXPECT_EQ(display->lineEdit()->text(), shown.initialValue);

    QString seen;
    ZavixInputOptions edit;
    edit.onChanged = [&](const QString& t) { seen = t; };
    auto* input = place(new ZavixInput(edit));
    EXPECT_FALSE(input->isReadOnly());
    input->focusEditor();
    QTest::keyClicks(input->lineEdit(), u"abc"_s);
    EXPECT_EQ(seen, u"abc"_s);
    EXPECT_EQ(input->text(), u"abc"_s);

    // A shared controller drives the editor both ways.
    ZavixTextController controller(u"start"_s);
    ZavixInputOptions bound;
    bound.controller = &controller;
    auto* b = place(new ZavixInput(bound));
    EXPECT_FALSE(b->isReadOnly());
    controller.setText(u"from screen"_s);
    EXPECT_EQ(b->lineEdit()->text(), u"from screen"_s);
    b->focusEditor();
    b->lineEdit()->selectAll();
    QTest::keyClicks(b->lineEdit(), u"typed"_s);
    EXPECT_EQ(controller.text(), u"typed"_s);
}

// A monospace input (a password, a key) shows its hint in the text face and
// switches to the monospace face for what is typed, in one line and in many.
TEST_F(ComponentTest, AMonospaceInputShowsItsHintInTheTextFace)
{
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-line" : "one line");
        ZavixTextController controller;
        ZavixInputOptions o;
        o.controller = &controller;
        o.hint = u"Password"_s;
        o.monospace = true;
        if (multi) {
            o.minLines = 2;
            o.maxLines = 4;
        }
        auto* input = place(new ZavixInput(o));
        QWidget* editor = input->editor();
        const bool hintFixed = QFontInfo(editor->font()).fixedPitch();
        EXPECT_FALSE(hintFixed) << "the hint is set in the monospace face";
        input->focusEditor();
        QTest::keyClicks(editor, u"k3y"_s);
        EXPECT_EQ(controller.text(), u"k3y"_s);
        EXPECT_TRUE(QFontInfo(editor->font()).fixedPitch()) << "the value is not in the monospace face";
        controller.setText(QString());
        EXPECT_FALSE(QFontInfo(editor->font()).fixedPitch()) << "emptied, the hint comes back in the text face";
        delete input;
    }
}

TEST_F(ComponentTest, InputBoxErrorWinsOverFocus)
{
    ZavixInputOptions o;
    o.onChanged = [](const QString&) {};
    auto* input = place(new ZavixInput(o));
    EXPECT_EQ(input->height(), 38);
    EXPECT_EQ(input->borderColor(), zavix(input).border);
    input->focusEditor();
    EXPECT_EQ(input->borderColor(), zavix(input).accent);
    EXPECT_DOUBLE_EQ(input->borderWidth(), 1.2);
    EXPECT_TRUE(input->showsFocusRing());
    input->setError(true);
    EXPECT_EQ(input->borderColor(), zavix(input).danger);
    EXPECT_DOUBLE_EQ(input->borderWidth(), 1.2);
    EXPECT_FALSE(input->showsFocusRing());

    o.large = true;
    EXPECT_EQ(place(new ZavixInput(o))->height(), 44);
    ZavixInputOptions multi;
    multi.maxLines = 3;
    multi.onChanged = [](const QString&) {};
    auto* m = place(new ZavixInput(multi));
    EXPECT_TRUE(m->isMultiLine());
    EXPECT_NE(m->textEdit(), nullptr);
    EXPECT_GE(m->minimumHeight(), 88);
}

TEST_F(ComponentTest, FocusRingOutsideTheBoxIsRepaintedAwayOnBlur)
{
    ZavixInputOptions o;
    o.onChanged = [](const QString&) {};
    auto* input = place(new ZavixInput(o));
    input->setGeometry(40, 40, 200, 38);
    auto* other = place(new ZavixInput(o));
    other->setGeometry(40, 200, 200, 38);
    // What the window shows (its backing store), just left of the box.
    auto shown = [&] {
        QApplication::processEvents();
        const QPoint at = input->geometry().topLeft() + QPoint(-1, input->height() / 2);
        return window_.screen()->grabWindow(window_.winId()).toImage().pixelColor(at);
    };
    const QColor before = shown();
    input->focusEditor();
    ASSERT_TRUE(input->showsFocusRing());
    EXPECT_NE(shown(), before);
    other->focusEditor();
    EXPECT_FALSE(input->showsFocusRing());
    EXPECT_EQ(shown(), before);
}

TEST_F(ComponentTest, SubmitCallsBackWithTheText)
{
    QString submitted;
    ZavixInputOptions o;
    o.onChanged = [](const QString&) {};
    o.onSubmitted = [&](const QString& t) { submitted = t; };
    auto* input = place(new ZavixInput(o));
    input->focusEditor();
    QTest::keyClicks(input->lineEdit(), u"hunter2"_s);
    QTest::keyClick(input->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, u"hunter2"_s);
}

TEST_F(ComponentTest, SearchBarIsAnInputWithTheSearchGlyph)
{
    QStringList seen;
    auto* bar = place(new ZavixSearchBar(u"Search"_s, nullptr, [&](const QString& t) { seen.append(t); }));
    EXPECT_EQ(bar->lineEdit()->placeholderText(), u"Search"_s);
    bar->focusEditor();
    QTest::keyClicks(bar->lineEdit(), u"gh"_s);
    EXPECT_EQ(seen, (QStringList{"g", "gh"}));
    EXPECT_EQ(ZavixSearchBar::optionsFor({}, nullptr, nullptr).prefixIcon, ZavixIcons::search);
}

// A hint wider than its line is cut after the last whole term that fits,
// never after a separator; assistive tools still read it whole, and a line
// that grows shows it whole again.
TEST_F(ComponentTest, AHintTooWideForItsLineIsCutAfterAWholeTerm)
{
    const struct {
        QString hint;
        QString room; // the line is made just wide enough for this
        QString shown;
    } cases[] = {
        {u"搜索密码、网站、用户名…"_s, u"搜索密码、网站、用…"_s, u"搜索密码、网站…"_s},
        {u"搜索密码、网站、用户名…"_s, u"搜索密码…"_s, u"搜索密码…"_s},
        {u"Search passwords, sites, usernames…"_s, u"Search passwords, sites, use…"_s, u"Search passwords, sites…"_s},
        // No whole term fits: the line's own cut.
        {u"搜索密码、网站、用户名…"_s, u"搜索…"_s, u"搜索密码、网站、用户名…"_s},
        {u"搜索密码或选择一个条目"_s, u"搜索密码…"_s, u"搜索密码或选择一个条目"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room.toStdString());
        auto* bar = place(new ZavixSearchBar(c.hint, nullptr, [](const QString&) {}));
        QLineEdit* line = bar->lineEdit();
        const int room = line->fontMetrics().horizontalAdvance(c.room) + 4;
        const int around = bar->width() - line->contentsRect().width();
        bar->resize(room + around, bar->height());
        EXPECT_EQ(line->placeholderText(), c.shown);
        EXPECT_EQ(line->accessibleName(), c.hint);

        bar->resize(line->fontMetrics().horizontalAdvance(c.hint) + 8 + around, bar->height());
        EXPECT_EQ(line->placeholderText(), c.hint) << "the whole hint once it fits";
        delete bar;
    }
}

TEST_F(ComponentTest, FieldLabelNamesItsInput)
{
    ZavixInputOptions o;
    o.hint = u"https://"_s;
    o.onChanged = [](const QString&) {};
    auto* input = new ZavixInput(o);
    EXPECT_EQ(input->editor()->accessibleName(), u"https://"_s);
    place(new ZavixField(u"Website"_s, input, u"Used for autofill"_s));
    EXPECT_EQ(a11y(input->editor())->text(QAccessible::Name), u"Website"_s);
}

namespace {

ZavixInputOptions revealableOptions(QList<bool>* heard)
{
    ZavixInputOptions o;
    o.initialValue = u"hunter2"_s;
    o.onChanged = [](const QString&) {};
    o.obscure = true;
    o.revealable = true;
    o.revealName = u"Show password"_s;
    o.concealName = u"Hide password"_s;
    o.onRevealChanged = [heard](bool shown) { heard->append(shown); };
    return o;
}

} // namespace

// The eye of a revealable input: a click or Alt+F8 in the editor shows and
// hides the text, its name says what the next press does, the owner hears of
// each press, and it stays out of the Tab chain.
TEST_F(ComponentTest, RevealableInputTogglesFromItsEyeAndTheKeyboard)
{
    QList<bool> heard;
    auto* input = place(new ZavixInput(revealableOptions(&heard)));
    auto* next = place(new ZavixInput(ZavixInputOptions{.onChanged = [](const QString&) {}}));
    input->resize(300, input->height());
    next->move(20, 120);
    ZavixIconButton* eye = input->revealButton();
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->parentWidget(), input);
    EXPECT_TRUE(eye->isVisible());
    EXPECT_EQ(eye->accessibleName(), u"Show password"_s);
    EXPECT_NE(input->lineEdit()->displayText(), u"hunter2"_s);

    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_FALSE(input->isObscured());
    EXPECT_EQ(input->lineEdit()->displayText(), u"hunter2"_s);
    EXPECT_EQ(eye->accessibleName(), u"Hide password"_s);

    QTest::mouseClick(input->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(input->lineEdit()->hasFocus());
    QTest::keyClick(input->lineEdit(), Qt::Key_F8, Qt::AltModifier);
    EXPECT_TRUE(input->isObscured());
    EXPECT_EQ(eye->accessibleName(), u"Show password"_s);
    EXPECT_EQ(input->text(), u"hunter2"_s) << "the key types nothing";
    EXPECT_EQ(heard, (QList<bool>{true, false}));

    // Tab goes from the editor to the next input, past the eye.
    QTest::keyClick(input->lineEdit(), Qt::Key_Tab);
    EXPECT_TRUE(next->lineEdit()->hasFocus());

    // Changed from outside, the eye follows and the owner is not called.
    input->setObscure(false);
    EXPECT_EQ(eye->accessibleName(), u"Hide password"_s);
    EXPECT_EQ(heard.size(), 2);
}

// A caller with a suffix of its own puts the eye in it and hands it over: the
// eye survives the swap and still works. Without `revealable` there is no
// eye and Alt+F8 shows nothing.
TEST_F(ComponentTest, RevealableInputWithItsOwnSuffixLeavesTheEyeToTheCaller)
{
    QList<bool> heard;
    ZavixInputOptions o = revealableOptions(&heard);
    auto* suffix = new QWidget;
    auto* line = new QHBoxLayout(suffix);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new ZavixIconButton(ZavixIcons::qr, [] {}, u"Scan QR code"_s, 28, false, suffix));
    auto* input = place(new ZavixInput(o));
    line->insertWidget(0, input->revealButton());
    input->setSuffix(suffix);
    input->resize(300, input->height());
    QCoreApplication::processEvents();
    // The suffix is placed at its size with the eye in it.
    EXPECT_EQ(suffix->width(), suffix->sizeHint().width());
    EXPECT_EQ(input->revealButton()->parentWidget(), suffix);
    EXPECT_TRUE(input->revealButton()->isVisible());
    EXPECT_EQ(suffix->parentWidget(), input);
    QTest::mouseClick(input->revealButton(), Qt::LeftButton);
    EXPECT_FALSE(input->isObscured());
    EXPECT_EQ(heard, (QList<bool>{true}));

    ZavixInputOptions plainOptions = revealableOptions(&heard);
    plainOptions.revealable = false;
    auto* plain = place(new ZavixInput(plainOptions));
    EXPECT_EQ(plain->revealButton(), nullptr);
    QTest::mouseClick(plain->lineEdit(), Qt::LeftButton);
    QTest::keyClick(plain->lineEdit(), Qt::Key_F8, Qt::AltModifier);
    EXPECT_TRUE(plain->isObscured());
    EXPECT_EQ(heard.size(), 1);
}
