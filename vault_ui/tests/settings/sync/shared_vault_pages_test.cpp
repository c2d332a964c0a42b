// The shared-vault list, member page and dialogs over a recording service:
// what each form refuses or sends, which dialog follows which, and when the
// lists reload.
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/settings/shared_vaults/shared_vault_dialogs.h"
#include "vault_ui/settings/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_members_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_parts.h"
#include "vault_ui/settings/sync/sync_widgets.h"

#include "app_core/services/sharing/shared_vault_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu_panel.h"
#include "platform/rx/rx.h"
#include "vault_ui/common/adaptive_menu.h"

#include "vault_ui/tests/utils/ui/helper_window.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The fingerprint given to members and identities by default. It differs from the one
// clearIdentityPin installs, so a test can tell a key fetched again from the one shown before.
const QString kFp = u"11111 22222 33333"_s;

// Records every call; each answer can be made to fail.
class RecordingSharing final : public SharedVaultService, public SharedVaultDirectCalls {
public:
    // Counts the load before it can throw, so failed loads count too. Unlike listSharedMembers it
    // adds nothing to `calls`, which is why tests on the list page can require `calls` to be empty
    // after the page has loaded.
    QCoro::Task<QList<SharedVaultSummary>> listMySharedVaults() override
    {
        ++vaultLoads;
        if (failList)
            throw std::runtime_error("destination unreachable");
        QList<SharedVaultSummary> copy = vaults;
        co_return copy;
    }
    // Loads of members do go into `calls`, so opening or reloading a member page leaves a "members
    // sv_f" entry there. Tests on that page look at the last entry, or clear the list first.
    QCoro::Task<QList<SharedMember>> listSharedMembers(QString id) override
    {
        ++memberLoads;
        calls << u"members %1"_s.arg(id);
        if (failList)
            throw std::runtime_error("destination unreachable");
        QList<SharedMember> copy = members;
        co_return copy;
    }
    QCoro::Task<SharedVaultSummary> createSharedVault(QString name, QString user, QString pw) override
    {
        // Recorded before the failure check, so a refused attempt is in the list as well. The
        // brackets keep outer spaces visible: a password of three spaces reads as "[   ]".
        calls << u"create [%1] [%2] [%3]"_s.arg(name, user, pw);
        if (failNext)
            throw std::runtime_error("create refused");
        co_return SharedVaultSummary{u"sv_n"_s, name, u"owner"_s, 1, 1};
    }
    QCoro::Task<SharedMember> addSharedMember(QString id, QString own, QString pw, QString role, QString user,
                                              QString k1, QString k2, bool verified) override
    {
        // Passing all the strings to one arg() call fills the places in a single pass, so a "%1"
        // inside a typed value would not be replaced again. An unticked box is recorded as "-",
        // which keeps the number of words the same.
        calls << u"add %1 [%2] [%3] %4 %5 %6 %7 %8"_s
                     .arg(id, own, pw, role, user, k1, k2, verified ? u"verified"_s : u"-"_s);
        if (failNext)
            throw std::runtime_error("add refused");
        co_return SharedMember{user, role, kFp};
    }
    QCoro::Task<SharedIdentity> fetchRemoteIdentity(QString user) override
    {
        calls << u"fetch [%1]"_s.arg(user);
        if (failFetch)
            throw std::runtime_error("no identity is published");
        // The answer is a copy with the requested user ID written in, so the ID the dialog shows
        // is the one it sent, after any trimming. The stored `identity` keeps its empty user ID.
        SharedIdentity id = identity;
        id.userId = user;
        co_return id;
    }
    QCoro::Task<SharedIdentity> enableSharing(QString user, QString pw, std::optional<QString> name) override
    {
        calls << u"enable [%1] [%2] %3"_s.arg(user, pw, name ? u"[%1]"_s.arg(*name) : u"<none>"_s);
        if (failNext)
            throw std::runtime_error("enable refused");
        co_return SharedIdentity{user, u"K1"_s, u"K2"_s, kFp, name, std::nullopt};
    }
    QCoro::Task<SharedIdentity> rotateSelfIdentity(QString pw) override
    {
        calls << u"rotate [%1]"_s.arg(pw);
        co_return SharedIdentity{u"me@x"_s, u"K1"_s, u"K2"_s, kFp, std::nullopt, std::nullopt};
    }
    QCoro::Task<void> publishSelfIdentity(QString pw) override
    {
        calls << u"publish [%1]"_s.arg(pw);
        // Publishing has its own flag, separate from failNext, so that enabling can succeed and
        // only the publication after it fail.
        if (failPublish)
            throw std::runtime_error("sync is not configured");
        co_return;
    }
    QCoro::Task<void> clearIdentityPin(QString user) override
    {
        calls << u"clearPin [%1]"_s.arg(user);
        // Changes the stored identity, so the next fetch reports a new pin and another
        // fingerprint. A dialog that kept its earlier answer instead of fetching again would still
        // show the old fingerprint.
        identity.pinStatus = u"new"_s;
        identity.fingerprint = u"99999 88888"_s;
        co_return;
    }
    // The parameters start with the caller's own ID and password, then the vault and the member;
    // the record keeps that order: "remove [me@x] [ pw ] sv_f ann@x soft".
    QCoro::Task<void> removeSharedMember(QString own, QString pw, QString id, QString user, bool hard) override
    {
        calls << u"remove [%1] [%2] %3 %4 %5"_s.arg(own, pw, id, user, hard ? u"hard"_s : u"soft"_s);
        if (failNext)
            throw std::runtime_error("wrong master password");
        co_return;
    }

