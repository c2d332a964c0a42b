#include "vault_ui/quick_access/quick_access_card.h"

#include "app_core/services/autofill/autofill_bridge_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/quick_access/foreground_app.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/tools/tool_setup_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/tokens/overlay_tokens.h"
#include "vault_ui/common/site_icons.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_extension_banner.h"
#include "vault_ui/quick_access/qa_locked_action.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/quick_access/qa_suggestions.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace pelmora::ui {

namespace {

const QuickAccessMetrics::Panel& qaFrame = kQaMetrics.panel;

} // namespace

QuickAccessCard::QuickAccessCard(rx::Container& container, QWidget* context, std::function<void()> close,
                                 std::function<void()> relayout)
    : container_(container), context_(context), close_(std::move(close)), relayout_(std::move(relayout))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("pelmoraQuickAccessCard"));
    setAccessibleName(QStringLiteral("Quick Access"));
    // The item list's cache: an icon arrives once, for the rows and the header alike.
    siteIcons_ = new ItemListSiteIcons(container_, this);
    connect(siteIcons_, &ItemListSiteIcons::arrived, this, [this](const QString& key) { showArrivedIcon(key); });
    subs_.push_back(container_.listen(isUnlockedProvider, [this](bool, bool) { build(); }));
    subs_.push_back(container_.listen(vaultServiceProvider, [this](const auto&, const auto&) { refresh(); }));
    subs_.push_back(container_.listen(qaFrontmostAppProvider, [this](const auto&, const auto&) { refresh(); }));
    // The tab's host may arrive after the panel opened.
    subs_.push_back(container_.listen(qaBrowserOriginProvider, [this](const auto&, const auto&) { refresh(); }));
    build();
    QPointer<QuickAccessCard> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->afterFirstFrame(); }, Qt::QueuedConnection);
}

QuickAccessCard::~QuickAccessCard() = default;

QSize QuickAccessCard::preferred() const
{
    if (unlocked_)
        return QSize(qaFrame.openWidth, qaFrame.openHeight);
    const QuickAccessMetrics::Locked& locked = kQaMetrics.locked;
    return QSize(locked.width, touchIdOffered() ? locked.heightWithTouchId : locked.height);
}

void QuickAccessCard::focusFirst()
{
    if (search_)
        search_->lineEdit()->setFocus(Qt::OtherFocusReason);
    else if (password_)
        password_->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void QuickAccessCard::detach(QCoro::Task<void> task)
{
    runDetached(std::move(task), container_.read(loggerProvider), QStringLiteral("quick access: "));
}

void QuickAccessCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    const qreal half = qaFrame.hairline;
    card.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), qaFrame.radius, qaFrame.radius);
    p.fillPath(card, scheme().surfaceRaised);
    p.setPen(QPen(scheme().border, qaFrame.hairline));
    p.drawPath(card);
    if (unlocked_)
        paintSearch(p);
    else
        paintLocked(p);
}

void QuickAccessCard::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

bool QuickAccessCard::eventFilter(QObject* watched, QEvent* event)
{
    if (search_ && watched == search_->lineEdit() && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent*>(event));
    return ThemedWidget::eventFilter(watched, event);
}

void QuickAccessCard::clearChildren()
{
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->deleteLater();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->hide();
    search_ = nullptr;
    password_ = nullptr;
    generate_ = nullptr;
    pin_ = nullptr;
    openMain_ = nullptr;
    codeBanner_ = nullptr;
    list_ = nullptr;
    detailScroll_ = nullptr;
    detail_ = nullptr;
    detailHeader_ = nullptr;
    cards_.clear();
    unlockButton_ = nullptr;
    touchId_ = nullptr;
    capability_.reset();
    bannerScope_.reset();
    banner_ = nullptr;
    // Nothing read before a lock is shown or asked for after it.
    detailTimer_.cancel();
    codeTimer_.cancel();
    detail_item_.reset();
    code_.reset();
    requestedId_.clear();
    detailLoading_ = false;
    revealed_ = false;
}

void QuickAccessCard::build()
{
    const bool unlocked = container_.read(isUnlockedProvider);
    if (built_ && unlocked == unlocked_)
        return;
    built_ = true;
    unlocked_ = unlocked;
    clearChildren();
    if (unlocked_)
        buildSearch();
    else
        buildLocked();
    if (relayout_)
        relayout_();
    layoutChildren();
    update();
    QPointer<QuickAccessCard> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->focusFirst(); }, Qt::QueuedConnection);
}

