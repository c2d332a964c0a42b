// What the host's capture of the front-most application reports for common
// browsers on Linux, read back through the quick-access browser table.
#include "host/global_shortcut.h"

#include "vault_ui/quick_access/qa_suggestions.h"
#include "host/tests/x11_process.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

using namespace pelmora;
using ui::qa::BrowserIdentity;

namespace {

// Null unless Qt runs on X11. The connection belongs to Qt, so callers must not close it.
xcb_connection_t* displayConnection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internedAtom(xcb_connection_t* c, const char* name)
{
    // The 0 asks the server to create the atom if it does not exist yet. The reply is allocated by
    // xcb and must be freed; a failed request has a null reply and yields XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Gives the window the class and process a browser's window carries, and
// makes it the active one.
void dressAsActive(QWidget& window, const QByteArray& instance, const QByteArray& cls, std::optional<quint32> pid)
{
    xcb_connection_t* c = displayConnection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    // WM_CLASS holds two strings, instance then class, each ended by a null byte: "Navigator" and
    // "firefox" make 10 + 8 = 18 bytes.
    const QByteArray wmClass = instance + '\0' + cls + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(wmClass.size()), wmClass.constData());
    const xcb_atom_t wmPid = internedAtom(c, "_NET_WM_PID");
    // Qt puts its own process id on its windows, so without a pid the property has to be deleted;
    // otherwise the window would still point at the test program.
    if (pid)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, wmPid, XCB_ATOM_CARDINAL, 32, 1, &*pid);
    else
        xcb_delete_property(c, id, wmPid);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A window manager normally maintains this property on the root window. Writing it directly
    // makes the window count as active without moving the real focus.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, internedAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &id);
    // A round trip: the server has applied everything above.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

TEST(X11BrowserCaptureTest, TheBrowsersTheHostReportsAreKnown)
{
    const QString why = host::testing::x11Unavailable({});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    struct Case {
        const char* executable; // the file the browser's process runs
        const char* instance;   // its windows' WM_CLASS
        const char* cls;
        BrowserIdentity browser;
    };
    // Several programs share one identity: chromium counts as chrome, firefox-esr and librewolf as
    // firefox. The Firefox family also shares the instance name Navigator, so only the class or
    // the executable tells its members apart.
    const Case cases[] = {
        {"chrome", "google-chrome", "Google-chrome", BrowserIdentity::chrome},
        {"chromium", "chromium", "Chromium", BrowserIdentity::chrome},
        {"brave", "brave-browser", "Brave-browser", BrowserIdentity::brave},
        {"msedge", "microsoft-edge", "Microsoft-edge", BrowserIdentity::edge},
        {"firefox", "Navigator", "firefox", BrowserIdentity::firefox},
        {"firefox-esr", "Navigator", "firefox-esr", BrowserIdentity::firefox},
        {"librewolf", "Navigator", "librewolf", BrowserIdentity::firefox},
    };
    // Outlives the loop, so the copied programs stay on disk while their processes run and are
    // removed together at the end.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QWidget window;
    window.resize(200, 100);
    window.show();
    // The properties are written to the native window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        // A process whose executable has the browser's file name.
        const QString program = dir.filePath(QString::fromLatin1(c.executable));
        // The copy keeps the executable permission of the original, and its new file name is what
        // the host should report.
        ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, program));
        QProcess process;
        // Sleeps for 30 seconds, meant to outlast the checks; should the test stop early, it would
        // end by itself anyway.
        process.start(program, {u"30"_s});
        ASSERT_TRUE(process.waitForStarted(10'000)) << "the stand-in browser did not start";

        // With its process known, the host names the executable.
        dressAsActive(window, c.instance, c.cls, quint32(process.processId()));
        QVariantMap app = host::captureX11FrontmostApp();
        EXPECT_EQ(app.value(u"identity"_s).toString(), QString::fromLatin1(c.executable));
        // The table must know both spellings, since the host reports the executable or the class
        // depending on whether the process is known: "chrome" here and "Google-chrome" below both
        // mean chrome.
        EXPECT_EQ(ui::qa::browserFor(app.value(u"identity"_s).toString()), c.browser);

        // Without it, the window's class.
        dressAsActive(window, c.instance, c.cls, std::nullopt);
        app = host::captureX11FrontmostApp();
        // The second string of WM_CLASS is expected, not the first: "firefox" rather than
        // "Navigator".
        EXPECT_EQ(app.value(u"identity"_s).toString(), QString::fromLatin1(c.cls));
        EXPECT_EQ(ui::qa::browserFor(app.value(u"identity"_s).toString()), c.browser);

        process.kill();
        // Collects the killed process before its QProcess goes out of scope.
        process.waitForFinished(10'000);
    }
    // Something else is no browser.
    dressAsActive(window, "gnome-terminal-server", "Gnome-terminal", std::nullopt);
    // An identity outside the table gives an empty optional, not some default browser.
    EXPECT_EQ(ui::qa::browserFor(host::captureX11FrontmostApp().value(u"identity"_s).toString()),
              std::nullopt);
}
