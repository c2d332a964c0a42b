// The settings states of the screen renderer.
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/settings/macos_setup_page.h"
#include "vault_ui/settings/mcp_page.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/shell/main_shell.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"

#include <QScrollArea>
#include <QScrollBar>

#include <QPointer>

#include <functional>
#include <memory>

namespace pelmora::ui {

namespace {

void flush(rx::Container& container)
{
    if (auto* virtualTime = dynamic_cast<platform::VirtualScheduler*>(&container.scheduler()))
        virtualTime->flush();
}

// The page inside the shell, filling the sample window; `after` runs once it is built.
void addSettings(ScreenCatalog& catalog, const char* state, QSize size,
                 std::function<void(ScreenSample&, SettingsPage*)> after = {})
{
    catalog.add(ScreenState{QStringLiteral("settings"), QString::fromLatin1(state), size,
                            [after](ScreenSample& sample) {
                                // Both values are set before the page is made, so it is built with
                                // these fixed ones from its first reading on.
                                sample.container.set(launchAtLoginProvider, std::optional<bool>(true));
                                sample.container.set(registeredHotkeyLabelProvider,
                                                     std::optional<QString>(QStringLiteral("⌘⇧Space")));
                                auto* page = new SettingsPage(sample.container);
                                auto* shell = new MainShell(page, sample.container, sample.window);
                                shell->setGeometry(sample.window->rect());
                                shell->show();
                                // The page is loaded before `after` acts on it, and flushed again
                                // once it has, so a dialog or picker that `after` opens is
                                // finished in the picture.
                                flush(sample.container);
                                if (after)
                                    after(sample, page);
                                flush(sample.container);
                            }});
}

// Takes the same path as addSettings but sets no provider values: the page is built on the sample
// container as it is.
void addImportExport(ScreenCatalog& catalog, const char* state, QSize size,
                     std::function<void(ScreenSample&, ImportExportPage*)> after = {})
{
    catalog.add(ScreenState{QStringLiteral("import-export"), QString::fromLatin1(state), size,
                            [after](ScreenSample& sample) {
                                auto* page = new ImportExportPage(sample.container);
                                auto* shell = new MainShell(page, sample.container, sample.window);
                                shell->setGeometry(sample.window->rect());
                                shell->show();
                                flush(sample.container);
                                if (after)
                                    after(sample, page);
                                flush(sample.container);
                            }});
}

void addMcp(ScreenCatalog& catalog, const char* state, QSize size, std::function<void(McpPage*)> after = {})
{
    catalog.add(ScreenState{QStringLiteral("mcp"), QString::fromLatin1(state), size, [after](ScreenSample& sample) {
                                auto* page = new McpPage(sample.container);
                                auto* shell = new MainShell(page, sample.container, sample.window);
                                shell->setGeometry(sample.window->rect());
                                shell->show();
                                flush(sample.container);
                                if (after)
                                    after(page);
                                flush(sample.container);
                            }});
}

// What the set-up guide reads, fixed for one picture.
struct SetupScreenFacts {
    AutoFillState autoFill;
    BiometricCapability biometric;
    std::vector<BrowserStatus> browsers;
    std::optional<bool> launchAtLogin;
};

// The actions answer at once, with 0 or false where they return a value, and change nothing, so
// the state given at construction holds for the whole picture.
class SetupScreenAutoFill final : public AutoFillService {
public:
    explicit SetupScreenAutoFill(AutoFillState state) : state_(state) {}
    QCoro::Task<AutoFillState> state() override { co_return state_; }
    QCoro::Task<int> registerItems(VaultItemList) override { co_return 0; }
    QCoro::Task<bool> openEnableSettings() override { co_return false; }
    QCoro::Task<void> clear() override { co_return; }

private:
    AutoFillState state_;
};

// Reports the given capability for any argument. Enabling is refused and unlocking fails at once,
// so a press on the page cannot change the capability shown.
class SetupScreenBiometric final : public BiometricService {
public:
    explicit SetupScreenBiometric(BiometricCapability capability) : capability_(capability) {}
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override { co_return capability_; }
    QCoro::Task<bool> enable() override { co_return false; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::failed; }
    QCoro::Task<bool> verify(QString) override { co_return false; }

private:
    BiometricCapability capability_;
};

// A free function with the completer as a by-value parameter, because a coroutine copies its
// parameters into its frame. A lambda that awaited its own capture would read it through the
// lambda object, which may be gone by the time the wait ends.
QCoro::Task<ExtensionSetupResult> setupScreenInstalling(async::Completer<ExtensionSetupResult> installing)
{
    const ExtensionSetupResult result = co_await installing;
    co_return result;
}

// The page stands on its own container, made with the picture's facts and
// gone with the window.
class SetupScreenHolder : public QObject {
public:
    // Takes just a scheduler and no base container, so services without an override here are not
    // the sample's.
    SetupScreenHolder(platform::Scheduler& scheduler, const SetupScreenFacts& facts, QObject* parent)
        : QObject(parent),
          container(scheduler,
                    {rx::overrideWithValue(autoFillServiceProvider, std::shared_ptr<AutoFillService>(
                                                                        std::make_shared<SetupScreenAutoFill>(facts.autoFill))),
                     rx::overrideWithValue(biometricServiceProvider,
                                           std::shared_ptr<BiometricService>(
                                               std::make_shared<SetupScreenBiometric>(facts.biometric))),
                     rx::overrideWithValue(browserStatusesProvider, facts.browsers),
                     // The picture shows the channel while it is being set up.
                     rx::overrideWithValue(installExtensionManifestsProvider,
                                           InstallExtensionManifests(
                                               [waiting = installing] { return setupScreenInstalling(waiting); }))})
    {
        // Set once the container exists, since this is a value and not an override. The page has
        // to be made after it, which holds because the caller builds the page on a finished
        // holder.
        container.set(launchAtLoginProvider, facts.launchAtLogin);
    }
    // The holder is added to the window before the shell, and Qt deletes children in the order
    // they were added. Left to that, the container would go while the page inside the shell still
    // reads it, so the page is deleted here first.
    ~SetupScreenHolder() override
    {
        delete page;
        // Ends an install still waiting, as in the `busy` state, after the page is gone and before
        // the container is.
        installing.complete(ExtensionSetupResult{});
    }

