// Qt's own dialogs and menus in the real window, in the person's language:
// the main instance over the real core on a real X server, in Chinese and the
// dark theme, reached and driven with xdotool's clicks and keys.
#include "host/linux_host.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/setting_values.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/theme/color_scheme.h"
#include "pelmora/app/entry_points.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/fast_config.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/auth/auth_scaffold.h"
#include "vault_ui/auth/bootstrap_page.h"
#include "vault_ui/utils/save_file.h"
#include "host/tests/x11_process.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::testing::runTool;

namespace {

bool toolkitXdotool(const QStringList& args)
{
    const auto r = runTool(u"xdotool"_s, args);
    return r.finished && r.exitCode == 0;
}

bool hasCjk(const QString& text)
{
    // One character from the main block of Chinese ideographs is enough. "粘贴(&P)" passes because 粘
    // is U+7C98, while "Paste" has none and fails.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// Returns the first visible descendant of the given type, or null. Pages may exist before or after
// they are on display, so finding a widget alone would not tell which page is showing. The root
// itself is not considered.
template<class W>
W* shown(QWidget* root)
{
    for (W* w : root->findChildren<W*>())
        if (w->isVisible())
            return w;
    return nullptr;
}

class X11ToolkitTextsTest : public ::testing::Test {
protected:
    // Prepares an empty device whose preferences already say Chinese and dark, then starts the
    // main instance on it. The settings are written before the instance opens the same file, so it
    // starts with them and the test need not walk through the settings pages.
    void SetUp() override
    {
        const QString why = host::testing::x11Unavailable({u"xdotool"_s});
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(dataDir.isValid());
        ASSERT_TRUE(runtimeDir.isValid());
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        savedRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8().constData(), 1);
        // Tells TearDown that the environment has been changed and must be put back, also when an
        // assertion further down ends SetUp early.
        prepared = true;
        // A device with nothing on it yet.
        core::processCore().reconfigure(core::testing::fastConfig(dataDir.path().toStdString()));
        PreferencesService preferences(PreferenceStore::openFile(prefsPath()));
        // With the introduction marked as seen, the welcome page is the first one the test has to
        // wait for.
        pelmora::testing::waitFor(preferences.setIntroSeen());
        pelmora::testing::waitFor(preferences.setLocale(AppLocale::zh));
        pelmora::testing::waitFor(preferences.setThemeMode(ThemeMode::dark));

        host = std::make_unique<host::LinuxHost>(hub);
        mainWindow.setWindowTitle(u"Pelmora"_s);
        mainWindow.resize(900, 700);
        EntryContext c;
        c.hub = &hub;
        c.window = &mainWindow;
        c.clipboard = QApplication::clipboard();
        c.shared = shared;
        const QString path = prefsPath();
        c.openPreferences = [path] { return PreferenceStore::openFile(path); };
        mainInstance = pelmora::testing::waitFor(pelmora::main(c));
        ASSERT_TRUE(mainInstance);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        // Focused as a window manager focuses it.
        ASSERT_TRUE(toolkitXdotool({u"windowfocus"_s, u"--sync"_s, QString::number(mainWindow.winId())}));
        // Keys sent by xdotool reach the window that holds the X focus, so the test must not begin
        // before Qt also regards this window as the active one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindow.isActiveWindow(); }, 10000));
    }

    void TearDown() override
    {
        // Also reached after a skip, when nothing was changed and the saved variable is empty;
        // going on would unset the user's own XDG_RUNTIME_DIR.
        if (!prepared)
            return;
        // A failed assertion can leave the test with a menu or the folder chooser still open. They
        // are closed while the instance that opened them still exists, so they cannot hold the
        // input of the next test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QFileDialog*>(w) || qobject_cast<QMenu*>(w))
                w->close();
        // The instance uses both the window and the hub that the host serves, so it goes before
        // the host; the window is a member and is destroyed after TearDown.
        mainInstance.reset();
        host.reset();
        pelmora::testing::drainEvents();
        core::processCore().reconfigure(core::testing::fastConfig(dataDir.path().toStdString()));
        if (savedRuntime)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    QString prefsPath() const { return dataDir.filePath(u"prefs.ini"_s); }

    // A click of `button` (1 left, 3 right) at the middle of `w`, on the X server.
    static void click(QWidget* w, int button = 1)
    {
        const QPoint at = w->mapToGlobal(w->rect().center());
        // One xdotool call does both steps, and --sync holds the click back until the pointer has
        // arrived. Otherwise the click could hit the place where the pointer was before.
        ASSERT_TRUE(toolkitXdotool({u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y()),
                                    u"click"_s, QString::number(button)}));
    }
    // A failure here ends only this helper and marks the test as failed; the caller goes on to its
    // next statement.
    static void key(const QString& name) { ASSERT_TRUE(toolkitXdotool({u"key"_s, name})); }

    // The texts of the open popup menu; none when no menu opens.
    static std::optional<QStringList> openMenuTexts()
    {
        QMenu* menu = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    // The cast gives null both when no popup is open and when the popup is no
                    // menu, such as a completer's list, so the wait goes on in either case.
                    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    return menu && menu->isVisible();
                },
                10000))
            return std::nullopt;
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        return texts;
    }

    static void expectChineseMenu(const std::optional<QStringList>& texts)
    {
        ASSERT_TRUE(texts.has_value()) << "no context menu opened";
        // An empty list would pass the loop below without a single check.
        ASSERT_FALSE(texts->isEmpty());
        for (const QString& text : *texts)
            EXPECT_TRUE(hasCjk(text)) << text.toStdString();
        // The paste entry shows that this is the menu of a text field. It is searched for within
        // the text because an entry may also carry a mnemonic or its key combination.
        EXPECT_TRUE(std::any_of(texts->begin(), texts->end(), [](const QString& t) { return t.contains(u"粘贴"_s); }))
            << texts->join(u" | "_s).toStdString();
    }

    QTemporaryDir dataDir;
    QTemporaryDir runtimeDir;
    std::optional<std::string> savedRuntime;
    bool prepared = false;
    channels::ChannelHub hub;
    std::shared_ptr<ProcessShared> shared = std::make_shared<ProcessShared>();
    std::unique_ptr<host::LinuxHost> host;
    QWidget mainWindow;
    std::unique_ptr<UiInstance> mainInstance;
};

} // namespace

