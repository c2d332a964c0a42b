// The sync settings page over a recording sync service: what each form sends
// or refuses, the conflict dialog's decisions and the guarded set-up code.
#include "vault_ui/incoming/pairing_payloads.h"
#include "vault_ui/incoming/qr_scan.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/settings/sync/sync_codes.h"
#include "vault_ui/settings/sync/sync_conflict_dialog.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
#include "vault_ui/settings/sync/sync_widgets.h"

#include "app_core/services/auth/biometric_service.h"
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

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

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
        SyncRunResult copy = firstRun;
        // Held until the test names the gate.
        if (QPointer<QObject> g = gate)
            co_await qCoro(g.data(), &QObject::objectNameChanged);
        co_return copy;
    }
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
            async::Completer<void> wait = *startGate;
            co_await wait;
        }
        co_return u"https://www.dropbox.com/oauth2/authorize?state=s1"_s;
    }
    QCoro::Task<QString> dropboxOauthWait() override
    {
        calls << u"dropbox-wait"_s;
        async::Completer<QString> done;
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
            throw std::runtime_error(
                "FfiError.invalidInput(field0: this dropbox sign-in link does not belong to the pending sign-in)");
        if (error) {
            endSignIn(errorLinkEndsWaitWith ? errorLinkEndsWaitWith : kCancelledInBrowser);
            throw std::runtime_error(kCancelledInBrowser);
        }
        if (signIn)
            signIn->complete(u"token-from-link"_s);
        co_return u"token-from-link"_s;
    }
    QCoro::Task<void> dropboxOauthCancel() override
    {
        calls << u"dropbox-cancel"_s;
        endSignIn();
        if (cancelFails)
            throw std::runtime_error("the core did not answer the cancel");
        co_return;
    }
    // The core's failures, in the bridge's text form as a double raises them.
    static constexpr const char* kCancelled = "FfiError.invalidInput(field0: the dropbox sign-in was cancelled)";
    static constexpr const char* kCancelledInBrowser =
        "FfiError.invalidInput(field0: the dropbox sign-in was cancelled in the browser)";
    void endSignIn(const char* failure = kCancelled)
    {
        if (std::optional<async::Completer<QString>> pending = std::exchange(signIn, std::nullopt))
            pending->failWith(std::runtime_error(failure));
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
    QObject* gate = nullptr;
    BootstrapExport exported;
};

// The in-memory list, counting its reloads.
class CountingVault final : public MemoryVaultService {
public:
    explicit CountingVault(rx::Ref& ref) : MemoryVaultService(ref) {}
    QCoro::Task<> refresh() override
    {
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
        ++asked;
        co_return agree;
    }
    bool agree = true;
    int asked = 0;
};

class SyncPageFixture : public testing::HelperWindowTest {
protected:
    SyncPageFixture()
    {
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(sync)));
        o.push_back(rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(biometrics)));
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
        delete page;
        page = nullptr;
        settle();
        HelperWindowTest::TearDown();
    }
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return !page->isBusy(); }, 5000));
    }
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
    QString banner() const { return page->errorText().value_or(QString()); }
    SettingsDialog* dialog(const QString& name) const
    {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>(name))
            if (!d->isClosing())
                return d;
        return nullptr;
    }

    QStringList logged;
    std::shared_ptr<RecordingSync> sync = std::make_shared<RecordingSync>();
    std::shared_ptr<SyncTestBiometrics> biometrics = std::make_shared<SyncTestBiometrics>();
    std::unique_ptr<rx::Container> container;
    SyncSettingsPage* page = nullptr;
};

