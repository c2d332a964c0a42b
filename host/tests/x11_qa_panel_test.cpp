// The quick-access panel as the pelmora executable assembles it: the host's
// panel window and global shortcut on a real X server, both UI instances
// over the real vault core holding 1 000 items. Keys come from xdotool, the
// clipboard is read back with xclip.
#include "host/compositor.h"
#include "host/linux_host.h"
#include "host/qa_panel_host.h"

#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/auth/auth_state.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/theme/opaque_window.h"
#include "pelmora/app/entry_points.h"
#include "pelmora/app/qa_panel_app.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/fast_config.h"
#include "host/tests/x11_process.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::testing::runTool;

namespace {

// SetUp creates the vault with this password and the locked test types the same constant, so the
// two cannot drift apart.
constexpr char kQaPanelMaster[] = "correct horse battery staple";
// Long enough for three reads of the clipboard on a loaded machine.
constexpr int kQaPanelClearSeconds = 10;

// Site tiles keep their letters: the test reaches no network.
class QaPanelNoIcons final : public FaviconService {
public:
    QCoro::Task<FaviconBytes> fetch(QString) override { co_return std::nullopt; }
    FaviconBytes peek(const QString&) const override { return std::nullopt; }
};

// Runs `then` a turn after the watched window hides.
class QaPanelHideHook : public QObject {
public:
    // The filter sits on the watched widget but the hook does not own it. Qt removes the filter
    // when the hook is destroyed, so a hook on the test's stack is enough.
    QaPanelHideHook(QWidget* watched, std::function<void()> then) : then_(std::move(then))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && then_) {
            // The zero timer runs the callback from the event loop, after the code that is
            // handling the hide has returned; showing the window again from inside the hide event
            // would nest the two. With `this` as context, the call is dropped if the hook is gone
            // by then.
            QTimer::singleShot(0, this, std::move(then_));
            // A moved-from std::function has no guaranteed state, so it is emptied explicitly.
            // That makes the hook fire once: later hides of the same window pass without calling
            // back.
            then_ = nullptr;
        }
        // The event is observed, not consumed, so the window still handles its own hide.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> then_;
};

bool qaPanelXdotool(const QStringList& args)
{
    const auto r = runTool(u"xdotool"_s, args);
    return r.finished && r.exitCode == 0;
}

class X11QaPanelTest : public ::testing::Test {
protected:
    // Builds the whole program in dependency order: private directories, the core with a filled
    // vault, the preferences file, the host with both windows, and then the two UI instances. The
    // preferences must be written before the instances open them, and the host must know the panel
    // before either instance starts.
    void SetUp() override
    {
        const QString why = host::testing::x11Unavailable({u"xdotool"_s, u"xclip"_s});
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(dataDir.isValid());
        ASSERT_TRUE(runtimeDir.isValid());
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // Copied into a string because the pointer from getenv may become invalid once setenv
        // changes the variable. An empty optional records that it was not set at all, which
        // differs from set but empty.
        savedRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        // The core's socket goes here, never into the user's own directory.
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8().constData(), 1);
        // From here on the process environment is changed, so TearDown has something to undo even
        // if a later assertion ends SetUp early.
        prepared = true;
        // The core is one per process and outlives each test; pointing it at this test's own
        // directory keeps vaults from leaking between tests.
        core::processCore().reconfigure(core::testing::fastConfig(dataDir.path().toStdString()));
        pelmora::testing::waitFor(setup.init(bridge::CoreLibrary::process()));
        pelmora::testing::waitFor(bridge::setActiveVault(setup, "default"));
        pelmora::testing::waitFor(bridge::createVault(setup, kQaPanelMaster));
        seedItems();
        // Locking comes after the seeding, since the items are written through the same bridge
        // while the vault is still open from its creation.
        if (startsLocked())
            pelmora::testing::waitFor(bridge::lockVault(setup));
        {
            // The block lets go of this store before the two instances open the same path for
            // themselves.
            const std::shared_ptr<PreferenceStore> prefs = PreferenceStore::openFile(prefsPath());
            prefs->setInt(QString::fromLatin1(prefkeys::kClipboardClearSeconds), kQaPanelClearSeconds);
            if (inEnglish())
                prefs->setString(QString::fromLatin1(prefkeys::kLocale), u"en"_s);
        }

