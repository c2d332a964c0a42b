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

#include <algorithm>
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
    std::size_t terminator = 1; // bytes of a string's terminating zero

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

// A random password of `length` characters, short enough to sit inside a
// string object rather than on the heap: letters and digits, except that a
// one-character password is a four-byte character (outside the basic plane)
// so that the scan can tell it from other bytes.
Planted plantShort(std::size_t length)
{
    Planted p{std::to_string(length) + "-character password", {}};
    std::uint8_t raw[16];
    randombytes_buf(raw, sizeof raw);
    if (length == 1) {
        const std::uint32_t wide = 0x20000 + (raw[0] | (raw[1] << 8)) % 0xA6D0; // a CJK ideograph
        for (const std::uint32_t b : {0xF0 | (wide >> 18), 0x80 | ((wide >> 12) & 0x3F), 0x80 | ((wide >> 6) & 0x3F),
                                      0x80 | (wide & 0x3F)})
            p.masked.push_back(static_cast<std::uint8_t>(b) ^ kMask);
    } else {
        static constexpr char kAlnum[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        for (std::size_t i = 0; i < length; ++i)
            p.masked.push_back(static_cast<std::uint8_t>(kAlnum[raw[i] % (sizeof kAlnum - 1)]) ^ kMask);
    }
    sodium_memzero(raw, sizeof raw);
    return p;
}

// The UTF-16 (little-endian) form of a planted value, masked the same way.
Planted asUtf16(const Planted& p)
{
    Planted out{p.name + " (UTF-16)", {}, 2};
    const auto unit = [&](std::uint32_t u) {
        out.masked.push_back(static_cast<std::uint8_t>(u & 0xFF) ^ kMask);
        out.masked.push_back(static_cast<std::uint8_t>(u >> 8) ^ kMask);
    };
    for (std::size_t i = 0; i < p.masked.size();) {
        const std::uint8_t lead = p.masked[i] ^ kMask;
        if (lead < 0x80) {
            unit(lead);
            i += 1;
            continue;
        }
        std::uint32_t c = lead & 0x07; // only four-byte characters are planted
        for (std::size_t k = 1; k < 4; ++k)
            c = (c << 6) | ((p.masked[i + k] ^ kMask) & 0x3F);
        c -= 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
        i += 4;
    }
    return out;
}

// Where each planted value still occurs in this process's writable memory,
// read through /proc/self/mem (unreadable pages are skipped). A value under
// eight bytes counts only where a string keeps its text: at an 8-byte
// boundary and followed by a terminating zero (a short-string buffer or a
// heap block's start); anywhere else four bytes could match by chance.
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
        // Overlapping reads, so a value across two chunks is still seen
        // (mappings and chunk starts are 8-byte aligned, so offsets are too).
        for (std::uintptr_t at = begin; at < end; at += kChunk - 64) {
            const std::size_t want = std::min<std::uintptr_t>(kChunk, end - at);
            const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
            if (got <= 0)
                continue;
            for (const Planted& p : planted) {
                const std::uint8_t first = p.masked[0] ^ kMask;
                const bool asString = p.masked.size() < 8;
                const std::size_t step = asString ? 8 : 1;
                const std::size_t span = p.masked.size() + (asString ? p.terminator : 0);
                for (std::size_t i = 0; i + span <= static_cast<std::size_t>(got); i += step) {
                    if (buffer[i] != first)
                        continue;
                    std::size_t k = 1;
                    while (k < p.masked.size() && buffer[i + k] == (p.masked[k] ^ kMask))
                        ++k;
                    if (k != p.masked.size())
                        continue;
                    if (asString && std::any_of(buffer + i + k, buffer + i + span, [](std::uint8_t b) { return b != 0; }))
                        continue;
                    char where[32];
                    std::snprintf(where, sizeof where, " at %#lx in ", static_cast<unsigned long>(at + i));
                    hits.push_back(p.name + where + line.substr(0, line.find(' ')));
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
// real bridge, no planted password or note line is left anywhere in memory,
// as UTF-8 or as UTF-16. Passwords of 1 to 15 bytes fit a string's inline
// buffer, which is not freed (and so not wiped by an allocator) on its own.
TEST_F(BridgeIntegrationTest, NothingDecryptedSurvivesALock)
{
    std::vector<Planted> planted = {
        plant("first password", "pw-one-"),   plant("second password", "pw-two-"),
        plant("new password", "pw-three-"),   plant("note line 1", "note line one "),
        plant("note line 2", "note line two "), plant("new note line", "note line new "),
    };
    constexpr int kFirstShort = 6;
    for (const std::size_t length : {1, 8, 13, 15})
        planted.push_back(plantShort(length));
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
    for (int i = kFirstShort; i < static_cast<int>(planted.size()); ++i) {
        std::string pw = planted[i].plain();
        auto in = input("Short " + std::to_string(i),
                        Body::Login{"short-user", pw, {{"https://short.example", {}}}, std::nullopt, std::nullopt});
        wire::wipe(pw);
        const auto created = pelmora::testing::waitFor(bridge::createItem(main, std::move(in), std::nullopt));
        auto detail = pelmora::testing::waitFor(bridge::getItem(qa, created.id, created.vaultId));
        EXPECT_EQ(detail.summary.title, "Short " + std::to_string(i));
        wire::wipe(detail);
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
        EXPECT_EQ(list.size(), planted.size() - kFirstShort + 2);
        EXPECT_EQ(std::count_if(report.findings.begin(), report.findings.end(),
                                [](const auto& f) { return f.kindCode == "insecure_website"; }),
                  2)
            << "both planted sites use a plain http:// address";
        wire::wipe(detail);
        wire::wipe(hits);
        wire::wipe(list);
        wire::wipe(report);
    }
    pelmora::testing::waitFor(bridge::lockVault(qa));
    // Replies and ports that were handed over are gone once the loop has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    const std::size_t utf8Count = planted.size();
    for (std::size_t i = 0; i < utf8Count; ++i)
        planted.push_back(asUtf16(planted[i]));
    EXPECT_THAT(findInWritableMemory(planted), ::testing::IsEmpty());
}
