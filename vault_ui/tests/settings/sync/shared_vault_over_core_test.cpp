// The shared-vault screens over the real vault core: this device (the process
// core, through the bridge and the installed services) shares through a local
// folder with a second person, whose own core runs beside it on its own data
// directory and publishes their identity to the same folder.
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/foreign_words.h"
#include "vault_ui/settings/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_members_page.h"

#include "app_core/services/sharing/shared_vault_service.h"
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
#include "vault_ui/common/adaptive_menu.h"

#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/shared_vault/shared_trio.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QLineEdit>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The password this device's vault is created with. The dialogs must be given the same one, and
// they get it through fromLatin1, so it has to stay Latin-1.
constexpr char kAliceMaster[] = "alice master pw";

// Alice is the process core on dirA, bob a separate core on dirB, and folder is all they have in
// common. Tests click through the pages as alice, act for bob by direct calls, and poll for
// results, since the core's answers arrive later than the click.
class SharedVaultOverCore : public testing::HelperWindowTest {
protected:
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(1000, 1000);
        ASSERT_TRUE(dirA.isValid() && dirB.isValid() && folder.isValid());
        // The process core outlives a single test, so it is pointed at this test's own directory
        // before the bridge attaches to it. Each waitFor finishes one step before the next builds
        // on it: the vault has to exist before its sync is configured.
        core::processCore().reconfigure(core::testing::fastConfig(dirA.path().toStdString()));
        pelmora::testing::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pelmora::testing::waitFor(bridge::createVault(bridge, kAliceMaster));
        pelmora::testing::waitFor(bridge::configureLocalSync(bridge, folder.path().toStdString(), std::string("lww")));
        // The other person: an account of their own on a core of their own.
        bob = std::make_unique<core::testing::SharingPerson>(dirB.path().toStdString(), "bob@example.com", "bob master pw");
        // Done before any page opens, because fetchBob finds bob's identity through this folder.
        bob->shareThrough(folder.path().toStdString());

