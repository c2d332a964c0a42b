/*
 * Draws the card for serving a sync folder to other devices on the local network, and runs the
 * service calls behind its buttons. The card object holds the last server status and a busy flag;
 * the widgets are built from these and keep no state of their own. A status read, start or stop
 * updates the fields and then reports the change through onChanged, so that the owner can build
 * the card anew. The service calls run as detached coroutines that may outlive the card, so each
 * checks a guarded pointer after waiting before it touches the card.
 */
#include "vault_ui/settings/sync/sync_lan_card.h"

#include "vault_ui/incoming/pairing_payloads.h"
#include "vault_ui/common/selectable_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/sync/sync_codes.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <variant>

namespace pelmora::ui {

namespace {

// What the card's buttons call, handed in so that the drawing code needs no access to the
// SyncLanCard object.
struct SyncLanCardActions {
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> closePairing;
};

// The card for the server's last known state (none: not read yet). While
// busy (a start or stop under way) its buttons do nothing. Texts follow
// ctx's language.
QWidget* buildCard(const std::optional<LanServerInfo>& info, bool busy, const SyncLanCardActions& actions,
                   QWidget* parent, const QWidget* ctx)
{
    // A status not yet read counts as not running, so the card then offers Start. Past the early
    // return for not running, info is known to hold a value.
    const bool running = info && info->running;
    auto* card = new SyncPanel(parent);
    card->setObjectName(QStringLiteral("lanCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kFormCardInsets);
    col->setSpacing(kSpace10);
    auto* head = new QHBoxLayout;
    head->setSpacing(kSpace10);
    head->addWidget(new SyncRoleIcon(ZavixIcons::wifi, 20, ZavixColorRole::accent, card));
    head->addWidget(new ZavixLabel(pick(ctx, u"Act as sync source", u"作为同步源"), ZavixTextStyles::body().withWeight(600),
                                   ZavixColorRole::text, card),
                    1);
    // One button serves both directions: the running state picks its text, look, action and object
    // name together. While busy it gets an empty function, so a second click cannot begin another
    // start or stop.
    auto* toggle = new ZavixButton(
        running ? pick(ctx, u"Stop", u"停止") : pick(ctx, u"Start", u"开启"),
        busy ? std::function<void()>() : running ? actions.stop : actions.start,
        syncButtonOptions(running ? ZavixButtonVariant::secondary : ZavixButtonVariant::primary, ZavixButtonSize::sm, std::nullopt), card);
    toggle->setObjectName(running ? QStringLiteral("stopLan") : QStringLiteral("startLan"));
    head->addWidget(toggle);
    col->addLayout(head);
    col->addWidget(new ZavixLabel(pick(ctx, u"Let phones on the same Wi-Fi sync with this computer. Available while unlocked; stops automatically when locked.",
                                     u"让同一 WiFi 下的手机连到这台电脑同步。解锁期间可用,锁定后自动停止。"),
                                  ZavixTextStyles::small(), ZavixColorRole::textSecondary, card));
    auto* state = new ZavixLabel(running ? pick(ctx, u"Running · waiting for devices", u"已开启 · 等待设备连接") : pick(ctx, u"Not running", u"未开启"),
                                 ZavixTextStyles::small().withWeight(600), running ? ZavixColorRole::success : ZavixColorRole::textSecondary, card);
    state->setObjectName(QStringLiteral("lanState"));
    col->addWidget(state);
    if (!running)
        return card;
    // Without a host there is no address to put in a code, so the warning takes the place of the
    // QR code, the typed values and the button that closes pairing. The Stop button above remains.
    if (info->host.isEmpty()) {
        auto* warn = new HintCard(ZavixIcons::alert, HintTone::warning, std::nullopt,
                                  pick(ctx, u"No usable local network address — make sure you are on Wi-Fi (a proxy's virtual adapter doesn't count)",
                                     u"没有可用的局域网地址 —— 请确认已连上 WiFi(代理软件的虚拟网卡不算)"),
                                  card);
        warn->setObjectName(QStringLiteral("lanNoAddress"));
        col->addWidget(warn);
        return card;
    }
    // The QR code and the rows below are filled from the same status, so scanning and typing lead
    // to the same server. The certificate id is only in the QR code.
    const LanPairingPayload payload{info->host, info->port, info->pairingCode, info->certificateId};
    // The low error correction level needs fewer modules for the same text, which makes each
    // module larger at the fixed size of 200.
    auto* qr = new QrCodeView(encodeLanPairingPayload(payload), 200, QrLevel::low, card);
    qr->setObjectName(QStringLiteral("lanQr"));
    col->addWidget(qr, 0, Qt::AlignHCenter);
    auto* scanHint = new ZavixLabel(pick(ctx, u"Scan this from your other device", u"让另一台设备扫这个码"), ZavixTextStyles::small(),
                                    ZavixColorRole::textSecondary, card);
    scanHint->setAlignment(Qt::AlignHCenter);
    col->addWidget(scanHint);
    // Adds one row of label and value. The fixed label width lines the values up in a column, and
    // the name becomes the value's object name.
    const auto kv = [&](const QString& label, const QString& value, const char* name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kSpace8);
        auto* l = new ZavixLabel(label, ZavixTextStyles::small(), ZavixColorRole::textSecondary, card);
        l->setFixedWidth(84);
        // Selectable, to be copied into the other device by hand.
        auto* v = new SelectableText(value, ZavixTextStyles::monospace().font(), ZavixColorRole::text, false, card);
        v->setObjectName(QString::fromLatin1(name));
        row->addWidget(l);
        row->addWidget(v, 1);
        col->addLayout(row);
    };
    kv(pick(ctx, u"Computer address", u"电脑地址"), info->host, "lanHostValue");
    kv(pick(ctx, u"Port", u"端口"), QString::number(info->port), "lanPortValue");
    kv(pick(ctx, u"Pairing code", u"配对码"), info->pairingCode, "lanCodeValue");
    auto* close = new ZavixButton(pick(ctx, u"Stop accepting new devices", u"停止接受新设备"),
                                  busy ? std::function<void()>() : actions.closePairing,
                                  syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt), card);
    close->setObjectName(QStringLiteral("closeLanPairing"));
    col->addWidget(syncButtonRow(card, {close}, true));
    return card;
}

} // namespace

SyncLanCard::SyncLanCard(rx::Container& container, QWidget* host) : container_(container), host_(host) {}

// Collects the values that buildCard draws from, plus the language, into one value that can be
// compared with an earlier one. Anything new that the card shows belongs in this list too, or a
// change to it will not be seen here. Without a status the list ends after three entries.
QVariant SyncLanCard::look() const
{
    QVariantList look{AppLocalizations::of(host_).isZh(), busy_, info_.has_value()};
    if (info_)
        look << info_->running << info_->port << info_->pairingCode << info_->certificateId << info_->host;
    return look;
}

QWidget* SyncLanCard::build(QWidget* parent) const
{
    // Building changes nothing, hence const, but the buttons call methods that do change the card,
    // hence the cast. The guarded pointer makes a click harmless when the widgets outlive the card
    // object.
    QPointer<SyncLanCard> self(const_cast<SyncLanCard*>(this));
    // Turns a member function into a button callback that first checks that the card still exists.
    const auto act = [self](void (SyncLanCard::*action)()) {
        return [self, action] {
            if (self)
                (self.data()->*action)();
        };
    };
    return buildCard(info_, busy_, SyncLanCardActions{act(&SyncLanCard::start), act(&SyncLanCard::stop), act(&SyncLanCard::closePairing)},
                     parent, host_);
}

// The listener is optional; without one the fields still change but nobody is told.
void SyncLanCard::changed()
{
    if (onChanged)
        onChanged();
}

// Reads the server's status in the background without marking the card busy, so its buttons keep
// working meanwhile.
void SyncLanCard::refresh()
{
    // The lambda captures nothing and gets all it needs as parameters. Parameters are kept in the
    // coroutine's frame, while captures would be gone with the temporary lambda once the coroutine
    // is suspended. The shared pointer keeps the service alive until the call ends, even if the
    // card goes first.
    runDetached(
        [](QPointer<SyncLanCard> self, std::shared_ptr<SyncService> service) -> QCoro::Task<void> {
            try {
                QCoro::Task<LanServerInfo> reading = service->lanServerStatus();
                const LanServerInfo info = co_await reading;
                // The card may have been destroyed during the wait, so it is checked before its
                // fields are written.
                if (!self)
                    co_return;
                self->info_ = info;
                self->changed();
            } catch (...) {
                // The last status read stands.
            }
        }(QPointer<SyncLanCard>(this), container_.read(syncServiceProvider)),
        container_.read(loggerProvider), QStringLiteral("LAN status: "));
}

void SyncLanCard::start()
{
    // A missing folder callback and a path of blanks both end up empty, and are refused before the
    // card turns busy. The path is read here once, so editing the field later does not affect this
    // start.
    const QString toServe = folder ? folder().trimmed() : QString();
    if (toServe.isEmpty()) {
        showWarningToast(host_, pick(host_, u"Please enter the local sync folder path", u"请填写本地同步文件夹路径"));
        return;
    }
    // Set and announced before the call begins, so that a card rebuilt on this change has dead
    // buttons for as long as the start runs.
    busy_ = true;
    changed();
    runDetached(
        [](QPointer<SyncLanCard> self, std::shared_ptr<SyncService> service, QString path) -> QCoro::Task<void> {
            try {
                QCoro::Task<LanServerInfo> starting = service->startLanServer(path);
                const LanServerInfo info = co_await starting;
                if (self)
                    self->info_ = info;
            } catch (...) {
                // The card is checked here as well, since the toast needs its host. The previous
                // status stays in place after a failure.
                if (self)
                    showFailureToast(self->host_, friendlyError(std::current_exception(), ErrorContext::lan, self->host_));
            }
            // Success and failure both arrive here, so the card never stays busy after a failed
            // start. The new status and the cleared flag go out in one change.
            if (!self)
                co_return;
            self->busy_ = false;
            self->changed();
        }(QPointer<SyncLanCard>(this), container_.read(syncServiceProvider), toServe),
        container_.read(loggerProvider), QStringLiteral("LAN start: "));
}

void SyncLanCard::stop()
{
    // Same busy cycle as in start(), but no folder is needed.
    busy_ = true;
    changed();
    runDetached(
        [](QPointer<SyncLanCard> self, std::shared_ptr<SyncService> service) -> QCoro::Task<void> {
            try {
                QCoro::Task<void> stopping = service->stopLanServer();
                co_await stopping;
                // Shows what the server reports after stopping instead of assuming the result. If
                // stopping fails, this read is skipped and the old status is kept.
                QCoro::Task<LanServerInfo> reading = service->lanServerStatus();
                const LanServerInfo info = co_await reading;
                if (self)
                    self->info_ = info;
            } catch (...) {
                // A failed stop is silent; the card keeps what it showed.
            }
            // Outside the try block, so the buttons come back to life after a failed stop too.
            if (!self)
                co_return;
            self->busy_ = false;
            self->changed();
        }(QPointer<SyncLanCard>(this), container_.read(syncServiceProvider)),
        container_.read(loggerProvider), QStringLiteral("LAN stop: "));
}

// Asks the service to take no new devices. It sets no busy flag and reports no change; the person
// learns the outcome from a toast.
void SyncLanCard::closePairing()
{
    runDetached(
        [](QPointer<SyncLanCard> self, std::shared_ptr<SyncService> service) -> QCoro::Task<void> {
            try {
                QCoro::Task<void> closing = service->closeLanPairing();
                co_await closing;
                // The toast and its language both need the host, so it is shown only while the
                // card exists.
                if (self)
                    ToastManager::show(self->host_, pick(self->host_, u"No longer accepting new devices; connected devices are unaffected",
                                                         u"已停止接受新设备,已连接的设备不受影响"));
            } catch (...) {
                if (self)
                    showFailureToast(self->host_, friendlyError(std::current_exception(), ErrorContext::lan, self->host_));
            }
        }(QPointer<SyncLanCard>(this), container_.read(syncServiceProvider)),
        container_.read(loggerProvider), QStringLiteral("LAN pairing close: "));
}

} // namespace pelmora::ui
