// Inputs, the search bar and field labels, driven with real events.
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/tests/component_fixture.h"

#include <QPlainTextEdit>
#include <QFontMetricsF>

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
