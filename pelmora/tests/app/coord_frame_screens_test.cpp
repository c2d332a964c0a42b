// The frame's screen states build what the renderer expects to draw.
#include "vault_ui/screens/registrations.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/overlay_host.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"
#include "platform/testing/wait.h"
#include "vault_ui/screens/screen_catalog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

// Each registered state is built in a window of its own and must open a dialog with the right
// accessible name and a summary box. Rows and states are paired by index, so the order of
// registration matters too.
TEST(CoordFrameScreensTest, EachConfirmationStateOpensItsDialog)
{
    ui::ScreenCatalog catalog;
    ui::registerFrameScreens(catalog);
    struct Expected {
        const char* state;
        const char* title;
        bool scrolls;
    };
    const Expected expected[] = {{"create", "Confirm new item", false},
                                 {"edit-assistant", "Confirm item change", false},
                                 {"delete", "Confirm item deletion", true},
                                 {"other", "Confirm command-line write", false}};
    // An assertion, so that a longer catalog ends the test here and does not read past the table.
    ASSERT_EQ(catalog.states().size(), std::size(expected));
    for (std::size_t i = 0; i < catalog.states().size(); ++i) {
        const ui::ScreenState& state = catalog.states()[i];
        SCOPED_TRACE(state.state.toStdString());
        EXPECT_EQ(state.screen, u"cli-confirm"_s);
        EXPECT_EQ(state.state, QString::fromLatin1(expected[i].state));

        // New for each state, so `findChild` cannot meet an earlier dialog. The window is declared
        // last and is destroyed before the container.
        platform::VirtualScheduler scheduler;
        rx::Container container(scheduler);
        QWidget window;
        window.setLocale(QLocale(QLocale::English));
        window.resize(state.size);
        OverlayHost::of(&window)->setAnimationsEnabled(false);
        window.show();
        ui::ScreenSample sample{container, &window};
        state.build(sample);
        auto* dialog = window.findChild<ConfirmDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->accessibleName(), QString::fromLatin1(expected[i].title));
        auto* box = dialog->body()->findChild<QPlainTextEdit*>(u"cliConfirmSummary"_s);
        ASSERT_NE(box, nullptr);
        // The scroll range is known only after layout, hence the wait. Rows with false are not
        // checked for the opposite.
        if (expected[i].scrolls) {
            EXPECT_TRUE(QTest::qWaitFor([box] { return box->verticalScrollBar()->maximum() > 0; }, 2000));
        }
        // Lets the dialog's closing work run while its window and container still exist.
        dialog->dismiss();
        pelmora::testing::drainEvents();
    }
}
