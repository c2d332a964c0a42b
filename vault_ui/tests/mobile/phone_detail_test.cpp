/*
 * Drives the phone item view, and in the last test three other pages as well, with taps, keys and
 * the wheel, then reads back row texts, pixels, clipboard and vault state. A test opens a page in
 * the fixture's window, acts on it and calls settle() so that queued work and deferred deletes
 * finish before the checks. Time is virtual, so a refresh happens when the test advances the
 * clock. Where a vault change has to show in an open item view, the test fetches the item again
 * and hands it over with setItem().
 */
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

using testing::PhoneDetail;
using testing::kPhoneSecret;
using testing::phoneItem;
using testing::phoneNow;

TEST_F(PhoneDetail, ShowsTheFieldsAndKeepsTheRevealAcrossUpdates)
{
    MobileItemDetailView* v = view(login());
    EXPECT_EQ(v->rowValue("username"), u"mei@example.com"_s);
    // The password has 30 characters but the mask stops at 24 bullets, so the row does not give
    // away the length of a long password.
    EXPECT_EQ(v->rowValue("password"), QString(24, QChar(0x2022)));
    EXPECT_EQ(v->rowValue("website"), u"mail.example"_s);
    // The four tags are "work", "AI-Readable", "home" and "extra". The AI tag moves to the front
    // under a short name, two plain tags follow in their order, "extra" is dropped, and the code
    // secret adds the last badge.
    EXPECT_EQ(v->badges(), (QStringList{"AI", "work", "home", "2FA enabled"}));
    EXPECT_NE(v->healthHint(), nullptr);
    v->togglePassword();
    EXPECT_EQ(v->rowValue("password"), QString(30, 'p'));
    // The routed page hands a newer copy: the reveal stays.
    vault().setWatchtowerIgnored(u"mail"_s, true);
    // The item is fetched again because the view is to receive the changed copy. The reveal
    // belongs to the view and not to the item, so a new copy of the same item must not reset it.
    v->setItem(*vault().get(u"mail"_s));
    EXPECT_TRUE(v->passwordShown());
    EXPECT_EQ(v->rowValue("password"), QString(30, 'p'));

    tap(v->copyPasswordButton());
    settle();
    EXPECT_EQ(clipboard->text(), QString(30, 'p'));
    // Copying has to mark the clipboard content as concealed as well as put the real password
    // there, not the bullets of the row.
    EXPECT_TRUE(clipboard->concealed());
}

// The top bar's star: filled in the favourite (warning) colour in both
// themes, never the green of an active button; outlined otherwise.

TEST_F(PhoneDetail, TheFavouriteStarTakesTheFavouriteColourInBothThemes)
{
    const VaultItem item = login([](VaultItemFields& f) { f.favorite = true; });
    MobileItemDetailView* v = view(item);
    auto* star = qobject_cast<ZavixIconButton*>(v->favouriteButton());
    ASSERT_NE(star, nullptr);
    // Counts the pixels of the drawn star close to a colour. The three channel differences are
    // summed and must stay under 24, so a pixel off by 10, 10 and 3 counts (23) and one off by 8,
    // 8 and 8 does not (24). The slack lets slightly blended pixels count.
    const auto pixelsOf = [star](const QColor& colour) {
        const QImage image = star->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green())
                        + std::abs(p.blue() - colour.blue())
                    < 24)
                    ++count;
            }
        return count;
    };
    for (ZavixBrightness brightness : {ZavixBrightness::light, ZavixBrightness::dark}) {
        SCOPED_TRACE(brightness == ZavixBrightness::light ? "light" : "dark");
        theme.setBrightness(brightness);
        settle();
        // The item is handed over again after the theme change, so the star is checked after an
        // update under the new theme too.
        v->setItem(*vault().get(u"mail"_s));
        // The colours are read from the star's scheme inside the loop because they belong to the
        // current theme. More than 20 matching pixels means a filled shape, while a single green
        // one fails the next check.
        EXPECT_GT(pixelsOf(star->scheme().warning), 20);
        EXPECT_EQ(pixelsOf(star->scheme().success), 0);
    }
    // The item began as a favourite, so one toggle clears the mark. No warning-coloured pixel may
    // then remain, not even in the outline.
    vault().toggleFavorite(u"mail"_s);
    v->setItem(*vault().get(u"mail"_s));
    EXPECT_EQ(pixelsOf(star->scheme().warning), 0);
}