        host = std::make_unique<host::LinuxHost>(hub);
        mainWindow.setWindowTitle(u"Pelmora"_s);
        mainWindow.resize(900, 640);
        panelWindow = host::makeQaPanelWindow();
        // Without a compositor a translucent window has nothing to blend it with what lies below,
        // so the panel is made opaque in that case.
        setOpaqueWindow(panelWindow.get(), !host::compositorRunning());
        panel = panelWindow.get();
        host->hostPanel(panel, &mainWindow);
        mainInstance = pelmora::testing::waitFor(pelmora::main(context(&mainWindow)));
        ASSERT_TRUE(mainInstance);
        mainWindow.show();
        // The main window must really be on the screen, because focusElsewhere() later hands it
        // the keyboard focus by its window id.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        qaInstance = pelmora::testing::waitFor(pelmora::qaMain(context(panel)));
        ASSERT_TRUE(qaInstance);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip or a fatal failure in SetUp. Without this
        // check a skipped test would reconfigure the core and unset the user's XDG_RUNTIME_DIR, as
        // savedRuntime would still be empty.
        if (!prepared)
            return;
        // The UI instances go first because they were given the windows and the hub; the panel
        // window goes next and the host last. `panel` dangles from the third reset on.
        qaInstance.reset();
        mainInstance.reset();
        panelWindow.reset();
        host.reset();
        pelmora::testing::drainEvents();
        // Still under the temporary XDG_RUNTIME_DIR, so the variable is restored only after the
        // core has been set up afresh.
        core::processCore().reconfigure(core::testing::fastConfig(dataDir.path().toStdString()));
        if (savedRuntime)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Both switches are read inside SetUp, when the object is fully built, so a derived fixture's
    // overrides take effect. Calling them from a constructor would always give the base answers.
    virtual bool startsLocked() const { return false; }
    // The app's own default is Chinese.
    virtual bool inEnglish() const { return false; }

    // 1 000 logins in one import, then two that "target" finds: the newer
    // one ranks first.
    void seedItems()
    {
        std::string csv = "name,url,username,password\n";
        for (int i = 0; i < 998; ++i)
            csv += "Site " + std::to_string(i) + ",https://site" + std::to_string(i) + ".example,user" +
                   std::to_string(i) + ",pw-" + std::to_string(i) + "\n";
        pelmora::testing::waitFor(bridge::importBrowserCsv(setup, csv));
        // "Target New" is created last, so a search for "target" lists it first and "Target Old"
        // second. The tests rely on both the order and the two different passwords.
        for (const auto& [title, password] : {std::pair{"Target Old", "old-secret"}, {"Target New", "new-secret"}}) {
            wire::ItemInput in;
            in.title = title;
            // As the app writes a login: its user name is also its subtitle.
            in.subtitle = "ann";
            in.body = wire::ItemBodyDto::Login{"ann", password, {}, std::nullopt, std::nullopt};
            pelmora::testing::waitFor(bridge::createItem(setup, in, std::nullopt));
            // Keeps the two creations at clearly different times, so that "newer" has a definite
            // answer.
            QTest::qWait(20);
        }
        // A fatal failure here leaves only this helper and SetUp runs on, but GoogleTest then
        // skips the test body.
        ASSERT_EQ(pelmora::testing::waitFor(bridge::listItemsAll(setup)).size(), 1000u);
    }

    QString prefsPath() const { return dataDir.filePath(u"prefs.ini"_s); }

