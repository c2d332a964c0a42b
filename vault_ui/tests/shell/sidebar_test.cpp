/*
 * Checks the desktop sidebar on three levels: the plain row list built from a location, a
 * selection and counts; the filter a selection turns into; and the widget itself, driven by method
 * calls, key presses and accessibility actions. Data starts in the fixture's seeded vault, is
 * condensed into counts and from there into rows, which the tests compare as short strings or look
 * up by label. The widget tests share a container on virtual time, so changes made through it are
 * flushed before the rebuilt rows are read. Row indexes run over captions too, so an index into
 * the rows also fits the navigation list and its accessible children.
 */
#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/sidebar_rows.h"

#include "app_core/services/lock/lock_app.h"
#include "app_core/services/settings/settings_providers.h"

#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_tooltip.h"
#include "platform/testing/wait.h"
#include "vault_ui/tests/shell/shell_fixture.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::makeItem;

// Built on first use and then shared by the tests here. The locale is named outright, so the
// expected labels do not depend on the language of the machine.
const std::unique_ptr<AppLocalizations>& sidebarEn()
{
    static const std::unique_ptr<AppLocalizations> marker = lookupAppLocalizations(QLocale(u"en"_s));
    return marker;
}

// Each slice and state once: two logins (one favourite with a weak password,
// one breached), a note, a card in the trash, an archived server, a passkey.
void seedVault(testing::VaultFixture& f)
{
    // The items are created one at a time, in list order. The lambdas capture nothing because
    // makeItem takes a plain function pointer; a capture would not compile.
    f.seed({
        makeItem(u"l1"_s, u"GitHub"_s, ItemKind::login,
                 [](VaultItemFields& x) {
                     x.favorite = true;
                     x.password = u"short"_s;
                 }),
        makeItem(u"l2"_s, u"招商银行"_s, ItemKind::login,
                 [](VaultItemFields& x) {
                     // Long on purpose: with l1's "short" as the one weak password, the weak count
                     // stays at 1 and this login adds to the breached count alone.
                     x.password = u"a-long-unique-password"_s;
                     x.flags.pwned = true;
                 }),
        makeItem(u"n1"_s, u"Wi-Fi notes"_s, ItemKind::secureNote),
        makeItem(u"c1"_s, u"Visa"_s, ItemKind::creditCard,
                 [](VaultItemFields& x) { x.deletedAt = testing::fixtureNow(); }),
        makeItem(u"s1"_s, u"Build box"_s, ItemKind::server,
                 [](VaultItemFields& x) { x.archivedAt = testing::fixtureNow(); }),
        makeItem(u"p1"_s, u"example.com"_s, ItemKind::customItem,
                 [](VaultItemFields& x) {
                     // The item carries both the tag and the relying-party field, and its kind is
                     // customItem, so it shows up under Passkeys and in the total but under no
                     // category.
                     x.tags = {u"passkey"_s};
                     x.extra = ExtraFields{{u"passkey_rp_id"_s, u"example.com"_s}};
                 }),
    });
}

// "label=count" per row ("label" without a count, "[caption]" for captions), a "*" for selected, "!" for alert.
QStringList sidebarDescribe(const std::vector<SidebarRow>& rows)
{
    QStringList out;
    for (const SidebarRow& r : rows) {
        // A caption is written as its label alone; a count or mark set on it by mistake would not
        // show in the result.
        if (r.caption) {
            out << u"[%1]"_s.arg(r.label);
            continue;
        }
        QString s = r.label;
        // A count of zero is written like a missing one, so "Favorites" in an expected list covers
        // both. Tests that care about the difference have to look at the row's count itself.
        if (r.count && *r.count > 0)
            s += u"=%1"_s.arg(*r.count);
        if (r.selected)
            s += QLatin1Char('*');
        if (r.alert)
            s += QLatin1Char('!');
        out << s;
    }
    return out;
}

TEST(SidebarRowsTest, CountsOnSeededDataAndTheSelectedRow)
{
    testing::VaultFixture f;
    seedVault(f);
    // Of the six items the trashed card and the archived server are left out of the total: 6 - 1 -
    // 1 = 4. They appear as Trash=1 and Archived=1 instead, and neither gives its kind a category
    // row.
    const SidebarCounts counts = SidebarCounts::of(f.vault());
    const QStringList rows = sidebarDescribe(sidebarRows(*sidebarEn(), u"/"_s, SidebarSelection(), counts));
    // Live items: l1, l2, n1, p1 (the passkey is a custom item, which has no category row).
    EXPECT_EQ(rows, (QStringList{
                        "[Vault]", "All Items=4*", "Favorites=1", "Recently Used", "[Tools]", "Password Generator",
                        "[Security]", "Watchtower", "Compromised Websites=1!", "Weak Passwords=1", "Passkeys=1",
                        "Archived=1", "Trash=1", "[Categories]", "Login=2", "Secure note=1",
                    }))
        << rows.join(QLatin1Char('|')).toStdString();
}

