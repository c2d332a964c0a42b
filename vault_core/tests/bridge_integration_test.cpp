// The real bridge client against the real core, found among the symbols of
// this process as the application finds it.
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/memory_scan.h"
#include "vault_core/tests/test_support.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/bridge_generated/api/watchtower.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>

#include <QCoreApplication>

#include <algorithm>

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
    FfiError failure(QCoro::Task<T> task, int timeoutMs = 30000)
    {
        try {
            pelmora::testing::waitFor(std::move(task), timeoutMs);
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

// A backup made and restored the way the application does it, through the
// bridge: the request is let go once the core decoded it and the reply is
// framed where the backup's text lies, and neither may change what arrives.
// A copy cut short restores nothing.
TEST_F(BridgeIntegrationTest, ABackupRoundTripsThroughTheBridgeAndACutOneRestoresNothing)
{
    // The backup's key derivation takes its 256 MiB, slowly under the sanitizers.
    const auto waitFor = [](auto task) { return pelmora::testing::waitFor(std::move(task), 300'000); };
    waitFor(bridge::createVault(main, kMaster));
    const auto note = waitFor(bridge::createItem(main, input("note", Body::SecureNote{"已复制"}), std::nullopt));
    const auto file = waitFor(bridge::createItem(main, input("file", Body::Password{"p", std::nullopt}), std::nullopt));
    // Large enough that the text is framed in place.
    wire::Bytes data(300 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    waitFor(bridge::addAttachment(main, file.id, "f.bin", "application/octet-stream", data, file.vaultId));
    const std::string text = waitFor(bridge::exportEncryptedBundle(main, "backup password"));
    ASSERT_GT(text.size(), data.size());
    ASSERT_EQ(text.rfind("QZVAULT/1 ", 0), 0u);

    waitFor(bridge::resetLocalData(main));
    waitFor(bridge::createVault(main, "another master password"));
    const std::size_t bodyStart = text.find('\n') + 1;
    EXPECT_EQ(failure(bridge::importEncryptedBundle(main, text.substr(0, bodyStart + (text.size() - bodyStart) / 2),
                                                    "backup password"),
                      300'000)
                  .kind(),
              FfiError::Kind::corrupted);
    EXPECT_TRUE(waitFor(bridge::listItemsAll(main)).empty());

    EXPECT_EQ(waitFor(bridge::importEncryptedBundle(main, text, "backup password")), 2u);
    EXPECT_EQ(std::get<Body::SecureNote>(waitFor(bridge::getItem(main, note.id, std::nullopt)).body.variant()).content,
              "已复制");
    const auto restored = waitFor(bridge::getItem(qa, file.id, std::nullopt));
    ASSERT_EQ(restored.attachments.size(), 1u);
    EXPECT_EQ(waitFor(bridge::readAttachment(qa, file.id, restored.attachments[0].id, std::nullopt)), data);
}

// After create, read, update, history, search, list, health scan, an
// encrypted backup and a lock through the real bridge, no planted password,
// note line or backup password is left anywhere in writable memory, worker
// thread stacks included, as UTF-8 or as UTF-16. Passwords of 1 to 15 bytes
// fit a string's inline buffer, which lives wherever the string object does
// (a worker's stack frame, a freed record) and is never freed on its own;
// from 16 bytes a string keeps them on the heap.
TEST_F(BridgeIntegrationTest, NothingDecryptedSurvivesALock)
{
    std::vector<Planted> planted = {
        plant("first password", "pw-one-"),   plant("second password", "pw-two-"),
        plant("new password", "pw-three-"),   plant("note line 1", "note line one "),
        plant("note line 2", "note line two "), plant("new note line", "note line new "),
        plant("backup password", "backup-pw-"),
    };
    const std::size_t backupPassword = planted.size() - 1;
    std::vector<std::size_t> lengths;
    for (std::size_t length = 1; length <= 15; ++length)
        lengths.push_back(length);
    for (const std::size_t length : kPlantedLengths) {
        if (length > 15)
            lengths.push_back(length);
    }
    const std::size_t firstShort = planted.size();
    // For each length a created password and the one an update puts in its place.
    for (const std::size_t length : lengths) {
        planted.push_back(plantShort(length));
        planted.push_back(plantShort(length));
    }
    // Written in place: a growing string would free copies of its own.
    const auto notes = [&](std::initializer_list<int> lines) {
        std::string text;
        text.reserve(256);
        for (const int i : lines) {
            for (const std::uint8_t b : planted[i].masked)
                text.push_back(static_cast<char>(b ^ kMask));
            text.push_back('\n');
        }
        return text;
    };
    const auto login = [&](int password, std::string noteText) {
        std::string pw = planted[password].plain();
        wire::ItemInput in = input("Planted site", Body::Login{"planted-user", pw, {{"http://planted.example", {}}},
                                                               std::nullopt, std::move(noteText)});
        wire::wipe(pw);
        return in;
    };
    const auto shortLogin = [&](std::size_t index, const std::string& title) {
        std::string pw = planted[index].plain();
        auto in = input(title, Body::Login{"short-user", pw, {{"https://short.example", {}}}, std::nullopt, std::nullopt});
        wire::wipe(pw);
        return in;
    };

    pelmora::testing::waitFor(bridge::createVault(main, kMaster));
    const auto first = pelmora::testing::waitFor(bridge::createItem(main, login(0, notes({3, 4})), std::nullopt));
    pelmora::testing::waitFor(bridge::createItem(main, login(1, notes({4})), std::nullopt));
    // Each short password is created, read, replaced by an update, the new
    // one read again and the old one read from the item's history, through
    // both bridge instances.
    for (std::size_t n = 0; n < lengths.size(); ++n) {
        const std::size_t created = firstShort + 2 * n;
        const std::string title = "Short " + std::to_string(lengths[n]);
        const auto item = pelmora::testing::waitFor(bridge::createItem(main, shortLogin(created, title), std::nullopt));
        auto before = pelmora::testing::waitFor(bridge::getItem(qa, item.id, item.vaultId));
        EXPECT_EQ(before.summary.title, title);
        wire::wipe(before);
        const auto updated = pelmora::testing::waitFor(
            bridge::updateItem(main, item.id, item.version, shortLogin(created + 1, title), item.vaultId));
        EXPECT_EQ(updated.version, item.version + 1);
        auto after = pelmora::testing::waitFor(bridge::getItem(main, item.id, item.vaultId));
        EXPECT_EQ(after.summary.version, updated.version);
        wire::wipe(after);
        auto versions = pelmora::testing::waitFor(bridge::listItemHistory(main, item.id, item.vaultId));
        ASSERT_FALSE(versions.empty()) << title;
        auto older = pelmora::testing::waitFor(bridge::getItemHistory(qa, item.id, versions.back().version, item.vaultId));
        EXPECT_EQ(older.summary.title, title);
        wire::wipe(versions);
        wire::wipe(older);
    }
    {
        auto detail = pelmora::testing::waitFor(bridge::getItem(qa, first.id, first.vaultId));
        EXPECT_EQ(detail.summary.title, "Planted site");
        wire::wipe(detail);
    }
    pelmora::testing::waitFor(bridge::updateItem(main, first.id, 1, login(2, notes({3, 5})), first.vaultId));
    {
        auto detail = pelmora::testing::waitFor(bridge::getItem(main, first.id, first.vaultId));
        auto hits = pelmora::testing::waitFor(bridge::searchItemsDeep(main, "planted"));
        auto list = pelmora::testing::waitFor(bridge::listItemsAll(qa));
        auto report = pelmora::testing::waitFor(bridge::watchtowerScan(main, false));
        EXPECT_EQ(detail.summary.version, 2u);
        EXPECT_EQ(hits.size(), 2u);
        EXPECT_EQ(list.size(), 2u + lengths.size()) << "the two planted sites and one item per short length";
        EXPECT_EQ(std::count_if(report.findings.begin(), report.findings.end(),
                                [](const auto& f) { return f.kindCode == "insecure_website"; }),
                  2)
            << "both planted sites use a plain http:// address";
        wire::wipe(detail);
        wire::wipe(hits);
        wire::wipe(list);
        wire::wipe(report);
    }
    {
        // The backup's key derivation takes its 256 MiB, slowly under the sanitizers.
        std::string password = planted[backupPassword].plain();
        std::string backup = pelmora::testing::waitFor(bridge::exportEncryptedBundle(main, password), 300'000);
        wire::wipe(password);
        EXPECT_EQ(backup.rfind("QZVAULT/1 ", 0), 0u);
        wire::wipe(backup);
    }
    pelmora::testing::waitFor(bridge::lockVault(qa));
    // Replies and ports that were handed over are gone once the loop has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    const std::string left = whereAnyLeft(planted);
    EXPECT_TRUE(left.empty()) << left;
}
