// The real bridge client against the real core, found among the symbols of
// this process as the application finds it.
#include "vault_core/assembly/vault_core.h"
#include "test_support.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/bridge_generated/api/watchtower.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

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

namespace {

// Planted values are kept masked, so the test's own needles never sit in
// memory as plain text; each is unmasked only into the request it travels in.
constexpr std::uint8_t kMask = 0xA5;

struct Planted {
    std::string name;
    std::vector<std::uint8_t> masked;

    std::string plain() const
    {
        std::string s(masked.size(), '\0');
        for (std::size_t i = 0; i < masked.size(); ++i)
            s[i] = static_cast<char>(masked[i] ^ kMask);
        return s;
    }
};

// A unique random value with a readable prefix, longer than any short-string
// buffer so a copy is a copy and not the test's own.
Planted plant(std::string name, const char* prefix)
{
    Planted p{std::move(name), {}};
    for (const char* c = prefix; *c; ++c)
        p.masked.push_back(static_cast<std::uint8_t>(*c) ^ kMask);
    std::uint8_t raw[16];
    randombytes_buf(raw, sizeof raw);
    static constexpr char kHex[] = "0123456789abcdef";
    for (const std::uint8_t b : raw) {
        p.masked.push_back(static_cast<std::uint8_t>(kHex[b >> 4]) ^ kMask);
        p.masked.push_back(static_cast<std::uint8_t>(kHex[b & 15]) ^ kMask);
    }
    sodium_memzero(raw, sizeof raw);
    return p;
}

// Where each planted value still occurs in this process's writable memory,
// read through /proc/self/mem (unreadable pages are skipped).
std::vector<std::string> findInWritableMemory(const std::vector<Planted>& planted)
{
    constexpr std::size_t kChunk = 1 << 20;
    auto* buffer = static_cast<std::uint8_t*>(
        ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    const auto bufferAt = reinterpret_cast<std::uintptr_t>(buffer);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> hits;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3 || perms[1] != 'w')
            continue;
        if (begin == bufferAt || line.find("[vvar]") != std::string::npos)
            continue;
        // Thread stacks (the main one and the workers' 8 MiB ones) keep stale
        // frames that no code of ours frees; every other writable mapping,
        // the heaps above all, is read.
        if (line.find("[stack]") != std::string::npos || end - begin == (std::uintptr_t{8} << 20))
            continue;
        // A sanitizer's shadow memory spans terabytes and mirrors no data.
        if (end - begin >= (std::uintptr_t{1} << 30))
            continue;
        // Overlapping reads, so a value across two chunks is still seen.
        for (std::uintptr_t at = begin; at < end; at += kChunk - 64) {
            const std::size_t want = std::min<std::uintptr_t>(kChunk, end - at);
            const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
            if (got <= 0)
                continue;
            for (const Planted& p : planted) {
                const std::uint8_t first = p.masked[0] ^ kMask;
                for (std::size_t i = 0; i + p.masked.size() <= static_cast<std::size_t>(got); ++i) {
                    if (buffer[i] != first)
                        continue;
                    std::size_t k = 1;
                    while (k < p.masked.size() && buffer[i + k] == (p.masked[k] ^ kMask))
                        ++k;
                    if (k == p.masked.size()) {
                        hits.push_back(p.name + " at " + line.substr(0, line.find(' ')));
                    }
                }
            }
            sodium_memzero(buffer, kChunk);
            if (want < kChunk)
                break;
        }
    }
    ::close(mem);
    ::munmap(buffer, kChunk);
    return hits;
}

} // namespace

// After create, read, update, search, list, health scan and lock through the
// real bridge, no planted password or note line is left anywhere in memory.
TEST_F(BridgeIntegrationTest, NothingDecryptedSurvivesALock)
{
    const std::vector<Planted> planted = {
        plant("first password", "pw-one-"),   plant("second password", "pw-two-"),
        plant("new password", "pw-three-"),   plant("note line 1", "note line one "),
        plant("note line 2", "note line two "), plant("new note line", "note line new "),
    };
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

    pelmora::testing::waitFor(bridge::createVault(main, kMaster));
    const auto first = pelmora::testing::waitFor(bridge::createItem(main, login(0, notes({3, 4})), std::nullopt));
    pelmora::testing::waitFor(bridge::createItem(main, login(1, notes({4})), std::nullopt));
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
        EXPECT_EQ(list.size(), 2u);
        EXPECT_EQ(report.findings.size(), 2u) << "both items use a plain http:// address";
        wire::wipe(detail);
        wire::wipe(hits);
        wire::wipe(list);
        wire::wipe(report);
    }
    pelmora::testing::waitFor(bridge::lockVault(qa));
    // Replies and ports that were handed over are gone once the loop has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    EXPECT_THAT(findInWritableMemory(planted), ::testing::IsEmpty());
}
