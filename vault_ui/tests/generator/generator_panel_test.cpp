/*
 * Checks the rules that turn generator settings into a request, then drives a real panel over a
 * fake generator whose replies the test gives by hand. A click or key on the panel becomes an
 * entry in generator->calls; the test answers or refuses it by index, and the result is read from
 * the panel's output and from the list that its onGenerated callback fills. A settle() has to
 * stand between an action and the expectations on it, since requests and replies travel through
 * coroutines. Because a request stays open until it is answered, tests can put replies out of
 * order, or deliver one after the panel is gone.
 */
#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/generator/generator_settings.h"
#include "vault_ui/generator/password_generator_panel.h"

#include "app_core/services/common/service_providers.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/components/zavix_toggle.h"
#include "platform/memory/wipe_text.h"
#include "platform/rx/rx.h"

#include "vault_ui/tests/generator/fake_generator.h"
#include "vault_ui/tests/utils/ui/helper_window.h"
#include "vault_ui/tests/utils/ui/real_input.h"
#include "vault_ui/tests/utils/ui/planted_secret.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::FakeGenerator;

// ---- The settings rules

TEST(GeneratorSettingsTest, LastClassCannotBeSwitchedOff)
{
    // Fresh settings have all four classes on, so three can go and the fourth is refused. The
    // return value says whether anything changed, which is what tells a caller if a new password
    // is due.
    GeneratorSettings s;
    EXPECT_TRUE(toggleCharClass(s, CharClass::symbols, false));
    EXPECT_TRUE(toggleCharClass(s, CharClass::digits, false));
    EXPECT_TRUE(toggleCharClass(s, CharClass::uppercase, false));
    EXPECT_FALSE(toggleCharClass(s, CharClass::lowercase, false));
    EXPECT_TRUE(s.lowercase);
    EXPECT_FALSE(toggleCharClass(s, CharClass::lowercase, true));  // already on: no change
    EXPECT_TRUE(toggleCharClass(s, CharClass::digits, true));
    EXPECT_TRUE(toggleCharClass(s, CharClass::lowercase, false));  // another is on now
}

// One settings object passes through all three modes, so values meant for one mode are still set
// while another builds its request.
TEST(GeneratorSettingsTest, RequestByMode)
{
    GeneratorSettings s;
    s.symbols = false;
    s.avoidAmbiguous = true;
    s.length = 64;
    s.mode = GeneratorMode::pin;
    s.pinLength = 10;
    // The PIN request takes its length from pinLength (10) and not from length (64), and drops the
    // avoidAmbiguous that is still on.
    const auto pin = std::get<PasswordGenOptions>(generatorRequestFor(s));
    EXPECT_EQ(pin.length, 10);
    EXPECT_TRUE(pin.digits);
    EXPECT_FALSE(pin.lowercase || pin.uppercase || pin.symbols || pin.avoidAmbiguous);
    EXPECT_FALSE(pin.customCharset.has_value());

    s.mode = GeneratorMode::passphrase;
    s.wordCount = 8;
    // An empty separator is a valid choice and must reach the request as it is, not be replaced by
    // a default.
    s.separator = QString();
    EXPECT_EQ(std::get<PassphraseGenOptions>(generatorRequestFor(s)),
              (PassphraseGenOptions{8, QString(), false, true}));

    // Back in random mode the length of 64 and both flags are as they were set at the start:
    // building requests for the other modes did not alter them.
    s.mode = GeneratorMode::random;
    const auto random = std::get<PasswordGenOptions>(generatorRequestFor(s));
    EXPECT_EQ(random.length, 64);
    EXPECT_FALSE(random.symbols);
    EXPECT_TRUE(random.avoidAmbiguous);
}

