/*
 * Drives the bootstrap page as a user would and checks what it shows, what it sends to the sample
 * account and where the router ends up. The scanner, the vault picker and, if asked for, the
 * iCloud probe are replaced by coroutines that answer from the fixture's own members, so a test
 * steers the page by setting those members. The overrides go in first, then the app starts and the
 * page is pushed. After that a test changes a member, presses or types, and calls settle() before
 * it reads the result.
 */
#include "vault_ui/tests/auth/auth_fixture.h"

#include "vault_ui/auth/bootstrap_page.h"
#include "vault_ui/l10n/labels.h"
#include "platform/channels/method_channel.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

const StartFlags kFresh{false, false, false, true};

// scanned, picked and the two fail flags are read when the page calls the fake, so they may change
// between presses. icloud is different: open() looks at it to decide whether to install a probe,
// so it must be set before open().
class BootstrapPageTest : public AuthFixture {
protected:
    // Puts the overrides in place before start(), pushes the route and returns the page found once
    // things settle. The tests stop on a null result, because their other checks go through that
    // pointer. A second call appends its overrides to those already in the list, so a test that
    // opens twice has to clear it in between.
    BootstrapFromSyncPage* open()
    {
        extraOverrides.push_back(rx::overrideWithValue(
            pairingCodeScannerProvider, PairingCodeScanner([this](QWidget*) -> QCoro::Task<std::optional<PairingPayload>> {
                const std::optional<PairingPayload> code = scanned; // a copy, never the member
                // Thrown inside a coroutine, so the exception is kept in the task and reaches
                // whoever awaits it, not the plain call.
                if (scanFails)
                    throw std::runtime_error("the image could not be analysed");
                co_return code;
            })));
        extraOverrides.push_back(rx::overrideWithValue(
            vaultChooserProvider,
            VaultChooser([this](QWidget*, QStringList ids) -> QCoro::Task<std::optional<QString>> {
                // Recorded before the failure check, so a picker that throws still counts as one
                // offer.
                offered.append(ids);
                const std::optional<QString> id = picked;
                if (pickerFails)
                    throw std::runtime_error("the picker could not open");
                co_return id;
            })));
        // Without a path the probe provider is left alone here. The host channel test needs that,
        // since it puts a probe of its own in the list before calling open().
        if (icloud)
            extraOverrides.push_back(rx::overrideWithValue(
                icloudContainerProbeProvider, IcloudContainerProbe([this]() -> QCoro::Task<std::optional<QString>> {
                    const std::optional<QString> path = icloud;
                    co_return path;
                })));
        start(kFresh);
        router->push(u"/welcome/bootstrap"_s);
        settle();
        return page<BootstrapFromSyncPage>();
    }
    // Activates a widget from the keyboard: focus first, then Space. A tab that no longer answered
    // the key would fail the tests that switch tabs this way.
    static void press(QWidget* w)
    {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Space);
    }

    std::optional<PairingPayload> scanned;
    bool scanFails = false;
    bool pickerFails = false;
    std::optional<QString> icloud;
    std::optional<QString> picked;
    QList<QStringList> offered;
};