TEST(SidebarRowsTest, SelectionShowsOnlyAtHomeAndPagesByLocation)
{
    // The counts are filled in by hand, so this test needs no vault and each row's presence can be
    // traced to one number.
    SidebarCounts counts;
    counts.total = 3;
    // With nothing in the trash the row has no reason of its own to be there, so where it appears,
    // the selection has kept it.
    counts.trash = 0;
    counts.pwned = 2;
    counts.kinds = {{ItemKind::login, 3}};
    struct Case {
        QString location;
        SidebarSelection selection;
        QStringList selectedLabels;
        bool trashRowShown;
    };
    // The location is weighed before the selection. At "/" the selected slice is marked; at
    // "/item/l1" nothing is, and the Trash row goes although trash is still selected; at
    // "/generator" and "/watchtower" the page's own row is marked whatever slice was chosen
    // before.
    const Case cases[] = {
        {u"/"_s, SidebarSelection(SidebarSection::favorites), {"Favorites"}, false},
        // The emptied slice being looked at keeps its row while at home.
        {u"/"_s, SidebarSelection(SidebarSection::trash), {"Trash"}, true},
        {u"/item/l1"_s, SidebarSelection(SidebarSection::trash), {}, false},
        {u"/generator"_s, SidebarSelection(SidebarSection::all), {"Password Generator"}, false},
        {u"/watchtower"_s, SidebarSelection(SidebarSection::pwned), {"Watchtower"}, false},
        // Selected, the alert row drops its danger colour for the selection's.
        {u"/"_s, SidebarSelection::category(ItemKind::login), {"Login"}, false},
    };
    for (const Case& c : cases) {
        const std::vector<SidebarRow> rows = sidebarRows(*sidebarEn(), c.location, c.selection, counts);
        // Collects every marked row rather than looking for the expected one, so a second row
        // marked by mistake fails the comparison as well.
        QStringList selected;
        bool trashShown = false;
        for (const SidebarRow& r : rows) {
            if (r.selected)
                selected << r.label;
            if (r.label == QLatin1String("Trash"))
                trashShown = true;
        }
        EXPECT_EQ(selected, c.selectedLabels) << c.location.toStdString();
        EXPECT_EQ(trashShown, c.trashRowShown) << c.location.toStdString();
    }
}

TEST(SidebarRowsTest, AnEmptyVaultShowsTheCaptionsAndFixedRowsOnly)
{
    // A selected category whose last item went loses its row too.
    const QStringList rows =
        sidebarDescribe(sidebarRows(*sidebarEn(), u"/"_s, SidebarSelection::category(ItemKind::wifi), SidebarCounts()));
    // No row carries a "*": the Wi-Fi category is selected, but with a count of zero it has no row
    // to mark, and the mark does not move to All Items. Weak Passwords, Passkeys, Archived and
    // Trash go when empty, while Favorites stays.
    EXPECT_EQ(rows, (QStringList{"[Vault]", "All Items", "Favorites", "Recently Used", "[Tools]", "Password Generator",
                                 "[Security]", "Watchtower", "[Categories]"}));
}