    QList<SharedVaultSummary> vaults;
    QList<SharedMember> members;
    // By default the fetched identity has no display name and is already pinned, the case in which
    // the add dialog shows no warning. Tests change fields here before the fetch they want to
    // affect.
    SharedIdentity identity{QString(), u"K1"_s, u"K2"_s, kFp, std::nullopt, u"pinned"_s};
    // Each flag stays set until the test clears it; failNext too fails every call that checks it,
    // not just one. failList covers both the vault list and the member list.
    bool failList = false, failNext = false, failFetch = false, failPublish = false;
    int vaultLoads = 0, memberLoads = 0;
    QStringList calls;
};

// Builds one page at a time over a container whose sharing providers answer from the recording
// service. A test opens a page, drives it with mouse and keyboard events, and checks the recorded
// calls, the load counters, the open dialogs and `result`.
class SharedVaultPages : public testing::HelperWindowTest {
protected:
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(1000, 900);
        std::vector<rx::Override> o;
        // The same object answers for both interfaces, so calls made through either provider land
        // in one list in the order they happened.
        o.push_back(rx::overrideWithValue(sharedVaultServiceProvider, std::shared_ptr<SharedVaultService>(sharing)));
        o.push_back(rx::overrideWithValue(sharedVaultDirectCallsProvider, std::shared_ptr<SharedVaultDirectCalls>(sharing)));
        // The container runs on the fixture's clock, so flush() has to be called before work
        // waiting on that clock shows in the page.
        container = std::make_unique<rx::Container>(clock, std::move(o));
    }
    void TearDown() override
    {
        // Dialogs go first, then the page, then the container. The page was built with a reference
        // to the container, so resetting the container first would leave the page with a dangling
        // reference.
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        settle();
        delete page;
        settle();
        container.reset();
        HelperWindowTest::TearDown();
    }

    template<class Page, class... A>
    Page* open(A&&... args)
    {
        // The page's own arguments go between the container and the parent, so
        // open<SharedVaultMembersPage>(u"sv_f"_s) passes the vault ID second. `Page` must be named
        // explicitly because nothing in the arguments gives it.
        auto* p = new Page(*container, std::forward<A>(args)..., &window);
        p->setGeometry(window.rect());
        p->show();
        // TearDown deletes only the page stored here. A test that opens a second page deletes the
        // first one itself, as the focus test does.
        page = p;
        // By the time the caller gets the page its first load has been given the chance to finish,
        // so load counts read after open() serve as a baseline.
        flush();
        return p;
    }
    void flush()
    {
        // The clock and the event loop can each hand work to the other, so one pass is not enough:
        // a finished load may queue a repaint, and that may queue another step. Four passes are a
        // fixed limit, not a wait for idleness.
        for (int i = 0; i < 4; ++i) {
            clock.flush();
            settle();
        }
    }
    QWidget* live(QWidget* root, const QString& name) const
    {
        // Only a visible widget counts, so a hidden control with the same name is passed over. The
        // search covers descendants and not `root` itself, and null means that nothing by that
        // name can be seen now.
        for (QWidget* w : root->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Controls appear after their entrance motion.
    QWidget* await(QWidget* root, const QString& name)
    {
        QWidget* found = nullptr;
        // Flushes again on every poll for up to three seconds. On a timeout the result is null,
        // and the loop below reports every widget that has the name but stayed invisible; if there
        // is none, it reports nothing.
        if (!QTest::qWaitFor([&] { flush(); return (found = live(root, name)) != nullptr; }, 3000)) {
            for (QWidget* x : root->findChildren<QWidget*>(name)) {
                std::string chain;
                // Walks up to the top-level widget so the failure shows which ancestor is to
                // blame. "-h" marks a widget that is hidden itself, while a plain "-" marks one
                // that is invisible only because of something above it.
                for (QWidget* p = x; p; p = p->parentWidget())
                    chain += p->metaObject()->className() + std::string(p->isVisible() ? "+" : "-") + (p->isHidden() ? "h " : " ");
                ADD_FAILURE() << chain;
            }
        }
        return found;
    }
    void click(QWidget* root, const QString& name)
    {
        QWidget* w = await(root, name);
        // A fatal assertion returns from this helper only. The calling test carries on, so one
        // missing control can be followed by further failures.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        flush();
    }
    SettingsDialog* dialog(const QString& name) const
    {
        // A dialog that is closing can still be a child of the host, so it is skipped; otherwise a
        // dialog just cancelled would be taken for an open one.
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>(name))
            if (!d->isClosing())
                return d;
        return nullptr;
    }
    QStringList openDialogs() const
    {
        QStringList names;
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            if (!d->isClosing())
                names << d->objectName();
        return names;
    }
    void type(SettingsDialog* d, const QString& name, const QString& text)
    {
        auto* in = qobject_cast<ZavixInput*>(await(d, name));
        ASSERT_NE(in, nullptr) << name.toStdString();
        // Cleared with keys, so the input sees an edit.
        in->lineEdit()->selectAll();
        // Together with the selection this empties the field before typing, so the text replaces
        // what was there. With an empty `text` no key follows and the field stays blank, which is
        // how tests clear a password.
        QTest::keyClick(in->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(in->lineEdit(), text);
    }
    QString errorLine(SettingsDialog* d) const
    {
        // Takes the first visible error label. An empty string means no error is shown.
        for (ZavixLabel* l : d->findChildren<ZavixLabel*>(u"errorText"_s))
            if (l->isVisible())
                return l->text();
        return QString();
    }
    // The open menu's rows, anchored or as a sheet.
    QList<QWidget*> menuRows() const
    {
        QList<QWidget*> rows;
        for (ZavixMenuRow* r : host->findChildren<ZavixMenuRow*>())
            if (r->isVisible())
                rows << r;
        for (AdaptiveMenuRow* r : host->findChildren<AdaptiveMenuRow*>())
            if (r->isVisible())
                rows << r;
        return rows;
    }
    // Tab pressed until the control named `name` has the focus, as a person
    // reaches it from the keyboard; null when Tab never gets there.
    QWidget* tabTo(const QString& name)
    {
        // The focus is checked before each key, so a control that already has it is returned
        // without moving on. The limit ends the loop when Tab goes round without meeting the name.
        for (int i = 0; i < 60; ++i) {
            QWidget* f = QApplication::focusWidget();
            if (f && f->objectName() == name)
                return f;
            testing::pressKey(&window, Qt::Key_Tab);
            flush();
        }
        return nullptr;
    }

    // The shown dialog's result, as the opener sees it.
    std::optional<bool> result;
    std::function<void(bool)> record()
    {
        // `result` stays empty until the dialog calls back, so a test can tell a dialog that has
        // not finished from one that finished with false.
        return [this](bool r) { result = r; };
    }

    std::shared_ptr<RecordingSharing> sharing = std::make_shared<RecordingSharing>();
    std::unique_ptr<rx::Container> container;
    QWidget* page = nullptr;
};

// Needs no window or service: the label and the summary line depend only on their arguments.
TEST(SharedVaultTexts, RoleLabelsAndSummaryLines)
{
    struct Row {
        QString role;
        const char* en;
        const char* zh;
    };
    const Row rows[] = {
        {"owner", "Owner", "所有者"}, {"admin", "Admin", "管理员"}, {"member", "Member", "成员"},
        // Only the exact lower-case names are translated.
        {"Owner", "Owner", "Owner"}, {"guest", "guest", "guest"}, {"", "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(sharedVaultRoleLabel(false, r.role), QString::fromUtf8(r.en)) << r.en;
        EXPECT_EQ(sharedVaultRoleLabel(true, r.role), QString::fromUtf8(r.zh)) << r.zh;
    }
    // The two numbers are the member count and the version: 1 and 7 give "1 members · v7". The
    // English line has no singular form.
    const SharedVaultSummary one{u"sv"_s, u"Family"_s, u"owner"_s, 1, 7};
    EXPECT_EQ(sharedVaultSummaryLine(false, one), u"Owner · 1 members · v7"_s);
    EXPECT_EQ(sharedVaultSummaryLine(true, one), u"所有者 · 1 位成员 · v7"_s);
    EXPECT_EQ(sharedVaultSummaryLine(false, {"sv", "x", "auditor", 12, 30}), u"auditor · 12 members · v30"_s);
}

TEST_F(SharedVaultPages, ListShowsRowsInOrderWithTheAdvancedSectionInEveryState)
{
    // Beta comes before Alpha on purpose: a page that sorted by name would swap the rows and fail
    // the checks below.
    sharing->vaults = {{"sv_b", "Beta", "member", 1, 3}, {"sv_a", "Alpha", "owner", 4, 9}};
    auto* list = open<SharedVaultListPage>();
    const auto rows = list->findChildren<SharedVaultRow*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->name(), u"Beta"_s);
    EXPECT_EQ(rows[1]->summary(), u"Owner · 4 members · v9"_s);
    // The divider separates a row from the next one, so the last row has none.
    EXPECT_TRUE(rows[0]->hasDivider());
    EXPECT_FALSE(rows[1]->hasDivider());
    EXPECT_NE(live(list, u"rotateIdentity"_s), nullptr);
    EXPECT_NE(live(list, u"newSharedVault"_s), nullptr);

    // A failed reload replaces the list with the error card; Retry loads again.
    sharing->failList = true;
    container->invalidate(mySharedVaultsProvider);
    flush();
    ASSERT_NE(live(list, u"errorCard"_s), nullptr);
    EXPECT_NE(live(list, u"rotateIdentity"_s), nullptr);
    // Accepts either way of replacing the list: the rows may be gone, or still exist but be hidden
    // behind the error card.
    EXPECT_TRUE(list->findChildren<SharedVaultRow*>().isEmpty() || !list->findChildren<SharedVaultRow*>().front()->isVisible());
    // Read after the failed load, which was counted too, so the difference below is the single
    // load that Retry starts.
    const int loads = sharing->vaultLoads;
    sharing->failList = false;
    // Emptying the list makes Retry end on the empty card, so this test sees the rotate control in
    // all three states: rows, error and empty.
    sharing->vaults.clear();
    click(list, u"retry"_s);
    EXPECT_EQ(sharing->vaultLoads, loads + 1);
    EXPECT_NE(live(list, u"emptyCard"_s), nullptr);
    EXPECT_NE(live(list, u"rotateIdentity"_s), nullptr);
}

// A reload (after a sync, a return to the application) remakes only what
// changed: the control a person reached from the keyboard keeps the focus and
// still answers its key.
TEST_F(SharedVaultPages, AReloadLeavesTheFocusOnTheControlAPersonReached)
{
    sharing->vaults = {{"sv_a", "Alpha", "owner", 4, 9}};
    auto* list = open<SharedVaultListPage>();
    QWidget* rotate = tabTo(u"rotateIdentity"_s);
    ASSERT_NE(rotate, nullptr);
    // These are pointers to the row widgets. Comparing them after the reload checks that the very
    // same widgets survived; rows rebuilt with equal text would fail.
    const QList<SharedVaultRow*> rows = list->findChildren<SharedVaultRow*>();
    container->invalidate(mySharedVaultsProvider);
    flush();
    EXPECT_EQ(QApplication::focusWidget(), rotate);
    EXPECT_EQ(list->findChildren<SharedVaultRow*>(), rows) << "the same list is not made again";

    // This time the data really changes, so a row has to be added while the focused button
    // elsewhere on the page is left alone.
    sharing->vaults.push_back({"sv_b", "Beta", "member", 1, 3});
    container->invalidate(mySharedVaultsProvider);
    flush();
    ASSERT_NE(live(list, u"vault-sv_b"_s), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), rotate);
    // The key goes to the window and not to `rotate` directly, so the dialog opens only if the
    // button really holds the keyboard focus.
    testing::pressKey(&window, Qt::Key_Space);
    flush();
    EXPECT_NE(dialog(u"rotateIdentityDialog"_s), nullptr);

    // The same on a vault's members.
    for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
        d->close();
    flush();
    delete page;
    // Cleared at once because TearDown deletes whatever `page` points to; a stale pointer there
    // would be deleted twice.
    page = nullptr;
    sharing->members = {{"own@x", "owner", kFp}, {"adm@x", "admin", kFp}};
    auto* members = open<SharedVaultMembersPage>(u"sv_a"_s);
    QWidget* add = tabTo(u"addMember"_s);
    ASSERT_NE(add, nullptr);
    sharing->members.push_back({"aud@x", "auditor", kFp});
    container->invalidate(sharedVaultMembersProvider(u"sv_a"_s));
    flush();
    ASSERT_NE(live(members, u"member-aud@x"_s), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), add);
}

