/*
 * Starts the two UI instances, "main" and "qa", in windows the host provides. Both go through
 * guarded, which creates a UiInstance, runs runMain or runQa on it and returns the instance, or
 * null after a failure. A run initialises the bridge, opens the preferences, collects the provider
 * overrides, builds the container from them and only then creates the view that reads it.
 * ProcessShared links the instances through one usage service and a list of clipboard services. At
 * quit, letQuitWorkFinish turns the event loop until the core calls have settled.
 */
#include "pelmora/app/entry_points.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/usage_stats_service.h"
#include "design_system/components/guarded_call.h"
#include "pelmora/app/ffi_overrides.h"
#include "pelmora/app/lifecycle_coordinator.h"
#include "pelmora/app/pelmora_app_view.h"
#include "pelmora/app/qa_panel_app.h"
#include "pelmora/app/startup_probes.h"
#include "pelmora/bridge_generated/api/app.h"
#include "pelmora/bridge_generated/api/native.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/services/ffi_vault_loader.h"
#include "platform/async/failure_of.h"
#include "platform/channels/method_channel.h"
#include "platform/log/error_text.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/bootstrap_page.h"

#include <QMainWindow>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace pelmora {

namespace {

// These become the endpoints' instance names. A name stays taken while its UiInstance lives, so a
// failed start has to destroy its instance before another try.
const QString kMainInstance = QStringLiteral("main");
const QString kQaInstance = QStringLiteral("qa");

std::shared_ptr<PreferenceStore> openStore(const EntryContext& context)
{
    return context.openPreferences ? context.openPreferences() : PreferenceStore::openDefault();
}

// Hands out plain pointers to the instance's bridge and endpoint and to the host's objects.
// Services built from it must therefore end before the instance's members do, which is why the
// destructor resets the container by hand.
ServiceContext serviceContext(UiInstance& instance, const EntryContext& context)
{
    ServiceContext out;
    out.bridge = &instance.bridge();
    out.endpoint = &instance.endpoint();
    out.lifecycle = context.lifecycle;
    out.clipboard = context.clipboard;
    out.logger = instance.logger();
    return out;
}

// The onboarding pages' window-mode requests, over the host window channel;
// a missing channel or a host error changes nothing.
ui::WindowModeSender windowModeSender(channels::Endpoint& endpoint)
{
    const channels::MethodChannel channel(endpoint, QStringLiteral("cn.lumotek.pelmora.window"));
    return [channel](const QString& mode) {
        // The channel and the arguments are parameters, not captures: a coroutine copies its
        // parameters into its own frame, so the detached call still has them after this closure is
        // gone.
        auto send = [](channels::MethodChannel ch, QVariantMap args) -> QCoro::Task<void> {
            try {
                QCoro::Task<QVariant> call = ch.invokeMethod(QStringLiteral("setMode"), args);
                co_await call;
            } catch (...) {
            }
        };
        runDetached(send(channel, QVariantMap{{QStringLiteral("mode"), mode}}), log::Logger(), QString());
    };
}

// Selects the saved vault; one that cannot be selected gives way to
// "default", which is written back even if it cannot be selected either.
QCoro::Task<void> selectSavedVault(bridge::ZavixBridge& bridge, PreferencesService& preferences, log::Logger logger)
{
    // A catch block cannot contain co_await, so this flag carries the outcome out to where the
    // fallback can be awaited.
    bool selected = false;
    try {
        QCoro::Task<void> select = bridge::setActiveVault(bridge, preferences.activeVaultId().toStdString());
        co_await select;
        selected = true;
    } catch (...) {
        logger(QStringLiteral("saved vault could not be selected: ") + log::errorText(std::current_exception()));
    }
    if (selected)
        co_return;
    try {
        // Saving and selecting "default" have separate try blocks, so a failed write still leads
        // to the attempt to select it.
        QCoro::Task<void> write = preferences.setActiveVaultId(QStringLiteral("default"));
        co_await write;
    } catch (...) {
        logger(QStringLiteral("saving the active vault failed: ") + log::errorText(std::current_exception()));
    }
    try {
        QCoro::Task<void> fallback = bridge::setActiveVault(bridge, "default");
        co_await fallback;
    } catch (...) {
        // Start-up goes on either way; the screens find the state themselves.
    }
}

QCoro::Task<void> runMain(UiInstance* instance, EntryContext context)
{
    const log::Logger logger = instance->logger();
    bridge::ZavixBridge& bridge = instance->bridge();

    // Comes before every other bridge call. An exception from here or from the ping is not caught
    // in this function; it ends the start-up and guarded turns it into a null instance.
    QCoro::Task<void> init = bridge.init(context.library ? *context.library : bridge::CoreLibrary::process());
    co_await init;
    QCoro::Task<std::string> ping = bridge::ping(bridge);
    const std::string reply = co_await ping;
    logger(QStringLiteral("FFI ping: ") + QString::fromStdString(reply));

    auto bridgeService = std::make_shared<BridgeService>();
    bridgeService->init();

    // The failure is taken as a value and only logged, so start-up goes on without the socket.
    const std::exception_ptr socketFailure = co_await async::failureOf(
        [&] { return bridge::startNativeSocket(bridge); });
    if (socketFailure)
        logger(QStringLiteral("boot-time native socket start failed: ") + log::errorText(socketFailure));

    const std::shared_ptr<PreferenceStore> store = openStore(context);
    auto preferences = std::make_shared<PreferencesService>(store);
    std::shared_ptr<UsageStatsService> usageStats = context.shared->usageStats(store);

    // Awaited to its end, so the probes below run after the saved vault or its fallback has been
    // tried.
    QCoro::Task<void> select = selectSavedVault(bridge, *preferences, logger);
    co_await select;

    QCoro::Task<bool> vaultProbe = detectExistingVault(bridge, logger);
    const bool hasVault = co_await vaultProbe;
    QCoro::Task<bool> accountProbe = detectExistingAccount(bridge, logger);
    const bool hasAccount = co_await accountProbe;

    std::vector<rx::Override> overrides =
        buildFfiOverrides(hasVault, preferences, usageStats, serviceContext(*instance, context), hasAccount);
    overrides.push_back(rx::overrideWithValue(bridgeServiceProvider, bridgeService));
    overrides.push_back(rx::overrideWithValue(ui::windowModeSenderProvider, windowModeSender(instance->endpoint())));
    overrides.push_back(
        rx::overrideWithValue(ui::icloudContainerProbeProvider, ui::icloudContainerProbeOver(instance->endpoint())));
    // The lambda asks the shared list each time it is called, so a panel started after the main
    // window is included. Its copy of the pointer also keeps ProcessShared alive.
    overrides.push_back(rx::overrideWithValue(
        lockedClipboardsProvider, LockedClipboards([shared = context.shared] { return shared->clipboards(); })));
    for (const rx::Override& extra : context.extraOverrides)
        overrides.push_back(extra);
    rx::Container& container = instance->makeContainer(std::move(overrides));
    // Registered before the view is created, so the service is already in the shared list when the
    // view first runs.
    context.shared->addClipboard(container.read(clipboardSecurityServiceProvider));
    instance->setView(new PelmoraApp(container, bridge, instance->endpoint(), instance->window()));
}

QCoro::Task<void> runQa(UiInstance* instance, EntryContext context)
{
    const log::Logger logger = instance->logger();
    bridge::ZavixBridge& bridge = instance->bridge();

    QCoro::Task<void> init = bridge.init(context.library ? *context.library : bridge::CoreLibrary::process());
    co_await init;

    const std::shared_ptr<PreferenceStore> store = openStore(context);
    auto preferences = std::make_shared<PreferencesService>(store);
    std::shared_ptr<UsageStatsService> usageStats = context.shared->usageStats(store);

    // Asked once, before the container exists, to give isUnlockedProvider its value below.
    QCoro::Task<bool> asked = bridge::isUnlocked(bridge);
    const bool unlocked = co_await asked;

    // The true stands where runMain passes the result of its vault probe; the panel runs no probes
    // and selects no vault.
    std::vector<rx::Override> overrides =
        buildFfiOverrides(true, preferences, usageStats, serviceContext(*instance, context));
    overrides.push_back(rx::overrideWithValue(isUnlockedProvider, unlocked));
    // The lambdas below copy the channel and the logger, because these locals end with the
    // coroutine while the overrides live on in the container.
    const channels::MethodChannel channel(instance->endpoint(), QString::fromLatin1(kQaPanelChannel));
    overrides.push_back(rx::overrideWithValue(
        qaOpenMainAppProvider, OpenMainApp([channel, logger](std::optional<QString> editItemId) {
            return qaOpenMainApp(channel, logger, std::move(editItemId));
        })));
    overrides.push_back(rx::overrideWithValue(
        qaSetPinnedProvider, SetPinned([channel, logger](bool pinned) { qaSetPinned(channel, logger, pinned); })));
    for (const rx::Override& extra : context.extraOverrides)
        overrides.push_back(extra);
    rx::Container& container = instance->makeContainer(std::move(overrides));
    // A lock made in the main window empties what the panel copied.
    context.shared->addClipboard(container.read(clipboardSecurityServiceProvider));
    instance->setView(new QaPanelApp(container, bridge, instance->endpoint(), logger, instance->window()));
}

using StartUp = QCoro::Task<void> (*)(UiInstance*, EntryContext);

// A failed start-up is logged and shows nothing; the host decides what then.
QCoro::Task<std::unique_ptr<UiInstance>> guarded(StartUp run, QString instanceName, QString prefix,
                                                 EntryContext context)
{
    // Filled in on this function's own copy of the context. An instance started this way shares
    // its usage service and clipboard list with no other.
    if (!context.shared)
        context.shared = std::make_shared<ProcessShared>();
    // The constructor dereferences context.hub, so the host must have set it; the window may be
    // null. This frame owns the instance while the run works on a plain pointer to it.
    auto instance = std::make_unique<UiInstance>(instanceName, prefix, context);
    const std::exception_ptr failure = co_await async::failureOf([&] { return run(instance.get(), context); });
    if (!failure)
        co_return std::move(instance);
    instance->logger()(QStringLiteral("start-up failed: ") + log::errorText(failure));
    // Gone at once, so the instance's channel name is free for another try.
    instance.reset();
    co_return std::unique_ptr<UiInstance>();
}

} // namespace

