// The shared-vault screens over the real vault core: this device (the process
// core, through the bridge and the installed services) shares through a local
// folder with a second person, whose own core runs beside it on its own data
// directory and publishes their identity to the same folder.
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/foreign_words.h"
#include "vault_ui/settings/settings_dialog.h"
#include "vault_ui/settings/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_members_page.h"

#include "app_core/services/contracts/shared_vault_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu_panel.h"
#include "pelmora/bridge_generated/api/sync.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/services/ffi_shared_vault_service.h"
#include "platform/clock/scheduler.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_ui/mobile/adaptive_menu.h"

#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/shared_vault/shared_trio.h"

#include "../utils_ui/helper_window.h"

#include <QLineEdit>
#include <QTemporaryDir>

namespace pelmora::ui {
namespace {

// SetUp creates the vault with this password and the tests type it into the dialogs, so both must
// use the same constant.
constexpr char kAliceMaster[] = "alice master pw";

class SharedVaultOverCore : public testing::HelperWindowTest {
protected:
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(1000, 1000);
        // A fatal failure here skips the test body, yet TearDown still runs, so it has to cope
        // with a null page, container and bob.
        ASSERT_TRUE(dirA.isValid() && dirB.isValid() && folder.isValid());
        // The process core is shared by all tests in the program. Pointing it at this test's new
        // directory has to come before the bridge is initialised and the vault created.
        core::processCore().reconfigure(core::testing::fastConfig(dirA.path().toStdString()));
        pelmora::testing::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pelmora::testing::waitFor(bridge::createVault(bridge, kAliceMaster));
        pelmora::testing::waitFor(bridge::configureLocalSync(bridge, folder.path().toStdString(), std::string("lww")));
        // The other person: an account of their own on a core of their own.
        bob = std::make_unique<core::testing::SharingPerson>(dirB.path().toStdString(), "bob@example.com", "bob master pw");
        // Bob uses the same folder as this device, which is the only link between the two cores:
        // his identity reaches the add-member dialog through it.
        bob->shareThrough(folder.path().toStdString());

        // Both services wrap the one bridge set up above, so what the pages do and what vaults()
        // and members() read concern the same core.
        auto service = std::make_shared<FfiSharedVaultService>(bridge);
        auto direct = std::make_shared<FfiSharedVaultDirectCalls>(bridge);
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWithValue(sharedVaultServiceProvider, std::shared_ptr<SharedVaultService>(service)));
        o.push_back(rx::overrideWithValue(sharedVaultDirectCallsProvider, std::shared_ptr<SharedVaultDirectCalls>(direct)));
        container = std::make_unique<rx::Container>(scheduler, std::move(o));
    }
    // Takes things down from the user's side inwards: dialogs, page, container, then bob and the
    // process core. Events are settled between the steps so that pending work runs while what it
    // uses still exists.
    void TearDown() override
    {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        settle();
        delete page;
        settle();
        // The page was built with a reference to this container, so the container may go only
        // after the page.
        container.reset();
        pelmora::testing::drainEvents();
        bob.reset();
        // The temporary directories are fixture members and are removed after TearDown, so dirA
        // still exists for this call.
        core::processCore().reconfigure(core::testing::fastConfig(dirA.path().toStdString())); // keys dropped
        HelperWindowTest::TearDown();
    }