TEST_F(SharedVaultPages, TurnOnAndCreateOpensCreateOnlyAfterASuccessfulEnable)
{
    auto* list = open<SharedVaultListPage>();
    // Taken after the first load, so the later checks count reloads only.
    const int loads = sharing->vaultLoads;

    // Cancelled enable: no create dialog, no reload.
    click(list, u"turnOnAndCreate"_s);
    SettingsDialog* enable = dialog(u"enableSharingDialog"_s);
    ASSERT_NE(enable, nullptr);
    click(enable, u"cancelButton"_s);
    EXPECT_TRUE(openDialogs().isEmpty()) << openDialogs().join(',').toStdString();
    EXPECT_EQ(sharing->vaultLoads, loads);

    // Enabled ("Done"), then the create dialog cancelled: the list still reloads.
    click(list, u"turnOnAndCreate"_s);
    enable = dialog(u"enableSharingDialog"_s);
    // The spaces show what the dialog changes: the user ID is sent trimmed as "me@x", the password
    // with its spaces as " pw ".
    type(enable, u"userId"_s, u"  me@x  "_s);
    type(enable, u"masterPassword"_s, u" pw "_s);
    click(enable, u"primaryButton"_s);
    EXPECT_EQ(sharing->calls.mid(sharing->calls.size() - 2),
              (QStringList{"enable [me@x] [ pw ] <none>", "publish [ pw ]"}));
    EXPECT_EQ(dialog(u"createSharedVaultDialog"_s), nullptr) << "create waits for Done";
    ASSERT_NE(live(enable, u"publishedCard"_s), nullptr);
    // The same button that submitted the form now acts as Done, and only this second click lets
    // the create dialog open.
    click(enable, u"primaryButton"_s);
    SettingsDialog* create = dialog(u"createSharedVaultDialog"_s);
    ASSERT_NE(create, nullptr);
    click(create, u"cancelButton"_s);
    EXPECT_EQ(sharing->vaultLoads, loads + 1);
}