        // Both services use the one bridge, so what vaults() and members() read comes from the
        // same core the pages write to.
        auto service = std::make_shared<FfiSharedVaultService>(bridge);
        auto direct = std::make_shared<FfiSharedVaultDirectCalls>(bridge);
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWithValue(sharedVaultServiceProvider, std::shared_ptr<SharedVaultService>(service)));
        o.push_back(rx::overrideWithValue(sharedVaultDirectCallsProvider, std::shared_ptr<SharedVaultDirectCalls>(direct)));
        container = std::make_unique<rx::Container>(scheduler, std::move(o));
    }
    void TearDown() override
    {
        // The dialogs are found under the host, not under the page, so deleting the page is not
        // relied on to remove them. They close while the page and the container still exist.
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        settle();
        // The page was built on a reference to the container, so it has to go first.
        delete page;
        settle();
        container.reset();
        // Lets events still queued run out before bob's core goes and the process core is
        // reconfigured.
        pelmora::testing::drainEvents();
        bob.reset();
        core::processCore().reconfigure(core::testing::fastConfig(dirA.path().toStdString())); // keys dropped
        HelperWindowTest::TearDown();
    }

    // Shows one page at a time: the page opened before is deleted, so pointers to it are dead
    // after this call. The container and the parent window are added around the arguments, so
    // open<SharedVaultMembersPage>(vaultId) constructs the page from the container, vaultId and
    // the window.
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
    // Names such as userId and primaryButton recur from dialog to dialog, so the search starts at
    // a given root and skips hidden widgets. The first visible match wins; null when there is
    // none.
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
        // Settles before each look so that queued work can bring the widget up. A timeout records
        // a failure and returns null without ending the test, so callers that need the widget
        // assert on it themselves.
        EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return (found = live(root, name)) != nullptr; }, 30000))
            << name.toStdString();
        return found;
    }
    void click(QWidget* root, const QString& name)
    {
        QWidget* w = await(root, name);
        // An assertion in a helper leaves only the helper; the calling test runs on.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // The click may have deleted the widget, so w is not touched from here on.
        settle();
    }
    SettingsDialog* dialog(const QString& name)
    {
        SettingsDialog* found = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            settle();
            // A dialog on its way out can still be among the host's children under the same name,
            // hence the check for closing. If several are open, the last one found is returned.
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
        // A null guard means the dialog is already deleted, which counts as closed. The result is
        // returned, not asserted, so that the caller can print the dialog's error line.
        return QTest::qWaitFor([&] { settle(); return !guard || guard->isClosing(); }, 30000);
    }
    void type(QWidget* root, const QString& name, const QString& text)
    {
        auto* in = qobject_cast<ZavixInput*>(await(root, name));
        ASSERT_NE(in, nullptr) << name.toStdString();
        // Cleared with keys, so the input sees an edit.
        in->lineEdit()->selectAll();
        // Text already in the field is replaced, not added to.
        QTest::keyClick(in->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(in->lineEdit(), text);
    }
    QString errorLine(QWidget* root) const
    {
        // An empty result means either no visible error label or one without text; the tests take
        // both as no error.
        auto* l = qobject_cast<ZavixLabel*>(live(root, u"errorText"_s));
        return l ? l->text() : QString();
    }
    // Asks the service instead of reading the page, so a test can hold the screen against what the
    // core has. The tests create a single vault, which is why they take front().
    QList<SharedVaultSummary> vaults()
    {
        auto service = container->read(sharedVaultServiceProvider);
        return pelmora::testing::waitFor(service->listMySharedVaults());
    }
    // The owner is counted too: 1 for a new vault, 2 once bob is in.
    QList<SharedMember> members(const QString& id)
    {
        auto service = container->read(sharedVaultServiceProvider);
        return pelmora::testing::waitFor(service->listSharedMembers(id));
    }
    // Opens the add-member dialog and fetches bob's identity (step 2).
    SettingsDialog* fetchBob(SharedVaultMembersPage* membersPage)
    {
        click(membersPage, u"addMember"_s);
        SettingsDialog* d = dialog(u"addMemberDialog"_s);
        // The spaces around the id are typed on purpose: the lookup has to find bob all the same.
        type(d, u"theirUserId"_s, u" bob@example.com "_s);
        click(d, u"primaryButton"_s);
        // A function that returns a value cannot use ASSERT, so a failed lookup is recorded here
        // and the dialog is still handed back.
        EXPECT_NE(await(d, u"identityLine"_s), nullptr) << errorLine(d).toStdString();
        return d;
    }

    // Members are destroyed in reverse order, so the directories, declared first, are removed only
    // after the cores and the bridge that work in them. The scheduler likewise stands before the
    // container that runs on it.
    QTemporaryDir dirA, dirB, folder;
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    std::unique_ptr<core::testing::SharingPerson> bob;
    std::unique_ptr<rx::Container> container;
    // The page now open, or null. It is deleted by open() or TearDown(), ahead of its parent
    // window.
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
        // Set before the page is opened, so that the page is built in this language.
        setZh(c.zh);
        auto* list = open<SharedVaultListPage>();
        auto* warning = qobject_cast<HintCard*>(await(list, u"offlineGuessWarning"_s));
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->accessibleName(), QString::fromUtf8(c.title));
        EXPECT_TRUE(warning->accessibleDescription().contains(QString::fromUtf8(c.inBody)));
    }

    // Still there once sharing is on and a vault is listed.
    setZh(false);
    auto* list = open<SharedVaultListPage>();
    click(list, u"turnOnAndCreate"_s);
    QPointer<SettingsDialog> enable = dialog(u"enableSharingDialog"_s);
    type(enable, u"userId"_s, u"alice@example.com"_s);
    type(enable, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(enable, u"primaryButton"_s);
    // The same button first submits the form and then serves as Done, so the second click has to
    // wait for this card.
    ASSERT_NE(await(enable, u"publishedCard"_s), nullptr) << errorLine(enable).toStdString();
    click(enable, u"primaryButton"_s); // Done
    // Opens by itself after Done; nothing more is clicked in the list.
    QPointer<SettingsDialog> create = dialog(u"createSharedVaultDialog"_s);
    type(create, u"userId"_s, u"alice@example.com"_s);
    type(create, u"vaultName"_s, u"Family"_s);
    type(create, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(create, u"primaryButton"_s);
    ASSERT_TRUE(awaitClosed(create)) << errorLine(create).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        const auto rows = list->findChildren<SharedVaultRow*>();
        return !rows.isEmpty() && rows.front()->isVisible();
    }, 30000));
    // Looked up without waiting, so the warning has to be there at the moment the row is.
    EXPECT_NE(live(list, u"offlineGuessWarning"_s), nullptr);
}

