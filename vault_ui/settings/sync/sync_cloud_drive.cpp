/*
 * Signs in to Dropbox or OneDrive through the browser and holds the tokens for the page. signIn
 * asks the core for an address, opens it and waits, while a callback link can arrive on its own
 * and be submitted by onOauthCallback. Either path may store the tokens, and the shared
 * LinkJudging record settles which of them reports a failure. The card can be destroyed while a
 * coroutine is suspended, so the coroutines hold a QPointer and test it after resuming. Destroying
 * the card during the wait cancels the sign-in.
 */
#include "vault_ui/settings/sync/sync_cloud_drive.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/core_failure.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sync/sync_service.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"
#include "platform/log/logger.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace pelmora::ui {

namespace {

// An empty second string becomes none, so it is not mistaken for extra data worth storing.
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

// The reference points to static data, so a coroutine may keep it across a suspension.
const CloudDriveTexts& cloudDriveTexts(SyncBackend drive)
{
    static constexpr CloudDriveTexts dropbox{u"Opened Dropbox authorization in the browser — waiting for callback…",
                                             u"浏览器已打开 Dropbox 授权页面 — 等待回调…", u"Dropbox authorization complete",
                                             u"Dropbox 授权完成"};
    static constexpr CloudDriveTexts oneDrive{u"Opened OneDrive authorization in the browser — waiting for callback…",
                                              u"浏览器已打开 OneDrive 授权页面 — 等待回调…", u"OneDrive authorization complete",
                                              u"OneDrive 授权完成"};
    // Anything but Dropbox is taken as OneDrive, here and in the other choices between the two, so
    // callers must pass one of these drives.
    return drive == SyncBackend::dropbox ? dropbox : oneDrive;
}

// Hands the sign-in address to the browser. A launcher that fails ends the
// action (the fallback card stays for the address); one that answers it
// opened nothing does not.
void openSignInPage(QWidget* context, const QString& address)
{
    const QUrl target = externalLinkTarget(address, LinkScope::web);
    if (!target.isValid())
        throw pick(context, u"The sign-in address cannot be opened in a browser", u"无法在浏览器中打开登录地址");
    launchExternalUrl(context, target);
}

// Ends a sign-in the page no longer waits for; a failure is logged, not shown.
QCoro::Task<void> cancelSignIn(std::shared_ptr<SyncService> service, SyncBackend drive, log::Logger logger)
{
    // Failures stop here, so signIn can cancel first and still rethrow the failure that ended its
    // wait.
    try {
        QCoro::Task<void> cancelling = cloudDriveSignInCancel(*service, drive);
        co_await cancelling;
    } catch (...) {
        logger(QStringLiteral("Sign-in cancel failed: ") + errorTextForm(std::current_exception()));
    }
}

// The same failure of the core: its kind, reason and arguments agree. A
// failure the core did not give is never the same as another.
bool sameCoreFailure(const std::optional<CoreFailure>& a, const std::optional<CoreFailure>& b)
{
    return a && b && a->kind == b->kind && a->reason == b->reason && a->args == b->args;
}

} // namespace