TEST_F(SharedVaultPages, CreateDialogChecksInOrderAndSendsTrimmedNamesWithThePasswordAsTyped)
{
    open<SharedVaultListPage>();
    SettingsDialog* d = openCreateSharedVaultDialog(page, *container, record());
    struct Step {
        const char* user;
        const char* name;
        const char* password;
        const char* error; // empty: sent
    };
    // The first row leaves all three fields blank, so its message shows that the user ID is
    // checked first. The other rows leave one field blank each, and a vault name of a single space
    // counts as blank.
    const Step steps[] = {
        {"   ", "", "", "Please enter your user ID (email)"},
        {"me@x", " ", "pw", "Please enter a vault name"},
        {"me@x", "Family", "", "Please enter your master password"},
    };
    for (const Step& s : steps) {
        type(d, u"userId"_s, QString::fromUtf8(s.user));
        type(d, u"vaultName"_s, QString::fromUtf8(s.name));
        type(d, u"masterPassword"_s, QString::fromUtf8(s.password));
        click(d, u"primaryButton"_s);
        EXPECT_EQ(errorLine(d), QString::fromUtf8(s.error));
    }
    EXPECT_TRUE(sharing->calls.isEmpty()) << sharing->calls.join('\n').toStdString();

    // A failure keeps the typed text and shows the error; the next try succeeds.
    sharing->failNext = true;
    type(d, u"vaultName"_s, u"  Family  "_s);
    // Three spaces are a valid password: only an empty one is refused, unlike the vault name,
    // where spaces alone do not count.
    type(d, u"masterPassword"_s, u"   "_s);
    click(d, u"primaryButton"_s);
    EXPECT_TRUE(errorLine(d).contains(u"create refused"_s)) << errorLine(d).toStdString();
    EXPECT_FALSE(result.has_value());
    sharing->failNext = false;
    // Nothing is typed again before this click, so the recorded call below also proves that the
    // failed attempt kept all the fields.
    click(d, u"primaryButton"_s);
    EXPECT_EQ(sharing->calls.last(), u"create [Family] [me@x] [   ]"_s);
    EXPECT_EQ(result, std::optional<bool>(true));
}