// Two separate rules are held here: what goes into a request, and when typing is enough to cause
// one. A set of blanks alone counts as no set, but a blank beside other characters belongs to the
// set and is kept.
TEST(GeneratorSettingsTest, CustomSetIsSentAsTypedOrNotAtAll)
{
    struct Case {
        bool use;
        const char* text;
        std::optional<QString> sent;
    };
    const Case cases[] = {
        {true, "ab ", u"ab "_s},
        {true, "   ", std::nullopt},
        {true, "", std::nullopt},
        {true, "x", u"x"_s},  // too short to trigger, still sent when another control asks
        {false, "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GeneratorSettings s;
        s.useCustomCharset = c.use;
        s.customCharset = QString::fromUtf8(c.text);
        EXPECT_EQ(std::get<PasswordGenOptions>(generatorRequestFor(s)).customCharset, c.sent);
    }
    // Blanks around the text do not count towards the two characters needed: "ab " has two and
    // passes, while " a " is three long but has only one.
    EXPECT_TRUE(customCharsetUsable(u"ab "_s));
    EXPECT_FALSE(customCharsetUsable(u" a "_s));
    EXPECT_EQ(clampScore(7), 4);
    EXPECT_EQ(clampScore(-1), 0);
    // A half goes up, so 20.5 gives 21; rounding halves to the even number would give 20.
    EXPECT_EQ(roundSliderValue(20.4), 20);
    EXPECT_EQ(roundSliderValue(20.5), 21);
}

// ---- The panel over a generator the test answers

class GeneratorPanelTest : public testing::HelperWindowTest {
protected:
    // The container hands out the fake wherever the panel asks for the generator service. The cast
    // to the base type makes the value match the provider's type.
    GeneratorPanelTest()
        : container(clock, {rx::overrideWithValue(passwordGeneratorServiceProvider,
                                                  std::shared_ptr<PasswordGeneratorService>(generator))})
    {
    }

    // Builds and shows a panel as a child of the window, then settles so that its opening request,
    // or the scoring of an initial password, has reached the fake. A second call only repoints the
    // panel member: the earlier panel stays in the window with its requests, so call indexes go on
    // counting across both.
    PasswordGeneratorPanel* make(const QString& initial = QString(), std::function<void(const QString&)> onCopy = {},
                                 bool maskInitial = false)
    {
        PasswordGeneratorPanelConfig config;
        // Left unset for an empty text, since having an initial password is what makes the panel
        // score instead of generate on opening.
        if (!initial.isEmpty())
            config.initialPassword.emplace(initial);
        config.maskInitial = maskInitial;
        config.onCopy = std::move(onCopy);
        // Records each value the panel reports, in order, so a test can tell a dropped reply from
        // one that was reported and then overwritten.
        config.onGenerated = [this](const QString& t) { generated.append(t); };
        panel = new PasswordGeneratorPanel(container, config, &window);
        panel->setGeometry(10, 10, 520, 420);
        panel->show();
        settle();
        return panel;
    }
    void click(QWidget* w)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    // Ends the open requests while the window and the container still exist, then settles so that
    // the waiting coroutines can run to their end. Answered calls stay in the fake's list and are
    // failed too, so this relies on a completer putting up with a second outcome.
    void TearDown() override
    {
        generator->endAll();
        settle();
    }

    // Must be declared before container, whose initializer copies this pointer; members are
    // initialized in the order of their declaration.
    std::shared_ptr<FakeGenerator> generator = std::make_shared<FakeGenerator>();
    rx::Container container;
    // Owned by the window as its parent. A test may delete it early, since a Qt child takes itself
    // off its parent's list.
    PasswordGeneratorPanel* panel = nullptr;
    QStringList generated;
};

TEST_F(GeneratorPanelTest, OpensWithOneGeneratedValue)
{
    make();
    ASSERT_EQ(generator->calls.size(), 1u);
    EXPECT_EQ(generator->options(0), PasswordGenOptions{});
    EXPECT_EQ(generator->options(0).length, 20);
    // Nothing is shown while the request is open; the text appears only with the reply.
    EXPECT_TRUE(panel->output().isEmpty());
    generator->answer(0, u"first-value"_s, 9);
    settle();
    EXPECT_EQ(panel->output(), u"first-value"_s);
    EXPECT_EQ(panel->score(), 4);  // clamped
    EXPECT_EQ(generated, QStringList{u"first-value"_s});
}

TEST_F(GeneratorPanelTest, OnlyTheNewestReplyShows)
{
    make();
    generator->answer(0, u"start"_s);
    settle();
    panel->slider()->setFocus();
    // From the default of 20 the three keys ask for 21, 22 and 23, which are calls 1 to 3; call 0
    // was the opening one.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(panel->slider(), Qt::Key_Right);
    settle();
    ASSERT_EQ(generator->calls.size(), 4u);  // one request per step
    EXPECT_EQ(generator->options(3).length, 23);
    // Replies come back out of order: the newest first, then the older ones.
    generator->answer(3, u"len-23"_s);
    generator->answer(1, u"len-21"_s);
    generator->answer(2, u"len-22"_s);
    settle();
    EXPECT_EQ(panel->output(), u"len-23"_s);
    // The two late replies are neither shown nor reported: a report of "len-21" would put an
    // outdated password into whatever listens to the callback.
    EXPECT_EQ(generated, (QStringList{u"start"_s, u"len-23"_s}));
}

TEST_F(GeneratorPanelTest, LastClassStaysTickedAndKeepsTheOutput)
{
    make();
    generator->answer(0, u"kept"_s);
    settle();
    click(panel->classBox(CharClass::symbols));
    click(panel->classBox(CharClass::digits));
    click(panel->classBox(CharClass::uppercase));
    // One opening request and one for each of the three boxes. Those three are left unanswered, so
    // "kept" is still the newest value that arrived.
    ASSERT_EQ(generator->calls.size(), 4u);
    // The refused click must leave no trace: no request, and the box still ticked, although a
    // checkbox clicked by hand would be expected to flip.
    click(panel->classBox(CharClass::lowercase));
    EXPECT_EQ(generator->calls.size(), 4u);
    EXPECT_TRUE(panel->classBox(CharClass::lowercase)->value());
    EXPECT_FALSE(panel->classBox(CharClass::symbols)->value());
    EXPECT_EQ(panel->output(), u"kept"_s);
}

TEST_F(GeneratorPanelTest, PinAsksForDigitsOnlyAndLeavesTheClassesAlone)
{
    make();
    click(panel->classBox(CharClass::symbols));
    panel->setMode(GeneratorMode::pin);
    settle();
    // This refers into the fake's vector, so it may be read only until the next request is added:
    // the switch back to random below can move the elements.
    const PasswordGenOptions& pin = generator->options(generator->calls.size() - 1);
    EXPECT_EQ(pin.length, 6);
    EXPECT_TRUE(pin.digits);
    EXPECT_FALSE(pin.lowercase || pin.uppercase || pin.symbols);
    panel->setMode(GeneratorMode::random);
    settle();
    // The class boxes exist only in random mode, so they are looked up again after the switch.
    // Symbols is still off and digits on: the PIN's digits-only request was not written back into
    // the settings.
    ASSERT_NE(panel->classBox(CharClass::symbols), nullptr);
    EXPECT_FALSE(panel->classBox(CharClass::symbols)->value());
    EXPECT_TRUE(panel->classBox(CharClass::digits)->value());
}

TEST_F(GeneratorPanelTest, ModeMenuAndRepeatedChoicesRegenerate)
{
    window.resize(1100, 700);
    make();
    click(panel->modePill());
    auto rows = host->findChildren<ZavixMenuRow*>();
    ASSERT_EQ(rows.size(), 3);
    click(rows[1]);
    EXPECT_EQ(panel->mode(), GeneratorMode::passphrase);
    // Later counts are relative to this one: the first chip again makes +1, the last chip +2, and
    // the same mode set again +3.
    const size_t afterMode = generator->calls.size();
    EXPECT_EQ(std::get<PassphraseGenOptions>(generator->calls.back().request),
              (PassphraseGenOptions{5, u"."_s, false, true}));
    // The selected chip and the current mode chosen again still generate.
    ASSERT_EQ(panel->separatorChips().size(), 5);
    EXPECT_TRUE(panel->separatorChips()[0]->isSelected());
    click(panel->separatorChips()[0]);
    EXPECT_EQ(generator->calls.size(), afterMode + 1);
    click(panel->separatorChips()[4]);
    // The last chip stands for no separator at all, sent as an empty string.
    EXPECT_EQ(std::get<PassphraseGenOptions>(generator->calls.back().request).separator, QString());
    EXPECT_TRUE(panel->separatorChips()[4]->isSelected());
    EXPECT_FALSE(panel->separatorChips()[0]->isSelected());
    panel->setMode(GeneratorMode::passphrase);
    settle();
    EXPECT_EQ(generator->calls.size(), afterMode + 3);
}

// A type chosen from the keyboard leaves the focus on the type control: its
// row takes the new type in place while the rows of the old type go.
TEST_F(GeneratorPanelTest, ATypeChosenFromTheKeyboardKeepsTheFocusOnTheTypeControl)
{
    window.resize(1100, 700);
    make();
    // A QPointer turns null if the control is destroyed, so a rebuilt control shows up as a failed
    // check instead of a dangling pointer.
    const QPointer<GeneratorModePill> pill = panel->modePill();
    // Tabs until the control has the focus, however many stops come before it. The limit of 30
    // keeps a control that cannot be reached from hanging the test; the check after the loop
    // reports it.
    for (int i = 0; i < 30 && QApplication::focusWidget() != pill; ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), pill);
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    // Up from the menu's start is its last type.
    testing::pressKey(&window, Qt::Key_Up);
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    ASSERT_EQ(panel->mode(), GeneratorMode::pin);
    ASSERT_FALSE(pill.isNull()) << "the type control was made again";
    EXPECT_EQ(panel->modePill(), pill);
    EXPECT_EQ(QApplication::focusWidget(), pill);
    // Since the widget is kept, its accessible name has to be updated in place, or a screen reader
    // would go on announcing the old type.
    EXPECT_EQ(pill->accessibleName(), generatorModeLabel(panel, GeneratorMode::pin));
    EXPECT_EQ(panel->classBox(CharClass::symbols), nullptr) << "the random type's rows went";

    // The same control opens the menu again.
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    // Two steps down end on the second row, passphrase, the same row the mouse test picks as
    // rows[1].
    testing::pressKey(&window, Qt::Key_Down);
    testing::pressKey(&window, Qt::Key_Down);
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    EXPECT_EQ(panel->mode(), GeneratorMode::passphrase);
    EXPECT_EQ(QApplication::focusWidget(), pill);
    EXPECT_EQ(panel->separatorChips().size(), 5);
}