TEST_F(X11ToolkitTextsTest, TheFolderChooserAndTextFieldMenusSpeakChineseInTheDarkTheme)
{
    // Welcome → "connect to an existing vault", by a click.
    ui::WelcomePage* welcome = nullptr;
    // The lambda stores what it finds, so the pointer is set as soon as the wait succeeds and can
    // be used without a second search.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (welcome = shown<ui::WelcomePage>(&mainWindow)) != nullptr; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return welcome->connectLink()->isVisible(); }, 10000));
    click(welcome->connectLink());
    ui::BootstrapFromSyncPage* page = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (page = shown<ui::BootstrapFromSyncPage>(&mainWindow)) != nullptr; }, 20000));
    // Exactly one input means the form for a local folder is showing, which is also what makes
    // sectionInputs()[0] further down the folder field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->sectionInputs().size() == 1; }, 10000))
        << "the page opens on the local folder here";

    // A right click on the master-password field.
    QLineEdit* password = page->masterPasswordInput()->lineEdit();
    ASSERT_NE(password, nullptr);
    click(password, 3);
    expectChineseMenu(openMenuTexts());
    key(u"Escape"_s);
    // The menu holds the mouse while it is open, so the next click would only dismiss it and never
    // reach the folder field.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 10000));

    // The menu key in the folder field.
    QLineEdit* folder = page->sectionInputs()[0]->lineEdit();
    ASSERT_NE(folder, nullptr);
    // The menu key opens the menu of the widget that has the keyboard focus, unlike the right
    // click above, which goes by the pointer. The field is therefore clicked first and its focus
    // awaited.
    click(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder->hasFocus(); }, 10000));
    key(u"Menu"_s);
    expectChineseMenu(openMenuTexts());
    key(u"Escape"_s);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 10000));

    // Browse opens the folder chooser.
    ZavixButton* browse = nullptr;
    // The button is found by its Chinese label, so a label left in another language already fails
    // the check below.
    for (ZavixButton* b : page->findChildren<ZavixButton*>())
        if (b->isVisible() && b->label() == u"浏览"_s)
            browse = b;
    ASSERT_NE(browse, nullptr);
    click(browse);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The chooser is a window of its own, so it is looked for among the top-level widgets
            // and not below the page.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        },
        10000));
    QStringList words;
    // These are the object names Qt gives the labels inside its own file dialog. They exist only
    // in the widget version; a native chooser would have no such children.
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        words << label->text();
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // The button texts join the label texts, so one loop checks them all and the Cancel button can
    // be looked up by its Chinese word.
    for (QAbstractButton* b : buttons->buttons())
        words << b->text();
    for (const QString& word : words)
        EXPECT_TRUE(hasCjk(word)) << word.toStdString();
    EXPECT_TRUE(words.contains(u"取消"_s)) << words.join(u" | "_s).toStdString();
    // It starts in the documents or home folder, never the working directory.
    EXPECT_EQ(dialog->directory().absolutePath(), ui::fileDialogStartFolder());
    // Dressed in the dark theme, its file list too.
    const ZavixColorScheme& dark = ZavixColorScheme::dark();
    // Window colours the dialog's own surface, while item views paint with Base and Text. The list
    // is checked separately because a palette that changed only the first would leave a light list
    // in a dark dialog.
    EXPECT_EQ(dialog->palette().color(QPalette::Window), dark.background);
    auto* list = dialog->findChild<QAbstractItemView*>(u"listView"_s);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->palette().color(QPalette::Base), dark.surface);
    EXPECT_EQ(list->palette().color(QPalette::Text), dark.text);

    // Escape in the dialog, focused as a window manager focuses a new window.
    ASSERT_TRUE(toolkitXdotool({u"windowfocus"_s, u"--sync"_s, QString::number(dialog->winId())}));
    key(u"Escape"_s);
    // Waits on the application's modal state instead of the dialog pointer, which need not stay
    // valid once the dialog has closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    // Cancelling the chooser must lead back to the same page, not away from it.
    EXPECT_TRUE(page->isVisible());
}