TEST_F(SharedVaultPages, EnableWithoutPublicationStillEndsWithDoneAndSendsTheDisplayName)
{
    open<SharedVaultListPage>();
    sharing->failPublish = true;
    SettingsDialog* d = openEnableSharingDialog(page, *container, record());
    click(d, u"primaryButton"_s);
    EXPECT_EQ(errorLine(d), u"Please enter your user ID (email)"_s);
    type(d, u"userId"_s, u"me@x"_s);
    type(d, u"displayName"_s, u"  Mei  "_s);
    click(d, u"primaryButton"_s);
    EXPECT_EQ(errorLine(d), u"Please enter your master password"_s);
    type(d, u"masterPassword"_s, u"pw"_s);
    click(d, u"primaryButton"_s);
    EXPECT_TRUE(sharing->calls.contains(u"enable [me@x] [pw] [Mei]"_s)) << sharing->calls.join('\n').toStdString();
    EXPECT_NE(live(d, u"unpublishedCard"_s), nullptr);
    // Once sharing is enabled there is nothing left to cancel, even though publishing failed, so
    // Done is the way on, and the result is still true.
    EXPECT_FALSE(live(d, u"cancelButton"_s));
    auto* box = d->findChild<SharedFingerprintBox*>();
    ASSERT_NE(box, nullptr);
    click(box, u"copyFingerprint"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kFp);
    EXPECT_EQ(toastText(), u"Fingerprint copied"_s);
    click(d, u"primaryButton"_s);
    EXPECT_EQ(result, std::optional<bool>(true));
}