// One long story in which each step needs the state left by the one before. Bob's pinned key, for
// example, comes from his first adding, and the changed key is measured against it. The member
// count goes from 1 to 2, stays 2 through the refusal, and returns to 1.
TEST_F(SharedVaultOverCore, EnableCreateAddThenAChangedKeyIsRefusedAndRevokingRotatesTheKey)
{
    // Turn sharing on and create the first vault from the empty list.
    auto* list = open<SharedVaultListPage>();
    click(list, u"turnOnAndCreate"_s);
    QPointer<SettingsDialog> enable = dialog(u"enableSharingDialog"_s);
    type(enable, u"userId"_s, u"alice@example.com"_s);
    type(enable, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(enable, u"primaryButton"_s);
    ASSERT_NE(await(enable, u"publishedCard"_s), nullptr) << errorLine(enable).toStdString();
    click(enable, u"primaryButton"_s); // Done
    QPointer<SettingsDialog> create = dialog(u"createSharedVaultDialog"_s);
    type(create, u"userId"_s, u"alice@example.com"_s);
    type(create, u"vaultName"_s, u"Family"_s);
    type(create, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(create, u"primaryButton"_s);
    ASSERT_TRUE(awaitClosed(create)) << errorLine(create).toStdString();
    SharedVaultRow* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        const auto rows = list->findChildren<SharedVaultRow*>();
        // Looked up afresh on each turn, because a reload of the list may replace its row widgets.
        row = rows.isEmpty() ? nullptr : rows.front();
        return row && row->isVisible();
    }, 30000));
    EXPECT_EQ(row->name(), u"Family"_s);
    // The owner counts as a member, and a new vault starts at version 1.
    EXPECT_EQ(row->summary(), u"Owner · 1 members · v1"_s);
    const QString vaultId = vaults().front().id;

    // Add bob, whose identity comes from the shared folder.
    auto* membersPage = open<SharedVaultMembersPage>(vaultId);
    ASSERT_NE(await(membersPage, u"member-alice@example.com"_s), nullptr);
    QPointer<SettingsDialog> add = fetchBob(membersPage);
    EXPECT_EQ(live(add, u"tofuWarning"_s), nullptr) << "first contact pins the key";
    type(add, u"ownUserId"_s, u"alice@example.com"_s);
    type(add, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(add, u"verified"_s);
    click(add, u"primaryButton"_s);
    ASSERT_TRUE(awaitClosed(add)) << errorLine(add).toStdString();
    ASSERT_NE(await(membersPage, u"member-bob@example.com"_s), nullptr);
    EXPECT_EQ(toastText(), u"Member added"_s);
    EXPECT_EQ(members(vaultId).size(), 2);

    // Bob's key changes: the warning shows and ticking the box does not let it in.
    bob->call<wire::ops::RotateSelfIdentity>(bob->password);
    // Rotating changes the identity on bob's own core; publishing is what puts the new one in the
    // folder. Without this call alice would fetch the old key and see no warning.
    bob->call<wire::ops::PublishSelfIdentity>(bob->password);
    add = fetchBob(membersPage);
    ASSERT_NE(live(add, u"tofuWarning"_s), nullptr);
    type(add, u"ownUserId"_s, u"alice@example.com"_s);
    type(add, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(add, u"verified"_s);
    click(add, u"primaryButton"_s);
    EXPECT_TRUE(errorLine(add).startsWith(u"Their public key doesn't match what's on file"_s))
        << errorLine(add).toStdString();
    // The refusal leaves the dialog open, so the new key can be accepted in the same one.
    EXPECT_FALSE(add->isClosing());
    EXPECT_EQ(members(vaultId).size(), 2);
    // Accepting the new key pins it: the warning goes.
    click(add, u"acceptNewKey"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !live(add, u"tofuWarning"_s); }, 30000))
        << errorLine(add).toStdString();
    EXPECT_TRUE(errorLine(add).isEmpty()) << errorLine(add).toStdString();
    // Only the new pin was wanted. Bob is still a member from the first time, so the dialog is
    // left without adding him again.
    click(add, u"cancelButton"_s);

    // Revoking bob completely rotates the vault's key.
    const qint64 versionBefore = vaults().front().version;
    QWidget* bobRow = await(membersPage, u"member-bob@example.com"_s);
    click(bobRow, u"more"_s);
    QList<QWidget*> menuRows;
    // The menu's entries may be of either row type, so both are gathered. Whichever is in use,
    // there must be two, and the second opens the hard revocation.
    for (ZavixMenuRow* r : host->findChildren<ZavixMenuRow*>())
        menuRows << r;
    for (AdaptiveMenuRow* r : host->findChildren<AdaptiveMenuRow*>())
        menuRows << r;
    ASSERT_EQ(menuRows.size(), 2);
    QTest::mouseClick(menuRows[1], Qt::LeftButton, {}, menuRows[1]->rect().center());
    settle();
    // Two dialogs in turn: this one confirms, the next takes the user id and the master password.
    click(dialog(u"hardRevokeDialog"_s), u"primaryButton"_s);
    QPointer<SettingsDialog> creds = dialog(u"revokeCredentialsDialog"_s);
    type(creds, u"ownUserId"_s, u"alice@example.com"_s);
    type(creds, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(creds, u"primaryButton"_s);
    // The toast from adding bob may still be up, so its text does not end the wait. Any other text
    // does, and the next check tells success from an error.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !toastText().isEmpty() && toastText() != u"Member added"_s; }, 30000));
    EXPECT_EQ(toastText(), u"Revoked bob@example.com completely — key rotated"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !live(membersPage, u"member-bob@example.com"_s); }, 30000));
    // Only growth is required, not a step of exactly one.
    EXPECT_GT(vaults().front().version, versionBefore);
    EXPECT_EQ(members(vaultId).size(), 1);
}

