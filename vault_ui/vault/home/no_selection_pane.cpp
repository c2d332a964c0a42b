/*
 * Shows a checklist of set-up steps or, once the user has dismissed it, a hint about picking an
 * item. Pane and card each own a watch scope that runs their rebuild: the pane watches the
 * dismissed flag alone, the card also the sources its steps depend on. getStartedSteps turns those
 * sources into plain step values, and the card makes a row of each. Tapping an open step goes to
 * its route through the router; the close button sets the flag and then has it stored in the
 * background.
 */
#include "vault_ui/vault/home/no_selection_pane.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"

#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/sync/sync_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/icons/zavix_mark.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/rx/rx.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The card's edge is fine; the card reads by its surface.
constexpr qreal kGetStartedLine = 0.5;

// A provider's value counts once it has one (also kept through a reload or a
// failed reload); before that the step is not done.
template<class T>
const T* knownValue(const rx::AsyncValue<T>& value)
{
    return value.valueOrNull();
}

// One step: a marker, the title (struck through when done) and, while not
// done, the subtitle and a chevron; only an undone step reacts to taps.
class StepRow : public ZavixInteractive {
public:
    StepRow(GetStartedStep step, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive(ZavixInteraction{true, true, true}, parent), step_(std::move(step)), onTap_(std::move(onTap))
    {
        setAccessibleName(step_.title);
        // An unsupported row takes no taps, so assistive tools are also given its subtitle, which
        // says why.
        if (step_.unsupported)
            setAccessibleDescription(step_.subtitle);
        refreshInteractive();
    }
    // Both are needed: an open step built without a callback takes no taps either.
    bool takesTaps() const override { return open() && bool(onTap_); }
    bool hasHeightForWidth() const override { return true; }
    // Has to add up what paintEvent draws: 8 above, the title, then while not done a gap of 2 and
    // the wrapped subtitle, and 8 below. An open row 360 wide wraps its subtitle at 360 - 34 - 30
    // = 296, an unsupported one at 318, as it has no chevron. The sum is rounded up so that the
    // last line is not cut.
    int heightForWidth(int width) const override
    {
        const qreal textWidth = width - kTextX - (open() ? 30 : 8);
        qreal h = QFontMetricsF(titleFont()).height();
        if (!step_.done)
            h += 2 + QFontMetricsF(subtitleFont())
                         .boundingRect(QRectF(0, 0, std::max<qreal>(textWidth, 10), 1000), Qt::TextWordWrap,
                                       step_.subtitle)
                         .height();
        return int(std::ceil(h + 16));
    }
    // 360 is a nominal width; a layout that honours height-for-width asks again with the real one.
    QSize sizeHint() const override { return QSize(360, heightForWidth(360)); }

protected:
    void activate() override
    {
        // Done and unsupported steps are built with an empty function, and calling an empty
        // std::function throws.
        if (isInteractive())
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isInteractive() && (isHovered() || isPressed())) {
            p.setPen(Qt::NoPen);
            p.setBrush(scheme().hover);
            p.drawRoundedRect(QRectF(rect()), kRadiusSm, kRadiusSm);
        }
        // The keyboard focus: an accent outline inside the row.
        if (hasFocusRing()) {
            p.setPen(QPen(scheme().accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadiusSm, kRadiusSm);
        }
        const QFontMetricsF tm(titleFont());
        // Centred on the title line instead of the row, so it stays beside the title when the
        // subtitle wraps. A title 20 high puts its top at 8 + 2 = 10.
        const QRectF marker(8, 8 + (tm.height() - 16) / 2, 16, 16);
        if (step_.done) {
            paintIcon(p, marker, ZavixIcons::check, 16, scheme().success);
        } else {
            p.setPen(QPen(scheme().border, 1.5));
            p.setBrush(Qt::NoBrush);
            // Moved in by half the 1.5 pen, so the ring's outer edge meets the 16 pixel box.
            p.drawEllipse(marker.adjusted(0.75, 0.75, -0.75, -0.75));
            if (step_.unsupported) {
                // A bar through the ring: nothing to do here.
                p.setPen(QPen(scheme().textTertiary, 1.5, Qt::SolidLine, Qt::RoundCap));
                // Runs from 5 to 11 inside the 16 pixel marker, clear of the ring on both sides.
                p.drawLine(QPointF(marker.left() + 5, marker.center().y()), QPointF(marker.right() - 5, marker.center().y()));
            }
        }
        // The same width as in heightForWidth. If the two drift apart, the subtitle may wrap to
        // more lines than the row has height for.
        const qreal w = width() - kTextX - (open() ? 30 : 8);
        QFont tf = titleFont();
        tf.setStrikeOut(step_.done);
        p.setFont(tf);
        p.setPen(open() ? scheme().text : scheme().textTertiary);
        p.drawText(QRectF(kTextX, 8, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(step_.title, Qt::ElideRight, w));
        if (!step_.done) {
            p.setFont(subtitleFont());
            p.setPen(scheme().textTertiary);
            // The 18 are the 8 above, the gap of 2 and the 8 below, which leaves the subtitle
            // exactly the height counted for it.
            p.drawText(QRectF(kTextX, 8 + tm.height() + 2, w, height() - tm.height() - 18),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, step_.subtitle);
        }
        // The 30 pixels kept free on the right hold a gap of 6, the chevron's 14 and a margin of
        // 10.
        if (open())
            paintIcon(p, QRectF(width() - 24, (height() - 14) / 2.0, 14, 14), ZavixIcons::chevronRight, 14,
                      scheme().textTertiary);
    }

private:
    // The single test behind taps, text width, title colour and chevron, so these cannot disagree
    // about a step.
    bool open() const { return !step_.done && !step_.unsupported; }

    // Margin, marker and gap: the texts start at 34.
    static constexpr qreal kTextX = 8 + 16 + 10;
    static QFont titleFont() { return ZavixTextStyle{ZavixTextSize::body, 500}.font(); }
    static QFont subtitleFont() { return ZavixTextStyle{ZavixTextSize::small, 600, 0.6}.font(); }

    GetStartedStep step_;
    std::function<void()> onTap_;
};

} // namespace

// Reads each source once and lists the steps in a fixed order. It only reads, so a caller that
// wants to follow changes has to watch the same providers, as GetStartedCard::rebuild does; a
// source added here needs a watch there. A state without a value yet is a null pointer, hence the
// test before each use.
std::vector<GetStartedStep> getStartedSteps(rx::Container& container, const QWidget* ctx)
{
    const bool hasItems = !container.read(vaultServiceProvider).isEmpty();
    const bool backupDone = container.read(recoveryBackupDoneProvider);
    const AutoFillState* autofill = knownValue(container.read(autoFillStateProvider));
    const BiometricCapability* biometric = knownValue(container.read(biometricCapabilityProvider));
    const SyncStatus* sync = knownValue(container.read(syncStatusProvider));
    const bool syncOn = sync && sync->enabled;
    // Known to be missing on this host; still loading counts as offered.
    const bool noAutofill = autofill && !autofill->supported;
    const bool noBiometric = biometric && !biometric->available;
    std::vector<GetStartedStep> steps = {
        {hasItems, pick(ctx, u"Add or import passwords", u"添加或导入密码"),
         pick(ctx, u"Import from 1Password, Bitwarden, Chrome and more", u"支持 1Password / Bitwarden / Chrome 等"),
         QStringLiteral("/settings/import-export")},
        {backupDone, pick(ctx, u"Create a recovery backup", u"创建恢复备份"),
         pick(ctx, u"The last line of defense beyond the Recovery Key — stored separately, encrypted with its own password",
              u"恢复密钥之外的最后一道保险,用另设的密码加密另存"),
         QStringLiteral("/settings/import-export")},
        {autofill && autofill->enabled, pick(ctx, u"Turn on system AutoFill", u"启用系统自动填充"),
         pick(ctx, u"Fill passwords and passkeys in Safari and your apps", u"Safari 与各 App 填充密码 / 通行密钥"),
         QStringLiteral("/settings/macos-setup")},
        {syncOn, pick(ctx, u"Turn on sync", u"开启同步"),
         pick(ctx, u"Sync to WebDAV or a local folder, in case a device is lost or breaks",
              u"同步到 WebDAV / 本地文件夹,防设备丢失或损坏"),
         QStringLiteral("/settings/sync")},
        {biometric && biometric->enabled, pick(ctx, u"Turn on Touch ID", u"开启 Touch ID"),
         pick(ctx, u"Quick unlock — your master password is still the ultimate credential",
              u"快速解锁,主密码仍是终极凭据"),
         QStringLiteral("/settings")},
    };
    // Picked by position: 2 is AutoFill and 4 is Touch ID. Inserting or reordering steps above has
    // to move these indices too, or the wrong step is marked. The references also hold only while
    // the vector does not grow.
    GetStartedStep& autofillStep = steps[2];
    GetStartedStep& biometricStep = steps[4];
    // A finished step is left alone: if the state says both enabled and not supported, the step
    // stays done and keeps its text.
    if (noAutofill && !autofillStep.done) {
        autofillStep.unsupported = true;
        autofillStep.subtitle = pick(ctx, u"Not supported on this platform", u"本平台不支持");
    }
    if (noBiometric && !biometricStep.done) {
        biometricStep.unsupported = true;
        biometricStep.subtitle = pick(ctx, u"Not supported on this device", u"本设备不支持");
    }
    return steps;
}

// ---- GetStartedCard

GetStartedCard::GetStartedCard(rx::Container& container, QWidget* parent) : ThemedWidget(parent), container_(container)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(kSpace16, kSpace14, kSpace12, kSpace12);
    col->setSpacing(kSpace0);
    // The layout is set up first because rebuild adds to it. rebuildNow makes the first build at
    // once, and that run is also what registers the watches for later ones.
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

GetStartedCard::~GetStartedCard() = default;

// Replaces the whole content instead of updating rows. The watches stand before the early return
// on purpose: a hidden card still hears of changes, so one hidden because every step was settled
// comes back when, say, sync is switched off.
void GetStartedCard::rebuild()
{
    // Watched so the card follows each of them live.
    const bool dismissed = scope_->watch(getStartedDismissedProvider);
    scope_->watch(vaultServiceProvider);
    scope_->watch(recoveryBackupDoneProvider);
    scope_->watch(autoFillStateProvider);
    scope_->watch(biometricCapabilityProvider);
    scope_->watch(syncStatusProvider);
    steps_ = getStartedSteps(container_, this);
    if (content_) {
        // The rebuild may have been set off from inside this content, as by its close button,
        // whose handler could still be running. Deletion therefore waits for the event loop, and
        // hiding takes the old content off the screen until then.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // The rows and the close button belong to the content just given up, so no pointer to them may
    // remain.
    rows_.clear();
    close_ = nullptr;
    // An unsupported step counts as settled; otherwise a host without AutoFill could never
    // complete the list.
    const bool allDone =
        std::all_of(steps_.begin(), steps_.end(), [](const GetStartedStep& s) { return s.done || s.unsupported; });
    setVisible(!dismissed && !allDone);
    if (dismissed || allDone)
        return;
    content_ = new QWidget(this);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace0);
    auto* head = new QHBoxLayout();
    head->setContentsMargins(kNoMargins);
    head->addWidget(new ZavixLabel(pick(this, u"Get started with Pelmora", u"开始使用岚匣"), ZavixTextStyle{ZavixTextSize::title, 600},
                                   ZavixColorRole::text, content_),
                    1, Qt::AlignVCenter);
    auto* close = new ZavixIconButton(ZavixIcons::close, [this] { dismiss(); },
                                      pick(this, u"Dismiss the guide", u"关闭引导"), 22, false, content_);
    close->setAccessibleName(pick(this, u"Dismiss the guide", u"关闭引导"));
    close_ = close;
    head->addWidget(close, 0, Qt::AlignVCenter);
    col->addLayout(head);
    col->addSpacing(kSpace12);
    for (const GetStartedStep& step : steps_) {
        // Copied for the lambda, because the step lives in steps_, which the next rebuild
        // replaces.
        const QString route = step.route;
        const bool open = !step.done && !step.unsupported;
        auto* row = new StepRow(step, open ? std::function<void()>([this, route] { go(route); }) : std::function<void()>(),
                                content_);
        rows_.append(row);
        col->addWidget(row);
    }
    layout()->addWidget(content_);
}

// Without a router in the container, or with a null one, the tap has no effect.
void GetStartedCard::go(const QString& route)
{
    if (!container_.exists(appRouterProvider))
        return;
    if (const std::shared_ptr<AppRouter> router = container_.read(appRouterProvider))
        router->go(route);
}

void GetStartedCard::dismiss()
{
    // Setting the flag can make the pane replace this card before the call returns. The pane uses
    // deleteLater, so the card and its container_ stay usable for the rest of this method.
    container_.set(getStartedDismissedProvider, true);
    // Stored in the background; the pane has already switched.
    try {
        std::shared_ptr<PreferencesService> prefs = container_.read(preferencesServiceProvider);
        runDetached(prefs->setGetStartedDismissed(), container_.read(loggerProvider),
                    QStringLiteral("Get started: could not store the dismissal: "));
    } catch (const std::exception& e) {
        // Reached when the service cannot be obtained or the store call throws at once. The
        // detached task has been given the logger and its own message prefix. Either way the flag
        // set above stays.
        container_.read(loggerProvider).write(QStringLiteral("Get started: no preferences: ") + QString::fromUtf8(e.what()));
    }
}

void GetStartedCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusXl, scheme().surface, scheme().border, kGetStartedLine);
}

