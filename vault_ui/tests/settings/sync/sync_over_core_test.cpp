// The sync settings page over the real vault core: two data directories of
// one account (device A and device B, the process core pointed at one after
// the other) share a destination set up through the page's own forms.
#include "vault_ui/incoming/pairing_payloads.h"
#include "vault_ui/incoming/qr_scan.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/foreign_words.h"
#include "vault_ui/settings/sync/sync_codes.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/shell/vault_switcher.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/master_password_prompt.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/host/deeplink_service.h"
#include "app_core/services/sync/auto_sync.h"
#include "app_core/services/common/service_providers.h"
#include "bridge_wire/content_hash.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/sync_status_badge.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/services/bridge_auth_core.h"
#include "pelmora/services/ffi_auth_service.h"
#include "pelmora/services/ffi_sync_service.h"
#include "pelmora/services/ffi_vault_service.h"
#include "platform/clock/scheduler.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/sync/http.h"

#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/sync/dav_server.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

constexpr char kSyncMaster[] = "correct horse battery staple";

// How one destination is filled in on the page, and what its set-up code carries.
struct SyncDestination {
    QString backend;
    std::function<void(class SyncOverCore&)> fill;
    bool testConnection = false;
    std::function<void(const BootstrapPayload&)> checkCode;
};

