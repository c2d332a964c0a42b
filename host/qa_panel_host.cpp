#include "host/qa_panel_host.h"

#include "app_core/services/common/run_detached.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace pelmora::host {

namespace {

bool belongsTo(const QWindow* candidate, const QWindow* window)
{
    for (const QWindow* w = candidate; w; w = w->transientParent()) {
        if (w == window)
            return true;
    }
    return false;
}

QCoro::Task<> callApp(channels::ChannelHub* hub, QString instance, QString channel, QString method,
                      QVariant arguments, std::function<void()> onFailure = {})
{
    try {
        QCoro::Task<QVariant> call = hub->invokeApp(instance, channel, method, std::move(arguments));
        co_await call;
    } catch (...) {
        if (onFailure)
            onFailure();
        throw;
    }
}

} // namespace

std::unique_ptr<QWidget> makeQaPanelWindow()
{
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->resize(780, 520);
    return panel;
}

QaPanelHost::QaPanelHost(channels::ChannelHub& hub, QWidget* panel, QWidget* mainWindow, log::Logger logger,
                         QObject* parent)
    : QObject(parent), hub_(&hub), panel_(panel), main_(mainWindow), log_(std::move(logger))
{
    if (panel_)
        panel_->installEventFilter(this);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::focusWindowChanged, this, &QaPanelHost::scheduleFocusCheck);
}

QaPanelHost::~QaPanelHost()
{
    if (panel_)
        panel_->removeEventFilter(this);
}

void QaPanelHost::registerOn(channels::ChannelHub& hub)
{
    hub.setHostHandler(QString::fromLatin1(kChannel), [this](channels::MethodCall call) { return handle(std::move(call)); });
}

void QaPanelHost::unregisterFrom(channels::ChannelHub& hub) const
{
    hub.removeHostHandler(QString::fromLatin1(kChannel));
}

QCoro::Task<QVariant> QaPanelHost::handle(channels::MethodCall call)
{
    const QVariant& args = call.arguments;
    if (call.method == QLatin1String("close")) {
        // At most one showing is out with the panel instance at a time, so
        // this ends it. A showing begun meanwhile starts for the panel now.
        awaitingClose_ = false;
        if (shown_ && !told_)
            tellShown();
        else
            hidePanel();
    } else if (call.method == QLatin1String("setPinned")) {
        const QVariant pinned = args.toMap().value(QStringLiteral("pinned"));
        if (pinned.typeId() != QMetaType::Bool)
            throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("setPinned needs a pinned flag"));
        pinned_ = pinned.toBool();
    } else if (call.method == QLatin1String("unlocked")) {
        // Unlocked in the panel: the main window leaves its unlock page now.
        tellApp(QString::fromLatin1(kMainInstance), QString::fromLatin1(kHotkeyChannel), QStringLiteral("syncLockState"));
    } else if (call.method == QLatin1String("openMain")) {
        if (args.isValid() && args.typeId() != QMetaType::QVariantMap)
            throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("openMain needs a map"));
        const QVariant id = args.toMap().value(QStringLiteral("editItemId"));
        if (id.isValid() && id.typeId() != QMetaType::QString)
            throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("editItemId must be a text"));
        raiseMainWindow();
        if (!id.toString().isEmpty())
            tellApp(QString::fromLatin1(kMainInstance), QString::fromLatin1(kHotkeyChannel), QStringLiteral("openItem"),
                    QVariantMap{{QStringLiteral("editItemId"), id.toString()}});
    } else {
        throw channels::ChannelNotRegistered(QString::fromLatin1(kChannel), call.method);
    }
    co_return QVariant();
}