TEST_F(GeneratorPanelTest, CustomSetWaitsForTwoCharactersAndIsSentUntrimmed)
{
    make();
    // Taken after opening, so that only the requests caused by the custom set are counted.
    const size_t start = generator->calls.size();
    click(panel->customToggle());
    EXPECT_TRUE(panel->settings().useCustomCharset);
    EXPECT_EQ(generator->calls.size(), start);  // empty field: nothing asked
    ASSERT_TRUE(panel->customInput()->isVisible());
    QTest::keyClicks(panel->customInput()->lineEdit(), u"a"_s);
    settle();
    EXPECT_EQ(generator->calls.size(), start);
    // Keys arrive one at a time and each edit is judged by itself. The blank adds nothing to the
    // usable count but does change the set, so it asks again.
    QTest::keyClicks(panel->customInput()->lineEdit(), u"b "_s);
    settle();
    ASSERT_EQ(generator->calls.size(), start + 2);  // "ab" asked, then "ab " asked
    EXPECT_EQ(generator->options(generator->calls.size() - 1).customCharset, std::optional<QString>(u"ab "_s));
}

TEST_F(GeneratorPanelTest, EmptyCustomSetFallsBackToTheClasses)
{
    make();
    click(panel->customToggle());
    // Switching the custom set on with an empty field asks for nothing, so a second control is
    // used to force a request. It must go out without a custom set, or the generator would have no
    // characters to draw from.
    click(panel->ambiguousToggle());
    EXPECT_FALSE(generator->options(generator->calls.size() - 1).customCharset.has_value());
    EXPECT_TRUE(generator->options(generator->calls.size() - 1).avoidAmbiguous);
}

