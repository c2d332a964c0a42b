// The import page over the real vault core: a browser export picked on the
// page reaches the core through the import service and the vault list shows
// its logins afterwards.
#include "app_core/services/import_service.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/theme.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/services/service_overrides.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"
#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/settings/settings_rows.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

namespace pt = pelmora::testing;

// Runs the page, the services and the core together in one process. SetUp points the core at a
// fresh temporary directory, creates a vault and wires a container whose file picker answers with
// chosen; a test then calls importThroughTheRow and reads the toast and the vault list. The core
// is shared by the whole process, so each test reconfigures it before use.
class ImportPageCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Comes before init and createVault, so that the new vault lands in this test's directory.
        pointCoreAt(dir.path());
        pt::waitFor(bridge.init(pelmora::bridge::CoreLibrary::process()));
        pt::waitFor(pelmora::bridge::createVault(bridge, "master password"));

        pelmora::ServiceContext ctx;
        ctx.bridge = &bridge;
        ctx.endpoint = &endpoint;
        ctx.preferences = std::make_shared<pelmora::PreferencesService>(
            pelmora::PreferenceStore::openFile(dir.filePath(QStringLiteral("prefs.ini"))));
        // Needs the preferences set just above, whose store it is loaded from.
        ctx.usageStats = pelmora::UsageStatsService::load(ctx.preferences->store(), scheduler);
        ctx.clipboard = QGuiApplication::clipboard();
        std::vector<pelmora::rx::Override> overrides = pelmora::applicationServiceOverrides(ctx);
        // applicationServiceOverrides itself adds nothing for the vault service, so it is supplied
        // here, with callbacks that do nothing and a default logger.
        overrides.push_back(pelmora::rx::overrideWith(pelmora::vaultServiceProvider, [this](pelmora::rx::Ref& ref) {
            return std::make_unique<pelmora::FfiVaultService>(ref, bridge, [] {}, [] {}, pelmora::log::Logger());
        }));
        // Takes the place of the file dialog. chosen is read when the page asks, so a test can set
        // it after SetUp.
        overrides.push_back(pelmora::rx::overrideWithValue(
            pelmora::ui::openLocationPickerProvider,
            pelmora::ui::OpenLocationPicker([this](QWidget*, QString, QStringList, bool)
                                                -> QCoro::Task<std::optional<QString>> { co_return chosen; })));
        container = std::make_unique<pelmora::rx::Container>(scheduler, std::move(overrides));

        theme.install(&window);
        window.setLocale(QLocale(QLocale::English));
        window.resize(800, 700);
        window.show();
        pelmora::OverlayHost* host = pelmora::OverlayHost::of(&window);
        host->setScheduler(&scheduler);
        host->setAnimationsEnabled(false);
        page = new pelmora::ui::ImportExportPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        pt::drainEvents();
    }

    void TearDown() override
    {
        // The page was given the container by reference, so it goes first, and events still
        // pending are handled while the container exists.
        delete page;
        pt::drainEvents();
        container.reset();
        pointCoreAt(dir.path()); // keys dropped before the directory goes
    }

    static void pointCoreAt(const QString& path)
    {
        pelmora::core::SessionConfig config;
        config.dataDir = path.toStdString();
        config.kdfParams = pelmora::core::kdf::Params{1, 8192}; // fast key derivation, tests only
        pelmora::core::processCore().reconfigure(config);
    }

    QString toastText() const
    {
        // The cast is needed because this method is const and so sees window as const. Without a
        // queue or a toast the result is an empty string, which fails a comparison instead of
        // crashing.
        auto* queue = pelmora::OverlayHost::of(const_cast<QWidget*>(&window))->findChild<pelmora::ToastQueue*>();
        pelmora::ToastWidget* toast = queue ? queue->current() : nullptr;
        return toast ? toast->message() : QString();
    }

    void importThroughTheRow(const QByteArray& csv)
    {
        // Set before the click, since the picker override answers with it.
        chosen = dir.filePath(QStringLiteral("passwords.csv"));
        QFile f(*chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(csv);
        // Closed so that the whole content is written out before the import reads it.
        f.close();
        auto* row = page->findChild<pelmora::ui::SettingsRow*>(QStringLiteral("chromeCsv"));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        // Waits for the start first: the page may not be busy yet right after the click, so
        // waiting only for the end could pass too early. The limits are 5 and 20 seconds.
        ASSERT_TRUE(QTest::qWaitFor([this] { pt::drainEvents(); return page->isBusy(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { pt::drainEvents(); return !page->isBusy(); }, 20000));
    }

    pelmora::VaultService& vault() { return container->notifier(pelmora::vaultServiceProvider); }

    // Members are destroyed from last to first, so the directory outlives the others, and the hub
    // outlives the endpoint made from it.
    QTemporaryDir dir;
    pelmora::platform::VirtualScheduler scheduler;
    pelmora::channels::ChannelHub hub;
    pelmora::channels::Endpoint endpoint{hub, QStringLiteral("main")};
    pelmora::bridge::ZavixBridge bridge;
    std::unique_ptr<pelmora::rx::Container> container;
    pelmora::Theme theme{pelmora::ZavixBrightness::light};
    QWidget window;
    pelmora::ui::ImportExportPage* page = nullptr;
    std::optional<QString> chosen;
};

TEST_F(ImportPageCoreTest, ABrowserExportImportsItsLoginsAndTheListShowsThem)
{
    // The quoted comma must stay inside the password, or the row would have a field too many. The
    // second row has an empty password and is the one counted as skipped.
    importThroughTheRow("name,url,username,password,note\n"
                        "GitHub,https://github.com/login,alice,\"pa,ss\",\n"
                        "No password,https://x.example,bob,,\n");
    EXPECT_EQ(toastText(), QStringLiteral("Chrome: 1 imported / 1 skipped"));
    const pelmora::VaultItemList& items = vault().items();
    ASSERT_EQ(items.size(), 1);
    const pelmora::VaultItem& item = items[0];
    EXPECT_EQ(item.title(), QStringLiteral("GitHub"));
    // Only the host is left of the URL, without scheme and path.
    EXPECT_EQ(item.host(), QStringLiteral("github.com"));
    const std::optional<pelmora::VaultItem> full = vault().get(item.id());
    ASSERT_TRUE(full);
}

TEST_F(ImportPageCoreTest, AFileWithoutTheNeededColumnsImportsNothing)
{
    // Neither name nor password has a column here; the one data row is counted as skipped and the
    // list stays empty.
    importThroughTheRow("url,username\nhttps://a.example,alice\n");
    EXPECT_EQ(toastText(), QStringLiteral("Chrome: 0 imported / 1 skipped"));
    EXPECT_TRUE(vault().items().isEmpty());
}

} // namespace
