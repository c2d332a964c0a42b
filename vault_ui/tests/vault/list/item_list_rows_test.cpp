// The list rows' site icons (asked only for rows on screen) and the quick
// actions a right click opens on a row.
#include "design_system/components/motion.h"
#include "vault_ui/common/site_icons.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/theme.h"
#include "platform/testing/wait.h"
#include "vault_ui/tests/shell/shell_fixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QListView>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::makeItem;

// Answers every fetch with a solid magenta square and records what was asked.
class RowsFaviconRecorder final : public FaviconService {
public:
    // Takes the url by value, so the coroutine keeps its own copy. A QCoro task starts running
    // when called and nothing here suspends, so the url is recorded and the answer ready by the
    // time the call returns.
    QCoro::Task<FaviconBytes> fetch(QString url) override
    {
        fetched << url;
        FaviconBytes bytes = magenta();
        co_return bytes;
    }
    // Knows one host only. Any other gets nullopt, which leaves the caller to fetch; a peek is not
    // recorded, so a test can tell a cached icon from a fetched one.
    FaviconBytes peek(const QString& url) const override
    {
        if (url == QLatin1String("cached.example"))
            return magenta();
        return std::nullopt;
    }
    // Encodes the square as PNG in memory, since the service hands out encoded bytes and not
    // images. One flat colour means a scaled icon still has exactly this colour at its centre.
    static QByteArray magenta()
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(QColor(255, 0, 255));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Keeps duplicates and order: comparing its size with that of a set shows whether a url was
    // asked twice.
    QStringList fetched;
};

// The list's summaries carry no secrets; the full read does.
class RowsDetailVault final : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    // Starts from the summary in the store and overwrites both credentials from "full", so the
    // summary's own username never gets through: "summary-user" on "mail" gives way to the entry
    // under "mail#user". An unknown id yields nullopt.
    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override
    {
        std::optional<VaultItem> item = get(id);
        if (item) {
            VaultItemFields f = item->fields();
            // A missing key gives an empty string, which is how an item without a password or
            // username is set up.
            f.password = full.value(id);
            f.username = full.value(id + u"#user"_s);
            item = VaultItem(std::move(f));
        }
        co_return item;
    }
    // Filled by the tests: the password under the item's id, the username under the id followed by
    // "#user".
    QHash<QString, QString> full;
};

// Checks the rule on bare items, with no panel or container. An empty source means the row has no
// site to ask about.
TEST(ItemListSiteIconsTest, TheSourceIsTheFirstUrlThenTheRelyingPartyOrHost)
{
    struct SourceCase {
        const char* name;
        VaultItem item;
        QString source;
    };
    const QList<SourceCase> cases{
        {"login with URLs", makeItem("1", "Mail", ItemKind::login, [](VaultItemFields& f) {
             // The host is set as well, to show that the first URL wins over both it and the
             // second URL.
             f.urls = {u"https://mail.example/in"_s, u"https://other.example"_s};
             f.host = u"ignored.example"_s;
         }),
         u"https://mail.example/in"_s},
        {"login with a host only",
         makeItem("2", "Bank", ItemKind::login, [](VaultItemFields& f) { f.host = u"bank.example"_s; }),
         u"bank.example"_s},
        {"login with neither", makeItem("3", "Bare"), QString()},
        {"passkey", makeItem("4", "Key", ItemKind::customItem, [](VaultItemFields& f) {
             // Neither URL nor host is set, so the expected source can only come from the relying
             // party id kept in "extra".
             f.tags = {u"passkey"_s};
             f.extra.insert(QString(kPasskeyRpIdKey), u"id.example"_s);
         }),
         u"id.example"_s},
        {"note with a host",
         makeItem("5", "Note", ItemKind::secureNote, [](VaultItemFields& f) { f.host = u"x.example"_s; }),
         QString()},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ItemListSiteIcons::sourceOf(c.item), c.source);
    }
}

