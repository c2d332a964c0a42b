/*
 * Draws the locked state of quick access and unlocks the vault by master password or Touch ID.
 * Both ways follow one path: clear the old error, mark the card busy, await the service, then
 * either set isUnlockedProvider or show an error. The unlocking_ flag is shared by both and admits
 * one attempt at a time. The Touch ID button appears only after loadCapability, started by the
 * constructor, has reported a usable device, so other methods must allow for its absence. Each
 * coroutine checks that the card still exists after an await before touching it.
 */
#include "vault_ui/quick_access/qa_unlock_card.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/auth_state.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/common/run_detached.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/theme/text_styles.h"
#include "platform/async/failure_of.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/quick_access/qa_locked_action.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include <QLineEdit>
#include <QPainter>

#include <exception>

namespace pelmora::ui {

namespace {

const QuickAccessMetrics::Locked& qaLocked = kQaMetrics.locked;

} // namespace

// The unlock button is built before the field because it goes into the field's options as the
// suffix. Both callbacks use password_, which is set further down; they act on user input, by
// which time it exists.
QaUnlockCard::QaUnlockCard(rx::Container& container, QWidget* context, QWidget* parent)
    : ThemedWidget(parent), container_(container), context_(context)
{
    setObjectName(QStringLiteral("qaUnlockCard"));
    ZavixInputOptions opts;
    opts.hint = pick(context_, "Master password", "主密码");
    opts.prefixIcon = ZavixIcons::lock;
    opts.obscure = true;
    opts.large = true;
    opts.monospace = true;
    opts.onChanged = [this](const QString&) {
        // Typing takes back the error, since it concerned the previous entry. The check spares a
        // repaint on each keystroke when there is none.
        if (!error_.isEmpty()) {
            error_.clear();
            password_->setAccessibleDescription(QString());
            password_->setError(false);
            update();
        }
    };
    opts.onSubmitted = [this](const QString&) { startUnlock(); };
    unlockButton_ =
        new QaLockedAction(QaLockedAction::Look::unlock, pick(context_, "Unlock", "解锁"), [this] { startUnlock(); });
    unlockButton_->setObjectName(QStringLiteral("qaUnlock"));
    unlockButton_->setBusy(unlocking_);
    opts.suffix = unlockButton_;
    password_ = new ZavixInput(opts, this);
    password_->setObjectName(QStringLiteral("qaMasterPassword"));
    password_->show();
    // Runs in the background; until it finishes the card works with the password alone.
    detach(loadCapability());
}

void QaUnlockCard::detach(QCoro::Task<void> task)
{
    runDetached(std::move(task), container_.read(loggerProvider), QStringLiteral("quick access: "));
}

bool QaUnlockCard::vaultUnlocked() const
{
    return container_.read(isUnlockedProvider);
}

// True needs a capability that has loaded and says the device can do it. Whether this vault has
// Touch ID unlock switched on is a separate question, answered by capability_->enabled.
bool QaUnlockCard::touchIdOffered() const
{
    return capability_ && capability_->available;
}

void QaUnlockCard::focusPassword()
{
    password_->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void QaUnlockCard::resizeEvent(QResizeEvent*)
{
    layOut();
}

// The line under the locked card's controls.
QString QaUnlockCard::lockedLine() const
{
    // This check comes first because it also covers a capability that hasn't loaded; past it,
    // capability_ may be dereferenced. With Touch ID available and enabled there is no line at
    // all.
    if (!touchIdOffered())
        return pick(context_, "Your master password is required to unlock.", "需要您的主密码以解锁。");
    if (!capability_->enabled)
        return pick(context_, "Your master password is required before Touch ID can be used.",
                    "需要您的主密码以使用 Touch ID。");
    return {};
}

void QaUnlockCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    PelmoraLogo::paint(p, QRectF((width() - qaLocked.logoSize) / 2.0, qaLocked.logoTop, qaLocked.logoSize, qaLocked.logoSize));
    p.setFont(zavixFont(qaLocked.nameFontSize, qaLocked.nameWeight));
    p.setPen(scheme().text);
    p.drawText(QRect(0, qaLocked.nameTop, width(), qaLocked.nameHeight), Qt::AlignCenter, pick(context_, "Pelmora", "岚匣"));
    if (!error_.isEmpty()) {
        p.setFont(ZavixTextStyles::caption().font());
        p.setPen(scheme().danger);
        // The height runs from errorTop to errorGap above the Touch ID position, which bounds the
        // room a wrapped message has before it would reach the button.
        p.drawText(QRect(qaLocked.textInset, qaLocked.errorTop, width() - 2 * qaLocked.textInset, qaLocked.touchIdTop - qaLocked.errorTop - qaLocked.errorGap),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, error_);
    }
    const QString line = lockedLine();
    if (!line.isEmpty()) {
        p.setFont(ZavixTextStyles::caption().font());
        p.setPen(scheme().textSecondary);
        // Without the button the line moves up into its place; with it, the line sits
        // lineBelowTouchId further down.
        const int top = touchIdOffered() ? qaLocked.touchIdTop + qaLocked.lineBelowTouchId : qaLocked.touchIdTop;
        p.drawText(QRect(qaLocked.textInset, top, width() - 2 * qaLocked.textInset, qaLocked.lineHeight), Qt::AlignCenter, line);
    }
}

// Called on each resize and again from loadCapability, because a button created later needs a
// position even if the card's size doesn't change.
void QaUnlockCard::layOut()
{
    password_->setGeometry(qaLocked.fieldInset, qaLocked.fieldTop, width() - 2 * qaLocked.fieldInset, qaLocked.fieldHeight);
    if (touchId_)
        touchId_->setGeometry((width() - qaLocked.touchIdSize) / 2, qaLocked.touchIdTop, qaLocked.touchIdSize, qaLocked.touchIdSize);
}

// Offers Touch ID once the device says it can; nothing while that loads
// or when it cannot be read.
QCoro::Task<void> QaUnlockCard::loadCapability()
{
    const QPointer<QaUnlockCard> alive(this);
    std::optional<BiometricCapability> capability;
    try {
        QCoro::Task<BiometricCapability> read = container_.future(biometricCapabilityProvider);
        capability = co_await read;
    } catch (...) {
        // Without it the card offers the password alone.
    }
    // If the vault was unlocked in the meantime the card has no more use for the answer. An empty
    // capability means the read failed.
    if (!alive || vaultUnlocked() || !capability)
        co_return;
    capability_ = capability;
    if (capability_->available && !touchId_) {
        touchId_ = new QaLockedAction(QaLockedAction::Look::touchId, QStringLiteral("Touch ID"), [this] { onTouchId(); },
                                      this);
        touchId_->setObjectName(QStringLiteral("qaTouchId"));
        // An unlock may already be running when the button appears, so it takes over the current
        // busy state.
        touchId_->setBusy(unlocking_);
        touchId_->show();
    }
    // The line under the controls and the button depend on the capability, so the owner is told
    // before the card lays itself out again.
    if (onResized)
        onResized();
    layOut();
    update();
}

// The button also shows when the device can do Touch ID but this vault hasn't enabled it; a press
// then explains how to turn it on instead of starting a prompt.
void QaUnlockCard::onTouchId()
{
    if (unlocking_ || !capability_)
        return;
    if (capability_->enabled) {
        detach(biometricUnlock());
        return;
    }
    // Starts from the success toast's options and replaces only its tone and icon.
    ToastOptions options = toastOptionsFor(ToastKind::success);
    options.tone = ToastTone::info;
    options.icon = ZavixIcons::fingerprint;
    ToastManager::show(context_ ? context_.data() : this,
                       pick(context_,
                            "This vault hasn't enabled Touch ID yet. Unlock with your master password, then enable "
                            "it in Settings → Security.",
                            "此保险库还没启用 Touch ID,请先用主密码解锁后到 设置 → 安全 里开启。"),
                       options);
}

// Keeps the flag and both buttons in step, so go through here instead of setting unlocking_
// directly. onTouchId, startUnlock and biometricUnlock test the flag before they act.
void QaUnlockCard::setUnlocking(bool unlocking)
{
    unlocking_ = unlocking;
    if (unlockButton_)
        unlockButton_->setBusy(unlocking);
    if (touchId_)
        touchId_->setBusy(unlocking);
    update();
}

// The message is drawn by paintEvent, so it is also set as the field's accessible description for
// screen readers. Focus returns to the field for the next try.
void QaUnlockCard::showUnlockError(const QString& error)
{
    error_ = error;
    if (password_) {
        password_->setAccessibleDescription(error_);
        password_->setError(true);
        password_->lineEdit()->setFocus(Qt::OtherFocusReason);
    }
    update();
}

void QaUnlockCard::clearUnlockError()
{
    error_.clear();
    if (password_) {
        password_->setAccessibleDescription(QString());
        password_->setError(false);
    }
    update();
}

// The panel opened locked: the system prompt comes up by itself when
// this vault has Touch ID unlock on. Any failure here is ignored.
QCoro::Task<void> QaUnlockCard::autoBiometric()
{
    const QPointer<QaUnlockCard> alive(this);
    if (container_.read(isUnlockedProvider))
        co_return;
    std::optional<BiometricCapability> capability;
    try {
        // Asks the provider itself instead of using capability_, which may still be empty if
        // loadCapability hasn't finished.
        QCoro::Task<BiometricCapability> read = container_.future(biometricCapabilityProvider);
        capability = co_await read;
    } catch (...) {
        co_return;
    }
    // Checked a second time, since the vault may have been unlocked while the capability loaded.
    if (!alive || container_.read(isUnlockedProvider))
        co_return;
    if (capability->available && capability->enabled) {
        QCoro::Task<void> run = biometricUnlock();
        co_await run;
    }
}

QCoro::Task<void> QaUnlockCard::biometricUnlock()
{
    // Both autoBiometric and a button press lead here. A password attempt under way, or a vault
    // already open, keeps the system prompt from appearing.
    if (unlocking_ || vaultUnlocked())
        co_return;
    const QPointer<QaUnlockCard> alive(this);
    clearUnlockError();
    setUnlocking(true);
    BiometricUnlockResult result = BiometricUnlockResult::failed;
    try {
        // The shared pointer lives in the coroutine's frame and keeps the service alive until the
        // prompt is answered.
        std::shared_ptr<BiometricService> service = container_.read(biometricServiceProvider);
        QCoro::Task<BiometricUnlockResult> call = service->unlockDetailed();
        result = co_await call;
    } catch (...) {
        result = BiometricUnlockResult::failed; // shown as a failed attempt
    }
    if (!alive)
        co_return;
    setUnlocking(false);
    switch (result) {
    case BiometricUnlockResult::success:
        if (password_)
            password_->setText(QString());
        container_.set(isUnlockedProvider, true);
        break;
    // Canceling was the user's choice, so no error is shown; focus goes to the password as the
    // other way in.
    case BiometricUnlockResult::canceled:
        if (password_)
            password_->lineEdit()->setFocus(Qt::OtherFocusReason);
        break;
    case BiometricUnlockResult::invalidated:
        showUnlockError(pick(context_,
                             "Touch ID was reset (due to a system or app update) — unlock with your master "
                             "password, then re-enable it in Settings.",
                             "Touch ID 已重置(系统或应用更新导致)— 请用主密码解锁,然后到 设置 → Touch ID 解锁 重新开启"));
        break;
    case BiometricUnlockResult::failed:
        showUnlockError(
            pick(context_, "Biometric unlock failed — please use your master password", "生物识别解锁失败,请使用主密码"));
        break;
    }
}

// Both the button and the field's submit end here. An empty field is ignored without an error.
// unlock() has no busy check of its own and relies on this one.
void QaUnlockCard::startUnlock()
{
    if (unlocking_ || password_->text().isEmpty())
        return;
    detach(unlock(password_->text()));
}

QCoro::Task<void> QaUnlockCard::unlock(QString secret)
{
    const QPointer<QaUnlockCard> alive(this);
    clearUnlockError();
    setUnlocking(true);
    const std::exception_ptr failure = co_await async::failureOf(
        [&] { return container_.notifier(authServiceProvider).unlock(secret); });
    // Has to wait until the call is over, because the lambda above reads secret by reference.
    secret.fill(QChar(0));
    if (!alive)
        co_return;
    setUnlocking(false);
    if (!failure) {
        if (password_)
            password_->setText(QString());
        container_.set(isUnlockedProvider, true);
        co_return;
    }
    // The exception only says that unlocking failed; the reason is looked up in the auth service's
    // state. If that holds no AuthError, a general message is shown.
    const AuthState& state = container_.read(authServiceProvider);
    if (const auto* err = std::get_if<AuthError>(&state))
        showUnlockError(authErrorMessage(AppLocalizations::of(context_), *err, QStringLiteral("unlock")));
    else
        showUnlockError(pick(context_, "Unlock failed. Please try again.", "解锁失败,请重试。"));
}

} // namespace pelmora::ui
