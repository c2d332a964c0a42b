// The shared-vault states of the screen renderer, over a canned service.
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/settings/shared_vaults/shared_vault_dialogs.h"
#include "vault_ui/settings/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_members_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_parts.h"
#include "vault_ui/shell/main_shell.h"

#include "app_core/services/sharing/shared_vault_service.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_input.h"
#include "platform/clock/virtual_scheduler.h"

#include <QLineEdit>

#include <stdexcept>

namespace pelmora::ui {

namespace {

// Twelve groups of five digits, which the service returns for each identity and added member. In
// sampleVaults the owner carries it too, while the other three members hold the same groups in a
// different order, so the rows differ visibly.
const QString kSampleFingerprint = QStringLiteral("31842 90517 66203 14958 70326 59184 20473 88615 13092 47730 62851 90346");

// What one screen state is made of. A default-constructed value means empty lists and no failures,
// which is how the "empty" states are written. The builders hold it by value, so changing a copy
// for one state leaves the others alone.
struct SampleSharing {
    QList<SharedVaultSummary> vaults;
    QList<SharedMember> members;
    // Read by both list calls, so one value serves the error state of the list page and of the
    // members page.
    bool listFails = false;
    // Affects publishSelfIdentity alone. Enabling and rotating still return an identity, so the
    // failure comes after that first call has succeeded.
    bool publishFails = false;
    // Switches only the status text of a fetched identity from "pinned" to "changed"; the keys and
    // the fingerprint stay the same.
    bool keyChanged = false;
};

// One object answers both interfaces, so both see the same SampleSharing. No method suspends or
// writes to s_, so a call finishes without waiting on anything, and a list read after an add or a
// removal returns the same rows as before.
class SampleSharedVaultService final : public SharedVaultService, public SharedVaultDirectCalls {
public:
    explicit SampleSharedVaultService(SampleSharing s) : s_(std::move(s)) {}

