/*
 * Checks the three places where the generator panel is used: the popover beside a password field,
 * the bottom sheet that replaces it in a narrow window, and the full page with its list of recent
 * copies. The popover reads and writes its field only through two callbacks, so the tests watch a
 * plain line edit to see what it does. Generator and clipboard are fakes placed in the container,
 * and delays run on the fixture's clock, which the test moves by hand. Opening a panel over an
 * empty field sends a request, which the test must answer before a value can appear.
 */
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/generator/password_generator_page.h"
#include "vault_ui/generator/password_generator_panel.h"
#include "vault_ui/vault/password_generator_popover.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/colored_password_text.h"
#include "design_system/components/zavix_icon_button.h"
#include "platform/rx/rx.h"

#include "vault_ui/tests/generator/fake_generator.h"
#include "vault_ui/tests/utils/ui/helper_window.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <QLineEdit>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::FakeGenerator;

// The expected values come from a card of 340 by 360 with 8 kept free to the button and to the
// window's edges.
TEST(PopoverPlacementTest, CardKeepsInsideTheWindowAndFlipsAboveWhenNeeded)
{
    struct Case {
        const char* name;
        QRect button;
        QSize overlay;
        QPoint expected;
    };
    // The first case: the button's right edge is 628, so x is 628 - 340 = 288, and y is 100 + 28 +
    // 8 = 136. Flipping needs both too little room below and at least 8 left above: a button at
    // 376 gives 376 - 360 - 8 = 8 and flips, while one at 300 would give -68 and stays below, even
    // though the card then runs past the window. In the last case the card ends at 496, exactly 8
    // short of 504.
    const Case cases[] = {
        {"below, right edges aligned", {600, 100, 28, 28}, {1000, 800}, {628 - 340, 136}},
        {"pushed in from the left edge", {20, 100, 28, 28}, {1000, 800}, {8, 136}},
        {"pushed in from the right edge", {990, 100, 28, 28}, {1000, 800}, {1000 - 340 - 8, 136}},
        {"flips above near the bottom", {600, 700, 28, 28}, {1000, 800}, {288, 700 - 360 - 8}},
        {"stays below without room above", {600, 300, 28, 28}, {1000, 500}, {288, 336}},
        {"exactly 8 above is enough", {600, 376, 28, 28}, {1000, 600}, {288, 8}},
        {"fits exactly below", {600, 100, 28, 28}, {1000, 100 + 28 + 8 + 360 + 8}, {288, 136}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(popoverCardPosition(c.button, c.overlay), c.expected);
    }
}

// Puts a line edit and a popover side by side in a wide window, over a fake generator and an
// in-memory clipboard.
class PopoverTest : public testing::HelperWindowTest {
protected:
    PopoverTest()
        : container(clock, {rx::overrideWithValue(passwordGeneratorServiceProvider,
                                                  std::shared_ptr<PasswordGeneratorService>(generator)),
                            rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard))})
    {
    }
    void SetUp() override
    {
        // Goes first, so that the base has done its own setup before the window is resized and
        // filled.
        HelperWindowTest::SetUp();
        window.resize(1100, 760);
        field = new QLineEdit(&window);
        field->setGeometry(400, 100, 300, 28);
        // The popover knows the field only through these callbacks: one reads the text on opening,
        // the other takes generated values. Both capture the fixture, which outlives the popover's
        // use in a test.
        popover = new PasswordGeneratorPopover(
            container, [this] { return field->text(); }, [this](const QString& t) { field->setText(t); }, &window);
        popover->setGeometry(710, 100, 28, 28);
        field->show();
        popover->show();
        settle();
    }
    // Without a point the click goes to the middle of the widget. QPoint(0, 0) counts as null too,
    // so the top left corner itself cannot be asked for.
    void click(QWidget* w, QPoint at = {})
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
        settle();
    }

    // Fails the open requests and lets their coroutines finish while the container and the widgets
    // are still there.
    void TearDown() override
    {
        generator->endAll();
        settle();
    }

    // This and clipboard must stay above container, since its initializer copies both pointers.
    std::shared_ptr<FakeGenerator> generator = std::make_shared<FakeGenerator>();
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    rx::Container container;
    QLineEdit* field = nullptr;
    PasswordGeneratorPopover* popover = nullptr;
};

