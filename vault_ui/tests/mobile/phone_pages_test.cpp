#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/mobile/mobile_home_page.h"
#include "vault_ui/mobile/mobile_item_detail_view.h"
#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_rows.h"
#include "vault_ui/mobile/mobile_watchtower_page.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/vault/home/new_item_menu.h"
#include "vault_ui/vault/actions/manage_page.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/stat_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"

#include "vault_ui/tests/mobile/phone_pages_fixture.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::PhonePages;
using testing::PhoneSiteIcons;
using testing::kPhoneSecret;
using testing::phoneItem;
using testing::phoneNow;

// Runs the result checks straight after each key, with no settle() between, so filtering has to
// happen inside the key event. The second half leaves the tab and returns to show which state
// outlives it: the query does, the chip does not.
TEST_F(PhonePages, SearchFiltersOnEveryKeystrokeAndKeepsItsQueryAcrossTabs)
{
    seedVault();
    MobileHomePage* page = home();
    tap(homeTab(page)->searchEntry());
    settle();
    ASSERT_EQ(page->currentTab(), MobileTab::search);
    MobileSearchTab* tab = searchTab(page);
    ASSERT_TRUE(tab);
    QLineEdit* field = tab->searchBar()->lineEdit();
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Y);
    EXPECT_EQ(resultIds(tab), QStringList{"bank"});  // no debounce, no event-loop turn needed
    QTest::keyClick(field, Qt::Key_H);
    EXPECT_EQ(resultIds(tab), QStringList{"bank"});
    QTest::keyClick(field, Qt::Key_X);
    // The field now holds "yhx", which matches nothing. The Backspace below brings it back to
    // "yh", the text expected after the tab change.
    EXPECT_TRUE(resultIds(tab).isEmpty());
    EXPECT_NE(tab->emptyState(), nullptr);
    QTest::keyClick(field, Qt::Key_Backspace);

    // Away and back: the query stays, the chips start from All.
    tab->chooseChip(2);
    // Chip 2 was chosen just before leaving, so finding chip 0 on return proves a reset and not
    // merely an untouched default.
    page->onTabChanged(MobileTab::security);
    settle();
    page->onTabChanged(MobileTab::search);
    settle();
    // The tab is looked up again because the pointer from before the switch may belong to a tab
    // that has since been replaced.
    tab = searchTab(page);
    EXPECT_EQ(tab->searchBar()->lineEdit()->text(), u"yh"_s);
    EXPECT_EQ(tab->selectedChip(), 0);
    EXPECT_EQ(resultIds(tab), QStringList{"bank"});
}

// Changes an item in the vault behind a standing query. The list must be computed again from the
// vault's change, since no key is pressed between the update and the first check.
TEST_F(PhonePages, SearchFollowsAnItemChangedAfterTheQuery)
{
    seedVault();
    MobileHomePage* page = home();
    page->onTabChanged(MobileTab::search);
    settle();
    MobileSearchTab* tab = searchTab(page);
    ASSERT_TRUE(tab);
    // The order with no query is the baseline for the end of the test, where the note has moved
    // from second place to first.
    EXPECT_EQ(resultIds(tab), (QStringList{"bank", "note", "visa", "mail"}));
    QLineEdit* field = tab->searchBar()->lineEdit();
    field->setFocus();
    QTest::keyClicks(field, u"rec"_s);
    ASSERT_EQ(resultIds(tab), QStringList{"note"});

    // Renamed (and so updated now) while the query stands: the old title no
    // longer matches, the new one does, and it leads the newest-first order.
    vault().update(vault().get(u"note"_s)->copyWith({.title = u"Groceries"_s}));
    settle();
    EXPECT_TRUE(resultIds(tab).isEmpty());
    // Selecting everything and pressing Backspace empties the field, so "groc" is typed as a query
    // of its own and not appended to "rec".
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, u"groc"_s);
    EXPECT_EQ(resultIds(tab), QStringList{"note"});
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(resultIds(tab), (QStringList{"note", "bank", "visa", "mail"}));
}

