// The sync settings states of the screen renderer.
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/settings/sync/sync_conflict_dialog.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
#include "vault_ui/shell/main_shell.h"

#include "app_core/services/sync/sync_service.h"
#include "app_core/services/common/core_failure.h"
#include "bridge_wire/reasons/reasons.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toast.h"
#include "platform/clock/virtual_scheduler.h"

#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <stdexcept>

namespace pelmora::ui {

namespace {

// Builds the pictures of the sync settings page and registers them with the screen catalog. A
// state is a callback that puts a page inside a shell the size of the sample window, then runs
// virtual time forward so that queued work has settled when the picture is taken. The common path
// flushes, runs an optional hook that drives the page through its own methods, and flushes again.
// Sample services stand in for the sync service through overrides, which have to be on the state
// before it is moved into the catalog.
void syncFlush(rx::Container& container)
{
    if (auto* virtualTime = dynamic_cast<platform::VirtualScheduler*>(&container.scheduler()))
        virtualTime->flush();
}

// The optional hook runs on a page that has had its first flush, and a second flush settles what
// the hook started. With a null service the state keeps whatever sync service its container
// already has.
void addSync(ScreenCatalog& catalog, const char* state, std::function<void(ScreenSample&, SyncSettingsPage*)> after = {},
             std::shared_ptr<SyncService> service = nullptr)
{
    // The hook is captured by copy because the callback runs after addSync has returned, and may
    // run again for another picture.
    ScreenState s{QStringLiteral("sync"), QString::fromLatin1(state), QSize(1280, 1640), [after](ScreenSample& sample) {
                      auto* page = new SyncSettingsPage(sample.container);
                      auto* shell = new MainShell(page, sample.container, sample.window);
                      shell->setGeometry(sample.window->rect());
                      shell->show();
                      // Lets the page's first load finish, so that the hook acts on a settled page
                      // and not on one that a late load would still change.
                      syncFlush(sample.container);
                      // An empty std::function throws when called, so states without a hook must
                      // skip the call.
                      if (after)
                          after(sample, page);
                      syncFlush(sample.container);
                  }};
    // The callback returns a new list on each call, but the list holds the same service object, so
    // pictures of one state share it. A sample service must therefore give the same answer however
    // often it is asked.
    if (service)
        s.overrides = [service] { return std::vector<rx::Override>{rx::overrideWithValue(syncServiceProvider, service)}; };
    catalog.add(std::move(s));
}

// Scrolls so that the named widget sits 16 pixels below the top edge of the view. A widget at y
// 900 of the content scrolls to 884; one at y 10 asks for -6, which the scroll bar clamps to its
// minimum. An unknown name leaves the position as it was.
void syncScrollTo(SyncSettingsPage* page, const char* name)
{
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("syncScroll"));
    QWidget* target = page->findChild<QWidget*>(QString::fromLatin1(name));
    if (!scroll || !target)
        return;
    // Gives the content its present size before anything is measured. A form that has just grown
    // would otherwise be mapped with old positions, and the bar's range could stop short of the
    // target.
    scroll->widget()->adjustSize();
    scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16);
}

// The backend is selected before the fill hook runs, so the hook writes to the form of that
// backend. Without a hook the form shows as the selection leaves it.
void backendForm(ScreenCatalog& catalog, const char* state, SyncBackend backend,
                 std::function<void(SyncSettingsPage*)> fill = {})
{
    addSync(catalog, state, [backend, fill](ScreenSample& sample, SyncSettingsPage* page) {
        page->selectBackend(backend);
        if (fill)
            fill(page);
        // The scroll below measures positions, so the changes queued by the selection and the hook
        // must settle first.
        syncFlush(sample.container);
        syncScrollTo(page, "backendPanel");
    });
}

