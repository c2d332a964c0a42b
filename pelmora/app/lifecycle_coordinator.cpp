#include "pelmora/app/lifecycle_coordinator.h"

#include "pelmora/services/ffi_vault_service.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/impl/ffi_biometric_service.h"
#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/host/deeplink_service.h"
#include "app_core/services/host/secure_input_service.h"
#include "app_core/services/lock/impl/auto_lock_wiring.h"
#include "app_core/services/lock/lock_app.h"
#include "app_core/services/quick_access/hotkey_config_service.h"
#include "app_core/services/quick_access/hotkey_service.h"
#include "app_core/services/quick_access/key_labels.h"
#include "app_core/services/settings/launch_at_login_service.h"
#include "app_core/services/settings/setting_values.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/secure_input_bridge.h"
#include "platform/async/completer.h"
#include "platform/channels/method_channel.h"
#include "platform/log/error_text.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <utility>

namespace pelmora {

namespace {

constexpr char kWindowChannel[] = "cn.lumotek.pelmora.window";

// Names the item as the product's texts quote a name, with the error worded for people.
QString mutationFailureText(const QWidget* context, const VaultMutationFailure& failure)
{
    const QString title = failure.itemTitle.isEmpty() ? failure.itemId : failure.itemTitle;
    const QString reason = failure.error ? ui::friendlyError(failure.error, ui::ErrorContext::none, context)
                                         : ui::friendlyCoreFailure(CoreFailure{}, {}, context);
    return ui::pick(context, QStringLiteral("Could not save \"%1\": %2"), QStringLiteral("「%1」未能保存:%2"))
        .arg(title, reason);
}

QString lockFailureText(const QWidget* context, const std::exception_ptr& error)
{
    return ui::pick(context, QStringLiteral("The vault could not be locked: %1"), QStringLiteral("保险库未能锁定:%1"))
        .arg(ui::friendlyError(error, ui::ErrorContext::none, context));
}

} // namespace

LifecycleCoordinator::LifecycleCoordinator(rx::Container& container, std::shared_ptr<CoordinatorCore> core,
                                           channels::Endpoint& endpoint, std::function<QWidget*()> navigatorContext,
                                           QObject* parent)
    : QObject(parent),
      container_(container),
      core_(std::move(core)),
      endpoint_(endpoint),
      navigatorContext_(std::move(navigatorContext)),
      log_(container.read(loggerProvider)),
      scheduler_(container.scheduler())
{
    // Ctrl+L, the sidebar and the auto-lock lock through here, which also
    // reports a failed core lock.
    QPointer<LifecycleCoordinator> self(this);
    rx::Container* c = &container_;
    container_.setSilently(lockAppProvider, LockApp([self, c]() {
                               return self ? self->lockNow() : lockThroughAuthService(*c);
                           }));
}

LifecycleCoordinator::~LifecycleCoordinator()
{
    if (auto* bridge = qobject_cast<SecureInputBridge*>(secureBridge_.data())) {
        bridge->enableHook = {};
        bridge->disableHook = {};
    }
    // Subscriptions and timers end with their members.
}

ConfirmDialog* LifecycleCoordinator::openCliConfirmDialog() const
{
    return qobject_cast<ConfirmDialog*>(cliDialog_.data());
}

bool LifecycleCoordinator::unlocked() const
{
    return container_.read(isUnlockedProvider);
}

void LifecycleCoordinator::nextFrame(std::function<void()> fn)
{
    const QPointer<LifecycleCoordinator> self(this);
    scheduler_.post([self, fn = std::move(fn)] {
        if (self)
            fn();
    });
}

void LifecycleCoordinator::detach(QCoro::Task<void> task, const char* failurePrefix)
{
    runDetached(std::move(task), log_, QString::fromUtf8(failurePrefix));
}

void LifecycleCoordinator::onFirstFrame()
{
    if (wired_)
        return;
    wired_ = true;
    // Nothing may escape into the frame callback that runs this.
    try {
        wire();
    } catch (...) {
        log_(QStringLiteral("first-frame wiring failed: ") + log::errorText(std::current_exception()));
    }
}

void LifecycleCoordinator::wire()
{
    rx::Container& c = container_;
    // Each step on its own: one that throws is logged and the rest still run,
    // above all the lock listener.
    auto step = [this](const char* what, const std::function<void()>& wiring) {
        try {
            wiring();
        } catch (...) {
            log_(QStringLiteral("first-frame wiring ") + QString::fromLatin1(what) + QStringLiteral(" failed: ") +
                 log::errorText(std::current_exception()));
        }
    };

    // 1. Live settings written back on change.
    step("auto-persist", [&] {
        std::shared_ptr<PreferencesService> prefs = c.read(preferencesServiceProvider);
        for (rx::Subscription& s : bindAutoPersist(c, prefs, log_))
            subs_.push_back(std::move(s));
    });
    // 2. Creating the deep-link service attaches its handler.
    step("deep links", [&] { c.read(deeplinkServiceProvider); });
    // 3, 4. Hooks that need the window.
    step("biometric texts", [&] { installBiometricTexts(); });
    step("secure input", [&] { installSecureInput(); });
    // 5. Creating the shortcut service attaches its handler.
    step("shortcut service", [&] { c.read(hotkeyServiceProvider); });
    // 6.
    step("hotkey push", [&] {
        nextFrame([this] { detach(container_.read(hotkeyConfigServiceProvider)->pushInitial(), "hotkey push failed: "); });
    });
    // 7.
    step("hotkey choice", [&] {
        subs_.push_back(c.listen(hotkeyChoiceProvider, [this](const HotkeyChoice*, const HotkeyChoice& next) {
            detach(container_.read(hotkeyConfigServiceProvider)->setChoice(next), "hotkey setChoice failed: ");
        }));
    });
    // 8.
    step("hotkey notice", [&] {
        subs_.push_back(c.listen(hotkeyFallbackNoticeProvider,
                                 [this](const std::optional<QString>*, const std::optional<QString>& next) {
                                     if (next)
                                         showHotkeyNotice(*next);
                                 }));
    });
    // 9.
    step("launch at login refresh", [&] {
        nextFrame([this] {
            detach(container_.read(launchAtLoginServiceProvider)->refresh(), "launch at login refresh failed: ");
        });
    });
    // 10. A change from unknown to a value is the refresh answering, not the user.
    step("launch at login", [&] {
        subs_.push_back(c.listen(launchAtLoginProvider,
                                 [this](const std::optional<bool>* prev, const std::optional<bool>& next) {
                                     if (prev && prev->has_value() && next.has_value() && **prev != *next)
                                         detach(container_.read(launchAtLoginServiceProvider)->setEnabled(*next),
                                                "launch at login set failed: ");
                                 }));
    });
    // Auto-lock follows the lock flag and the setting: on at unlock with the
    // current choice ("never" disables, every other choice starts with its
    // idle time, 0 s for immediate), off at lock, and a new choice applied at
    // once while unlocked, "never" and a duration both ways. Bound before the
    // lock listener, so a lock disables it first.
    step("auto-lock", [&] {
        std::vector<rx::Subscription> bound = bindAutoLock(c, c.read(autoLockServiceProvider));
        for (rx::Subscription& sub : bound)
            subs_.push_back(std::move(sub));
    });
    // 11.
    step("lock listener", [&] {
        subs_.push_back(c.listen(isUnlockedProvider, [this](const bool*, const bool& now) {
            if (now)
                onUnlocked();
            else
                onLocked();
        }));
    });
    // 12. The auto-lock setting: bound with the lock flag above.
    // 13.
    step("autofill sync", [&] {
        subs_.push_back(c.listen(vaultServiceProvider, [this](const VaultItemList*, const VaultItemList&) {
            if (unlocked())
                scheduleAutofillSync();
        }));
    });
    // A write that failed after the list showed it.
    step("write failures", [&] {
        subs_.push_back(c.listen(vaultMutationFailureProvider,
                                 [this](const std::optional<VaultMutationFailure>*,
                                        const std::optional<VaultMutationFailure>& next) {
                                     if (next)
                                         showMutationFailure();
                                 }));
    });
    // 14. Registered after the side effects, so the mode follows them.
    step("window mode", [&] {
        sendWindowMode(unlocked());
        subs_.push_back(c.listen(isUnlockedProvider, [this](const bool*, const bool& now) { sendWindowMode(now); }));
    });
}

void LifecycleCoordinator::installBiometricTexts()
{
    auto* service = dynamic_cast<FfiBiometricService*>(container_.read(biometricServiceProvider).get());
    if (!service)
        return;
    std::function<QWidget*()> navigator = navigatorContext_;
    service->setPromptTextsHook([navigator]() -> std::optional<BiometricPromptTexts> {
        const QWidget* context = navigator ? navigator() : nullptr;
        if (!context || ui::AppLocalizations::of(context).isZh())
            return BiometricPromptTexts::chineseDefault();
        return BiometricPromptTexts::english();
    });
}

void LifecycleCoordinator::installSecureInput()
{
    secureInput_ = std::make_unique<SecureInputService>(endpoint_);
    QWidget* context = navigatorContext_ ? navigatorContext_() : nullptr;
    SecureInputBridge* bridge = context ? SecureInputBridge::of(context) : nullptr;
    if (!bridge) {
        // Owned by the window it is attached to: the window keeps a plain
        // pointer to it, which must not outlive it.
        QWidget* window = context ? context->window() : nullptr;
        bridge = new SecureInputBridge(window ? static_cast<QObject*>(window) : this);
        if (window)
            bridge->attach(window);
    }
    secureBridge_ = bridge;
    SecureInputService* service = secureInput_.get();
    log::Logger logger = log_;
    bridge->enableHook = [service, logger] { runDetached(service->enable(), logger, QString()); };
    bridge->disableHook = [service, logger] { runDetached(service->disable(), logger, QString()); };
}

void LifecycleCoordinator::showHotkeyNotice(const QString& label)
{
    QWidget* context = navigatorContext_ ? navigatorContext_() : nullptr;
    if (!context) {
        log_(QStringLiteral("hotkey degrade notice skipped: no router is mounted"));
        return;
    }
    // Keys named as this platform names them, as the settings show them.
    ui::showSuccessToast(context, ui::pick(context, QStringLiteral("Quick Access shortcut is %1 — the default %2 is "
                                                                   "taken by another app"),
                                           QStringLiteral("Quick Access 快捷键为 %1 — 默认 %2 已被其他应用占用"))
                                      .arg(platformKeyLabel(label, ControlGlyph::super),
                                           platformKeyLabel(hotkeyChoiceLabel(HotkeyChoice::cmdBackslash),
                                                            ControlGlyph::super)));
    container_.set(hotkeyFallbackNoticeProvider, std::nullopt);
    try {
        detach(container_.read(preferencesServiceProvider)->setHotkeyNoticeShownFor(label),
               "hotkey notice store failed: ");
    } catch (...) {
        log_(QStringLiteral("hotkey notice store failed: ") + log::errorText(std::current_exception()));
    }
}

void LifecycleCoordinator::showMutationFailure()
{
    const std::optional<VaultMutationFailure> failure = container_.read(vaultMutationFailureProvider);
    QWidget* context = navigatorContext_ ? navigatorContext_() : nullptr;
    if (!failure || !context)
        return;
    ui::showFailureToast(context, mutationFailureText(context, *failure));
}

void LifecycleCoordinator::sendWindowMode(bool isUnlocked)
{
    channels::MethodChannel channel(endpoint_, QString::fromLatin1(kWindowChannel));
    QVariantMap args{{QStringLiteral("mode"), isUnlocked ? QStringLiteral("vault") : QStringLiteral("auth")}};
    auto send = [](channels::MethodChannel ch, QVariantMap a) -> QCoro::Task<void> {
        QCoro::Task<QVariant> call = ch.invokeMethod(QStringLiteral("setMode"), a);
        co_await call;
    };
    detach(send(channel, std::move(args)), "setMode failed: ");
}

FfiVaultService* LifecycleCoordinator::ffiVault()
{
    if (!container_.exists(vaultServiceProvider))
        return nullptr;
    return dynamic_cast<FfiVaultService*>(&container_.notifier(vaultServiceProvider));
}

void LifecycleCoordinator::reloadFfiVault()
{
    if (FfiVaultService* ffi = ffiVault())
        detach(ffi->refresh(), "vault reload failed: ");
}

QCoro::Task<void> LifecycleCoordinator::reloadThenWatch()
{
    const QPointer<LifecycleCoordinator> self(this);
    const quint64 epoch = watchtowerEpoch_;
    std::exception_ptr failure;
    if (FfiVaultService* ffi = ffiVault()) {
        QCoro::Task<> reload = ffi->refreshShowingFirstRows();
        try {
            co_await std::move(reload);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self && unlocked() && epoch == watchtowerEpoch_) {
        listAnsweredForWatchtower();
        startAfterList();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void LifecycleCoordinator::onUnlocked()
{
    // 1, 2. The password-health scan (6) waits for the list's answer as well
    // as its 5 s: it reads every item under the vault's lock, and the rows
    // would otherwise wait behind it.
    startWatchtowerSchedule();
    detach(reloadThenWatch(), "vault reload failed: ");
    container_.invalidate(vaultInfoProvider);
    // 3. Auto-lock: started by its binding (wire).
    // 4.
    startCliConfirmPoll();
    // 5. Started once the list has answered (startAfterList).
    // 6. Armed above.
    // 7.
    detach(core_->pushLockState(true), "pushLockState failed: ");
    showDraftDiscardedNotice();
}

void LifecycleCoordinator::showDraftDiscardedNotice()
{
    if (!container_.read(draftDiscardedByLockProvider))
        return;
    container_.set(draftDiscardedByLockProvider, false);
    QWidget* context = navigatorContext_ ? navigatorContext_() : nullptr;
    if (!context)
        return;
    ui::showWarningToast(context, ui::pick(context, QStringLiteral("Unsaved changes were discarded when the vault locked"),
                                           QStringLiteral("保险库锁定时,未保存的更改已丢弃")));
}

void LifecycleCoordinator::startAfterList()
{
    // Background tasks, none awaited. After the list, not beside it: each
    // is a pass over the vault under its lock that the rows would wait
    // behind, and the autofill store takes the whole list, not its first rows.
    detach(purgeTrash(), "purgeExpiredTrash failed: ");
    detach(backfill(true), "backfillItemHosts failed: ");
    detach(backfill(false), "backfillItemCreatedAt failed: ");
    autofillAfterUnlock_ = scheduler_.singleShot(kAutofillAfterUnlockMs, [this] {
        detach(registerAutofill(false), "autofill register failed: ");
    });
}

void LifecycleCoordinator::onLocked()
{
    // Every effect runs even when one before it fails: a lock must not leave
    // decrypted data or a secret behind because a service was missing.
    auto step = [this](const char* what, const std::function<void()>& effect) {
        try {
            effect();
        } catch (...) {
            log_(QString::fromLatin1(what) + QStringLiteral(" failed on lock: ") +
                 log::errorText(std::current_exception()));
        }
    };
    // 1. Auto-lock: stopped by its binding (wire). 2.
    stopCliConfirmPoll();
    // An open confirmation closes and is answered Deny.
    if (ConfirmDialog* dialog = openCliConfirmDialog())
        dialog->dismiss();
    // 3. Only our own copies are emptied: this window's and the panel's.
    step("clipboard", [this] {
        const LockedClipboards& all = container_.read(lockedClipboardsProvider);
        std::vector<std::shared_ptr<ClipboardSecurityService>> services;
        if (all)
            services = all();
        else
            services.push_back(container_.read(clipboardSecurityServiceProvider));
        auto clear = [](std::shared_ptr<ClipboardSecurityService> service) -> QCoro::Task<void> {
            QCoro::Task<bool> call = service->clearIfStillOwned();
            co_await call;
        };
        for (std::shared_ptr<ClipboardSecurityService>& service : services)
            detach(clear(std::move(service)), "clipboard clear failed: ");
    });
    // 4.
    step("autofill", [this] { detach(container_.read(autoFillServiceProvider)->clear(), "autofill clear failed: "); });
    // 5.
    step("item cache", [this] {
        if (!container_.exists(vaultServiceProvider))
            return;
        if (auto* ffi = dynamic_cast<FfiVaultService*>(&container_.notifier(vaultServiceProvider)))
            ffi->clearOnLock();
    });
    // 6, 7.
    step("selection", [this] {
        container_.invalidate(selectedItemDetailProvider);
        container_.set(selectedItemIdProvider, std::nullopt);
        container_.set(editingItemIdProvider, std::nullopt);
        container_.set(creatingNewItemKindProvider, std::nullopt);
        // Rebuilt now, to none: unwatched (an editor stood in the detail's
        // place) it would keep the item read in full until its next read.
        (void)container_.read(selectedItemDetailProvider);
    });
    // 8, 9.
    stopWatchtowerSchedule();
    detach(core_->pushLockState(false), "pushLockState failed: ");
}

QCoro::Task<void> LifecycleCoordinator::lockNow()
{
    const QPointer<LifecycleCoordinator> self(this);
    rx::Container* container = &container_;
    container->set(isUnlockedProvider, false);
    try {
        QCoro::Task<void> lock = container->notifier(authServiceProvider).lock();
        co_await lock;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        log_(QStringLiteral("lock failed: ") + log::errorText(error));
        if (QWidget* context = navigatorContext_ ? navigatorContext_() : nullptr)
            ui::showFailureToast(context, lockFailureText(context, error));
    }
}

// ---- Background tasks of an unlock

QCoro::Task<void> LifecycleCoordinator::purgeTrash()
{
    std::shared_ptr<CoordinatorCore> core = core_;
    log::Logger logger = log_;
    QCoro::Task<quint32> call = core->purgeExpiredTrash();
    const quint32 n = co_await call;
    if (n > 0)
        logger(QStringLiteral("purged %1 expired trash items").arg(n));
}

QCoro::Task<void> LifecycleCoordinator::backfill(bool hosts)
{
    std::shared_ptr<CoordinatorCore> core = core_;
    const QPointer<LifecycleCoordinator> self(this);
    log::Logger logger = log_;
    QCoro::Task<quint32> call = hosts ? core->backfillItemHosts() : core->backfillItemCreatedAt();
    const quint32 n = co_await call;
    if (n == 0)
        co_return;
    logger((hosts ? QStringLiteral("backfilled host for %1 items") : QStringLiteral("backfilled created_at for %1 items"))
               .arg(n));
    if (self)
        reloadFfiVault();
}

QCoro::Task<void> LifecycleCoordinator::registerAutofill(bool incremental)
{
    log::Logger logger = log_;
    std::shared_ptr<AutoFillService> service = container_.read(autoFillServiceProvider);
    const VaultItemList items = container_.read(vaultServiceProvider);
    QCoro::Task<int> call = service->registerItems(items);
    const QPointer<LifecycleCoordinator> self(this);
    const int n = co_await call;
    // A count said once: every change of the list re-registers, mostly
    // leaving it as it was.
    if (!self || n == std::exchange(self->autofillLogged_, n))
        co_return;
    if (incremental)
        logger(QStringLiteral("autofill incremental sync: %1 items in store").arg(n));
    else
        logger(QStringLiteral("autofill registered %1 items").arg(n));
}

void LifecycleCoordinator::scheduleAutofillSync()
{
    autofillDebounce_ = scheduler_.singleShot(kAutofillDebounceMs, [this] {
        if (unlocked())
            detach(registerAutofill(true), "autofill incremental sync failed: ");
    });
}

// ---- Password-health schedule

void LifecycleCoordinator::startWatchtowerSchedule()
{
    watchtowerSub_.close();
    watchtowerPeriod_.cancel();
    ++watchtowerEpoch_;
    watchtowerDue_ = false;
    watchtowerListAnswered_ = false;
    const quint64 epoch = watchtowerEpoch_;
    watchtowerFirstScan_ = scheduler_.singleShot(kWatchtowerFirstScanMs, [this, epoch] {
        if (epoch != watchtowerEpoch_)
            return;
        watchtowerDue_ = true;
        firstScanIfReady();
    });
}

void LifecycleCoordinator::listAnsweredForWatchtower()
{
    watchtowerListAnswered_ = true;
    firstScanIfReady();
}

void LifecycleCoordinator::firstScanIfReady()
{
    if (!watchtowerDue_ || !watchtowerListAnswered_ || watchtowerSub_.isActive() || !unlocked())
        return;
    // Listening keeps the report alive while unlocked. The first listen is
    // the scan; a report a screen already asked for is that scan, and is not
    // asked for again.
    watchtowerSub_ = container_.listen(
        watchtowerReportProvider, [](const auto*, const auto&) {},
        [](std::exception_ptr) {});
    armWatchtowerPeriod();
}

void LifecycleCoordinator::armWatchtowerPeriod()
{
    watchtowerPeriod_ = scheduler_.singleShot(kWatchtowerPeriodMs, [this] {
        armWatchtowerPeriod();
        rescanIfUnlocked();
    });
}

void LifecycleCoordinator::rescanIfUnlocked()
{
    if (unlocked())
        container_.invalidate(watchtowerReportProvider);
}

void LifecycleCoordinator::stopWatchtowerSchedule()
{
    ++watchtowerEpoch_;
    watchtowerFirstScan_.cancel();
    watchtowerPeriod_.cancel();
    watchtowerSub_.close();
}

// ---- Command-line write confirmation

void LifecycleCoordinator::startCliConfirmPoll()
{
    armCliPoll();
}

void LifecycleCoordinator::armCliPoll()
{
    cliPoll_ = scheduler_.singleShot(kCliPollMs, [this] {
        armCliPoll();
        detach(pollCliConfirm(), "CLI confirm poll failed: ");
    });
}

void LifecycleCoordinator::stopCliConfirmPoll()
{
    cliPoll_.cancel();
}

QCoro::Task<void> LifecycleCoordinator::pollCliConfirm()
{
    // One request at a time: ticks while a poll waits for its answer or a
    // dialog is open poll nothing, so one request never opens two dialogs.
    if (cliPollBusy_ || !unlocked())
        co_return;
    if (cliDialogOpen_) {
        co_await closeCliDialogIfGone();
        co_return;
    }
    cliPollBusy_ = true;
    const QPointer<LifecycleCoordinator> self(this);
    std::shared_ptr<CoordinatorCore> core = core_;
    log::Logger logger = log_;
    std::optional<CliConfirmRequest> request;
    try {
        QCoro::Task<std::optional<CliConfirmRequest>> poll = core->pollPendingCliConfirm();
        request = co_await poll;
    } catch (...) {
        request.reset(); // retried at the next tick
    }
    if (!self)
        co_return;
    cliPollBusy_ = false;
    if (!request)
        co_return;
    const quint64 id = request->id;
    // Taken just before a lock: nothing of it is shown over the unlock page.
    if (!unlocked()) {
        try {
            QCoro::Task<void> deny = core->resolveCliConfirm(id, false);
            co_await deny;
        } catch (...) {
        }
        co_return;
    }
    cliDialogOpen_ = true;
    bool failed = false;
    try {
        QWidget* context = navigatorContext_ ? navigatorContext_() : nullptr;
        CliConfirmAnswer answer = CliConfirmAnswer::deny;
        if (context) {
            QCoro::Task<CliConfirmAnswer> ask = askCliConfirm(context, *request);
            answer = co_await ask;
        }
        const bool approved = answer == CliConfirmAnswer::allow;
        // A request that went away while shown is answered by nobody.
        const bool gone = self && std::exchange(cliRequestGone_, false);
        if (gone) {
        } else if (answer == CliConfirmAnswer::denyUntilLock) {
            QCoro::Task<void> deny = core->denyCliConfirmUntilLock(id);
            co_await deny;
        } else {
            QCoro::Task<void> resolve = core->resolveCliConfirm(id, approved);
            co_await resolve;
        }
        if (approved && !gone && self)
            reloadAfterApproval_ = scheduler_.singleShot(kReloadAfterApprovalMs, [this] { reloadFfiVault(); });
    } catch (...) {
        logger(QStringLiteral("CLI confirm dialog failed: ") + log::errorText(std::current_exception()));
        failed = true;
    }
    if (failed) {
        try {
            QCoro::Task<void> deny = core->resolveCliConfirm(id, false);
            co_await deny;
        } catch (...) {
        }
    }
    if (self)
        cliDialogOpen_ = false;
}

QCoro::Task<CliConfirmAnswer> LifecycleCoordinator::askCliConfirm(QWidget* context, CliConfirmRequest request)
{
    const QPointer<LifecycleCoordinator> self(this);
    async::Completer<CliConfirmAnswer> answer;
    cliRequestGone_ = false;
    cliDialogRequest_ = request.id;
    ConfirmDialog* dialog =
        pelmora::openCliConfirmDialog(context, request, [answer](CliConfirmAnswer a) { answer.complete(a); });
    cliDialog_ = dialog;
    const QPointer<ConfirmDialog> shown(dialog);
    cliAllowArm_ = scheduler_.singleShot(kCliAllowArmMs, [shown] { armCliConfirmAllow(shown.data()); });
    const CliConfirmAnswer chosen = co_await answer;
    // The card goes on its own once closed; it is no longer ours to dismiss.
    if (self) {
        cliDialog_.clear();
        cliAllowArm_.cancel();
    }
    co_return chosen;
}

QCoro::Task<void> LifecycleCoordinator::closeCliDialogIfGone()
{
    // The tool may have given up or been stopped, or the request expired:
    // its dialog must not stay as if Allow still did something.
    if (!openCliConfirmDialog())
        co_return;
    const quint64 id = cliDialogRequest_;
    cliPollBusy_ = true;
    const QPointer<LifecycleCoordinator> self(this);
    std::shared_ptr<CoordinatorCore> core = core_;
    bool waiting = true;
    try {
        QCoro::Task<bool> ask = core->cliConfirmWaiting(id);
        waiting = co_await ask;
    } catch (...) {
        waiting = true; // asked again at the next tick
    }
    if (!self)
        co_return;
    cliPollBusy_ = false;
    if (waiting || cliDialogRequest_ != id)
        co_return;
    if (ConfirmDialog* dialog = openCliConfirmDialog()) {
        cliRequestGone_ = true;
        dialog->dismiss();
    }
}

} // namespace pelmora