// ---- ProcessShared

std::shared_ptr<UsageStatsService> ProcessShared::usageStats(const std::shared_ptr<PreferenceStore>& store)
{
    // The store matters only on the first call. Whichever instance starts first supplies it, and
    // the store the second one passes is not used for statistics.
    if (!usageStats_)
        usageStats_ = UsageStatsService::load(store, scheduler_);
    return usageStats_;
}

void ProcessShared::addClipboard(const std::shared_ptr<ClipboardSecurityService>& service)
{
    // Clears the entries of ended instances, so repeated starts do not make the list grow.
    std::erase_if(clipboards_, [](const std::weak_ptr<ClipboardSecurityService>& s) { return s.expired(); });
    clipboards_.push_back(service);
}

std::vector<std::shared_ptr<ClipboardSecurityService>> ProcessShared::clipboards() const
{
    std::vector<std::shared_ptr<ClipboardSecurityService>> out;
    for (const std::weak_ptr<ClipboardSecurityService>& s : clipboards_) {
        // lock() gives null for a service that is gone. The ones returned are strong references,
        // so they stay alive while the caller works through the list.
        if (std::shared_ptr<ClipboardSecurityService> service = s.lock())
            out.push_back(std::move(service));
    }
    return out;
}

// ---- UiInstance