// The links of one page: how many the core is judging, who waits for that,
// and the failure the last cancel link ended in (the sign-in's own, when the
// core took it).
struct SyncCloudDriveCard::LinkJudging {
    int inFlight = 0;
    // Set only while signIn waits for the verdict on a link.
    std::optional<async::Completer<void>> judged;
    std::optional<CoreFailure> cancelFailure;
    void done()
    {
        // Only the last link wakes the waiter: with two in flight, the first brings the count to 1
        // and completes nothing, the second brings it to 0. The exchange empties the slot before
        // complete(), so whatever that sets off finds no stale waiter.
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

// The arguments are taken by value and so live in this coroutine's frame until the core has
// answered.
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

SyncCloudDriveCard::SyncCloudDriveCard(rx::Container& container, QWidget* host) : container_(container), host_(host)
{
    // Callbacks that arrived before the page opened are not handled.
    if (const std::optional<OauthCallback> seen = container_.read(deeplinkOauthCallbackProvider))
        lastCallbackAt_ = seen->receivedAt;
    lifetime_ = std::make_unique<rx::WatchScope>(container_, [] {});
    lifetime_->listen(deeplinkOauthCallbackProvider,
                      [this](const std::optional<OauthCallback>*, const std::optional<OauthCallback>& next) {
                          // The arrival time identifies a callback: the same time means the same
                          // link reported again, while a link opened anew with another time is
                          // handled.
                          if (!next || (lastCallbackAt_ && *lastCallbackAt_ == next->receivedAt))
                              return;
                          // Noted before the link is handled, so a repeated notice during the
                          // handling is dropped.
                          lastCallbackAt_ = next->receivedAt;
                          onOauthCallback(*next);
                      });
}

SyncCloudDriveCard::~SyncCloudDriveCard()
{
    // Goes first because the listener captured a bare this; no callback may reach a card that is
    // being destroyed.
    lifetime_.reset();
    // Leaving the page abandons its sign-in: the core stops waiting for it.
    if (signInWaiting_) {
        // An exception must not leave a destructor, and reading the providers may throw, so a
        // failure here is dropped.
        try {
            const std::shared_ptr<SyncService> service = container_.read(syncServiceProvider);
            // The task gets its own share of the service and a copy of the drive, since the card
            // is gone by the time it resumes.
            runDetached(
                [](std::shared_ptr<SyncService> s, SyncBackend drive) -> QCoro::Task<void> {
                    QCoro::Task<void> cancelling = cloudDriveSignInCancel(*s, drive);
                    co_await cancelling;
                }(service, *signInWaiting_),
                container_.read(loggerProvider), QStringLiteral("Sign-in cancel: "));
        } catch (...) {
        }
    }
}

void SyncCloudDriveCard::changed()
{
    if (onChanged)
        onChanged();
}

const std::optional<CloudDriveTokens>& SyncCloudDriveCard::tokens(SyncBackend drive) const
{
    return drive == SyncBackend::dropbox ? dropboxTokens_ : oneDriveTokens_;
}

std::optional<CloudDriveTokens>& SyncCloudDriveCard::driveTokens(SyncBackend drive)
{
    return drive == SyncBackend::dropbox ? dropboxTokens_ : oneDriveTokens_;
}

// The connect button's whole flow, handed as one action to the page's runBusy; without a runBusy
// nothing starts. A failure leaves the action as an exception, unless a callback link has already
// told the user about it.
void SyncCloudDriveCard::signIn(SyncBackend drive)
{
    QPointer<SyncCloudDriveCard> self(this);
    rx::Container* c = &container_;
    if (!links_)
        links_ = std::make_shared<LinkJudging>();
    std::shared_ptr<LinkJudging> links = links_;
    if (!runBusy)
        return;
    // The captures live in the lambda object and not in the coroutine's frame, so runBusy has to
    // keep the callable until the task has ended.
    runBusy([self, c, drive, links]() -> QCoro::Task<void> {
        // Both are fetched before the first suspension, because they are still needed for
        // cancelling when the card no longer exists.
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
        // Set before the browser is tried, so the address is already on the page if opening it
        // throws.
        self->pendingAuthUrl_ = address;
        self->changed();
        openSignInPage(self->host_, address);
        // Opening the address runs code outside the card, so the card is tested again before it is
        // used.
        if (!self) {
            QCoro::Task<void> cancelling = cancelSignIn(service, drive, logger);
            co_await cancelling;
            co_return;
        }
        ToastManager::show(self->host_, pick(self->host_, texts.openedEn, texts.openedZh));
        // From here until the wait ends, the destructor is the one that cancels. Before this point
        // the two checks above do it.
        self->signInWaiting_ = drive;
        // Drops what an earlier cancel link left behind, which could otherwise hide a failure of
        // this sign-in.
        links->cancelFailure.reset();
        // The failure is caught as a value because co_await is not allowed inside a catch block,
        // and the steps after a failure have to await. Capturing by reference holds, as this frame
        // stays suspended until the inner task is done.
        const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
            QCoro::Task<CloudDriveTokens> waiting = cloudDriveSignInWait(*service, drive);
            CloudDriveTokens tokens = co_await waiting;
            if (self) {
                self->driveTokens(drive) = std::move(tokens);
                ToastManager::show(self->host_, pick(self->host_, texts.completeEn, texts.completeZh));
            }
        });
        // The wait is over, so the destructor has nothing left to cancel.
        if (self)
            self->signInWaiting_.reset();
        bool toldByLink = false;
        if (failure) {
            // A link the core is judging may be what ended the wait: its
            // verdict decides who tells the outcome.
            if (links->inFlight > 0) {
                async::Completer<void> judged;
                // Stored before the await so that done() can find it. With one link in flight, its
                // done() takes the count from 1 to 0 and ends this wait; a count above zero means
                // such a call is still to come.
                links->judged = judged;
                co_await judged;
            }
            // A cancel link the core took ends the wait with the very same failure.
            toldByLink = sameCoreFailure(links->cancelFailure, coreFailureOf(failure));
            // Used up by the comparison, so it cannot silence a later sign-in.
            links->cancelFailure.reset();
            // signInWaiting_ is already reset, so after a failed wait this coroutine does the
            // cancelling. It comes before the rethrow, which would skip it.
            QCoro::Task<void> cancelling = cancelSignIn(service, drive, logger);
            co_await cancelling;
        }
        // The card may have gone during any of the awaits above; the failure then has no page to
        // appear on and is dropped.
        if (!self)
            co_return;
        // Cleared before the rethrow, so the address is dropped after a failure as well as after a
        // success.
        self->pendingAuthUrl_.reset();
        // A link that ended the sign-in has told its outcome already.
        if (failure && !toldByLink)
            std::rethrow_exception(failure);
    });
}