TEST_F(SyncPageFixture, EachFormSendsWhatWasTypedOrRefusesWithItsMessage)
{
    using F = SyncSettingsPage::Field;
    struct Case {
        const char* backend;
        std::vector<std::pair<F, QString>> typed;
        QString call;   // empty: refused
        QString banner; // the refusal
    };
    const QString lanRefused = u"Enter the computer address, port, pairing code and certificate ID"_s;
    const auto lan = [](const char* port) {
        return std::vector<std::pair<F, QString>>{{F::lanHost, u"192.168.1.10"_s},
                                                  {F::lanPort, QString::fromLatin1(port)},
                                                  {F::lanPairingCode, u"000111"_s},
                                                  {F::lanCertificateId, u"cert-1"_s}};
    };
    const std::vector<Case> cases = {
        {"local_folder", {{F::folder, u"  "_s}}, {}, u"Please enter the local sync folder path"_s},
        {"local_folder", {{F::folder, u" /data/sync "_s}}, u"local /data/sync lww"_s, {}},
        {"webdav", {{F::webdavUrl, u"https://dav.example"_s}}, {}, u"WebDAV URL and username are required"_s},
        // No password is a valid configuration: it is sent empty.
        {"webdav", {{F::webdavUrl, u"https://dav.example"_s}, {F::webdavUser, u"mei"_s}},
         u"webdav https://dav.example mei [] lww"_s, {}},
        {"lan", lan(" 54321 "), u"lan 192.168.1.10 54321 cert-1 000111 lww"_s, {}},
        {"lan", lan("65535"), u"lan 192.168.1.10 65535 cert-1 000111 lww"_s, {}},
        {"lan", lan("1"), u"lan 192.168.1.10 1 cert-1 000111 lww"_s, {}},
        {"lan", lan("0"), {}, lanRefused},
        {"lan", lan("-5"), {}, lanRefused},
        {"lan", lan("abc"), {}, lanRefused},
        {"lan", lan("65536"), {}, lanRefused},
        {"lan", lan("123456789012"), {}, lanRefused},
        {"s3", {{F::s3Bucket, u"b"_s}, {F::s3AccessKey, u"AK"_s}}, {},
         u"Bucket / Region / Access Key / Secret Key are all required"_s},
        {"s3", {{F::s3Bucket, u"b"_s}, {F::s3AccessKey, u"AK"_s}, {F::s3SecretKey, u" s "_s},
                {F::s3Endpoint, u"   "_s}},
         u"s3 b us-east-1 AK  s  <none> lww"_s, {}},
        {"icloud", {}, {}, u"iCloud Drive is unavailable — not supported on this platform"_s},
        {"dropbox", {}, {}, u"Tap \"Connect Dropbox account\" to finish authorization"_s},
        {"onedrive", {}, {}, u"Tap \"Connect OneDrive account\" to finish authorization"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.backend) + " " + c.call.toStdString() + c.banner.toStdString());
        sync->calls.clear();
        click(u"backend-"_s + QString::fromLatin1(c.backend));
        ASSERT_EQ(syncBackendId(page->backend()), QString::fromLatin1(c.backend));
        for (int f = 0; f <= static_cast<int>(F::lanCertificateId); ++f)
            if (static_cast<F>(f) != F::s3Region && static_cast<F>(f) != F::dropboxFolder)
                page->field(static_cast<F>(f))->clear();
        for (const auto& [field, text] : c.typed)
            page->field(field)->setText(text);
        // Choosing a tile saved nothing.
        EXPECT_TRUE(sync->calls.isEmpty());
        saveAndWait();
        if (c.call.isEmpty()) {
            EXPECT_TRUE(sync->calls.isEmpty());
            EXPECT_EQ(banner(), c.banner);
            ASSERT_NE(live(u"errorBanner"_s), nullptr);
        } else {
            EXPECT_EQ(sync->calls, QStringList{c.call});
            EXPECT_EQ(banner(), QString());
            EXPECT_EQ(toastText(), u"Sync configuration saved"_s);
        }
    }
}