    // Both instances get the same hub, shared state, clipboard and preferences path, and differ
    // only in their window. What one instance learns about the other therefore has to travel
    // through the parts they share.
    EntryContext context(QWidget* window)
    {
        EntryContext c;
        c.hub = &hub;
        c.window = window;
        c.clipboard = QApplication::clipboard();
        c.shared = shared;
        const QString path = prefsPath();
        // The path is captured by value: the callback is kept in the returned context, which
        // outlives this function's local.
        c.openPreferences = [path] { return PreferenceStore::openFile(path); };
        c.extraOverrides.push_back(rx::overrideWithValue(
            faviconServiceProvider, std::shared_ptr<FaviconService>(std::make_shared<QaPanelNoIcons>())));
        return c;
    }

    QByteArray clipboardAs(const char* target)
    {
        // This process may itself own the clipboard, and then xclip gets its answer from our event
        // loop, which runTool keeps turning while it waits. A plain blocking wait would stall both
        // sides until the timeout.
        const auto r = runTool(u"xclip"_s, {u"-selection"_s, u"clipboard"_s,
                                                         u"-t"_s, QString::fromLatin1(target),
                                                         u"-o"_s});
        // xclip fails when the selection has no owner or lacks the target, so an empty result
        // stands for "nothing there in this format" as well as for a failed run. Callers therefore
        // poll for the content they expect.
        return r.finished && r.exitCode == 0 ? r.out : QByteArray();
    }

    QLineEdit* search() const
    {
        auto* bar = panel->findChild<ZavixSearchBar*>(u"qaSearch"_s);
        // Null while the panel shows no search bar, as it does when locked, so callers test the
        // pointer before using it in a wait.
        return bar && bar->isVisible() ? bar->lineEdit() : nullptr;
    }

