/*
 * Opens the chooser of new item kinds and the get-started card of the empty pane in a shown
 * window, and checks what they answer and display. The menu tests send clicks and keys and collect
 * the choices in a vector; the card tests change values in the fixture's container and read the
 * card's steps and rows. Between a change and the checks that depend on it, settle() runs the
 * scheduler, the posted events and the deferred deletes. Tests that need other services replace
 * the container first and only then build a pane on it.
 */
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/vault/home/new_item_menu.h"
#include "vault_ui/vault/home/no_selection_pane.h"

#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/auth/biometric_service.h"
#include "app_core/tests/fake_services.h"
#include "app_core/services/sync/sync_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/theme.h"
#include "platform/testing/wait.h"
#include "vault_ui/tests/shell/shell_fixture.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::makeItem;

class HomeChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme.install(&window);
        // The step texts compared below are English; a case that needs Chinese sets the window's
        // locale itself.
        window.setLocale(QLocale(QLocale::English));
        window.resize(900, 700);
        window.show();
        // Key presses reach a focus widget only in an active window, so the tests that move the
        // focus depend on this.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        OverlayHost::of(&window)->setAnimationsEnabled(false);
    }
    void settle()
    {
        // One round is not enough: a flush can post events, and handling those can change
        // providers or call deleteLater(), which leaves work for the next round. The deferred
        // deletes are sent explicitly because merely processing events, without a running event
        // loop, does not deliver them.
        for (int i = 0; i < 3; ++i) {
            f.scheduler.flush();
            pelmora::testing::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Declared first and so destroyed last: the window, with any pane still parented to it, goes
    // while the container is still there.
    testing::VaultFixture f;
    Theme theme{ZavixBrightness::light};
    QWidget window;
};

TEST_F(HomeChooserTest, MenuListsTheKindsInItsOrderAndAnswersOnce)
{
    // One vector serves all three menus opened here, so its size going 1, 2, 3 shows that each
    // menu answered exactly once.
    std::vector<NewItemChoice> answers;
    NewItemTypeMenu* menu = openNewItemMenu(&window, [&answers](NewItemChoice c) { answers.push_back(c); });
    settle();
    // Fatal on purpose: the indexes used below, up to 16, rely on the cells being there.
    ASSERT_EQ(menu->cells().size(), kItemKindCount);
    // Two places pin the order. With two columns an even index is in the left one, so 4 is the
    // start of the third row and 16 that of the ninth.
    EXPECT_EQ(menu->cells()[4]->objectName(), u"bankAccount"_s);
    EXPECT_EQ(menu->cells()[16]->objectName(), u"apiToken"_s);
    // One button per cell, named by its kind.
    EXPECT_EQ(menu->cells()[4]->accessibleName(), itemKindLabel(AppLocalizations::of(&window), ItemKind::bankAccount));
    for (QWidget* cell : menu->cells())
        EXPECT_EQ(cell->height(), NewItemTypeMenu::kCellHeight);
    EXPECT_LE(menu->width(), NewItemTypeMenu::kMaxWidth);

    QTest::mouseClick(menu->cells()[4], Qt::LeftButton, {}, menu->cells()[4]->rect().center());
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, ItemKind::bankAccount);
    EXPECT_FALSE(answers[0].smartPaste);

    // Smart paste, then a dismissal: each closes with its own answer.
    menu = openNewItemMenu(&window, [&answers](NewItemChoice c) { answers.push_back(c); });
    settle();
    QTest::mouseClick(menu->smartPasteEntry(), Qt::LeftButton, {}, menu->smartPasteEntry()->rect().center());
    settle();
    ASSERT_EQ(answers.size(), 2u);
    // Smart paste carries no kind, so the flag alone tells it from a dismissal, which answers with
    // neither.
    EXPECT_TRUE(answers[1].smartPaste);
    EXPECT_FALSE(answers[1].kind);

    openNewItemMenu(&window, [&answers](NewItemChoice c) { answers.push_back(c); });
    settle();
    // The last layer is the one just opened; Escape is sent to the layer itself, not to a cell in
    // it.
    QWidget* layer = OverlayHost::of(&window)->layers().last();
    QTest::keyClick(layer, Qt::Key_Escape);
    settle();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2].kind);
    EXPECT_FALSE(answers[2].smartPaste);
    EXPECT_FALSE(OverlayHost::of(&window)->hasModalLayer());
}