TEST_F(BootstrapPageTest, WithoutICloudTheTabSaysUnavailableAndAnotherDestinationWorks)
{
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    // This system has no iCloud: the page opens on a destination that works.
    EXPECT_EQ(p->form().destination, SyncDestination::localFolder);
    EXPECT_EQ(p->sectionInputs().size(), 1);
    // The tab can be chosen although its destination cannot be used. The status text explains why,
    // and sending stays blocked even with a password typed.
    press(p->tab(SyncDestination::icloud));
    settle();
    // Said as this system's state, not as settings to change.
    EXPECT_EQ(p->statusText(), u"iCloud unavailable — not supported on this platform, use another method"_s);
    type(p->masterPasswordInput(), u"correct horse"_s);
    EXPECT_FALSE(p->submitButton()->isInteractive());
    enter(p->masterPasswordInput()); // Enter while it may not be sent: nothing
    settle();
    EXPECT_TRUE(account->bootstrapCalls.isEmpty());

    // From the keyboard: the Local folder tab, then its field.
    press(p->tab(SyncDestination::localFolder));
    settle();
    EXPECT_EQ(p->form().destination, SyncDestination::localFolder);
    ASSERT_EQ(p->sectionInputs().size(), 1);
    // The blanks around the path are typed on purpose: the account has to receive /sync/Pelmora
    // without them.
    type(p->sectionInputs()[0], u"  /sync/Pelmora  "_s);
    EXPECT_TRUE(p->submitButton()->isInteractive()); // the password stayed
    enter(p->masterPasswordInput());
    settle();
    ASSERT_EQ(account->bootstrapCalls.size(), 1);
    EXPECT_EQ(account->bootstrapCalls[0].provider, u"local_folder"_s);
    EXPECT_EQ(account->bootstrapCalls[0].folder, u"/sync/Pelmora"_s);
    // A bootstrap that succeeds leaves a vault and an account present and the vault unlocked, and
    // the router moves from the welcome routes to /.
    EXPECT_TRUE(flag(hasVaultProvider));
    EXPECT_TRUE(flag(hasAccountProvider));
    EXPECT_TRUE(flag(isUnlockedProvider));
    EXPECT_EQ(router->location(), u"/"_s);
}

TEST_F(BootstrapPageTest, OnAChinesePageTheICloudTabSaysThisPlatformHasNone)
{
    // Set on the window before the page is built, so its texts are Chinese from the start.
    window.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->form().destination, SyncDestination::localFolder);
    press(p->tab(SyncDestination::icloud));
    settle();
    EXPECT_EQ(p->statusText(), u"iCloud 不可用 — 本平台不支持,请改用其他方式"_s);
}

TEST_F(BootstrapPageTest, ICloudIsReadyOnceTheProbeFindsTheContainer)
{
    // Has to come before open(), which installs the probe override just when a path is set.
    icloud = u"/icloud/Pelmora"_s;
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    press(p->tab(SyncDestination::icloud));
    settle();
    EXPECT_TRUE(p->statusText().startsWith(u"iCloud is ready"_s));
    EXPECT_FALSE(p->submitButton()->isInteractive());
    // One blank is enough to enable the button: the password must not be empty, and it is not
    // trimmed for that check.
    type(p->masterPasswordInput(), u" "_s);
    EXPECT_TRUE(p->submitButton()->isInteractive());
}

TEST_F(BootstrapPageTest, AScannedCodeFillsTheFormAndAnUnsupportedOneSaysSo)
{
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    type(p->masterPasswordInput(), u"correct horse"_s);

    scanned = BootstrapPayload{u"webdav"_s, std::nullopt, u"https://dav.example/"_s,
                               u"ann"_s, u"pw"_s};
    p->scanButton()->accessiblePress();
    settle();
    EXPECT_EQ(p->form().destination, SyncDestination::webdav);
    EXPECT_EQ(toastText(), u"Connection details read from the QR code"_s);
    ASSERT_EQ(p->sectionInputs().size(), 3);
    for (ZavixInput* field : p->sectionInputs())
        EXPECT_TRUE(field->text().isEmpty()); // held by the page, not shown
    EXPECT_EQ(p->masterPasswordInput()->text(), u"correct horse"_s);
    // The inputs look empty, yet the scanned values together with the password typed before the
    // scan are enough to send.
    EXPECT_TRUE(p->submitButton()->isInteractive());
    // Index 1 is the user field. After ann becomes bob the scanned password pw is still in the
    // form, so editing one field does not drop the values that are not shown.
    type(p->sectionInputs()[1], u"bob"_s); // typing replaces that one value
    EXPECT_EQ(p->form().webdavUser, u"bob"_s);
    EXPECT_EQ(p->form().webdavPassword, u"pw"_s);

    // Without this wait the empty-toast check after the next scan would see the first scan's
    // message instead of the page's answer to the new code.
    advance(5000); // the toast has gone
    ASSERT_EQ(toastText(), QString());
    // A bootstrap payload of kind lan is refused with an error, and the WebDAV destination stays.
    // LAN pairing comes as a LanPairingPayload, which the third scan uses: it switches the
    // destination, clears the error and shows host and port.
    scanned = BootstrapPayload{u"lan"_s};
    p->scanButton()->accessiblePress();
    settle();
    EXPECT_EQ(p->errorText(), u"That is not a Pelmora setup code"_s);
    EXPECT_EQ(p->form().destination, SyncDestination::webdav);
    EXPECT_EQ(toastText(), QString());

    scanned = LanPairingPayload{u"10.0.0.2"_s, 5000, u"c"_s, u"k"_s};
    p->scanButton()->accessiblePress();
    settle();
    EXPECT_EQ(p->errorText(), QString());
    EXPECT_EQ(p->form().destination, SyncDestination::lan);
    EXPECT_EQ(p->statusText(), u"Connected to 10.0.0.2:5000"_s);
}