TEST_F(SharedVaultPages, RotateAsksForConsentBeforeThePassword)
{
    auto* list = open<SharedVaultListPage>();
    const int loads = sharing->vaultLoads;
    click(list, u"rotateIdentity"_s);
    SettingsDialog* d = dialog(u"rotateIdentityDialog"_s);
    ASSERT_NE(d, nullptr);
    // With the password filled in, the missing consent is the only thing that can stop the form.
    // The next attempt reverses this: consent ticked, password cleared.
    type(d, u"masterPassword"_s, u"pw"_s);
    click(d, u"primaryButton"_s);
    EXPECT_EQ(errorLine(d), u"Please confirm you understand the consequences — shared vaults you belong to "
                                           "will be temporarily inaccessible"_s);
    click(d, u"consent"_s);
    type(d, u"masterPassword"_s, QString());
    click(d, u"primaryButton"_s);
    EXPECT_EQ(errorLine(d), u"Please enter your master password"_s);
    EXPECT_TRUE(sharing->calls.isEmpty());
    type(d, u"masterPassword"_s, u"pw"_s);
    click(d, u"primaryButton"_s);
    // Compares the whole record, so the refused attempts sent nothing and the new identity is
    // published after the rotation, once, with the same password.
    EXPECT_EQ(sharing->calls, (QStringList{"rotate [pw]", "publish [pw]"}));
    ASSERT_NE(live(d, u"publishedCard"_s), nullptr);
    click(d, u"primaryButton"_s);
    EXPECT_TRUE(openDialogs().isEmpty());
    EXPECT_EQ(sharing->vaultLoads, loads) << "rotating does not reload the list";
}

TEST_F(SharedVaultPages, AddMemberFetchesThenChecksAndSendsTheFetchedKeys)
{
    open<SharedVaultMembersPage>(u"sv_f"_s);
    SettingsDialog* d = openAddSharedMemberDialog(page, *container, u"sv_f"_s, record());
    click(d, u"primaryButton"_s);
    EXPECT_EQ(errorLine(d), u"Please enter their user ID"_s);
    sharing->failFetch = true;
    type(d, u"theirUserId"_s, u"  ann@x "_s);
    click(d, u"primaryButton"_s);
    EXPECT_TRUE(errorLine(d).contains(u"no identity is published"_s)) << errorLine(d).toStdString();
    EXPECT_NE(live(d, u"theirUserId"_s), nullptr) << "still step 1";

    sharing->failFetch = false;
    sharing->identity.displayName = std::nullopt;
    // The user ID is not typed again: the text kept from the failed fetch is sent, trimmed from "
    // ann@x " to "ann@x".
    click(d, u"primaryButton"_s);
    EXPECT_EQ(sharing->calls.last(), u"fetch [ann@x]"_s);
    auto* line = qobject_cast<ZavixLabel*>(live(d, u"identityLine"_s));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), u"ann@x"_s) << "no parentheses without a display name";
    EXPECT_EQ(live(d, u"tofuWarning"_s), nullptr) << "a pinned key shows no warning";

    struct Step {
        const char* own;
        const char* password;
        bool tick;
        const char* error;
    };
    // Each row fails one check later than the row before. The last row leaves " pw " in the
    // password field, and that is the value sent at the end of the test.
    const Step steps[] = {
        {" ", "pw", false, "Please enter your own user ID"},
        {"me@x", "", false, "Please enter your master password"},
        {"me@x", " pw ", false, "Please tick the box confirming you verified the fingerprint out of band"},
    };
    for (const Step& s : steps) {
        type(d, u"ownUserId"_s, QString::fromUtf8(s.own));
        type(d, u"masterPassword"_s, QString::fromUtf8(s.password));
        click(d, u"primaryButton"_s);
        EXPECT_EQ(errorLine(d), QString::fromUtf8(s.error));
    }
    EXPECT_EQ(sharing->calls.last(), u"fetch [ann@x]"_s) << "nothing sent";

    // Tapping the selected chip keeps it; Admin switches.
    click(d, u"role-member"_s);
    // Member is selected from the start, so this click must not switch it off; the form would
    // otherwise have no role to send.
    EXPECT_TRUE(static_cast<SyncPill*>(live(d, u"role-member"_s))->isSelected());
    click(d, u"role-admin"_s);
    EXPECT_FALSE(static_cast<SyncPill*>(live(d, u"role-member"_s))->isSelected());
    click(d, u"verified"_s);
    type(d, u"ownUserId"_s, u"  me@x  "_s);
    click(d, u"primaryButton"_s);
    // K1 and K2 come from the fetched identity, since the dialog has no field for them, and the
    // role is sent as the lower-case name, not the label on the chip.
    EXPECT_EQ(sharing->calls.last(), u"add sv_f [me@x] [ pw ] admin ann@x K1 K2 verified"_s);
    EXPECT_EQ(result, std::optional<bool>(true));
}

