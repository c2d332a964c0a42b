// The sync settings page over the real vault core: two data directories of
// one account (device A and device B, the process core pointed at one after
// the other) share a destination set up through the page's own forms.
#include "vault_ui/auth/pairing_payloads.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/foreign_words.h"
#include "vault_ui/auth/qr_scan.h"
#include "vault_ui/settings/settings_dialog.h"
#include "vault_ui/settings/sync/sync_codes.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/master_password_prompt.h"

#include "app_core/services/contracts/auth_service.h"
#include "app_core/services/host/deeplink_service.h"
#include "app_core/services/providers/service_providers.h"
#include "bridge_wire/content_hash.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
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

#include "../utils_ui/helper_window.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <filesystem>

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
        click(QStringLiteral("backend-") + d.backend);
        d.fill(*this);
        if (d.testConnection) {
            click(QStringLiteral("testWebDav"));
            waitIdle();
            EXPECT_EQ(page->webDavTest(), std::optional<QString>(QStringLiteral("ok"))) << page->errorText().value_or(QString()).toStdString();
        }
        click(QStringLiteral("policy-ask"));
        click(QStringLiteral("saveSync"));
        waitIdle();
        ASSERT_EQ(page->errorText(), std::nullopt) << page->errorText()->toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return live(QStringLiteral("disableSync")) != nullptr; }, 10000))
            << "the status shows sync enabled";
    }
    // "Sync now"; when the run stops on conflicts, `decide` answers the dialog.
    void syncNow(std::function<void(SettingsDialog*)> decide = {})
    {
        click(QStringLiteral("syncNow"));
        if (decide) {
            SettingsDialog* d = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (d = dialog(QStringLiteral("syncConflictDialog"))) != nullptr; }, 30000))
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
        click(QStringLiteral("showBootstrap"));
        MasterPasswordPrompt* p = prompt();
        ASSERT_NE(p, nullptr);
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return toastText() == QStringLiteral("Authentication cancelled — action not performed"); }, 10000));
        EXPECT_EQ(dialog(QStringLiteral("bootstrapDialog")), nullptr);
        settle();

        click(QStringLiteral("showBootstrap"));
        p = prompt();
        ASSERT_NE(p, nullptr);
        QTest::keyClicks(p->input()->lineEdit(), QString::fromLatin1(kSyncMaster));
        QTest::keyClick(p->input()->lineEdit(), Qt::Key_Return);
        SettingsDialog* shown = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (shown = dialog(QStringLiteral("bootstrapDialog"))) != nullptr; }, 15000));
        auto* qr = shown->findChild<QrCodeView*>(QStringLiteral("bootstrapQr"));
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
        f.title = QStringLiteral("Shared login");
        f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
        vault->create(VaultItem(std::move(f)));
        pelmora::testing::waitFor(vault->whenIdle());
        syncNow();
        EXPECT_GE(page->lastRun()->uploaded, 1);

        // B joins the same destination and lists the item.
        use(dirB);
        configure(d);
        syncNow();
        ASSERT_TRUE(titled(QStringLiteral("Shared login")).has_value()) << "B lists A's item";

        // Both change it; B syncs first, then A's run stops on the conflict
        // and "Keep remote" keeps B's copy.
        rename(QStringLiteral("Shared login"), QStringLiteral("Shared login (B)"));
        syncNow();
        use(dirA);
        rename(QStringLiteral("Shared login"), QStringLiteral("Shared login (A)"));
        syncNow([](SettingsDialog* dlg) {
            auto* remote = dlg->findChild<SyncPill*>(QStringLiteral("keepRemote"));
            ASSERT_NE(remote, nullptr);
            QTest::mouseClick(remote, Qt::LeftButton);
            EXPECT_TRUE(remote->isSelected());
            QTest::mouseClick(dlg->findChild<QWidget*>(QStringLiteral("applyConflicts")), Qt::LeftButton);
        });
        std::optional<VaultItem> onA = titled(QStringLiteral("Shared login"));
        ASSERT_TRUE(onA.has_value());
        EXPECT_EQ(onA->title(), QStringLiteral("Shared login (B)"));
        use(dirB);
        syncNow();
        std::optional<VaultItem> onB = titled(QStringLiteral("Shared login"));
        ASSERT_TRUE(onB.has_value());
        EXPECT_EQ(onB->title(), QStringLiteral("Shared login (B)"));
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
        QStringLiteral("webdav"),
        [url](SyncOverCore& t) {
            t.type(QStringLiteral("webdavUrl"), url);
            t.type(QStringLiteral("webdavUser"), QString::fromLatin1(core::testing::DavServer::kUser));
            t.type(QStringLiteral("webdavPassword"), QString::fromLatin1(core::testing::DavServer::kPassword));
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
    runScenario(SyncDestination{QStringLiteral("local_folder"),
                                [folder](SyncOverCore& t) { t.type(QStringLiteral("folder"), folder); }, false,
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
        return QStringLiteral("<no %1>").arg(inputName);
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
    configure(SyncDestination{QStringLiteral("local_folder"),
                              [this](SyncOverCore& t) { t.type(QStringLiteral("folder"), destination.path()); }, false,
                              {}});
    VaultItemFields f;
    f.kind = ItemKind::login;
    f.title = QStringLiteral("Paired login");
    f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
    vault->create(VaultItem(std::move(f)));
    pelmora::testing::waitFor(vault->whenIdle());
    syncNow();
    click(QStringLiteral("startLan"));
    ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return !page->isLanBusy() && live(QStringLiteral("lanQr")) != nullptr; }, 30000))
        << "the LAN card shows its code";
    const LanServerInfo served = *page->lanInfo();
    EXPECT_EQ(served.host, QStringLiteral("127.0.0.1"));
    QTemporaryDir pictures;
    const QString picture = pictures.filePath(QStringLiteral("pairing.png"));
    // Saved at twice its size, as a screenshot on a high-density screen would be.
    const QImage shot = live(QStringLiteral("lanQr"))->grab().toImage();
    ASSERT_TRUE(shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(picture, "PNG"));

    // B fills its form from the picture, pairs and lists A's item.
    openSecondInstance();
    click(QStringLiteral("backend-lan"));
    // The picture is read back through the QR reader and its code typed into B's form.
    const std::optional<PairingPayload> code = readPairingCodeFile(picture);
    ASSERT_TRUE(code.has_value()) << "no pairing code in the picture";
    const auto* lan = std::get_if<LanPairingPayload>(&*code);
    ASSERT_NE(lan, nullptr);
    type(QStringLiteral("lanHost"), lan->host);
    type(QStringLiteral("lanPort"), QString::number(lan->port));
    type(QStringLiteral("lanPairingCode"), lan->pairingCode);
    type(QStringLiteral("lanCertificateId"), lan->certificateId);
    EXPECT_EQ(typed(QStringLiteral("lanHost")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(typed(QStringLiteral("lanPort")), QString::number(served.port));
    EXPECT_EQ(typed(QStringLiteral("lanPairingCode")), served.pairingCode);
    EXPECT_EQ(typed(QStringLiteral("lanCertificateId")), served.certificateId);
    configure(SyncDestination{QStringLiteral("lan"), [](SyncOverCore&) {}, false, {}});
    syncNow();
    EXPECT_TRUE(titled(QStringLiteral("Paired login")).has_value()) << "B lists A's item";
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
        click(QStringLiteral("backend-dropbox"));
    }
    // "Connect Dropbox account", then the browser's first step: the drive
    // answers the authorisation address with a redirect, returned here.
    std::string connectAndAuthorize()
    {
        opened.clear();
        click(QStringLiteral("connectDropbox"));
        EXPECT_TRUE(QTest::qWaitFor([this] { settle(); return !opened.isEmpty(); }, 10000)) << "the browser was opened";
        if (opened.isEmpty())
            return {};
        EXPECT_TRUE(opened.first().startsWith(QString::fromStdString(drive->base()) + QStringLiteral("dropbox/oauth2/authorize?")));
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
        click(QStringLiteral("saveSync"));
        waitIdle();
        ASSERT_EQ(page->errorText(), std::nullopt) << page->errorText()->toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return live(QStringLiteral("disableSync")) != nullptr; }, 10000));
        VaultItemFields f;
        f.kind = ItemKind::login;
        f.title = QStringLiteral("In the drive");
        f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
        vault->create(VaultItem(std::move(f)));
        pelmora::testing::waitFor(vault->whenIdle());
        syncNow();
        EXPECT_GE(page->lastRun()->uploaded, 1);
    }

    std::unique_ptr<SyncDriveStandIn> drive;
    QStringList opened;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, QStringLiteral("main")};
    std::unique_ptr<ChannelDeeplinkService> links;