// Sharing is first turned on as alice, so that the device has an identity for the other user id to
// differ from.
TEST_F(SharedVaultOverCore, ACoreRefusalReadsInChineseOnAChinesePage)
{
    AppLanguageHold language(true);
    setZh(true);
    auto* list = open<SharedVaultListPage>();
    click(list, u"turnOnAndCreate"_s);
    QPointer<SettingsDialog> enable = dialog(u"enableSharingDialog"_s);
    type(enable, u"userId"_s, u"alice@example.com"_s);
    type(enable, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(enable, u"primaryButton"_s);
    ASSERT_NE(await(enable, u"publishedCard"_s), nullptr) << errorLine(enable).toStdString();
    click(enable, u"primaryButton"_s); // Done
    // Another person's user id: the core refuses it as not this device's identity.
    QPointer<SettingsDialog> create = dialog(u"createSharedVaultDialog"_s);
    type(create, u"userId"_s, u"carol@example.com"_s);
    type(create, u"vaultName"_s, u"Family"_s);
    type(create, u"masterPassword"_s, QString::fromLatin1(kAliceMaster));
    click(create, u"primaryButton"_s);
    // Waits for the error line instead of for the dialog to close, since this creation is meant to
    // fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !errorLine(create).isEmpty(); }, 30000));
    // The whole sentence is compared, so both the general part before the colon and the reason
    // after it have to be in Chinese.
    EXPECT_EQ(errorLine(create), u"配置不完整:该用户 ID 不是本设备的共享身份"_s);
    // The error line; the dialog's own labels keep the names the product gives them.
    EXPECT_EQ(foreignWords(errorLine(create)), QStringList());
}

} // namespace
} // namespace pelmora::ui