// The arrows walk the chooser as drawn: the entry above a grid of two
// columns; they stop at its edges, and Enter picks the kind reached.
TEST_F(HomeChooserTest, TheArrowsMoveOverTheChooserAndEnterPicks)
{
    window.resize(900, 500); // the grid scrolls: the arrows bring a cell into view
    std::vector<NewItemChoice> answers;
    NewItemTypeMenu* menu = openNewItemMenu(&window, [&answers](NewItemChoice c) { answers.push_back(c); });
    settle();
    // The bound of 30 presses ends the loop when Tab never gets there; the assertion below then
    // names the widget that holds the focus.
    for (int i = 0; i < 30 && QApplication::focusWidget() != menu->smartPasteEntry(); ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), menu->smartPasteEntry())
        << "Tab never reached the smart-paste entry: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    const QList<QWidget*>& cells = menu->cells();
    // Cells are numbered row by row, so Right adds 1 and Down adds 2. From the entry: Up stays,
    // Down goes to 0, Left stays at the edge, Right goes to 1 and then stays, Down goes to 3, Left
    // to 2, Up to 0, and Up again returns to the entry.
    const struct {
        Qt::Key key;
        int to; // -1: the smart-paste entry
    } steps[] = {{Qt::Key_Up, -1},  {Qt::Key_Down, 0},  {Qt::Key_Left, 0}, {Qt::Key_Right, 1}, {Qt::Key_Right, 1},
                 {Qt::Key_Down, 3}, {Qt::Key_Left, 2},  {Qt::Key_Up, 0},   {Qt::Key_Up, -1}};
    for (const auto& step : steps) {
        testing::pressKey(&window, step.key);
        EXPECT_EQ(QApplication::focusWidget(), step.to < 0 ? menu->smartPasteEntry() : cells[step.to]) << step.to;
    }
    // The table ended on the entry, so this press reaches cell 0 and the eight after it reach 2, 4
    // and so on up to 16.
    testing::pressKey(&window, Qt::Key_Down);
    for (int i = 0; i < 8; ++i)
        testing::pressKey(&window, Qt::Key_Down);
    // This equals 16 only with 18 cells. When kinds are added or removed, the eight presses above
    // have to change too, and with an odd number of cells size - 2 falls in the right column.
    const int last = int(cells.size()) - 2; // the left column's last cell
    ASSERT_EQ(QApplication::focusWidget(), cells[last]);
    testing::pressKey(&window, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), cells[last]);
    // The visible region is clipped by the scroll area, so it has the cell's full height only when
    // no part of the cell is scrolled out.
    const QRect seen = cells[last]->visibleRegion().boundingRect();
    EXPECT_EQ(seen.height(), cells[last]->height()) << "the reached cell is scrolled into view";
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    ASSERT_EQ(answers.size(), 1u);
    // The kinds and the cells share one order, so the index of the focused cell also finds the
    // expected kind.
    EXPECT_EQ(answers[0].kind, newItemMenuKinds()[size_t(last)]);
}

