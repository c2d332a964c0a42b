#include "vault_ui/settings/sync/sync_cloud_drive.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sync/sync_service.h"
#include "design_system/components/zavix_toast.h"
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"
#include "platform/log/logger.h"

#include <stdexcept>
#include <utility>

namespace pelmora::ui {

namespace {

CloudDriveTokens oneDriveTokens(const std::pair<QString, QString>& tokens)
{
    return {tokens.first, tokens.second.isEmpty() ? std::nullopt : std::optional<QString>(tokens.second)};
}

struct CloudDriveTexts {
    const char16_t* openedEn;
    const char16_t* openedZh;
    const char16_t* completeEn;
    const char16_t* completeZh;
};

const CloudDriveTexts& cloudDriveTexts(SyncBackend drive)
{
    static constexpr CloudDriveTexts dropbox{u"Opened Dropbox authorization in the browser — waiting for callback…",
                                             u"浏览器已打开 Dropbox 授权页面 — 等待回调…", u"Dropbox authorization complete",
                                             u"Dropbox 授权完成"};
    static constexpr CloudDriveTexts oneDrive{u"Opened OneDrive authorization in the browser — waiting for callback…",
                                              u"浏览器已打开 OneDrive 授权页面 — 等待回调…", u"OneDrive authorization complete",
                                              u"OneDrive 授权完成"};
    return drive == SyncBackend::dropbox ? dropbox : oneDrive;
}

// Hands the sign-in address to the browser. A launcher that fails ends the
// action (the fallback card stays for the address); one that answers it
// opened nothing does not.
void openSignInPage(QWidget* context, const QString& address)
{
    const QUrl target = externalLinkTarget(address, LinkScope::web);
    if (!target.isValid())
        throw std::runtime_error("the sign-in address cannot be opened in a browser");
    launchExternalUrl(context, target);
}

// Ends a sign-in the page no longer waits for; a failure is logged, not shown.
QCoro::Task<void> cancelSignIn(std::shared_ptr<SyncService> service, SyncBackend drive, log::Logger logger)
{
    try {
        QCoro::Task<void> cancelling = cloudDriveSignInCancel(*service, drive);
        co_await cancelling;
    } catch (...) {
        logger(QStringLiteral("Sign-in cancel failed: ") + errorTextForm(std::current_exception()));
    }
}

} // namespace

// The links of one page: how many the core is judging, who waits for that,
// and the failure the last cancel link ended in (the sign-in's own, when the
// core took it).
struct SyncSettingsPage::LinkJudging {
    int inFlight = 0;
    std::optional<async::Completer<void>> judged;
    std::optional<QString> cancelFailure;
    void done()
    {
        if (--inFlight == 0)
            if (std::optional<async::Completer<void>> waiting = std::exchange(judged, std::nullopt))
                waiting->complete();
    }
};

QCoro::Task<QString> cloudDriveSignInStart(SyncService& service, SyncBackend drive)
{
    QCoro::Task<QString> starting = drive == SyncBackend::dropbox ? service.dropboxOauthStart() : service.oneDriveOauthStart();
    QString address = co_await starting;
    co_return address;
}

QCoro::Task<CloudDriveTokens> cloudDriveSignInWait(SyncService& service, SyncBackend drive)
{
    if (drive == SyncBackend::dropbox) {
        QCoro::Task<QString> waiting = service.dropboxOauthWait();
        // Awaited into a local: g++ 12 frees a temporary awaited inside a
        // braced initialiser or a call's arguments twice.
        QString token = co_await waiting;
        co_return CloudDriveTokens{std::move(token), std::nullopt};
    }
    QCoro::Task<std::pair<QString, QString>> waiting = service.oneDriveOauthWait();
    const std::pair<QString, QString> tokens = co_await waiting;
    co_return oneDriveTokens(tokens);
}

QCoro::Task<CloudDriveTokens> cloudDriveSubmitCode(SyncService& service, SyncBackend drive, std::optional<QString> code,
                                                   std::optional<QString> error, QString state)
{
    if (drive == SyncBackend::dropbox) {
        QCoro::Task<QString> submitting = service.dropboxOauthSubmitCode(code, error, state);
        QString token = co_await submitting;
        co_return CloudDriveTokens{std::move(token), std::nullopt};
    }
    QCoro::Task<std::pair<QString, QString>> submitting = service.oneDriveOauthSubmitCode(code, error, state);
    const std::pair<QString, QString> tokens = co_await submitting;
    co_return oneDriveTokens(tokens);
}

QCoro::Task<void> cloudDriveSignInCancel(SyncService& service, SyncBackend drive)
{
    QCoro::Task<void> cancelling = drive == SyncBackend::dropbox ? service.dropboxOauthCancel() : service.oneDriveOauthCancel();
    co_await cancelling;
}

// ---- the page's sign-in: the button's flow and the browser's callback link

std::optional<CloudDriveTokens>& SyncSettingsPage::driveTokens(SyncBackend drive)
{
    return drive == SyncBackend::dropbox ? dropboxTokens_ : oneDriveTokens_;
}

void SyncSettingsPage::connectCloudDrive(SyncBackend drive)
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    if (!links_)
        links_ = std::make_shared<LinkJudging>();
    std::shared_ptr<LinkJudging> links = links_;
    runWithBusy([self, c, drive, links]() -> QCoro::Task<void> {
        const std::shared_ptr<SyncService> service = c->read(syncServiceProvider);
        const log::Logger logger = c->read(loggerProvider);
        const CloudDriveTexts& texts = cloudDriveTexts(drive);
        QCoro::Task<QString> starting = cloudDriveSignInStart(*service, drive);
        const QString address = co_await starting;
        if (!self) {
            // The core started a sign-in nobody will wait for.
            QCoro::Task<void> cancelling = cancelSignIn(service, drive, logger);
            co_await cancelling;
            co_return;
        }
        self->pendingAuthUrl_ = address;
        self->scheduleRebuild();
        openSignInPage(self, address);
        if (!self) {
            QCoro::Task<void> cancelling = cancelSignIn(service, drive, logger);
            co_await cancelling;
            co_return;
        }
        ToastManager::show(self, pick(self, texts.openedEn, texts.openedZh));
        self->signInWaiting_ = drive;
        links->cancelFailure.reset();
        const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
            QCoro::Task<CloudDriveTokens> waiting = cloudDriveSignInWait(*service, drive);
            CloudDriveTokens tokens = co_await waiting;
            if (self) {
                self->driveTokens(drive) = std::move(tokens);
                ToastManager::show(self, pick(self, texts.completeEn, texts.completeZh));
            }
        });
        if (self)
            self->signInWaiting_.reset();
        bool toldByLink = false;
        if (failure) {
            // A link the core is judging may be what ended the wait: its
            // verdict decides who tells the outcome.
            if (links->inFlight > 0) {
                async::Completer<void> judged;
                links->judged = judged;
                co_await judged;
            }
            // A cancel link the core took ends the wait with the very same failure.
            toldByLink = links->cancelFailure && *links->cancelFailure == errorTextForm(failure);
            links->cancelFailure.reset();
            QCoro::Task<void> cancelling = cancelSignIn(service, drive, logger);
            co_await cancelling;
        }
        if (!self)
            co_return;
        self->pendingAuthUrl_.reset();
        // A link that ended the sign-in has told its outcome already.
        if (failure && !toldByLink)
            std::rethrow_exception(failure);
    });
}