    QCoro::Task<QList<SharedVaultSummary>> listMySharedVaults() override
    {
        // The co_return below makes this a coroutine, so the exception is stored in the task and
        // surfaces where the caller awaits it, not at the call itself.
        if (s_.listFails)
            throw std::runtime_error("sync destination unreachable: connection refused");
        co_return s_.vaults;
    }
    // The vault id is ignored: whichever vault is asked for, the same members come back.
    QCoro::Task<QList<SharedMember>> listSharedMembers(QString) override
    {
        if (s_.listFails)
            throw std::runtime_error("sync destination unreachable: connection refused");
        co_return s_.members;
    }
    QCoro::Task<SharedVaultSummary> createSharedVault(QString name, QString, QString) override
    {
        // Echoes the given name under a fixed id. The new vault is not added to s_.vaults.
        co_return SharedVaultSummary{QStringLiteral("sv_new"), name, QStringLiteral("owner"), 1, 1};
    }
    QCoro::Task<SharedMember> addSharedMember(QString, QString, QString, QString role, QString user, QString, QString,
                                              bool) override
    {
        co_return SharedMember{user, role, kSampleFingerprint};
    }
    QCoro::Task<SharedIdentity> fetchRemoteIdentity(QString userId) override
    {
        // Whichever user is asked for, the answer differs only in the id and in the last field,
        // which depends on keyChanged: false gives "pinned", true gives "changed".
        SharedIdentity id{userId, QStringLiteral("k1"), QStringLiteral("k2"), kSampleFingerprint, QStringLiteral("Lin Wei"),
                          s_.keyChanged ? QStringLiteral("changed") : QStringLiteral("pinned")};
        co_return id;
    }
    QCoro::Task<SharedIdentity> enableSharing(QString user, QString, std::optional<QString> name) override
    {
        co_return SharedIdentity{user, QStringLiteral("k1"), QStringLiteral("k2"), kSampleFingerprint, name, std::nullopt};
    }
    QCoro::Task<SharedIdentity> rotateSelfIdentity(QString) override
    {
        co_return SharedIdentity{QStringLiteral("mei@example.com"), QStringLiteral("k1"), QStringLiteral("k2"),
                                 kSampleFingerprint, std::nullopt, std::nullopt};
    }
    QCoro::Task<void> publishSelfIdentity(QString) override
    {
        if (s_.publishFails)
            throw std::runtime_error("sync is not configured");
        // Needed although nothing is returned: it makes the function a coroutine, which puts the
        // throw above into the task instead of letting it escape from the call.
        co_return;
    }
    QCoro::Task<void> clearIdentityPin(QString) override { co_return; }
    QCoro::Task<void> removeSharedMember(QString, QString, QString, QString, bool) override { co_return; }

private:
    SampleSharing s_;
};

// Owns the container the shared-vault screens read; made after the page so
// the window deletes it last.
class SampleSharingHolder : public QObject {
public:
    SampleSharingHolder(platform::Scheduler& scheduler, SampleSharing sharing, QObject* parent) : QObject(parent)
    {
        // A single service stands behind both overrides. The two base-class pointers share its
        // ownership, so it lives for as long as either of them is held.
        auto service = std::make_shared<SampleSharedVaultService>(std::move(sharing));
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWithValue(sharedVaultServiceProvider, std::shared_ptr<SharedVaultService>(service)));
        o.push_back(rx::overrideWithValue(sharedVaultDirectCallsProvider, std::shared_ptr<SharedVaultDirectCalls>(service)));
        // Built on the scheduler passed in, which addShared takes from the sample container. That
        // is why flushing the sample container also runs work queued through this one.
        container = std::make_unique<rx::Container>(scheduler, std::move(o));
    }
    ~SampleSharingHolder() override { container.reset(); }
    std::unique_ptr<rx::Container> container;
};

void sharedFlush(rx::Container& container)
{
    // The cast gives null for a scheduler that is not virtual, and the call then does nothing.
    if (auto* virtualTime = dynamic_cast<platform::VirtualScheduler*>(&container.scheduler()))
        virtualTime->flush();
}

// Builds a fresh value on each call, so callers may change theirs. The order of the members
// matters: the menu and revoke states pick members[2], the row with the plain "member" role, and
// moving rows changes whom those screens show.
SampleSharing sampleVaults()
{
    SampleSharing s;
    // The rows mix roles, a non-Latin name and one- and two-digit counts. The first id, sv_family,
    // is the one addShared opens the members page with.
    s.vaults = {{QStringLiteral("sv_family"), QStringLiteral("Family"), QStringLiteral("owner"), 3, 4},
                {QStringLiteral("sv_team"), QStringLiteral("运维团队"), QStringLiteral("admin"), 1, 2},
                {QStringLiteral("sv_club"), QStringLiteral("Book club"), QStringLiteral("guest"), 12, 17}};
    s.members = {{QStringLiteral("mei@example.com"), QStringLiteral("owner"), kSampleFingerprint},
                 {QStringLiteral("lin.wei@example.com"), QStringLiteral("admin"),
                  QStringLiteral("59184 20473 88615 13092 47730 62851 90346 31842 90517 66203 14958 70326")},
                 {QStringLiteral("sam@example.org"), QStringLiteral("member"),
                  QStringLiteral("70326 59184 20473 31842 90517 66203 14958 88615 13092 47730 62851 90346")},
                 {QStringLiteral("ops-bot@example.net"), QStringLiteral("auditor"),
                  QStringLiteral("13092 47730 62851 90346 31842 90517 66203 14958 70326 59184 20473 88615")}};
    return s;
}

// Registers one state whose builder puts a Page over its own SampleSharingHolder. The optional
// hook receives the holder's container, not the sample's, so dialogs it opens talk to the canned
// service.
template<class Page>
void addShared(ScreenCatalog& catalog, const char* screen, const char* state, SampleSharing sharing,
               std::function<void(rx::Container&, Page*)> after = {})
{
    // The builder captures by copy because the caller's values, such as the local variables in
    // registerSharedVaultScreens, may be gone when it runs.
    catalog.add(ScreenState{QString::fromLatin1(screen), QString::fromLatin1(state), QSize(1280, 900),
                            [sharing, after](ScreenSample& sample) {
                                // Created without a parent, since the page needs its container
                                // first; it joins the window only after the shell exists.
                                auto* holder = new SampleSharingHolder(sample.container.scheduler(), sharing, nullptr);
                                Page* page = nullptr;
                                // Resolved at compile time, so only the chosen constructor call is
                                // compiled. With a plain if, each page type would have to accept
                                // both argument lists.
                                if constexpr (std::is_same_v<Page, SharedVaultMembersPage>)
                                    page = new Page(*holder->container, QStringLiteral("sv_family"));
                                else
                                    page = new Page(*holder->container);
                                // Two containers are in play: the shell reads the sample's, while
                                // the page inside it reads the holder's.
                                auto* shell = new MainShell(page, sample.container, sample.window);
                                // Qt deletes children in the order they were added. Joining after
                                // the shell keeps the container alive until the page that refers
                                // to it is gone; parenting the holder earlier would reverse that.
                                holder->setParent(sample.window);
                                shell->setGeometry(sample.window->rect());
                                shell->show();
                                // Lets the page's first load finish, so the hook acts on a filled
                                // page.
                                sharedFlush(sample.container);
                                if (after)
                                    after(*holder->container, page);
                                // Settles whatever the hook started, such as the outcome of a
                                // pressed dialog button.
                                sharedFlush(sample.container);
                            }});
}

// Gives null when the body is of another type. The callers use the result unchecked, so pass only
// dialogs whose body is a SharedDialogForm.
SharedDialogForm* formOf(SettingsDialog* dialog)
{
    return qobject_cast<SharedDialogForm*>(dialog->body());
}

void sharedVaultScreensTypeInto(SharedDialogForm* form, const char* name, const QString& text)
{
    // Looks the input up by object name at any depth. An unknown name is skipped silently, so
    // after renaming an input in a dialog, change the names used here as well, or the state
    // renders with that field blank.
    if (auto* in = form->findChild<ZavixInput*>(QString::fromLatin1(name)))
        in->setText(text);
}

} // namespace

