// The watchtower, vault switcher and phone tab bar states of the screen renderer.
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/phone_tab_bar.h"
#include "vault_ui/shell/vault_switcher.h"
#include "vault_ui/watchtower/watchtower_page.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "app_core/services/common/core_failure.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_toggle.h"
#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"

#include <QVBoxLayout>

#include <stdexcept>

namespace pelmora::ui {

namespace {

// The states with a report draw the renderer's own sample vault and its
// report, the one every other screen's pictures count from; these scans are
// for the states around it.
enum class SampleScan { allClear, failing, pending };

// Registers the pictures of the watchtower page, the vault switcher and the phone tab bar. States
// around the report get a container of their own, whose overrides supply a chosen scan outcome,
// sample vaults and a filled memory vault; report states use the renderer's container as it is.
// Both containers run on the same scheduler, so flushing either one moves the work of both.
// Widgets must be created before the holder that owns their container, because the window deletes
// its children in creation order. Hooks run between two flushes, and tasks they start are detached
// because a hook cannot wait for them.
class SampleWatchtower final : public WatchtowerService {
public:
    SampleWatchtower(SampleScan mode, qint64 nowMs) : mode_(mode), nowMs_(nowMs) {}
    QCoro::Task<WatchtowerReport> scan(bool) override
    {
        if (mode_ == SampleScan::pending) {
            // Nothing in this class completes pending_, so a scan in this mode stays suspended at
            // the await and the page is pictured while still loading.
            async::Completer<WatchtowerReport> never = pending_;
            WatchtowerReport r = co_await never;
            co_return r;
        }
        // Thrown inside a coroutine, so the error does not leave the call itself but reaches
        // whoever awaits the task, as a failed scan would.
        if (mode_ == SampleScan::failing)
            throw CoreFailureError(CoreErrorKind::io, "could not reach the breach service");
        WatchtowerReport r;
        // Two hours before the sample clock: 2 * 3,600,000 is 7,200,000 ms. Counting from nowMs_
        // and not from the system clock keeps the age of the report the same in every picture.
        r.scannedAt = QDateTime::fromMSecsSinceEpoch(nowMs_ - 2 * 3'600'000, Qt::UTC);
        // The full score goes with a report to which no findings are added; its other fields keep
        // their defaults.
        r.score = 100;
        co_return r;
    }

private:
    SampleScan mode_;
    // The scheduler's time when the container was built, the same moment the sample items are
    // stamped with.
    qint64 nowMs_;
    async::Completer<WatchtowerReport> pending_;
};

// Three vaults, "Personal" current; everything else as the placeholder does.
class SampleVaults final : public VaultInfoService {
public:
    // The placeholder gets the same scheduler, so work it queues is run by the same flushes.
    explicit SampleVaults(platform::Scheduler& scheduler) : stub_(scheduler) {}
    QCoro::Task<VaultInfo> get() override
    {
        // The id and name must match the first entry of listVaults and the id from currentVaultId,
        // or the switcher would be given a current vault that is not in its list. The 24 equals
        // the number of logins sampleContainer creates.
        co_return VaultInfo{QStringLiteral("personal"), 1, QStringLiteral("Personal"), 24, 1, 2};
    }
    QCoro::Task<QList<VaultListEntry>> listVaults() override
    {
        // The third name is in Chinese, so the pictures also cover a label in another script.
        co_return QList<VaultListEntry>{{QStringLiteral("personal"), QStringLiteral("Personal")},
                                        {QStringLiteral("work"), QStringLiteral("Work")},
                                        {QStringLiteral("family"), QStringLiteral("家庭")}};
    }
    QCoro::Task<QString> currentVaultId() override { co_return QStringLiteral("personal"); }
    // This and the other forwarding methods are plain functions, not coroutines: they hand back
    // the placeholder's own task, so its result or exception reaches the caller directly.
    QCoro::Task<QString> newVaultId() override { return stub_.newVaultId(); }
    QCoro::Task<VaultListEntry> createNamedVault(QString name, QString id, QString extra) override
    {
        return stub_.createNamedVault(std::move(name), std::move(id), std::move(extra));
    }
    QCoro::Task<void> renameVault(QString id, QString name) override { return stub_.renameVault(id, name); }
    QCoro::Task<void> deleteVault(QString id) override { return stub_.deleteVault(id); }
    QCoro::Task<void> setActiveVault(QString id) override { return stub_.setActiveVault(id); }
    QCoro::Task<int> moveAllItems(QString from, QString to) override { return stub_.moveAllItems(from, to); }
    // Answers 12 for any id, so a picture does not depend on which vault is asked about.
    QCoro::Task<int> vaultItemCount(QString) override { co_return 12; }
    QCoro::Task<std::optional<QString>> accountFingerprint() override { return stub_.accountFingerprint(); }
    QCoro::Task<QString> setupRecoveryKey() override { return stub_.setupRecoveryKey(); }
    QCoro::Task<QString> prepareRecoveryKey() override { return stub_.prepareRecoveryKey(); }
    QCoro::Task<void> commitRecoveryKey(QString key) override { return stub_.commitRecoveryKey(key); }
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString password, QString key) override
    {
        return stub_.resetMasterPasswordWithRecoveryKey(password, key);
    }
    QCoro::Task<std::optional<QString>> masterPasswordHint() override { return stub_.masterPasswordHint(); }
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint) override
    {
        return stub_.setMasterPasswordHint(hint);
    }
    QCoro::Task<void> eraseLocalData() override { return stub_.eraseLocalData(); }

private:
    // Held by value, so it lives as long as this service, which has to outlast the tasks it hands
    // out.
    StubVaultInfoService stub_;
};