// Only the day and the time vary. No time zone is given, so QDateTime takes the values as local
// time.
QDateTime sampleTime(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// Sync on with Dropbox, for the states of a configured page.
class SampleDriveSync final : public UnconfiguredSyncService {
public:
    // Builds a new status on each call. Fields not set here keep the defaults of SyncStatus.
    QCoro::Task<SyncStatus> status() override
    {
        SyncStatus s;
        s.enabled = true;
        s.provider = QStringLiteral("dropbox");
        s.folder = QStringLiteral("/Pelmora");
        s.conflictPolicy = QStringLiteral("lww");
        s.deviceId = QStringLiteral("d_k3v9x2m4q8w1z7b5n6c0");
        co_return s;
    }
};

// The host is the one value that differs between states: "lan-running" passes an address and
// "lan-no-address" a null string.
LanServerInfo sampleLan(const QString& host)
{
    return LanServerInfo{true, 54321, QStringLiteral("482913"), QStringLiteral("cert-7f3a9c"), host};
}

// Sync off, with the LAN source's state and a run's outcome as the core
// reports them: the page reads them through its own actions.
class SampleRunSync final : public UnconfiguredSyncService {
public:
    // Both arguments are optional, so a state gives only the part it shows: the LAN states pass no
    // run, and "last-run" passes no LAN source.
    explicit SampleRunSync(std::optional<LanServerInfo> lan = std::nullopt, SyncRunResult run = {})
        : lan_(std::move(lan)), run_(std::move(run))
    {
    }
    // Without a LAN source this answers with a default LanServerInfo. value_or copies, so lan_ is
    // still there for the next call.
    QCoro::Task<LanServerInfo> lanServerStatus() override { co_return lan_.value_or(LanServerInfo{}); }
    // A copy: every picture of the state runs it again.
    QCoro::Task<SyncRunResult> syncNow() override
    {
        SyncRunResult run = run_;
        co_return run;
    }

private:
    std::optional<LanServerInfo> lan_;
    SyncRunResult run_;
};

// Lets the outcome toast of an action run out on the sample clock.
void syncToastsGone(rx::Container& container)
{
    // Advances by the default toast duration, so it clears toasts shown with that duration; one
    // given a longer time would still be up. The flush afterwards runs what the expiry queued.
    if (auto* virtualTime = dynamic_cast<platform::VirtualScheduler*>(&container.scheduler()))
        virtualTime->advance(ToastOptions{}.durationMs);
    syncFlush(container);
}

} // namespace

