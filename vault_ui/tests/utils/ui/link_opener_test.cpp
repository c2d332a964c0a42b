/*
 * Checks openExternalLink by three results: the returned bool, the URLs that reach a launcher
 * installed on the window, and the toast text. The fixture's launcher records each URL and answers
 * with launcherAnswer, so no browser is started and a refusal by the launcher can be played. Each
 * check calls the opener, settles the event loop and then compares.
 */
#include "vault_ui/utils/link_opener.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

class LinkOpenerTest : public testing::HelperWindowTest {
protected:
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        installLinkLauncher(&window, [this](const QUrl& url) {
            launched.append(url);
            return launcherAnswer;
        });
    }

    QList<QUrl> launched;
    // Read at each launch, so a test can change it after SetUp has installed the launcher.
    bool launcherAnswer = true;
};

struct LinkCase {
    const char* address;
    // The same mailto: address opens under note and is refused under web.
    LinkScope scope;
    const char* opens; // null: refused with a failure toast
};

TEST_F(LinkOpenerTest, OpensWebAddressesAndMailOnlyFromNotesAndRefusesEverythingElse)
{
    const LinkCase cases[] = {
        {"https://github.com/login", LinkScope::web, "https://github.com/login"},
        {"http://example.com/a?b=c#d", LinkScope::web, "http://example.com/a?b=c#d"},
        {"HTTPS://Example.com", LinkScope::web, "https://example.com"},
        {"  example.com/path  ", LinkScope::web, "https://example.com/path"},
        {"localhost:8080/x", LinkScope::web, "https://localhost:8080/x"},
        {"mailto:ann@example.com", LinkScope::note, "mailto:ann@example.com"},
        {"https://example.com", LinkScope::note, "https://example.com"},
        {"mailto:ann@example.com", LinkScope::web, nullptr},
        {"javascript:alert(1)", LinkScope::web, nullptr},
        {"JavaScript:alert(1)", LinkScope::note, nullptr},
        {"file:///etc/passwd", LinkScope::web, nullptr},
        {"file:/etc/passwd", LinkScope::note, nullptr},
        {"data:text/html,<b>x</b>", LinkScope::web, nullptr},
        {"pelmora://unlock", LinkScope::web, nullptr},
        {"smb://server/share", LinkScope::note, nullptr},
        {"mailto:", LinkScope::note, nullptr},
        {"https://", LinkScope::web, nullptr},
        {"https://exa mple.com", LinkScope::web, nullptr},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.address);
        launched.clear();
        // The clock stands still between rows, so an earlier refusal's toast would stay up and
        // spoil the next row's check for no text. Before the first toast there may be no queue to
        // dismiss from.
        host->findChild<ToastQueue*>() ? host->findChild<ToastQueue*>()->dismissCurrent() : void();
        settle();
        const bool opened = openExternalLink(&window, QString::fromUtf8(c.address), c.scope);
        settle();
        if (c.opens) {
            EXPECT_TRUE(opened);
            ASSERT_EQ(launched.size(), 1);
            EXPECT_EQ(launched.front(), QUrl(QString::fromUtf8(c.opens)));
            EXPECT_EQ(toastText(), QString());
        } else {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(launched.isEmpty());
            EXPECT_TRUE(toastText().startsWith(u"Could not open: "_s)) << toastText().toStdString();
        }
    }
}

TEST_F(LinkOpenerTest, TheRefusalNamesTheAddressAsOpenedInTheWindowsLanguage)
{
    launcherAnswer = false;
    EXPECT_FALSE(openExternalLink(&window, u"example.com"_s));
    settle();
    ASSERT_EQ(launched.size(), 1); // handed over, but the launcher said no
    EXPECT_EQ(toastText(), u"Could not open: https://example.com"_s);

    setZh(true);
    EXPECT_FALSE(openExternalLink(&window, u"javascript:alert(1)"_s));
    settle();
    EXPECT_EQ(toastText(), u"无法打开:javascript:alert(1)"_s);
}

TEST_F(LinkOpenerTest, ABlankAddressDoesNothingAndAThrowingLauncherCountsAsRefused)
{
    // Returns false like a refusal, but shows no toast, as there is no address to name.
    EXPECT_FALSE(openExternalLink(&window, u"   "_s));
    settle();
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(currentToast(), nullptr);

    // Takes the place of the recording launcher from SetUp. The exception must stay inside
    // openExternalLink and end as false with the usual failure toast.
    installLinkLauncher(&window, [](const QUrl&) -> bool { throw std::runtime_error("no browser"); });
    EXPECT_FALSE(openExternalLink(&window, u"https://example.com"_s));
    settle();
    EXPECT_EQ(toastText(), u"Could not open: https://example.com"_s);
}

} // namespace
} // namespace pelmora::ui