void SyncCloudDriveCard::onOauthCallback(const OauthCallback& callback)
{
    // The fallback card goes at once, whatever the link says.
    if (pendingAuthUrl_) {
        pendingAuthUrl_.reset();
        changed();
    }
    // An unknown provider name, or a known one that is no cloud drive such as "webdav", is ignored
    // from here on, though the fallback card has already been removed.
    const std::optional<SyncBackend> drive = syncBackendFromId(callback.provider);
    if (!drive || !isCloudDrive(*drive))
        return;
    // The link tells the sign-in's outcome in a toast; the core's wait that
    // ends with it adds nothing to the banner. Which link ended it is known
    // only once the core has judged the link: it matches the link to the
    // pending sign-in by its state and refuses any other, and a refused link
    // changes nothing here either.
    const bool linkCancels = callback.error || !callback.code || callback.code->isEmpty();
    // A link can arrive before signIn has run on this card, so the record is created here too. It
    // is shared because the task below may outlive the card.
    if (!links_)
        links_ = std::make_shared<LinkJudging>();
    // Counted before the task is started, so a wait that fails in the meantime already sees a link
    // being judged.
    ++links_->inFlight;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would vanish with the temporary lambda at the end of
    // this statement.
    runDetached(
        [](QPointer<SyncCloudDriveCard> self, std::shared_ptr<SyncService> service, OauthCallback link, SyncBackend signedIn,
           bool cancelled, std::shared_ptr<LinkJudging> links) -> QCoro::Task<void> {
            // A guard covers each way out, including the early co_return lines, so the count drops
            // exactly once per link. Being destroyed after the handlers below have run, it wakes
            // signIn only when cancelFailure is already recorded.
            struct Judged {
                LinkJudging& l;
                ~Judged() { l.done(); }
            } judged{*links};
            // Exactly one of code and error is set. A link with a code and no error passes the
            // code alone; a link with neither passes no code and the error "cancelled".
            const std::optional<QString> code = cancelled ? std::nullopt : link.code;
            const std::optional<QString> error =
                cancelled ? std::optional<QString>(link.error.value_or(QStringLiteral("cancelled"))) : std::nullopt;
            // A link without a state is submitted with an empty one, leaving the verdict to the
            // core.
            const QString state = link.state.value_or(QString());
            try {
                QCoro::Task<CloudDriveTokens> submitting = cloudDriveSubmitCode(*service, signedIn, code, error, state);
                CloudDriveTokens tokens = co_await submitting;
                if (!self)
                    co_return;
                // The same slot signIn fills when its wait succeeds, so whichever finishes last
                // leaves its tokens.
                self->driveTokens(signedIn) = std::move(tokens);
                const CloudDriveTexts& texts = cloudDriveTexts(signedIn);
                ToastManager::show(self->host_, pick(self->host_, texts.completeEn, texts.completeZh));
                self->pendingAuthUrl_.reset();
                self->changed();
            } catch (...) {
                // Only a cancel link leaves a failure for signIn to compare. When a link with a
                // code fails, nothing is recorded, so a failed wait still reports its own error.
                // This comes before the card check because signIn reads the record even without a
                // card.
                if (cancelled)
                    links->cancelFailure = coreFailureOf(std::current_exception());
                if (!self)
                    co_return;
                // The pending wait ends with the same failure and clears the page.
                if (cancelled)
                    showWarningToast(self->host_, pick(self->host_, u"Authorization cancelled", u"已取消授权"));
                else
                    showFailureToast(self->host_, friendlyError(std::current_exception(), ErrorContext::oauth, self->host_));
            }
        }(QPointer<SyncCloudDriveCard>(this), container_.read(syncServiceProvider), callback, *drive, linkCancels, links_),
        container_.read(loggerProvider), QStringLiteral("OAuth callback: "));
}

// ---- the drive's rows in the backend form

QVariant SyncCloudDriveCard::look(SyncBackend drive) const
{
    // Covers what addFields shows of the card's state: the address and whether tokens exist. The
    // token text is left out, so signing in again with a new token gives an equal value.
    return QVariantList{pendingAuthUrl_.value_or(QString()), tokens(drive).has_value()};
}

