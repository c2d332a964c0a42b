/*
 * Implements two onboarding pages, one for biometric unlock and one for AutoFill, on top of a
 * shared column builder. Each page adds a main and a skip button to the row the builder hands
 * back. The main button starts a detached coroutine that marks the page busy, awaits a service and
 * reports back only if a QPointer shows the page still exists. The biometric page finishes on
 * success or skip and records onboarding and unlock state; the AutoFill page finishes on skip or
 * when a check, run on each activation of the application, finds AutoFill enabled.
 */
#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_pages.h"
#include "vault_ui/auth/auth_scaffold.h"

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/zavix_button.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The 96 × 96 soft-accent disc holding the page's glyph.
class IconDisc : public ThemedWidget {
public:
    // The fixed square size keeps the disc round: paintEvent fills the widget's whole rect, so a
    // layout free to stretch it would produce an oval.
    IconDisc(ZavixIcons icon, QWidget* parent) : ThemedWidget(parent), icon_(icon) { setFixedSize(96, 96); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An outline would be centred on the rect's edge and lose its outer half to clipping.
        p.setPen(Qt::NoPen);
        p.setBrush(scheme().accentSoft);
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, QRectF(rect()), icon_, 48, scheme().accent);
    }

private:
    ZavixIcons icon_;
};

// The card around the check rows: surface, hairline border, radius 12.
class CheckCard : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Colours come from scheme() at paint time and are not stored, so a repaint is enough to
        // follow a theme change.
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusLg, scheme().surface, scheme().border);
    }
};

// The wording of one page. Each entry of checks becomes one row of the card, in list order.
struct EnableTexts {
    QString title, body;
    QStringList checks;
};

// The column both enablement pages share: disc, title, body, the card of
// check rows, and the row the page puts its two buttons in.
QWidget* buildEnableColumn(ZavixIcons icon, const EnableTexts& texts, QHBoxLayout*& buttons)
{
    // Off the spacing scale: the gap between the column's blocks, and a check
    // row's room above and below its text.
    constexpr int kBlockGap = 22;
    constexpr int kCheckRowPadY = 5;
    // Has no parent yet: until the caller places it in a widget tree, nothing else will delete it.
    auto* column = new QWidget;
    // A cap, not a fixed width, so the column can still shrink when there is less room.
    column->setMaximumWidth(440);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    rows->addWidget(new IconDisc(icon, column), 0, Qt::AlignHCenter);
    rows->addSpacing(kBlockGap);
    rows->addWidget(
        authLabel(texts.title, ZavixTextStyles::subdisplay(), ZavixColorRole::text, column, Qt::AlignHCenter));
    rows->addSpacing(kSpace8);
    rows->addWidget(authLabel(texts.body, authStyle(ZavixTextSize::body, 400, 0, 1.6), ZavixColorRole::textSecondary, column,
                              Qt::AlignHCenter));
    rows->addSpacing(kBlockGap);

    auto* card = new CheckCard(column);
    auto* cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(evenInsets(kSpace16));
    cardRows->setSpacing(kSpace0);
    // With no checks the loop adds nothing and the card shows only its margins.
    for (const QString& text : texts.checks) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(kSpace0, kCheckRowPadY, kSpace0, kCheckRowPadY);
        row->setSpacing(kSpace10);
        // The glyph sits on the first line of a text that may wrap.
        auto* glyphBox = new QVBoxLayout;
        glyphBox->setContentsMargins(kSpace0, kSpace2, kSpace0, kSpace0);
        glyphBox->addWidget(new ZavixIcon(ZavixIcons::check, 14, ZavixColorRole::success, card));
        // Absorbs the height a second text line adds, so the glyph is not centred against the
        // whole paragraph.
        glyphBox->addStretch(1);
        row->addLayout(glyphBox);
        // Stretch 1 gives the text all the width the glyph leaves.
        row->addWidget(authLabel(text, authStyle(ZavixTextSize::body, 400), ZavixColorRole::textSecondary, card), 1);
        cardRows->addLayout(row);
    }
    rows->addWidget(card);
    rows->addSpacing(kBlockGap);

    // Handed back empty through the reference. Once added to rows it belongs to the column's
    // layout and dies with it.
    buttons = new QHBoxLayout;
    buttons->setContentsMargins(kNoMargins);
    buttons->setSpacing(kSpace12);
    rows->addLayout(buttons);
    return column;
}

} // namespace

// ---------------------------------------------------------------------------

EnableBiometricPage::EnableBiometricPage(rx::Container& container, QString location, QWidget* parent)
    : QWidget(parent), container_(container)
{
    // The scaffold is a child of the page and fills it edge to edge; the column goes inside it
    // through setContent below.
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
            // Guards only the handler installed here. The first setBusy call replaces it with one
            // that is absent while busy, so it needs no test.
            if (!busy_)
                finish();
        },
        secondary, column);
    // Equal stretch: 400 px of free width gives each button 200, minimum widths allowing.
    buttons->addWidget(enable_, 1);
    buttons->addWidget(skip_, 1);
    scaffold_->setContent(column);
    setTabOrder(enable_, skip_);
    // Focus given to the page lands on the main button, so the keyboard works without a click
    // first.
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
    // The task runs up to its first real wait as soon as it is created, so busy_ is set before the
    // runner receives it. Exceptions that escape enableFlow go to the runner with this logger and
    // prefix.
    runDetached(enableFlow(), container_.read(loggerProvider), QStringLiteral("biometric enable failed: "));
}