TEST_F(PhoneDetail, TheCodeRefreshesEverySecondAndStopsWithTheView)
{
    MobileItemDetailView* v = view(login());
    // The expected code comes from the same service at the same virtual time, so the test needs no
    // fixed digits. This call raises the counter too, which is why the count is taken only
    // afterwards.
    const QString code = pelmora::testing::waitFor(totp->generate(kPhoneSecret)).code;
    EXPECT_EQ(v->rowValue("totp"), detailCodeText(code));
    EXPECT_TRUE(v->rowCopyButton("totp")->isVisibleTo(v));
    const int calls = totp->calls;
    clock.advance(4000);
    settle();
    // Four virtual seconds must bring at least four more calls. The lower bound leaves room for
    // extra refreshes.
    EXPECT_GE(totp->calls, calls + 4);
    EXPECT_TRUE(v->codeTimerActive());

    // A secret that gives no code: the dash, no copy button, tried again each second.
    VaultItemFields broken = v->item().fields();
    // The fake service throws for this secret, so the view has to survive a failed generation. The
    // 2FA badge depends on a secret being present and not on whether it yields a code, so it
    // stays.
    broken.totp = u"bad"_s;
    v->setItem(VaultItem(broken));
    settle();
    EXPECT_EQ(v->rowValue("totp"), u"—"_s);
    EXPECT_FALSE(v->rowCopyButton("totp")->isVisibleTo(v));
    EXPECT_TRUE(v->badges().contains(u"2FA enabled"_s));

    // Deleting the view must end its timer. The count is taken after the delete, so five more
    // virtual seconds with no new call show that nothing is still asking for codes.
    delete v;
    const int after = totp->calls;
    clock.advance(5000);
    settle();
    EXPECT_EQ(totp->calls, after);
}

TEST_F(PhoneDetail, MoreMenuEntriesFollowTheItem)
{
    struct Case {
        const char* name;
        std::function<void(VaultItemFields&)> tweak;
        bool share;
        bool watchtower;
    };
    // An empty tweak is allowed because phoneItem() tests it before calling. Trashing removes
    // "share", and the watchtower entry appears only for the item already excluded.
    const Case cases[] = {
        {"plain", {}, true, false},
        {"in the trash", [](VaultItemFields& f) { f.deletedAt = phoneNow(); }, false, false},
        {"excluded", [](VaultItemFields& f) { f.watchtowerIgnored = true; }, true, true},
    };
    for (const Case& c : cases) {
        VaultItemFields f = phoneItem("x", "X", ItemKind::login, 0, c.tweak).fields();
        // Set after phoneItem() has run the tweak, so each case has the same password whatever its
        // tweak did. The item goes straight to the view and is not stored in the vault.
        f.password = u"long-and-unique-enough"_s;
        auto* v = view(VaultItem(f));
        const QStringList values = v->moreMenuValues();
        EXPECT_EQ(values.contains("share"), c.share) << c.name;
        EXPECT_EQ(values.contains("watchtower_ignore"), c.watchtower) << c.name;
        EXPECT_EQ(values.first(), u"edit"_s) << c.name;
        EXPECT_EQ(values.last(), u"trash"_s) << c.name;
        // The view is removed before the next pass so that the pages do not pile up in the window.
        delete v;
    }
}