// Appends the drive's rows to col in display order. It removes nothing, so the caller must start
// from an empty place in the column.
void SyncCloudDriveCard::addFields(SyncBackend drive, bool busy, QWidget* form, QVBoxLayout* col, const ZavixButton::Options& small,
                                   const std::function<QWidget*()>& folderInput)
{
    const auto add = [&](const QString& label, QWidget* child, std::optional<QString> help) {
        child->setParent(form);
        col->addWidget(new ZavixField(label, child, std::move(help), form));
    };
    const bool dropbox = drive == SyncBackend::dropbox;
    if (pendingAuthUrl_)
        col->addWidget(buildAuthFallback());
    const bool connected = driveTokens(drive).has_value();
    const QString connectLabel = connected ? pick(host_, u"Connected ✓ Re-authorize", u"已连接 ✓ 重新授权")
                                 : dropbox ? pick(host_, u"Connect Dropbox account", u"连接 Dropbox 账户")
                                           : pick(host_, u"Connect OneDrive account", u"连接 OneDrive 账户");
    // While busy the button gets an empty action, so a click cannot start a second sign-in.
    // Otherwise it captures this, so the button must not be clicked after the card is gone.
    auto* connectButton =
        new ZavixButton(connectLabel, busy ? std::function<void()>() : [this, drive] { signIn(drive); }, small);
    connectButton->setObjectName(dropbox ? QStringLiteral("connectDropbox") : QStringLiteral("connectOneDrive"));
    const QString connectedHelp = pick(host_, u"Connected — the token is valid only for this session. Save the config to persist.",
                                     u"已连接 — token 仅本次会话有效,保存配置后才会持久化");
    // Made without a parent; add() below gives it the form.
    QWidget* holder = syncButtonRow(nullptr, {connectButton}, true);
    if (dropbox) {
        add(pick(host_, u"Dropbox account", u"Dropbox 账户"), holder,
            connected ? connectedHelp
                      : pick(host_, u"Tap \"Connect Dropbox account\" to run the OAuth flow", u"点「连接 Dropbox 账户」走 OAuth 授权流程"));
        // Only Dropbox has a folder row, so folderInput is not called for OneDrive and no unused
        // input is created.
        add(pick(host_, u"Dropbox folder (optional)", u"Dropbox 内根目录 (可选)"),
            folderInput(),
            pick(host_, u"Defaults to /Pelmora — leave blank to use the account root", u"默认 /Pelmora — 清空走账户 root"));
    } else {
        add(pick(host_, u"OneDrive account", u"OneDrive 账户"), holder,
            connected ? connectedHelp
                      : pick(host_, u"Tap \"Connect OneDrive account\" to run the OAuth flow (App Folder scope — other files stay private)",
                           u"点「连接 OneDrive 账户」走 OAuth 授权流程(走 App Folder,不会暴露其它文件)"));
    }
}

// Call only while pendingAuthUrl_ is set, as it is dereferenced without a test.
QWidget* SyncCloudDriveCard::buildAuthFallback()
{
    auto* card = new SyncPanel(nullptr, ZavixColorRole::accent);
    card->setObjectName(QStringLiteral("authFallback"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kNoticeInsets);
    col->setSpacing(kSpace6);
    col->addWidget(new ZavixLabel(pick(host_, u"Waiting for authorization — browser didn't open? Copy the link below into any browser to sign in",
                                     u"正在等待授权 — 浏览器没有自动打开?复制下方链接到浏览器完成登录授权"),
                                  ZavixTextStyles::small(), ZavixColorRole::accent, card));
    auto* address = new ZavixLabel(*pendingAuthUrl_, ZavixTextStyles::monospace(), ZavixColorRole::text, card);
    address->setMaxLines(1);
    // The button keeps its own copy of the address, because pendingAuthUrl_ may be reset while the
    // card is still on screen. It copies the full text even where the label is cut to one line.
    const QString url = *pendingAuthUrl_;
    auto* copy = new ZavixButton(pick(host_, u"Copy", u"复制"),
                                 [host = host_, url] {
                                     QApplication::clipboard()->setText(url);
                                     ToastManager::show(host, pick(host, u"Copied", u"已复制"));
                                 },
                                 syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt), card);
    copy->setObjectName(QStringLiteral("copyAuthUrl"));
    auto* line = new QHBoxLayout;
    line->addWidget(address, 1);
    line->addWidget(copy);
    col->addLayout(line);
    return card;
}

} // namespace pelmora::ui