TEST(SidebarSelectionTest, FilterOfEachSection)
{
    struct Case {
        SidebarSelection selection;
        VaultFilter expected;
    };
    const QSet<QString> hits{u"x"_s};
    // Builds the expected filter: a base holding the query and the deep matches, with at most one
    // field changed by the callback. The query keeps its outer spaces, so a toFilter that trimmed
    // it would fail here.
    auto filter = [&](void (*set)(VaultFilter&)) {
        VaultFilter f;
        f.query = u" bank "_s;
        f.deepMatchIds = hits;
        if (set)
            set(f);
        return f;
    };
    // The weak section expects the same plain filter as all: the filter has no part in narrowing
    // to weak passwords, so a list that relied on it alone would show every item.
    const Case cases[] = {
        {SidebarSelection(SidebarSection::all), filter(nullptr)},
        {SidebarSelection(SidebarSection::weak), filter(nullptr)},
        {SidebarSelection(SidebarSection::favorites), filter([](VaultFilter& f) { f.favoritesOnly = true; })},
        {SidebarSelection(SidebarSection::passkey), filter([](VaultFilter& f) { f.passkeysOnly = true; })},
        {SidebarSelection(SidebarSection::archived), filter([](VaultFilter& f) { f.archivedOnly = true; })},
        {SidebarSelection(SidebarSection::trash), filter([](VaultFilter& f) { f.trashOnly = true; })},
        {SidebarSelection::category(ItemKind::wifi), filter([](VaultFilter& f) { f.kind = ItemKind::wifi; })},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.selection.toFilter(hits, u" bank "_s), c.expected)
            << c.selection.sectionKey().toStdString();
    }
    // The part after the colon names the kind for a category and stays empty for a plain section,
    // but the colon is written in both forms.
    EXPECT_EQ(SidebarSelection::category(ItemKind::secureNote).sectionKey(), u"category:secureNote"_s);
    EXPECT_EQ(SidebarSelection(SidebarSection::all).sectionKey(), u"all:"_s);
}

TEST(DesktopSidebarTest, CountsAreReadOncePerListChange)
{
    testing::VaultFixture f;
    seedVault(f);
    DesktopSidebar sidebar(*f.container);
    f.scheduler.flush();
    // A baseline, not an expected number: how many passes construction and the first flush take is
    // left open, and the checks below look at the difference.
    const int passes = sidebar.countPasses();
    // Selection changes rebuild the rows but do not recount.
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::favorites));
    // Two selections are set before one flush, and the rows must end up showing the later one.
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::recent));
    f.scheduler.flush();
    EXPECT_EQ(sidebar.countPasses(), passes);
    EXPECT_TRUE(std::any_of(sidebar.rows().begin(), sidebar.rows().end(), [](const SidebarRow& r) {
        return r.selected && r.label == QLatin1String("Recently Used");
    }));

    f.vault().toggleFavorite(u"n1"_s);
    f.scheduler.flush();
    // The note was not a favourite, so the toggle changes the list and must cost exactly one more
    // pass; the favourites go from 1 (l1) to 2 (l1 and n1).
    EXPECT_EQ(sidebar.countPasses(), passes + 1);
    const auto favorites = std::find_if(sidebar.rows().begin(), sidebar.rows().end(),
                                        [](const SidebarRow& r) { return r.label == QLatin1String("Favorites"); });
    // The iterators come from separate rows() calls, which works because they refer to the same
    // vector. Flushing between the search and this use could rebuild the rows and leave the
    // iterator dangling.
    ASSERT_NE(favorites, sidebar.rows().end());
    EXPECT_EQ(favorites->count, 2);
}

TEST(DesktopSidebarTest, RowsSelectSlicesAndLockGoesThroughTheAppLockPath)
{
    testing::VaultFixture f;
    seedVault(f);
    int locks = 0;
    // Replaces the lock action with a counter, so the test can tell that the sidebar's lock goes
    // through this provider without locking anything.
    f.container->set(lockAppProvider, LockApp([&locks]() -> QCoro::Task<void> {
                         ++locks;
                         co_return;
                     }));
    DesktopSidebar sidebar(*f.container);
    const auto trash = std::find_if(sidebar.rows().begin(), sidebar.rows().end(),
                                    [](const SidebarRow& r) { return r.label == QLatin1String("Trash"); });
    ASSERT_NE(trash, sidebar.rows().end());
    // The distance from the start is the index activateRow expects; it counts the captions above
    // the row too.
    sidebar.activateRow(int(trash - sidebar.rows().begin()));
    EXPECT_EQ(f.container->read(sidebarSelectionProvider).section(), SidebarSection::trash);

    sidebar.lock();
    // The lock action is a coroutine, so pending events are run before its effect is counted.
    pelmora::testing::drainEvents();
    EXPECT_EQ(locks, 1);
}