class SyncOverCore : public testing::HelperWindowTest {
public:
    void type(const QString& inputName, const QString& text)
    {
        ZavixInput* in = nullptr;
        for (ZavixInput* i : page->findChildren<ZavixInput*>(inputName))
            if (i->isVisible())
                in = i;
        ASSERT_NE(in, nullptr) << inputName.toStdString();
        in->lineEdit()->clear();
        QTest::keyClicks(in->lineEdit(), text);
    }

protected:
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(900, 1400);
        ASSERT_TRUE(dirA.isValid() && dirB.isValid() && destination.isValid());
        core::processCore().reconfigure(core::testing::fastConfig(dirA.path().toStdString()));
        pelmora::testing::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pelmora::testing::waitFor(bridge::setActiveVault(bridge, "default"));
        pelmora::testing::waitFor(bridge::createVault(bridge, kSyncMaster));
        pelmora::testing::waitFor(bridge::lockVault(bridge));
        // Device B starts from the same account and vault.
        for (const auto& entry : std::filesystem::directory_iterator(dirA.path().toStdString()))
            std::filesystem::copy(entry.path(), std::filesystem::path(dirB.path().toStdString()) / entry.path().filename(),
                                  std::filesystem::copy_options::recursive);
    }
    void TearDown() override
    {
        leave();
        core::processCore().reconfigure(core::testing::fastConfig(dirA.path().toStdString()));
        HelperWindowTest::TearDown();
    }

    void leave()
    {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        settle();
        delete page;
        page = nullptr;
        settle();
        if (vault)
            pelmora::testing::waitFor(vault->whenIdle());
        vault = nullptr;
        container.reset();
        pelmora::testing::drainEvents();
    }

    // Points the core at a device's directory, unlocks it and opens the page.
    void use(const QTemporaryDir& dir)
    {
        leave();
        core::processCore().reconfigure(core::testing::fastConfig(dir.path().toStdString()));
        pelmora::testing::waitFor(bridge::setActiveVault(bridge, "default"));
        pelmora::testing::waitFor(bridge::unlock(bridge, kSyncMaster));
        openPage(bridge);
    }
    // Opens the page with the services over this bridge.
    void openPage(bridge::ZavixBridge& over)
    {
        bridge::ZavixBridge* b = &over;
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWith(vaultServiceProvider, [b](rx::Ref& ref) {
            return std::make_unique<FfiVaultService>(ref, *b, [] {}, [] {}, log::Logger());
        }));
        o.push_back(rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(std::make_shared<FfiSyncService>(over))));
        o.push_back(rx::overrideWith(authServiceProvider, [b](rx::Ref& ref) {
            return std::unique_ptr<AuthService>(std::make_unique<FfiAuthService>(ref, std::make_shared<BridgeAuthCore>(*b)));
        }));
        container = std::make_unique<rx::Container>(scheduler, std::move(o));
        vault = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        pelmora::testing::waitFor(vault->refresh());
        page = new SyncSettingsPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        waitIdle();
    }

    void waitIdle(int ms = 30000)
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return !page->isBusy(); }, ms));
    }
    QWidget* live(const QString& name) const
    {
        for (QWidget* w : page->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void click(const QString& name)
    {
        QWidget* w = live(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    SettingsDialog* dialog(const QString& name) const
    {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>(name))
            if (!d->isClosing())
                return d;
        return nullptr;
    }

    // Chooses and fills the destination with the "ask" policy and saves it.
    void configure(const SyncDestination& d)
    {
        click(u"backend-"_s + d.backend);
        d.fill(*this);
        if (d.testConnection) {
            click(u"testWebDav"_s);
            waitIdle();
            EXPECT_EQ(page->webDavTest(), std::optional<QString>(u"ok"_s)) << page->errorText().value_or(QString()).toStdString();
        }
        click(u"policy-ask"_s);
        click(u"saveSync"_s);
        waitIdle();
        ASSERT_EQ(page->errorText(), std::nullopt) << page->errorText()->toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return live(u"disableSync"_s) != nullptr; }, 10000))
            << "the status shows sync enabled";
    }
    // "Sync now"; when the run stops on conflicts, `decide` answers the dialog.
    void syncNow(std::function<void(SettingsDialog*)> decide = {})
    {
        click(u"syncNow"_s);
        if (decide) {
            SettingsDialog* d = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (d = dialog(u"syncConflictDialog"_s)) != nullptr; }, 30000))
                << page->errorText().value_or(QString()).toStdString();
            decide(d);
        }
        waitIdle();
        ASSERT_EQ(page->errorText(), std::nullopt) << page->errorText()->toStdString();
        ASSERT_TRUE(page->lastRun().has_value());
    }
    std::optional<VaultItem> titled(const QString& prefix)
    {
        pelmora::testing::waitFor(vault->refresh());
        for (const VaultItem& i : vault->items())
            if (i.title().startsWith(prefix) && !i.deletedAt().has_value())
                return i;
        return std::nullopt;
    }
    void rename(const QString& prefix, const QString& title)
    {
        const std::optional<VaultItem> item = titled(prefix);
        ASSERT_TRUE(item.has_value());
        VaultItemChanges c;
        c.title = title;
        vault->update(item->copyWith(c));
        pelmora::testing::waitFor(vault->whenIdle());
    }

    // Showing the set-up code asks for the master password; cancelled, nothing
    // shows; confirmed, the code read from the picture carries the credential.
    void checkSetUpCode(const SyncDestination& d)
    {
        const auto prompt = [this]() -> MasterPasswordPrompt* {
            MasterPasswordPrompt* p = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return (p = host->findChild<MasterPasswordPrompt*>()) != nullptr; }, 10000));
            return p;
        };
        click(u"showBootstrap"_s);
        MasterPasswordPrompt* p = prompt();
        ASSERT_NE(p, nullptr);
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return toastText() == u"Authentication cancelled — action not performed"_s; }, 10000));
        EXPECT_EQ(dialog(u"bootstrapDialog"_s), nullptr);
        settle();

        click(u"showBootstrap"_s);
        p = prompt();
        ASSERT_NE(p, nullptr);
        QTest::keyClicks(p->input()->lineEdit(), QString::fromLatin1(kSyncMaster));
        QTest::keyClick(p->input()->lineEdit(), Qt::Key_Return);
        SettingsDialog* shown = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (shown = dialog(u"bootstrapDialog"_s)) != nullptr; }, 15000));
        auto* qr = shown->findChild<QrCodeView*>(u"bootstrapQr"_s);
        ASSERT_NE(qr, nullptr);
        const std::optional<QString> text = readQrText(qr->grab().toImage());
        ASSERT_TRUE(text.has_value());
        const std::optional<BootstrapPayload> code = BootstrapPayload::tryDecode(*text);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->kind, d.backend);
        d.checkCode(*code);
        shown->close();
        settle();
    }

    void runScenario(const SyncDestination& d)
    {
        // A sets the destination up, adds an item and syncs it out.
        use(dirA);
        configure(d);
        checkSetUpCode(d);
        VaultItemFields f;
        f.kind = ItemKind::login;
        f.title = u"Shared login"_s;
        f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
        vault->create(VaultItem(std::move(f)));
        pelmora::testing::waitFor(vault->whenIdle());
        syncNow();
        EXPECT_GE(page->lastRun()->uploaded, 1);

        // B joins the same destination and lists the item.
        use(dirB);
        configure(d);
        syncNow();
        ASSERT_TRUE(titled(u"Shared login"_s).has_value()) << "B lists A's item";

        // Both change it; B syncs first, then A's run stops on the conflict
        // and "Keep remote" keeps B's copy.
        rename(u"Shared login"_s, u"Shared login (B)"_s);
        syncNow();
        use(dirA);
        rename(u"Shared login"_s, u"Shared login (A)"_s);
        syncNow([](SettingsDialog* dlg) {
            auto* remote = dlg->findChild<SyncPill*>(u"keepRemote"_s);
            ASSERT_NE(remote, nullptr);
            QTest::mouseClick(remote, Qt::LeftButton);
            EXPECT_TRUE(remote->isSelected());
            QTest::mouseClick(dlg->findChild<QWidget*>(u"applyConflicts"_s), Qt::LeftButton);
        });
        std::optional<VaultItem> onA = titled(u"Shared login"_s);
        ASSERT_TRUE(onA.has_value());
        EXPECT_EQ(onA->title(), u"Shared login (B)"_s);
        use(dirB);
        syncNow();
        std::optional<VaultItem> onB = titled(u"Shared login"_s);
        ASSERT_TRUE(onB.has_value());
        EXPECT_EQ(onB->title(), u"Shared login (B)"_s);

        // Both change it again and A cancels the dialog: the toast says the
        // conflict is still open, never that the sync is complete.
        rename(u"Shared login"_s, u"Shared login (B2)"_s);
        syncNow();
        use(dirA);
        rename(u"Shared login"_s, u"Shared login (A2)"_s);
        syncNow([](SettingsDialog* dlg) {
            QWidget* cancel = dlg->findChild<QWidget*>(u"cancelConflicts"_s);
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                return toastText() == u"Sync ran: 1 conflict(s) still unresolved"_s;
            },
            20000))
            << toastText().toStdString();
        EXPECT_EQ(titled(u"Shared login"_s)->title(), u"Shared login (A2)"_s) << "a cancelled dialog decides nothing";
    }

    // The sidebar's vault switcher over the page's container, for its badge.
    VaultSwitcher* failARunOverALocalFolder();
    VaultSwitcher* openSwitcher()
    {
        auto* switcher = new VaultSwitcher(*container, &window);
        switcher->setGeometry(0, 0, 240, 56);
        switcher->show();
        return switcher;
    }
    static SyncStatusBadge* badgeOf(VaultSwitcher* switcher)
    {
        return switcher->findChild<SyncStatusBadge*>(u"syncBadge"_s);
    }
    bool badgeShows(VaultSwitcher* switcher, SyncState state)
    {
        return QTest::qWaitFor([&] { settle(); return badgeOf(switcher) && badgeOf(switcher)->state() == state; }, 15000);
    }
    QString liveText(const QString& name) const
    {
        auto* label = qobject_cast<ZavixLabel*>(live(name));
        return label ? label->text() : QString();
    }

    QTemporaryDir dirA, dirB, destination;
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    std::unique_ptr<rx::Container> container;
    FfiVaultService* vault = nullptr;
    SyncSettingsPage* page = nullptr;
};