    // Shows one page at a time, filling the window. The former page is deleted first, so pointers
    // a test holds to it or to its child widgets are dead after this call. The very first call
    // deletes a null pointer, which does nothing.
    template<class Page, class... A>
    Page* open(A&&... args)
    {
        delete page;
        settle();
        auto* p = new Page(*container, std::forward<A>(args)..., &window);
        p->setGeometry(window.rect());
        p->show();
        page = p;
        settle();
        return p;
    }
    // Gives the first visible match, or null. Hidden widgets are skipped because several may share
    // an object name, and isVisible is also false when a parent is hidden.
    QWidget* live(QWidget* root, const QString& name) const
    {
        for (QWidget* w : root->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Waits for a visible widget of that name under root.
    QWidget* await(QWidget* root, const QString& name)
    {
        QWidget* found = nullptr;
        // Polls for up to 30 seconds, settling each time, because the result may depend on real
        // core work. A timeout is recorded as a non-fatal failure and null is returned, so callers
        // still have to check.
        EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return (found = live(root, name)) != nullptr; }, 30000))
            << name.toStdString();
        return found;
    }
    // Waits for the widget before clicking, so tests can chain clicks without waits of their own.
    // If it never appears, the assertion leaves only this helper and the test goes on with its
    // next line.
    void click(QWidget* root, const QString& name)
    {
        QWidget* w = await(root, name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    SettingsDialog* dialog(const QString& name)
    {
        SettingsDialog* found = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            settle();
            // Dialogs that are already closing are passed over. fetchBob opens addMemberDialog
            // twice in one test, and the second call must not pick up the first dialog on its way
            // out. With several open matches the last one wins.
            for (SettingsDialog* d : host->findChildren<SettingsDialog*>(name))
                if (!d->isClosing())
                    found = d;
            return found != nullptr;
        }, 30000)) << name.toStdString();
        return found;
    }
    // Held from before the click that may delete it.
    bool awaitClosed(const QPointer<SettingsDialog>& guard)
    {
        // A closed dialog may be deleted at any moment, which sets the QPointer to null. Both
        // states count as closed, and the null check must come first.
        return QTest::qWaitFor([&] { settle(); return !guard || guard->isClosing(); }, 30000);
    }
    void type(QWidget* root, const QString& name, const QString& text)
    {
        // qobject_cast gives null for a missing widget as well as for one of another type, so the
        // assertion below covers both.
        auto* in = qobject_cast<ZavixInput*>(await(root, name));
        ASSERT_NE(in, nullptr) << name.toStdString();
        // Cleared with keys, so the input sees an edit.
        in->lineEdit()->selectAll();
        QTest::keyClick(in->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(in->lineEdit(), text);
    }
    // Empty text means that no error label is visible, or that it is blank. Tests rely on this
    // both to assert that there is no error and to wait for one.
    QString errorLine(QWidget* root) const
    {
        auto* l = qobject_cast<ZavixLabel*>(live(root, QStringLiteral("errorText")));
        return l ? l->text() : QString();
    }
    // Asks the service directly instead of reading the page, so tests can compare what the core
    // holds with what the screen shows.
    QList<SharedVaultSummary> vaults()
    {
        auto service = container->read(sharedVaultServiceProvider);
        return pelmora::testing::waitFor(service->listMySharedVaults());
    }
    QList<SharedMember> members(const QString& id)
    {
        auto service = container->read(sharedVaultServiceProvider);
        return pelmora::testing::waitFor(service->listSharedMembers(id));
    }
    // Opens the add-member dialog and fetches bob's identity (step 2).
    SettingsDialog* fetchBob(SharedVaultMembersPage* membersPage)
    {
        click(membersPage, QStringLiteral("addMember"));
        SettingsDialog* d = dialog(QStringLiteral("addMemberDialog"));
        type(d, QStringLiteral("theirUserId"), QStringLiteral(" bob@example.com "));
        click(d, QStringLiteral("primaryButton"));
        // A non-fatal check, because GoogleTest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_NE(await(d, QStringLiteral("identityLine")), nullptr) << errorLine(d).toStdString();
        return d;
    }

    // dirA belongs to this device, dirB to bob, and folder is the sync folder they share. Declared
    // first, they are destroyed last, after the objects working on them.
    QTemporaryDir dirA, dirB, folder;
    bridge::ZavixBridge bridge;
    // Declared before the container, which is built on it and so must be destroyed earlier.
    platform::QtScheduler scheduler;
    std::unique_ptr<core::testing::SharingPerson> bob;
    std::unique_ptr<rx::Container> container;
    // The current page, a child of window. open() and TearDown delete it explicitly, so it must
    // not be deleted elsewhere without being set to null.
    QWidget* page = nullptr;
};

TEST_F(SharedVaultOverCore, TheListWarnsThatMembersCanGuessTheMasterPasswordOffline)
{
    struct Case {
        bool zh;
        const char* title;
        const char* inBody;
    };
    for (const Case& c : {Case{false, "Members can guess your master password offline", "offline"},
                          Case{true, "成员可以离线猜测你的主密码", "离线"}}) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        // The language is set before the page is opened, and every round opens a new page, so the
        // card is built in the language under test.
        setZh(c.zh);
        auto* list = open<SharedVaultListPage>();
        auto* warning = qobject_cast<HintCard*>(await(list, QStringLiteral("offlineGuessWarning")));
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->accessibleName(), QString::fromUtf8(c.title));
        EXPECT_TRUE(warning->accessibleDescription().contains(QString::fromUtf8(c.inBody)));
    }

    // Still there once sharing is on and a vault is listed.
    setZh(false);
    auto* list = open<SharedVaultListPage>();
    click(list, QStringLiteral("turnOnAndCreate"));
    QPointer<SettingsDialog> enable = dialog(QStringLiteral("enableSharingDialog"));
    type(enable, QStringLiteral("userId"), QStringLiteral("alice@example.com"));
    type(enable, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(enable, QStringLiteral("primaryButton"));
    // The same button name serves two steps. Waiting for the published card makes sure the next
    // click lands on the finished dialog and does not press the first step again.
    ASSERT_NE(await(enable, QStringLiteral("publishedCard")), nullptr) << errorLine(enable).toStdString();
    click(enable, QStringLiteral("primaryButton")); // Done
    QPointer<SettingsDialog> create = dialog(QStringLiteral("createSharedVaultDialog"));
    type(create, QStringLiteral("userId"), QStringLiteral("alice@example.com"));
    type(create, QStringLiteral("vaultName"), QStringLiteral("Family"));
    type(create, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(create, QStringLiteral("primaryButton"));
    ASSERT_TRUE(awaitClosed(create)) << errorLine(create).toStdString();
    // The dialog closing does not mean the list has been refreshed, so the row is waited for
    // separately before the warning is looked up.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        const auto rows = list->findChildren<SharedVaultRow*>();
        return !rows.isEmpty() && rows.front()->isVisible();
    }, 30000));
    EXPECT_NE(live(list, QStringLiteral("offlineGuessWarning")), nullptr);
}

