/*
 * Builds the macOS setup guide, a column of step cards for system AutoFill, Touch ID, the browser
 * channel and launch at login. rebuild() watches the providers, reduces their values to one view
 * through macosSetupView(), and gives a list of keyed blocks to the kept column. A card's button
 * starts an action, and a successful action invalidates the provider it changed, which leads back
 * to rebuild(). Coming back to the app invalidates the system states as well. The two slow actions
 * each hold a busy flag that blocks a second start and shows in the card.
 */
#include "vault_ui/utils/toasts.h"
#include "vault_ui/settings/macos_setup_page.h"

#include "vault_ui/common/kept_column.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// Width and height of the round mark, in logical pixels. The glyph is drawn at 18 inside it, half
// the diameter.
constexpr int kSetupStepCircle = 36;

// The step's mark: a check on the success tint when done, the step's glyph
// on the accent tint while waiting, a muted glyph where it does not apply.
class SetupStepCircle : public ThemedWidget {
public:
    SetupStepCircle(ZavixIcons icon, SetupStepState state, QWidget* parent)
        : ThemedWidget(parent), icon_(icon), state_(state)
    {
        setFixedSize(kSetupStepCircle, kSetupStepCircle);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colours of a waiting step. The branches below replace them for the other two states,
        // and the colours are read at paint time so that they follow the current theme.
        QColor fill = scheme().accentSoft;
        QColor glyph = scheme().accent;
        ZavixIcons icon = icon_;
        if (state_ == SetupStepState::done) {
            fill = scheme().successSoft;
            glyph = scheme().success;
            icon = ZavixIcons::check;
        } else if (state_ == SetupStepState::unsupported) {
            // Only the colours change here: the step keeps its own glyph, unlike a finished one.
            fill = scheme().fill;
            glyph = scheme().textTertiary;
        }
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, QRectF(rect()), icon, 18, glyph);
    }

private:
    ZavixIcons icon_;
    SetupStepState state_;
};

// All that one card shows or does. The page fills it by position, so the order of the fields is
// part of its use: moving one would shift the values given after it.
struct SetupStepSpec {
    QString key;
    ZavixIcons icon;
    QString title;
    QString description;
    SetupStepState state;
    QString badge;
    // No action: the card has no button.
    QString actionLabel;
    std::optional<ZavixIcons> actionIcon;
    bool busy = false;
    std::function<void()> action;
};

// Turns a spec into widgets once. Nothing here updates a card later; a changed spec leads to a new
// card through stepBlock().
ZavixCard* makeSetupStepCard(const SetupStepSpec& step, QWidget* parent)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace12);
    auto* top = new QHBoxLayout;
    top->setSpacing(kSpace12);
    top->addWidget(new SetupStepCircle(step.icon, step.state, inner), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kSpace4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(kSpace8);
    auto* title = new ZavixLabel(step.title, ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, inner);
    title->setObjectName(QStringLiteral("title"));
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    // Waiting and unsupported share the neutral tone, so the badge's words are what tells them
    // apart.
    const ZavixBadgeTone tone = step.state == SetupStepState::done ? ZavixBadgeTone::success : ZavixBadgeTone::neutral;
    auto* badge = new ZavixBadge(step.badge, tone, std::nullopt, true, nullptr, inner);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setAccessibleName(step.badge);
    titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto* description =
        new ZavixLabel(step.description, ZavixTextStyles::small(), ZavixColorRole::textSecondary, inner);
    description->setObjectName(QStringLiteral("description"));
    texts->addWidget(description);
    top->addLayout(texts, 1);
    column->addLayout(top);
    if (step.action) {
        ZavixButtonOptions o;
        o.size = ZavixButtonSize::sm;
        // A finished step with a button is one that can be undone, so the button is toned down. On
        // this page that is launch at login when it is on; the other steps drop their action once
        // done.
        o.variant = step.state == SetupStepState::done ? ZavixButtonVariant::secondary : ZavixButtonVariant::primary;
        o.leadingIcon = step.actionIcon;
        o.loading = step.busy;
        // The empty parts of the spec matter: without an icon the optional is passed on as none,
        // and a busy step shows its button as loading.
        auto* button = new ZavixButton(step.actionLabel, step.action, o, inner);
        button->setObjectName(QStringLiteral("action"));
        auto* line = new QHBoxLayout;
        line->addWidget(button);
        line->addStretch(1);
        column->addLayout(line);
    }
    auto* card = new ZavixCard(inner, false, kCardMetrics.radius, parent);
    // The step's key names the card and its state is kept as a number in a property, so both can
    // be read from outside without looking into the card's children.
    card->setObjectName(step.key);
    card->setProperty("setupState", int(step.state));
    return card;
}