// The search tab binds its rows to each new result list instead of making
// them again: a reused row shows, opens and copies its new item only.

TEST_F(PhonePages, ASearchRowReusedForAnotherItemActsOnTheNewItem)
{
    // Two logins on different hosts followed by a card without host or username: the first rebind
    // has to swap the site tile, the second has to remove both tile and subtitle.
    seed({
        phoneItem("alpha", "Alpha mail", ItemKind::login, 5,
                  [](VaultItemFields& f) {
                      f.username = "alpha@example.com";
                      f.password = "alpha-password";
                      f.host = "alpha.example";
                  }),
        phoneItem("beta", "Beta bank", ItemKind::login, 6,
                  [](VaultItemFields& f) {
                      f.username = "beta@example.com";
                      f.password = "beta-password";
                      f.host = "beta.example";
                  }),
        phoneItem("card", "Gamma card", ItemKind::creditCard, 7),
    });
    MobileHomePage* page = home();
    page->onTabChanged(MobileTab::search);
    settle();
    MobileSearchTab* tab = searchTab(page);
    ASSERT_TRUE(tab);
    QLineEdit* field = tab->searchBar()->lineEdit();
    // The selection makes the first typed letter replace the old query. Without it the second call
    // would search for "alphabeta" and find no row to compare.
    const auto typeQuery = [&](const QString& text) {
        field->selectAll();
        QTest::keyClicks(field, text);
        settle();
    };
    // Collects only labels that would show within the row. A label kept hidden for later use is
    // allowed, while a stale one left visible adds an extra string and fails the comparison.
    const auto texts = [](MobileItemRow* row) {
        QStringList out;
        for (ZavixLabel* label : row->findChildren<ZavixLabel*>())
            if (label->isVisibleTo(row))
                out << label->text();
        return out;
    };

    typeQuery(u"alpha"_s);
    ASSERT_EQ(tab->rows().size(), 1);
    MobileItemRow* row = tab->rows()[0];
    // QPointer turns null when the tile is destroyed, which a plain pointer cannot report. The
    // check after the rebind relies on this.
    const QPointer<BrandFavicon> alphaTile = row->findChild<BrandFavicon*>();
    ASSERT_TRUE(alphaTile);

    typeQuery(u"beta"_s);
    ASSERT_EQ(tab->rows().size(), 1);
    ASSERT_EQ(tab->rows()[0], row); // the same widget, bound again
    EXPECT_EQ(row->item().id(), u"beta"_s);
    EXPECT_EQ(texts(row), (QStringList{"Beta bank", "beta@example.com"}));
    EXPECT_EQ(row->accessibleName(), u"Beta bank"_s);
    // Another site: a new tile, so the old one's late icon cannot land on it.
    EXPECT_TRUE(alphaTile.isNull());
    // Exactly one tile must be left: none would mean the new site got no tile, two that the old
    // one was kept beside it.
    ASSERT_EQ(row->findChildren<BrandFavicon*>().size(), 1);

    // Copying goes through the row's sheet and opening through a tap, so both paths are checked
    // for a leftover reference to the alpha item.
    QTest::mouseClick(row, Qt::RightButton, {}, row->rect().center());
    settle();
    chooseInSheet(u"Copy password"_s);
    ASSERT_TRUE(clipboard->text().has_value());
    EXPECT_EQ(*clipboard->text(), u"beta-password"_s);
    tap(row);
    settle();
    EXPECT_EQ(container->read(selectedItemIdProvider), u"beta"_s);

    // A card: its category tile, and no subtitle left over from the login.
    typeQuery(u"gamma"_s);
    ASSERT_EQ(tab->rows().size(), 1);
    ASSERT_EQ(tab->rows()[0], row);
    EXPECT_EQ(texts(row), QStringList{"Gamma card"});
    EXPECT_EQ(row->findChild<BrandFavicon*>(), nullptr);
    EXPECT_EQ(row->findChildren<CategoryIcon*>().size(), 1);
    // The Menu key opens the same sheet as the right click did for the login, which covers the
    // keyboard route on a reused row.
    QTest::keyClick(row, Qt::Key_Menu);
    settle();
    chooseInSheet(u"Copy password"_s);
    EXPECT_EQ(toastText(), u"This item has no password"_s);
    // The failed copy must leave the clipboard alone, so beta's password from the earlier step is
    // still there.
    EXPECT_EQ(*clipboard->text(), u"beta-password"_s);
}