void QuickAccessCard::layoutChildren()
{
    if (password_)
        layoutLocked();
    else if (search_)
        layoutSearch();
}

// After the first frame: the automatic Touch ID attempt while locked,
// and, alongside it, learning the app in front when the host named none.
void QuickAccessCard::afterFirstFrame()
{
    if (!unlocked_)
        detach(autoBiometric());
    detach(captureForegroundApp());
}

QCoro::Task<void> QuickAccessCard::captureForegroundApp()
{
    const QPointer<QuickAccessCard> alive(this);
    rx::Container& container = container_;
    if (container.read(qaFrontmostAppProvider))
        co_return; // named by the host, which asks its browser itself
    std::shared_ptr<ForegroundAppService> service;
    try {
        service = container.read(foregroundAppServiceProvider);
    } catch (...) {
        co_return; // no way to ask here: no suggestions
    }
    if (!service)
        co_return;
    QCoro::Task<std::optional<ForegroundApp>> capture = service->capture();
    const std::optional<ForegroundApp> app = co_await capture;
    if (!alive || !app)
        co_return;
    container.set(qaFrontmostAppProvider, app);
    // An earlier panel's tab never counts for this one.
    if (container.read(qaBrowserOriginProvider))
        container.set(qaBrowserOriginProvider, std::optional<QString>());
    const std::optional<qa::BrowserIdentity> browser = qa::browserFor(app->identity);
    if (!browser)
        co_return;
    std::optional<QString> origin;
    try {
        QCoro::Task<std::optional<QString>> ask =
            container.read(autofillBridgeServiceProvider)->activeTabOrigin(qa::browserName(*browser));
        origin = co_await ask;
    } catch (...) {
        co_return; // no host: plain ranking
    }
    if (!alive || !origin)
        co_return;
    const QString host = QUrl(*origin).host().toLower();
    if (!host.isEmpty())
        container.set(qaBrowserOriginProvider, std::optional<QString>(host));
}

// ---- The browser-extension banner.
void QuickAccessCard::updateBanner()
{
    if (!bannerScope_)
        return;
    rx::WatchScope& w = *bannerScope_;
    const std::optional<ForegroundApp> app = w.watch(qaFrontmostAppProvider);
    std::vector<BrowserStatus> statuses;
    try {
        const rx::AsyncValue<std::vector<BrowserStatus>>& known = w.watch(browserStatusesProvider);
        if (known.hasValue() && !known.isLoading() && !known.hasError())
            statuses = known.value();
    } catch (...) {
        // Statuses that cannot be read: no banner.
    }
    QStringList names;
    for (const BrowserStatus& status : qa::extensionCandidates(statuses, app))
        names.append(browserKindName(status.kind));
    const QString browsers = names.join(QStringLiteral(" / "));
    if (banner_ && banner_->browsers() != browsers) {
        banner_->hide();
        banner_->deleteLater();
        banner_ = nullptr;
    }
    if (!browsers.isEmpty() && !banner_) {
        banner_ = new QaExtensionBanner(
            browsers,
            pick(context_, QStringLiteral("Install the Pelmora extension to autofill passwords in %1").arg(browsers),
                 QStringLiteral("安装岚匣扩展以在 %1 中自动填充密码").arg(browsers)),
            pick(context_, "Setup guide", "查看安装指南"), [this, browsers] { detach(showInstallGuide(browsers)); },
            this);
        banner_->show();
    }
    layoutChildren();
    update();
}

// Whatever the answer, the statuses are read again: the banner goes once
// the extension's host has been set up meanwhile.
QCoro::Task<void> QuickAccessCard::showInstallGuide(QString browsers)
{
    const QPointer<QuickAccessCard> alive(this);
    ConfirmDialog::Options options;
    options.icon = ZavixIcons::shield;
    options.tone = HintToneSeed::info;
    options.cancelLabel = pick(context_, "Later", "稍后再说");
    QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(
        this, pick(context_, "Got it", "知道了"), qaGuideMessage(context_),
        pick(context_, QStringLiteral("Install the Pelmora extension in %1").arg(browsers),
             QStringLiteral("在 %1 安装岚匣扩展").arg(browsers)),
        options);
    co_await ask;
    if (alive)
        container_.invalidate(browserStatusesProvider);
}

} // namespace pelmora::ui
