// The lock from the vault's home on the real core, with the page change's
// fade and slide running on a virtual clock: once the motion is over, the
// window shows on the screen what a fresh paint of it shows.
#include "pelmora/tests/app/routed_fixture.h"

#include "app_core/services/settings/preferences_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/virtual_animations.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include <QApplication>
#include <QImage>
#include <QScreen>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

class LockTransition : public RoutedEntryFixture {
protected:
    void SetUp() override
    {
        RoutedEntryFixture::SetUp();
        window->resize(1180, 760);
        // Page changes play, on the virtual clock.
        OverlayHost* host = OverlayHost::of(window.get());
        host->setAnimationsEnabled(true);
        host->setScheduler(&clock);
    }

    // Pixels where the screen and a fresh paint of the window differ by
    // more than rounding, outside `skip`; the first few listed by place.
    static QString differences(const QImage& shown, const QImage& fresh, const QRect& skip, int* count)
    {
        QString where;
        *count = 0;
        const QRect area = shown.rect() & fresh.rect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (skip.contains(x, y))
                    continue;
                const QRgb a = shown.pixel(x, y);
                const QRgb b = fresh.pixel(x, y);
                const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b));
                if (d > 24 && (*count)++ < 6)
                    where += u" (%1,%2)"_s.arg(x).arg(y);
            }
        }
        return where;
    }

    platform::VirtualScheduler clock;
};

TEST_F(LockTransition, TheUnlockPageShowsNothingLeftOverFromItsEntrance)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(mode == ThemeMode::dark ? "dark" : "light");
        instances.clear();
        router.reset();
        pelmora::testing::drainEvents();
        pelmora::testing::waitFor(PreferencesService(prefs()).setThemeMode(mode));
        UiInstance* instance = startRouted(context());
        ASSERT_NE(instance, nullptr);
        unlockWith(QString::fromLatin1(kMaster));
        ui::VaultHomePage* home = waitHome();
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(router->animationsEnabled());

        VirtualAnimations motion(clock);
        // The search field holds the focus, as after a search.
        QLineEdit* search = home->listPanel()->searchBar()->lineEdit();
        QTest::mouseClick(search, Qt::LeftButton);
        motion.advance(500);
        auto* nav = qobject_cast<ui::RouteNavigator*>(router->navigatorContext());
        ASSERT_NE(nav, nullptr);
        bool moved = false;
        const QMetaObject::Connection watch = QObject::connect(router.get(), &ui::AppRouter::locationChanged,
                                                               [&](const QString& to) {
            if (to == u"/unlock"_s)
                moved = nav->isAnimating();
        });
        QTest::keyClick(window->windowHandle(), Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(motion.advanceUntil([&] { return router->location() == u"/unlock"_s; }, 5000));
        QObject::disconnect(watch);
        EXPECT_TRUE(moved) << "the lock changes pages with the motion";
        // The router's later sync of the same pages lets the change play on.
        motion.advance(96);
        EXPECT_TRUE(nav->isAnimating()) << "the page change was cut short";
        // The page change, the page's entrance and the field's focus ring.
        motion.advance(1500);
        auto* unlock = qobject_cast<ui::UnlockPage*>(nav->currentPage());
        ASSERT_NE(unlock, nullptr);
        ASSERT_FALSE(nav->isAnimating());
        ZavixInput* field = unlock->passwordInput();
        ASSERT_TRUE(field->hasFocus()) << "the unlock field takes the focus";

        // Inside the field the text cursor blinks on its own timer.
        const QRect caret = QRect(field->mapTo(window.get(), QPoint(0, 0)), field->size()).adjusted(2, 2, -2, -2);
        QTest::qWait(50);
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const QImage fresh = window->grab().toImage();
        int count = 0;
        const QString where = differences(shown, fresh, caret, &count);
        const QRect fieldAt(field->mapTo(window.get(), QPoint(0, 0)), field->size());
        EXPECT_EQ(count, 0) << "pixels left over at" << where.toStdString() << "; the field stands at ("
                            << fieldAt.x() << "," << fieldAt.y() << " " << fieldAt.width() << "x"
                            << fieldAt.height() << ")";
    }
}

} // namespace
