/*
 * Runs the quick-access panel between the host's channel calls and the dialog. A "shown" call
 * starts openQa, which asks the core for the lock state, loads or empties the list, shows the
 * dialog, waits for its end and sends "close". The flags dialogOpen_, panelHidden_ and
 * knownUnlocked_ are shared by coroutines that overlap, so their values can change during a wait.
 * QaPanelApp puts the host view in a themed window, and two free functions send the dialog's own
 * requests to the host.
 */
#include "pelmora/app/qa_panel_app.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/quick_access/foreground_app.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/theme/opaque_window.h"
#include "pelmora/app/entry_appearance.h"
#include "pelmora/bridge_generated/api/native.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/services/ffi_vault_service.h"
#include "platform/async/failure_of.h"
#include "platform/log/error_text.h"
#include "platform/rx/rx.h"
#include "vault_ui/quick_access/qa_suggestions.h"
#include "vault_ui/quick_access/quick_access_dialog.h"

#include <QUrl>

#include <QVBoxLayout>
#include <QVariantMap>

#include <exception>

namespace pelmora {

namespace {

const QString kShown = QStringLiteral("shown");
const QString kHidden = QStringLiteral("hidden");

// Sends "setPinned" and logs any failure; nobody awaits it.
QCoro::Task<void> sendPinned(channels::MethodChannel channel, log::Logger logger, bool pinned)
{
    const std::exception_ptr failure = co_await async::failureOf([&] {
        return channel.invokeMethod(QStringLiteral("setPinned"), QVariantMap{{QStringLiteral("pinned"), pinned}});
    });
    if (failure)
        logger(QStringLiteral("setPinned failed: ") + log::errorText(failure));
}

} // namespace

QCoro::Task<void> qaOpenMainApp(channels::MethodChannel channel, log::Logger logger,
                                std::optional<QString> editItemId)
{
    QVariantMap arguments;
    if (editItemId)
        arguments.insert(QStringLiteral("editItemId"), *editItemId);
    std::exception_ptr hostError;
    try {
        QCoro::Task<QVariant> call = channel.invokeMethod(QStringLiteral("openMain"), arguments);
        co_await call;
    } catch (const channels::PlatformError&) {
        hostError = std::current_exception();
    }
    if (hostError)
        logger(QStringLiteral("openMain failed: ") + log::errorText(hostError));
}

void qaSetPinned(channels::MethodChannel channel, log::Logger logger, bool pinned)
{
    runDetached(sendPinned(std::move(channel), logger, pinned), logger, QStringLiteral("setPinned failed: "));
}

// ---- QaHost

QaHost::QaHost(rx::Container& container, bridge::ZavixBridge& bridge, channels::Endpoint& endpoint,
               log::Logger logger, QWidget* parent)
    : QWidget(parent), container_(container), bridge_(bridge),
      channel_(endpoint, QString::fromLatin1(kQaPanelChannel)), log_(std::move(logger))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    QPointer<QaHost> self(this);
    channel_.setMethodCallHandler([self](channels::MethodCall call) -> QCoro::Task<QVariant> {
        if (!self)
            co_return QVariant();
        QCoro::Task<QVariant> handled = self->onCall(std::move(call));
        co_return co_await handled;
    });
    // Only a change the panel did not seed from the core is an unlock in the dialog.
    unlockWatch_ = container_.listen(isUnlockedProvider, [self](const bool*, bool now) {
        if (!self || now == self->knownUnlocked_)
            return;
        // Updated on a lock as well, so the next unlock differs again and is noticed. The reload
        // below needs an open dialog in a visible panel; a lock reloads nothing.
        self->knownUnlocked_ = now;
        if (now && self->dialogOpen_ && !self->panelHidden_)
            runDetached(self->afterUnlockInPanel(), self->log_, QStringLiteral("quick access unlock failed: "));
    });
}

QCoro::Task<void> QaHost::afterUnlockInPanel()
{
    QPointer<QaHost> self(this);
    const channels::MethodChannel channel = channel_;
    // The host asks the main window to re-read the lock state from the core.
    try {
        QCoro::Task<QVariant> told = channel.invokeMethod(QStringLiteral("unlocked"));
        co_await told;
    } catch (...) {
        // A host that could not be told: the panel still loads its own list.
    }
    if (!self)
        co_return;
    if (auto* ffi = dynamic_cast<FfiVaultService*>(&container_.notifier(vaultServiceProvider))) {
        QCoro::Task<> reload = ffi->refresh();
        co_await reload;
    }
    // A "hidden" that came during the reload emptied the cache too early, and the reload may have
    // filled it again, so it is emptied once more.
    if (self && self->panelHidden_)
        self->clearItemCache();
}

QaHost::~QaHost()
{
    // Needed besides the handler's null check: a QPointer is cleared only when the QWidget base is
    // destroyed, after the members of QaHost, so a call in between would still find a pointer.
    channel_.setMethodCallHandler({});
}