TEST_F(SyncOverCore, WebDavEndToEnd)
{
    const std::string missing = core::testing::DavServer::unavailable();
    if (!missing.empty())
        GTEST_SKIP() << "WebDAV end to end skipped: " << missing;
    core::testing::DavServer server;
    ASSERT_TRUE(server.up()) << server.log();
    const QString url = QString::fromStdString(server.url());
    runScenario(SyncDestination{
        u"webdav"_s,
        [url](SyncOverCore& t) {
            t.type(u"webdavUrl"_s, url);
            t.type(u"webdavUser"_s, QString::fromLatin1(core::testing::DavServer::kUser));
            t.type(u"webdavPassword"_s, QString::fromLatin1(core::testing::DavServer::kPassword));
        },
        true,
        [url](const BootstrapPayload& code) {
            EXPECT_EQ(code.webdavUrl, std::optional<QString>(url));
            EXPECT_EQ(code.webdavUser, std::optional<QString>(QString::fromLatin1(core::testing::DavServer::kUser)));
            EXPECT_EQ(code.webdavPassword, std::optional<QString>(QString::fromLatin1(core::testing::DavServer::kPassword)));
        }});
}

TEST_F(SyncOverCore, LocalFolderEndToEnd)
{
    const QString folder = destination.path();
    runScenario(SyncDestination{u"local_folder"_s,
                                [folder](SyncOverCore& t) { t.type(u"folder"_s, folder); }, false,
                                [folder](const BootstrapPayload& code) {
                                    EXPECT_EQ(code.folder, std::optional<QString>(folder));
                                }});
}