    // Presses the global shortcut on the X server; the panel shows with its
    // search field focused.
    void pressShortcut()
    {
        // The main instance registers the shortcut once it has started.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Looks before pressing, so a panel that came up late from the previous press is
                // not sent another shortcut.
                if (panel->isVisible())
                    return true;
                qaPanelXdotool({u"key"_s, u"ctrl+backslash"_s});
                // Each press gets 500 ms to take effect. A press sent before the shortcut is
                // registered is simply lost, so the outer wait repeats it for up to 20 seconds.
                return QTest::qWaitFor([&] { return panel->isVisible(); }, 500);
            },
            20000))
            << "the shortcut never showed the panel";
        // A locked panel offers the master-password field instead of a search field; the locked
        // test waits for that one itself.
        if (startsLocked())
            return;
        // Visibility is not enough for typing: xdotool's keys go to whichever window has the X
        // focus, so the panel must be active and its field focused, or the text would end up
        // elsewhere.
        ASSERT_TRUE(QTest::qWaitFor([&] { return search() && search()->hasFocus() && panel->isActiveWindow(); },
                                    20000))
            << "the search field of the shown panel has no keyboard focus: search " << (search() != nullptr)
            << ", active " << panel->isActiveWindow() << ", focus window "
            << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() : "none");
    }

    bool panelDialogOpen() const
    {
        auto* view = panel->findChild<QaHost*>();
        return view && view->dialogOpen();
    }
    // Each instance keeps its own container, so these two reads can differ for a moment while an
    // unlock passes from one window to the other.
    bool qaUnlocked() const { return qaInstance->container().read(isUnlockedProvider); }
    bool mainUnlocked() const { return mainInstance->container().read(isUnlockedProvider); }

    // Another window takes the keyboard focus, as a click elsewhere would.
    void focusElsewhere()
    {
        // --sync makes xdotool return only once the focus has moved, so the keys or checks that
        // follow do not race the change. The main window is addressed by its X id because titles
        // need not be unique.
        ASSERT_TRUE(qaPanelXdotool({u"windowfocus"_s, u"--sync"_s,
                                    QString::number(mainWindow.winId())}));
    }

    // With no compositor (as under Xvfb) the panel is shaped to its card:
    // around it and at its rounded corners a window below shows, not black.
    void expectNoBlackAroundTheCard()
    {
        // A skip inside a helper returns from the helper alone. It works here because the calling
        // tests have no statement after the call.
        if (host::compositorRunning())
            GTEST_SKIP() << "a compositor runs on this display";
        // A plain green window over the whole screen serves as a known background. It is shown
        // before the panel, so any pixel the panel leaves uncovered reads exactly this colour.
        QWidget below(nullptr, Qt::FramelessWindowHint);
        QPalette green = below.palette();
        green.setColor(QPalette::Window, QColor(0x20, 0xC0, 0x40));
        below.setPalette(green);
        below.setAutoFillBackground(true);
        below.setGeometry(panel->screen()->geometry());
        below.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
        pressShortcut();
        QWidget* card = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                card = panel->findChild<QWidget*>(u"pelmoraQuickAccessCard"_s);
                return card && card->isVisible() && panel->isActiveWindow();
            },
            20000))
            << "the card never showed";
        // The capture below is taken once, not polled, so the screen gets time to settle after the
        // card first counts as visible.
        QTest::qWait(600);
        // The card's place is expressed in panel coordinates, the same ones the capture uses, as
        // it starts at the panel's top-left corner.
        const QRect box(card->mapTo(panel, QPoint(0, 0)), card->size());
        // Window 0 means the screen itself, so the image holds what a person would see, including
        // the green window behind. Grabbing the panel widget would render only its own content and
        // miss the shape.
        const QImage shot = panel->screen()
                                ->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        // Equal sizes mean one image pixel per widget unit, which the spots rely on. On a scaled
        // display this stops the test before it samples wrong places.
        ASSERT_EQ(shot.size(), panel->size());
        const QColor below1 = QColor(0x20, 0xC0, 0x40);
        struct Spot {
            const char* where;
            QPoint at;
            bool card;
        };
        // With the card at (20, 20) and 600 by 400 in size, box.bottomRight() is (619, 419), as
        // QRect counts the last pixel as inside. The outer spots are then (21, 21) and (618, 418):
        // within the card's rectangle but beyond its rounded corners. The inner ones are (36, 36)
        // and (319, 415), on the card itself.
        const Spot spots[] = {
            {"the window's top-left corner", QPoint(1, 1), false},
            {"the window's bottom-right corner", QPoint(panel->width() - 2, panel->height() - 2), false},
            {"outside the card's rounded top-left corner", box.topLeft() + QPoint(1, 1), false},
            {"outside the card's rounded bottom-right corner", box.bottomRight() - QPoint(1, 1), false},
            {"inside the card near its corner", box.topLeft() + QPoint(16, 16), true},
            {"inside the card near its edge's middle", QPoint(box.center().x(), box.bottom() - 4), true},
        };
        for (const Spot& spot : spots) {
            const QColor got = shot.pixelColor(spot.at);
            // Black is wrong at every spot. Beyond that, a spot on the card must hide the green
            // and one outside must show it, so both a missing shape and one cut too small are
            // caught.
            EXPECT_NE(got, QColor(Qt::black)) << spot.where << " is black";
            if (spot.card)
                EXPECT_NE(got, below1) << spot.where << " shows the window below";
            else
                EXPECT_EQ(got, below1) << spot.where << " is " << got.name().toStdString();
        }
        // Closes the panel while the green window still exists, so the test leaves nothing on the
        // screen.
        ASSERT_TRUE(qaPanelXdotool({u"key"_s, u"Escape"_s}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 10000));
    }

    QTemporaryDir dataDir;
    QTemporaryDir runtimeDir;
    std::optional<std::string> savedRuntime;
    bool prepared = false;
    bridge::ZavixBridge setup;
    channels::ChannelHub hub;
    std::shared_ptr<ProcessShared> shared = std::make_shared<ProcessShared>();
    std::unique_ptr<host::LinuxHost> host;
    QWidget mainWindow;
    std::unique_ptr<QWidget> panelWindow;
    // A plain alias of panelWindow, which owns the widget; valid from SetUp until TearDown resets
    // the owner.
    QWidget* panel = nullptr;
    std::unique_ptr<UiInstance> mainInstance;
    std::unique_ptr<UiInstance> qaInstance;
};

} // namespace

