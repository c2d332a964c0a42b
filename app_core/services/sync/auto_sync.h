#pragma once

#include "platform/clock/scheduler.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pelmora {

// A running recursive watch of one directory; destroying it stops it.
class DirectoryWatch {
public:
    virtual ~DirectoryWatch() = default;
};

// Starting a watch failed for a file-system reason: the coordinator polls instead.
class DirectoryWatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts watching path (recursively, every kind of event); onEvent gets each
// changed path. Throws DirectoryWatchError when the watch cannot start.
using DirectoryWatchFactory =
    std::function<std::unique_ptr<DirectoryWatch>(const QString& path, std::function<void(const QString&)> onEvent)>;

// The platform's watch: inotify on a socket notifier of the calling thread's
// event loop, following new subdirectories; a queue overflow reports a path
// containing "/items/" so the coordinator still runs.
DirectoryWatchFactory platformDirectoryWatch();

// Runs the vault core's sync in the background: 4 s after the last change,
// at start and on every return to the foreground (at most once a minute),
// when a watched sync folder changes, and otherwise on a 5-minute poll. Never
// two runs at once; triggers during a run coalesce into one more run.
class AutoSyncCoordinator {
public:
    static constexpr qint64 kDebounceMs = 4000;
    static constexpr qint64 kThrottleMs = 60'000;
    static constexpr qint64 kPollMs = 300'000;

    // Inert: schedules nothing (placeholders and tests that only count calls).
    AutoSyncCoordinator() = default;
    // The container must outlive the coordinator. Without a watch factory
    // every backend is polled.
    explicit AutoSyncCoordinator(rx::Container& container, DirectoryWatchFactory watchFactory = {});
    virtual ~AutoSyncCoordinator();
    AutoSyncCoordinator(const AutoSyncCoordinator&) = delete;
    AutoSyncCoordinator& operator=(const AutoSyncCoordinator&) = delete;

    // Restarts the debounce after which one run happens.
    virtual void schedule();
    // A run unless the last completed one is less than a minute old.
    QCoro::Task<> runNowThrottled();
    // A directory watch for "local_folder" and "icloud" with an existing
    // folder, else a poll while a backend is given, else nothing.
    void attachRemoteWatch(const std::optional<QString>& path, const std::optional<QString>& backend);
    void dispose();

    bool watching() const { return watch_ != nullptr; }
    bool polling() const { return polling_; }
    const QString& watchedPath() const { return watchedPath_; }

private:
    QCoro::Task<> run(qint64 minGapMs);
    void armPoll();

    rx::Container* container_ = nullptr;
    DirectoryWatchFactory watchFactory_;
    platform::TimerHandle debounce_;
    platform::TimerHandle poll_;
    bool polling_ = false;
    std::unique_ptr<DirectoryWatch> watch_;
    QString watchedPath_;
    bool running_ = false;
    bool rerun_ = false;
    std::optional<qint64> lastRunMs_;
    // A run waiting for the core holds it weakly: gone, the coordinator is
    // gone. Timers and the watch are members and end with it.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// The one coordinator of the UI instance; the entry point installs the real
// one (with the platform's directory watch).
inline const rx::Provider<std::shared_ptr<AutoSyncCoordinator>> autoSyncProvider{
    [](rx::Ref&) { return std::make_shared<AutoSyncCoordinator>(); }, "autoSyncProvider"};

} // namespace pelmora