// Rows made while scrolling stay in the pool; a shorter list hides the rest
// and a longer one shows them again in the results' order.

TEST_F(PhonePages, SearchRowsFollowTheResultsAsTheListShrinksAndGrows)
{
    // Fifty items exceed the first batch of 40, which leaves ten for addRows() to bring in. The
    // two sizes are what let the test tell shown rows from pooled ones.
    for (int i = 0; i < 50; ++i)
        vault().create(phoneItem(u"i%1"_s.arg(i), u"Item %1"_s.arg(i), ItemKind::login, i));
    settle();
    MobileHomePage* page = home();
    page->onTabChanged(MobileTab::search);
    settle();
    MobileSearchTab* tab = searchTab(page);
    ASSERT_TRUE(tab);
    // Searches the widget tree instead of asking rows(), so a pooled row that was left visible is
    // counted even though the tab no longer lists it.
    const auto shownRows = [tab] {
        QList<MobileItemRow*> out;
        for (MobileItemRow* row : tab->findChildren<MobileItemRow*>())
            if (row->isVisibleTo(tab))
                out << row;
        return out;
    };
    // Every result row visible, top to bottom in result order, nothing else.
    const auto expectRowsMatchResults = [&](qsizetype count) {
        // A failed ASSERT in here returns from the lambda only. The failure is recorded, but the
        // test goes on with the next step.
        ASSERT_EQ(tab->rows().size(), count);
        ASSERT_EQ(shownRows().size(), count);
        for (qsizetype i = 0; i < count; ++i) {
            EXPECT_EQ(tab->rows()[i]->item().id(), tab->results()[size_t(i)].id()) << i;
            if (i > 0) {
                // Comparing each row's position with the one above catches rows that are bound to
                // the right items but laid out in their old order.
                EXPECT_GT(tab->rows()[i]->y(), tab->rows()[i - 1]->y()) << i;
            }
        }
    };
    expectRowsMatchResults(40);
    tab->addRows();
    settle();
    expectRowsMatchResults(50);

    // Among the titles Item 0 to Item 49, eleven contain this text: Item 4 and Item 40 to Item 49.
    // The count is read from the tab, and the bounds below require only a list long enough to have
    // an order and shorter than a batch.
    QTest::keyClicks(tab->searchBar()->lineEdit(), u"item 4"_s);
    settle();
    const qsizetype narrowed = qsizetype(tab->results().size());
    ASSERT_GT(narrowed, 1);
    ASSERT_LT(narrowed, 40);
    expectRowsMatchResults(narrowed);

    // Makes the query "item 4x", so the list drops to zero rows while the pool stays filled. The
    // Backspace further down returns to "item 4" and must restore the same count.
    QTest::keyClicks(tab->searchBar()->lineEdit(), u"x"_s);
    settle();
    expectRowsMatchResults(0);
    ASSERT_NE(tab->emptyState(), nullptr);
    EXPECT_TRUE(tab->emptyState()->isVisibleTo(tab));

    QTest::keyClick(tab->searchBar()->lineEdit(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(tab->emptyState(), nullptr);
    // The accessor reports no empty state, yet the widget behind it still exists and is merely
    // hidden. It is looked up by name because emptyState() no longer returns it.
    EXPECT_FALSE(tab->findChild<QWidget*>(u"searchEmpty"_s)->isVisibleTo(tab));
    expectRowsMatchResults(narrowed);

    tab->searchBar()->lineEdit()->selectAll();
    QTest::keyClick(tab->searchBar()->lineEdit(), Qt::Key_Backspace);
    settle();
    // A new list shows its first batch again; the pool is not made anew.
    expectRowsMatchResults(40);
    // 40 rows are shown and the ten that addRows() made are hidden. A higher total would mean rows
    // were created again during the narrowing and widening.
    EXPECT_EQ(tab->findChildren<MobileItemRow*>().size(), 50);
}

// Follows the filter a quick card sets, then the ways it is dropped. A card opens the search
// without focusing the field, while choosing search from the tab bar's handler focuses it.
TEST_F(PhonePages, QuickCardsOpenTheSearchFilteredAndTheTabBarResetsIt)
{
    seedVault();
    MobileHomePage* page = home();
    // Login, card, note, codes.
    const QList<MobilePressable*> cards = homeTab(page)->quickCards();
    ASSERT_EQ(cards.size(), 4);
    // The accessible name joins the card's label and its count with a comma, so one comparison
    // covers both.
    EXPECT_EQ(cards[0]->accessibleName(), u"Login,2"_s);
    EXPECT_EQ(cards[3]->accessibleName(), u"Codes,1"_s);

    tap(cards[3]);
    settle();
    MobileSearchTab* tab = searchTab(page);
    ASSERT_TRUE(tab);
    // Codes-only is no item kind and has no chip, hence -1 for the selection while the list is
    // still filtered.
    EXPECT_EQ(tab->selectedChip(), -1);
    EXPECT_EQ(resultIds(tab), QStringList{"mail"});
    EXPECT_FALSE(tab->searchBar()->lineEdit()->hasFocus());
    // Search chosen while shown: the page's filter clears and the field takes
    // focus, but the tab keeps its own codes-only choice.
    page->onTabChanged(MobileTab::search);
    settle();
    EXPECT_FALSE(page->codesOnly());
    EXPECT_EQ(searchTab(page), tab);
    EXPECT_TRUE(tab->codesOnly());
    EXPECT_TRUE(tab->searchBar()->lineEdit()->hasFocus());
    // Choosing the first chip ends the tab's codes-only filter: the list grows from the one item
    // with a code to all four.
    tap(tab->chips()[0]);
    EXPECT_EQ(resultIds(tab), (QStringList{"bank", "note", "visa", "mail"}));

    page->onTabChanged(MobileTab::home);
    settle();
    tap(homeTab(page)->quickCards()[1]);
    settle();
    // The second card is for cards, and it selects chip 2 because chip 0 stands for All and shifts
    // the kinds by one.
    EXPECT_EQ(searchTab(page)->selectedChip(), 2);
    EXPECT_EQ(resultIds(searchTab(page)), QStringList{"visa"});
}

// Add is an action and not a tab of its own: it raises a sheet over the current tab. Chip and
// query are set to non-default values first, so a rebuilt tab would show up as a difference.
TEST_F(PhonePages, AddOpensTheCreateSheetAndLeavesTheTabAsItWas)
{
    seedVault();
    MobileHomePage* page = home();
    page->onTabChanged(MobileTab::search);
    settle();
    MobileSearchTab* tab = searchTab(page);
    tab->chooseChip(1);
    QTest::keyClicks(tab->searchBar()->lineEdit(), u"ma"_s);
    page->onTabChanged(MobileTab::add);
    settle();
    ASSERT_NE(page->createSheet(), nullptr);
    EXPECT_NE(host->findChild<MobileSheet*>(), nullptr);
    // Escape goes to whichever widget holds the focus, so this also requires that the focus at
    // that moment leads to the sheet.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(page->createSheet(), nullptr);
    EXPECT_EQ(page->currentTab(), MobileTab::search);
    // The same pointer means the tab was kept alive under the sheet, not built again with equal
    // contents.
    EXPECT_EQ(searchTab(page), tab);
    EXPECT_EQ(tab->selectedChip(), 1);
    EXPECT_EQ(page->searchText()->text(), u"ma"_s);
}

// A choice in the create sheet is acted on once and closes the sheet, also
// when the sheet closes without animation.

TEST_F(PhonePages, TheCreateSheetsSmartPasteStartsOnceAndCloses)
{
    seedVault();
    int started = 0;
    // Counts the starts through the callback given to the page. Exactly one is expected, so a
    // choice reported both on the tap and on closing would fail with two.
    MobileHomePage* page = place(new MobileHomePage(*container, [&started] { ++started; }));
    tap(page->tabBar()->entry(MobileTab::add));
    settle();
    auto* chooser = qobject_cast<NewItemTypeMenu*>(page->createSheet());
    ASSERT_NE(chooser, nullptr);
    tap(chooser->smartPasteEntry());
    settle();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(page->createSheet(), nullptr);
    EXPECT_EQ(page->currentTab(), MobileTab::home);
}

// Checks the card over a full period, then its polling, then that leaving the tab ends the
// polling.
TEST_F(PhonePages, CodesCardShowsTheCurrentCodeAndStopsWithItsTab)
{
    seedVault();
    MobileHomePage* page = home();
    MobileTotpCard* card = homeTab(page)->totpCard();
    ASSERT_TRUE(card);
    // Generates the code afresh at the clock's current time, so the comparison stays valid after
    // the clock moves. It uses the same service as the card, which is why the call count is read
    // only after its last use.
    const auto expected = [this] {
        return homeCodeText(pelmora::testing::waitFor(totp->generate(kPhoneSecret)).code);
    };
    EXPECT_EQ(card->shownCode(), expected());
    // The value runs from 30 down to 1. At 65 s, 65 % 30 is 5 and 25 s remain; on an exact
    // multiple it is 30, not 0.
    EXPECT_EQ(card->remaining(), 30 - int((clock.nowMs() / 1000) % 30));
    clock.advance(30'000);
    settle();
    EXPECT_EQ(card->shownCode(), expected());
    const int calls = totp->calls;
    clock.advance(3000);
    settle();
    // Three seconds must bring at least three calls, one a second. The lower bound leaves room for
    // extra calls that a rebuild may cause.
    EXPECT_GE(totp->calls, calls + 3);

    page->onTabChanged(MobileTab::settings);
    settle();
    const int after = totp->calls;
    clock.advance(5000);
    settle();
    EXPECT_EQ(totp->calls, after);
}

// Rows look a login's icon up by its first website, else its host: from the
// memory cache at once, else when the fetch answers. Other kinds keep their
// category tile and ask nothing.

TEST_F(PhonePages, LoginRowsShowTheSiteIconTheServiceHas)
{
    siteIcons->icons.insert(u"github.com"_s, PhoneSiteIcons::png());
    siteIcons->icons.insert(u"https://shop.example/login"_s, PhoneSiteIcons::png());
    // Keeps the shop's icon out of the memory answer, so its row can show an image only after
    // asking. The icon for github.com stays available at once.
    siteIcons->notInMemory.insert(u"https://shop.example/login"_s);
    seed({
        phoneItem("gh", "GitHub", ItemKind::login, 5, [](VaultItemFields& f) { f.host = "github.com"; }),
        phoneItem("site", "Shop", ItemKind::login, 6,
                  [](VaultItemFields& f) {
                      f.urls = {"https://shop.example/login", "https://other.example"};
                      f.host = "shop.example";
                  }),
        phoneItem("miss", "Miss", ItemKind::login, 7, [](VaultItemFields& f) { f.host = "miss.example"; }),
        phoneItem("bare", "No site", ItemKind::login, 8),
        phoneItem("srv", "Server", ItemKind::server, 9, [](VaultItemFields& f) { f.host = "srv.example"; }),
    });
    MobileHomePage* page = home();
    // Keyed by id because the checks concern particular items, not their place in the list. The
    // size check below also guards the lookups, which dereference the row without testing it.
    QHash<QString, MobileItemRow*> rows;
    for (MobileItemRow* row : homeTab(page)->recentRows())
        rows.insert(row->item().id(), row);
    ASSERT_EQ(rows.size(), 5);
    const auto showsIcon = [&rows](const char* id) {
        auto* tile = rows.value(QString::fromLatin1(id))->findChild<BrandFavicon*>();
        return tile && tile->showsImage();
    };
    EXPECT_TRUE(showsIcon("gh"));    // from the memory cache
    EXPECT_TRUE(showsIcon("site"));  // fetched by its first website
    EXPECT_FALSE(showsIcon("miss")); // a miss keeps the letter tile
    EXPECT_NE(rows.value("miss")->findChild<BrandFavicon*>(), nullptr);
    EXPECT_FALSE(showsIcon("bare"));
    EXPECT_EQ(rows.value("srv")->findChild<BrandFavicon*>(), nullptr);
    EXPECT_NE(rows.value("srv")->findChild<CategoryIcon*>(), nullptr);
    // Nothing asked for an empty key, a server, or by host where a website exists.
    QStringList asked = siteIcons->asked;
    // Sorting makes the comparison independent of the order in which rows ask. github.com is
    // absent from the expected list because memory answered it.
    asked.sort();
    asked.removeDuplicates(); // the tab is built again as the vault's facts load
    EXPECT_EQ(asked, QStringList({u"https://shop.example/login"_s, u"miss.example"_s}));
}

// A vault whose one item is in the trash counts as empty on the home tab. The item carries a code
// secret, so the missing codes card is due to the deletion and not to a lack of codes.
TEST_F(PhonePages, AVaultOfTrashShowsTheInvitationAndNoCodes)
{
    seed({phoneItem("gone", "Gone", ItemKind::login, 1, [](VaultItemFields& f) {
        f.deletedAt = phoneNow();
        f.totp = kPhoneSecret;
    })});
    MobileHomePage* page = home();
    MobileHomeTab* tab = homeTab(page);
    EXPECT_NE(tab->emptyVaultCard(), nullptr);
    EXPECT_EQ(tab->totpCard(), nullptr);
    EXPECT_EQ(tab->quickCards()[3]->accessibleName(), u"Codes,1"_s);
    EXPECT_EQ(tab->greeting(), u"Good morning"_s);
    tap(tab->quickCards()[3]);
    settle();
    EXPECT_TRUE(searchTab(page)->results().empty());
}

// Takes one row through its three gestures: hold, right click and short tap. The row is fetched
// again before each new gesture, since the previous action may have changed the list.
TEST_F(PhonePages, RowsOpenOnTapAndOfferQuickActionsOnLongPressOrRightClick)
{
    seedVault();
    MobileHomePage* page = home();
    const QList<MobileItemRow*> rows = homeTab(page)->recentRows();
    ASSERT_EQ(rows.size(), 4);
    MobileItemRow* mail = rows[0];
    ASSERT_EQ(mail->item().id(), u"mail"_s);

    // A press held for the platform's time: the sheet, and its release opens nothing.
    QTest::mousePress(mail, Qt::LeftButton, {}, mail->rect().center());
    // Stops one millisecond short of the hold time to show that the sheet does not open early; the
    // single millisecond after it must open it.
    clock.advance(QGuiApplication::styleHints()->mousePressAndHoldInterval() - 1);
    settle();
    EXPECT_TRUE(sheetRows().isEmpty());
    clock.advance(1);
    settle();
    ASSERT_EQ(sheetRows().size(), 4);
    // The release ends the same press that opened the sheet. Were it taken as a tap, the item
    // would become selected, which the next check rules out.
    QTest::mouseRelease(mail, Qt::LeftButton, {}, mail->rect().center());
    settle();
    EXPECT_EQ(container->read(selectedItemIdProvider), std::nullopt);
    chooseInSheet(u"Copy password"_s);
    ASSERT_TRUE(clipboard->text().has_value());
    EXPECT_EQ(*clipboard->text(), u"correct-horse-battery"_s);

    // A right click does the same; favourites toggle at once.
    mail = homeTab(page)->recentRows()[0];
    QTest::mouseClick(mail, Qt::RightButton, {}, mail->rect().center());
    settle();
    chooseInSheet(u"Remove from favorites"_s);
    EXPECT_FALSE(vault().get(u"mail"_s)->favorite());

    // A short tap selects the item.
    mail = homeTab(page)->recentRows()[0];
    tap(mail);
    settle();
    EXPECT_EQ(container->read(selectedItemIdProvider), u"mail"_s);
}

// The badge counts the one report's findings of listed items; watching it
// starts no scan, and a failed rescan leaves the last report's count.

TEST_F(PhonePages, SecurityBadgeCountsTheReportsFindingsOfListedItems)
{
    watchtower->report.scannedAt = phoneNow();
    // One finding for each of 120 items makes the expected count plain and takes it past 99, where
    // the badge text stops following the number.
    for (int i = 0; i < 120; ++i) {
        vault().create(phoneItem(u"i%1"_s.arg(i), u"Item %1"_s.arg(i), ItemKind::login, 1));
        watchtower->report.findings.append({u"i%1"_s.arg(i), WatchtowerFindingKind::weakPassword});
    }
    MobileHomePage* page = home();
    settle();
    EXPECT_EQ(page->tabBar()->entry(MobileTab::security)->count(), 0) << "the badge scanned";
    // The schedule's scan.
    rx::Subscription scheduled = container->listen(watchtowerReportProvider, [](const auto*, const auto&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return page->tabBar()->entry(MobileTab::security)->count() == 120; },
                                3000));
    // Only the text is capped; count() keeps the exact value, which is why the deletion below can
    // be seen as 120 turning into 119.
    EXPECT_EQ(page->tabBar()->entry(MobileTab::security)->badgeText(), u"99+"_s);
    vault().permanentlyDelete(u"i0"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return page->tabBar()->entry(MobileTab::security)->count() == 119; },
                                3000));
    watchtower->fail = true;
    // Forces another scan, which now fails. The badge must hold on to 119 and not fall back to 0.
    container->invalidate(watchtowerReportProvider);
    settle();
    EXPECT_EQ(page->tabBar()->entry(MobileTab::security)->count(), 119);
}

