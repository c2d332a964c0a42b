// Components under the theme of wherever they are, driven with real events.
#include "design_system/components/zavix_card.h"
#include "design_system/tests/component_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using pelmora::testing::ComponentTest;

namespace {

// The colour a component painted at a point, as it would reach the screen.
QColor paintedAt(QWidget* w, QPoint at)
{
    // grab() renders the widget and its children off-screen. pixelColor() counts device pixels, so
    // the point matches widget coordinates at a device pixel ratio of 1.
    return w->grab().toImage().pixelColor(at);
}

// A shown window of its own with a theme.
struct ThemedWindow {
    // The theme is installed before the window is shown, so its first paint already has the right
    // scheme.
    explicit ThemedWindow(ZavixBrightness b) : theme(b)
    {
        theme.install(&window);
        window.resize(300, 200);
        window.show();
    }
    // Declared before window, so the window and the cards it owns are destroyed first, while their
    // theme is still alive.
    Theme theme;
    QWidget window;
};

} // namespace

TEST_F(ComponentTest, ComponentsPaintWithTheThemeOfWhereverTheyAre)
{
    // Each case ends with the card somewhere; it must paint that place's surface.
    enum class Ends { dark, light };
    struct Case {
        const char* name;
        // Returns the card to check, which need not be a direct child of either window.
        std::function<ZavixCard*(ThemedWindow& light, ThemedWindow& dark)> arrange;
        Ends ends;
    };
    const Case cases[] = {
        {"created in a dark window",
         [](ThemedWindow&, ThemedWindow& dark) { return new ZavixCard(nullptr, false, 12, &dark.window); },
         Ends::dark},
        {"created alone, then put into a dark window",
         [](ThemedWindow&, ThemedWindow& dark) {
             // The card starts with no parent and so outside both themed windows; it can learn of
             // the dark theme only through the later setParent().
             auto* card = new ZavixCard(nullptr);
             card->setParent(&dark.window);
             return card;
         },
         Ends::dark},
        {"moved from a light window into a dark one",
         [](ThemedWindow& light, ThemedWindow& dark) {
             auto* card = new ZavixCard(nullptr, false, 12, &light.window);
             // Shown before the move, so the card has already been visible under the light theme
             // when its parent changes. setParent() hides it, and the loop below shows it again.
             card->show();
             card->setParent(&dark.window);
             return card;
         },
         Ends::dark},
        {"moved inside a plain container",
         [](ThemedWindow& light, ThemedWindow& dark) {
             auto* box = new QWidget(&light.window);
             auto* card = new ZavixCard(nullptr, false, 12, box);
             box->show();
             // Qt sends the ParentChange event to box and not to the card inside it, so this case
             // covers a card whose own parent never changes.
             box->setParent(&dark.window);
             // setParent() hid the box. Without this second show the card would stay invisible,
             // whatever is called on the card itself.
             box->show();
             return card;
         },
         Ends::dark},
        {"inside a card moved into a dark window",
         [](ThemedWindow& light, ThemedWindow& dark) {
             auto* inner = new ZavixCard(nullptr);
             // The inner card is handed to the outer one and is the one returned, so the new theme
             // has to reach a card nested in a card that moved.
             auto* outer = new ZavixCard(inner, false, 12, &light.window);
             outer->setParent(&dark.window);
             outer->resize(200, 150);
             outer->show();
             return inner;
         },
         Ends::dark},
        {"its window switches to dark",
         [](ThemedWindow& light, ThemedWindow&) {
             auto* card = new ZavixCard(nullptr, false, 12, &light.window);
             // No widget moves here; the theme of the light window changes in place, so the
             // expected end is dark.
             light.theme.setBrightness(ZavixBrightness::dark);
             return card;
         },
         Ends::dark},
        {"its dark window switches to light",
         [](ThemedWindow&, ThemedWindow& dark) {
             auto* card = new ZavixCard(nullptr, false, 12, &dark.window);
             dark.theme.setBrightness(ZavixBrightness::light);
             return card;
         },
         Ends::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both windows are rebuilt for each case, since a case may switch a theme or leave widgets
        // behind. The windows own the cards and delete them at the end of the turn.
        ThemedWindow light(ZavixBrightness::light);
        ThemedWindow dark(ZavixBrightness::dark);
        ZavixCard* card = c.arrange(light, dark);
        card->resize(80, 60);
        card->show();
        waitAnimations(200); // a visible card cross-fades a theme change
        const ZavixColorScheme& expected =
            c.ends == Ends::dark ? ZavixColorScheme::dark() : ZavixColorScheme::light();
        // light() and dark() each return the same static object on every call, so equal addresses
        // prove which scheme is in use.
        EXPECT_EQ(&card->scheme(), &expected);
        // (40, 30) is the middle of the 80 by 60 card, well away from its edges.
        EXPECT_EQ(paintedAt(card, QPoint(40, 30)), expected.surface);
    }
}

TEST_F(ComponentTest, AThemeSwitchCrossFadesACardFromWhatIsOnScreen)
{
    auto* card = place(new ZavixCard(nullptr));
    card->resize(80, 60);
    // These are opaque white and a dark blue, far enough apart for a blend to differ from both.
    const QColor light = ZavixColorScheme::light().surface;
    const QColor dark = ZavixColorScheme::dark().surface;
    theme_.setBrightness(ZavixBrightness::dark);
    EXPECT_EQ(paintedAt(card, QPoint(40, 30)), light); // the fade starts where it was
    waitAnimations(40);
    // The colour is read straight after the turn, with no wait between. A jump to either end would
    // give exactly light or dark, so a colour unlike both shows that the fade went on from the
    // blend.
    theme_.setBrightness(ZavixBrightness::light); // turns back half-way
    const QColor turned = paintedAt(card, QPoint(40, 30));
    EXPECT_NE(turned, light);
    EXPECT_NE(turned, dark);
    waitAnimations(200);
    EXPECT_EQ(paintedAt(card, QPoint(40, 30)), light);
}

TEST_F(ComponentTest, ADestroyedThemeLeavesItsComponentsOnTheLightScheme)
{
    // The window and its card outlive the theme, which is destroyed at the end of the inner block.
    QWidget window;
    auto* card = new ZavixCard(nullptr, false, 12, &window);
    {
        Theme dark(ZavixBrightness::dark);
        // The card existed before the theme, so install() has to reach widgets already in the
        // window.
        dark.install(&window);
        EXPECT_EQ(&card->scheme(), &ZavixColorScheme::dark());
    }
    EXPECT_EQ(&card->scheme(), &ZavixColorScheme::light());
}
