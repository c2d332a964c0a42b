// The watchtower page in the whole main window over the real vault core,
// with weak and reused passwords seeded.
#include "vault_ui/tests/watchtower/watch_app_fixture.h"

#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/mobile/mobile_watchtower_page.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/sidebar_rows.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/item_list_panel.h"
#include "vault_ui/watchtower/watchtower_logic.h"
#include "vault_ui/watchtower/watchtower_page.h"
#include "vault_ui/watchtower/watchtower_parts.h"

#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/stat_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toggle.h"
#include "platform/clock/virtual_scheduler.h"

#include "vault_core/tools/tests/tls_test_server.h"

#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

namespace pt = pelmora::testing;
namespace ui = pelmora::ui;
using pelmora::WatchtowerFindingKind;

// The breach range service on loopback. It refuses every request (HTTP 503):
// at once, or while a test holds it, when the test lets go, so a scan with
// the breach check is still running for as long as the test looks at the
// page. Started before any test: the core of this process reads its address
// when it starts.
class WatchBreachRange : public ::testing::Environment {
public:
    void SetUp() override
    {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        server_ = std::make_unique<pt::TlsTestServer>(dir_->path().toStdString(), [this](const std::string&) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return !holding_; });
            return pt::HttpReply{503, ""};
        });
        ::setenv("PELMORA_BREACH_RANGE_URL", (server_->baseUrl() + "/range/").c_str(), 1);
        ::setenv("PELMORA_BREACH_CA_FILE", server_->caFile().c_str(), 1);
    }
    void TearDown() override
    {
        release();
        server_.reset();
        dir_.reset();
    }

    void hold()
    {
        const std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<pt::TlsTestServer> server_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = false;
};

WatchBreachRange* const watchBreachRange =
    static_cast<WatchBreachRange*>(::testing::AddGlobalTestEnvironment(new WatchBreachRange));

// Holds the range service's answers while in scope; a test that fails inside
// lets go as well.
class HeldBreachAnswers {
public:
    HeldBreachAnswers() { watchBreachRange->hold(); }
    ~HeldBreachAnswers() { watchBreachRange->release(); }
    HeldBreachAnswers(const HeldBreachAnswers&) = delete;
    HeldBreachAnswers& operator=(const HeldBreachAnswers&) = delete;
};

class WatchtowerPageCore : public pt::WatchAppFixture {
protected:
    // Alpha and Beta share a weak password; Gamma has a weak one of its own;
    // Delta's is strong and unique.
    pelmora::UiInstance* startSeeded()
    {
        createVault();
        pelmora::UiInstance* app = startUnlocked();
        if (!app)
            return nullptr;
        addLogin(app, u"Alpha"_s, u"123456"_s);
        addLogin(app, u"Beta"_s, u"123456"_s);
        addLogin(app, u"Gamma"_s, u"password"_s);
        addLogin(app, u"Delta"_s, u"vR8#qLm2!xT9-wzPk4@s"_s);
        return app;
    }

    ui::WatchtowerPage* openPage(pelmora::UiInstance* app)
    {
        router(app).go(u"/watchtower"_s);
        ui::WatchtowerPage* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            page = window->findChild<ui::WatchtowerPage*>();
            return page && page->isVisible();
        }, 10000));
        return page;
    }

    static bool showsReport(ui::WatchtowerPage* page)
    {
        return page->bodyKind() == ui::WatchtowerPage::BodyKind::report &&
               !page->rescanButton()->label().startsWith(u"Scanning"_s);
    }

    static QString idOf(pelmora::UiInstance* app, const QString& title)
    {
        for (const pelmora::VaultItem& item : vault(app).items())
            if (item.title() == title)
                return item.id();
        return {};
    }
};

} // namespace

