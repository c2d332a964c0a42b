/*
 * Checks how a vault id is shortened for display and which fixed answers the stub vault info
 * service gives.
 */
#include "app_core/services/vault/vault_info_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace {
// Waits for the task to end and hands back its result; an exception from the task comes out here,
// which the recovery key check relies on.
template<typename T>
T vaultInfoServiceRunTask(QCoro::Task<T> task)
{
    return pelmora::testing::waitFor(std::move(task));
}
} // namespace

TEST(VaultInfoTest, ShortIds)
{
    struct Case {
        QString id;
        QString expected;
    };
    // Up to 8 characters stay as they are. From 9 on the first 8 are kept and one ellipsis is
    // added, so "abcdefghi" loses just its last letter.
    const Case cases[] = {
        {QString(), QString()},
        {u"default"_s, u"default"_s},
        {u"abcdefgh"_s, u"abcdefgh"_s},
        {u"abcdefghi"_s, u"abcdefgh…"_s},
        {u"0f8e2c1a-1111-2222-3333-444455556666"_s, u"0f8e2c1a…"_s},
    };
    for (const Case& c : cases) {
        VaultInfo info;
        info.vaultId = c.id;
        EXPECT_EQ(info.vaultIdShort(), c.expected) << c.id.toStdString();
    }
}

TEST(VaultInfoTest, PlaceholderAnswers)
{
    // The clock's value shows up again in the new vault id, as "v_" and the milliseconds.
    platform::VirtualScheduler scheduler{1'700'000'000'123};
    StubVaultInfoService stub(scheduler);
    EXPECT_EQ(vaultInfoServiceRunTask(stub.currentVaultId()), u"default"_s);
    EXPECT_TRUE(vaultInfoServiceRunTask(stub.listVaults()).isEmpty());
    EXPECT_EQ(vaultInfoServiceRunTask(stub.newVaultId()), u"v_1700000000123"_s);
    EXPECT_EQ(vaultInfoServiceRunTask(stub.get()),
              (VaultInfo{u"00000000-0000-0000-0000-000000000000"_s, 1, std::nullopt, 0, 0, 0}));
    EXPECT_EQ(vaultInfoServiceRunTask(stub.createNamedVault(u"Work"_s, u"v_1"_s, u"x"_s)),
              (VaultListEntry{u"v_1"_s, u"Work"_s}));
    EXPECT_TRUE(vaultInfoServiceRunTask(stub.listVaults()).isEmpty()) << "nothing is stored";
    EXPECT_EQ(vaultInfoServiceRunTask(stub.moveAllItems(u"a"_s, u"b"_s)), 0);
    EXPECT_EQ(vaultInfoServiceRunTask(stub.accountFingerprint()), std::nullopt);
    // Written out instead of EXPECT_THROW because the message is checked as well.
    try {
        vaultInfoServiceRunTask(stub.setupRecoveryKey());
        FAIL() << "expected an unsupported operation";
    } catch (const UnsupportedOperation& e) {
        EXPECT_STREQ(e.what(), "StubVaultInfoService cannot make a recovery key: the app must install the core-backed service");
    }
}
