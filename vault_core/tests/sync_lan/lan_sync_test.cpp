/*
 * Syncs devices over the local network with no outside machine: device a serves the folder it also
 * syncs with, and others reach it over loopback TLS. A device pairs with the port, certificate id
 * and pairing code that the source returns when it starts, and afterwards syncs without the code.
 * An item from a travels in two steps, since a must first sync into its folder before b can fetch
 * it, and the way back is the mirror image. The tests also cover wrong codes, closed pairing,
 * restarts, locking and a new device joining.
 */
#include "vault_core/tests/sync/create_check.h"
#include "vault_core/tests/sync/sync_pair.h"

#include "vault_core/storage/files.h"
#include "vault_core/sync/lan/lan_source.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace lanOps = pelmora::wire::ops;
using pelmora::core::testing::Device;
using pelmora::core::testing::TempDir;
using pelmora::wire::FfiError;
using pelmora::wire::OptString;
using pelmora::wire::Reserved;

const OptString kLanActiveVault;

std::string lanCreateItem(Device& d, const std::string& title)
{
    pelmora::wire::ItemInput in;
    in.title = title;
    in.body = pelmora::wire::ItemBodyDto::Login{"user", "pw-" + title, {}, std::nullopt, ""};
    return d.call<lanOps::CreateItem>(in, kLanActiveVault).id;
}

// Any FfiError counts as absence, so a device that is locked would also answer false.
bool lanHasItem(Device& d, const std::string& id)
{
    try {
        d.call<lanOps::GetItem>(id, kLanActiveVault);
        return true;
    } catch (const FfiError&) {
        return false;
    }
}

pelmora::wire::SyncLogDto lanSync(Device& d) { return d.call<lanOps::SyncNow>(Reserved{}); }

// Device a is the source: it syncs with its own folder and serves that
// folder; device b pairs with it over loopback.
class LanSyncFixture : public pelmora::core::testing::SyncPair {
protected:
    // The bind address is set in the environment before the server starts, so that it listens on
    // loopback alone. The folder is configured for a's own sync first and then served, which makes
    // both use the same objects.
    void SetUp() override
    {
        ::setenv("PELMORA_LAN_BIND_ADDRESS", "127.0.0.1", 1);
        SyncPair::SetUp();
        a->call<lanOps::ConfigureLocalSync>(folder.path().string(), OptString("lww"), Reserved{});
        info = startSource();
    }

    // Returns the new details without storing them. A test that needs the fresh pairing code
    // assigns them to info itself; one that compares a restart with the first start keeps both.
    pelmora::wire::LanServerInfoDto startSource()
    {
        return a->call<lanOps::StartLanSyncServer>(folder.path().string(), Reserved{});
    }

    // The code and certificate id are parameters so that a test can vary them, while the port
    // comes from info. A refusal arrives as an FfiError.
    void pair(Device& d, const std::string& code, const std::string& certificateId)
    {
        d.call<lanOps::ConfigureLanSync>(std::string("127.0.0.1"), info.port, certificateId, code, OptString("lww"),
                                         Reserved{});
    }
    void pair(Device& d) { pair(d, info.pairingCode, info.certificateId); }

    pelmora::wire::LanServerInfoDto info;
};

// A TLS handshake with the source limited to the given versions; true when it completed.
bool lanHandshakes(std::uint16_t port, long sslVersion)
{
    // Certificate checks are off because only the protocol version is in question. An HTTP error
    // status still counts as success, since curl is not told to fail on one; the result thus
    // depends on the connection and not on what the path answers.
    CURL* h = curl_easy_init();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/v1/probe";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, sslVersion);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return rc == CURLE_OK;
}

} // namespace