TEST_F(WatchtowerPageCore, CountersAndFindingsFollowTheReportInUrgencyOrder)
{
    pelmora::UiInstance* app = startSeeded();
    ASSERT_TRUE(app);
    // A scan of the seeded items (the one made at unlock saw fewer).
    app->container().invalidate(pelmora::watchtowerReportProvider);
    ui::WatchtowerPage* page = openPage(app);
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsReport(page); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* grid = page->findChild<ui::StatGrid*>();
        return grid && grid->values().at(2) == u"3"_s;
    }, 15000)) << (page->findChild<ui::StatGrid*>() ? page->findChild<ui::StatGrid*>()->values().join(',').toStdString()
                                                     : std::string("no grid"));

    // Compromised, reused, weak, missing 2FA, expiring.
    EXPECT_EQ(page->findChild<ui::StatGrid*>()->values(),
              (QStringList{u"0"_s, u"2"_s, u"3"_s, u"0"_s,
                           u"0"_s}));
    struct Row {
        WatchtowerFindingKind kind;
        QString button;
    };
    const Row expected[] = {
        {WatchtowerFindingKind::weakPassword, u"Update password"_s},
        {WatchtowerFindingKind::weakPassword, u"Update password"_s},
        {WatchtowerFindingKind::weakPassword, u"Update password"_s},
        {WatchtowerFindingKind::reusedPassword, u"View list"_s},
        {WatchtowerFindingKind::reusedPassword, u"View list"_s},
    };
    const QList<ui::FindingRow*> rows = page->findChildren<ui::FindingRow*>();
    ASSERT_EQ(rows.size(), int(std::size(expected)));
    QSet<QString> weakIds;
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->finding().kind, expected[i].kind) << i;
        EXPECT_EQ(rows[i]->button()->label(), expected[i].button) << i;
        if (rows[i]->finding().kind == WatchtowerFindingKind::weakPassword)
            weakIds << rows[i]->finding().itemId;
    }
    EXPECT_EQ(weakIds, (QSet<QString>{idOf(app, u"Alpha"_s), idOf(app, u"Beta"_s),
                                      idOf(app, u"Gamma"_s)}));
    // Four live items, five issues.
    auto* detail = page->findChild<pelmora::ZavixLabel*>(u"scoreDetail"_s);
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->text().startsWith(u"4 items total, 5 issues"_s)) << detail->text().toStdString();
    EXPECT_EQ(page->findChild<pelmora::ZavixLabel*>(u"recommendationsCount"_s)->text(),
              u"5 items"_s);
    EXPECT_EQ(page->lastScanText(), u"Last scan: just now"_s);
    // The breach check is off: no privacy footer.
    EXPECT_EQ(page->findChild<QWidget*>(u"privacyFooter"_s), nullptr);

    // The header keeps its place over the cards when the body's scroll bar
    // shows: it does not reach past them by the bar's width.
    auto* body = qobject_cast<QScrollArea*>(page->body());
    ASSERT_TRUE(body);
    // The button's right edge past the right edge of the body's column.
    const auto overhang = [&] {
        QWidget* column = page->findChild<QWidget*>(u"reportColumn"_s);
        const int columnRight = column->mapTo(page, QPoint(column->width(), 0)).x();
        return page->rescanButton()->mapTo(page, QPoint(page->rescanButton()->width(), 0)).x() - columnRight;
    };
    const QSize roomy = window->size();
    ASSERT_FALSE(body->verticalScrollBar()->isVisible());
    // Pending layout requests run before anything is measured.
    pelmora::testing::drainEvents();
    const int without = overhang();
    window->resize(roomy.width(), 420);
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->verticalScrollBar()->isVisible(); }, 5000))
        << "no scroll bar at a low height";
    // The header's margin follows the bar once the layout has run; a header
    // that never follows it fails here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return overhang() == without; }, 5000))
        << "overhang " << overhang() << " against " << without << "; the scroll bar is "
        << body->verticalScrollBar()->width() << " wide";
    window->resize(roomy);
}