TEST_F(PopoverTest, EmptyFieldTakesEveryGeneratedValue)
{
    click(popover->gear());
    ASSERT_TRUE(popover->isOpen());
    ASSERT_NE(popover->panel(), nullptr);
    EXPECT_TRUE(popover->panel()->isCompact());
    EXPECT_TRUE(popover->gear()->isActive());
    ASSERT_EQ(generator->calls.size(), 1u);
    generator->answer(0, u"generated-1"_s);
    settle();
    EXPECT_EQ(field->text(), u"generated-1"_s);
    // With the card still open a second value replaces the first, although the field is no longer
    // empty: it is the state at opening that decides whether the panel generates by itself.
    click(popover->panel()->regenerateButton());
    generator->answer(1, u"generated-2"_s);
    settle();
    EXPECT_EQ(field->text(), u"generated-2"_s);
}

// Opening over a filled field must not cost the user the password in it: the text is taken over as
// the panel's initial value and no request goes out.
TEST_F(PopoverTest, FilledFieldIsLeftUntilTheUserGenerates)
{
    field->setText(u"mine"_s);
    click(popover->gear());
    ASSERT_NE(popover->panel(), nullptr);
    EXPECT_TRUE(generator->calls.empty());
    EXPECT_EQ(popover->panel()->output(), u"mine"_s);
    EXPECT_EQ(field->text(), u"mine"_s);
}

// A masked field's value stays masked in the generator until revealed; a
// shown field's value is shown.
TEST_F(PopoverTest, AMaskedFieldsValueIsMaskedInTheGeneratorUntilRevealed)
{
    bool masked = true;
    // Asked through a callback and not stored as a flag, so a change made between two openings is
    // seen by the second.
    popover->setFieldMasked([&masked] { return masked; });
    field->setText(u"mine-secret"_s);
    click(popover->gear());
    ASSERT_NE(popover->panel(), nullptr);
    auto* text = popover->panel()->findChild<ColoredPasswordText*>();
    ASSERT_NE(text, nullptr);
    // One bullet for each of the 11 characters of "mine-secret".
    EXPECT_EQ(text->value(), QString(11, QChar(0x2022)));
    ASSERT_NE(popover->panel()->revealButton(), nullptr);
    click(popover->panel()->revealButton());
    // Read through the same pointer as before: revealing changes the text in place and does not
    // build a new widget.
    EXPECT_EQ(text->value(), u"mine-secret"_s);
    popover->closeCard();
    settle();

    masked = false;
    click(popover->gear());
    ASSERT_NE(popover->panel(), nullptr);
    EXPECT_EQ(popover->panel()->findChild<ColoredPasswordText*>()->value(), u"mine-secret"_s);
    // A value that is already readable gets no reveal button.
    EXPECT_EQ(popover->panel()->revealButton(), nullptr);
}

TEST_F(PopoverTest, GearAndOutsideTapCloseAndEachOpeningIsFresh)
{
    click(popover->gear());
    // Turns null when the panel is destroyed, which is how the test below tells a closed card from
    // one that is only hidden.
    QPointer<PasswordGeneratorPanel> first = popover->panel();
    ASSERT_TRUE(first);
    // The gear sits under the transparent layer: the press reaches the layer,
    // which closes the card as the gear would.
    click(host->layers().last(), QPoint(10, 700));
    EXPECT_FALSE(popover->isOpen());
    EXPECT_FALSE(popover->gear()->isActive());
    // An empty field also shows that closing with the request still open wrote nothing into it.
    EXPECT_TRUE(field->text().isEmpty());  // the tap reached nothing beneath
    EXPECT_FALSE(first);
    popover->toggle();
    settle();
    ASSERT_TRUE(popover->isOpen());
    // The count of openings goes into the panel's object name, so the second opening is known to
    // be a new panel.
    EXPECT_EQ(popover->openings(), 2);
    EXPECT_EQ(popover->panel()->objectName(), u"gen-panel-2"_s);
    popover->toggle();
    settle();
    EXPECT_FALSE(popover->isOpen());
}

TEST_F(PopoverTest, PhoneLayoutOpensASheetAfterTheKeyboardGoes)
{
    window.resize(420, 800);
    field->setGeometry(10, 100, 300, 28);
    popover->setGeometry(320, 100, 28, 28);
    settle();
    field->setFocus();
    click(popover->gear());
    // The field loses the focus at once, while the sheet waits, so that an on-screen keyboard has
    // time to go before the sheet is laid out.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(host->findChild<MobileSheet*>(), nullptr);
    // The delay is 120 on the test's clock: at 119 there is no sheet yet, and one more step brings
    // it.
    clock.advance(119);
    settle();
    EXPECT_EQ(host->findChild<MobileSheet*>(), nullptr);
    clock.advance(1);
    settle();
    MobileSheet* sheet = host->findChild<MobileSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), std::optional<QString>(u"Password generator"_s));
    // isOpen() speaks of the card only and stays false for the sheet, although panel() returns the
    // sheet's panel.
    EXPECT_FALSE(popover->isOpen());
    ASSERT_NE(popover->panel(), nullptr);
    EXPECT_EQ(popover->panel()->objectName(), u"gen-sheet-1"_s);
    // The sheet may take at most 9/16 of the window's height, here 450 of 800.
    EXPECT_LE(sheet->height(), int(800 * 9.0 / 16.0));
}