void registerSharedVaultScreens(ScreenCatalog& catalog)
{
    using List = SharedVaultListPage;
    using Members = SharedVaultMembersPage;
    addShared<List>(catalog, "shared-vaults", "empty", SampleSharing{});
    addShared<List>(catalog, "shared-vaults", "list", sampleVaults());
    // Both lists stay empty; only the flag matters, and the members error state below reuses this
    // value.
    SampleSharing failing;
    failing.listFails = true;
    addShared<List>(catalog, "shared-vaults", "error", failing);

    addShared<Members>(catalog, "shared-vault-members", "list", sampleVaults());
    addShared<Members>(catalog, "shared-vault-members", "empty", SampleSharing{});
    addShared<Members>(catalog, "shared-vault-members", "error", failing);
    addShared<Members>(catalog, "shared-vault-members", "menu", sampleVaults(), [](rx::Container&, Members* page) {
        page->showMemberMenu(sampleVaults().members[2]);
    });
    addShared<Members>(catalog, "shared-vault-members", "stop-sharing", sampleVaults(), [](rx::Container&, Members* page) {
        page->confirmSoftRevoke(sampleVaults().members[2]);
    });
    addShared<Members>(catalog, "shared-vault-members", "revoke-completely", sampleVaults(),
                       [](rx::Container&, Members* page) { page->confirmHardRevoke(sampleVaults().members[2]); });
    addShared<Members>(catalog, "shared-vault-members", "revoke-credentials", sampleVaults(),
                       [](rx::Container&, Members* page) { page->openCredentials(sampleVaults().members[2], true); });

    // The dialogs, over the list page.
    addShared<List>(catalog, "shared-vault-dialogs", "create", sampleVaults(), [](rx::Container& c, List* page) {
        openCreateSharedVaultDialog(page, c, [](bool) {});
    });
    addShared<List>(catalog, "shared-vault-dialogs", "create-error", sampleVaults(), [](rx::Container& c, List* page) {
        SharedDialogForm* form = formOf(openCreateSharedVaultDialog(page, c, [](bool) {}));
        // Only this field is filled, so the press submits the form with its other inputs as the
        // dialog left them.
        sharedVaultScreensTypeInto(form, "userId", QStringLiteral("mei@example.com"));
        form->pressPrimary();
    });
    addShared<List>(catalog, "shared-vault-dialogs", "enable", SampleSharing{}, [](rx::Container& c, List* page) {
        openEnableSharingDialog(page, c, [](bool) {});
    });
    addShared<List>(catalog, "shared-vault-dialogs", "enable-published", SampleSharing{}, [](rx::Container& c, List* page) {
        SharedDialogForm* form = formOf(openEnableSharingDialog(page, c, [](bool) {}));
        sharedVaultScreensTypeInto(form, "userId", QStringLiteral("mei@example.com"));
        sharedVaultScreensTypeInto(form, "masterPassword", QStringLiteral("sample"));
        // With default flags both enableSharing and publishSelfIdentity succeed, which leads to
        // the published outcome.
        form->pressPrimary();
    });
    SampleSharing unpublished;
    unpublished.publishFails = true;
    // Same steps as the state before; only publishFails differs, so the identity is created and
    // then publishing throws.
    addShared<List>(catalog, "shared-vault-dialogs", "enable-unpublished", unpublished, [](rx::Container& c, List* page) {
        SharedDialogForm* form = formOf(openEnableSharingDialog(page, c, [](bool) {}));
        sharedVaultScreensTypeInto(form, "userId", QStringLiteral("mei@example.com"));
        sharedVaultScreensTypeInto(form, "masterPassword", QStringLiteral("sample"));
        form->pressPrimary();
    });
    addShared<List>(catalog, "shared-vault-dialogs", "rotate", sampleVaults(), [](rx::Container& c, List* page) {
        SharedDialogForm* form = formOf(openRotateSelfIdentityDialog(page, c, [](bool) {}));
        form->pressPrimary(); // consent not given: its error line
    });
    addShared<List>(catalog, "shared-vault-dialogs", "rotate-unpublished", unpublished, [](rx::Container& c, List* page) {
        SharedDialogForm* form = formOf(openRotateSelfIdentityDialog(page, c, [](bool) {}));
        // Without the tick, the press would end at the consent error that the "rotate" state
        // shows.
        if (auto* consent = form->findChild<ZavixCheckbox*>(QStringLiteral("consent")))
            consent->setValue(true);
        sharedVaultScreensTypeInto(form, "masterPassword", QStringLiteral("sample"));
        form->pressPrimary();
    });
    addShared<Members>(catalog, "shared-vault-dialogs", "add-step1", sampleVaults(), [](rx::Container& c, Members* page) {
        openAddSharedMemberDialog(page, c, page->sharedVaultId(), [](bool) {});
    });
    addShared<Members>(catalog, "shared-vault-dialogs", "add-step2", sampleVaults(), [](rx::Container& c, Members* page) {
        SharedDialogForm* form = formOf(openAddSharedMemberDialog(page, c, page->sharedVaultId(), [](bool) {}));
        sharedVaultScreensTypeInto(form, "theirUserId", QStringLiteral("lin.wei@example.com"));
        // This single press submits the first step; the identity fetched for it has the status
        // "pinned".
        form->pressPrimary();
    });
    // Starts from the full sample, so the page behind the dialog looks as it does in the other add
    // states.
    SampleSharing changed = sampleVaults();
    changed.keyChanged = true;
    addShared<Members>(catalog, "shared-vault-dialogs", "add-key-changed", changed, [](rx::Container& c, Members* page) {
        SharedDialogForm* form = formOf(openAddSharedMemberDialog(page, c, page->sharedVaultId(), [](bool) {}));
        sharedVaultScreensTypeInto(form, "theirUserId", QStringLiteral("lin.wei@example.com"));
        form->pressPrimary();
        // These fields are filled after the first press with no flush in between. They have to
        // exist by now, because a missing input or checkbox is passed over without notice.
        sharedVaultScreensTypeInto(form, "ownUserId", QStringLiteral("mei@example.com"));
        sharedVaultScreensTypeInto(form, "masterPassword", QStringLiteral("sample"));
        if (auto* verified = form->findChild<ZavixCheckbox*>(QStringLiteral("verified")))
            verified->setValue(true);
        form->pressPrimary(); // refused: the changed key was not accepted
    });
}

} // namespace pelmora::ui