// On a desktop without iCloud the page opens on a folder with an example
// path of this system. The iCloud tile, its card and a save of it say iCloud
// cannot be used here, in either language, and never send the person to
// settings this system does not have.
TEST_F(SyncPageFixture, ItOpensOnAFolderWithALocalPathAndICloudUnavailable)
{
    struct Case {
        bool zh;
        const char16_t* tile;
        const char16_t* cardTitle;
        const char16_t* cardBody;
        const char16_t* refusal;
    };
    const Case cases[] = {
        {false, u"Not supported on this platform", u"iCloud Drive is unavailable",
         u"iCloud Drive is not supported on this platform. Choose another backend, such as a local folder that a sync "
         u"client keeps up to date.",
         u"iCloud Drive is unavailable — not supported on this platform"},
        {true, u"本平台不支持", u"iCloud Drive 不可用",
         u"本平台不支持 iCloud Drive。请改用其他同步后端,例如由同步客户端保持更新的本地文件夹。",
         u"iCloud Drive 不可用 — 本平台不支持"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zh ? "Chinese" : "English");
        delete page;
        setZh(c.zh);
        page = new SyncSettingsPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        waitIdle();
        EXPECT_EQ(page->backend(), SyncBackend::localFolder);
        auto* folder = live<ZavixInput>(u"folder"_s);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->lineEdit()->placeholderText(), u"/home/you/Dropbox/Pelmora"_s);
        QWidget* icloud = live(u"backend-icloud"_s);
        ASSERT_NE(icloud, nullptr);
        QStringList shown;
        for (ZavixLabel* label : icloud->findChildren<ZavixLabel*>())
            shown << label->text();
        EXPECT_TRUE(shown.contains(QString::fromUtf16(c.tile))) << shown.join(u" | "_s).toStdString();
        EXPECT_EQ(icloud->accessibleDescription(), QString::fromUtf16(c.tile));

        click(u"backend-icloud"_s);
        ASSERT_EQ(page->backend(), SyncBackend::icloud);
        QWidget* card = live(u"icloudUnavailable"_s);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->accessibleName(), QString::fromUtf16(c.cardTitle));
        EXPECT_EQ(card->accessibleDescription(), QString::fromUtf16(c.cardBody));
        shown << card->accessibleDescription();
        // The save rebuilds the form: the card is not used after it.
        saveAndWait();
        EXPECT_TRUE(sync->calls.isEmpty());
        EXPECT_EQ(banner(), QString::fromUtf16(c.refusal));
        shown << banner();
        for (const QString& text : shown) {
            EXPECT_FALSE(text.contains(u"System Settings"_s) || text.contains(u"系统设置"_s)) << text.toStdString();
        }
    }
}

TEST_F(SyncPageFixture, TypingAndThePolicyChoiceReachTheSaveFromTheKeyboard)
{
    click(u"backend-webdav"_s);
    type(u"webdavUrl"_s, u"https://dav.example/"_s);
    type(u"webdavUser"_s, u"mei"_s);
    type(u"webdavPassword"_s, u"p w"_s);
    // The policy choice takes focus and a key like any control.
    QWidget* ask = live(u"policy-ask"_s);
    ASSERT_NE(ask, nullptr);
    ask->setFocus();
    QTest::keyClick(ask, Qt::Key_Space);
    settle();
    EXPECT_EQ(page->policy(), u"ask"_s);
    EXPECT_TRUE(sync->calls.isEmpty());
    QWidget* save = live(u"saveSync"_s);
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(sync->calls, QStringList{u"webdav https://dav.example/ mei [p w] ask"_s});
}

TEST_F(SyncPageFixture, TheConnectionTestRefusesMissingFieldsBeforeAsking)
{
    click(u"backend-webdav"_s);
    type(u"webdavUrl"_s, u"https://dav.example/"_s);
    type(u"webdavUser"_s, u"mei"_s);
    click(u"testWebDav"_s);
    waitIdle();
    EXPECT_EQ(banner(), u"Please fill in URL / username / password first"_s);
    EXPECT_FALSE(page->webDavTest().has_value());
}