TEST_F(SharedVaultPages, AChangedKeyIsRefusedUntilTheNewKeyIsAccepted)
{
    open<SharedVaultMembersPage>(u"sv_f"_s);
    // Set before the dialog fetches, because the warning depends on the pin status that comes with
    // the identity.
    sharing->identity.pinStatus = u"changed"_s;
    sharing->identity.displayName = u"Ann"_s;
    SettingsDialog* d = openAddSharedMemberDialog(page, *container, u"sv_f"_s, record());
    type(d, u"theirUserId"_s, u"ann@x"_s);
    click(d, u"primaryButton"_s);
    EXPECT_EQ(static_cast<ZavixLabel*>(live(d, u"identityLine"_s))->text(), u"ann@x (Ann)"_s);
    ASSERT_NE(live(d, u"tofuWarning"_s), nullptr);

    // Every other field is filled and the box ticked, so the changed key is the only reason left
    // to refuse.
    type(d, u"ownUserId"_s, u"me@x"_s);
    type(d, u"masterPassword"_s, u"pw"_s);
    click(d, u"verified"_s);
    click(d, u"primaryButton"_s);
    EXPECT_TRUE(errorLine(d).startsWith(u"Their public key doesn't match what's on file"_s)) << errorLine(d).toStdString();
    for (const QString& call : sharing->calls)
        EXPECT_FALSE(call.startsWith(u"add"_s)) << "a ticked box alone must not add a changed key";
    EXPECT_FALSE(result.has_value());

    // Accepting forgets the pin and fetches again; what was typed stays.
    click(d, u"acceptNewKey"_s);
    EXPECT_EQ(sharing->calls.mid(sharing->calls.size() - 2), (QStringList{"clearPin [ann@x]", "fetch [ann@x]"}));
    EXPECT_EQ(live(d, u"tofuWarning"_s), nullptr);
    // This is the fingerprint clearIdentityPin put in place, so the box shows the second fetch and
    // not the first.
    EXPECT_EQ(d->findChild<SharedFingerprintBox*>()->fingerprint(), u"99999 88888"_s);
    EXPECT_EQ(static_cast<ZavixInput*>(live(d, u"ownUserId"_s))->text(), u"me@x"_s);
    click(d, u"primaryButton"_s);
    EXPECT_EQ(sharing->calls.last(), u"add sv_f [me@x] [pw] member ann@x K1 K2 verified"_s);
    EXPECT_EQ(result, std::optional<bool>(true));
}

TEST_F(SharedVaultPages, MemberRowsOfferTheMenuToEveryoneButTheOwner)
{
    // "auditor" stands for a role the page has no translation for: it gets the secondary colour
    // and its raw name as label, but still has the menu.
    sharing->members = {{"own@x", "owner", kFp}, {"adm@x", "admin", kFp}, {"aud@x", "auditor", kFp}};
    auto* members = open<SharedVaultMembersPage>(u"sv_f"_s);
    struct Row {
        const char* user;
        bool menu;
        ZavixColorRole colour;
        const char* label;
    };
    const Row rows[] = {
        {"own@x", false, ZavixColorRole::accent, "Owner"},
        {"adm@x", true, ZavixColorRole::success, "Admin"},
        {"aud@x", true, ZavixColorRole::textSecondary, "auditor"},
    };
    for (const Row& r : rows) {
        QWidget* row = live(members, u"member-"_s + QString::fromUtf8(r.user));
        ASSERT_NE(row, nullptr) << r.user;
        EXPECT_EQ(row->findChild<ZavixIconButton*>(u"more"_s) != nullptr, r.menu) << r.user;
        auto* badge = row->findChild<SharedRoleBadge*>();
        EXPECT_EQ(badge->colorRole(), r.colour) << r.user;
        EXPECT_EQ(sharedVaultRoleLabel(badge, badge->role()), QString::fromUtf8(r.label));
    }

    // An empty list is a normal answer, not an error: the page shows a hint and keeps the button
    // for adding a member.
    sharing->members.clear();
    container->invalidate(sharedVaultMembersProvider(u"sv_f"_s));
    flush();
    auto* empty = qobject_cast<ZavixLabel*>(live(members, u"emptyText"_s));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), u"No members yet (nothing cached on this device — sync once first)"_s);
    EXPECT_NE(live(members, u"addMember"_s), nullptr);
}

