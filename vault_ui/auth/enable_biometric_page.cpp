/*
 * Offers biometric unlock as an onboarding step and ends onboarding whether the user enables it or
 * skips. enable() starts enableFlow, which asks the service for its capability, turns the feature
 * on only if something is enrolled, and shows one toast for the outcome if the page still exists.
 * Success goes on to finish(), the same exit the skip button takes; the other outcomes leave the
 * page up for another try. While an attempt is pending, busy_ holds off both a second attempt and
 * a skip.
 */
#include "vault_ui/auth/enable_biometric_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"
#include "vault_ui/auth/enable_column.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/zavix_button.h"
#include "platform/async/failure_of.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelmora::ui {

EnableBiometricPage::EnableBiometricPage(rx::Container& container, QString location, QWidget* parent)
    : QWidget(parent), container_(container)
{
    scaffold_ = new AuthScaffold(container, std::move(location), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scaffold_);

    EnableTexts texts;
    texts.title = pick(this, "Enable biometric unlock", "启用生物识别");
    texts.body = pick(this,
                     "Use Touch ID to quickly unlock this device — your master password is still the ultimate "
                     "credential.",
                     "用 Touch ID 快速解锁本设备 — 主密码仍是终极凭据。");
    texts.checks = {
        pick(this, "Biometric only unlocks the encryption key on this device", "生物识别只解锁本设备上的加密密钥"),
        pick(this, "Fingerprint / face data stays in the device's secure enclave and never uploads",
            "指纹 / 脸部数据保存在设备的安全芯片中,不会上传"),
        pick(this, "You can disable it any time in Settings", "随时可在设置中关闭"),
    };
    QHBoxLayout* buttons = nullptr;
    QWidget* column = buildEnableColumn(ZavixIcons::fingerprint, texts, buttons);

    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::lg;
    primary.fullWidth = true;
    enable_ = new ZavixButton(pick(this, "Enable Touch ID", "启用 Touch ID"), [this] { enable(); }, primary, column);
    ZavixButton::Options secondary = primary;
    secondary.variant = ZavixButtonVariant::secondary;
    skip_ = new ZavixButton(
        pick(this, "Skip for now", "暂时跳过"),
        [this] {
            if (!busy_)
                finish();
        },
        secondary, column);
    buttons->addWidget(enable_, 1);
    buttons->addWidget(skip_, 1);
    scaffold_->setContent(column);
    setTabOrder(enable_, skip_);
    setFocusProxy(enable_);
}

void EnableBiometricPage::setBusy(bool busy)
{
    busy_ = busy;
    enable_->setLoading(busy);
    // Without an action the button also looks disabled.
    skip_->setOnPressed(busy ? std::function<void()>() : [this] { finish(); });
    skip_->setEnabled(!busy);
}

void EnableBiometricPage::enable()
{
    if (busy_)
        return;
    runDetached(enableFlow(), container_.read(loggerProvider), QStringLiteral("biometric enable failed: "));
}

QCoro::Task<> EnableBiometricPage::enableFlow()
{
    const QPointer<EnableBiometricPage> self(this);
    std::shared_ptr<BiometricService> service = container_.read(biometricServiceProvider);
    setBusy(true);
    // Holds true until the service says otherwise: if capability() throws, that must not pass for
    // a missing enrolment.
    bool enrolled = true;
    bool enabled = false;
    // The lambda captures this frame's locals by reference, which works because the frame stays
    // suspended until the awaited task is done. An exception comes back as a value, so the busy
    // state is cleared on one path for success and failure alike.
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        QCoro::Task<BiometricCapability> ask = service->capability();
        const BiometricCapability capability = co_await ask;
        enrolled = capability.enrolled;
        // The page may have gone during the capability query; stopping here keeps enable() from
        // being called on behalf of a page nobody sees.
        if (!self || !enrolled)
            co_return;
        QCoro::Task<bool> turnOn = service->enable();
        enabled = co_await turnOn;
    });
    if (!self)
        co_return;
    self->setBusy(false);
    // The order matters: a failure leaves enrolled and enabled at whatever they last held, so it
    // is tested first. The last branch then means enrolled, but enable() returned false.
    if (failure) {
        showFailureToast(self, friendlyError(failure, ErrorContext::biometric, self));
    } else if (!enrolled) {
        // Includes a device without biometrics: no system prompt at all.
        showWarningToast(self, pick(self, "Enroll Touch ID in System Settings first, then come back to enable.",
                                   "请先在系统设置里录入 Touch ID,再回来启用。"));
    } else if (enabled) {
        showSuccessToast(self, pick(self, "Touch ID unlock enabled", "已启用 Touch ID 解锁"));
        self->finish();
    } else {
        showFailureToast(self, pick(self, "Could not enable, please try again", "启用失败,请重试"));
    }
}

void EnableBiometricPage::finish()
{
    // Both flags are written before the route changes, so that code reading them during the
    // navigation finds them set. Skip and success share this method, which is why a skip also
    // counts as onboarded.
    container_.set(hasOnboardedProvider, true);
    container_.set(isUnlockedProvider, true);
    routerGo(container_, QStringLiteral("/"));
}

} // namespace pelmora::ui