// The sidebar from the keyboard alone: Tab reaches the rows as one stop, the
// arrows move the ring, Enter and Space open a row, the footer buttons follow.
class SidebarKeyboardTest : public ::testing::Test {
protected:
    // The order matters: container, seed and overrides first, then the router, then the window
    // with its widgets, and the focus last. The test bodies rely on starting at "/" with the focus
    // just before the sidebar.
    void SetUp() override
    {
        // Overrides are passed when a container is built, so the fixture's own one is replaced.
        // The vault is reached through the container, which is why seeding comes after this line;
        // items seeded earlier would go with the old container.
        f.container = std::make_unique<rx::Container>(
            f.scheduler, std::vector<rx::Override>{rx::overrideWith(appRouterProvider, [](rx::Ref& ref) {
                             return std::make_shared<AppRouter>(ref.container(), placeholderRouteScreens());
                         })});
        seedVault(f);
        f.container->set(hasVaultProvider, true);
        f.container->set(hasAccountProvider, true);
        f.container->set(isUnlockedProvider, true);
        f.container->set(lockAppProvider, LockApp([this]() -> QCoro::Task<void> {
                             ++locks;
                             co_return;
                         }));
        router = f.container->read(appRouterProvider);
        router->go(u"/"_s);
        auto* row = new QHBoxLayout(&window);
        // A focusable widget placed ahead of the sidebar, so that Tab enters the sidebar from
        // outside as it would in a real window.
        before = new QLineEdit(&window);
        row->addWidget(before);
        sidebar = new DesktopSidebar(*f.container, &window);
        row->addWidget(sidebar);
        window.resize(500, 900);
        window.show();
        QApplication::setActiveWindow(&window);
        // A failure here is fatal, and GoogleTest then skips the test body, so no test goes on to
        // press keys in a window that was not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        before->setFocus();
        flush();
    }
    // The scheduler goes first because its work can post Qt events, which the second step then
    // delivers.
    void flush()
    {
        f.scheduler.flush();
        pelmora::testing::drainEvents();
    }
    void key(Qt::Key k)
    {
        testing::pressKey(&window, k);
        flush();
    }
    // Captions are passed over, so a caption with the same text cannot be taken for a row. Returns
    // -1 when the label is missing; callers assert on that before using the index.
    int indexOf(const char* label) const
    {
        const auto& rows = sidebar->rows();
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const SidebarRow& r) { return !r.caption && r.label == QLatin1String(label); });
        return it == rows.end() ? -1 : int(it - rows.begin());
    }
    // The ring's position is an index into the sidebar's rows. A negative one means no current row
    // and gives a null string.
    QString currentLabel() const
    {
        const int at = sidebar->navList()->currentRow();
        return at < 0 ? QString() : sidebar->rows()[size_t(at)].label;
    }

    // Declared ahead of the window so that it is destroyed after it: the sidebar is a child of the
    // window and was given a reference to this container. The raw pointers below own nothing,
    // since the window deletes its children.
    testing::VaultFixture f;
    int locks = 0;
    std::shared_ptr<AppRouter> router;
    QWidget window;
    QLineEdit* before = nullptr;
    DesktopSidebar* sidebar = nullptr;
};

TEST_F(SidebarKeyboardTest, TabArrowsAndEnterReachEveryRowAndTheFooter)
{
    SidebarNavList* nav = sidebar->navList();
    // The number of tries is capped, so a Tab order that misses the list ends in the assertion
    // below and not in an endless loop. The later loops are capped for the same reason.
    for (int i = 0; i < 10 && QApplication::focusWidget() != nav; ++i)
        key(Qt::Key_Tab); // the vault switcher comes first
    ASSERT_EQ(QApplication::focusWidget(), nav) << "Tab did not reach the sidebar's rows";
    // The ring starts on the selected row.
    EXPECT_EQ(currentLabel(), u"All Items"_s);
    // Down skips the captions; Enter opens the ringed slice.
    const int trash = indexOf("Trash");
    ASSERT_GE(trash, 0);
    for (int i = 0; i < 40 && nav->currentRow() != trash; ++i)
        key(Qt::Key_Down);
    ASSERT_EQ(nav->currentRow(), trash);
    key(Qt::Key_Return);
    EXPECT_EQ(f.container->read(sidebarSelectionProvider).section(), SidebarSection::trash);
    // Opening a row from the keyboard must leave the focus in the list, or the arrow keys below
    // would go elsewhere.
    EXPECT_EQ(QApplication::focusWidget(), nav);
    // A page row, opened with Space; End and Home go to the ends.
    const int generator = indexOf("Password Generator");
    ASSERT_GE(generator, 0);
    key(Qt::Key_Home);
    // Row 0 is the "Vault" caption, so Home has to stop at the first row that can be opened and
    // not at index 0.
    EXPECT_FALSE(sidebar->rows()[size_t(nav->currentRow())].caption);
    for (int i = 0; i < 40 && nav->currentRow() != generator; ++i)
        key(nav->currentRow() < generator ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(nav->currentRow(), generator);
    key(Qt::Key_Space);
    EXPECT_EQ(router->location(), u"/generator"_s);
    key(Qt::Key_End);
    // The size is read again here, after the page change, since leaving home can change which rows
    // are shown.
    EXPECT_EQ(nav->currentRow(), int(sidebar->rows().size()) - 1);
    key(Qt::Key_Down);
    // Down on the last row stays there; the ring does not wrap round to the top.
    EXPECT_EQ(nav->currentRow(), int(sidebar->rows().size()) - 1);

    // The list is one stop: Tab goes on to the footer's buttons.
    key(Qt::Key_Tab);
    QWidget* settings = sidebar->findChild<QWidget*>(u"sidebarSettings"_s);
    ASSERT_EQ(QApplication::focusWidget(), settings);
    key(Qt::Key_Return);
    EXPECT_EQ(router->location(), u"/settings"_s);
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sidebar->findChild<QWidget*>(u"sidebarLock"_s));
    key(Qt::Key_Space);
    EXPECT_EQ(locks, 1);
}

