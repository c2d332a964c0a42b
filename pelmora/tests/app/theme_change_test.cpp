// A change of theme cross-fades the window from its old colours over 200 ms,
// on the virtual clock; input reaches the window throughout.
#include "pelmora/app/entry_appearance.h"

#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/motion.h"
#include "design_system/theme/themed_widget.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/container.h"
#include "platform/testing/virtual_animations.h"
#include "platform/testing/wait.h"

#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora {
namespace {

// Paints the scheme's background, so a grab shows which theme is on.
class ThemeChangeBackdrop : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    // The fill covers the whole widget with one flat colour, so any pixel clear of the button
    // equals the scheme's background exactly.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), scheme().background); }
};

class ThemeChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(320, 200);
        auto* rows = new QVBoxLayout(&window);
        rows->setContentsMargins(0, 0, 0, 0);
        backdrop = new ThemeChangeBackdrop(&window);
        rows->addWidget(backdrop);
        button = new QPushButton(u"Press"_s, backdrop);
        button->move(10, 10);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        // Built while the window is still hidden, in the light theme the container starts with, so
        // the first theme the window shows is not itself a change.
        appearance = std::make_unique<LiveAppearance>(container, &window, QDBusConnection(QString()));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        pelmora::testing::drainEvents();
    }
    void TearDown() override
    {
        // The appearance holds the container and the window, so it goes before the fixture's
        // members do. Deferred deletes are then delivered by name, because a plain pass over the
        // event queue can leave them waiting.
        appearance.reset();
        pelmora::testing::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void switchTo(ThemeMode mode)
    {
        container.set(themeModeProvider, mode);
        // Flushing runs the work that the new mode queued, so callers can check the result on the
        // next line.
        scheduler.flush();
    }
    // The grab includes child widgets, and so a fade lying over the window. The point (300, 190)
    // is near the far corner of the 320 by 200 window, away from the button at (10, 10).
    QColor corner() { return window.grab().toImage().pixelColor(300, 190); }

    // Declared first because the container and the animations are built on it, and members are
    // destroyed in reverse order.
    platform::VirtualScheduler scheduler{0};
    rx::Container container{scheduler, {rx::overrideWithValue(themeModeProvider, ThemeMode::light)}};
    pelmora::testing::VirtualAnimations frames{scheduler};
    QWidget window;
    ThemeChangeBackdrop* backdrop = nullptr;
    QPushButton* button = nullptr;
    std::unique_ptr<LiveAppearance> appearance;
    int clicks = 0;
};

TEST_F(ThemeChangeTest, TheOldColoursFadeOutLinearlyOverTheReThemedWindow)
{
    const QColor light = corner();
    switchTo(ThemeMode::dark);
    EXPECT_EQ(appearance->theme()->brightness(), ZavixBrightness::dark) << "re-themed at once";
    SnapshotFade* fade = SnapshotFade::on(&window);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->geometry(), window.rect());
    EXPECT_EQ(fade->opacity(), 1);
    EXPECT_EQ(corner(), light) << "the first frame still shows the old colours";

    // A click while the colours change reaches the button at once.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    frames.advance(100);
    // 100 of 200 ms leaves half the opacity. The tolerance of 0.09 allows the last frame to be up
    // to 18 ms off.
    EXPECT_NEAR(fade->opacity(), 0.5, 0.09); // linear
    // 220 ms in all, past the end of the fade.
    frames.advance(120);
    pelmora::testing::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SnapshotFade::on(&window), nullptr);
    // No fade object may linger as a child, even one that on() no longer reports. The pointer
    // taken above is dead from here.
    EXPECT_TRUE(window.findChildren<SnapshotFade*>().isEmpty());
    const QColor dark = corner();
    EXPECT_LT(dark.lightness(), light.lightness());
    EXPECT_EQ(dark, appearance->theme()->scheme().background);
}

TEST_F(ThemeChangeTest, NoFadeWithoutAChangeOrWhileTheWindowIsNotSeen)
{
    // "system" on a light desktop is the light theme already: nothing to fade.
    switchTo(ThemeMode::system);
    EXPECT_EQ(SnapshotFade::on(&window), nullptr);

    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    switchTo(ThemeMode::dark);
    EXPECT_EQ(appearance->theme()->brightness(), ZavixBrightness::dark);
    EXPECT_EQ(SnapshotFade::on(&window), nullptr);

    // Clears the minimised state first, so that being hidden is the only reason left for having no
    // fade.
    window.showNormal();
    window.hide();
    switchTo(ThemeMode::light);
    EXPECT_EQ(appearance->theme()->brightness(), ZavixBrightness::light);
    EXPECT_EQ(SnapshotFade::on(&window), nullptr);
}

} // namespace
} // namespace pelmora