TEST_F(LanSyncFixture, APairedDeviceExchangesItemsBothWaysOverTls13)
{
    EXPECT_TRUE(info.running);
    EXPECT_NE(info.port, 0);
    EXPECT_EQ(info.host, "127.0.0.1"); // bound to one address: that one is advertised
    // The id's 64 characters are hex digits, that is 32 bytes.
    EXPECT_EQ(info.pairingCode.size(), 8u);
    EXPECT_EQ(info.certificateId.size(), 64u);
    EXPECT_EQ(a->call<lanOps::LanSyncServerStatus>(), info);

    pair(*b);
    const auto status = b->call<lanOps::GetSyncStatus>(Reserved{});
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.provider, OptString("lan"));

    const std::string fromA = lanCreateItem(*a, "from A");
    // A's run writes the item into the served folder; without it B would find nothing to download.
    lanSync(*a);
    EXPECT_EQ(lanSync(*b).downloaded, 1u);
    EXPECT_TRUE(lanHasItem(*b, fromA));

    const std::string fromB = lanCreateItem(*b, "from B");
    EXPECT_EQ(lanSync(*b).uploaded, 1u);
    EXPECT_EQ(lanSync(*a).downloaded, 1u);
    EXPECT_TRUE(lanHasItem(*a, fromB));

    // Only TLS 1.3 is spoken; the private key never rests in clear.
    EXPECT_TRUE(lanHandshakes(info.port, CURL_SSLVERSION_TLSv1_3));
    // The first constant alone sets a minimum, which would let curl go up to 1.3. Adding the
    // maximum pins the attempt to exactly 1.2.
    EXPECT_FALSE(lanHandshakes(info.port, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2)));
    const std::string record = *pelmora::core::files::readFile(dirA.path() / "account.json");
    EXPECT_EQ(record.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(record.find(info.pairingCode), std::string::npos);
}

TEST_F(LanSyncFixture, AnotherOrMalformedCertificateIdIsRefused)
{
    // Changing one digit to another valid one keeps the id well formed, so it is refused only once
    // the source's real certificate is compared, as an io error. The two malformed ids in the
    // table are refused as invalid input instead.
    std::string flipped = info.certificateId;
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string certificateId;
        FfiError::Kind kind;
    };
    const std::vector<Case> cases{
        {"another key", flipped, FfiError::Kind::io},
        {"too short", info.certificateId.substr(2), FfiError::Kind::invalidInput},
        {"not hex", std::string(64, 'z'), FfiError::Kind::invalidInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FfiError e = b->failure<lanOps::ConfigureLanSync>(std::string("127.0.0.1"), info.port, c.certificateId,
                                                                info.pairingCode, OptString(), Reserved{});
        EXPECT_EQ(e.kind(), c.kind) << e.toString();
        EXPECT_FALSE(b->call<lanOps::GetSyncStatus>(Reserved{}).enabled);
    }
    // The right id pairs, in upper case too.
    std::string upper = info.certificateId;
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    pair(*b, info.pairingCode, upper);
    lanSync(*b);
}

