#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/channels/method_channel.h"
#include "platform/clock/scheduler.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QClipboard;

namespace pelmora {

class AppLifecycle;
class ClipboardSecurityService;
class ComponentLog;
class PreferenceStore;
class UsageStatsService;

// What the two UI instances of the process share besides the vault core and
// the host: one usage store, so neither overwrites the uses the other
// recorded, and the list of their clipboard services, so a lock empties a
// secret whichever copied it. Made by the host before either instance, kept
// until both are gone.
class ProcessShared {
public:
    ProcessShared() = default;
    ProcessShared(const ProcessShared&) = delete;
    ProcessShared& operator=(const ProcessShared&) = delete;

    // Loads the statistics from `store` the first time; the same service afterwards.
    std::shared_ptr<UsageStatsService> usageStats(const std::shared_ptr<PreferenceStore>& store);

    // An instance's clipboard service, kept only as long as its instance.
    void addClipboard(const std::shared_ptr<ClipboardSecurityService>& service);
    // Those of the instances still running.
    std::vector<std::shared_ptr<ClipboardSecurityService>> clipboards() const;

private:
    platform::QtScheduler scheduler_;
    std::shared_ptr<UsageStatsService> usageStats_;
    std::vector<std::weak_ptr<ClipboardSecurityService>> clipboards_;
};

// What the host hands to an entry point.
struct EntryContext {
    channels::ChannelHub* hub = nullptr;
    // The window the instance fills; the host shows or hides it.
    QWidget* window = nullptr;
    QClipboard* clipboard = nullptr;
    // The main window's lifecycle as the host reports it; none for the panel.
    AppLifecycle* lifecycle = nullptr;
    std::shared_ptr<ProcessShared> shared;
    // Where the vault core's entry points are found; the process's own symbols when unset.
    std::optional<bridge::CoreLibrary> library;
    // Opens the instance's preference store; the user's settings file when unset.
    std::function<std::shared_ptr<PreferenceStore>()> openPreferences;
    // Where the instance's log lines go; the debug console when unset.
    log::Logger::Sink logSink;
    // Added after the entry point's own overrides (tests: the save dialog);
    // each must name a provider the entry point leaves alone.
    std::vector<rx::Override> extraOverrides;
};

// One running UI instance: its scheduler, channel endpoint, bridge client,
// provider container and the root view inside the host's window. Lives as
// long as the host keeps it; destroying it removes the view first, then the
// container, the bridge and the endpoint.
class UiInstance {
public:
    UiInstance(QString instance, QString logPrefix, const EntryContext& context);
    ~UiInstance();
    UiInstance(const UiInstance&) = delete;
    UiInstance& operator=(const UiInstance&) = delete;

    const log::Logger& logger() const { return logger_; }
    platform::Scheduler& scheduler() { return scheduler_; }
    channels::Endpoint& endpoint() { return endpoint_; }
    bridge::ZavixBridge& bridge() { return bridge_; }
    QWidget* window() const { return window_; }
    // Both exist once start-up has finished.
    rx::Container& container() { return *container_; }
    QWidget* view() const { return view_; }

    // Builds the container over these overrides.
    rx::Container& makeContainer(std::vector<rx::Override> overrides);
    // Puts the root view into the window, filling it.
    void setView(QWidget* view);

private:
    log::Logger logger_;
    platform::QtScheduler scheduler_;
    channels::Endpoint endpoint_;
    bridge::ZavixBridge bridge_;
    QPointer<QWidget> window_;
    QPointer<ComponentLog> componentLog_;
    std::unique_ptr<rx::Container> container_;
    QPointer<QWidget> view_;
};

// At quit, before the instances go: what the quit set going (the lock and
// what follows it) runs to its end, so no call to the core is cut off and
// nothing fails. Returns once no instance has had a call out for a few turns
// of the event loop, or after `bound`.
void letQuitWorkFinish(const std::vector<UiInstance*>& instances, std::chrono::milliseconds bound);

// The main window's instance: bridge, ping, socket, preferences, the saved
// vault, the two probes, then the top-level view. Null when start-up failed
// (logged; nothing is shown).
QCoro::Task<std::unique_ptr<UiInstance>> main(EntryContext context);

// The quick-access panel's instance (qaPanelMain). Null when start-up failed.
QCoro::Task<std::unique_ptr<UiInstance>> qaMain(EntryContext context);
QCoro::Task<std::unique_ptr<UiInstance>> qaPanelMain(EntryContext context);

} // namespace pelmora