// A password handed in goes to evaluateScore and not to generate, and it is not reported through
// the callback, because nothing was generated.
TEST_F(GeneratorPanelTest, InitialPasswordIsScoredNotReplaced)
{
    make(u"existing-secret"_s);
    EXPECT_TRUE(generator->calls.empty());
    EXPECT_EQ(panel->output(), u"existing-secret"_s);
    ASSERT_EQ(generator->scored.size(), 1u);
    EXPECT_EQ(generator->scored[0], u"existing-secret"_s);
    generator->scores[0].complete(2);
    settle();
    EXPECT_EQ(panel->score(), 2);
    EXPECT_TRUE(generated.isEmpty());
    click(panel->regenerateButton());
    // Index 0 is the regenerate click here, as opening made no request.
    generator->answer(0, u"fresh"_s);
    settle();
    EXPECT_EQ(generated, QStringList{u"fresh"_s});
}

// The refusal is thrown out of the awaited call inside the panel. It must leave text and score
// together as they were, and report nothing.
TEST_F(GeneratorPanelTest, FailedRequestKeepsWhatIsShown)
{
    make();
    generator->answer(0, u"good"_s, 3);
    settle();
    click(panel->regenerateButton());
    generator->refuse(1);
    settle();
    EXPECT_EQ(panel->output(), u"good"_s);
    EXPECT_EQ(panel->score(), 3);
    EXPECT_EQ(generated.size(), 1);
}

