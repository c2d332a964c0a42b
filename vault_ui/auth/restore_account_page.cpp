/*
 * Builds a page with three ways on for a device that has an account record but no usable vault:
 * restore from sync, create a vault, or erase the local data. The constructor lays out the
 * widgets, then starts loadFingerprint(), which reveals the pill if a fingerprint arrives. The two
 * buttons push a route, while the link runs erase(), which asks, erases and goes to the welcome
 * route. busy_ blocks all three controls during the erase. Both coroutines hold a QPointer to the
 * page, since it may be destroyed while they wait.
 */
#include "vault_ui/auth/restore_account_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/theme/painting.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// A fully rounded pill in the fill colour with a hairline border.
class Pill : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedPill(p, QRectF(rect()), scheme().fill, scheme().divider);
    }
};

} // namespace

RestoreAccountPage::RestoreAccountPage(rx::Container& container, QString location, QWidget* parent)
    : QWidget(parent), container_(container)
{
    scaffold_ = new AuthScaffold(container, std::move(location), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scaffold_);

    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    rows->addWidget(new PelmoraLogo(64), 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace20);
    rows->addWidget(authLabel(pick(this, "Welcome back", "欢迎回来"), ZavixTextStyles::display(), ZavixColorRole::text,
                              column, Qt::AlignHCenter));
    rows->addSpacing(kSpace10);
    ZavixLabel* explanation =
        authLabel(pick(this,
                      "This device has an account record, but no usable vault data. Restore from sync, or create a "
                      "new vault with your original master password.",
                      "这台设备上有账户记录,但没有可用的保险库数据。可以从同步恢复,或用原来的主密码新建保险库。"),
                  ZavixTextStyles::body(), ZavixColorRole::textSecondary, column, Qt::AlignHCenter);
    // The cap makes the long text wrap into a narrow block even where the column is wider.
    explanation->setMaximumWidth(400);
    rows->addWidget(explanation, 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace16);

    pill_ = new Pill(column);
    auto* pillRow = new QVBoxLayout(pill_);
    pillRow->setContentsMargins(kSpace14, kSpace6, kSpace14, kSpace6);
    pillLabel_ = authLabel({}, ZavixTextStyles::small(), ZavixColorRole::textTertiary, pill_, Qt::AlignHCenter);
    pillRow->addWidget(pillLabel_);
    // Stays hidden until loadFingerprint() has a text for it, so no empty pill is seen while
    // loading or after a failure.
    pill_->hide();
    rows->addWidget(pill_, 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace24);

    rx::Container* c = &container;
    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::md;
    primary.fullWidth = true;
    restore_ = new ZavixButton(
        pick(this, "Restore from sync", "从同步恢复保险库"),
        [this, c] {
            if (!busy_)
                routerPush(*c, QStringLiteral("/welcome/bootstrap"));
        },
        primary, column);
    restore_->setFixedWidth(300);
    // Starts as a copy of primary to keep the same size and full-width setting; the variant is the
    // one difference.
    ZavixButton::Options secondary = primary;
    secondary.variant = ZavixButtonVariant::secondary;
    create_ = new ZavixButton(
        pick(this, "Create a new vault with my master password", "用原主密码新建保险库"),
        [this, c] {
            if (!busy_)
                routerPush(*c, QStringLiteral("/welcome/create"));
        },
        secondary, column);
    create_->setFixedWidth(300);
    rows->addWidget(restore_, 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace10);
    rows->addWidget(create_, 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace18);
    erase_ = new AuthLink(pick(this, "Erase local data and start over", "抹掉本机数据,重新开始"),
                          [this] {
                              if (!busy_)
                                  erase();
                          },
                          true, column);
    rows->addWidget(erase_, 0, Qt::AlignHCenter);
    scaffold_->setContent(column);
    // Focus given to the page lands on restore_, the first of the three controls in tab order.
    setFocusProxy(restore_);
    setTabOrder(restore_, create_);
    setTabOrder(create_, erase_);

    // Started last, because the coroutine writes to pillLabel_ and pill_, which must exist by
    // then.
    runDetached(loadFingerprint(), container.read(loggerProvider), QStringLiteral("account fingerprint failed: "));
}

// Disabling the controls covers ordinary input; the click handlers and erase() also test busy_, so
// a direct call to erase() is held back too.
void RestoreAccountPage::setBusy(bool busy)
{
    busy_ = busy;
    restore_->setEnabled(!busy);
    create_->setEnabled(!busy);
    erase_->setEnabled(!busy);
}

QCoro::Task<> RestoreAccountPage::loadFingerprint()
{
    const QPointer<RestoreAccountPage> self(this);
    std::optional<QString> fingerprint;
    // The service lookup, the call and the wait are all inside the try. An exception from any of
    // them leaves the local without a value, and the page works on without the pill.
    try {
        std::shared_ptr<VaultInfoService> service = container_.read(vaultInfoServiceProvider);
        QCoro::Task<std::optional<QString>> call = service->accountFingerprint();
        fingerprint = co_await call;
    } catch (...) {
        // No pill.
    }
    // The result was kept in a local up to here, because the members may not be touched until the
    // page is known to exist.
    if (!self)
        co_return;
    fingerprint_ = fingerprint;
    // Both a missing value and an empty string leave the pill hidden; a value such as AB12 gives
    // "Account fingerprint: AB12".
    if (fingerprint_ && !fingerprint_->isEmpty()) {
        pillLabel_->setText(pick(this, "Account fingerprint: ", "账户指纹:") + *fingerprint_);
        pill_->show();
    }
}

// busy_ is raised after the confirmation, not here, so a declined question leaves the controls as
// they were.
void RestoreAccountPage::erase()
{
    if (busy_)
        return;
    runDetached(eraseConfirmed(), container_.read(loggerProvider), QStringLiteral("erase failed: "));
}

QCoro::Task<> RestoreAccountPage::eraseConfirmed()
{
    const QPointer<RestoreAccountPage> self(this);
    rx::Container& container = container_;
    QCoro::Task<bool> ask = confirmEraseLocalData(this, AppLocalizations::of(this).isZh());
    const bool confirmed = co_await ask;
    // Because busy_ is still false during the question, erase() can be called again and a second
    // question opened. Whichever is confirmed later finds busy_ set and stops here.
    if (!confirmed || !self || self->busy_)
        co_return;
    setBusy(true);
    // The data is gone whether or not the page is still there to say so.
    QCoro::Task<async::CallFailure> erasing = eraseLocalData(container);
    const std::exception_ptr failure = co_await erasing;
    if (!self)
        co_return;
    if (failure) {
        // After a failure the page stays where it is, and the controls come back below for another
        // try.
        showFailureToast(self, friendlyError(failure, QString(), self));
    } else {
        // The toast comes before the navigation because it needs the page, which routerGo() may
        // take down.
        showSuccessToast(self, pick(self, "Local data erased", "已抹掉本机数据"));
        routerGo(container, QStringLiteral("/welcome"));
    }
    // Tested again because the navigation above may have destroyed the page; the button pointers
    // would then be gone as well.
    if (self)
        setBusy(false);
}

} // namespace pelmora::ui