// The step's card as a block of the page: made anew when anything it shows changes.
KeptBlock stepBlock(SetupStepSpec step, QWidget* parent, bool zh)
{
    // Whatever the card shows has to be in this list, or a change to it would leave the old card
    // standing. An absent icon is recorded as -1. Functions cannot be compared, so the action
    // counts only as present or absent: a step going from waiting to done loses its button and
    // gets a new card.
    QVariantList look{zh,         int(step.icon),  step.title, step.description, int(step.state),
                      step.badge, step.actionLabel, step.actionIcon ? int(*step.actionIcon) : -1, step.busy, bool(step.action)};
    // Copied out before the step is moved into the closure, which needs the whole spec, key
    // included.
    QString key = step.key;
    return KeptBlock{.key = std::move(key), .look = std::move(look), .make = [step = std::move(step), parent] {
                         return static_cast<QWidget*>(makeSetupStepCard(step, parent));
                     }};
}

// The wording for the unsupported state differs by step, so the caller brings it. The browser step
// passes empty texts because it is only ever done or pending.
QString setupBadge(const QWidget* ctx, SetupStepState state, const char16_t* unsupportedEn,
                   const char16_t* unsupportedZh)
{
    switch (state) {
    case SetupStepState::done:
        return pick(ctx, u"Enabled", u"已启用");
    case SetupStepState::pending:
        return pick(ctx, u"Not enabled", u"未启用");
    case SetupStepState::unsupported:
        break;
    }
    return pick(ctx, unsupportedEn, unsupportedZh);
}

template<class T>
const T* setupKnownValue(const rx::AsyncValue<T>& value)
{
    // A failed read counts as not known, even if a value is at hand. The result points to the
    // value that was passed in, so that value must outlive its use.
    return value.hasError() ? nullptr : value.valueOrNull();
}

} // namespace

// Reduces what is known to the state of each step, without touching widgets or providers. A null
// pointer means the state is not known, and that step then keeps the view's default.
MacosSetupView macosSetupView(const AutoFillState* autoFill, const BiometricCapability* biometric,
                              const std::vector<BrowserStatus>& browsers, std::optional<bool> launchAtLogin)
{
    MacosSetupView view;
    // Support is tested before the enabled flag, so an unsupported feature is never shown as done.
    if (autoFill && !autoFill->supported)
        view.autoFill = SetupStepState::unsupported;
    else if (autoFill && autoFill->enabled)
        view.autoFill = SetupStepState::done;
    // The same order for Touch ID: a sensor that is not available wins over a setting that says
    // enabled.
    if (biometric && !biometric->available)
        view.touchId = SetupStepState::unsupported;
    else if (biometric && biometric->enabled)
        view.touchId = SetupStepState::done;
    // Starts true and is lowered by the first listed browser without its host; later ones cannot
    // raise it again.
    bool everyHost = true;
    for (const BrowserStatus& status : browsers) {
        // Safari fills through the system and has no native-messaging folder.
        if (!status.appInstalled || status.kind == BrowserKind::safari)
            continue;
        // Reached for installed browsers other than Safari. The list therefore decides both the
        // names in the step's text and whether the step is shown at all.
        view.browsers.push_back(status.kind);
        everyHost = everyHost && status.hostInstalled;
    }
    // With no browser listed everyHost is still true, so emptiness is tested separately. Two
    // browsers of which one lacks its host give false.
    view.channelReady = !view.browsers.empty() && everyHost;
    view.launchAtLogin = launchAtLogin;
    // A step that does not apply does not hold the page back. AutoFill done, Touch ID unsupported,
    // launch at login unknown and no browsers gives true; launch at login known to be off gives
    // false.
    view.allSet = view.autoFill != SetupStepState::pending && view.touchId != SetupStepState::pending &&
                  launchAtLogin.value_or(true) && (view.browsers.empty() || view.channelReady);
    return view;
}

MacosSetupPage::MacosSetupPage(rx::Container& container, QWidget* parent)
    : SettingsSubPage(container, {.maxWidth = 640, .spacing = 12, .scrollName = QStringLiteral("setupScroll")}, parent),
      container_(container)
{
    setObjectName(QStringLiteral("MacosSetupPage"));
    // rebuild() hands its blocks to this object, so it has to exist before the first build of the
    // page.
    kept_ = std::make_unique<KeptColumn>(column(), content());
    followLifecycle();
}

