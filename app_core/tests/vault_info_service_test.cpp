#include "app_core/services/contracts/vault_info_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace pelmora;
namespace {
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
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("default"), QStringLiteral("default")},
        {QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh")},
        {QStringLiteral("abcdefghi"), QStringLiteral("abcdefgh…")},
        {QStringLiteral("0f8e2c1a-1111-2222-3333-444455556666"), QStringLiteral("0f8e2c1a…")},
    };
    for (const Case& c : cases) {
        VaultInfo info;
        info.vaultId = c.id;
        EXPECT_EQ(info.vaultIdShort(), c.expected) << c.id.toStdString();
    }
}

TEST(VaultInfoTest, PlaceholderAnswers)
{
    platform::VirtualScheduler scheduler{1'700'000'000'123};
    StubVaultInfoService stub(scheduler);
    EXPECT_EQ(vaultInfoServiceRunTask(stub.currentVaultId()), QStringLiteral("default"));
    EXPECT_TRUE(vaultInfoServiceRunTask(stub.listVaults()).isEmpty());
    EXPECT_EQ(vaultInfoServiceRunTask(stub.newVaultId()), QStringLiteral("v_1700000000123"));
    EXPECT_EQ(vaultInfoServiceRunTask(stub.get()),
              (VaultInfo{QStringLiteral("00000000-0000-0000-0000-000000000000"), 1, std::nullopt, 0, 0, 0}));
    EXPECT_EQ(vaultInfoServiceRunTask(stub.createNamedVault(QStringLiteral("Work"), QStringLiteral("v_1"), QStringLiteral("x"))),
              (VaultListEntry{QStringLiteral("v_1"), QStringLiteral("Work")}));
    EXPECT_TRUE(vaultInfoServiceRunTask(stub.listVaults()).isEmpty()) << "nothing is stored";
    EXPECT_EQ(vaultInfoServiceRunTask(stub.moveAllItems(QStringLiteral("a"), QStringLiteral("b"))), 0);
    EXPECT_EQ(vaultInfoServiceRunTask(stub.accountFingerprint()), std::nullopt);
    try {
        vaultInfoServiceRunTask(stub.setupRecoveryKey());
        FAIL() << "expected an unsupported operation";
    } catch (const UnsupportedOperation& e) {
        EXPECT_STREQ(e.what(), "StubVaultInfoService 不能生成恢复密钥 —— app 入口必须 override 成 FFI 实现");
    }
}