TEST_F(PhonePages, SecurityTabSummarisesTheReport)
{
    // Issues and counts are set separately because the page reads them for different things: the
    // summary follows the issue number, the recommendations follow the counts by kind.
    struct Case {
        const char* name;
        QMap<WatchtowerFindingKind, int> counts;
        int issues;
        QStringList recommendations;
    };
    using K = WatchtowerFindingKind;
    // Weak passwords give issues but no recommendation. One missing second factor gives no issue,
    // yet it is enough to keep "All clear" out of the recommendations, though the summary still
    // says it.
    const Case cases[] = {
        {"everything", {{K::pwnedPassword, 2}, {K::reusedPassword, 3}, {K::expiringSoon, 1}}, 6,
         {"Change 2 compromised passwords", "Update 3 reused passwords", "Expiring soon"}},
        {"weak only", {{K::weakPassword, 4}}, 4, {}},
        {"nothing", {}, 0, {"All clear"}},
        {"counts but no issues", {{K::missingTotp, 1}}, 0, {}},
    };
    for (const Case& c : cases) {
        watchtower->report.scannedAt = phoneNow().addSecs(-120);
        watchtower->report.score = 64;
        watchtower->report.issueCount = c.issues;
        watchtower->report.counts = c.counts;
        auto* page = place(new MobileWatchtowerPage(*container));
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return page->area() == MobileWatchtowerPage::Area::body; }, 3000))
            << c.name;
        EXPECT_EQ(page->recommendationTitles(), c.recommendations) << c.name;
        EXPECT_EQ(page->summaryText(), c.issues ? u"Needs attention"_s : u"All clear"_s);
        EXPECT_EQ(page->lastScanText(), u"Last scan: 2 min ago"_s);
        ASSERT_EQ(page->statCards().size(), 5);
        // The page goes before the next case changes the report, so each case is read by a page of
        // its own.
        delete page;
        settle();
    }
}