TEST_F(LanSyncFixture, WrongCodesClosePairingAfterTheLimit)
{
    using pelmora::core::sync::lan::kMaxWrongCodes;
    struct Case {
        const char* name;
        int wrongCodes;
        bool rightCodePairs;
    };
    const std::vector<Case> cases{
        {"one short of the limit", kMaxWrongCodes - 1, true},
        {"at the limit", kMaxWrongCodes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        info = startSource(); // every start has its own code and count
        // The first case leaves b paired. Without this, the check of the enabled flag at the end
        // of the second case would see that older pairing.
        b->call<lanOps::DisableSync>(Reserved{});
        // Should the real code happen to be the usual wrong one, another is taken, so the attempt
        // is wrong in every run.
        const std::string wrong = info.pairingCode == "00000000" ? "11111111" : "00000000";
        for (int i = 0; i < c.wrongCodes; ++i) {
            const FfiError e = b->failure<lanOps::ConfigureLanSync>(std::string("127.0.0.1"), info.port,
                                                                    info.certificateId, wrong, OptString(), Reserved{});
            EXPECT_EQ(e.kind(), FfiError::Kind::invalidCredentials) << e.toString();
        }
        bool paired = true;
        try {
            // The right code comes after the wrong ones. At the limit it is refused with the same
            // error kind as a wrong code.
            pair(*b);
        } catch (const FfiError& e) {
            EXPECT_EQ(e.kind(), FfiError::Kind::invalidCredentials) << e.toString();
            paired = false;
        }
        EXPECT_EQ(paired, c.rightCodePairs);
        EXPECT_EQ(b->call<lanOps::GetSyncStatus>(Reserved{}).enabled, c.rightCodePairs);
    }
}

TEST_F(LanSyncFixture, AfterClosingPairingPairedDevicesSyncAndNewOnesAreRefused)
{
    pair(*b);
    lanSync(*b);
    // Closing ends new pairings only: b goes on with what it received when it paired.
    a->call<lanOps::CloseLanPairing>();

    const std::string id = lanCreateItem(*a, "after closing");
    lanSync(*a);
    EXPECT_EQ(lanSync(*b).downloaded, 1u);
    EXPECT_TRUE(lanHasItem(*b, id));

    // A new device with the right code, from an empty data directory.
    TempDir dirC;
    Device c(dirC.path());
    const FfiError refused = c.failure<lanOps::BootstrapVaultFromSync>(
        std::string("lan"), OptString(), OptString(), OptString(), OptString("127.0.0.1"),
        pelmora::wire::OptU16(info.port), OptString(info.certificateId), OptString(info.pairingCode),
        pelmora::wire::SyncSecrets{}, std::string(pelmora::core::testing::kPassword), Reserved{}, OptString());
    EXPECT_EQ(refused.kind(), FfiError::Kind::invalidCredentials) << refused.toString();
    // A refused join leaves no half-made account behind in the new directory.
    EXPECT_FALSE(c.call<lanOps::AccountExists>());

    // The paired device outlives a restart of the source: same port, key and token.
    const auto restarted = startSource();
    // B is not paired again and still holds the old details, so the port and certificate id must
    // survive the restart. The pairing code is not compared, because each start makes a new one.
    EXPECT_EQ(restarted.port, info.port);
    EXPECT_EQ(restarted.certificateId, info.certificateId);
    lanCreateItem(*a, "after restart");
    lanSync(*a);
    EXPECT_EQ(lanSync(*b).downloaded, 1u);
}

TEST_F(LanSyncFixture, ANewDeviceJoinsTheVaultThroughTheSource)
{
    const std::string id = lanCreateItem(*a, "existing");
    lanSync(*a);
    TempDir dirC;
    Device c(dirC.path());
    c.call<lanOps::BootstrapVaultFromSync>(std::string("lan"), OptString(), OptString(), OptString(),
                                           OptString("127.0.0.1"), pelmora::wire::OptU16(info.port),
                                           OptString(info.certificateId), OptString(info.pairingCode),
                                           pelmora::wire::SyncSecrets{},
                                           std::string(pelmora::core::testing::kPassword), Reserved{}, OptString());
    EXPECT_TRUE(c.call<lanOps::IsUnlocked>());
    // C never calls SyncNow, so the join itself must have fetched the item.
    EXPECT_TRUE(lanHasItem(c, id));
    EXPECT_EQ(c.call<lanOps::GetSyncStatus>(Reserved{}).provider, OptString("lan"));
}

TEST_F(LanSyncFixture, LockingTheSourceStopsIt)
{
    pair(*b);
    lanSync(*b);
    // Locking must end the serving too, not just close the vault on a.
    a->call<lanOps::LockVault>();

    const auto status = a->call<lanOps::LanSyncServerStatus>();
    EXPECT_FALSE(status.running);
    // Equal to a default-made value, so no port, code or certificate id of the stopped server
    // lingers in the status.
    EXPECT_EQ(status, pelmora::wire::LanServerInfoDto{});
    EXPECT_EQ(b->failure<lanOps::SyncNow>(Reserved{}).kind(), FfiError::Kind::io);
    EXPECT_EQ(a->failure<lanOps::StartLanSyncServer>(folder.path().string(), Reserved{}).kind(),
              FfiError::Kind::notUnlocked);

    a->call<lanOps::Unlock>(std::string(pelmora::core::testing::kPassword), Reserved{});
    startSource();
    // B syncs again after the unlock and restart without pairing anew.
    lanSync(*b);

    a->call<lanOps::StopLanSyncServer>();
    EXPECT_FALSE(a->call<lanOps::LanSyncServerStatus>().running);
}

// A paired device's create-only PUT: the source makes the object only where
// none is, in the folder it serves.
TEST_F(LanSyncFixture, CreateMakesAnObjectOnlyWhereNoneIs)
{
    pair(*b);
    // The helper works on the destination b was configured with, so its writes pass through the
    // source and do not touch the folder directly.
    pelmora::core::testing::expectOnlyTheFirstCreateWins(*pelmora::core::testing::configuredDestination(*b->core));
    // Looks into the folder on a's side, which shows that the object created by b landed where the
    // source serves from.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "pelmora-shared" / "sv_create" / "members" / "2.members"));
}