TEST_F(X11QaPanelTest, TheShortcutOpensTypingAndEnterCopyTheMarkedPasswordAndTheClipboardClears)
{
    pressShortcut();
    ASSERT_TRUE(qaPanelXdotool({u"type"_s, u"--delay"_s, u"20"_s,
                                u"target"_s}));
    // xdotool returns when the keys are sent, not when they are handled. Pressing Down before the
    // full word has arrived would move the mark in a list that is still changing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search()->text() == u"target"_s; }, 10000));
    // The first row, "Target New", is marked at first; Down moves to "Target Old". Expecting
    // "old-secret" below thus proves that Enter copies the marked row and not simply the top one.
    ASSERT_TRUE(qaPanelXdotool({u"key"_s, u"Down"_s}));
    QTest::qWait(100);
    ASSERT_TRUE(qaPanelXdotool({u"key"_s, u"Return"_s}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 10000)) << "the copy hides the panel";
    EXPECT_FALSE(host->panelHost()->shown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardAs("UTF8_STRING") == QByteArrayLiteral("old-secret"); }, 10000))
        << "the second row's password";
    // TARGETS lists the offered formats one per line, so it is split before the name is looked up.
    // Clipboard managers on KDE read this hint and keep such an entry out of their history.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return clipboardAs("TARGETS").split('\n').contains(QByteArrayLiteral("x-kde-passwordManagerHint")); },
        5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return clipboardAs("x-kde-passwordManagerHint") == QByteArrayLiteral("secret"); }, 5000));

    // Gone after its clear time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardAs("UTF8_STRING").isEmpty(); },
                                (kQaPanelClearSeconds + 5) * 1000));
}

TEST_F(X11QaPanelTest, LosingTheFocusHidesThePanelUnlessItIsPinned)
{
    pressShortcut();
    // The shortcut again the moment the focus loss hid the panel: its dialog
    // ends and says "close" only after that, and the new showing stays.
    bool endingWhenShownAgain = false;
    // Fires for the first hide only, so neither the Escape at the end nor another hide brings the
    // panel back by itself.
    QaPanelHideHook again(panel, [&] {
        // Records whether the old dialog was still open at the moment of reopening. If it had
        // already ended, the flag would stay false and the wait below would fail, since the
        // overlap to be tested never took place.
        endingWhenShownAgain = panelDialogOpen();
        host->panelHost()->shortcutPressed({});
    });
    focusElsewhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return endingWhenShownAgain; }, 10000))
        << "shown again only after the previous dialog had ended";
    // Leaves time for the late "close" of the first showing to arrive; checking at once would pass
    // before it could do any harm.
    QTest::qWait(300);
    ASSERT_TRUE(panel->isVisible()) << "the previous showing's close hid the new one";
    ASSERT_TRUE(QTest::qWaitFor([&] { return search() && search()->hasFocus() && panelDialogOpen(); }, 20000))
        << "the new showing opened no dialog";
    auto* pin = panel->findChild<ZavixIconButton*>(u"qaPin"_s);
    ASSERT_NE(pin, nullptr);
    // xdotool moves the pointer in screen coordinates, so the button's middle is mapped out of the
    // widget before it is used.
    const QPoint at = pin->mapToGlobal(pin->rect().center());
    ASSERT_TRUE(qaPanelXdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y()),
                                u"click"_s, u"1"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->panelHost()->pinned(); }, 10000));
    // The same loss of focus that hid the panel above must now leave it standing; only the pin
    // differs.
    focusElsewhere();
    QTest::qWait(500);
    EXPECT_TRUE(panel->isVisible()) << "a pinned panel stays";

    // Back in the search field with a click, Esc ends it; the next showing
    // is unpinned again.
    ASSERT_NE(search(), nullptr);
    // The keyboard focus is still with the main window after focusElsewhere(), so without this
    // click the Escape would go there and the panel would stay open.
    const QPoint field = search()->mapToGlobal(search()->rect().center());
    ASSERT_TRUE(qaPanelXdotool({u"mousemove"_s, QString::number(field.x()), QString::number(field.y()),
                                u"click"_s, u"1"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return search() && search()->hasFocus(); }, 10000));
    ASSERT_TRUE(qaPanelXdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 10000));
    // The pin belongs to one showing: hiding the panel must have cleared it.
    EXPECT_FALSE(host->panelHost()->pinned());
}