TEST_F(SyncPageFixture, ConflictDecisionsFollowThePillsAndCancelSendsNothing)
{
    const QDateTime t(QDate(2026, 3, 5), QTime(9, 7));
    sync->firstRun.pending = {{u"item-one-long-id"_s, t, t, 1, 2},
                              {u"item2"_s, t, t, 3, 4},
                              {u"item3"_s, t, t, 5, 6}};
    struct Case {
        const char* name;
        std::function<void(SettingsDialog*)> act;
        QStringList calls;
    };
    const auto pillOf = [](SettingsDialog* d, const char* item, const char* side) {
        QWidget* box = d->findChild<QWidget*>(u"conflict-"_s + QString::fromLatin1(item));
        return box ? box->findChild<SyncPill*>(QString::fromLatin1(side)) : nullptr;
    };
    const std::vector<Case> cases = {
        {"untouched", [](SettingsDialog*) {},
         {u"sync"_s, u"decide item-one-long-id=local,item2=local,item3=local"_s}},
        {"all remote but one",
         [&](SettingsDialog* d) {
             QTest::mouseClick(d->findChild<QWidget*>(u"keepAllRemote"_s), Qt::LeftButton);
             SyncPill* local = pillOf(d, "item2", "keepLocal");
             ASSERT_NE(local, nullptr);
             QTest::mouseClick(local, Qt::LeftButton);
             EXPECT_TRUE(local->isSelected());
             EXPECT_FALSE(pillOf(d, "item2", "keepRemote")->isSelected());
         },
         {u"sync"_s, u"decide item-one-long-id=remote,item2=local,item3=remote"_s}},
        {"cancel", [](SettingsDialog*) {}, {u"sync"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sync->calls.clear();
        click(u"syncNow"_s);
        SettingsDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (d = dialog(u"syncConflictDialog"_s)) != nullptr; }, 5000));
        // The alert stands in the title; the answers are small, Apply with the check.
        EXPECT_NE(d->findChild<QWidget*>(u"dialogTitleIcon"_s), nullptr);
        for (const char* name : {"applyConflicts", "cancelConflicts"}) {
            auto* button = d->findChild<ZavixButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->options().size, ZavixButtonSize::sm) << name;
        }
        EXPECT_EQ(d->findChild<ZavixButton*>(u"applyConflicts"_s)->options().leadingIcon, std::optional(ZavixIcons::check));
        c.act(d);
        const bool cancel = QLatin1String(c.name) == QLatin1String("cancel");
        QTest::mouseClick(d->findChild<QWidget*>(cancel ? u"cancelConflicts"_s : u"applyConflicts"_s),
                          Qt::LeftButton);
        waitIdle();
        // The closed dialog's layer goes once its exit has run.
        clock.advance(1000);
        settle();
        EXPECT_EQ(sync->calls, c.calls);
        // The first run's result stands after a cancel, as the card and toast show.
        ASSERT_TRUE(page->lastRun().has_value());
        EXPECT_EQ(page->lastRun()->pending.size(), cancel ? 3 : 0);
    }
}

