#include "auth_fixture.h"

#include "vault_ui/auth/bootstrap_page.h"
#include "vault_ui/l10n/labels.h"
#include "platform/channels/method_channel.h"

#include <stdexcept>

namespace pelmora::ui::testing {
namespace {

const StartFlags kFresh{false, false, false, true};

class BootstrapPageTest : public AuthFixture {
protected:
    BootstrapFromSyncPage* open()
    {
        extraOverrides.push_back(rx::overrideWithValue(
            pairingCodeScannerProvider, PairingCodeScanner([this](QWidget*) -> QCoro::Task<std::optional<PairingPayload>> {
                const std::optional<PairingPayload> code = scanned; // a copy, never the member
                if (scanFails)
                    throw std::runtime_error("the image could not be analysed");
                co_return code;
            })));
        extraOverrides.push_back(rx::overrideWithValue(
            vaultChooserProvider,
            VaultChooser([this](QWidget*, QStringList ids) -> QCoro::Task<std::optional<QString>> {
                offered.append(ids);
                const std::optional<QString> id = picked;
                if (pickerFails)
                    throw std::runtime_error("the picker could not open");
                co_return id;
            })));
        if (icloud)
            extraOverrides.push_back(rx::overrideWithValue(
                icloudContainerProbeProvider, IcloudContainerProbe([this]() -> QCoro::Task<std::optional<QString>> {
                    const std::optional<QString> path = icloud;
                    co_return path;
                })));
        start(kFresh);
        router->push(QStringLiteral("/welcome/bootstrap"));
        settle();
        return page<BootstrapFromSyncPage>();
    }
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
    EXPECT_TRUE(p->statusText().startsWith(QStringLiteral("iCloud unavailable")));
    type(p->masterPasswordInput(), QStringLiteral("correct horse"));
    EXPECT_FALSE(p->submitButton()->isInteractive());
    enter(p->masterPasswordInput()); // Enter while it may not be sent: nothing
    settle();
    EXPECT_TRUE(account->bootstrapCalls.isEmpty());

    // From the keyboard: the Local folder tab, then its field.
    press(p->tab(SyncDestination::localFolder));
    settle();
    EXPECT_EQ(p->form().destination, SyncDestination::localFolder);
    ASSERT_EQ(p->sectionInputs().size(), 1);
    type(p->sectionInputs()[0], QStringLiteral("  /sync/Pelmora  "));
    EXPECT_TRUE(p->submitButton()->isInteractive()); // the password stayed
    enter(p->masterPasswordInput());
    settle();
    ASSERT_EQ(account->bootstrapCalls.size(), 1);
    EXPECT_EQ(account->bootstrapCalls[0].provider, QStringLiteral("local_folder"));
    EXPECT_EQ(account->bootstrapCalls[0].folder, QStringLiteral("/sync/Pelmora"));
    EXPECT_TRUE(flag(hasVaultProvider));
    EXPECT_TRUE(flag(hasAccountProvider));
    EXPECT_TRUE(flag(isUnlockedProvider));
    EXPECT_EQ(router->location(), QStringLiteral("/"));
}

TEST_F(BootstrapPageTest, ICloudIsReadyOnceTheProbeFindsTheContainer)
{
    icloud = QStringLiteral("/icloud/Pelmora");
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->statusText().startsWith(QStringLiteral("iCloud is ready")));
    EXPECT_FALSE(p->submitButton()->isInteractive());
    type(p->masterPasswordInput(), QStringLiteral(" "));
    EXPECT_TRUE(p->submitButton()->isInteractive());
}

TEST_F(BootstrapPageTest, AScannedCodeFillsTheFormAndAnUnsupportedOneSaysSo)
{
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    type(p->masterPasswordInput(), QStringLiteral("correct horse"));

    scanned = BootstrapPayload{QStringLiteral("webdav"), std::nullopt, QStringLiteral("https://dav.example/"),
                               QStringLiteral("ann"), QStringLiteral("pw")};
    p->scanButton()->accessiblePress();
    settle();
    EXPECT_EQ(p->form().destination, SyncDestination::webdav);
    EXPECT_EQ(toastText(), QStringLiteral("Connection details read from the QR code"));
    ASSERT_EQ(p->sectionInputs().size(), 3);
    for (ZavixInput* field : p->sectionInputs())
        EXPECT_TRUE(field->text().isEmpty()); // held by the page, not shown
    EXPECT_EQ(p->masterPasswordInput()->text(), QStringLiteral("correct horse"));
    EXPECT_TRUE(p->submitButton()->isInteractive());
    type(p->sectionInputs()[1], QStringLiteral("bob")); // typing replaces that one value
    EXPECT_EQ(p->form().webdavUser, QStringLiteral("bob"));
    EXPECT_EQ(p->form().webdavPassword, QStringLiteral("pw"));

    advance(5000); // the toast has gone
    ASSERT_EQ(toastText(), QString());
    scanned = BootstrapPayload{QStringLiteral("lan")};
    p->scanButton()->accessiblePress();
    settle();
    EXPECT_EQ(p->errorText(), QStringLiteral("That is not a Pelmora setup code"));
    EXPECT_EQ(p->form().destination, SyncDestination::webdav);
    EXPECT_EQ(toastText(), QString());

    scanned = LanPairingPayload{QStringLiteral("10.0.0.2"), 5000, QStringLiteral("c"), QStringLiteral("k")};
    p->scanButton()->accessiblePress();
    settle();
    EXPECT_EQ(p->errorText(), QString());
    EXPECT_EQ(p->form().destination, SyncDestination::lan);
    EXPECT_EQ(p->statusText(), QStringLiteral("Connected to 10.0.0.2:5000"));
}

TEST_F(BootstrapPageTest, SeveralVaultsOfferOnePickAndNeverASecondPicker)
{
    account->bootstrapAnswer = [](const BootstrapFromSyncArgs&) -> std::optional<AuthError> {
        return AuthError{QStringLiteral("FfiError.Internal(field0: MULTIPLE_VAULTS:a1b2,c3d4)"),
                         AuthErrorKind::internal};
    };
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    p->selectDestination(SyncDestination::dropbox);
    type(p->sectionInputs()[0], QStringLiteral("token"));
    type(p->masterPasswordInput(), QStringLiteral("correct horse"));

    picked = QStringLiteral("c3d4");
    p->submitButton()->accessiblePress();
    settle();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0], (QStringList{QStringLiteral("a1b2"), QStringLiteral("c3d4")}));
    ASSERT_EQ(account->bootstrapCalls.size(), 2);
    EXPECT_FALSE(account->bootstrapCalls[0].targetVaultId.has_value());
    EXPECT_EQ(account->bootstrapCalls[1].targetVaultId, QStringLiteral("c3d4"));
    EXPECT_EQ(p->errorText(), authErrorMessage(AppLocalizationsEn(), AuthErrorKind::internal,
                                               QStringLiteral("bootstrap"),
                                               QStringLiteral("FfiError.Internal(field0: MULTIPLE_VAULTS:a1b2,c3d4)")));
    EXPECT_FALSE(p->isBusy());
    EXPECT_FALSE(flag(hasVaultProvider));
    EXPECT_FALSE(flag(isUnlockedProvider));

    picked.reset();
    p->submitButton()->accessiblePress();
    settle();
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(p->errorText(), QStringLiteral("Selection canceled"));
    EXPECT_EQ(account->bootstrapCalls.size(), 3);
    EXPECT_FALSE(p->isBusy());
}