// The core's six entry points served by one core of the test's own, so a
// second app instance runs beside the one on the process core.
bridge::CoreLibrary syncLanCoreLibrary(core::VaultCore& c)
{
    bridge::CoreEntryPoints t;
    t.contentHash = [] { return wire::contentHash(); };
    t.storePostFn = [&c](PelmoraPostFn post) { c.addPostFunction(post); };
    t.initVmApi = [](void*) -> std::intptr_t { return 0; };
    t.dispatch = [&c](std::int32_t id, std::int64_t port, std::uint8_t* ptr, std::int32_t allocated, std::int32_t written) {
        c.dispatch(id, port, ptr, allocated, written);
    };
    t.newByteVec = [](std::int32_t len) { return core::newByteVector(len); };
    t.resizeByteVec = [](std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen) {
        return core::resizeByteVector(ptr, oldLen, newLen);
    };
    return bridge::CoreLibrary::fromTable(std::move(t), "second device");
}

// Device A (the process core) serves its folder over the local network and
// shows the pairing code; device B, a second instance on a core and data
// directory of its own, fills its form from a picture of that code.
class SyncLanOverCore : public SyncOverCore {
protected:
    void SetUp() override
    {
        ::setenv("PELMORA_LAN_BIND_ADDRESS", "127.0.0.1", 1);
        SyncOverCore::SetUp();
    }
    void TearDown() override
    {
        // B's page and services go before its bridge and core.
        if (pageA) {
            leave();
            page = pageA;
            container = std::move(containerA);
            vault = vaultA;
        }
        SyncOverCore::TearDown();
        bridgeB.reset();
        coreB.reset();
        ::unsetenv("PELMORA_LAN_BIND_ADDRESS");
    }
    // Keeps A's page open, out of sight, and opens B's beside it.
    void openSecondInstance()
    {
        page->hide();
        pageA = page;
        containerA = std::move(container);
        vaultA = vault;
        page = nullptr;
        vault = nullptr;
        core::CoreConfig config{core::testing::fastConfig(dirB.path().toStdString()), 2};
        coreB = std::make_unique<core::VaultCore>(std::move(config));
        bridgeB = std::make_unique<bridge::ZavixBridge>();
        pelmora::testing::waitFor(bridgeB->init(syncLanCoreLibrary(*coreB)));
        pelmora::testing::waitFor(bridge::setActiveVault(*bridgeB, "default"));
        pelmora::testing::waitFor(bridge::unlock(*bridgeB, kSyncMaster));
        openPage(*bridgeB);
    }
    QString typed(const QString& inputName) const
    {
        for (ZavixInput* i : page->findChildren<ZavixInput*>(inputName))
            if (i->isVisible())
                return i->text();
        return u"<no %1>"_s.arg(inputName);
    }