TEST_F(X11QaPanelTest, WithoutACompositorTheOpenPanelHasNoBlackCorners)
{
    expectNoBlackAroundTheCard();
}

namespace {

// Runs the same SetUp but locks the vault before the instances start, and sets the language to
// English so that the error text can be compared word for word.
class X11LockedQaPanelTest : public X11QaPanelTest {
protected:
    bool startsLocked() const override { return true; }
    bool inEnglish() const override { return true; }

    ZavixInput* masterField() const
    {
        auto* field = panel->findChild<ZavixInput*>(u"qaMasterPassword"_s);
        // Turns null once the panel is unlocked and the field is no longer visible, so it is
        // looked up afresh on each use instead of being kept.
        return field && field->isVisible() ? field : nullptr;
    }
};

} // namespace

TEST_F(X11LockedQaPanelTest, AWrongPasswordShowsTheFriendlyTextAndTheRightOneUnlocksBothWindows)
{
    // Makes sure the test starts from a locked main window; otherwise the later check that it
    // follows the unlock would prove nothing.
    ASSERT_FALSE(mainUnlocked());
    pressShortcut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return masterField() && masterField()->lineEdit()->hasFocus(); }, 20000));

    ASSERT_TRUE(qaPanelXdotool({u"type"_s, u"--delay"_s, u"20"_s,
                                u"wrong horse"_s}));
    ASSERT_TRUE(qaPanelXdotool({u"key"_s, u"Return"_s}));
    // Checking a password takes place in the background, so the error is waited for. The field
    // must still be on screen then, as a wrong password does not change the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return masterField()->hasError(); }, 20000));
    // In the interface's language, English here.
    EXPECT_EQ(masterField()->accessibleDescription(), u"That master password is incorrect. Please try again."_s);
    EXPECT_FALSE(qaUnlocked());

    // Typing adds to what is in the field, so the wrong attempt has to be removed or the right
    // password would be appended to it.
    masterField()->setText(QString());
    ASSERT_TRUE(qaPanelXdotool({u"type"_s, u"--delay"_s, u"20"_s,
                                QString::fromLatin1(kQaPanelMaster)}));
    ASSERT_TRUE(qaPanelXdotool({u"key"_s, u"Return"_s}));
    // The search field appears only in the unlocked panel, so its focus shows that the unlock went
    // through and that the next keys land in the search.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search() && search()->hasFocus(); }, 20000))
        << "the unlocked panel focuses its search";
    EXPECT_TRUE(qaUnlocked());
    // The main window follows at once, with the panel still up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainUnlocked(); }, 10000)) << "the main window follows the unlock";
    EXPECT_TRUE(panel->isVisible());

    // The list is there without reopening, each row with its user name.
    ASSERT_TRUE(qaPanelXdotool({u"type"_s, u"--delay"_s, u"20"_s,
                                u"target"_s}));
    auto* list = panel->findChild<QWidget*>(u"qaList"_s);
    ASSERT_NE(list, nullptr);
    // The description names the marked row as title and subtitle: the newer of the two matches,
    // followed by the user name the seeding stored as its subtitle.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->accessibleDescription() == u"Target New, ann"_s; }, 10000))
        << list->accessibleDescription().toStdString();

    ASSERT_TRUE(qaPanelXdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 10000));
    // Hiding the panel ends the showing, not the session: the main window must remain unlocked.
    EXPECT_TRUE(mainUnlocked());
}

TEST_F(X11LockedQaPanelTest, WithoutACompositorTheLockedCardHasNoBlackRectangleAroundIt)
{
    expectNoBlackAroundTheCard();
}