TEST_F(BootstrapPageTest, SeveralVaultsOfferOnePickAndNeverASecondPicker)
{
    // The fake gives this answer to each bootstrap call, even one that names a vault. A page that
    // opened the picker whenever it saw MULTIPLE_VAULTS would therefore ask again and again. The
    // ids after the colon, split at the comma, are what the picker is offered.
    account->bootstrapAnswer = [](const BootstrapFromSyncArgs&) -> std::optional<AuthError> {
        return AuthError{u"FfiError.invalidInput(field0: MULTIPLE_VAULTS:a1b2,c3d4)"_s, AuthErrorKind::internal,
                         coreFailureFromWords(CoreErrorKind::invalidInput, "MULTIPLE_VAULTS:a1b2,c3d4")};
    };
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    p->selectDestination(SyncDestination::dropbox);
    type(p->sectionInputs()[0], u"token"_s);
    type(p->masterPasswordInput(), u"correct horse"_s);

    picked = u"c3d4"_s;
    // One submit makes two calls. The first carries no vault id and fails, the picker is offered
    // a1b2 and c3d4, and the second call carries the picked c3d4. That one fails the same way, so
    // the page shows the error instead of another picker.
    p->submitButton()->accessiblePress();
    settle();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0], (QStringList{u"a1b2"_s, u"c3d4"_s}));
    ASSERT_EQ(account->bootstrapCalls.size(), 2);
    EXPECT_FALSE(account->bootstrapCalls[0].targetVaultId.has_value());
    EXPECT_EQ(account->bootstrapCalls[1].targetVaultId, u"c3d4"_s);
    EXPECT_EQ(p->errorText(),
              u"Something went wrong. Please restart the app and try again.\nDetails: MULTIPLE_VAULTS:a1b2,c3d4"_s);
    EXPECT_FALSE(p->isBusy());
    EXPECT_FALSE(flag(hasVaultProvider));
    EXPECT_FALSE(flag(isUnlockedProvider));

    // An empty pick is a cancel. The calls go from two to three, so nothing is sent after the
    // cancel, and the new submit offers the picker again rather than reusing c3d4.
    picked.reset();
    p->submitButton()->accessiblePress();
    settle();
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(p->errorText(), u"Selection canceled"_s);
    EXPECT_EQ(account->bootstrapCalls.size(), 3);
    EXPECT_FALSE(p->isBusy());
}

TEST_F(BootstrapPageTest, AFailingVaultPickerLeavesThePageUsable)
{
    account->bootstrapAnswer = [](const BootstrapFromSyncArgs&) -> std::optional<AuthError> {
        return AuthError{u"FfiError.invalidInput(field0: MULTIPLE_VAULTS:a1b2,c3d4)"_s, AuthErrorKind::internal,
                         coreFailureFromWords(CoreErrorKind::invalidInput, "MULTIPLE_VAULTS:a1b2,c3d4")};
    };
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    p->selectDestination(SyncDestination::dropbox);
    type(p->sectionInputs()[0], u"token"_s);
    type(p->masterPasswordInput(), u"correct horse"_s);

    // The page has to clear its busy state when the picker throws too, or the button would stay
    // off and the second submit could not start.
    pickerFails = true;
    p->submitButton()->accessiblePress();
    settle();
    EXPECT_EQ(offered.size(), 1);
    EXPECT_FALSE(p->isBusy()) << "the page stayed busy after the picker failed";
    EXPECT_TRUE(p->submitButton()->isInteractive());

    // The next try works as usual.
    pickerFails = false;
    // picked is never set in this test, so a picker that works ends in a cancel. That text shows
    // the picker was reached and its answer handled.
    p->submitButton()->accessiblePress();
    settle();
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(p->errorText(), u"Selection canceled"_s);
    EXPECT_FALSE(p->isBusy());
}