    SyncSettingsPage* pageA = nullptr;
    std::unique_ptr<rx::Container> containerA;
    FfiVaultService* vaultA = nullptr;
    std::unique_ptr<core::VaultCore> coreB;
    std::unique_ptr<bridge::ZavixBridge> bridgeB;
};

TEST_F(SyncLanOverCore, PairsFromAPictureOfTheCodeAndSyncsOverLoopback)
{
    // A syncs with its folder, holds an item and starts the source.
    use(dirA);
    configure(SyncDestination{u"local_folder"_s,
                              [this](SyncOverCore& t) { t.type(u"folder"_s, destination.path()); }, false,
                              {}});
    VaultItemFields f;
    f.kind = ItemKind::login;
    f.title = u"Paired login"_s;
    f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
    vault->create(VaultItem(std::move(f)));
    pelmora::testing::waitFor(vault->whenIdle());
    syncNow();
    click(u"startLan"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return !page->isLanBusy() && live(u"lanQr"_s) != nullptr; }, 30000))
        << "the LAN card shows its code";
    const LanServerInfo served = *page->lanInfo();
    EXPECT_EQ(served.host, u"127.0.0.1"_s);
    QTemporaryDir pictures;
    const QString picture = pictures.filePath(u"pairing.png"_s);
    // Saved at twice its size, as a screenshot on a high-density screen would be.
    const QImage shot = live(u"lanQr"_s)->grab().toImage();
    ASSERT_TRUE(shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(picture, "PNG"));

    // B fills its form from the picture, pairs and lists A's item.
    openSecondInstance();
    click(u"backend-lan"_s);
    // The picture is read back through the QR reader and its code typed into B's form.
    const std::optional<PairingPayload> code = readPairingCodeFile(picture);
    ASSERT_TRUE(code.has_value()) << "no pairing code in the picture";
    const auto* lan = std::get_if<LanPairingPayload>(&*code);
    ASSERT_NE(lan, nullptr);
    type(u"lanHost"_s, lan->host);
    type(u"lanPort"_s, QString::number(lan->port));
    type(u"lanPairingCode"_s, lan->pairingCode);
    type(u"lanCertificateId"_s, lan->certificateId);
    EXPECT_EQ(typed(u"lanHost"_s), u"127.0.0.1"_s);
    EXPECT_EQ(typed(u"lanPort"_s), QString::number(served.port));
    EXPECT_EQ(typed(u"lanPairingCode"_s), served.pairingCode);
    EXPECT_EQ(typed(u"lanCertificateId"_s), served.certificateId);
    configure(SyncDestination{u"lan"_s, [](SyncOverCore&) {}, false, {}});
    syncNow();
    EXPECT_TRUE(titled(u"Paired login"_s).has_value()) << "B lists A's item";
}