// The lock button's tooltip is the themed one every other button shows, not
// the stock yellow window.
TEST_F(SidebarKeyboardTest, TheLockButtonShowsTheThemedTooltip)
{
    QWidget* lock = sidebar->findChild<QWidget*>(u"sidebarLock"_s);
    ASSERT_NE(lock, nullptr);
    // Puts the overlay's timers on virtual time. It has to come before the hover, so that
    // advancing the scheduler can run out the tooltip's delay.
    OverlayHost::of(&window)->setScheduler(&f.scheduler);
    auto* tip = lock->findChild<ZavixTooltip*>();
    ASSERT_NE(tip, nullptr) << "no themed tooltip";
    const QPoint at = lock->rect().center();
    // The button has a toolTip text, and for such a widget Qt's default handling of this event
    // opens the stock window. Sending the event directly shows that something on the button stops
    // it.
    QHelpEvent stock(QEvent::ToolTip, at, lock->mapToGlobal(at));
    QApplication::sendEvent(lock, &stock);
    flush();
    EXPECT_FALSE(QToolTip::isVisible()) << "the stock tooltip showed";
    QEnterEvent enter(QPointF(at), QPointF(lock->mapTo(&window, at)), QPointF(lock->mapToGlobal(at)));
    QApplication::sendEvent(lock, &enter);
    // 600 ms of virtual time is enough for the hover delay to pass without any real waiting.
    f.scheduler.advance(600);
    flush();
    ASSERT_NE(tip->bubble(), nullptr);
    // The text stays in the widget's own toolTip property even though the stock window is held
    // back.
    EXPECT_EQ(lock->toolTip(), u"Lock vault"_s);
}

TEST_F(SidebarKeyboardTest, AssistiveToolsSeeEachRowWithItsNameAndTheRingedOne)
{
    SidebarNavList* nav = sidebar->navList();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(nav);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), u"Sidebar"_s);
    // Captions count as children too, so child indexes equal row indexes and indexOf can be used
    // on both sides.
    ASSERT_EQ(list->childCount(), int(sidebar->rows().size()));
    const int favorites = indexOf("Favorites");
    ASSERT_GE(favorites, 0);
    QAccessibleInterface* row = list->child(favorites);
    ASSERT_NE(row, nullptr);
    // The spoken name joins the label and the count: one seeded favourite gives "Favorites, 1".
    EXPECT_EQ(row->text(QAccessible::Name), u"Favorites, 1"_s);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(list->indexOfChild(row), favorites);
    EXPECT_EQ(list->child(0)->role(), QAccessible::StaticText); // a caption
    // The press action opens the row as a click does.
    ASSERT_NE(row->actionInterface(), nullptr);
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    flush();
    EXPECT_EQ(f.container->read(sidebarSelectionProvider).section(), SidebarSection::favorites);
    // The ringed row holds the focus while the list has it.
    for (int i = 0; i < 10 && QApplication::focusWidget() != nav; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), nav);
    // Compares pointers, so asking for the same child twice has to give the same interface object,
    // not a fresh one per call.
    EXPECT_EQ(list->focusChild(), list->child(favorites));
    EXPECT_TRUE(list->child(favorites)->state().focused);
    for (const char* name : {"sidebarSettings", "sidebarLock"}) {
        SCOPED_TRACE(name);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(sidebar->findChild<QWidget*>(QLatin1String(name)));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_FALSE(button->text(QAccessible::Name).isEmpty());
    }
}

} // namespace
} // namespace pelmora::ui