private:
    std::vector<std::string> set_;
};

TEST_F(SyncCloudSignInOverCore, LoopbackRedirectFinishesSignInAndTheDriveSyncs)
{
    openWithLinks();
    const std::string redirect = connectAndAuthorize();
    ASSERT_TRUE(QString::fromStdString(redirect).startsWith(QStringLiteral("http://127.0.0.1:"))) << redirect;
    // The browser lands on the core's listener, which ends the wait.
    core::sync::Http browser(core::sync::Http::Auth{});
    EXPECT_EQ(browser.send("GET", redirect).status, 200);
    EXPECT_TRUE(toastSeen(QStringLiteral("Dropbox authorization complete"))) << toastText().toStdString();
    waitIdle();
    saveAndSync();
    // The set-up code carries the drive's token, so another device can join.
    checkSetUpCode(SyncDestination{QStringLiteral("dropbox"), {}, false, [](const BootstrapPayload& code) {
                                       ASSERT_TRUE(code.dropboxToken.has_value());
                                       EXPECT_FALSE(code.dropboxToken->isEmpty());
                                       EXPECT_FALSE(code.dropboxToken->startsWith(QStringLiteral("pmgrant")));
                                       EXPECT_EQ(code.folder, std::optional<QString>(QStringLiteral("/Pelmora")));
                                   }});
}