// A container of the state's own, torn down with the window (after the
// widgets made before it).
class WatchtowerScreensSampleHolder : public QObject {
public:
    // Takes over the container and ties its life to the parent. Create it after the widgets that
    // use the container, since Qt deletes children in the order they were added.
    WatchtowerScreensSampleHolder(QObject* parent, std::unique_ptr<rx::Container> c) : QObject(parent), container(std::move(c)) {}
    ~WatchtowerScreensSampleHolder() override
    {
        // Runs work still queued while the container exists, since callbacks left on the scheduler
        // could otherwise reach into it after it is gone. The scheduler belongs to the sample and
        // outlives this holder's container.
        if (auto* v = dynamic_cast<platform::VirtualScheduler*>(&container->scheduler()))
            v->flush();
    }
    std::unique_ptr<rx::Container> container;
};

// Builds a container that shares only the scheduler with the sample's one. The scan mode decides
// what the watchtower service answers, and breachOn sets the breach check setting the page starts
// with.
std::unique_ptr<rx::Container> sampleContainer(ScreenSample& sample, SampleScan scan, bool breachOn)
{
    platform::Scheduler& scheduler = sample.container.scheduler();
    // Read once, so the report's age and the items' times are counted from the same moment.
    const qint64 now = scheduler.nowMs();
    std::vector<rx::Override> overrides{
        rx::overrideWithValue(watchtowerServiceProvider,
                              std::shared_ptr<WatchtowerService>(std::make_shared<SampleWatchtower>(scan, now))),
        rx::overrideWith(vaultInfoServiceProvider,
                         [](rx::Ref& ref) -> std::shared_ptr<VaultInfoService> {
                             // Made by a factory because the service needs the scheduler of the
                             // container that asks for it, and that container does not exist yet
                             // while this list is being built.
                             return std::make_shared<SampleVaults>(ref.scheduler());
                         }),
        rx::overrideWithValue(vaultScopeAllProvider, false),
        rx::overrideWithValue(hibpEnabledProvider, breachOn),
        rx::overrideWith(vaultServiceProvider,
                         [now](rx::Ref& ref) -> std::unique_ptr<VaultService> {
                             auto service = std::make_unique<MemoryVaultService>(ref);
                             // Creates "sample-1" to "sample-24", all stamped with the same time.
                             // The fields are built anew on each pass because they are moved into
                             // the item.
                             for (int i = 1; i <= 24; ++i) {
                                 VaultItemFields f;
                                 f.id = QStringLiteral("sample-%1").arg(i);
                                 f.kind = ItemKind::login;
                                 f.title = QStringLiteral("Sample %1").arg(i);
                                 f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
                                 service->create(VaultItem(std::move(f)));
                             }
                             return service;
                         }),
    };
    return std::make_unique<rx::Container>(scheduler, std::move(overrides));
}