// An S3 or OneDrive code has a tab of its own, shown once such a code was
// read: the page says what the code carried and sends it; another tab leaves
// it, and the code's tab comes back to it.
TEST_F(BootstrapPageTest, AnS3OrOneDriveCodeIsShownAndSentAsItCame)
{
    // name is both the trace label and the tab's expected accessible name, so it must match the
    // tab exactly. status is compared as a whole, not as a prefix.
    struct Case {
        const char* name;
        BootstrapPayload code;
        SyncDestination destination;
        const char* status;
    };
    const Case cases[] = {
        {"S3",
         BootstrapPayload{u"s3"_s, u"vault-bucket"_s, u"https://minio.example/?region=eu-west-1"_s, u"AKID"_s,
                          u"s3cret"_s, std::nullopt, u"v7"_s},
         SyncDestination::s3, "Connection details read from the QR code — S3 bucket vault-bucket"},
        {"OneDrive",
         BootstrapPayload{u"onedrive"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          uR"({"accessToken":"at","refreshToken":"rt"})"_s},
         SyncDestination::oneDrive, "Connection details read from the QR code — OneDrive"},
    };
    // The core refuses, so the page stays for the next code.
    account->bootstrapAnswer = [](const BootstrapFromSyncArgs&) -> std::optional<AuthError> {
        return AuthError{u"FfiError.InvalidCredentials"_s, AuthErrorKind::invalidCredentials};
    };
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    for (const SyncDestination codeOnly : {SyncDestination::s3, SyncDestination::oneDrive})
        EXPECT_FALSE(p->tab(codeOnly)->isVisible()) << "a tab for a destination no code named";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run on the same page, so the earlier calls are dropped to make index 0 this
        // case's call.
        account->bootstrapCalls.clear();
        QLineEdit* password = p->masterPasswordInput()->lineEdit();
        password->setFocus();
        // Empties the field that the previous case left filled. Otherwise the submit button would
        // be interactive straight after the scan, and the check that a password is still needed
        // would fail.
        QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(password, Qt::Key_Backspace);
        ASSERT_TRUE(password->text().isEmpty());
        scanned = c.code;
        press(p->scanButton());
        settle();
        EXPECT_EQ(p->form().destination, c.destination);
        EXPECT_TRUE(p->tab(c.destination)->isVisible());
        EXPECT_EQ(p->tab(c.destination)->accessibleName(), QString::fromUtf8(c.name));
        EXPECT_EQ(p->statusText(), QString::fromUtf8(c.status));
        EXPECT_TRUE(p->errorText().isEmpty());
        EXPECT_TRUE(p->sectionInputs().isEmpty()); // nothing to type
        EXPECT_FALSE(p->submitButton()->isInteractive());
        type(p->masterPasswordInput(), u"correct horse"_s);
        EXPECT_TRUE(p->submitButton()->isInteractive());
        enter(p->masterPasswordInput());
        settle();
        ASSERT_EQ(account->bootstrapCalls.size(), 1);
        // S3 and OneDrive details travel in the general folder, webdav and dropboxToken members,
        // with the code's kind as the provider. They are compared one by one because the page has
        // to pass them on unchanged.
        const BootstrapFromSyncArgs& sent = account->bootstrapCalls[0];
        EXPECT_EQ(sent.provider, c.code.kind);
        EXPECT_EQ(sent.folder, c.code.folder);
        EXPECT_EQ(sent.webdavUrl, c.code.webdavUrl);
        EXPECT_EQ(sent.webdavUser, c.code.webdavUser);
        EXPECT_EQ(sent.webdavPassword, c.code.webdavPassword);
        EXPECT_EQ(sent.dropboxToken, c.code.dropboxToken);
        EXPECT_FALSE(p->errorText().isEmpty());
    }
    // Another tab leaves the code's destination for a typed one; the code's
    // tab stays and comes back to what was read.
    press(p->tab(SyncDestination::webdav));
    settle();
    EXPECT_EQ(p->form().destination, SyncDestination::webdav);
    EXPECT_EQ(p->sectionInputs().size(), 3);
    ASSERT_TRUE(p->tab(SyncDestination::oneDrive)->isVisible());
    EXPECT_FALSE(p->tab(SyncDestination::s3)->isVisible()) << "the tab of a code read before the last";
    press(p->tab(SyncDestination::oneDrive));
    settle();
    EXPECT_EQ(p->form().destination, SyncDestination::oneDrive);
    EXPECT_EQ(p->statusText(), u"Connection details read from the QR code — OneDrive"_s);
}