QCoro::Task<QVariant> QaHost::onCall(channels::MethodCall call)
{
    // Never fails towards the host: whatever goes wrong here is logged.
    try {
        if (call.method == kShown) {
            panelHidden_ = false;
            // Set before openQa starts, because askTabOrigin reads it to pick the browser.
            container_.set(qaFrontmostAppProvider, ForegroundApp::fromChannel(call.arguments));
            // Detached, since openQa lasts until the dialog ends and the host would otherwise wait
            // that long for its answer.
            runDetached(openQa(), log_, QStringLiteral("quick access failed: "));
        } else if (call.method == kHidden) {
            // Set first, because openQa and afterUnlockInPanel read it after their waits.
            // dialogOpen_ is already true while the list loads; then this flag, not the close
            // below, keeps the dialog from opening.
            panelHidden_ = true;
            clearItemCache();
            if (dialogOpen_)
                ui::QuickAccessDialog::close(this);
        }
    } catch (...) {
        log_(QStringLiteral("panel call ") + call.method + QStringLiteral(" failed: ") +
             log::errorText(std::current_exception()));
    }
    co_return QVariant();
}

void QaHost::clearItemCache()
{
    // A list never read holds nothing; building it now would only load it.
    if (container_.exists(vaultServiceProvider))
        container_.notifier(vaultServiceProvider).clearOnLock();
}

QCoro::Task<void> QaHost::openQa()
{
    if (dialogOpen_)
        co_return;
    // Raised before the first wait, so a second "shown" during the load or the dialog returns
    // above. A "shown" that follows a "hidden" during the load still resets panelHidden_, and this
    // run then opens the dialog.
    dialogOpen_ = true;
    QPointer<QaHost> self(this);
    // Copies: the host view may go while this waits.
    const channels::MethodChannel channel = channel_;
    const log::Logger logger = log_;

    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        QCoro::Task<bool> asked = bridge::isUnlocked(bridge_);
        const bool unlocked = co_await asked;
        if (!self)
            co_return;
        // The order matters: with knownUnlocked_ set first, the listener sees no difference and
        // stays quiet. For example, with false known and true from the core, the other order would
        // look like an unlock in the dialog, reload the list a second time and send "unlocked".
        knownUnlocked_ = unlocked;
        container_.set(isUnlockedProvider, unlocked);
        if (!unlocked) {
            clearItemCache();
        } else if (auto* ffi = dynamic_cast<FfiVaultService*>(&container_.notifier(vaultServiceProvider))) {
            QCoro::Task<> reload = ffi->refresh();
            co_await reload;
            if (!self)
                co_return;
        }
        if (panelHidden_) {
            // Hidden while the list loaded: no dialog in a hidden window, and
            // nothing decrypted left behind; "close" still ends the showing.
            clearItemCache();
        } else {
            // Not awaited, so the dialog opens without waiting for the browser; the host name
            // reaches qaBrowserOriginProvider later.
            if (unlocked)
                runDetached(askTabOrigin(), logger, QStringLiteral("tab origin failed: "));
            QCoro::Task<void> shown = ui::QuickAccessDialog::show(this, container_);
            co_await shown;
        }
    });
    if (!self)
        co_return;
    // Lowered on success and failure alike, else every later "shown" would return at the top.
    dialogOpen_ = false;
    if (failure)
        logger(QStringLiteral("quick access failed to open: ") + log::errorText(failure));
    // Told even when the dialog could not open, so the panel never stays on
    // screen empty.
    try {
        QCoro::Task<QVariant> close = channel.invokeMethod(QStringLiteral("close"));
        co_await close;
    } catch (...) {
        // The host's answer to "close" does not matter.
    }
}

QCoro::Task<void> QaHost::askTabOrigin()
{
    // The host of the previous tab never counts for a new panel.
    container_.set(qaBrowserOriginProvider, std::optional<QString>());
    // No known app in front, or one that is not a browser, ends the question here with the origin
    // left empty.
    const std::optional<ForegroundApp> app = container_.read(qaFrontmostAppProvider);
    const std::optional<ui::qa::BrowserIdentity> browser = app ? ui::qa::browserFor(app->identity) : std::nullopt;
    if (!browser)
        co_return;
    QPointer<QaHost> self(this);
    QCoro::Task<std::optional<std::string>> asked =
        bridge::requestActiveTabOrigin(bridge_, ui::qa::browserName(*browser).toStdString());
    const std::optional<std::string> origin = co_await asked;
    // The answer is dropped when the dialog ended during the wait or the core had none.
    if (!self || !dialogOpen_ || !origin)
        co_return;
    // Scheme, port and path are dropped. Text without a scheme parses as a path, gives an empty
    // host and leaves the provider unset.
    const QString host = QUrl(QString::fromStdString(*origin)).host().toLower();
    if (!host.isEmpty())
        container_.set(qaBrowserOriginProvider, std::optional<QString>(host));
}

// ---- QaPanelApp

struct QaPanelApp::Dress {
    Dress(rx::Container& container, QWidget* window) : appearance(container, window) {}
    LiveAppearance appearance;
};

QaPanelApp::QaPanelApp(rx::Container& container, bridge::ZavixBridge& bridge, channels::Endpoint& endpoint,
                       log::Logger logger, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    QWidget* win = window();
    if (!inOpaqueWindow(win))
        win->setAttribute(Qt::WA_TranslucentBackground);
    win->setWindowTitle(QStringLiteral("Quick Access"));
    dress_ = std::make_unique<Dress>(container, win);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    host_ = new QaHost(container, bridge, endpoint, std::move(logger), this);
    layout->addWidget(host_);
}

// Defaulted here, where Dress is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
QaPanelApp::~QaPanelApp() = default;

} // namespace pelmora
