// The real bridge client against the real core, found among the symbols of
// this process as the application finds it.
#include "vault_core/assembly/vault_core.h"
#include "test_support.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::core::testing;

using wire::FfiError;
using Body = wire::ItemBodyDto;

namespace {

constexpr char kMaster[] = "bridge master password";

class BridgeIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests use a fast key derivation through this call; production never does.
        core::processCore().reconfigure(fastConfig(dir.path()));
        pelmora::testing::waitFor(main.init(bridge::CoreLibrary::process()));
        pelmora::testing::waitFor(qa.init(bridge::CoreLibrary::process()));
    }
    void TearDown() override { core::processCore().reconfigure(fastConfig(dir.path())); }

    template<class T>
    FfiError failure(QCoro::Task<T> task)
    {
        try {
            pelmora::testing::waitFor(std::move(task));
        } catch (const FfiError& e) {
            return e;
        }
        ADD_FAILURE() << "the call did not fail";
        return FfiError::internal("no failure");
    }

    static wire::ItemInput input(std::string title, Body body)
    {
        wire::ItemInput in;
        in.title = std::move(title);
        in.body = std::move(body);
        return in;
    }

    TempDir dir;
    bridge::ZavixBridge main; // the main window's bridge
    bridge::ZavixBridge qa;   // the quick-access panel's
};

} // namespace

TEST_F(BridgeIntegrationTest, CreateLockWrongPasswordUnlockAndReopen)
{
    EXPECT_FALSE(pelmora::testing::waitFor(bridge::accountExists(main)));
    pelmora::testing::waitFor(bridge::setActiveVault(main, "default"));
    pelmora::testing::waitFor(bridge::createVault(main, kMaster));
    EXPECT_TRUE(pelmora::testing::waitFor(bridge::isUnlocked(qa))); // one core behind both instances
    const auto item = pelmora::testing::waitFor(bridge::createItem(main, input("t", Body::Password{"p", std::nullopt}), std::nullopt));

    pelmora::testing::waitFor(bridge::lockVault(qa));
    EXPECT_EQ(failure(bridge::getItem(main, item.id, item.vaultId)), FfiError::notUnlocked());
    EXPECT_EQ(failure(bridge::listItemsAll(main)), FfiError::notUnlocked());
    EXPECT_EQ(failure(bridge::unlock(main, "wrong")), FfiError::invalidCredentials());

    core::processCore().reconfigure(fastConfig(dir.path())); // the directory opened afresh
    EXPECT_TRUE(pelmora::testing::waitFor(bridge::accountExists(main)));
    EXPECT_TRUE(pelmora::testing::waitFor(bridge::anyVaultExists(main)));
    EXPECT_FALSE(pelmora::testing::waitFor(bridge::isUnlocked(main)));
    pelmora::testing::waitFor(bridge::unlock(main, kMaster));
    EXPECT_EQ(pelmora::testing::waitFor(bridge::getItem(qa, item.id, item.vaultId)).summary.title, "t");
}

TEST_F(BridgeIntegrationTest, VersionsAndConflictsAreExact)
{
    pelmora::testing::waitFor(bridge::createVault(main, kMaster));
    const auto item = pelmora::testing::waitFor(bridge::createItem(main, input("t", Body::CustomItem{}), std::nullopt));
    EXPECT_EQ(pelmora::testing::waitFor(bridge::setFavorite(main, item.id, true, 1, item.vaultId)).version, 2u);
    EXPECT_EQ(failure(bridge::setFavorite(main, item.id, false, 1, item.vaultId)), FfiError::versionConflict(2, 1));
    EXPECT_EQ(pelmora::testing::waitFor(bridge::updateItem(main, item.id, 2, input("t2", Body::CustomItem{"n"}), item.vaultId)).version,
              3u);
    pelmora::testing::waitFor(bridge::recordItemUse(main, item.id, item.vaultId));
    EXPECT_EQ(pelmora::testing::waitFor(bridge::getItem(main, item.id, item.vaultId)).summary.version, 3u);
}

TEST_F(BridgeIntegrationTest, EveryBodyRoundTripsThroughTheBridge)
{
    pelmora::testing::waitFor(bridge::createVault(main, kMaster));
    const std::vector<Body> bodies = {
        Body::Login{"u", "p", {{"https://x.example", wire::UrlMatchModeDto::host}}, "otp", "n"},
        Body::Password{"p", "n"},
        Body::SecureNote{"已复制"},
        Body::CreditCard{"c", "4111", std::uint8_t{12}, std::nullopt, "1", "b", "i", "p", "n"},
        Body::Identity{"l", "f", "e", "p"},
        Body::Wifi{"s", "p", "n"},
        Body::ApiToken{"t", "e", "n"},
        Body::Database{"h", std::uint16_t{1}, "u", "p", "d", "n"},
        Body::Server{"h", std::uint16_t{65535}, "u", "p", "ssh", "n"},
        Body::SshKey{"k", "pp", "pub", "fp", "t", "n"},
        Body::SoftwareLicense{"p", "k", "pub", "n"},
        Body::BankAccount{"b", "a", "t", "r", "i", "p", "u", "pw", "n"},
        Body::Passport{"l", "f", "n1", "c", "i", "e", "d", "n"},
        Body::DriverLicense{"h", "n1", "c", "co", "i", "e", "n"},
        Body::EmailAccount{"a@b", "p", "ih", std::uint16_t{993}, "sh", std::uint16_t{587}, "n"},
        Body::Membership{"o", "m", "t", "j", "e", "n"},
        Body::RewardProgram{"p", "m", "t", std::uint64_t{42}, "n"},
        Body::CustomItem{std::nullopt},
    };
    for (const auto& body : bodies) {
        const auto s = pelmora::testing::waitFor(bridge::createItem(main, input("x", body), std::nullopt));
        EXPECT_EQ(pelmora::testing::waitFor(bridge::getItem(qa, s.id, s.vaultId)).body, body) << body.toString();
    }
    EXPECT_EQ(pelmora::testing::waitFor(bridge::listItemsAll(main)).size(), bodies.size());
}

TEST_F(BridgeIntegrationTest, FiftyMebibyteAttachmentRoundTrips)
{
    pelmora::testing::waitFor(bridge::createVault(main, kMaster));
    const auto item = pelmora::testing::waitFor(bridge::createItem(main, input("t", Body::CustomItem{}), std::nullopt));
    wire::Bytes data(52'428'800);
    for (std::size_t i = 0; i < data.size(); i += 1000)
        data[i] = static_cast<std::uint8_t>(i % 251);
    const auto a = pelmora::testing::waitFor(bridge::addAttachment(main, item.id, "big.bin", "application/octet-stream", data,
                                                 item.vaultId));
    EXPECT_EQ(pelmora::testing::waitFor(bridge::readAttachment(main, item.id, a.id, item.vaultId)), data);
}
