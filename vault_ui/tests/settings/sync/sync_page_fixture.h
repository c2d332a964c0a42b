/*
 * Replaces the sync, biometric, vault and logging providers of an rx container with doubles and
 * builds the page under test on that container. A case sets answers on the doubles through the
 * pointers the fixture keeps, works the page by widget object name, waits until it is idle, then
 * compares the recorded call strings with the ones it expects. The doubles are fixed once the
 * container is built, but their answers may change between steps. live, click and type look under
 * the current page, so they need one to exist.
 */
#pragma once
// The sync settings page over a recording sync service, in a window of its
// own, with the helpers that click, type and wait as a person would.
#include "vault_ui/incoming/pairing_payloads.h"
#include "vault_ui/incoming/qr_scan.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/settings/sync/sync_codes.h"
#include "vault_ui/settings/sync/sync_conflict_dialog.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/common/core_failure.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/host/deeplink_service.h"
#include "app_core/services/sync/sync_service.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_controller.h"
#include "platform/async/completer.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/tests/utils/ui/helper_window.h"
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <QTest>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {

// Records every call that reaches it; answers are set per case.
class RecordingSync final : public UnconfiguredSyncService {
public:
    // The address a started LAN source reports (none: no usable network).
    QString lanHost;
    QCoro::Task<SyncStatus> status() override
    {
        SyncStatus copy = currentStatus;
        co_return copy;
    }
    QCoro::Task<void> configureLocalFolder(QString folder, std::optional<QString> policy) override
    {
        calls << u"local %1 %2"_s.arg(folder, policy.value_or(u"-"_s));
        co_return;
    }
    QCoro::Task<void> configureWebDav(QString url, QString user, std::optional<QString> password,
                                      std::optional<QString> policy) override
    {
        calls << u"webdav %1 %2 [%3] %4"_s
                     .arg(url, user, password.value_or(u"<none>"_s), policy.value_or(u"-"_s));
        co_return;
    }
    QCoro::Task<void> configureLanSync(QString host, quint16 port, QString cert, QString code,
                                       std::optional<QString> policy) override
    {
        calls << u"lan %1 %2 %3 %4 %5"_s.arg(host).arg(port).arg(cert, code, policy.value_or(u"-"_s));
        co_return;
    }
    QCoro::Task<void> configureS3(QString bucket, QString region, QString key, QString secret,
                                  std::optional<QString> endpoint, std::optional<QString> policy) override
    {
        calls << u"s3 %1 %2 %3 %4 %5 %6"_s
                     .arg(bucket, region, key, secret, endpoint.value_or(u"<none>"_s),
                          policy.value_or(u"-"_s));
        co_return;
    }
    QCoro::Task<SyncRunResult> syncNow() override
    {
        calls << u"sync"_s;
        // Copied before the wait below, so the result is fixed when the run starts, even if the
        // case sets firstRun again while the gate holds it.
        SyncRunResult copy = firstRun;
        // Held until the test names the gate.
        if (QPointer<QObject> g = gate)
            co_await qCoro(g.data(), &QObject::objectNameChanged);
        co_return copy;
    }
    // Each decision becomes id=side in the list's order, as in "decide item2=local,item3=remote".
    QCoro::Task<SyncRunResult> syncNowWithDecisions(SyncDecisionList decisions) override
    {
        QStringList parts;
        for (const auto& [id, side] : decisions)
            parts << id + QLatin1Char('=') + side;
        calls << u"decide "_s + parts.join(QLatin1Char(','));
        SyncRunResult copy = decidedRun;
        co_return copy;
    }
    QCoro::Task<BootstrapExport> exportBootstrapPayload() override
    {
        calls << u"export"_s;
        BootstrapExport copy = exported;
        co_return copy;
    }
    // Answers a default LanServerInfo whatever was started before, and records nothing, so a page
    // that reads the state back adds no entry to the calls a case compares.
    QCoro::Task<LanServerInfo> lanServerStatus() override { co_return LanServerInfo{}; }
    QCoro::Task<LanServerInfo> startLanServer(QString folder) override
    {
        calls << u"lan-start "_s + folder;
        co_return LanServerInfo{true, 54321, u"123456"_s, u"cert"_s, lanHost};
    }
    QCoro::Task<void> stopLanServer() override
    {
        calls << u"lan-stop"_s;
        co_return;
    }
    QCoro::Task<void> closeLanPairing() override
    {
        calls << u"lan-close"_s;
        co_return;
    }

    // Dropbox sign-in as the core runs it: the wait ends with a token, or
    // fails once the sign-in is cancelled (by a call or an error link).
    QCoro::Task<QString> dropboxOauthStart() override
    {
        calls << u"dropbox-start"_s;
        if (startGate) {
            // A copy is awaited, so the case may clear or replace startGate while this call is
            // held.
            async::Completer<void> wait = *startGate;
            co_await wait;
        }
        co_return u"https://www.dropbox.com/oauth2/authorize?state=s1"_s;
    }
    QCoro::Task<QString> dropboxOauthWait() override
    {
        calls << u"dropbox-wait"_s;
        async::Completer<QString> done;
        // signIn and the completer awaited below stand for one wait: completing or failing signIn
        // from another call resumes this one.
        signIn = done;
        const QString token = co_await done;
        co_return token;
    }
    QCoro::Task<QString> dropboxOauthSubmitCode(std::optional<QString> code, std::optional<QString> error,
                                                QString state) override
    {
        calls << u"dropbox-submit %1 %2"_s.arg(code.value_or(u"-"_s), error.value_or(u"-"_s));
        // A link of another sign-in is refused and changes nothing.
        if (state != u"s1"_s)
            throw CoreFailureError(CoreErrorKind::invalidInput,
                                   "this dropbox sign-in link does not belong to the pending sign-in");
        // An error link ends two calls: the pending wait fails first, then this call throws. The
        // case can change only the wait's message.
        if (error) {
            endSignIn(errorLinkEndsWaitWith ? errorLinkEndsWaitWith : kCancelledInBrowser);
            throw CoreFailureError(CoreErrorKind::invalidInput, kCancelledInBrowser);
        }
        if (signIn)
            signIn->complete(u"token-from-link"_s);
        co_return u"token-from-link"_s;
    }
    QCoro::Task<void> dropboxOauthCancel() override
    {
        calls << u"dropbox-cancel"_s;
        // The wait ends before the throw, so with cancelFails set the sign-in is over although the
        // caller sees a failure.
        endSignIn();
        if (cancelFails)
            throw std::runtime_error("the core did not answer the cancel");
        co_return;
    }
    // The core's failures, as a double raises them: invalid input, in the core's words.
    static constexpr const char* kCancelled = "the dropbox sign-in was cancelled";
    static constexpr const char* kCancelledInBrowser =
        "the dropbox sign-in was cancelled in the browser";
    // signIn is emptied before the wait fails, so code resumed by the failure finds no pending
    // sign-in, and a second call does nothing.
    void endSignIn(const char* failure = kCancelled)
    {
        if (std::optional<async::Completer<QString>> pending = std::exchange(signIn, std::nullopt))
            pending->failWith(CoreFailureError(CoreErrorKind::invalidInput, failure));
    }

    QStringList calls;
    std::optional<async::Completer<QString>> signIn;
    // What the wait fails with when an error link ends it; by default the link's own failure.
    const char* errorLinkEndsWaitWith = nullptr;
    std::optional<async::Completer<void>> startGate;
    bool cancelFails = false;
    SyncStatus currentStatus;
    SyncRunResult firstRun;
    SyncRunResult decidedRun;
    // Null lets syncNow answer at once. The object belongs to the case, which must keep it alive
    // until it has renamed it and then set this back to null, or the next syncNow would read a
    // dead pointer.
    QObject* gate = nullptr;
    BootstrapExport exported;
};

// The in-memory list, counting its reloads.
class CountingVault final : public MemoryVaultService {
public:
    explicit CountingVault(rx::Ref& ref) : MemoryVaultService(ref) {}
    QCoro::Task<> refresh() override
    {
        // Counted as refresh is called, not when the base's reload ends.
        ++refreshes;
        return MemoryVaultService::refresh();
    }
    int refreshes = 0;
};

// Biometric confirmation available; its answer is set per case.
class SyncTestBiometrics final : public BiometricService {
public:
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override { co_return BiometricCapability{true, true, true}; }
    QCoro::Task<bool> enable() override { co_return true; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::failed; }
    QCoro::Task<bool> verify(QString) override
    {
        // Counted whatever the answer, so a refusal can be told from never having been asked.
        ++asked;
        co_return agree;
    }
    bool agree = true;
    int asked = 0;
};

class SyncPageFixture : public HelperWindowTest {
protected:
    SyncPageFixture()
    {
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(sync)));
        o.push_back(rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(biometrics)));
        // Made by a factory because the vault needs the container's own Ref. Cases rely on this
        // type when they cast the provider's notifier to CountingVault.
        o.push_back(rx::overrideWith(vaultServiceProvider,
                                     [](rx::Ref& ref) { return std::make_unique<CountingVault>(ref); }));
        o.push_back(rx::overrideWithValue(
            loggerProvider, log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& l) { logged << l; })));
        container = std::make_unique<rx::Container>(clock, std::move(o));
    }
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(900, 1400);
        page = new SyncSettingsPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        waitIdle();
    }
    void TearDown() override
    {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        settle();
        // The page uses the container, a member of this class, so it goes here while the container
        // still exists. A case may have left page null, which delete accepts.
        delete page;
        page = nullptr;
        settle();
        HelperWindowTest::TearDown();
    }
    // Each poll flushes the test clock and settles before it asks the page, for up to five
    // seconds. A failed ASSERT leaves only this helper, so the case itself goes on.
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return !page->isBusy(); }, 5000));
    }
    // Returns the first visible widget of that name and type, or null. Hidden ones of the same
    // name are passed over.
    template<class W = QWidget>
    W* live(const QString& name) const
    {
        for (W* w : page->findChildren<W*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void click(const QString& name)
    {
        QWidget* w = live(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        clock.flush();
        settle();
    }
    // Real key events replace the old text, where a case that sets page->field directly skips the
    // line edit's key handling.
    void type(const QString& inputName, const QString& text)
    {
        auto* in = live<ZavixInput>(inputName);
        ASSERT_NE(in, nullptr) << inputName.toStdString();
        in->lineEdit()->clear();
        QTest::keyClicks(in->lineEdit(), text);
    }
    void saveAndWait()
    {
        click(u"saveSync"_s);
        waitIdle();
    }
    // Empty when the page holds no error. This is the page's state; whether the banner is on
    // screen is asked with live.
    QString banner() const { return page->errorText().value_or(QString()); }
    SettingsDialog* dialog(const QString& name) const
    {
        // A closed dialog stays among the children until its exit has run, so closing ones are
        // skipped to avoid taking an earlier dialog for the new one.
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>(name))
            if (!d->isClosing())
                return d;
        return nullptr;
    }

    // Declared before container and so destroyed after it: the logger inside the container appends
    // to this list.
    QStringList logged;
    std::shared_ptr<RecordingSync> sync = std::make_shared<RecordingSync>();
    std::shared_ptr<SyncTestBiometrics> biometrics = std::make_shared<SyncTestBiometrics>();
    std::unique_ptr<rx::Container> container;
    SyncSettingsPage* page = nullptr;
};

} // namespace pelmora::ui::testing