TEST_F(PhoneDetail, ArchiveTrashAndDuplicateFromTheMoreMenu)
{
    MobileItemDetailView* v = view(login());
    // Trash asks first; cancelling changes nothing.
    runDetached(v->runMoreAction(u"trash"_s), log::Logger(), QString());
    settle();
    ASSERT_NE(confirm(), nullptr);
    tap(confirm()->cancelButton());
    settle();
    EXPECT_FALSE(vault().get(u"mail"_s)->isTrashed());

    // Archiving asks nothing, so this action can be waited for directly, unlike trashing.
    pelmora::testing::waitFor(v->runMoreAction(u"archive"_s));
    settle();
    EXPECT_TRUE(vault().get(u"mail"_s)->isArchived());
    EXPECT_EQ(toastText(), u"Archived"_s);

    runDetached(v->runMoreAction(u"trash"_s), log::Logger(), QString());
    settle();
    ASSERT_NE(confirm(), nullptr);
    tap(confirm()->confirmButton());
    settle();
    EXPECT_TRUE(vault().get(u"mail"_s)->isTrashed());
    delete v;

    // The locale changes before the new view is built, and the duplicate's suffix is then expected
    // in Chinese.
    window.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    seed({phoneItem("box", "邮箱", ItemKind::login, 0, [](VaultItemFields& f) { f.password = "pw"; })});
    v = view(*vault().get(u"box"_s));
    pelmora::testing::waitFor(v->runMoreAction(u"duplicate"_s));
    settle();
    QStringList titles;
    for (const VaultItem& item : vault().items().items())
        titles << item.title();
    EXPECT_TRUE(titles.contains(u"邮箱(副本)"_s)) << titles.join(',').toStdString();
    // Duplicating adds an item to the vault but leaves the view on the original.
    EXPECT_EQ(v->item().id(), u"box"_s);
}

// ---- security tab