// Does nothing when the scheduler is not a virtual one, so callers need no check of their own.
void watchtowerScreensFlush(rx::Container& c)
{
    if (auto* v = dynamic_cast<platform::VirtualScheduler*>(&c.scheduler()))
        v->flush();
}

// For states that need a chosen scan outcome. The window owns both the page and, through the
// holder, the container behind it.
void addPage(ScreenCatalog& catalog, const char* state, SampleScan scan, bool breachOn,
             std::function<void(WatchtowerPage*)> after = {}, QSize size = {1180, 860})
{
    catalog.add(ScreenState{QStringLiteral("watchtower"), QString::fromLatin1(state), size,
                            [scan, breachOn, after](ScreenSample& sample) {
                                std::unique_ptr<rx::Container> own = sampleContainer(sample, scan, breachOn);
                                // Taken before the pointer is moved into the holder. Moving a
                                // unique_ptr does not move the container, so this reference stays
                                // valid for the flushes below.
                                rx::Container& c = *own;
                                auto* page = new WatchtowerPage(c, sample.window);
                                // Must come after the page. The window deletes the page first and
                                // then the holder; in the other order the page would be torn down
                                // over a container that is already gone.
                                new WatchtowerScreensSampleHolder(sample.window, std::move(own));
                                page->setGeometry(sample.window->rect());
                                page->show();
                                watchtowerScreensFlush(c);
                                if (after)
                                    after(page);
                                watchtowerScreensFlush(c);
                            }});
}

// The page over the renderer's sample vault and its report.
void addReportPage(ScreenCatalog& catalog, const char* state, bool breachOn,
                   std::function<void(WatchtowerPage*)> after = {}, QSize size = {1180, 860})
{
    catalog.add(ScreenState{QStringLiteral("watchtower"), QString::fromLatin1(state), size,
                            [breachOn, after](ScreenSample& sample) {
                                // This container belongs to the sample, so no holder is needed
                                // here.
                                rx::Container& c = sample.container;
                                // Scanned for this setting before the page opens.
                                c.set(hibpEnabledProvider, breachOn);
                                // Settles the changed setting first, so the page opens on a report
                                // scanned with it and does not show the one from before.
                                watchtowerScreensFlush(c);
                                auto* page = new WatchtowerPage(c, sample.window);
                                page->setGeometry(sample.window->rect());
                                page->show();
                                watchtowerScreensFlush(c);
                                if (after)
                                    after(page);
                                watchtowerScreensFlush(c);
                            }});
}

// Shows the switcher where it lives, inside a real sidebar. The hook gets the switcher and also
// the window, because dialogs are opened over the window and not over the narrow sidebar.
void addSwitcher(ScreenCatalog& catalog, const char* state, std::function<void(VaultSwitcher*, QWidget*)> after)
{
    catalog.add(ScreenState{QStringLiteral("vault_switcher"), QString::fromLatin1(state), QSize(720, 560),
                            [after](ScreenSample& sample) {
                                std::unique_ptr<rx::Container> own =
                                    sampleContainer(sample, SampleScan::allClear, false);
                                rx::Container& c = *own;
                                auto* sidebar = new DesktopSidebar(c, sample.window);
                                // Follows the sidebar for the same reason as in addPage: the
                                // sidebar has to be deleted while its container still exists.
                                new WatchtowerScreensSampleHolder(sample.window, std::move(own));
                                sidebar->setGeometry(0, 0, DesktopSidebar::kWidth, sample.window->height());
                                sidebar->show();
                                watchtowerScreensFlush(c);
                                VaultSwitcher* switcher = sidebar->findChild<VaultSwitcher*>();
                                // Tests both: the hook is empty for the "header" state, and
                                // findChild gives null when the sidebar has no switcher.
                                if (after && switcher)
                                    after(switcher, sample.window);
                                watchtowerScreensFlush(c);
                            }});
}

} // namespace