// The item list reloads when either run changed items here: the first run's
// downloads count even when the decisions run (keep local) changes nothing
// here, and a run that ends after its page closed still reloads.
TEST_F(SyncPageFixture, TheListReloadsAfterAnyRunThatChangedItemsHere)
{
    const QDateTime t(QDate(2026, 3, 5), QTime(9, 7));
    auto& vault = static_cast<CountingVault&>(container->notifier(vaultServiceProvider));
    struct Case {
        const char* name;
        SyncRunResult first;
        SyncRunResult decided;
        bool closeDuringRun;
        int reloads;
    };
    SyncRunResult downloads;
    downloads.downloaded = 2;
    SyncRunResult downloadsAndConflict = downloads;
    downloadsAndConflict.pending = {{u"item1"_s, t, t, 1, 2}};
    SyncRunResult conflictOnly;
    conflictOnly.pending = downloadsAndConflict.pending;
    SyncRunResult trashedHere;
    trashedHere.localTrashed = 1;
    const std::vector<Case> cases = {
        {"nothing changed", SyncRunResult{}, SyncRunResult{}, false, 0},
        {"first run downloaded, conflict kept local", downloadsAndConflict, SyncRunResult{}, false, 1},
        {"conflict resolved with a trash move", conflictOnly, trashedHere, false, 1},
        {"page closed while the run was out", downloads, SyncRunResult{}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!page) {
            page = new SyncSettingsPage(*container, &window);
            page->setGeometry(window.rect());
            page->show();
            waitIdle();
        }
        sync->firstRun = c.first;
        sync->decidedRun = c.decided;
        const int before = vault.refreshes;
        auto gate = std::make_unique<QObject>();
        if (c.closeDuringRun)
            sync->gate = gate.get();
        click(u"syncNow"_s);
        if (c.closeDuringRun) {
            delete page;
            page = nullptr;
            settle();
            gate->setObjectName(u"released"_s);
            sync->gate = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { clock.flush(); settle(); return vault.refreshes > before; }, 5000))
                << "no reload after the page closed";
            continue;
        }
        if (!c.first.pending.isEmpty()) {
            SettingsDialog* d = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (d = dialog(u"syncConflictDialog"_s)) != nullptr; }, 5000));
            QTest::mouseClick(d->findChild<QWidget*>(u"applyConflicts"_s), Qt::LeftButton);
        }
        waitIdle();
        clock.advance(1000);
        settle();
        EXPECT_EQ(vault.refreshes - before, c.reloads);
    }
}

TEST_F(SyncPageFixture, TheSetUpCodeIsShownOnlyAfterConfirmationAndCarriesTheCredential)
{
    sync->exported.kind = u"webdav"_s;
    sync->exported.webdavUrl = u"https://dav.example/"_s;
    sync->exported.webdavUser = u"mei"_s;
    sync->exported.webdavPassword = u"s3cret pass"_s;
    sync->exported.vaultId = u"default"_s;

    biometrics->agree = false;
    page->showBootstrapQr();
    ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return biometrics->asked == 1 && !toastText().isEmpty(); }, 5000));
    EXPECT_EQ(toastText(), u"Authentication cancelled — action not performed"_s);
    EXPECT_TRUE(sync->calls.isEmpty()) << "nothing is exported without confirmation";
    EXPECT_EQ(dialog(u"bootstrapDialog"_s), nullptr);

    biometrics->agree = true;
    page->showBootstrapQr();
    SettingsDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (d = dialog(u"bootstrapDialog"_s)) != nullptr; }, 5000));
    EXPECT_EQ(sync->calls, QStringList{u"export"_s});
    auto* qr = d->findChild<QrCodeView*>(u"bootstrapQr"_s);
    ASSERT_NE(qr, nullptr);
    // What a new device reads from the picture.
    const std::optional<QString> text = readQrText(qr->grab().toImage());
    ASSERT_TRUE(text.has_value());
    const std::optional<BootstrapPayload> code = BootstrapPayload::tryDecode(*text);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->webdavPassword, std::optional<QString>(u"s3cret pass"_s));
    EXPECT_EQ(code->webdavUrl, std::optional<QString>(u"https://dav.example/"_s));
}