TEST_F(HomeChooserTest, AShortWindowLimitsTheMenuAndTheGridScrolls)
{
    window.resize(900, 500);
    settle();
    NewItemTypeMenu* menu = openNewItemMenu(&window, [](NewItemChoice) {});
    settle();
    // A window 500 high leaves the menu 420, which is 80 less; the opened menu must really take
    // the height that heightFor() gives.
    EXPECT_EQ(menu->heightFor(500), 420);
    EXPECT_EQ(menu->height(), 420);
    // A maximum above 0 means the cells are taller than the viewport, so some are reached only by
    // scrolling.
    EXPECT_GT(menu->grid()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(menu->smartPasteEntry()->isVisible());
}

TEST_F(HomeChooserTest, GetStartedStepsFollowTheStateAndDismissingShowsTheHint)
{
    // A fresh vault: nothing done.
    std::vector<GetStartedStep> steps = getStartedSteps(*f.container, &window);
    // The tests address steps by index: 0 and 1 are the stored item and the backup, 2 is system
    // AutoFill, 3 is sync and 4 is Touch ID. A change in the order has to be followed in all of
    // them.
    ASSERT_EQ(steps.size(), 5u);
    for (const GetStartedStep& s : steps)
        EXPECT_FALSE(s.done) << s.title.toStdString();
    EXPECT_EQ(steps[0].route, u"/settings/import-export"_s);
    EXPECT_EQ(steps[1].route, u"/settings/import-export"_s);
    EXPECT_EQ(steps[2].route, u"/settings/macos-setup"_s);

    // No layout manages the pane, so it gets the window's area by hand.
    auto* pane = new NoSelectionPane(*f.container, &window);
    pane->setGeometry(window.rect());
    pane->show();
    settle();
    ASSERT_NE(pane->card(), nullptr);
    EXPECT_EQ(pane->card()->rows().size(), 5);

    // An item only in the trash counts; a backup done ticks its row live.
    f.seed({makeItem("t", "Trashed", ItemKind::login, [](VaultItemFields& x) { x.deletedAt = testing::fixtureNow(); })});
    // Set while the pane is already showing, so the ticks below come from the card following the
    // providers and not from building it anew.
    f.container->set(recoveryBackupDoneProvider, true);
    settle();
    ASSERT_EQ(pane->card()->steps().size(), 5u);
    EXPECT_TRUE(pane->card()->steps()[0].done);
    EXPECT_TRUE(pane->card()->steps()[1].done);
    EXPECT_FALSE(pane->card()->steps()[2].done);
    // A done row does not react to taps; an open one does.
    EXPECT_FALSE(static_cast<ZavixInteractive*>(pane->card()->rows()[0])->isInteractive());
    EXPECT_TRUE(static_cast<ZavixInteractive*>(pane->card()->rows()[3])->isInteractive());

    // Dismissing is recorded in a provider as well as shown: the pane gives up its card, so card()
    // is null afterwards and the hint takes its place.
    pane->card()->dismiss();
    settle();
    EXPECT_TRUE(f.container->read(getStartedDismissedProvider));
    EXPECT_TRUE(pane->showsHint());
    EXPECT_EQ(pane->card(), nullptr);
    delete pane;
}

// Reports sync as switched on or off.
class SwitchableSync final : public UnconfiguredSyncService {
public:
    QCoro::Task<SyncStatus> status() override
    {
        SyncStatus s;
        s.enabled = on;
        co_return s;
    }
    // Read afresh on each status() call, but changing it notifies nobody; a test has to invalidate
    // syncStatusProvider to have the new value asked for.
    bool on = false;
};

TEST_F(HomeChooserTest, TheSyncStepIsDoneOnceSyncIsOn)
{
    // Kept under its own type so that the test can flip the switch later; the container gets the
    // same object as a SyncService.
    auto sync = std::make_shared<SwitchableSync>();
    f.container = std::make_unique<rx::Container>(
        f.scheduler, std::vector<rx::Override>{rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(sync))});
    auto* pane = new NoSelectionPane(*f.container, &window);
    pane->setGeometry(window.rect());
    pane->show();
    settle();
    ASSERT_NE(pane->card(), nullptr);
    ASSERT_EQ(pane->card()->steps().size(), 5u);
    EXPECT_FALSE(pane->card()->steps()[3].done);
    sync->on = true;
    f.container->invalidate(syncStatusProvider);
    settle();
    EXPECT_TRUE(pane->card()->steps()[3].done) << "the sync row follows the status";
    delete pane;
}

