// The entry points over the real vault core in this process, with a private
// data directory, runtime directory and preference file per test.
#pragma once

#include "pelmora/tests/app/process_runtime_dir.h"
#include "pelmora/app/entry_points.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"

#include "vault_core/tests/fast_config.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace pelmora::testing {

inline constexpr char kMaster[] = "correct horse battery staple";

// A host channel handler that records what the instance sent.
struct HostCall {
    QString instance;
    QString method;
    QVariant arguments;
};

class EntryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataDir.isValid());
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        savedRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        // The core's socket goes here, never into the user's own directory.
        ::setenv("XDG_RUNTIME_DIR", processRuntimeDir().toUtf8().constData(), 1);
        dataPath = dataDir.path();
        core::processCore().reconfigure(core::testing::fastConfig(dataPath.toStdString()));
        pelmora::testing::waitFor(setup.init(bridge::CoreLibrary::process()));
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
    }

    void TearDown() override
    {
        instances.clear();
        window.reset();
        // Host calls an instance left running finish, and log, while the
        // lines they log into still exist.
        pelmora::testing::drainEvents();
        // Keys dropped before the directory goes.
        core::processCore().reconfigure(core::testing::fastConfig(dataPath.toStdString()));
        if (savedRuntime)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Starts over in a fresh directory under the test's own (a case of a table).
    void moveTo(const QString& name)
    {
        instances.clear();
        pelmora::testing::drainEvents();
        hostCalls.clear();
        logLines.clear();
        dataPath = dataDir.filePath(name);
        ASSERT_TRUE(QDir().mkpath(dataPath));
        core::processCore().reconfigure(core::testing::fastConfig(dataPath.toStdString()));
    }

    QString prefsPath() const { return dataPath + u"/prefs.ini"_s; }
    std::shared_ptr<PreferenceStore> prefs() const { return PreferenceStore::openFile(prefsPath()); }

    EntryContext context(QWidget* into = nullptr)
    {
        EntryContext c;
        c.hub = &hub;
        c.window = into ? into : window.get();
        c.shared = shared;
        const QString path = prefsPath();
        c.openPreferences = [path] { return PreferenceStore::openFile(path); };
        c.logSink = [this](const QString& line) { logLines << line; };
        return c;
    }

    // Starts an instance; null when its start-up failed.
    UiInstance* start(QCoro::Task<std::unique_ptr<UiInstance>> entry)
    {
        std::unique_ptr<UiInstance> instance = pelmora::testing::waitFor(std::move(entry));
        UiInstance* raw = instance.get();
        if (instance)
            instances.push_back(std::move(instance));
        return raw;
    }

    void createVault()
    {
        pelmora::testing::waitFor(bridge::setActiveVault(setup, "default"));
        pelmora::testing::waitFor(bridge::createVault(setup, kMaster));
    }

    void recordHostCalls(const QString& channel)
    {
        hub.setHostHandler(channel, [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
            hostCalls.push_back({call.instance, call.method, call.arguments});
            co_return QVariant();
        });
    }
    int countHostCalls(const QString& method) const
    {
        int n = 0;
        for (const HostCall& c : hostCalls)
            n += c.method == method;
        return n;
    }
    int countLog(const QString& needle) const
    {
        int n = 0;
        for (const QString& line : logLines)
            n += line.contains(needle);
        return n;
    }

    QTemporaryDir dataDir;
    QString dataPath;
    std::optional<std::string> savedRuntime;
    QStringList logLines;
    std::vector<HostCall> hostCalls;
    // The test's own way into the core (another window, in effect).
    bridge::ZavixBridge setup;
    channels::ChannelHub hub;
    std::shared_ptr<ProcessShared> shared = std::make_shared<ProcessShared>();
    std::unique_ptr<QWidget> window;
    std::vector<std::unique_ptr<UiInstance>> instances;
};

} // namespace pelmora::testing