// The set-up card is offered only where its code lets a new device connect.
TEST_F(SyncPageFixture, TheSetUpCardIsOfferedOnlyWhereItsCodeConnects)
{
    const struct {
        const char* provider;
        bool offered;
    } cases[] = {{"local_folder", true}, {"webdav", true}, {"dropbox", true},
                 {"s3", true},           {"onedrive", true},  {"lan", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        sync->currentStatus.enabled = true;
        sync->currentStatus.provider = QString::fromLatin1(c.provider);
        container->invalidate(syncStatusProvider);
        ASSERT_TRUE(QTest::qWaitFor([&] { clock.flush(); settle(); return live(u"disableSync"_s) != nullptr; }, 5000));
        EXPECT_EQ(live(u"showBootstrap"_s) != nullptr, c.offered);
    }
}

TEST_F(SyncPageFixture, StartingTheLanSourceNeedsTheFolderAndAnAddressToShowTheCode)
{
    click(u"startLan"_s);
    EXPECT_EQ(toastText(), u"Please enter the local sync folder path"_s);
    EXPECT_TRUE(sync->calls.isEmpty());
    page->field(SyncSettingsPage::Field::folder)->setText(u"/data/sync"_s);
    click(u"startLan"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return !page->isLanBusy() && page->lanInfo() && page->lanInfo()->running; }, 5000));
    EXPECT_EQ(sync->calls, QStringList{u"lan-start /data/sync"_s});
    // Running without a usable address: the warning and nothing to scan.
    EXPECT_NE(live(u"lanNoAddress"_s), nullptr);
    EXPECT_EQ(live(u"lanQr"_s), nullptr);
    EXPECT_EQ(live(u"closeLanPairing"_s), nullptr);
}

// A running source with an address shows its code; closing pairing keeps it
// running, stopping reads the state back and offers Start again.
TEST_F(SyncPageFixture, TheRunningLanSourceClosesPairingAndStops)
{
    sync->lanHost = u"192.168.1.20"_s;
    type(u"folder"_s, u"/data/sync"_s);
    click(u"startLan"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return live(u"lanQr"_s) != nullptr; }, 5000));
    QWidget* host = live(u"lanHostValue"_s);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(host->findChild<QLabel*>()->text(), u"192.168.1.20"_s);

    click(u"closeLanPairing"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return !toastText().isEmpty(); }, 5000));
    EXPECT_EQ(toastText(), u"No longer accepting new devices; connected devices are unaffected"_s);
    EXPECT_NE(live(u"stopLan"_s), nullptr);

    click(u"stopLan"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return live(u"startLan"_s) != nullptr; }, 5000));
    EXPECT_FALSE(page->isLanBusy());
    EXPECT_EQ(live<ZavixLabel>(u"lanState"_s)->text(), u"Not running"_s);
    EXPECT_EQ(sync->calls, (QStringList{u"lan-start /data/sync"_s, u"lan-close"_s, u"lan-stop"_s}));
}

// The choices of backend and policy are named for assistive tools by what
// they say.
TEST_F(SyncPageFixture, TheBackendAndPolicyChoicesAreNamed)
{
    for (const char* name : {"backend-local_folder", "backend-webdav", "policy-lww", "policy-ask"}) {
        SCOPED_TRACE(name);
        QWidget* box = live(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->accessibleName().isEmpty());
    }
    EXPECT_EQ(live(u"backend-webdav"_s)->accessibleName(), u"WebDAV"_s);
}

// Dropbox sign-in from the page: what a callback link, a failing launcher and
// leaving the page do to the core's pending sign-in and to the banner.
class SyncSignInTest : public SyncPageFixture {
protected:
    void SetUp() override
    {
        SyncPageFixture::SetUp();
        installLinkLauncher(&window, [this](const QUrl& url) {
            opened << url.toString();
            if (launcherThrows)
                throw std::runtime_error("no browser to hand the address to");
            return launcherOpens;
        });
        click(u"backend-dropbox"_s);
    }
    void link(std::optional<QString> code, std::optional<QString> error, const char* provider = "dropbox",
              QString state = u"s1"_s)
    {
        container->set(deeplinkOauthCallbackProvider,
                       std::optional<OauthCallback>(OauthCallback{QString::fromLatin1(provider), std::move(code),
                                                                  std::move(error), ++linkTime, std::move(state)}));
        settle();
    }

    // The toast that replaced the one on screen, once the exit motion ran.
    bool toastShows(const QString& text)
    {
        for (int i = 0; i < 40 && toastText() != text; ++i) {
            clock.advance(50);
            settle();
        }
        return toastText() == text;
    }

