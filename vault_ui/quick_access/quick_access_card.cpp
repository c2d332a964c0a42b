#include "vault_ui/quick_access/quick_access_card.h"

#include "app_core/services/autofill/autofill_bridge_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/quick_access/foreground_app.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/common/run_detached.h"
#include "vault_ui/common/site_icons.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/quick_access/qa_search_pane.h"
#include "vault_ui/quick_access/qa_suggestions.h"
#include "vault_ui/quick_access/qa_unlock_card.h"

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
    const auto refresh = [this](const auto&, const auto&) {
        if (search_)
            search_->refresh();
    };
    subs_.push_back(container_.listen(isUnlockedProvider, [this](bool, bool) { build(); }));
    subs_.push_back(container_.listen(vaultServiceProvider, refresh));
    subs_.push_back(container_.listen(qaFrontmostAppProvider, refresh));
    // The tab's host may arrive after the panel opened.
    subs_.push_back(container_.listen(qaBrowserOriginProvider, refresh));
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
    const bool touchId = unlock_ && unlock_->touchIdOffered();
    return QSize(locked.width, touchId ? locked.heightWithTouchId : locked.height);
}

void QuickAccessCard::focusFirst()
{
    if (search_)
        search_->focusSearch();
    else if (unlock_)
        unlock_->focusPassword();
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
}

void QuickAccessCard::resizeEvent(QResizeEvent*)
{
    placeParts();
}

// The part fills the card, laid out at once: the card may still be hidden,
// and a hidden widget hears of its new size only when shown.
void QuickAccessCard::placeParts()
{
    if (search_) {
        search_->setGeometry(rect());
        search_->layOut();
    }
    if (unlock_) {
        unlock_->setGeometry(rect());
        unlock_->layOut();
    }
}

// The part on show goes after this turn: the lock state may change from
// inside one of its own callbacks.
void QuickAccessCard::clear()
{
    if (search_) {
        // Nothing read before a lock is shown or asked for after it.
        search_->forget();
        search_->hide();
        search_->deleteLater();
        search_ = nullptr;
    }
    if (unlock_) {
        unlock_->hide();
        unlock_->deleteLater();
        unlock_ = nullptr;
    }
}

void QuickAccessCard::build()
{
    const bool unlocked = container_.read(isUnlockedProvider);
    if (built_ && unlocked == unlocked_)
        return;
    built_ = true;
    unlocked_ = unlocked;
    clear();
    if (unlocked_) {
        search_ = new QaSearchPane(
            container_, context_, close_, siteIcons_, pinned_, [this](bool pinned) { pinned_ = pinned; }, this);
        search_->show();
    } else {
        unlock_ = new QaUnlockCard(container_, context_, this);
        unlock_->onResized = [this] {
            if (relayout_)
                relayout_();
            placeParts();
        };
        unlock_->show();
    }
    if (relayout_)
        relayout_();
    placeParts();
    update();
    QPointer<QuickAccessCard> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->focusFirst(); }, Qt::QueuedConnection);
}

// After the first frame: the automatic Touch ID attempt while locked,
// and, alongside it, learning the app in front when the host named none.
void QuickAccessCard::afterFirstFrame()
{
    if (unlock_)
        detach(unlock_->autoBiometric());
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

} // namespace pelmora::ui