TEST_F(BootstrapPageTest, AFailedScanChangesNothing)
{
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    p->selectDestination(SyncDestination::webdav);
    // A complete Dropbox code is set along with the failure, so a page that applied it would show
    // a changed destination or token. WebDAV is chosen first because it differs from both the code
    // and the tab the page opens on.
    scanned = BootstrapPayload{u"dropbox"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               u"sl.token"_s};
    scanFails = true;
    p->scanButton()->accessiblePress();
    settle();
    EXPECT_EQ(p->form().destination, SyncDestination::webdav) << "the failed scan's code was applied";
    EXPECT_TRUE(p->form().dropboxToken.isEmpty());
    EXPECT_TRUE(p->errorText().isEmpty());
    EXPECT_EQ(toastText(), QString()) << "a failed analysis says nothing";
    EXPECT_FALSE(p->isBusy());
}

// The page asks the host's iCloud channel, as the app wires it.
TEST_F(BootstrapPageTest, TheHostIsAskedWhereTheICloudContainerIs)
{
    struct Case {
        const char* name;
        std::optional<QVariant> reply; // none: the host serves no such channel
        const char* status;
    };
    // A null reply, an empty path and a missing handler must come out the same. The second row is
    // an optional holding a null QVariant, so a handler is set and answers nothing; the last row
    // is an empty optional, so no handler is set.
    const Case cases[] = {
        {"a container", QVariant(u"/icloud/Pelmora"_s), "iCloud is ready"},
        {"nothing", QVariant(), "iCloud unavailable"},
        {"an empty path", QVariant(QString()), "iCloud unavailable"},
        {"no channel", std::nullopt, "iCloud unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channels::ChannelHub hub;
        channels::Endpoint endpoint(hub, u"main"_s);
        QStringList asked;
        if (c.reply)
            hub.setHostHandler(u"cn.lumotek.pelmora.icloud"_s,
                               [&asked, reply = *c.reply](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                   asked << call.method;
                                   co_return reply;
                               });
        // open() appends its overrides in each round. Clearing drops those of the round before,
        // among them a probe built over an endpoint that no longer exists.
        extraOverrides.clear();
        extraOverrides.push_back(rx::overrideWithValue(icloudContainerProbeProvider, icloudContainerProbeOver(endpoint)));
        BootstrapFromSyncPage* p = open();
        ASSERT_NE(p, nullptr);
        press(p->tab(SyncDestination::icloud));
        settle();
        EXPECT_TRUE(p->statusText().startsWith(QString::fromUtf8(c.status))) << p->statusText().toStdString();
        // One call is expected although the page was opened and its tab pressed, so pressing the
        // tab must not ask the host a second time.
        EXPECT_EQ(asked, c.reply ? QStringList{u"containerURL"_s} : QStringList());
        // The handler refers to asked, which is declared after the hub and so destroyed before it.
        // Removing the handler here keeps it from outliving that list.
        if (c.reply)
            hub.removeHostHandler(u"cn.lumotek.pelmora.icloud"_s);
        // The page and its container go before the hub they asked.
        delete view;
        // The view was deleted by hand, so its pointer is cleared for later users. The settle()
        // after the router's reset lets pending work run while the container still exists.
        view = nullptr;
        router.reset();
        settle();
        container.reset();
    }
}

} // namespace
} // namespace pelmora::ui::testing