    QStringList opened;
    bool launcherThrows = false;
    bool launcherOpens = true;
    qint64 linkTime = 1000;
};

TEST_F(SyncSignInTest, AnErrorLinkEndsTheSignInWithItsToastAlone)
{
    click(u"connectDropbox"_s);
    ASSERT_TRUE(sync->signIn.has_value()) << sync->calls.join(u',').toStdString();
    EXPECT_NE(live(u"authFallback"_s), nullptr);

    link(u"c"_s, u"access_denied"_s);
    waitIdle();
    EXPECT_TRUE(toastShows(u"Authorization cancelled"_s)) << toastText().toStdString();
    EXPECT_EQ(page->errorText(), std::nullopt) << "the banner repeats the cancel: " << banner().toStdString();
    EXPECT_EQ(live(u"authFallback"_s), nullptr);
    EXPECT_FALSE(page->isBusy());

    // A wait that fails on its own still ends in the banner.
    click(u"connectDropbox"_s);
    ASSERT_TRUE(sync->signIn.has_value());
    sync->endSignIn();
    waitIdle();
    EXPECT_FALSE(banner().isEmpty());
}

// The wait ends with a failure of its own while an error link is judged: the
// link's toast does not stand for it, so the banner tells it.
TEST_F(SyncSignInTest, AWaitFailingForAnotherReasonThanTheErrorLinkEndsInTheBanner)
{
    sync->errorLinkEndsWaitWith = "FfiError.invalidInput(field0: the dropbox sign-in timed out: connect the account again)";
    click(u"connectDropbox"_s);
    ASSERT_TRUE(sync->signIn.has_value());
    link(std::nullopt, u"access_denied"_s);
    waitIdle();
    EXPECT_TRUE(toastShows(u"Authorization cancelled"_s)) << toastText().toStdString();
    EXPECT_FALSE(banner().isEmpty()) << "the wait's own failure was taken for the link's";
}

// A stray link the core refuses tells nothing about the real sign-in: when
// that fails later, the banner says so.
TEST_F(SyncSignInTest, ARefusedStrayLinkLeavesTheRealFailureToTheBanner)
{
    for (const bool cancelLink : {true, false}) {
        SCOPED_TRACE(cancelLink ? "cancel link" : "code link");
        click(u"connectDropbox"_s);
        ASSERT_TRUE(sync->signIn.has_value());
        link(cancelLink ? std::nullopt : std::optional<QString>(u"stray-code"_s),
             cancelLink ? std::optional<QString>(u"access_denied"_s) : std::nullopt, "dropbox", u"forged"_s);
        settle();
        ASSERT_TRUE(sync->signIn.has_value()) << "the refused link ended the sign-in";
        EXPECT_TRUE(page->isBusy());
        sync->endSignIn();
        waitIdle();
        EXPECT_FALSE(banner().isEmpty()) << "the failed sign-in showed nothing";
    }
}

// The page closes after the core started a sign-in and before the wait
// began: the sign-in is cancelled all the same; a cancel that fails is logged.
TEST_F(SyncSignInTest, ClosingThePageBeforeTheWaitCancelsTheSignIn)
{
    async::Completer<void> gate;
    sync->startGate = gate;
    sync->cancelFails = true;
    click(u"connectDropbox"_s);
    EXPECT_TRUE(sync->calls.contains(u"dropbox-start"_s));
    delete page;
    page = nullptr;
    settle();
    gate.complete();
    settle();
    EXPECT_TRUE(sync->calls.contains(u"dropbox-cancel"_s)) << sync->calls.join(u',').toStdString();
    EXPECT_FALSE(sync->calls.contains(u"dropbox-wait"_s));
    EXPECT_TRUE(logged.filter(u"Sign-in cancel failed"_s).size() == 1) << logged.join(u'\n').toStdString();
}

