#pragma once

#include "pelmora/app/activity_filter.h"
#include "pelmora/app/cli_confirm.h"

#include "platform/clock/scheduler.h"
#include "platform/log/logger.h"
#include "platform/rx/provider.h"
#include "platform/rx/subscription.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace pelmora::channels {
class Endpoint;
}
namespace pelmora::rx {
class Container;
}

namespace pelmora {

class ClipboardSecurityService;
class ConfirmDialog;
class FfiVaultService;
class SecureInputBridge;
class SecureInputService;

// The clipboard services a lock empties. The entry point installs those of
// every UI instance of the process: the quick-access panel copies through a
// service of its own and has no lock handling, so a lock made in the main
// window must empty what the panel copied too. Unset: the window's own only.
using LockedClipboards = std::function<std::vector<std::shared_ptr<ClipboardSecurityService>>()>;
inline const rx::Provider<LockedClipboards> lockedClipboardsProvider{[](rx::Ref&) { return LockedClipboards(); },
                                                                     "lockedClipboardsProvider"};

// The vault-core calls the coordinator makes; FfiCoordinatorCore over the
// bridge, fakes in tests.
struct CoordinatorCore {
    virtual ~CoordinatorCore() = default;
    virtual QCoro::Task<void> pushLockState(bool unlocked) = 0;
    virtual QCoro::Task<quint32> purgeExpiredTrash() = 0;
    virtual QCoro::Task<quint32> backfillItemHosts() = 0;
    virtual QCoro::Task<quint32> backfillItemCreatedAt() = 0;
    virtual QCoro::Task<std::optional<CliConfirmRequest>> pollPendingCliConfirm() = 0;
    virtual QCoro::Task<void> resolveCliConfirm(quint64 id, bool approved) = 0;
    // Denies it, and every later write of the same requester until the lock.
    virtual QCoro::Task<void> denyCliConfirmUntilLock(quint64 id) = 0;
    // False once the request no longer waits (expired, or its asker left).
    virtual QCoro::Task<bool> cliConfirmWaiting(quint64 id) = 0;
};

// The lifecycle hub of the main window. After the first frame it wires the
// services that need a live interface and from then on turns every change of
// isUnlockedProvider into the unlock or lock side effects, keeps the host
// window mode in step, debounces AutoFill registration, schedules the
// password-health scan and confirms the command-line tool's writes. It never
// decides to lock by itself.
class LifecycleCoordinator : public QObject {
    Q_OBJECT
public:
    LifecycleCoordinator(rx::Container& container, std::shared_ptr<CoordinatorCore> core,
                         channels::Endpoint& endpoint, std::function<QWidget*()> navigatorContext,
                         QObject* parent = nullptr);
    ~LifecycleCoordinator() override;

    // Wires everything once; later calls do nothing.
    void onFirstFrame();

    // Locks from a user action: clears the flag (so every lock effect runs),
    // then asks the core; a core that fails is logged and shown, and the app
    // stays locked.
    QCoro::Task<void> lockNow();

    // For tests and diagnostics.
    bool cliConfirmPollActive() const { return cliPoll_.isActive(); }
    bool cliConfirmDialogOpen() const { return cliDialogOpen_; }
    ConfirmDialog* openCliConfirmDialog() const;
    bool watchtowerScheduleActive() const { return watchtowerSub_.isActive() || watchtowerFirstScan_.isActive(); }

    static constexpr qint64 kCliPollMs = 500;
    static constexpr qint64 kReloadAfterApprovalMs = 500;
    // Allow takes no click or key this long after the dialog opens.
    static constexpr qint64 kCliAllowArmMs = 1000;
    static constexpr qint64 kAutofillDebounceMs = 500;
    static constexpr qint64 kAutofillAfterUnlockMs = 1000;
    static constexpr qint64 kWatchtowerFirstScanMs = 5000;
    static constexpr qint64 kWatchtowerPeriodMs = 1'800'000;

private:
    void wire();
    void onUnlocked();
    // The purge, the back-fills and the autofill registration of an unlock,
    // once its list has answered.
    void startAfterList();
    void onLocked();
    void sendWindowMode(bool unlocked);
    void installBiometricTexts();
    void installSecureInput();
    void showHotkeyNotice(const QString& label);
    void showMutationFailure();
    // After an unlock: an editor the lock closed lost its changes.
    void showDraftDiscardedNotice();

    void scheduleAutofillSync();
    // Arms the first scan at unlock; it runs once both its 5 s have passed
    // and the list has answered.
    void startWatchtowerSchedule();
    void listAnsweredForWatchtower();
    void firstScanIfReady();
    void stopWatchtowerSchedule();
    void armWatchtowerPeriod();
    void rescanIfUnlocked();
    void startCliConfirmPoll();
    void stopCliConfirmPoll();
    void armCliPoll();
    QCoro::Task<void> pollCliConfirm();
    QCoro::Task<CliConfirmAnswer> askCliConfirm(QWidget* context, CliConfirmRequest request);
    QCoro::Task<void> closeCliDialogIfGone();

    FfiVaultService* ffiVault();
    void reloadFfiVault();
    // The list reloaded, then the password-health schedule started.
    QCoro::Task<void> reloadThenWatch();
    bool unlocked() const;
    // Runs fn on a later turn unless the coordinator is gone by then.
    void nextFrame(std::function<void()> fn);
    void detach(QCoro::Task<void> task, const char* failurePrefix);
    QCoro::Task<void> purgeTrash();
    QCoro::Task<void> backfill(bool hosts);
    QCoro::Task<void> registerAutofill(bool incremental);

    rx::Container& container_;
    std::shared_ptr<CoordinatorCore> core_;
    channels::Endpoint& endpoint_;
    std::function<QWidget*()> navigatorContext_;
    log::Logger log_;
    platform::Scheduler& scheduler_;

    bool wired_ = false;
    std::vector<rx::Subscription> subs_;
    std::unique_ptr<SecureInputService> secureInput_;
    QPointer<QObject> secureBridge_; // a SecureInputBridge

    // Timers are members and end with the coordinator; its coroutines check
    // a QPointer to it after each wait.
    platform::TimerHandle autofillDebounce_;
    int autofillLogged_ = 0;  // the store's count last logged
    platform::TimerHandle watchtowerPeriod_;
    platform::TimerHandle watchtowerFirstScan_;
    rx::Subscription watchtowerSub_;
    // Advanced by every unlock and lock: a list answer of an earlier unlock
    // starts nothing.
    quint64 watchtowerEpoch_ = 0;
    bool watchtowerDue_ = false;
    bool watchtowerListAnswered_ = false;
    platform::TimerHandle cliPoll_;
    platform::TimerHandle cliAllowArm_;
    bool cliDialogOpen_ = false;
    // A poll is waiting for the core's answer.
    bool cliPollBusy_ = false;
    QPointer<QObject> cliDialog_; // a ConfirmDialog
    quint64 cliDialogRequest_ = 0;
    // The open dialog's request went away in the core: nothing is answered.
    bool cliRequestGone_ = false;
    platform::TimerHandle autofillAfterUnlock_;
    platform::TimerHandle reloadAfterApproval_;
};

} // namespace pelmora