// ---- NoSelectionPane

NoSelectionPane::NoSelectionPane(rx::Container& container, QWidget* parent) : ThemedWidget(parent), container_(container)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(evenInsets(kSpace24));
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

NoSelectionPane::~NoSelectionPane() = default;

// Watches nothing but the flag, since the card follows its other sources through a scope of its
// own.
void NoSelectionPane::rebuild()
{
    const bool dismissed = scope_->watch(getStartedDismissedProvider);
    // With an unchanged flag the content is kept, so a repeated run does not cost the user the
    // scroll position or the focus. Testing content_ as well makes sure the first run builds
    // something.
    if (shown_ == int(dismissed) && content_)
        return;
    shown_ = int(dismissed);
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    // Only one of the two is set below, which tells the checklist from the hint; both pointed into
    // the old content.
    card_ = nullptr;
    hint_ = nullptr;
    // The cast relies on the constructor having installed a QHBoxLayout before the first rebuild.
    auto* outer = static_cast<QHBoxLayout*>(layout());

    content_ = new QWidget(this);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(kNoMargins);
    row->addStretch(1);
    auto* block = new QWidget(content_);
    block->setMaximumWidth(420);
    block->setMinimumWidth(std::min(420, 280));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace0);
    if (!dismissed) {
        auto* scroll = new QScrollArea(block);
        scroll->setFrameShape(QFrame::NoFrame);
        // No stop of the Tab chain of its own: the card's steps are the stops.
        scroll->setFocusPolicy(Qt::NoFocus);
        followThemeScrollBars(scroll);
        // The inner widget fills the viewport, so the stretches above and below centre the card
        // while there is room; a card taller than the viewport scrolls.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* inner = new QWidget(block); // parented now: the card reads the window's language
        inner->setAutoFillBackground(false);
        auto* innerCol = new QVBoxLayout(inner);
        innerCol->setContentsMargins(kNoMargins);
        innerCol->addStretch(1);
        card_ = new GetStartedCard(container_, inner);
        innerCol->addWidget(card_);
        innerCol->addStretch(1);
        scroll->setWidget(inner);
        column->addWidget(scroll);
    } else {
        hint_ = block;
        column->addStretch(1);
        column->addWidget(new ZavixMark(56, std::nullopt, block), 0, Qt::AlignHCenter);
        column->addSpacing(kSpace18);
        auto* title = new ZavixLabel(pick(this, u"Pick an item on the left", u"从左侧选择一个条目"),
                                     ZavixTextStyle{ZavixTextSize::title, 600}, ZavixColorRole::text, block);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        column->addSpacing(kSpace8);
        auto* hint = new ZavixLabel(
            pick(this,
                 u"Everything is stored encrypted. Tap + to create an item, or type a site name in the search bar.",
                 u"所有数据都已加密保存。点击 + 创建新条目,或在搜索栏直接键入网站名查找。"),
            ZavixTextStyle{ZavixTextSize::body, 400, 0, 1.6}, ZavixColorRole::textSecondary, block);
        hint->setAlignment(Qt::AlignHCenter);
        hint->setMaxLines(0);
        column->addWidget(hint);
        column->addStretch(1);
    }
    // The block gets four of six parts of the width, with one part on either side: 540 gives it
    // 360. Beyond its maximum of 420 the spare width goes to the sides.
    row->addWidget(block, 4);
    row->addStretch(1);
    outer->addWidget(content_);
}

void NoSelectionPane::paintEvent(QPaintEvent*)
{
    // The scroll viewport and its inner widget do not fill their backgrounds, so this colour shows
    // around the card.
    QPainter(this).fillRect(rect(), scheme().background);
}

} // namespace pelmora::ui