// Starts from a failing scan, recovers with the retry button, then switches the breach check on
// and off. The explanation counts as given only when it is confirmed, so cancelling brings it up
// again next time.
TEST_F(PhonePages, SecurityTabRetriesAFailedScanAndExplainsTheBreachCheckOnce)
{
    watchtower->fail = true;
    auto* page = place(new MobileWatchtowerPage(*container));
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return page->area() == MobileWatchtowerPage::Area::error; }, 3000));
    EXPECT_EQ(page->lastScanText(), u"Not scanned yet"_s);
    watchtower->fail = false;
    tap(page->retryButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return page->area() == MobileWatchtowerPage::Area::body; }, 3000));

    tap(page->breachToggle());
    settle();
    ASSERT_NE(confirm(), nullptr);
    tap(confirm()->cancelButton());
    settle();
    EXPECT_FALSE(container->read(hibpEnabledProvider));
    // The setting and the switch are checked separately, because a switch that moved on the tap
    // has to move back when the dialog is cancelled.
    EXPECT_FALSE(page->breachToggle()->value());
    tap(page->breachToggle());
    settle();
    ASSERT_NE(confirm(), nullptr);
    tap(confirm()->confirmButton());
    settle();
    EXPECT_TRUE(container->read(hibpEnabledProvider));
    EXPECT_TRUE(container->read(hibpExplainerShownProvider));
    // Off asks nothing; on again does not explain again.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return page->area() == MobileWatchtowerPage::Area::body; }, 3000));
    // Each change of the switch is preceded by a wait for the body, since the page may be scanning
    // again after the last change.
    tap(page->breachToggle());
    settle();
    EXPECT_FALSE(container->read(hibpEnabledProvider));
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return page->area() == MobileWatchtowerPage::Area::body; }, 3000));
    tap(page->breachToggle());
    settle();
    EXPECT_EQ(confirm(), nullptr);
    EXPECT_TRUE(container->read(hibpEnabledProvider));
}