// Answers with a fixed AutoFill state.
class FixedAutoFill final : public AutoFillService {
public:
    explicit FixedAutoFill(bool supported) : supported_(supported) {}
    // Only support varies between tests; the other two fields stay false.
    QCoro::Task<AutoFillState> state() override { co_return AutoFillState{false, false, supported_}; }
    QCoro::Task<int> registerItems(VaultItemList) override { co_return 0; }
    QCoro::Task<bool> openEnableSettings() override { co_return false; }
    QCoro::Task<void> clear() override { co_return; }

private:
    bool supported_;
};

// System AutoFill and Touch ID on a host that has neither (Linux) are shown
// as not supported, lead nowhere and do not keep the card up once the rest
// is done; on a host that has them they stay steps to do.
TEST_F(HomeChooserTest, StepsTheHostCannotOfferDoNotHoldBackCompletion)
{
    // One flag drives both AutoFill and biometrics, so steps 2 and 4 are expected to be supported
    // or not together. The other flag picks the window's language.
    struct Case {
        bool hostHasThem;
        bool zh;
        const char16_t* autofillText;
        const char16_t* biometricText;
    };
    const Case cases[] = {
        {false, false, u"Not supported on this platform", u"Not supported on this device"},
        {false, true, u"本平台不支持", u"本设备不支持"},
        {true, false, u"Fill passwords and passkeys in Safari and your apps",
         u"Quick unlock — your master password is still the ultimate credential"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostHasThem);
        SCOPED_TRACE(c.zh);
        // Set before the pane is built, so that its texts are made in this case's language.
        window.setLocale(c.zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
        auto sync = std::make_shared<SwitchableSync>();
        auto bio = std::make_shared<pelmora::testing::FakeBiometrics>();
        bio->cap.available = c.hostHasThem;
        // Overrides are handed over when a container is made, so each case makes its own, with
        // sync off at the start.
        f.container = std::make_unique<rx::Container>(
            f.scheduler,
            std::vector<rx::Override>{
                rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(sync)),
                rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(bio)),
                rx::overrideWithValue(autoFillServiceProvider,
                                      std::shared_ptr<AutoFillService>(std::make_shared<FixedAutoFill>(c.hostHasThem)))});
        auto* pane = new NoSelectionPane(*f.container, &window);
        pane->setGeometry(window.rect());
        pane->show();
        settle();
        GetStartedCard* card = pane->card();
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->steps().size(), 5u);
        EXPECT_EQ(card->steps()[2].unsupported, !c.hostHasThem);
        EXPECT_EQ(card->steps()[4].unsupported, !c.hostHasThem);
        EXPECT_EQ(card->steps()[2].subtitle, QString::fromUtf16(c.autofillText));
        EXPECT_EQ(card->steps()[4].subtitle, QString::fromUtf16(c.biometricText));
        // An unsupported row must refuse the keyboard focus as well as taps, or Tab would stop on
        // a row that leads nowhere.
        for (int i : {2, 4}) {
            auto* row = static_cast<ZavixInteractive*>(card->rows()[i]);
            EXPECT_EQ(row->isInteractive(), c.hostHasThem) << i;
            EXPECT_EQ(row->focusPolicy() != Qt::NoFocus, c.hostHasThem) << i;
        }

        // The three steps any host offers, done.
        f.seed({makeItem("a", "Bank", ItemKind::login)});
        f.container->set(recoveryBackupDoneProvider, true);
        sync->on = true;
        f.container->invalidate(syncStatusProvider);
        settle();
        // With 0, 1 and 3 done, a host without the two features has only unsupported steps left
        // and the card hides; on the other host 2 and 4 are still open and it stays. The pointer
        // is the one taken earlier, so finishing the steps must hide the card and not delete it.
        EXPECT_EQ(card->isVisible(), c.hostHasThem) << "the card stays only while a step can still be done";
        // The pane was built on this case's container, so it goes before the next case replaces
        // that container.
        delete pane;
        settle();
    }
}

} // namespace
} // namespace pelmora::ui