void registerWatchtowerScreens(ScreenCatalog& catalog)
{
    addPage(catalog, "skeleton", SampleScan::pending, false);
    addReportPage(catalog, "report", true);
    // Breach checks are off here and on in the state before, so the two pictures differ in more
    // than width. The empty braces skip the hook to reach the size.
    addReportPage(catalog, "report_narrow", false, {}, QSize(640, 900));
    addPage(catalog, "all_clear", SampleScan::allClear, false);
    addPage(catalog, "error", SampleScan::failing, false);
    addReportPage(catalog, "explainer", false, [](WatchtowerPage* page) {
        // What a click on the switch starts.
        page->breachToggle()->setFocus();
        // Detached, because the task may still be waiting for an answer when the hook returns. The
        // flush in addReportPage then brings up what it opens.
        runDetached(page->onHibpToggle(true), log::Logger(), QStringLiteral("screens: "));
    });

    addSwitcher(catalog, "header", {});
    addSwitcher(catalog, "menu", [](VaultSwitcher* s, QWidget*) {
        runDetached(s->showMenu(), log::Logger(), QStringLiteral("screens: "));
    });
    addSwitcher(catalog, "create_dialog", [](VaultSwitcher*, QWidget* window) {
        openVaultNameDialog(window, VaultNameDialogKind::create, QString(), {});
    });
    addSwitcher(catalog, "create_dialog_error", [](VaultSwitcher*, QWidget* window) {
        // The dialog is returned so that the hook can reach its input by object name. Emitting
        // submitted with an empty string takes the same path as Enter, and so brings up the
        // dialog's own error.
        SettingsDialog* d = openVaultNameDialog(window, VaultNameDialogKind::create, QString(), {});
        // Create pressed with the field empty.
        if (auto* input = d->findChild<ZavixInput*>(QStringLiteral("vaultNameInput")))
            emit input->submitted(QString());
    });
    addSwitcher(catalog, "rename_dialog", [](VaultSwitcher*, QWidget* window) {
        // Opens with an existing name, where the create states pass an empty one.
        openVaultNameDialog(window, VaultNameDialogKind::rename, QStringLiteral("Work"), {});
    });
    addSwitcher(catalog, "delete_confirm", [](VaultSwitcher* s, QWidget*) {
        // Asks to delete the current vault. The task runs detached, so it can go on waiting for
        // the answer while the picture is taken.
        runDetached(s->deleteVault(QStringLiteral("personal")), log::Logger(), QStringLiteral("screens: "));
    });

    // Covers no count, a single digit and three digits. The number goes into the state's name, as
    // in "count_120", so each value here must be unique.
    for (int count : {0, 7, 120}) {
        catalog.add(ScreenState{QStringLiteral("tab_bar"), QStringLiteral("count_%1").arg(count), QSize(390, 120),
                                [count](ScreenSample& sample) {
                                    // The picture with 7 also selects the security tab, while 0
                                    // and 120 keep home, so both selections are drawn without
                                    // extra states.
                                    auto* bar = new ZavixMobileTabBar(count == 7 ? MobileTab::security : MobileTab::home,
                                                                      {}, count, sample.window);
                                    // Places the bar at the bottom edge, as on a phone: its top is
                                    // the window height less the bar's own height, and it spans
                                    // the full width.
                                    bar->setGeometry(0, sample.window->height() - ZavixMobileTabBar::kHeight,
                                                     sample.window->width(), ZavixMobileTabBar::kHeight);
                                    bar->show();
                                }});
    }
}

} // namespace pelmora::ui