TEST_F(SyncCloudSignInOverCore, ForwardedLinkFinishesSignInAndStrayLinksChangeNothing)
{
    setEnv("PELMORA_DROPBOX_REDIRECT_URI", "pelmora://oauth/dropbox");
    openWithLinks();

    // The person turns the drive down: the link says so and nothing is connected.
    std::string link = connectAndAuthorize();
    ASSERT_TRUE(QString::fromStdString(link).startsWith(QStringLiteral("pelmora://oauth/dropbox?"))) << link;
    // The error link carries the pending sign-in's state, as the drive sends it back.
    const QString state = QUrlQuery(QUrl(QString::fromStdString(link))).queryItemValue(QStringLiteral("state"));
    ASSERT_FALSE(state.isEmpty()) << link;
    links->handleUrl(QStringLiteral("pelmora://oauth/dropbox?error=access_denied&state=") + state);
    EXPECT_TRUE(toastSeen(QStringLiteral("Authorization cancelled"))) << toastText().toStdString();
    // The core's wait ends with it, so the page is free again at once; the
    // toast alone tells of it.
    waitIdle(10000);
    EXPECT_EQ(page->errorText(), std::nullopt) << page->errorText()->toStdString();
    click(QStringLiteral("saveSync"));
    waitIdle();
    EXPECT_EQ(page->errorText(), std::optional<QString>(QStringLiteral("Tap \"Connect Dropbox account\" to finish authorization")));
    EXPECT_EQ(live(QStringLiteral("disableSync")), nullptr);

    // The forwarded link carries the code of the pending sign-in.
    link = connectAndAuthorize();
    ASSERT_TRUE(QString::fromStdString(link).startsWith(QStringLiteral("pelmora://oauth/dropbox?code="))) << link;
    links->handleUrl(QString::fromStdString(link));
    EXPECT_TRUE(toastSeen(QStringLiteral("Dropbox authorization complete"))) << toastText().toStdString();
    waitIdle();
    saveAndSync();

    // A code when no sign-in is pending is refused by the core and shown as a failure.
    if (auto* queue = host->findChild<ToastQueue*>())
        queue->dismissCurrent();
    links->handleUrl(QStringLiteral("pelmora://oauth/dropbox?code=made-up-code"));
    EXPECT_TRUE(QTest::qWaitFor([this] { settle(); return !toastText().isEmpty(); }, 15000));
    EXPECT_NE(toastText(), QStringLiteral("Dropbox authorization complete"));
    EXPECT_TRUE(live(QStringLiteral("disableSync")) != nullptr) << "the saved drive stays";
}

TEST_F(SyncOverCore, ACoreRefusalReadsInChineseOnAChinesePage)
{
    AppLanguageHold language(true);
    setZh(true);
    use(dirA);
    // Plain http to another computer: the core refuses the address.
    click(QStringLiteral("backend-webdav"));
    type(QStringLiteral("webdavUrl"), QStringLiteral("http://dav.example.com/dav/"));
    type(QStringLiteral("webdavUser"), QStringLiteral("alice"));
    type(QStringLiteral("webdavPassword"), QStringLiteral("s3cret-pass"));
    click(QStringLiteral("saveSync"));
    waitIdle();
    ASSERT_TRUE(page->errorText().has_value());
    EXPECT_EQ(*page->errorText(), QStringLiteral("配置不完整:服务器地址:只有连接本机时才允许用明文 http,请改用 https"));
    // The banner: the rest of the page names its providers (Box, iCloud Drive…) as they are.
    QWidget* banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (banner = live(QStringLiteral("errorBanner"))) != nullptr; }, 10000));
    EXPECT_EQ(foreignTextsIn(banner), QStringList());
}

} // namespace
} // namespace pelmora::ui
