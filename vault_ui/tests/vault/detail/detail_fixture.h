// A themed window on virtual time with fake code, clipboard and vault services
// for the detail tests.
#pragma once

#include "vault_ui/tests/utils/ui/fake_favicons.h"
#include "vault_ui/vault/detail/item_detail_panel.h"

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/usage_stats_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/tests/fake_services.h"
#include "app_core/services/common/core_failure.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/theme.h"
#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"
#include "platform/testing/wait.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace pelmora::ui::testing {

using namespace Qt::StringLiterals;

using FakeTotp = ::pelmora::testing::FakeTotp;
using FakeBiometrics = ::pelmora::testing::FakeBiometrics;

// The memory vault with parked conflict versions and a full read that can be
// held back or failed.
class DetailVault final : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;

    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override
    {
        // Looked at once, on entry. Clearing holdReads later does not release a read that is
        // already waiting; completing gate does.
        if (holdReads) {
            async::Completer<void> wait = gate;
            co_await wait;
        }
        // Checked after the wait, so a test can hold a read, decide that it fails and only then
        // let it go.
        if (failReads)
            throw CoreFailureError(CoreErrorKind::io, "disk");
        // Fetched after the wait as well: a held read returns the item as it is on release, not as
        // it was when asked for.
        std::optional<VaultItem> item = get(id);
        co_return item;
    }
    // The item id is ignored, so the parked versions count for whichever item is asked about. The
    // map yields them in ascending order.
    QCoro::Task<std::vector<qint64>> listConflicts(QString) override
    {
        std::vector<qint64> copy;
        for (const auto& [v, item] : conflicts)
            copy.push_back(v);
        co_return copy;
    }
    QCoro::Task<std::optional<VaultItem>> getConflictDetail(QString, qint64 version) override
    {
        // A version can be parked with no item behind it. It is then listed by listConflicts() but
        // has no detail, the same answer as for an unknown version.
        std::optional<VaultItem> copy = conflicts.count(version) ? conflicts.at(version) : std::nullopt;
        co_return copy;
    }
    QCoro::Task<VaultItem> adoptConflict(QString id, qint64 version) override
    {
        // Records the choice and unparks the version, but does not write the parked content into
        // the vault.
        adopted.push_back(version);
        conflicts.erase(version);
        // Returns the item the vault already holds, so the id must exist there.
        VaultItem copy = *get(id);
        co_return copy;
    }
    QCoro::Task<> discardConflict(QString, qint64 version) override
    {
        // Recorded even when the version was not parked; erasing an unknown key does nothing.
        discarded.push_back(version);
        conflicts.erase(version);
        co_return;
    }

    bool holdReads = false;
    bool failReads = false;
    async::Completer<void> gate; // completed to let held reads finish
    std::map<qint64, std::optional<VaultItem>> conflicts;
    std::vector<qint64> adopted;
    std::vector<qint64> discarded;
};

// The container is built from fakes in the constructor, while the window and overlay host are made
// ready in SetUp(). Tests then call showPanel(), act, and use settle() before they check.
class DetailWindowTest : public ::testing::Test {
protected:
    DetailWindowTest()
        : usage(std::make_shared<UsageStatsService>(PreferenceStore::openFile(dir.filePath("prefs.ini")), clock)),
          container(clock, {rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(totp)),
                            rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard)),
                            rx::overrideWithValue(usageStatsServiceProvider, usage),
                            rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(biometrics)),
                            rx::overrideWithValue(faviconServiceProvider, std::shared_ptr<FaviconService>(siteIcons)),
                            rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) -> std::unique_ptr<VaultService> {
                                // Made by a factory because the vault needs the container's ref.
                                // The container owns it and the fixture keeps only a borrowed
                                // pointer for the test switches.
                                auto service = std::make_unique<DetailVault>(ref);
                                vault = service.get();
                                return service;
                            })})
    {
    }

    void SetUp() override
    {
        theme.install(&window);
        window.resize(900, 800);
        window.setLocale(QLocale(QLocale::English));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        host = OverlayHost::of(&window);
        // Overlays take their time from the same virtual clock as the container, so a toast does
        // not run out while a test waits in real time.
        host->setScheduler(&clock);
        host->setAnimationsEnabled(false);
        // The provider is lazy, so without this read the vault pointer would stay null until
        // something else asked for the service.
        container.read(vaultServiceProvider); // makes the vault
    }

    // A panel for the item, filling the window.
    ItemDetailPanel* showPanel(const VaultItem& item, ItemDetailPanelOptions options = {})
    {
        // One panel at a time: a pointer from an earlier call is dead after this. Deleting null on
        // the first call is harmless.
        delete panel;
        panel = new ItemDetailPanel(container, item, std::move(options), &window);
        panel->setGeometry(window.rect());
        panel->show();
        settle();
        return panel;
    }

    void settle()
    {
        // Clock work can post Qt events and those can schedule more clock work, hence several
        // rounds. Deferred deletes are sent explicitly, because plain event processing does not
        // deliver those posted at the outer loop level, and widgets would linger.
        for (int i = 0; i < 3; ++i) {
            clock.flush();
            pelmora::testing::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Gives an empty string when there is no queue, no current toast, or one that is already
    // leaving, so a test sees only a message that is really up.
    QString toastText() const
    {
        auto* queue = host->findChild<ToastQueue*>();
        ToastWidget* toast = queue ? queue->current() : nullptr;
        return toast && !toast->isExiting() ? toast->message() : QString();
    }

    // The members from here to container are declared in the order the constructor needs them:
    // usage opens a file in dir and reads the clock, and the container takes all the fakes.
    QTemporaryDir dir;
    // A fixed noon makes relative times repeatable. Items from detailItem() are dated 1 March at
    // 08:00, which is 14 days and 4 hours earlier.
    platform::VirtualScheduler clock{QDateTime(QDate(2026, 3, 15), QTime(12, 0)).toMSecsSinceEpoch()};
    // A fixed code, asked again and again.
    std::shared_ptr<FakeTotp> totp = [] {
        auto t = std::make_shared<FakeTotp>();
        t->next = TotpResult{u"123456"_s, 25, 30, 6};
        return t;
    }();
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    std::shared_ptr<testing::FakeSiteIcons> siteIcons = std::make_shared<testing::FakeSiteIcons>();
    std::shared_ptr<UsageStatsService> usage;
    // Null until the provider is first read in SetUp(), and valid only as long as the container.
    DetailVault* vault = nullptr;
    rx::Container container;
    Theme theme{ZavixBrightness::light};
    // Declared after container and theme, so it is destroyed first. The panel is its child and
    // goes with it, while the services it uses still exist.
    QWidget window;
    OverlayHost* host = nullptr;
    ItemDetailPanel* panel = nullptr;
};

// The tweak is a plain function pointer, so only a lambda without captures fits.
inline VaultItem detailItem(QString id, ItemKind kind, void (*tweak)(VaultItemFields&) = nullptr)
{
    VaultItemFields f;
    f.id = std::move(id);
    f.kind = kind;
    f.title = u"Sample"_s;
    f.createdAt = f.updatedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    f.vaultId = u"default"_s;
    // Runs last, so a tweak can replace any default set above, even the id or the dates.
    if (tweak)
        tweak(f);
    return VaultItem(std::move(f));
}

} // namespace pelmora::ui::testing