TEST_F(SharedVaultPages, RevokingGoesThroughMenuConfirmationAndCredentials)
{
    sharing->members = {{"own@x", "owner", kFp}, {"ann@x", "member", kFp}};
    auto* members = open<SharedVaultMembersPage>(u"sv_f"_s);
    const auto chooseFromMenu = [&](int index) {
        // The search starts at Ann's row because several rows can have a control named "more". The
        // menu is then looked up under the host, not under the row.
        click(live(members, u"member-ann@x"_s), u"more"_s);
        const QList<QWidget*> rows = menuRows();
        ASSERT_EQ(rows.size(), 2);
        QTest::mouseClick(rows[index], Qt::LeftButton, {}, rows[index]->rect().center());
        flush();
    };
    // `confirmDialog` is the dialog the chosen menu entry should open, and a null `toast` marks
    // the case where the removal fails and the error text is expected instead.
    struct Case {
        const char* name;
        int menuIndex;
        const char* confirmDialog;
        bool failCore;
        const char* sent;
        const char* toast;
    };
    const Case cases[] = {
        {"stop sharing", 0, "softRevokeDialog", false, "remove [me@x] [ pw ] sv_f ann@x soft", "Stopped sharing with ann@x"},
        {"revoke completely", 1, "hardRevokeDialog", false, "remove [me@x] [ pw ] sv_f ann@x hard",
         "Revoked ann@x completely — key rotated"},
        {"refused by the core", 1, "hardRevokeDialog", true, "remove [me@x] [ pw ] sv_f ann@x hard", nullptr},
    };
    for (const Case& c : cases) {
        // Clearing makes the removal the first entry of its case, so it can be read at index 0
        // even though a successful one is followed by a "members sv_f" reload. value() gives an
        // empty string, not a crash, if nothing was sent.
        sharing->calls.clear();
        sharing->failNext = c.failCore;
        const int loads = sharing->memberLoads;
        chooseFromMenu(c.menuIndex);
        SettingsDialog* confirm = dialog(QString::fromUtf8(c.confirmDialog));
        ASSERT_NE(confirm, nullptr) << c.name;
        click(confirm, u"primaryButton"_s);
        SettingsDialog* creds = dialog(u"revokeCredentialsDialog"_s);
        ASSERT_NE(creds, nullptr) << c.name;
        type(creds, u"ownUserId"_s, u"  me@x "_s);
        type(creds, u"masterPassword"_s, u" pw "_s);
        click(creds, u"primaryButton"_s);
        EXPECT_EQ(sharing->calls.value(0), QString::fromUtf8(c.sent)) << c.name;
        if (c.toast) {
            EXPECT_EQ(toastText(), QString::fromUtf8(c.toast)) << c.name;
            EXPECT_EQ(sharing->memberLoads, loads + 1) << c.name;
        } else {
            EXPECT_TRUE(toastText().contains(u"wrong master password"_s)) << toastText().toStdString();
            EXPECT_EQ(sharing->memberLoads, loads) << "a failed removal leaves the list as it was";
        }
    }

    // Backing out at any of the three steps changes nothing.
    sharing->failNext = false;
    sharing->calls.clear();
    chooseFromMenu(0);
    click(dialog(u"softRevokeDialog"_s), u"cancelButton"_s);
    chooseFromMenu(1);
    click(dialog(u"hardRevokeDialog"_s), u"primaryButton"_s);
    click(dialog(u"revokeCredentialsDialog"_s), u"cancelButton"_s);
    // Member loads are recorded here too, so an empty list means there was neither a removal nor a
    // reload.
    EXPECT_TRUE(sharing->calls.isEmpty()) << sharing->calls.join('\n').toStdString();
    EXPECT_TRUE(openDialogs().isEmpty());
}

} // namespace
} // namespace pelmora::ui