void SyncSettingsPage::onOauthCallback(const OauthCallback& callback)
{
    // The fallback card goes at once, whatever the link says.
    if (pendingAuthUrl_) {
        pendingAuthUrl_.reset();
        scheduleRebuild();
    }
    const std::optional<SyncBackend> drive = syncBackendFromId(callback.provider);
    if (!drive || !isCloudDrive(*drive))
        return;
    // The link tells the sign-in's outcome in a toast; the core's wait that
    // ends with it adds nothing to the banner. Which link ended it is known
    // only once the core has judged the link: it matches the link to the
    // pending sign-in by its state and refuses any other, and a refused link
    // changes nothing here either.
    const bool linkCancels = callback.error || !callback.code || callback.code->isEmpty();
    if (!links_)
        links_ = std::make_shared<LinkJudging>();
    ++links_->inFlight;
    runDetached(
        [](QPointer<SyncSettingsPage> self, std::shared_ptr<SyncService> service, OauthCallback link, SyncBackend signedIn,
           bool cancelled, std::shared_ptr<LinkJudging> links) -> QCoro::Task<void> {
            struct Judged {
                LinkJudging& l;
                ~Judged() { l.done(); }
            } judged{*links};
            const std::optional<QString> code = cancelled ? std::nullopt : link.code;
            const std::optional<QString> error =
                cancelled ? std::optional<QString>(link.error.value_or(QStringLiteral("cancelled"))) : std::nullopt;
            const QString state = link.state.value_or(QString());
            try {
                QCoro::Task<CloudDriveTokens> submitting = cloudDriveSubmitCode(*service, signedIn, code, error, state);
                CloudDriveTokens tokens = co_await submitting;
                if (!self)
                    co_return;
                self->driveTokens(signedIn) = std::move(tokens);
                const CloudDriveTexts& texts = cloudDriveTexts(signedIn);
                ToastManager::show(self, pick(self, texts.completeEn, texts.completeZh));
                self->pendingAuthUrl_.reset();
                self->scheduleRebuild();
            } catch (...) {
                if (cancelled)
                    links->cancelFailure = errorTextForm(std::current_exception());
                if (!self)
                    co_return;
                // The pending wait ends with the same failure and clears the page.
                if (cancelled)
                    showWarningToast(self, pick(self, u"Authorization cancelled", u"已取消授权"));
                else
                    showFailureToast(self, friendlyError(std::current_exception(), ErrorContext::oauth, self));
            }
        }(QPointer<SyncSettingsPage>(this), container_.read(syncServiceProvider), callback, *drive, linkCancels, links_),
        container_.read(loggerProvider), QStringLiteral("OAuth callback: "));
}

} // namespace pelmora::ui