MacosSetupPage::~MacosSetupPage()
{
    // Done while this class is still whole, so that no provider change can reach rebuild() once
    // its members are being destroyed.
    stopWatching();
}

QString MacosSetupPage::barTitle() const
{
    return pick(this, u"Set up Pelmora", u"设置岚匣");
}

void MacosSetupPage::followLifecycle()
{
    // Without a lifecycle object there is nothing to follow, and the page still updates through
    // its watched providers.
    AppLifecycle* lifecycle = container_.read(appLifecycleProvider);
    if (!lifecycle)
        return;
    rx::Container* c = &container_;
    // A change made in the system's settings shows once the user comes back.
    QObject::connect(lifecycle, &AppLifecycle::stateChanged, this, [c](AppLifecycleState state) {
        if (state != AppLifecycleState::resumed)
            return;
        // The page watches these three, so invalidating them is enough: no direct call to
        // rebuild() is needed. The connection has the page as its context and ends with it.
        c->invalidate(autoFillStateProvider);
        c->invalidate(biometricCapabilityProvider);
        c->invalidate(browserStatusesProvider);
    });
}

void MacosSetupPage::rebuild()
{
    rx::WatchScope& w = scope();
    // The watched values are kept in named locals because setupKnownValue() returns pointers into
    // them, which are used further down.
    const rx::AsyncValue<AutoFillState> autoFill = w.watch(autoFillStateProvider);
    const rx::AsyncValue<BiometricCapability> biometric = w.watch(biometricCapabilityProvider);
    const rx::AsyncValue<std::vector<BrowserStatus>> browsers = w.watch(browserStatusesProvider);
    const std::optional<bool> launchAtLogin = w.watch(launchAtLoginProvider);
    const std::vector<BrowserStatus>* known = setupKnownValue(browsers);
    // An unknown browser list is treated as an empty one, so the browser step stays away until the
    // list has been read.
    view_ = macosSetupView(setupKnownValue(autoFill), setupKnownValue(biometric),
                           known ? *known : std::vector<BrowserStatus>(), launchAtLogin);

    QWidget* content = this->content();
    // The language goes into the look of each block, so switching it makes every card anew with
    // its new texts.
    const bool zh = AppLocalizations::of(this).isZh();
    // A card is made anew only when what it shows changed: the step a person
    // just acted on keeps its focus while the others are read again.
    std::vector<KeptBlock> blocks;

    blocks.push_back({.key = QStringLiteral("intro"), .look = zh, .make = [this, content] {
                          auto* intro = new ZavixLabel(pick(this, u"Finish these steps so Pelmora can autofill and quickly unlock across your whole system.",
                                                         u"完成下面几步,让岚匣在整个系统里帮你自动填充、快速解锁。"),
                                                       ZavixTextStyles::body(), ZavixColorRole::textSecondary, content);
                          intro->setObjectName(QStringLiteral("intro"));
                          return intro;
                      }});
    // Left out of the list when something is still open, which is how the card disappears again
    // after a setting is turned off.
    if (view_.allSet) {
        blocks.push_back({.key = QStringLiteral("allSet"), .look = zh, .make = [this, content] {
                              auto* allSet = new HintCard(ZavixIcons::check, HintTone::success, std::nullopt,
                                                          pick(this, u"All set — Pelmora is fully wired into the system.", u"全部就绪 — 岚匣已完整接入系统。"),
                                                          content);
                              allSet->setObjectName(QStringLiteral("allSet"));
                              return allSet;
                          }});
    }

    // Only a waiting step gets an action. Done and unsupported both pass null, and the card then
    // has no button.
    const bool autoFillWaiting = view_.autoFill == SetupStepState::pending;
    blocks.push_back(stepBlock(
        SetupStepSpec{QStringLiteral("autoFillStep"), ZavixIcons::password, pick(this, u"System AutoFill", u"系统自动填充"),
                      pick(this, u"Autofill passwords and passkeys in Safari and any app's login fields.",
                        u"在 Safari 和任意 App 的登录框里,自动填充密码与通行密钥。"),
                      view_.autoFill,
                      setupBadge(this, view_.autoFill, u"Not supported on this platform", u"本平台不支持"),
                      pick(this, u"Open System Settings", u"打开系统设置"), ZavixIcons::external, false,
                      autoFillWaiting ? std::function<void()>([this] { openAutoFillSettings(); }) : nullptr},
        content, zh));

    // The busy flag travels in the spec next to the action, so starting the enabling changes the
    // card's look and redraws it with a loading button.
    const bool touchIdWaiting = view_.touchId == SetupStepState::pending;
    blocks.push_back(stepBlock(
        SetupStepSpec{QStringLiteral("touchIdStep"), ZavixIcons::fingerprint, pick(this, u"Touch ID quick unlock", u"Touch ID 快速解锁"),
                      pick(this, u"Unlock your vault with Touch ID instead of typing the master password every time.",
                        u"用 Touch ID 解锁保险库,不必每次手输主密码。"),
                      view_.touchId,
                      setupBadge(this, view_.touchId, u"Not supported on this device", u"本设备不支持"),
                      pick(this, u"Enable", u"启用"), ZavixIcons::fingerprint, biometricBusy_,
                      touchIdWaiting ? std::function<void()>([this] { enableBiometric(); }) : nullptr},
        content, zh));

    if (!view_.browsers.empty()) {
        QStringList names;
        // The names follow the order of the browser list and are joined for the sentence, as in "A
        // / B" for two of them.
        for (BrowserKind kind : view_.browsers)
            names << browserKindName(kind);
        const QString joined = names.join(QStringLiteral(" / "));
        // One card stands for all listed browsers: a single missing host makes it pending, and
        // setting up handles them in one go.
        const SetupStepState state = view_.channelReady ? SetupStepState::done : SetupStepState::pending;
        blocks.push_back(stepBlock(
            SetupStepSpec{QStringLiteral("browserStep"), ZavixIcons::browser, pick(this, u"Browser extension", u"浏览器扩展"),
                          pick(this, QStringLiteral("One-click fill on web login forms in %1, with passkey support. This step sets up the local channel; install the extension from your browser's store."),
                               QStringLiteral("在 %1 的网页登录框一键填充,通行密钥也能接管。这一步配置本机连接通道;扩展本体从浏览器商店安装。"))
                              .arg(joined),
                          state, setupBadge(this, state, u"", u""), pick(this, u"Set up", u"配置"), std::nullopt,
                          extensionBusy_,
                          view_.channelReady ? nullptr : std::function<void()>([this] { setupExtension(); })},
            content, zh));
    }

    // An unset value means the state is not known or does not apply, and the step is then not
    // offered. A value of false is a step that is off.
    if (view_.launchAtLogin) {
        // The one step with an action in both states: the same toggle serves both directions and
        // only the words around it change.
        const bool on = *view_.launchAtLogin;
        blocks.push_back(stepBlock(
            SetupStepSpec{QStringLiteral("launchAtLoginStep"), ZavixIcons::external, pick(this, u"Launch at login", u"登录时启动"),
                          pick(this, u"Run in the background at startup so autofill is always ready.",
                            u"开机自动在后台运行,自动填充随时可用。"),
                          on ? SetupStepState::done : SetupStepState::pending,
                          on ? pick(this, u"On", u"已开启") : pick(this, u"Off", u"已关闭"),
                          on ? pick(this, u"Turn off", u"关闭") : pick(this, u"Turn on", u"开启"), std::nullopt, false,
                          [this] { toggleLaunchAtLogin(); }},
            content, zh));
    }
    // The full list is passed on each time. Keys identify the blocks and their looks tell which
    // have changed.
    kept_->update(std::move(blocks));
}