// The cloud drives' loopback stand-in (the core's own tests use it too).
class SyncDriveStandIn {
public:
    static constexpr char kClientId[] = "pelmora-test-client";
    SyncDriveStandIn() : port_(core::testing::freeLoopbackPort())
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string port = std::to_string(port_);
            ::execlp("python3", "python3", DRIVE_SERVER_SCRIPT, port.c_str(), kClientId, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!core::testing::portAnswers(port_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~SyncDriveStandIn()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool up() const { return core::testing::portAnswers(port_); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int port_;
    pid_t pid_ = -1;
};

// Dropbox sign-in from the page: the browser is opened through the link
// launcher, and the sign-in ends either at the core's loopback listener or
// as a "pelmora:" link the host forwards.
class SyncCloudSignInOverCore : public SyncOverCore {
protected:
    void SetUp() override
    {
        if (core::testing::run("command -v python3 > /dev/null") != 0)
            GTEST_SKIP() << "cloud sign-in skipped: python3 is not installed";
        drive = std::make_unique<SyncDriveStandIn>();
        ASSERT_TRUE(drive->up());
        setEnv("PELMORA_DROPBOX_CLIENT_ID", SyncDriveStandIn::kClientId);
        setEnv("PELMORA_DROPBOX_AUTHORIZE_URL", drive->base() + "dropbox/oauth2/authorize");
        setEnv("PELMORA_DROPBOX_TOKEN_URL", drive->base() + "dropbox/oauth2/token");
        setEnv("PELMORA_DROPBOX_API_URL", drive->base() + "dropbox/2/");
        setEnv("PELMORA_DROPBOX_CONTENT_URL", drive->base() + "dropbox/2/");
        ::unsetenv("PELMORA_DROPBOX_REDIRECT_URI");
        SyncOverCore::SetUp();
        installLinkLauncher(&window, [this](const QUrl& url) {
            opened << url.toString(QUrl::FullyEncoded);
            return true;
        });
    }
    void TearDown() override
    {
        links.reset();
        SyncOverCore::TearDown();
        for (const std::string& name : set_)
            ::unsetenv(name.c_str());
    }
    void setEnv(const std::string& name, const std::string& value)
    {
        ::setenv(name.c_str(), value.c_str(), 1);
        set_.push_back(name);
    }
    // Opens the page on A with the host's link forwarding attached to it.
    void openWithLinks()
    {
        use(dirA);
        links = std::make_unique<ChannelDeeplinkService>(endpoint, *container, log::Logger());
        click(u"backend-dropbox"_s);
    }
    // "Connect Dropbox account", then the browser's first step: the drive
    // answers the authorisation address with a redirect, returned here.
    std::string connectAndAuthorize()
    {
        opened.clear();
        click(u"connectDropbox"_s);
        EXPECT_TRUE(QTest::qWaitFor([this] { settle(); return !opened.isEmpty(); }, 10000)) << "the browser was opened";
        if (opened.isEmpty())
            return {};
        EXPECT_TRUE(opened.first().startsWith(QString::fromStdString(drive->base()) + u"dropbox/oauth2/authorize?"_s));
        core::sync::Http browser(core::sync::Http::Auth{});
        const core::sync::HttpResponse r = browser.send("GET", opened.first().toStdString());
        EXPECT_EQ(r.status, 302) << r.body;
        const auto location = r.headers.find("location");
        return location == r.headers.end() ? std::string() : location->second;
    }
    bool toastSeen(const QString& text)
    {
        return QTest::qWaitFor([&] { settle(); return toastText() == text; }, 15000);
    }
    // Saves the drive and checks an item goes up to it.
    void saveAndSync()
    {
        click(u"saveSync"_s);
        waitIdle();
        ASSERT_EQ(page->errorText(), std::nullopt) << page->errorText()->toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return live(u"disableSync"_s) != nullptr; }, 10000));
        VaultItemFields f;
        f.kind = ItemKind::login;
        f.title = u"In the drive"_s;
        f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
        vault->create(VaultItem(std::move(f)));
        pelmora::testing::waitFor(vault->whenIdle());
        syncNow();
        EXPECT_GE(page->lastRun()->uploaded, 1);
    }

    std::unique_ptr<SyncDriveStandIn> drive;
    QStringList opened;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    std::unique_ptr<ChannelDeeplinkService> links;

private:
    std::vector<std::string> set_;
};

TEST_F(SyncCloudSignInOverCore, LoopbackRedirectFinishesSignInAndTheDriveSyncs)
{
    openWithLinks();
    const std::string redirect = connectAndAuthorize();
    ASSERT_TRUE(QString::fromStdString(redirect).startsWith(u"http://127.0.0.1:"_s)) << redirect;
    // The browser lands on the core's listener, which ends the wait.
    core::sync::Http browser(core::sync::Http::Auth{});
    EXPECT_EQ(browser.send("GET", redirect).status, 200);
    EXPECT_TRUE(toastSeen(u"Dropbox authorization complete"_s)) << toastText().toStdString();
    waitIdle();
    saveAndSync();
    // The set-up code carries the drive's token, so another device can join.
    checkSetUpCode(SyncDestination{u"dropbox"_s, {}, false, [](const BootstrapPayload& code) {
                                       ASSERT_TRUE(code.dropboxToken.has_value());
                                       EXPECT_FALSE(code.dropboxToken->isEmpty());
                                       EXPECT_FALSE(code.dropboxToken->startsWith(u"pmgrant"_s));
                                       EXPECT_EQ(code.folder, std::optional<QString>(u"/Pelmora"_s));
                                   }});
}