// Uses the same fixture under its own name. The popover is in the window too, but stays closed and
// sends nothing, so call 0 belongs to the page.
class GeneratorPageTest : public PopoverTest {};

TEST_F(GeneratorPageTest, RecentlyCopiedMovesToFrontAndKeepsFive)
{
    auto* page = new PasswordGeneratorPage(container, &window);
    page->setGeometry(window.rect());
    page->show();
    settle();
    ASSERT_NE(page->panel(), nullptr);
    ASSERT_NE(page->panel()->copyButton(), nullptr);
    generator->answer(0, u"p-0"_s);
    settle();
    click(page->panel()->copyButton());
    EXPECT_EQ(clipboard->text(), std::optional<QString>(u"p-0"_s));
    EXPECT_EQ(page->recentlyCopied(), QStringList{u"p-0"_s});
    // Copying the value at the top again must not list it twice.
    page->copy(u"p-0"_s);
    settle();
    EXPECT_EQ(page->recentlyCopied(), QStringList{u"p-0"_s});
    // With p-0 this makes six different values for five places, so the oldest one, p-0, drops out.
    for (int i = 1; i <= 5; ++i) {
        page->copy(u"p-%1"_s.arg(i));
        settle();
    }
    EXPECT_EQ(page->recentlyCopied(), (QStringList{u"p-5"_s, u"p-4"_s, u"p-3"_s,
                                                   u"p-2"_s, u"p-1"_s}));
    // p-3 is already in the list: it moves from the middle to the front, and nothing drops out for
    // it.
    page->copy(u"p-3"_s);
    settle();
    EXPECT_EQ(page->recentlyCopied().first(), u"p-3"_s);
    EXPECT_EQ(page->recentlyCopied().size(), 5);
    // An empty text is not a password and must not take a place in the list.
    page->copy(QString());
    settle();
    EXPECT_EQ(page->recentlyCopied().size(), 5);
}

// A recent password copied again moves to the top as it is: its row and the
// other rows are kept, not made again (with their hover and focus).
TEST_F(GeneratorPageTest, ARecentRowCopiedAgainMovesToTheTopAsItIs)
{
    auto* page = new PasswordGeneratorPage(container, &window);
    page->setGeometry(window.rect());
    page->show();
    settle();
    ASSERT_NE(page->panel()->copyButton(), nullptr);
    generator->answer(0, u"p-0"_s);
    settle();
    click(page->panel()->copyButton());
    click(page->panel()->regenerateButton());
    generator->answer(1, u"p-1"_s);
    settle();
    click(page->panel()->copyButton());
    ASSERT_EQ(page->recentlyCopied(), (QStringList{u"p-1"_s, u"p-0"_s}));
    // The rows' copy buttons, top to bottom.
    const auto copies = [page] {
        QList<QPointer<ZavixIconButton>> out;
        for (ZavixIconButton* b : page->findChildren<ZavixIconButton*>())
            if (b->accessibleName() == u"Copy password"_s && b->isVisible())
                out << b;
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        return out;
    };
    // QPointers to the widgets themselves, so that the comparison after the click tells a moved
    // row from a new one with the same text.
    const QList<QPointer<ZavixIconButton>> before = copies();
    ASSERT_EQ(before.size(), 2);
    // The lower row, p-0, is the older copy; clicking the upper one would change nothing in the
    // order.
    testing::clickThroughWindow(before[1]);
    settle();
    EXPECT_EQ(page->recentlyCopied(), (QStringList{u"p-0"_s, u"p-1"_s}));
    EXPECT_EQ(clipboard->text(), std::optional<QString>(u"p-0"_s));
    const QList<QPointer<ZavixIconButton>> after = copies();
    ASSERT_EQ(after.size(), 2);
    // The same two buttons with their places swapped: rebuilt rows would leave these pointers null
    // or different.
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(after[1], before[0]);
}

TEST(RecentCopiesTest, PushRules)
{
    // Works on a bare list without a page: after a and b it is b, a; pushing a again takes out the
    // old entry and puts it in front, giving a, b.
    QStringList list;
    pushRecentCopy(list, u"a"_s);
    pushRecentCopy(list, u"b"_s);
    pushRecentCopy(list, u"a"_s);
    EXPECT_EQ(list, (QStringList{u"a"_s, u"b"_s}));
}

} // namespace
} // namespace pelmora::ui