TEST_F(SharedVaultOverCore, EnableCreateAddThenAChangedKeyIsRefusedAndRevokingRotatesTheKey)
{
    // Turn sharing on and create the first vault from the empty list.
    auto* list = open<SharedVaultListPage>();
    click(list, QStringLiteral("turnOnAndCreate"));
    QPointer<SettingsDialog> enable = dialog(QStringLiteral("enableSharingDialog"));
    type(enable, QStringLiteral("userId"), QStringLiteral("alice@example.com"));
    type(enable, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(enable, QStringLiteral("primaryButton"));
    ASSERT_NE(await(enable, QStringLiteral("publishedCard")), nullptr) << errorLine(enable).toStdString();
    click(enable, QStringLiteral("primaryButton")); // Done
    QPointer<SettingsDialog> create = dialog(QStringLiteral("createSharedVaultDialog"));
    type(create, QStringLiteral("userId"), QStringLiteral("alice@example.com"));
    type(create, QStringLiteral("vaultName"), QStringLiteral("Family"));
    type(create, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(create, QStringLiteral("primaryButton"));
    ASSERT_TRUE(awaitClosed(create)) << errorLine(create).toStdString();
    // Looked up afresh in each round of the wait, so a row that was replaced during a refresh is
    // not kept.
    SharedVaultRow* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        const auto rows = list->findChildren<SharedVaultRow*>();
        row = rows.isEmpty() ? nullptr : rows.front();
        return row && row->isVisible();
    }, 30000));
    EXPECT_EQ(row->name(), QStringLiteral("Family"));
    // A new vault has its owner as the only member and starts at version 1.
    EXPECT_EQ(row->summary(), QStringLiteral("Owner · 1 members · v1"));
    // The row's texts do not include the id, so it is taken from the service. front() is
    // unambiguous, as this test creates a single vault.
    const QString vaultId = vaults().front().id;

    // Add bob, whose identity comes from the shared folder.
    auto* membersPage = open<SharedVaultMembersPage>(vaultId);
    ASSERT_NE(await(membersPage, QStringLiteral("member-alice@example.com")), nullptr);
    QPointer<SettingsDialog> add = fetchBob(membersPage);
    // No wait is needed to prove absence: fetchBob has already waited for the identity line to
    // show.
    EXPECT_EQ(live(add, QStringLiteral("tofuWarning")), nullptr) << "first contact pins the key";
    type(add, QStringLiteral("ownUserId"), QStringLiteral("alice@example.com"));
    type(add, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(add, QStringLiteral("verified"));
    click(add, QStringLiteral("primaryButton"));
    ASSERT_TRUE(awaitClosed(add)) << errorLine(add).toStdString();
    ASSERT_NE(await(membersPage, QStringLiteral("member-bob@example.com")), nullptr);
    EXPECT_EQ(toastText(), QStringLiteral("Member added"));
    // Alice as owner plus bob.
    EXPECT_EQ(members(vaultId).size(), 2);

    // Bob's key changes: the warning shows and ticking the box does not let it in.
    bob->call<wire::ops::RotateSelfIdentity>(bob->password);
    // Publishing must follow the rotation, so that the shared folder holds the new key when the
    // identity is fetched again below. This device still has the key pinned at first contact, and
    // the two no longer agree.
    bob->call<wire::ops::PublishSelfIdentity>(bob->password);
    add = fetchBob(membersPage);
    ASSERT_NE(live(add, QStringLiteral("tofuWarning")), nullptr);
    type(add, QStringLiteral("ownUserId"), QStringLiteral("alice@example.com"));
    type(add, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(add, QStringLiteral("verified"));
    click(add, QStringLiteral("primaryButton"));
    EXPECT_TRUE(errorLine(add).startsWith(QStringLiteral("Their public key doesn't match what's on file")))
        << errorLine(add).toStdString();
    // A refusal keeps the dialog open, so that the new key can still be accepted from it.
    EXPECT_FALSE(add->isClosing());
    // Bob was a member before, so the count stays at 2: the refused attempt neither added an entry
    // nor removed his.
    EXPECT_EQ(members(vaultId).size(), 2);
    // Accepting the new key pins it: the warning goes.
    click(add, QStringLiteral("acceptNewKey"));
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !live(add, QStringLiteral("tofuWarning")); }, 30000))
        << errorLine(add).toStdString();
    EXPECT_TRUE(errorLine(add).isEmpty()) << errorLine(add).toStdString();
    // Bob is already in the vault, so accepting his new key was all this dialog was needed for;
    // adding him is not tried again.
    click(add, QStringLiteral("cancelButton"));

    // Revoking bob completely rotates the vault's key.
    const qint64 versionBefore = vaults().front().version;
    QWidget* bobRow = await(membersPage, QStringLiteral("member-bob@example.com"));
    click(bobRow, QStringLiteral("more"));
    // The menu may be built from either kind of row, so both are collected. The assertion on
    // exactly two rows guards the index used next: the second entry leads to hardRevokeDialog.
    QList<QWidget*> menuRows;
    for (ZavixMenuRow* r : host->findChildren<ZavixMenuRow*>())
        menuRows << r;
    for (AdaptiveMenuRow* r : host->findChildren<AdaptiveMenuRow*>())
        menuRows << r;
    ASSERT_EQ(menuRows.size(), 2);
    QTest::mouseClick(menuRows[1], Qt::LeftButton, {}, menuRows[1]->rect().center());
    settle();
    // Complete revocation passes through two dialogs in turn, a confirmation and then one for the
    // credentials.
    click(dialog(QStringLiteral("hardRevokeDialog")), QStringLiteral("primaryButton"));
    QPointer<SettingsDialog> creds = dialog(QStringLiteral("revokeCredentialsDialog"));
    type(creds, QStringLiteral("ownUserId"), QStringLiteral("alice@example.com"));
    type(creds, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(creds, QStringLiteral("primaryButton"));
    // The toast from adding bob may still be on screen, so waiting for any text would stop too
    // early. The wait ends only at a text that is neither empty nor the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !toastText().isEmpty() && toastText() != QStringLiteral("Member added"); }, 30000));
    EXPECT_EQ(toastText(), QStringLiteral("Revoked bob@example.com completely — key rotated"));
    // The toast can show before the member list is reloaded, so the row's disappearance gets its
    // own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !live(membersPage, QStringLiteral("member-bob@example.com")); }, 30000));
    EXPECT_GT(vaults().front().version, versionBefore);
    // Of the two members only alice is left.
    EXPECT_EQ(members(vaultId).size(), 1);
}