// A token the drive stops taking is renewed without a word; a grant the
// person withdrew shows the failed state asking to sign in again.
TEST_F(SyncCloudSignInOverCore, ARevokedGrantAsksToSignInAgain)
{
    openWithLinks();
    const std::string redirect = connectAndAuthorize();
    core::sync::Http browser(core::sync::Http::Auth{});
    EXPECT_EQ(browser.send("GET", redirect).status, 200);
    EXPECT_TRUE(toastSeen(u"Dropbox authorization complete"_s)) << toastText().toStdString();
    waitIdle();
    saveAndSync();
    VaultSwitcher* switcher = openSwitcher();
    ASSERT_TRUE(badgeShows(switcher, SyncState::synced));

    core::sync::Http control(core::sync::Http::Auth{});
    ASSERT_EQ(control.send("POST", drive->base() + "control/expire").status, 200);
    syncNow();
    EXPECT_EQ(badgeOf(switcher)->state(), SyncState::synced);

    ASSERT_EQ(control.send("POST", drive->base() + "control/revoke").status, 200);
    click(u"syncNow"_s);
    waitIdle();
    ASSERT_TRUE(badgeShows(switcher, SyncState::failed));
    const QString signInAgain = u"Your dropbox credentials are missing or expired — reconnect in Sync settings"_s;
    EXPECT_EQ(liveText(u"statusFailure"_s), signInAgain);
    EXPECT_EQ(page->errorText(), std::optional<QString>(signInAgain));
    delete switcher;
}

TEST_F(SyncCloudSignInOverCore, ForwardedLinkFinishesSignInAndStrayLinksChangeNothing)
{
    setEnv("PELMORA_DROPBOX_REDIRECT_URI", "pelmora://oauth/dropbox");
    openWithLinks();

    // The person turns the drive down: the link says so and nothing is connected.
    std::string link = connectAndAuthorize();
    ASSERT_TRUE(QString::fromStdString(link).startsWith(u"pelmora://oauth/dropbox?"_s)) << link;
    // The error link carries the pending sign-in's state, as the drive sends it back.
    const QString state = QUrlQuery(QUrl(QString::fromStdString(link))).queryItemValue(u"state"_s);
    ASSERT_FALSE(state.isEmpty()) << link;
    links->handleUrl(u"pelmora://oauth/dropbox?error=access_denied&state="_s + state);
    EXPECT_TRUE(toastSeen(u"Authorization cancelled"_s)) << toastText().toStdString();
    // The core's wait ends with it, so the page is free again at once; the
    // toast alone tells of it.
    waitIdle(10000);
    EXPECT_EQ(page->errorText(), std::nullopt) << page->errorText()->toStdString();
    click(u"saveSync"_s);
    waitIdle();
    EXPECT_EQ(page->errorText(), std::optional<QString>(u"Tap \"Connect Dropbox account\" to finish authorization"_s));
    EXPECT_EQ(live(u"disableSync"_s), nullptr);

    // The forwarded link carries the code of the pending sign-in.
    link = connectAndAuthorize();
    ASSERT_TRUE(QString::fromStdString(link).startsWith(u"pelmora://oauth/dropbox?code="_s)) << link;
    links->handleUrl(QString::fromStdString(link));
    EXPECT_TRUE(toastSeen(u"Dropbox authorization complete"_s)) << toastText().toStdString();
    waitIdle();
    saveAndSync();

    // A code when no sign-in is pending is refused by the core and shown as a failure.
    if (auto* queue = host->findChild<ToastQueue*>())
        queue->dismissCurrent();
    links->handleUrl(u"pelmora://oauth/dropbox?code=made-up-code"_s);
    EXPECT_TRUE(QTest::qWaitFor([this] { settle(); return !toastText().isEmpty(); }, 15000));
    EXPECT_NE(toastText(), u"Dropbox authorization complete"_s);
    EXPECT_TRUE(live(u"disableSync"_s) != nullptr) << "the saved drive stays";
}