    // Declared before the container, as members are initialised in that order and the container's
    // override captures a copy of it. The copies share one result, so completing this one ends a
    // wait on the captured one.
    async::Completer<ExtensionSetupResult> installing;

    rx::Container container;
    QPointer<QWidget> page;
};

void addSetupGuide(ScreenCatalog& catalog, const char* state, QSize size, SetupScreenFacts facts,
                   std::function<void(MacosSetupPage*)> after = {})
{
    catalog.add(ScreenState{QStringLiteral("setup-guide"), QString::fromLatin1(state), size,
                            [facts, after](ScreenSample& sample) {
                                auto* holder = new SetupScreenHolder(sample.container.scheduler(), facts, sample.window);
                                auto* page = new MacosSetupPage(holder->container);
                                holder->page = page;
                                // Two containers meet here: the page reads the holder's facts,
                                // while the shell round it reads the sample services. They share
                                // one scheduler, so a flush through either drives both.
                                auto* shell = new MainShell(page, sample.container, sample.window);
                                shell->setGeometry(sample.window->rect());
                                shell->show();
                                flush(holder->container);
                                if (after)
                                    after(page);
                                flush(holder->container);
                            }});
}

// The maximum depends on the laid-out content, so call this from an `after` callback, when the
// page has been shown and flushed. Without the named scroll area it does nothing.
void scrollToEnd(SettingsPage* page)
{
    if (auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("settingsScroll")))
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
}

} // namespace