void MacosSetupPage::setBiometricBusy(bool busy)
{
    // An unchanged flag needs no new pass over the page.
    if (biometricBusy_ == busy)
        return;
    // Set before the refresh, since the cards are built from the flag.
    biometricBusy_ = busy;
    refresh();
}

void MacosSetupPage::setExtensionBusy(bool busy)
{
    if (extensionBusy_ == busy)
        return;
    extensionBusy_ = busy;
    refresh();
}

void MacosSetupPage::openAutoFillSettings()
{
    openSystemAutoFillSettings(this, container_);
}

void MacosSetupPage::toggleLaunchAtLogin()
{
    flipLaunchAtLogin(container_);
}

void MacosSetupPage::enableBiometric()
{
    // The flag guards the action itself, so a second call does nothing even if it does not come
    // from the button.
    if (biometricBusy_)
        return;
    // Raised before the coroutine starts. A coroutine can run to its end without suspending, and
    // its final reset would otherwise come first and leave the card busy.
    setBiometricBusy(true);
    // The page may close while the system prompt is open. The coroutine therefore gets a guarded
    // pointer, tested after each wait, and its own share of the service, which stays alive until
    // the call has returned.
    runDetached(
        [](QPointer<MacosSetupPage> self, rx::Container* c, std::shared_ptr<BiometricService> service)
            -> QCoro::Task<void> {
            try {
                QCoro::Task<BiometricCapability> asking = service->capability();
                const BiometricCapability capability = co_await asking;
                if (!self)
                    co_return;
                // Asked afresh instead of using the page's last reading, as a finger may have been
                // enrolled since. Without one, enabling is not tried.
                if (!capability.enrolled) {
                    showWarningToast(self, pick(self, u"Enroll Touch ID in System Settings first, then come back to enable.",
                                                  u"请先在系统设置里录入 Touch ID,再回来启用。"));
                } else {
                    QCoro::Task<bool> enabling = service->enable();
                    const bool enabled = co_await enabling;
                    if (!self)
                        co_return;
                    // A plain false is a refusal without an error; errors proper arrive in the
                    // catch below. Both end in a failure toast, but only an error has a cause to
                    // word.
                    if (enabled) {
                        ToastManager::show(self, pick(self, u"Touch ID unlock enabled", u"已启用 Touch ID 解锁"));
                        // The new reading turns the card to done through rebuild(), which also
                        // takes its button away.
                        c->invalidate(biometricCapabilityProvider);
                    } else {
                        showFailureToast(self, pick(self, u"Could not enable, please try again", u"启用失败,请重试"));
                    }
                }
            } catch (...) {
                if (self)
                    showFailureToast(self, friendlyError(std::current_exception(), ErrorContext::biometric, self));
            }
            // Placed after the try so that success, refusal and error all pass here. The early
            // returns above skip it only when the page is gone and there is no flag left to clear.
            if (self)
                self->setBiometricBusy(false);
        }(QPointer<MacosSetupPage>(this), &container_, container_.read(biometricServiceProvider)),
        container_.read(loggerProvider), QStringLiteral("Setup guide: biometric: "));
}