// Runs the panel on a recording icon service, an in-memory clipboard and a vault whose full read
// differs from its summaries. The order matters: SetUp() builds the vault and the window but no
// panel, the test fills the vault, and only then does open() create the panel, so its first frame
// already has all the items.
class ItemListRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These look at rows at rest: the rows' entrance has its own tests.
        motion::setEnabled(false);
        container = std::make_unique<rx::Container>(
            scheduler,
            std::vector<rx::Override>{
                rx::overrideWithValue(faviconServiceProvider, std::shared_ptr<FaviconService>(icons)),
                rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard)),
                rx::overrideWith(vaultServiceProvider,
                                 [this](rx::Ref& ref) -> std::unique_ptr<VaultService> {
                                     // The container owns the service; the test keeps a plain
                                     // pointer to it, to be used only while the container lives.
                                     auto service = std::make_unique<RowsDetailVault>(ref);
                                     vault = service.get();
                                     return service;
                                 }),
            });
        // Asked for its effect alone: it makes the container run the factory above, which sets
        // "vault". The tests create items before open(), so the pointer must be there by now.
        container->notifier(vaultServiceProvider);
        theme.install(&window);
        // The tests find menu rows and toasts by their English text.
        window.setLocale(QLocale(QLocale::English));
        window.resize(700, 420);
        OverlayHost::of(&window)->setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // Does nothing when a test never reached open(). The panel goes first, then the events it
        // left behind are handled while the container and the window still exist.
        delete panel;
        pelmora::testing::drainEvents();
        // The switch is not part of the fixture, so it is set back for the tests that run after
        // this one.
        motion::setEnabled(true);
    }
    void open()
    {
        // The window is the parent, but freshShot() and TearDown() delete the panel themselves;
        // that is fine, since a deleted child leaves its parent's list.
        panel = new ItemListPanel(*container, {}, {}, &window);
        panel->setGeometry(0, 0, 260, 420);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    void settle()
    {
        // One kind of work can queue the other: a flush may post events, and an event may schedule
        // more. Deferred deletes are sent by hand because ordinary event processing outside a
        // running event loop does not deliver them.
        for (int i = 0; i < 3; ++i) {
            scheduler.flush();
            pelmora::testing::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The sources of the item rows that intersect the viewport.
    QSet<QString> onScreenSources() const
    {
        QSet<QString> out;
        QListView* view = panel->listView();
        for (int row = 0; row < panel->model().rowCount(); ++row) {
            const ListEntry& e = panel->model().entry(row);
            // A row that is only partly visible counts too. Both rectangles are in viewport
            // coordinates, so they can be compared directly.
            if (!e.isHeader && view->visualRect(panel->model().index(row)).intersects(view->viewport()->rect()))
                out.insert(ItemListSiteIcons::sourceOf(e.item));
        }
        // Rows without a site all share the empty source, which is never expected in a request.
        out.remove(QString());
        return out;
    }
    QPoint rowCentre(const QString& id) const
    {
        // rowOfId() gives the model row, headers included. The point can be clicked only while the
        // row is scrolled into view.
        return panel->listView()->visualRect(panel->model().index(panel->model().rowOfId(id))).center();
    }
    ZavixMenuPanel* menu() const { return window.findChild<ZavixMenuPanel*>(); }
    void choose(const QString& label)
    {
        ZavixMenuPanel* m = menu();
        ASSERT_NE(m, nullptr);
        for (ZavixMenuRow* row : m->rows())
            if (row->item().label == label) {
                // Returns right after the click: settle() may destroy the menu and its rows, so
                // the loop must not go on over them.
                QTest::mouseClick(row, Qt::LeftButton);
                settle();
                return;
            }
        FAIL() << "no menu row " << label.toStdString();
    }
    QString toastText() const
    {
        // The const_cast is there because the method is const while of() is given a plain QWidget
        // pointer. No queue or no current toast reads as an empty text.
        auto* queue = OverlayHost::of(const_cast<QWidget*>(&window))->findChild<ToastQueue*>();
        ToastWidget* toast = queue ? queue->current() : nullptr;
        return toast ? toast->message() : QString();
    }

    // Declared before the container that runs on it, and so destroyed after it. The clock starts
    // at the fixtures' fixed time.
    platform::VirtualScheduler scheduler{testing::fixtureNow().toMSecsSinceEpoch()};
    std::shared_ptr<RowsFaviconRecorder> icons = std::make_shared<RowsFaviconRecorder>();
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    std::unique_ptr<rx::Container> container;
    RowsDetailVault* vault = nullptr;
    Theme theme{ZavixBrightness::light};
    QWidget window;
    ItemListPanel* panel = nullptr;
};

TEST_F(ItemListRowsTest, SiteIconsAreAskedOnlyForRowsOnScreenAndDrawnWhenTheyArrive)
{
    for (int i = 0; i < 120; ++i) {
        // Padded to three digits so that title order is number order ("Site 007" before "Site
        // 010"), and each item gets a host of its own.
        const QString n = u"%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        VaultItemFields f = makeItem(u"i"_s + n, u"Site "_s + n).fields();
        f.host = u"site%1.example"_s.arg(n);
        vault->create(VaultItem(std::move(f)));
    }
    open();

    const QSet<QString> first = onScreenSources();
    // Without this, an empty screen and an empty request list would compare equal and prove
    // nothing.
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(QSet<QString>(icons->fetched.begin(), icons->fetched.end()), first);
    EXPECT_LT(icons->fetched.size(), 20); // nowhere near the 120 rows
    EXPECT_EQ(panel->siteIcons().requested(), first);

    // The answers arrived: the rows draw the icon, not the letter tile.
    const QString top = panel->visibleItems().front().id();
    const QRect box = panel->listView()->visualRect(panel->model().index(panel->model().rowOfId(top)));
    const QImage shot = panel->listView()->viewport()->grab().toImage();
    // 32 to the right of the row's left edge and 26 below its top, in logical pixels. The grabbed
    // image is in device pixels, so the point is scaled before the lookup: at a ratio of 2 an
    // offset of (32, 26) becomes (64, 52).
    const QPoint iconCentre(box.left() + 6 + 8 + 18, box.top() + 26);
    EXPECT_EQ(shot.pixelColor(iconCentre * shot.devicePixelRatio()).rgb(), QColor(255, 0, 255).rgb());

    // Scrolled to the end: only the rows now on screen are asked, each once.
    icons->fetched.clear();
    QScrollBar* bar = panel->listView()->verticalScrollBar();
    // Jumps to the end in one step, so the rows in between are never on screen and must not turn
    // up in the requests.
    bar->setValue(bar->maximum());
    settle();
    const QSet<QString> last = onScreenSources();
    EXPECT_EQ(QSet<QString>(icons->fetched.begin(), icons->fetched.end()), last);
    // The sets above would hide a repeated request; equal sizes rule it out.
    EXPECT_EQ(icons->fetched.size(), last.size());
    bar->setValue(0);
    settle();
    EXPECT_EQ(icons->fetched.size(), last.size()); // the first rows are not asked again
}

// Rows keep what they painted for scrolling; after each change the list must
// look exactly as a panel opened afresh on the same state.
TEST_F(ItemListRowsTest, KeptRowPaintingsNeverOutliveAChange)
{
    vault->create(makeItem("alpha", "Alpha", ItemKind::login,
                           [](VaultItemFields& f) { f.host = u"alpha.example"_s; }));
    vault->create(makeItem("beta", "Beta", ItemKind::secureNote));
    vault->create(makeItem("gamma", "Gamma", ItemKind::login));
    open();
    // Lives outside the panel, because a fresh panel starts without a search and has to be given
    // the same one again.
    QString query;
    auto shot = [&] {
        settle();
        panel->listView()->viewport()->repaint();
        return panel->listView()->viewport()->grab().toImage();
    };
    auto freshShot = [&] {
        // Replaces the panel under test: from here on "panel" is the new one, so a picture of the
        // old one must be taken before this is called.
        delete panel;
        settle();
        open();
        panel->show();  // the window is already shown
        settle();
        if (!query.isEmpty()) {
            panel->search(query);
            scheduler.advance(ItemListPanel::kDebounceMs);
        }
        return shot();
    };
    auto update = [&](const char* id, const std::function<void(VaultItemFields&)>& change) {
        // Reads the stored item anew each time, so a step adds to the earlier ones instead of
        // undoing them. The id must exist, as the result is used unchecked.
        VaultItemFields f = vault->get(QString::fromLatin1(id))->fields();
        change(f);
        vault->update(VaultItem(std::move(f)));
    };
    const struct {
        const char* why;
        std::function<void()> change;
    } steps[] = {
        {"renamed", [&] { update("alpha", [](VaultItemFields& f) { f.title = u"Alpine"_s; }); }},
        {"made a favourite", [&] { update("gamma", [](VaultItemFields& f) { f.favorite = true; }); }},
        {"tagged", [&] { update("beta", [](VaultItemFields& f) { f.tags = {u"work"_s}; }); }},
        {"searched", [&] {
             // Stored in the shared variable as well, so that freshShot() repeats the search.
             query = u"a"_s;
             panel->search(query);
             scheduler.advance(ItemListPanel::kDebounceMs);
         }},
        {"dark theme", [&] { theme.setBrightness(ZavixBrightness::dark); }},
    };
    QImage before = shot();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        step.change();
        const QImage after = shot();
        // Shows that the step changed the picture at all; otherwise the comparison with a fresh
        // panel would pass even for a step without effect.
        EXPECT_NE(after, before);
        EXPECT_EQ(after, freshShot());
        // Taken again because freshShot() has put a new panel in place, and the next step acts on
        // that one.
        before = shot();
    }
}

TEST_F(ItemListRowsTest, AKnownIconComesFromTheMemoryCacheAndOtherRowsAskNothing)
{
    vault->create(makeItem("known", "Known", ItemKind::login,
                           [](VaultItemFields& f) { f.host = u"cached.example"_s; }));
    vault->create(makeItem("bare", "Bare login"));
    vault->create(makeItem("note", "Note", ItemKind::secureNote,
                           [](VaultItemFields& f) { f.host = u"note.example"_s; }));
    open();
    // Three ways to need no fetch: the host is answered by peek(), the login has no source, and a
    // note's host is not used as one.
    EXPECT_TRUE(icons->fetched.isEmpty()) << icons->fetched.join(u',').toStdString();
    EXPECT_TRUE(panel->siteIcons().requested().isEmpty());
}

TEST_F(ItemListRowsTest, ARightClickOffersTheQuickActionsOverTheFullItem)
{
    vault->create(makeItem("mail", "Mail", ItemKind::login, [](VaultItemFields& f) {
        // Differs from the username in the full item, so the copied text tells which of the two
        // was read.
        f.username = u"summary-user"_s;
        f.favorite = true;
    }));
    vault->create(makeItem("bank", "Bank"));
    // "bank" gets no entries, so its full read has an empty password and username.
    vault->full.insert(u"mail"_s, u"full-secret"_s);
    vault->full.insert(u"mail#user"_s, u"ann@example.com"_s);
    open();

    struct QuickCase {
        const char* name;
        QString id;
        QString label;
        std::optional<QString> clipboard; // none: unchanged
        QString toast;
    };
    // An empty toast means that toasts are not checked in that case, not that none may appear.
    const QList<QuickCase> cases{
        {"password of the full item", u"mail"_s, u"Copy password"_s,
         u"full-secret"_s, {}},
        {"username of the full item", u"mail"_s, u"Copy username"_s,
         u"ann@example.com"_s, {}},
        {"no password", u"bank"_s, u"Copy password"_s, std::nullopt,
         u"This item has no password"_s},
        {"no username", u"bank"_s, u"Copy username"_s, std::nullopt,
         u"This item has no username"_s},
    };
    for (const QuickCase& c : cases) {
        SCOPED_TRACE(c.name);
        (void)clipboard->setText(u"before"_s, false);
        QTest::mouseClick(panel->listView()->viewport(), Qt::RightButton, {}, rowCentre(c.id));
        settle();
        ASSERT_NE(menu(), nullptr);
        choose(c.label);
        // "before" was put on the clipboard unconcealed at the start of the round, so a refused
        // copy must leave it there, and the concealed flag below can only come from the copy
        // itself.
        EXPECT_EQ(clipboard->text(), c.clipboard.value_or(u"before"_s));
        if (c.clipboard) {
            EXPECT_TRUE(clipboard->concealed());
        }
        if (!c.toast.isEmpty()) {
            // Waits on real time, up to 5 seconds, while events keep running, since the refusal
            // may show only after the full item has been read.
            EXPECT_TRUE(QTest::qWaitFor([&] { return toastText() == c.toast; }, 5000)) << toastText().toStdString();
        }
    }

    // The favourite entry follows the item and takes effect at once.
    QTest::mouseClick(panel->listView()->viewport(), Qt::RightButton, {}, rowCentre(u"mail"_s));
    settle();
    choose(u"Remove from favorites"_s);
    EXPECT_FALSE(vault->get(u"mail"_s)->favorite());
    // The menu is opened again because its label is made from the item's state: after the removal
    // it must offer the opposite action.
    QTest::mouseClick(panel->listView()->viewport(), Qt::RightButton, {}, rowCentre(u"mail"_s));
    settle();
    choose(u"Add to favorites"_s);
    EXPECT_TRUE(vault->get(u"mail"_s)->favorite());

    // Edit selects the item and opens its editor.
    QTest::mouseClick(panel->listView()->viewport(), Qt::RightButton, {}, rowCentre(u"bank"_s));
    settle();
    choose(u"Edit"_s);
    EXPECT_EQ(container->read(selectedItemIdProvider), std::optional<QString>(u"bank"_s));
    // Both ids must name the clicked row; the selection alone would not show that the editor was
    // asked for.
    EXPECT_EQ(container->read(editingItemIdProvider), std::optional<QString>(u"bank"_s));
}

} // namespace
} // namespace pelmora::ui