void registerSyncScreens(ScreenCatalog& catalog)
{
    using F = SyncSettingsPage::Field;
    addSync(catalog, "page");
    backendForm(catalog, "form-local-folder", SyncBackend::localFolder,
                [](SyncSettingsPage* p) { p->field(F::folder)->setText(QStringLiteral("/home/mei/Nextcloud/Pelmora")); });
    backendForm(catalog, "form-webdav", SyncBackend::webdav, [](SyncSettingsPage* p) {
        p->field(F::webdavUrl)->setText(QStringLiteral("https://dav.example.com/remote.php/dav/files/mei/"));
        p->field(F::webdavUser)->setText(QStringLiteral("mei"));
        p->field(F::webdavPassword)->setText(QStringLiteral("app-password"));
        p->setPolicy(QStringLiteral("ask"));
    });
    backendForm(catalog, "form-s3", SyncBackend::s3, [](SyncSettingsPage* p) { p->field(F::s3Bucket)->setText(QStringLiteral("my-vault-bucket")); });
    backendForm(catalog, "form-lan", SyncBackend::lan);
    backendForm(catalog, "form-icloud-unavailable", SyncBackend::icloud);
    backendForm(catalog, "form-dropbox", SyncBackend::dropbox);
    backendForm(catalog, "form-onedrive", SyncBackend::oneDrive);
    // The connection test of an empty form.
    backendForm(catalog, "form-error", SyncBackend::webdav, [](SyncSettingsPage* p) { p->testWebDav(); });
    // Captures nothing, so both LAN states can use the same hook. It flushes before it scrolls,
    // because the position of the card depends on the settled layout.
    const auto lanCard = [](ScreenSample& sample, SyncSettingsPage* page) {
        syncFlush(sample.container);
        syncScrollTo(page, "lanCard");
    };
    addSync(catalog, "lan-running", lanCard, std::make_shared<SampleRunSync>(sampleLan(QStringLiteral("192.168.1.23"))));
    addSync(catalog, "lan-no-address", lanCard, std::make_shared<SampleRunSync>(sampleLan(QString())));
    SyncRunResult run;
    run.startedAt = sampleTime(14, 10, 0);
    // Derived from the start so that the two times stay consistent: 10:00:00 plus 842 ms gives a
    // run of under one second.
    run.finishedAt = run.startedAt.addMSecs(842);
    run.uploaded = 3;
    run.downloaded = 12;
    run.remoteTrashed = 1;
    run.autoResolved = 2;
    run.pendingCount = 1;
    // As the core notes it, in English: the page reads it by its reason.
    run.messages = {QString::fromStdString(wire::reason<wire::R::syncManifestSkipped>("7f3a91c2").text())};
    addSync(
        catalog, "last-run",
        [](ScreenSample& sample, SyncSettingsPage* page) {
            // Starts the run through the page's own action, so the result reaches the page the way
            // a real run's would. The toast is then run out before the picture, and the scroll
            // comes last.
            page->syncNow();
            syncToastsGone(sample.container);
            syncScrollTo(page, "lanCard");
        },
        std::make_shared<SampleRunSync>(std::nullopt, run));
    // The latest run failed: the status card and the sidebar's badge say so, with the reason.
    ScreenState failed{QStringLiteral("sync"), QStringLiteral("run-failed"), QSize(1280, 1640), [](ScreenSample& sample) {
                           // Built by hand and not through addSync: the failure is set before the
                           // first flush, so the page's first load and the failure settle
                           // together.
                           auto* page = new SyncSettingsPage(sample.container);
                           auto* shell = new MainShell(page, sample.container, sample.window);
                           shell->setGeometry(sample.window->rect());
                           shell->show();
                           // As a bridge error reads when the drive refused to renew the sign-in.
                           const CoreFailureError refused(
                               CoreErrorKind::io, wire::reason<wire::R::signInRenewalFailed>("dropbox", 400).text());
                           // SyncFailure carries an exception pointer. make_exception_ptr wraps a
                           // copy of the error, so nothing has to be thrown here.
                           sample.container.set(syncFailureProvider, SyncFailure{std::make_exception_ptr(refused)});
                           syncFlush(sample.container);
                       }};
    // Uses the service with sync switched on, so the failure appears on a configured page. Each
    // call makes a new service, unlike the shared one in addSync.
    failed.overrides = [] {
        return std::vector<rx::Override>{
            rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(std::make_shared<SampleDriveSync>()))};
    };
    catalog.add(std::move(failed));
    addSync(catalog, "conflict-dialog", [](ScreenSample&, SyncSettingsPage* page) {
        // The two entries differ in shape: a 16-character id with both times on one day and the
        // numbers 4 and 5, then a 5-character id whose times cross midnight and whose numbers are
        // equal.
        QList<PendingConflict> pending{
            {QStringLiteral("8f14e45fceea167a"), sampleTime(5, 9, 7), sampleTime(5, 11, 42), 4, 5},
            {QStringLiteral("c9f0f"), sampleTime(12, 18, 30), sampleTime(13, 8, 5), 2, 2},
        };
        // The answer callback does nothing, since the picture shows the dialog still open.
        openSyncConflictDialog(page, pending, [](std::optional<SyncDecisionList>) {});
    });
    // The export is filled in by hand and given straight to the dialog, so this state does not
    // depend on the page having a configured backend. The next state goes through the page's own
    // action instead.
    addSync(catalog, "setup-code", [](ScreenSample&, SyncSettingsPage* page) {
        BootstrapExport e;
        e.kind = QStringLiteral("webdav");
        e.webdavUrl = QStringLiteral("https://dav.example.com/remote.php/dav/files/mei/");
        e.webdavUser = QStringLiteral("mei");
        e.webdavPassword = QStringLiteral("app-password");
        e.vaultId = QStringLiteral("personal");
        page->openBootstrapDialog(e);
    });
    addSync(catalog, "setup-code-confirm", [](ScreenSample&, SyncSettingsPage* page) { page->showBootstrapQr(); });
}

} // namespace pelmora::ui