TEST_F(WatchtowerPageCore, TheExplainerComesOnceAndAFailedBreachScanShowsTheError)
{
    pelmora::UiInstance* app = startSeeded();
    ASSERT_TRUE(app);
    pelmora::rx::Container& c = app->container();
    ui::WatchtowerPage* page = openPage(app);
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsReport(page); }, 15000));
    // The first scan's toast has gone before anything else happens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().isEmpty(); }, 10000));
    pelmora::ZavixToggle* toggle = page->breachToggle();
    auto explainer = [&] { return window->findChild<pelmora::ConfirmDialog*>(); };

    // Cancelled: both flags stay off and the switch shows off.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return explainer() != nullptr; }, 5000));
    EXPECT_TRUE(explainer()->findChildren<pelmora::ZavixButton*>().size() >= 2);
    QTest::mouseClick(explainer()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return explainer() == nullptr; }, 5000));
    EXPECT_FALSE(c.read(pelmora::hibpEnabledProvider));
    EXPECT_FALSE(c.read(pelmora::hibpExplainerShownProvider));
    EXPECT_FALSE(toggle->value());

    // Confirmed: on, remembered, and the scan with the breach check runs. The
    // breach service refuses it, so the scan fails: the error view, and no
    // "Scanned …" toast with the earlier report's numbers.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return explainer() != nullptr; }, 5000));
    // What the page shows on each turn of the event loop from here on.
    QStringList seen;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const QString now = QString::number(int(page->bodyKind())) + QLatin1Char('|') + page->lastScanText();
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
    });
    watcher.start(0);
    const QString skeleton = QString::number(int(ui::WatchtowerPage::BodyKind::skeleton)) + u"|Not scanned yet"_s;
    {
        // The service answers only once the page has been seen mid-scan: a
        // refusal quicker than the page's next rebuild would skip the
        // skeleton on a loaded machine.
        const HeldBreachAnswers held;
        QTest::mouseClick(explainer()->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.read(pelmora::hibpEnabledProvider); }, 5000));
        EXPECT_TRUE(c.read(pelmora::hibpExplainerShownProvider));
        // The switch made a scan for the other setting: the skeleton and "Not
        // scanned yet" while it runs, never the old report.
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.contains(skeleton); }, 15000))
            << seen.join(QLatin1String(" / ")).toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->bodyKind() == ui::WatchtowerPage::BodyKind::error; }, 30000));
    watcher.stop();
    EXPECT_TRUE(seen.contains(skeleton)) << seen.join(QLatin1String(" / ")).toStdString();
    auto* message = page->findChild<pelmora::ZavixLabel*>(u"errorMessage"_s);
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->text().isEmpty());
    EXPECT_EQ(page->lastScanText(), u"Not scanned yet"_s);
    EXPECT_FALSE(toastText().startsWith(u"Scanned"_s)) << toastText().toStdString();
    QTest::qWait(50);
    EXPECT_FALSE(toastText().startsWith(u"Scanned"_s)) << toastText().toStdString();
    pt::drainEvents();
    const pelmora::PreferencesService saved(prefs());
    EXPECT_TRUE(saved.hibpEnabled());
    EXPECT_TRUE(saved.hibpExplainerShown());

    // Off never asks; on again does not explain again. Off, the local scan
    // succeeds and Retry is not needed.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.read(pelmora::hibpEnabledProvider); }, 5000));
    EXPECT_EQ(explainer(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsReport(page); }, 15000));
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.read(pelmora::hibpEnabledProvider); }, 5000));
    EXPECT_EQ(explainer(), nullptr);
}

TEST_F(WatchtowerPageCore, UpdatePasswordOpensItsItemWhateverTheSliceRemembered)
{
    pelmora::UiInstance* app = startSeeded();
    ASSERT_TRUE(app);
    pelmora::rx::Container& c = app->container();
    const QString beta = idOf(app, u"Beta"_s);
    const QString gamma = idOf(app, u"Gamma"_s);

    // The weak slice remembers Gamma, chosen with a click in the list.
    c.set(ui::sidebarSelectionProvider, ui::SidebarSelection(ui::SidebarSection::weak));
    ui::ItemListPanel* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        list = window->findChild<ui::ItemListPanel*>();
        return list && list->isVisible() && list->visibleItems().size() == 3;
    }, 15000));
    // The model's row (group headings take rows of their own).
    const int gammaRow = list->model().rowOfId(gamma);
    ASSERT_GE(gammaRow, 0);
    QListView* view = list->listView();
    const QRect rect = view->visualRect(view->model()->index(gammaRow, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.read(pelmora::selectedItemIdProvider) == gamma; }, 5000));

    // Beta's weak-password finding, from the watchtower.
    c.set(ui::sidebarSelectionProvider, ui::SidebarSelection(ui::SidebarSection::all));
    ui::WatchtowerPage* page = openPage(app);
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsReport(page) && !page->findChildren<ui::FindingRow*>().isEmpty(); },
                                15000));
    ui::FindingRow* betaRow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (ui::FindingRow* r : page->findChildren<ui::FindingRow*>())
            if (r->finding().itemId == beta && r->finding().kind == WatchtowerFindingKind::weakPassword)
                betaRow = r;
        return betaRow != nullptr;
    }, 15000));
    ASSERT_EQ(betaRow->button()->label(), u"Update password"_s);
    QTest::mouseClick(betaRow->button(), Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return router(app).location() == u"/"_s; }, 5000));
    EXPECT_EQ(c.read(ui::sidebarSelectionProvider).section(), ui::SidebarSection::weak);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        list = window->findChild<ui::ItemListPanel*>();
        return list && list->isVisible() && list->visibleItems().size() == 3;
    }, 15000));
    // The list settles (its own choice would come a turn later) and keeps Beta.
    QTest::qWait(100);
    pt::drainEvents();
    EXPECT_EQ(c.read(pelmora::selectedItemIdProvider), std::optional<QString>(beta));
}