void QaPanelHost::showPanel(const QVariantMap& frontmost)
{
    if (!panel_)
        return;
    if (!panel_->isVisible()) {
        // Over the screen the pointer is on, in its upper part.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            const QSize size = panel_->size();
            panel_->move(area.x() + (area.width() - size.width()) / 2, area.y() + area.height() / 5);
        }
        hadFocus_ = false;
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    shown_ = true;
    frontmost_ = frontmost;
    // Shown again while up: the panel only hears of the new application.
    // Otherwise the previous showing's dialog may still be ending; its
    // "close" would end this one, so the panel waits for it.
    if (told_ || !awaitingClose_)
        tellShown();
}

void QaPanelHost::tellShown()
{
    told_ = true;
    awaitingClose_ = true;
    const quint64 sent = ++shownSent_;
    QPointer<QaPanelHost> self(this);
    // Nobody heard it, so no "close" will answer it.
    auto unheard = [self, sent] {
        if (self && self->shownSent_ == sent)
            self->awaitingClose_ = false;
    };
    runDetached(callApp(hub_, QString::fromLatin1(kPanelInstance), QString::fromLatin1(kChannel),
                        QStringLiteral("shown"), frontmost_, std::move(unheard)),
                log_, QStringLiteral("shown to qa failed: "));
}

void QaPanelHost::shortcutPressed(const QVariantMap& frontmost)
{
    QVariantMap fired;
    const QString name = frontmost.value(QStringLiteral("name")).toString();
    if (!name.isEmpty())
        fired.insert(QStringLiteral("frontmostApp"), name);
    tellApp(QString::fromLatin1(kMainInstance), QString::fromLatin1(kHotkeyChannel), QStringLiteral("hotkeyFired"),
            fired);
    showPanel(frontmost);
}

void QaPanelHost::hidePanel()
{
    if (panel_)
        panel_->hide();
    hadFocus_ = false;
    // A pin holds for one showing: the next dialog opens unpinned.
    pinned_ = false;
    if (!shown_)
        return;
    shown_ = false;
    frontmost_.clear();
    // A showing still waiting for the previous one's "close" never reached
    // the panel: there is nothing to tell.
    if (!told_)
        return;
    told_ = false;
    tellApp(QString::fromLatin1(kPanelInstance), QString::fromLatin1(kChannel), QStringLiteral("hidden"));
    // The vault may have been unlocked in the panel: the main window re-reads
    // the lock state from the core rather than staying on its unlock page.
    tellApp(QString::fromLatin1(kMainInstance), QString::fromLatin1(kHotkeyChannel), QStringLiteral("syncLockState"));
}

std::optional<QVariantMap> QaPanelHost::shownOver() const
{
    if (!shown_)
        return std::nullopt;
    return frontmost_;
}

void QaPanelHost::raiseMainWindow()
{
    if (!main_)
        return;
    if (main_->isMinimized())
        main_->setWindowState(main_->windowState() & ~Qt::WindowMinimized);
    main_->show();
    main_->raise();
    main_->activateWindow();
}

bool QaPanelHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panel_) {
        if (event->type() == QEvent::WindowActivate)
            hadFocus_ = true;
        else if (event->type() == QEvent::WindowDeactivate)
            scheduleFocusCheck();
    }
    return QObject::eventFilter(watched, event);
}

void QaPanelHost::scheduleFocusCheck()
{
    if (checkPending_)
        return;
    checkPending_ = true;
    // A turn later: focus moving to one of the panel's own windows is no loss.
    QTimer::singleShot(0, this, &QaPanelHost::checkFocus);
}

void QaPanelHost::checkFocus()
{
    checkPending_ = false;
    if (!panel_ || !shown_ || !hadFocus_ || pinned_)
        return;
    const QWindow* handle = panel_->windowHandle();
    if (panel_->isActiveWindow() || (handle && belongsTo(QGuiApplication::focusWindow(), handle)))
        return;
    hidePanel();
}

void QaPanelHost::tellApp(const QString& instance, const QString& channel, const QString& method, QVariant arguments)
{
    runDetached(callApp(hub_, instance, channel, method, std::move(arguments)), log_,
                method + QStringLiteral(" to ") + instance + QStringLiteral(" failed: "));
}

} // namespace pelmora::host
