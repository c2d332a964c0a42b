// The real vault core behind the real bridge, in a data directory of the
// test's own with cheap key derivation, and the services the entry point
// installs over it.
#pragma once

#include "pelmora/services/service_overrides.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace pelmora::testing {

// Starts the bridge over a core in `dir`; a test builds `container` from
// serviceContext() once it has set up the vault it needs.
class RealCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pointCoreAt(dir.path());
        pelmora::testing::waitFor(bridge.init(bridge::CoreLibrary::process()));
    }

    void TearDown() override
    {
        container.reset();
        pointCoreAt(dir.path()); // keys dropped before the directory goes
    }

    // What the entry point hands the services, over this core and a
    // preferences file in `dir`.
    ServiceContext serviceContext()
    {
        ServiceContext ctx;
        ctx.bridge = &bridge;
        ctx.endpoint = &endpoint;
        ctx.preferences = std::make_shared<PreferencesService>(
            PreferenceStore::openFile(dir.filePath(u"prefs.ini"_s)));
        ctx.usageStats = UsageStatsService::load(ctx.preferences->store(), scheduler);
        ctx.clipboard = QGuiApplication::clipboard();
        return ctx;
    }

    // Points this process's core at a data directory; fast key derivation, tests only.
    static void pointCoreAt(const QString& path)
    {
        core::SessionConfig config;
        config.dataDir = path.toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};
        core::processCore().reconfigure(config);
    }

    void startServices(std::vector<rx::Override> overrides)
    {
        container = std::make_unique<rx::Container>(scheduler, std::move(overrides));
    }

    QTemporaryDir dir;
    platform::VirtualScheduler scheduler;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    bridge::ZavixBridge bridge;
    std::unique_ptr<rx::Container> container;
};

} // namespace pelmora::testing