void MacosSetupPage::setupExtension()
{
    if (extensionBusy_)
        return;
    setExtensionBusy(true);
    runDetached(
        [](QPointer<MacosSetupPage> self, rx::Container* c, InstallExtensionManifests install) -> QCoro::Task<void> {
            // Turns a thrown error into a value, so the busy flag can be cleared first and the
            // error passed on afterwards. The inner coroutine may refer to this frame's variables
            // because it is awaited on the spot.
            const std::exception_ptr thrown = co_await async::failureOf([&]() -> QCoro::Task<> {
                QCoro::Task<ExtensionSetupResult> installing = install();
                const ExtensionSetupResult result = co_await installing;
                // Leaves only the inner coroutine. The code after it still runs and tests the page
                // again.
                if (!self)
                    co_return;
                switch (result.status) {
                case ExtensionSetupStatus::ok:
                    ToastManager::show(self, pick(self, u"Local channel configured — the browser extension can now connect.",
                                                  u"本机通道已配置,浏览器扩展即可连接。"));
                    // Only a successful setup can have changed the hosts, so only this case has
                    // them read again.
                    c->invalidate(browserStatusesProvider);
                    break;
                case ExtensionSetupStatus::cliNotFound:
                    showFailureToast(self, pick(self, u"This build is missing the embedded component. Please reinstall from the official installer and try again.",
                                                  u"此构建缺少内嵌组件,请使用官网安装包重装后再试。"));
                    break;
                case ExtensionSetupStatus::failed:
                    // The tool's own words, in the interface language.
                    showFailureToast(self, toolFailureText(result.message.value_or(QString()), ErrorContext::extension, self, result.fault));
                    break;
                }
            });
            // Comes before the rethrow, which would otherwise leave the button loading after an
            // error.
            if (self)
                self->setExtensionBusy(false);
            // Passed on to the detached runner, which logs it.
            if (thrown)
                std::rethrow_exception(thrown);
        }(QPointer<MacosSetupPage>(this), &container_, container_.read(installExtensionManifestsProvider)),
        container_.read(loggerProvider), QStringLiteral("Setup guide: extension: "));
}

} // namespace pelmora::ui