TEST_F(SharedVaultOverCore, ACoreRefusalReadsInChineseOnAChinesePage)
{
    AppLanguageHold language(true);
    setZh(true);
    auto* list = open<SharedVaultListPage>();
    click(list, QStringLiteral("turnOnAndCreate"));
    QPointer<SettingsDialog> enable = dialog(QStringLiteral("enableSharingDialog"));
    type(enable, QStringLiteral("userId"), QStringLiteral("alice@example.com"));
    type(enable, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(enable, QStringLiteral("primaryButton"));
    ASSERT_NE(await(enable, QStringLiteral("publishedCard")), nullptr) << errorLine(enable).toStdString();
    click(enable, QStringLiteral("primaryButton")); // Done
    // Another person's user id: the core refuses it as not this device's identity.
    QPointer<SettingsDialog> create = dialog(QStringLiteral("createSharedVaultDialog"));
    type(create, QStringLiteral("userId"), QStringLiteral("carol@example.com"));
    type(create, QStringLiteral("vaultName"), QStringLiteral("Family"));
    type(create, QStringLiteral("masterPassword"), QString::fromLatin1(kAliceMaster));
    click(create, QStringLiteral("primaryButton"));
    // The refusal comes back from the core after the click has settled, so the error line is
    // polled for before its exact text is compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !errorLine(create).isEmpty(); }, 30000));
    EXPECT_EQ(errorLine(create), QStringLiteral("配置不完整:该用户 ID 不是本设备的共享身份"));
    // The error line; the dialog's own labels keep the names the product gives them.
    EXPECT_EQ(foreignWords(errorLine(create)), QStringList());
}

} // namespace
} // namespace pelmora::ui
