// The sync service over the real vault core, through the real bridge.
#include "pelmora/services/ffi_sync_service.h"
#include "pelmora/tests/services/real_core_fixture.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "platform/testing/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

// Blocks until the coroutine has finished and returns its value. An exception raised inside it
// comes out of this call, which the catch block of the first test depends on.
template<typename T>
T ffiSyncServiceRun(QCoro::Task<T> task)
{
    return pt::waitFor(std::move(task));
}

class FfiSyncServiceTest : public pt::RealCoreTest {
protected:
    void SetUp() override
    {
        // Leaves this SetUp if the base one failed fatally, so the vault is not created on a
        // bridge that never came up.
        ASSERT_NO_FATAL_FAILURE(RealCoreTest::SetUp());
        ffiSyncServiceRun(bridge::createVault(bridge, "correct horse battery staple"));
    }

    QTemporaryDir folder;
    // Holds on to the inherited bridge, which as part of the base class is built before the
    // service and outlives it.
    FfiSyncService service{bridge};
};

} // namespace

TEST_F(FfiSyncServiceTest, ConfigureRunExportAndDisable)
{
    // Before any configuration the device already has an id, while sync is off.
    SyncStatus status = ffiSyncServiceRun(service.status());
    EXPECT_FALSE(status.enabled);
    EXPECT_FALSE(status.deviceId.isEmpty());

    ffiSyncServiceRun(service.configureLocalFolder(folder.path(), u"ask"_s));
    status = ffiSyncServiceRun(service.status());
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.provider, u"local_folder"_s);
    EXPECT_EQ(status.folder, folder.path());
    EXPECT_EQ(status.conflictPolicy, u"ask"_s);

    const SyncRunResult first = ffiSyncServiceRun(service.syncNow());
    EXPECT_FALSE(first.noChanges); // the first run writes this device's manifest
    EXPECT_EQ(first.startedAt.timeSpec(), Qt::LocalTime);
    EXPECT_GE(first.elapsedMs(), 0);
    // Nothing changed since the first run and no decisions are passed, so this run has nothing to
    // write and nothing to ask.
    const SyncRunResult second = ffiSyncServiceRun(service.syncNowWithDecisions({}));
    EXPECT_TRUE(second.noChanges);
    EXPECT_TRUE(second.pending.isEmpty());

    const BootstrapExport payload = ffiSyncServiceRun(service.exportBootstrapPayload());
    EXPECT_EQ(payload.kind, u"local_folder"_s);
    EXPECT_EQ(payload.folder, folder.path());
    EXPECT_TRUE(payload.vaultId.has_value());

    ffiSyncServiceRun(service.disable());
    EXPECT_FALSE(ffiSyncServiceRun(service.status()).enabled);
    // ADD_FAILURE records a run that wrongly succeeds. Only an FfiError is caught; another
    // exception type fails the test by itself.
    try {
        ffiSyncServiceRun(service.syncNow());
        ADD_FAILURE() << "no run without a configuration";
    } catch (const wire::FfiError& e) {
        EXPECT_NE(e.toString().find("sync not configured"), std::string::npos) << e.toString();
    }
}

TEST_F(FfiSyncServiceTest, WebDavTestAnswersFalseAndNeverThrows)
{
    // Three ways to fail: a reserved documentation address, text that does not parse as a URL, and
    // a local port where normally nothing listens. Each must come back as false, since an
    // exception would leave the loop and fail the test.
    for (const char* url : {"http://192.0.2.1/dav/", "not a url", "https://127.0.0.1:1/dav/"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(ffiSyncServiceRun(service.testWebDavConnection(QString::fromLatin1(url), u"u"_s,
                                                      u"p"_s)));
    }
}

TEST(FfiSyncConversions, RunRecordBecomesTheRunResult)
{
    wire::SyncLogDto dto;
    // The two times lie 250 ms apart, which is the elapsed time expected below.
    dto.startedAt = 1'700'000'000'000;
    dto.finishedAt = 1'700'000'000'250;
    dto.uploaded = 1;
    dto.downloaded = 2;
    dto.localTrashed = 3;
    dto.remoteTrashed = 4;
    dto.autoResolved = 5;
    dto.pendingCount = 1;
    dto.messages = {"warning one"};
    // The reason text "dropped" has no counterpart in the PendingConflict expected below; the id,
    // both times and the two numbers do.
    dto.pending = {wire::PendingConflictDto{"item-1", "dropped", 1000, 2000, 3, 4}};
    const SyncRunResult r = syncRunResultFromDto(dto);
    EXPECT_EQ(r.elapsedMs(), 250);
    EXPECT_EQ(r.startedAt.timeSpec(), Qt::LocalTime);
    // The first five counts all differ, so two swapped fields would show.
    EXPECT_EQ((std::vector<qint64>{r.uploaded, r.downloaded, r.localTrashed, r.remoteTrashed, r.autoResolved,
                                   r.pendingCount}),
              (std::vector<qint64>{1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(r.messages, QList<QString>{u"warning one"_s});
    ASSERT_EQ(r.pending.size(), 1);
    EXPECT_EQ(r.pending[0], (PendingConflict{u"item-1"_s, localDateTimeFromMs(1000),
                                             localDateTimeFromMs(2000), 3, 4}));
    EXPECT_FALSE(r.noChanges);

    // The device id must come through even when sync is off and the optional fields are empty.
    const SyncStatus s = syncStatusFromDto(wire::SyncStatusDto{false, {}, {}, {}, {}, {}, "dev"});
    EXPECT_EQ(s, (SyncStatus{false, {}, {}, {}, {}, {}, u"dev"_s}));
}