void registerSettingsScreens(ScreenCatalog& catalog)
{
    const QSize desktop(1280, 860);
    addSettings(catalog, "page", desktop);
    addSettings(catalog, "page-end", desktop, [](ScreenSample&, SettingsPage* page) { scrollToEnd(page); });
    addSettings(catalog, "picker-theme", desktop, [](ScreenSample&, SettingsPage* page) { page->pickTheme(); });
    addSettings(catalog, "picker-language", desktop, [](ScreenSample&, SettingsPage* page) { page->pickLocale(); });
    addSettings(catalog, "picker-auto-lock", desktop, [](ScreenSample&, SettingsPage* page) { page->pickAutoLock(); });
    addSettings(catalog, "picker-clipboard", desktop,
                [](ScreenSample&, SettingsPage* page) { page->pickClipboardSeconds(); });
    addSettings(catalog, "picker-hotkey", desktop, [](ScreenSample&, SettingsPage* page) {
        // Scrolled first, so the end of the page is what lies behind the picker.
        scrollToEnd(page);
        page->pickHotkey();
    });
    // A window too short for the nine hotkey values: they scroll inside the sheet.
    addSettings(catalog, "picker-hotkey-short", QSize(1280, 520), [](ScreenSample&, SettingsPage* page) {
        page->pickHotkey();
    });
    // The phone states use the same SettingsPage and shell as the desktop ones; only the window
    // size differs.
    const QSize phone(390, 760);
    addSettings(catalog, "picker-hotkey-phone", phone, [](ScreenSample&, SettingsPage* page) { page->pickHotkey(); });
    addSettings(catalog, "picker-auto-lock-phone", phone, [](ScreenSample&, SettingsPage* page) { page->pickAutoLock(); });
    addSettings(catalog, "cli", desktop, [](ScreenSample&, SettingsPage* page) { page->showCliSetup(); });
    addSettings(catalog, "about", desktop, [](ScreenSample&, SettingsPage* page) { page->showAbout(); });
    addSettings(catalog, "shortcuts", desktop, [](ScreenSample&, SettingsPage* page) { page->showShortcutsDialog(); });
    addSettings(catalog, "change-master-password", desktop,
                [](ScreenSample&, SettingsPage* page) { page->showChangeMasterPasswordDialog(); });
    // The renderer has no command-line tool beside it: the page shows the derived path and its warning.
    addMcp(catalog, "page", desktop);
    // scrollToEnd takes a SettingsPage and looks for that page's scroll area by name, so the MCP
    // page repeats the step with its own.
    addMcp(catalog, "page-end", desktop, [](McpPage* page) {
        if (auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("mcpScroll")))
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
    // Linux as it is: no system AutoFill, no Touch ID; two browsers, one
    // with the local channel; launch at login through the desktop's autostart.
    const std::vector<BrowserStatus> twoBrowsers{{BrowserKind::chrome, true, false}, {BrowserKind::safari, false, false},
                                                 {BrowserKind::firefox, true, true}};
    // The browser flags are whether it is here and whether it has the channel: in the list above
    // Firefox is here with it, Chrome is here without it and Safari is absent.
    addSetupGuide(catalog, "linux", desktop,
                  {AutoFillState{false, false, false}, BiometricCapability{}, twoBrowsers, std::optional<bool>(false)});
    addSetupGuide(catalog, "linux-ready", desktop,
                  {AutoFillState{false, false, false}, BiometricCapability{},
                   {{BrowserKind::firefox, true, true}}, std::optional<bool>(true)});
    // Touch ID is on the device, but its last flag, enabled for this vault, is false. Launch at
    // login has no value at all, unlike the plain false of `linux`.
    addSetupGuide(catalog, "pending", desktop,
                  {AutoFillState{false, true, true}, BiometricCapability{true, true, false}, twoBrowsers, std::nullopt});
    // The facts are those of `pending`. The press starts an install that waits on the holder's
    // completer, so it is still under way when the builder ends and the page stays busy.
    addSetupGuide(catalog, "busy", desktop,
                  {AutoFillState{false, true, true}, BiometricCapability{true, true, false}, twoBrowsers, std::nullopt},
                  [](MacosSetupPage* page) { page->setupExtension(); });
    // Every flag given here is true, so no step of the guide is left open.
    addSetupGuide(catalog, "all-set", desktop,
                  {AutoFillState{true, true, true}, BiometricCapability{true, true, true},
                   {{BrowserKind::chrome, true, true}, {BrowserKind::brave, true, true}}, std::optional<bool>(true)});
    addImportExport(catalog, "page", desktop);
    addImportExport(catalog, "details", desktop, [](ScreenSample&, ImportExportPage* page) {
        QStringList messages;
        // Runs from 1 to 53 inclusive, giving 53 lines, in English `Row 1` to `Row 53`. pick
        // chooses the wording first, then arg puts the number into it.
        for (int i = 1; i <= 53; ++i)
            messages << pick(page, QStringLiteral("Row %1: no URL or title, skipped"), QStringLiteral("第 %1 行:没有网址或标题,已跳过")).arg(i);
        page->showErrorsDialog(pick(page, QStringLiteral("LastPass skipped details"), QStringLiteral("LastPass 导入跳过明细")),
                               messages);
    });
    addImportExport(catalog, "emergency-kit-confirm", desktop,
                    [](ScreenSample&, ImportExportPage* page) { page->saveEmergencyKit(); });
    addImportExport(catalog, "plain-csv-confirm", desktop,
                    [](ScreenSample&, ImportExportPage* page) { page->exportPlainCsv(); });
    addSettings(catalog, "change-master-password-error", desktop, [](ScreenSample&, SettingsPage* page) {
        // The dialog is filled in and marked by hand, without submitting it, so the picture does
        // not depend on the dialog's own password check.
        SettingsDialog* d = page->showChangeMasterPasswordDialog();
        // The fields are found by object name, so the names used here have to stay in step with
        // the dialog's.
        d->findChild<ZavixInput*>(QStringLiteral("current"))->setText(QStringLiteral("old"));
        d->findChild<ZavixInput*>(QStringLiteral("new"))->setText(QStringLiteral("new"));
        auto* error = d->findChild<ZavixLabel*>(QStringLiteral("error"));
        error->setText(pick(page, QStringLiteral("The two new passwords do not match"), QStringLiteral("两次新密码不一致")));
        error->show();
        // Comes last, because the text and the shown label change the room the dialog needs;
        // fitted any earlier, it would be sized without them.
        d->refit();
    });
}

} // namespace pelmora::ui