TEST_F(GeneratorPanelTest, CopyButtonOnlyWithACopyCallback)
{
    make();
    EXPECT_EQ(panel->copyButton(), nullptr);
    QString copied;
    make(QString(), [&](const QString& t) { copied = t; });
    // The first panel's request is still open at index 0, so the second panel's is found as the
    // last one.
    generator->answer(generator->calls.size() - 1, u"to-copy"_s);
    settle();
    ASSERT_NE(panel->copyButton(), nullptr);
    click(panel->copyButton());
    EXPECT_EQ(copied, u"to-copy"_s);
}

TEST_F(GeneratorPanelTest, ANarrowPanelWrapsItsOptionsInsteadOfCuttingThem)
{
    window.resize(800, 600);
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        setZh(zh);
        make();
        // Going back to 600 checks that the wrapping is undone, not only applied.
        const struct {
            int width;
            bool oneLine;
        } widths[] = {{600, true}, {342, false}, {600, true}};  // a phone's page column, and back
        for (const auto& w : widths) {
            SCOPED_TRACE(w.width);
            panel->resize(w.width, 420);
            settle();
            // Must hold at 600 as well: a minimum that grew with the wide arrangement would stop a
            // layout from narrowing the panel again.
            EXPECT_LE(panel->minimumSizeHint().width(), 342);
            const CharClass classes[] = {CharClass::symbols, CharClass::digits, CharClass::uppercase,
                                         CharClass::lowercase};
            for (CharClass c : classes) {
                const QRect box(panel->classBox(c)->mapTo(panel, QPoint(0, 0)), panel->classBox(c)->size());
                // QRect::right() is the last column inside the box, so in a panel 342 wide the
                // greatest allowed value is 341.
                EXPECT_LE(box.right(), panel->width() - 1);
                EXPECT_GE(box.left(), 0);
            }
            const int firstRow = panel->classBox(CharClass::symbols)->mapTo(panel, QPoint(0, 0)).y();
            const int lastBox = panel->classBox(CharClass::lowercase)->mapTo(panel, QPoint(0, 0)).y();
            // The first and last box share a y only when all fit on one line; at 342 the last one
            // has moved to a lower line.
            EXPECT_EQ(firstRow == lastBox, w.oneLine);
        }
        // Removed before the next language, so that its panel is built afresh and does not share
        // the window with this one.
        delete panel;
        settle();
    }
}

TEST_F(GeneratorPanelTest, ReplyAfterThePanelWentIsDropped)
{
    make();
    delete panel;
    panel = nullptr;
    // The fake's coroutine still resumes and finishes; what must not happen is a call back into
    // the deleted panel or a report of the value.
    generator->answer(0, u"late"_s);
    settle();
    EXPECT_TRUE(generated.isEmpty());
}

// A value the panel opened with (from a masked field, so nothing else shows
// it) is wiped when the panel goes, once its score is in.
TEST_F(GeneratorPanelTest, TheInitialPasswordIsWipedWhenThePanelGoes)
{
    const core::testing::Planted planted = core::testing::plantShort(15);
    QString initial = testing::plantedText(planted);
    make(initial, {}, true);
    // The test's own copy has to go first, or the search at the end could find that one and blame
    // the panel.
    wipeString(initial);
    ASSERT_EQ(generator->scores.size(), 1u);
    generator->scored.clear(); // the fake's own record, not the panel's
    // Until it is answered, the scoring coroutine holds the password as its parameter, so the text
    // could not be gone from memory yet.
    generator->scores[0].complete(3);
    settle();

    delete panel;
    panel = nullptr;
    settle();
    // Empty when nothing was found; otherwise the text serves as the failure message.
    const std::string where = testing::whereLeft(planted);
    EXPECT_TRUE(where.empty()) << where;
}

// The slider is the focus stop of its row: assistive tools read the count
// beside it, in the window's language, and hear it change with the keys.
TEST_F(GeneratorPanelTest, SliderIsNamedByItsCountInBothLanguages)
{
    struct Case {
        bool zh;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {false, "20 characters", "21 characters"},
        {true, "20 个字符", "21 个字符"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Set before the panel is made, so that its labels are built in this language.
        setZh(c.zh);
        make();
        ZavixSlider* slider = panel->slider();
        ASSERT_NE(slider, nullptr);
        // Fetched once and read again after the key, as an assistive tool would do: the name has
        // to follow the value on the same interface.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slider);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.before));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        settle();
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.after));
        ASSERT_NE(face->valueInterface(), nullptr);
        EXPECT_EQ(face->valueInterface()->currentValue().toDouble(), 21.0);
        // Its pending replies end with the test's.
        panel->hide();
    }
}

} // namespace
} // namespace pelmora::ui