// Syncs to a local folder, then puts a file where the folder was and runs
// once in the background, as auto-sync does: that run fails. The switcher
// shows the badge; the caller deletes it.
VaultSwitcher* SyncOverCore::failARunOverALocalFolder()
{
    const QString folder = destination.path();
    use(dirA);
    configure(SyncDestination{u"local_folder"_s, [folder](SyncOverCore& t) { t.type(u"folder"_s, folder); }, false, {}});
    VaultSwitcher* switcher = openSwitcher();
    EXPECT_TRUE(badgeShows(switcher, SyncState::synced));

    EXPECT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutoSyncCoordinator coordinator(*container);
    pelmora::testing::waitFor(coordinator.runNowThrottled());
    return switcher;
}

// A background run that fails (the destination folder became a file) turns
// the badge and the status card to their error state with the reason, and
// they stay so until a run succeeds.
TEST_F(SyncOverCore, AFailingRunShowsInTheBadgeAndTheStatusUntilARunSucceeds)
{
    const QString folder = destination.path();
    VaultSwitcher* switcher = failARunOverALocalFolder();
    ASSERT_TRUE(badgeShows(switcher, SyncState::failed));
    EXPECT_EQ(badgeOf(switcher)->label(), u"Sync failed"_s);
    // The core's reason, not the general words of its kind.
    EXPECT_EQ(switcher->toolTip(), u"Sync folder not found: "_s + folder);
    EXPECT_EQ(liveText(u"statusTitle"_s), u"Sync failed"_s);
    EXPECT_EQ(liveText(u"statusFailure"_s), switcher->toolTip());

    // "Sync now" fails the same way and keeps the state; once the folder is
    // back, a run that succeeds clears it.
    click(u"syncNow"_s);
    waitIdle();
    EXPECT_TRUE(page->errorText().has_value());
    EXPECT_EQ(badgeOf(switcher)->state(), SyncState::failed);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    syncNow();
    EXPECT_TRUE(badgeShows(switcher, SyncState::synced));
    EXPECT_EQ(live(u"statusFailure"_s), nullptr);
    EXPECT_EQ(liveText(u"statusTitle"_s), u"Sync enabled"_s);
    delete switcher;
}

// Under Chinese the badge and the status card give the core's reason for
// the failed run in Chinese, not the general words of its kind nor English.
TEST_F(SyncOverCore, AFailingRunTellsItsReasonInChineseOnAChinesePage)
{
    AppLanguageHold language(true);
    setZh(true);
    VaultSwitcher* switcher = failARunOverALocalFolder();
    ASSERT_TRUE(badgeShows(switcher, SyncState::failed));
    EXPECT_EQ(switcher->toolTip(), u"找不到同步文件夹:"_s + destination.path());
    EXPECT_EQ(liveText(u"statusFailure"_s), switcher->toolTip());
    delete switcher;
}

TEST_F(SyncOverCore, ACoreRefusalReadsInChineseOnAChinesePage)
{
    AppLanguageHold language(true);
    setZh(true);
    use(dirA);
    // Plain http to another computer: the core refuses the address.
    click(u"backend-webdav"_s);
    type(u"webdavUrl"_s, u"http://dav.example.com/dav/"_s);
    type(u"webdavUser"_s, u"alice"_s);
    type(u"webdavPassword"_s, u"s3cret-pass"_s);
    click(u"saveSync"_s);
    waitIdle();
    ASSERT_TRUE(page->errorText().has_value());
    EXPECT_EQ(*page->errorText(), u"配置不完整:服务器地址:只有连接本机时才允许用明文 http,请改用 https"_s);
    // The banner: the rest of the page names its providers (Box, iCloud Drive…) as they are.
    QWidget* banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (banner = live(u"errorBanner"_s)) != nullptr; }, 10000));
    EXPECT_EQ(foreignTextsIn(banner), QStringList());
}

} // namespace
} // namespace pelmora::ui
