// The sync settings page over the real vault core: two data directories of
// one account (device A and device B, the process core pointed at one after
// the other) share a destination set up through the page's own forms.
#include "vault_ui/auth/pairing_payloads.h"
#include "vault_ui/auth/qr_scan.h"
#include "vault_ui/settings/settings_dialog.h"
#include "vault_ui/settings/sync/sync_codes.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/master_password_prompt.h"

#include "app_core/services/auth_service.h"
#include "app_core/services/service_providers.h"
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

#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/sync/dav_server.h"

#include "../utils_ui/helper_window.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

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
        bridge::ZavixBridge* b = &bridge;
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWith(vaultServiceProvider, [b](rx::Ref& ref) {
            return std::make_unique<FfiVaultService>(ref, *b, [] {}, [] {}, log::Logger());
        }));
        o.push_back(rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(std::make_shared<FfiSyncService>(bridge))));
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

} // namespace
} // namespace pelmora::ui