// ---- the vault home across the breakpoint

TEST_F(PhonePages, ResizingAcrossSixHundredSwapsTheHomeAndKeepsTheSelection)
{
    seedVault();
    window.resize(800, 700);
    auto* page = place(new VaultHomePage(*container));
    container->set(selectedItemIdProvider, std::optional<QString>(u"visa"_s));
    settle();
    EXPECT_EQ(page->phoneHome(), nullptr);
    // The second round repeats the swap on a page that has already been through it once, where
    // leftovers of the first phone home would show.
    for (int round = 0; round < 2; ++round) {
        // 599 is the widest phone layout and 600 the narrowest wide one, so the pair pins the
        // limit to the pixel.
        window.resize(599, 700);
        // The page is sized by hand after the window so that its width matches the new window
        // before the layout is checked.
        page->setGeometry(window.rect());
        settle();
        ASSERT_NE(page->phoneHome(), nullptr);
        EXPECT_TRUE(page->phoneHome()->isVisible());
        window.resize(600, 700);
        page->setGeometry(window.rect());
        settle();
        EXPECT_EQ(page->phoneHome(), nullptr);
        EXPECT_TRUE(page->listPanel()->isVisible());
        EXPECT_EQ(container->read(selectedItemIdProvider), u"visa"_s);
        EXPECT_EQ(page->rightPane()->paneKey(), u"detail"_s);
    }
}

TEST_F(PhonePages, PhoneSettingsLeadToTheArchiveAndTheTrash)
{
    auto* settings = place(new SettingsPage(*container));
    EXPECT_NE(settings->row(u"archived"_s), nullptr);
    EXPECT_NE(settings->row(u"trash"_s), nullptr);
    // A fresh page is built for the wide window, so this compares two pages made at different
    // widths and says nothing about resizing an open one.
    delete settings;
    window.resize(800, 700);
    settings = place(new SettingsPage(*container));
    EXPECT_EQ(settings->row(u"trash"_s), nullptr);
}

// ---- changes while the person is on a page

// A change arrives while the person is on a phone page: the page takes it in
// place, so the very control they reached with Tab keeps the focus and the
// page stays where it was scrolled.

} // namespace
} // namespace pelmora::ui
