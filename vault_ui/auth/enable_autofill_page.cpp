/*
 * Shows the AutoFill onboarding page and moves on to "/" in one of two ways: the skip button, or a
 * check that finds AutoFill enabled. The main button runs openFlow, which asks AutoFillService to
 * open the settings and keeps the page busy until that call ends. Its result does not finish the
 * page; that is left to checkFlow, started whenever the application becomes active. Both flows are
 * coroutines that may outlive the page, so after a wait they reach it through a QPointer instead
 * of this.
 */
#include "vault_ui/auth/enable_autofill_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"
#include "vault_ui/auth/enable_column.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/zavix_button.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelmora::ui {

EnableAutofillPage::EnableAutofillPage(rx::Container& container, QString location, QWidget* parent)
    : QWidget(parent), container_(container)
{
    scaffold_ = new AuthScaffold(container, std::move(location), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scaffold_);

    EnableTexts texts;
    texts.title = pick(this, "Turn on AutoFill", "开启自动填充");
    texts.body = pick(this,
                     "When signing in to other apps and websites, pick your saved Pelmora credentials right from the "
                     "keyboard.",
                     "在其他 App 和网站登录时,键盘上直接点选岚匣里保存的账号密码。");
    texts.checks = {
        pick(this, "Suggestions come only from your vault", "填充建议只来自你的保险库"),
        pick(this, "Credentials are available only after unlocking and never leave the device",
            "凭据仅在解锁后可用,不离开设备"),
        pick(this, "You can turn this off in system settings at any time", "随时可在系统设置中关闭"),
    };
    // Stays null until buildEnableColumn assigns it, so buttons can be added only after that call.
    QHBoxLayout* buttons = nullptr;
    QWidget* column = buildEnableColumn(ZavixIcons::password, texts, buttons);

    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::lg;
    primary.fullWidth = true;
    open_ = new ZavixButton(pick(this, "Open System Settings", "去系统设置开启"), [this] { openSettings(); }, primary,
                            column);
    ZavixButton::Options secondary = primary;
    secondary.variant = ZavixButtonVariant::secondary;
    skip_ = new ZavixButton(
        pick(this, "Skip for now", "暂时跳过"),
        [this] {
            if (!busy_)
                finish();
        },
        secondary, column);
    // Stretch 3 to 2 favours the main action: 400 px of free width gives 240 and 160, as long as
    // the minimum widths allow.
    buttons->addWidget(open_, 3);
    buttons->addWidget(skip_, 2);
    scaffold_->setContent(column);
    setTabOrder(open_, skip_);
    setFocusProxy(open_);

    // Only a page that exists reacts: the connection dies with it.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            checkEnabledAndFinish();
    });
}

void EnableAutofillPage::setBusy(bool busy)
{
    busy_ = busy;
    open_->setLoading(busy);
    // Replaces the constructor's handler, so from the first call on the skip button relies on
    // having no action while busy rather than on testing busy_.
    skip_->setOnPressed(busy ? std::function<void()>() : [this] { finish(); });
    skip_->setEnabled(!busy);
}

void EnableAutofillPage::openSettings()
{
    if (busy_)
        return;
    // A QCoro::Task starts running at once, so openFlow has set busy_ before its task is handed
    // over, and a second press during the wait is turned away above.
    runDetached(openFlow(), container_.read(loggerProvider), QStringLiteral("AutoFill settings failed: "));
}

QCoro::Task<> EnableAutofillPage::openFlow()
{
    const QPointer<EnableAutofillPage> self(this);
    // The shared_ptr keeps the service alive across the wait, even if the page is destroyed
    // meanwhile.
    std::shared_ptr<AutoFillService> service = container_.read(autoFillServiceProvider);
    setBusy(true);
    bool opened = false;
    try {
        QCoro::Task<bool> call = service->openEnableSettings();
        opened = co_await call;
    } catch (...) {
        if (self)
            self->setBusy(false);
        throw; // logged by the detached runner; nothing is shown
    }
    // Destroying the page during the wait nulls self, and from then on no member may be touched.
    if (!self)
        co_return;
    if (!opened) {
        // No settings pane to open on this host: where to choose it by hand.
        showWarningToast(self, pick(self, "In Settings → General → AutoFill & Passwords, select Pelmora",
                                   "请在 设置 → 通用 → 自动填充与密码 中选择 岚匣"));
    }
    self->setBusy(false);
}

void EnableAutofillPage::checkEnabledAndFinish()
{
    runDetached(checkFlow(), container_.read(loggerProvider), QStringLiteral("AutoFill state failed: "));
}

QCoro::Task<> EnableAutofillPage::checkFlow()
{
    const QPointer<EnableAutofillPage> self(this);
    std::shared_ptr<AutoFillService> service = container_.read(autoFillServiceProvider);
    QCoro::Task<AutoFillState> call = service->state();
    const AutoFillState state = co_await call;
    // While AutoFill is still off the page stays as it is, and the next activation checks again.
    if (!self || !state.enabled)
        co_return;
    showSuccessToast(self, pick(self, "AutoFill is on", "自动填充已开启"));
    self->finish();
}

void EnableAutofillPage::finish()
{
    routerGo(container_, QStringLiteral("/"));
}

} // namespace pelmora::ui