QCoro::Task<> EnableBiometricPage::enableFlow()
{
    // Taken before the first wait, while the page certainly exists. It turns null when the page is
    // destroyed, which a plain this could not show.
    const QPointer<EnableBiometricPage> self(this);
    std::shared_ptr<BiometricService> service = container_.read(biometricServiceProvider);
    setBusy(true);
    // These two values pick the toast below. For example, enrolled true with enabled false gives
    // the "try again" text, and enrolled false gives the hint to enroll first.
    bool enrolled = true;
    bool enabled = false;
    // Both service calls share one catch point: a throw from either ends the lambda and arrives
    // here as an exception_ptr. The locals captured by reference outlive the lambda's task because
    // this frame waits for it.
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        QCoro::Task<BiometricCapability> ask = service->capability();
        const BiometricCapability capability = co_await ask;
        enrolled = capability.enrolled;
        // Checked between the two calls so that enable() runs only with an enrolled user and a
        // page still there to report to.
        if (!self || !enrolled)
            co_return;
        QCoro::Task<bool> turnOn = service->enable();
        enabled = co_await turnOn;
    });
    if (!self)
        co_return;
    self->setBusy(false);
    // Tested before the flags, since an exception may have cut the calls short and left the flags
    // at their starting values.
    if (failure) {
        showFailureToast(self, friendlyError(failure, ErrorContext::biometric, self));
    } else if (!enrolled) {
        // Includes a device without biometrics: no system prompt at all.
        showWarningToast(self, pick(self, "Enroll Touch ID in System Settings first, then come back to enable.",
                                   "请先在系统设置里录入 Touch ID,再回来启用。"));
    } else if (enabled) {
        showSuccessToast(self, pick(self, "Touch ID unlock enabled", "已启用 Touch ID 解锁"));
        // Comes last because the navigation may take the page down; nothing after it uses self.
        self->finish();
    } else {
        showFailureToast(self, pick(self, "Could not enable, please try again", "启用失败,请重试"));
    }
}

void EnableBiometricPage::finish()
{
    // Reached from skip as well as success, so both mark onboarding as done and the vault as
    // unlocked. The flags go first, ahead of the navigation that may depend on them.
    container_.set(hasOnboardedProvider, true);
    container_.set(isUnlockedProvider, true);
    routerGo(container_, QStringLiteral("/"));
}

// ---------------------------------------------------------------------------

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
    // The main button gets three fifths of the free width: of 500 px, 300 against 200 for skip.
    buttons->addWidget(open_, 3);
    buttons->addWidget(skip_, 2);
    scaffold_->setContent(column);
    setTabOrder(open_, skip_);
    setFocusProxy(open_);

    // Only a page that exists reacts: the connection dies with it.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Returning from the system settings activates the application, and that is when a change
        // made there can be noticed. Other states are ignored.
        if (state == Qt::ApplicationActive)
            checkEnabledAndFinish();
    });
}

void EnableAutofillPage::setBusy(bool busy)
{
    busy_ = busy;
    open_->setLoading(busy);
    // The action is removed along with the enabled flag, then put back as a plain finish() when
    // the wait ends.
    skip_->setOnPressed(busy ? std::function<void()>() : [this] { finish(); });
    skip_->setEnabled(!busy);
}

void EnableAutofillPage::openSettings()
{
    if (busy_)
        return;
    runDetached(openFlow(), container_.read(loggerProvider), QStringLiteral("AutoFill settings failed: "));
}

QCoro::Task<> EnableAutofillPage::openFlow()
{
    const QPointer<EnableAutofillPage> self(this);
    std::shared_ptr<AutoFillService> service = container_.read(autoFillServiceProvider);
    setBusy(true);
    bool opened = false;
    try {
        QCoro::Task<bool> call = service->openEnableSettings();
        opened = co_await call;
    } catch (...) {
        // This path has to release the busy state itself, or the buttons would stay locked after a
        // failed call. The rethrow happens even when the page is gone, so the failure still
        // reaches the log.
        if (self)
            self->setBusy(false);
        throw; // logged by the detached runner; nothing is shown
    }
    if (!self)
        co_return;
    // Only the false result needs a message. After true the page just waits, and the activation
    // check decides whether to leave.
    if (!opened) {
        // No settings pane to open on this host: where to choose it by hand.
        showWarningToast(self, pick(self, "In Settings → General → AutoFill & Passwords, select Pelmora",
                                   "请在 设置 → 通用 → 自动填充与密码 中选择 岚匣"));
    }
    self->setBusy(false);
}

void EnableAutofillPage::checkEnabledAndFinish()
{
    // Errors from the state query end up in the log only; the page shows no toast for them and
    // stays open.
    runDetached(checkFlow(), container_.read(loggerProvider), QStringLiteral("AutoFill state failed: "));
}

QCoro::Task<> EnableAutofillPage::checkFlow()
{
    const QPointer<EnableAutofillPage> self(this);
    std::shared_ptr<AutoFillService> service = container_.read(autoFillServiceProvider);
    QCoro::Task<AutoFillState> call = service->state();
    const AutoFillState state = co_await call;
    // Leaves quietly in both cases: no page to update, or AutoFill still off, where a message on
    // every activation would be noise.
    if (!self || !state.enabled)
        co_return;
    showSuccessToast(self, pick(self, "AutoFill is on", "自动填充已开启"));
    self->finish();
}

void EnableAutofillPage::finish()
{
    // Only navigates; unlike the biometric page's finish(), it sets no onboarding or unlock flag.
    routerGo(container_, QStringLiteral("/"));
}

} // namespace pelmora::ui