UiInstance::UiInstance(QString instance, QString logPrefix, const EntryContext& context)
    : logger_(std::move(logPrefix), context.logSink), endpoint_(*context.hub, std::move(instance)),
      window_(context.window)
{
    if (window_) {
        componentLog_ = new ComponentLog(logger_, window_);
        componentLog_->attach(window_);
    }
}

UiInstance::~UiInstance()
{
    // The view's widgets watch the container and its services reach the
    // bridge and the endpoint: the view goes first.
    delete view_.data();
    // Explicit, because the services in it hold pointers to the bridge and the endpoint and must
    // be gone before those members are destroyed.
    container_.reset();
    // The window belongs to the host and may outlive the instance, so the log attached to it is
    // removed here.
    delete componentLog_.data();
}

rx::Container& UiInstance::makeContainer(std::vector<rx::Override> overrides)
{
    container_ = std::make_unique<rx::Container>(scheduler_, std::move(overrides));
    // The error sink captures a copy of the logger instead of this instance.
    const log::Logger logger = logger_;
    container_->setErrorSink([logger](const QString& message) { logger(message); });
    return *container_;
}

void UiInstance::setView(QWidget* view)
{
    // Stored before the early return, so the destructor deletes the view even when there is no
    // window to put it in.
    view_ = view;
    if (!window_ || !view)
        return;
    // A QMainWindow manages its own layout, so the view goes in as the central widget instead.
    if (auto* main = qobject_cast<QMainWindow*>(window_.data())) {
        main->setCentralWidget(view);
        return;
    }
    // A layout that is already there is reused, since a widget can have only one.
    auto* layout = window_->layout();
    if (!layout) {
        layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(view);
}

// Counts the open calls after each short turn of the event loop and returns after three quiet
// turns in a row. With counts of 1, 0, 0, 1, 0, 0, 0 the quiet turns run 0, 1, 2, 0, 1, 2, 3, and
// it returns at the last. The bound is tested only between turns, so the wait can overrun it
// slightly; a bound of zero returns at once. Null instances count as no calls.
void letQuitWorkFinish(const std::vector<UiInstance*>& instances, std::chrono::milliseconds bound)
{
    QElapsedTimer elapsed;
    elapsed.start();
    int quietTurns = 0;
    while (elapsed.elapsed() < bound.count()) {
        // A nested loop, so replies, timers and other events are handled during the wait. The
        // timer ends each turn after about 2 ms even when nothing happens.
        QEventLoop turn;
        QTimer::singleShot(2, &turn, &QEventLoop::quit);
        turn.exec();
        int waiting = 0;
        for (UiInstance* instance : instances)
            waiting += instance ? instance->bridge().callsInFlight() : 0;
        // Added once per turn, outside the loop over the instances, because the count is not tied
        // to one of them.
        waiting += vaultListBuildsRunning();
        // A reply's continuation may send the next call: quiet for a few turns.
        quietTurns = waiting == 0 ? quietTurns + 1 : 0;
        if (quietTurns >= 3)
            return;
    }
}

// ---- Entry points

QCoro::Task<std::unique_ptr<UiInstance>> main(EntryContext context)
{
    return guarded(&runMain, kMainInstance, QString::fromLatin1(log::kMainPrefix), std::move(context));
}

QCoro::Task<std::unique_ptr<UiInstance>> qaPanelMain(EntryContext context)
{
    return guarded(&runQa, kQaInstance, QString::fromLatin1(log::kQaPrefix), std::move(context));
}

QCoro::Task<std::unique_ptr<UiInstance>> qaMain(EntryContext context)
{
    // Only another name for qaPanelMain: both start the same panel instance, under the same
    // instance name.
    return qaPanelMain(std::move(context));
}

} // namespace pelmora