TEST_F(PhoneDetail, AChangeKeepsTheFocusedControlAndWhereThePageWasScrolled)
{
    struct Case {
        const char* name;
        QSize window;
        // Places the page; returns it.
        std::function<QWidget*()> open;
        // The control reached with Tab.
        std::function<QWidget*(QWidget*)> target;
        std::function<void(QWidget*)> change;
        // The page shows the change.
        std::function<bool(QWidget*)> shown;
    };
    // Fills the trash with n items, "old0" upwards, updated 100 minutes or more before the fixed
    // time. Each has to be created before it can be deleted into the trash, and one settle()
    // covers the whole batch.
    const auto trashed = [this](int n) {
        for (int i = 0; i < n; ++i) {
            const QString id = u"old%1"_s.arg(i);
            vault().create(phoneItem(id, u"Old %1"_s.arg(i), ItemKind::login, 100 + i));
            vault().deleteItem(id);
        }
        settle();
    };
    // The windows are kept small so that each target lies below the first screen, which gives the
    // scroll position something to lose.
    const Case cases[] = {
        {"home tab: a code item trashed while the invitation's button has the focus", {390, 330},
         [this] { return static_cast<QWidget*>(homeTab(home())); },
         [](QWidget* page) -> QWidget* {
             QWidget* card = static_cast<MobileHomeTab*>(page)->emptyVaultCard();
             return card ? card->findChild<ZavixButton*>() : nullptr;
         },
         [this](QWidget*) {
             // The item is trashed at once, so the vault still has no live item and the invitation
             // stays. The count of codes includes the trash, however, so the last quick card goes
             // to 1 and the page has to update around the focused button.
             vault().create(phoneItem("code", "Code", ItemKind::login, 1, [](VaultItemFields& f) { f.totp = kPhoneSecret; }));
             vault().deleteItem(u"code"_s);
         },
         [](QWidget* page) {
             const auto& cards = static_cast<MobileHomeTab*>(page)->quickCards();
             return !cards.isEmpty() && cards.last()->accessibleName().endsWith(u",1"_s);
         }},
        {"security tab: the breach check switched on with Space", {390, 120},
         [this] {
             // Marked as shown beforehand, because the case expects the Space key alone to switch
             // the check on.
             container->set(hibpExplainerShownProvider, true);
             auto* page = place(new MobileWatchtowerPage(*container));
             // The page may need several rounds to reach its body. Each poll settles the virtual
             // clock and the event queue, for at most 3000 real milliseconds.
             EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return page->area() == MobileWatchtowerPage::Area::body; }, 3000));
             return static_cast<QWidget*>(page);
         },
         [](QWidget* page) -> QWidget* { return static_cast<MobileWatchtowerPage*>(page)->breachToggle(); },
         [this](QWidget*) { testing::pressKey(&window, Qt::Key_Space); },
         [this](QWidget* page) {
             return container->read(hibpEnabledProvider) && static_cast<MobileWatchtowerPage*>(page)->breachToggle()->value();
         }},
        {"item view: the password revealed", {390, 560},
         [this] { return static_cast<QWidget*>(view(login())); },
         [](QWidget* page) -> QWidget* { return static_cast<MobileItemDetailView*>(page)->copyPasswordButton(); },
         [](QWidget* page) { testing::clickThroughWindow(page->findChild<QWidget*>(u"eye"_s)); },
         [](QWidget* page) { return static_cast<MobileItemDetailView*>(page)->rowValue("password") == QString(30, 'p'); }},
        {"item view: a newer copy of the item", {390, 420},
         [this] { return static_cast<QWidget*>(view(login())); },
         [](QWidget* page) -> QWidget* { return static_cast<MobileItemDetailView*>(page)->copyPasswordButton(); },
         [this](QWidget* page) {
             vault().toggleFavorite(u"mail"_s);
             settle();
             static_cast<MobileItemDetailView*>(page)->setItem(*vault().get(u"mail"_s));
         },
         [](QWidget* page) { return static_cast<MobileItemDetailView*>(page)->item().favorite(); }},
        {"trash: an item trashed above the focused row", {390, 420},
         [&] {
             trashed(8);
             return static_cast<QWidget*>(place(new MobileManagePage(*container, ManageMode::trash)));
         },
         [](QWidget* page) { return static_cast<MobileManagePage*>(page)->deleteAction(5); },
         [this](QWidget*) {
             // The new item is expected as the first row, above the focused one. Adding it must
             // neither rebuild the focused row's button nor shift the scroll value.
             vault().create(phoneItem("fresh", "Fresh", ItemKind::login, 1));
             vault().deleteItem(u"fresh"_s);
         },
         [](QWidget* page) { return static_cast<MobileManagePage*>(page)->shownIds().value(0) == u"fresh"_s; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.resize(c.window);
        QWidget* page = c.open();
        ASSERT_NE(page, nullptr);
        // The guarded pointer turns null when the widget is destroyed, so the check after the
        // change can tell a rebuilt control from a kept one without touching freed memory.
        const QPointer<QWidget> target = c.target(page);
        ASSERT_NE(target, nullptr);
        // Keys reach the window the system has made active.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Tab is pressed at most 60 times, so an unreachable control fails the test instead of
        // hanging it.
        for (int i = 0; i < 60 && QApplication::focusWidget() != target; ++i)
            testing::pressKey(&window, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), target.data()) << "Tab never reached the control";
        settle();
        QScrollArea* area = nullptr;
        // Walks up from the control and stops at the nearest enclosing scroll area, the one whose
        // position matters.
        for (QWidget* w = target->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea*>(w);
        ASSERT_NE(area, nullptr);
        QScrollBar* bar = area->verticalScrollBar();
        // Where Tab did not scroll, the person scrolls on with the wheel.
        if (bar->value() == 0) {
            const QPointF at = QRectF(area->viewport()->rect()).center();
            // An angle delta of -120 is one notch of a common wheel, turned towards the user,
            // which scrolls down.
            QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(area->viewport(), &wheel);
            settle();
        }
        // Must be greater than zero: at the top, a page that wrongly reset its scroll position
        // would look the same as one that kept it.
        const int place = bar->value();
        EXPECT_GT(place, 0) << "the control should lie below the first screen";

        c.change(page);
        settle();

        EXPECT_TRUE(c.shown(page));
        ASSERT_FALSE(target.isNull()) << "the focused control was made anew";
        EXPECT_EQ(QApplication::focusWidget(), target.data());
        EXPECT_EQ(bar->value(), place);
        delete page;
        // The list is copied first because each deletion changes the vault. Emptying it lets the
        // next case start clean, and two of the cases seed the same id, "mail".
        const std::vector<VaultItem> all = container->read(vaultServiceProvider).items();
        for (const VaultItem& item : all)
            vault().permanentlyDelete(item.id());
        settle();
    }
}

} // namespace
} // namespace pelmora::ui