TEST_F(BootstrapPageTest, AFailingVaultPickerLeavesThePageUsable)
{
    account->bootstrapAnswer = [](const BootstrapFromSyncArgs&) -> std::optional<AuthError> {
        return AuthError{QStringLiteral("FfiError.Internal(field0: MULTIPLE_VAULTS:a1b2,c3d4)"),
                         AuthErrorKind::internal};
    };
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    p->selectDestination(SyncDestination::dropbox);
    type(p->sectionInputs()[0], QStringLiteral("token"));
    type(p->masterPasswordInput(), QStringLiteral("correct horse"));

    pickerFails = true;
    p->submitButton()->accessiblePress();
    settle();
    EXPECT_EQ(offered.size(), 1);
    EXPECT_FALSE(p->isBusy()) << "the page stayed busy after the picker failed";
    EXPECT_TRUE(p->submitButton()->isInteractive());

    // The next try works as usual.
    pickerFails = false;
    p->submitButton()->accessiblePress();
    settle();
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(p->errorText(), QStringLiteral("Selection canceled"));
    EXPECT_FALSE(p->isBusy());
}

TEST_F(BootstrapPageTest, AFailedScanChangesNothing)
{
    BootstrapFromSyncPage* p = open();
    ASSERT_NE(p, nullptr);
    p->selectDestination(SyncDestination::webdav);
    scanned = BootstrapPayload{QStringLiteral("dropbox"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               QStringLiteral("sl.token")};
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
    const Case cases[] = {
        {"a container", QVariant(QStringLiteral("/icloud/Pelmora")), "iCloud is ready"},
        {"nothing", QVariant(), "iCloud unavailable"},
        {"an empty path", QVariant(QString()), "iCloud unavailable"},
        {"no channel", std::nullopt, "iCloud unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channels::ChannelHub hub;
        channels::Endpoint endpoint(hub, QStringLiteral("main"));
        QStringList asked;
        if (c.reply)
            hub.setHostHandler(QStringLiteral("cn.lumotek.pelmora.icloud"),
                               [&asked, reply = *c.reply](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                   asked << call.method;
                                   co_return reply;
                               });
        extraOverrides.clear();
        extraOverrides.push_back(rx::overrideWithValue(icloudContainerProbeProvider, icloudContainerProbeOver(endpoint)));
        BootstrapFromSyncPage* p = open();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->statusText().startsWith(QString::fromUtf8(c.status))) << p->statusText().toStdString();
        EXPECT_EQ(asked, c.reply ? QStringList{QStringLiteral("containerURL")} : QStringList());
        if (c.reply)
            hub.removeHostHandler(QStringLiteral("cn.lumotek.pelmora.icloud"));
        // The page and its container go before the hub they asked.
        delete view;
        view = nullptr;
        router.reset();
        settle();
        container.reset();
    }
}

} // namespace
} // namespace pelmora::ui::testing