TEST_F(SyncSignInTest, LeavingThePageCancelsThePendingSignIn)
{
    click(u"connectDropbox"_s);
    ASSERT_TRUE(sync->signIn.has_value());
    EXPECT_FALSE(sync->calls.contains(u"dropbox-cancel"_s));
    delete page;
    page = nullptr;
    settle();
    EXPECT_TRUE(sync->calls.contains(u"dropbox-cancel"_s)) << sync->calls.join(u',').toStdString();
    EXPECT_FALSE(sync->signIn.has_value()) << "the core still waits for the sign-in";
}

TEST_F(SyncSignInTest, AFailingLauncherEndsTheActionButOneThatOpensNothingWaits)
{
    launcherThrows = true;
    click(u"connectDropbox"_s);
    waitIdle();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(banner().isEmpty());
    EXPECT_FALSE(sync->calls.contains(u"dropbox-wait"_s)) << "waited after the launcher failed";
    EXPECT_FALSE(sync->calls.contains(u"dropbox-cancel"_s));
    EXPECT_NE(live(u"authFallback"_s), nullptr) << "the address stays to be copied";

    // The sign-in can still be finished through the link.
    link(u"code-1"_s, std::nullopt);
    EXPECT_TRUE(toastShows(u"Dropbox authorization complete"_s)) << toastText().toStdString();

    launcherThrows = false;
    launcherOpens = false;
    sync->calls.clear();
    click(u"connectDropbox"_s);
    EXPECT_TRUE(sync->calls.contains(u"dropbox-wait"_s)) << sync->calls.join(u',').toStdString();
    EXPECT_TRUE(page->isBusy());
    link(u"code-2"_s, std::nullopt);
    waitIdle();
    EXPECT_EQ(page->errorText(), std::nullopt);
}

TEST(SyncCodes, WrittenInFixedKeyOrderAndReadBack)
{
    BootstrapPayload setup{u"dropbox"_s, u"/Pelmora"_s, QString(), std::nullopt, QString(),
                           u"tok\"en"_s, std::nullopt};
    EXPECT_EQ(encodeBootstrapPayload(setup),
              uR"({"t":"pelmora-bootstrap","v":1,"k":"dropbox","f":"/Pelmora","d":"tok\"en"})"_s);
    const std::optional<BootstrapPayload> back = BootstrapPayload::tryDecode(encodeBootstrapPayload(setup));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->dropboxToken, setup.dropboxToken);
    EXPECT_FALSE(back->webdavUrl.has_value());
    EXPECT_FALSE(back->webdavPassword.has_value());

    const LanPairingPayload lan{u"192.168.1.10"_s, 54321, u"000111"_s, u"cert-1"_s};
    EXPECT_EQ(encodeLanPairingPayload(lan),
              uR"({"t":"pelmora-lan","v":1,"h":"192.168.1.10","p":54321,"c":"000111","k":"cert-1"})"_s);
    EXPECT_EQ(LanPairingPayload::tryDecode(encodeLanPairingPayload(lan)), std::optional<LanPairingPayload>(lan));
    // The drawn code reads back as the text.
    EXPECT_EQ(readQrText(renderQrImage(encodeLanPairingPayload(lan), 200, QrLevel::low)),
              std::optional<QString>(encodeLanPairingPayload(lan)));
}

TEST(SyncTexts, DeviceIdsPortsAndConflictTimes)
{
    EXPECT_EQ(shortDeviceId(u"abcdefghijkl"_s), u"abcdefghijkl"_s);
    EXPECT_EQ(shortDeviceId(u"abcdefghijklm"_s), u"abcdefgh…"_s);
    EXPECT_EQ(shortConflictItemId(u"abcde"_s), u"abcde"_s);
    EXPECT_EQ(formatConflictTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7))), u"2026-03-05 09:07"_s);
    EXPECT_EQ(initialConflictDecisions({{u"a"_s, {}, {}, 1, 1}, {u"a"_s, {}, {}, 2, 2}}).size(), 1u);
}

} // namespace
} // namespace pelmora::ui