// The sidebar, the page and the phone's security tab show the figures of
// one report, and follow the list together when an item goes.
TEST_F(WatchtowerPageCore, TheSidebarThePageAndThePhoneTabCountOneReport)
{
    pelmora::UiInstance* app = startSeeded();
    ASSERT_TRUE(app);
    // Long but guessable: weak to the scan, whatever its length.
    addLogin(app, u"Epsilon"_s, u"passwordpassword"_s);
    app->container().invalidate(pelmora::watchtowerReportProvider);
    ui::WatchtowerPage* page = openPage(app);
    ASSERT_TRUE(page);
    auto* phone = new ui::MobileWatchtowerPage(app->container());
    phone->resize(390, 800);
    const std::unique_ptr<ui::MobileWatchtowerPage> phoneOwner(phone);
    auto* sidebar = window->findChild<ui::DesktopSidebar*>();
    ASSERT_TRUE(sidebar);
    const auto sidebarCount = [&](const char* label) {
        for (const ui::SidebarRow& row : sidebar->rows())
            if (!row.caption && row.label == QLatin1String(label))
                return row.count.value_or(0);
        return 0;
    };
    // The page's counters: compromised, reused, weak, missing 2FA, expiring;
    // the phone's: compromised, weak, reused, missing 2FA, expiring.
    const auto figures = [&] {
        QStringList sidebarFigures{QString::number(sidebarCount("Compromised Websites")),
                                   QString::number(sidebarCount("Reused Passwords")),
                                   QString::number(sidebarCount("Weak Passwords")),
                                   QString::number(sidebarCount("Missing 2FA")),
                                   QString::number(sidebarCount("Expiring"))};
        auto* grid = page->findChild<ui::StatGrid*>();
        QStringList phoneFigures;
        for (pelmora::StatCard* card : phone->statCards())
            phoneFigures << card->accessibleName().section(u' ', -1);
        if (phoneFigures.size() == 5)
            phoneFigures = {phoneFigures[0], phoneFigures[2], phoneFigures[1], phoneFigures[3], phoneFigures[4]};
        return std::tuple{sidebarFigures, grid ? grid->values() : QStringList(), phoneFigures};
    };
    const auto agreeOn = [&](const QStringList& expected) {
        return QTest::qWaitFor([&] {
            const auto [bar, grid, tab] = figures();
            return showsReport(page) && bar == expected && grid == expected && tab == expected;
        }, 15000);
    };
    const auto shown = [&] {
        const auto [bar, grid, tab] = figures();
        return (u"sidebar "_s + bar.join(u',') + u" page "_s + grid.join(u',') + u" phone "_s + tab.join(u','))
            .toStdString();
    };
    EXPECT_TRUE(agreeOn({u"0"_s, u"2"_s, u"4"_s, u"0"_s, u"0"_s})) << shown();

    // Gone from the list: every screen counts it out before any new scan.
    vault(app).deleteItem(idOf(app, u"Epsilon"_s));
    EXPECT_TRUE(agreeOn({u"0"_s, u"2"_s, u"3"_s, u"0"_s, u"0"_s})) << shown();
    vault(app).setWatchtowerIgnored(idOf(app, u"Alpha"_s), true);
    EXPECT_TRUE(agreeOn({u"0"_s, u"1"_s, u"2"_s, u"0"_s, u"0"_s})) << shown();
}

namespace watchtower_page_closing {

// Owns a container and goes with its window, before the widgets made after it.
class ClosingContainerHolder : public QObject {
public:
    ClosingContainerHolder(QObject* parent, pelmora::platform::Scheduler& scheduler)
        : QObject(parent), container(std::make_unique<pelmora::rx::Container>(scheduler))
    {
    }
    std::unique_ptr<pelmora::rx::Container> container;
};

// The window closes while the breach explainer asks: the container is gone
// by the time the dialog ends, and the switch's task must not read it.
TEST(WatchtowerBreachSwitch, AWindowClosedDuringTheExplainerReadsNoSettings)
{
    pelmora::platform::VirtualScheduler scheduler;
    auto window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto* holder = new ClosingContainerHolder(window.get(), scheduler);
    auto* page = new QWidget(window.get());
    page->resize(900, 700);
    window->show();
    QCoro::Task<bool> setting = ui::setBreachCheck(page, *holder->container, true);
    ASSERT_NE(window->findChild<pelmora::ConfirmDialog*>(), nullptr);
    window.reset();  // under ASan, a read of the deleted container fails here
    pt::drainEvents();
}

} // namespace watchtower_page_closing
