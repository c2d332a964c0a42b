#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/content_codec.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/sqlite.h"
#include "vault_core/storage/vault_db.h"
#include "vault_core/storage/vault_db_internal.h"
#include "vault_core/tests/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <tuple>

using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace wire = pelmora::wire;

namespace {

mode_t modeOf(const std::filesystem::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

ItemMeta meta(std::string title)
{
    ItemMeta m;
    m.kind = "login";
    m.title = std::move(title);
    m.tags = {"work", "ai-readable"};
    m.host = "example.com";
    m.security = {true, false, true, false};
    m.searchText = "alice example.com";
    return m;
}

// A vault file with its key installed, as the session opens it.
class VaultDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.path() / "vaults" / "v1.db";
        VaultDb::create(path, "v1", vaultKey, aead::wrapKey(kek, vaultKey, "ad"), 1000);
        reopen();
    }

    void reopen()
    {
        db.reset();
        db = std::make_unique<VaultDb>(path, "v1");
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        db->checkIntegrity();
    }

    // Runs a statement on the file behind the store's back, as damage would.
    void tamper(const char* sql)
    {
        sql::Database raw(path, false);
        raw.exec(sql);
    }

    TempDir dir;
    SecureKey kek = SecureKey::random();
    SecureKey vaultKey = SecureKey::random();
    std::filesystem::path path;
    std::unique_ptr<VaultDb> db;
};

} // namespace

TEST(FilesTest, IdsOutsideTheAlphabetAreRefused)
{
    struct Case {
        const char* id;
        bool valid;
    };
    const Case cases[] = {
        {"default", true},      {"v_123-ABC", true},        {"", false},         {"../etc", false},
        {"a/b", false},         {"a b", false},             {"naïve", false},    {".", false},
        {"x\n", false},         {"%2e%2e", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::isValidId(c.id), c.valid) << c.id;
    EXPECT_TRUE(files::isValidId(std::string(64, 'a')));
    EXPECT_FALSE(files::isValidId(std::string(65, 'a')));
}

TEST(FilesTest, AtomicWritesArePrivate)
{
    TempDir dir;
    const auto sub = dir.path() / "nested" / "dir";
    files::ensurePrivateDirectory(sub);
    files::writeFileAtomic(sub / "f.json", "one");
    files::writeFileAtomic(sub / "f.json", "two");
    EXPECT_EQ(files::readFile(sub / "f.json").value(), "two");
    EXPECT_EQ(modeOf(sub), 0700u);
    EXPECT_EQ(modeOf(sub / "f.json"), 0600u);
    EXPECT_FALSE(std::filesystem::exists(sub / "f.json.tmp"));
    EXPECT_FALSE(files::readFile(sub / "missing").has_value());
}

TEST(ItemMetaTest, RoundTripsAndRejectsTruncation)
{
    ItemMeta m = meta("标题 title");
    m.subtitle = "sub";
    m.favorite = true;
    const std::string bytes = serializeMeta(m);
    const ItemMeta back = parseMeta(bytes);
    EXPECT_EQ(back.title, m.title);
    EXPECT_EQ(back.subtitle, m.subtitle);
    EXPECT_EQ(back.tags, m.tags);
    EXPECT_EQ(back.security, m.security);
    EXPECT_TRUE(back.favorite);
    EXPECT_CORE_ERROR(parseMeta(bytes.substr(0, bytes.size() - 3)), Corrupted);
    EXPECT_CORE_ERROR(parseMeta(std::string("\x09", 1) + bytes.substr(1)), UnsupportedSchema);
}

namespace {

// Content as the item mapping writes it: format byte, body, custom fields.
std::string mapped(const wire::ItemBodyDto& body, const std::vector<wire::CustomFieldDto>& fields = {})
{
    return content_codec::encodeMapped(body, fields).str();
}

struct ContentCase {
    const char* name;
    std::string content;
    bool packs; // stored shorter than given
};

std::vector<ContentCase> contentCases()
{
    using Body = wire::ItemBodyDto;
    const std::string login = mapped(
        Body::Login{"alice@example.com", "correct-horse-7919",
                    {{"https://site.example.com/login", wire::UrlMatchModeDto::host}, {"https://b.example", {}}},
                    std::nullopt, "notes 备注"},
        {{"Recovery email", "backup@example.org", "text", 0}, {"pin", "1234", "hidden", 1}});
    const std::string card = mapped(Body::CreditCard{"A B", "4111111111111111", std::uint8_t{12},
                                                     std::uint16_t{65535}, "123", std::nullopt, std::nullopt,
                                                     std::nullopt, ""});
    std::string longNote(70'000, 'n'); // a length of three varint bytes
    return {
        {"login with fields", login, true},
        {"card at the edges of its numbers", card, true},
        {"empty note", mapped(Body::SecureNote{""}), true},
        {"long note", mapped(Body::SecureNote{longNote}), true},
        {"empty", "", false},
        {"opaque text", "content", false},
        {"opaque, starting as a packed form would", std::string("\x02\x00\x01", 3), false},
        {"opaque, starting as a kept form would", std::string("\x00" "abc", 4), false},
        {"mapped, one byte over", login + "x", false},
        {"mapped, cut short", login.substr(0, login.size() - 1), false},
        // A presence byte of 2 reads as present but would not be written back as 2.
        {"mapped, not as the mapping writes it", [&] {
             std::string odd = login;
             odd[5] = '\x02'; // the user name's presence byte: reads as present, written back as 1
             return odd;
         }(),
         false},
    };
}

// The search text the item mapping makes for contentCases()' login: every
// searchable text of it, folded, one space apart.
const std::string kLoginSearch = "alice@example.com https://site.example.com/login https://b.example notes 备注 "
                                 "recovery email backup@example.org";

} // namespace

// The store keeps content packed where it reads back byte for byte and as
// given otherwise; either way exactly the given bytes come back, whether or
// not the search text holds some of its texts.
TEST(ContentCodecTest, GivesBackExactlyWhatItWasGiven)
{
    for (const std::string& search : {std::string(), kLoginSearch}) {
        for (const ContentCase& c : contentCases()) {
            SCOPED_TRACE(std::string(c.name) + " / search text: " + search);
            const SecretBytes stored = content_codec::pack(c.content, search);
            EXPECT_EQ(content_codec::unpack(stored.str(), search, "item x").str(), c.content);
            if (c.packs)
                EXPECT_LT(stored.size(), c.content.size());
            else
                EXPECT_EQ(stored.size(), c.content.size() + 1);
        }
    }
}

// A text the search text holds as whole words is stored once: the login's
// user name, URLs, notes and field value become references, so its content
// shrinks by about their length; its password, its field label (folded there)
// and a text that is only part of a word stay written out.
TEST(ContentCodecTest, TextsTheSearchTextHoldsAreStoredOnce)
{
    const std::string login = contentCases()[0].content;
    const std::size_t alone = content_codec::pack(login, "").size();
    const std::size_t withSearch = content_codec::pack(login, kLoginSearch).size();
    std::size_t named = 0;
    for (const std::string_view text :
         {"alice@example.com", "https://site.example.com/login", "https://b.example", "notes 备注", "backup@example.org"})
        named += text.size();
    // Each reference costs two or three bytes where the text's length cost one.
    EXPECT_GE(alone - withSearch, named - 2 * 5);
    EXPECT_LE(alone - withSearch, named);

    const struct {
        const char* what;
        std::string search;
        bool shared;
    } cases[] = {
        {"whole text", "alice@example.com", true},
        {"among words", "mail alice@example.com work", true},
        {"inside a word", "xalice@example.com", false},
        {"cut short", "alice@example.co", false},
        {"other case", "Alice@example.com", false},
    };
    const std::string note = mapped(wire::ItemBodyDto::Login{"alice@example.com", "pw", {}, std::nullopt, ""});
    const std::size_t written = content_codec::pack(note, "").size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SecretBytes stored = content_codec::pack(note, c.search);
        EXPECT_EQ(stored.size() < written, c.shared);
        EXPECT_EQ(content_codec::unpack(stored.str(), c.search, "item x").str(), note);
    }
}

// A secret is written out even where the search text holds its words (a
// password the same as the user name, a PIN the same as the notes), so its
// stored size never depends on the item's other texts: each content stores
// to the same size as with a secret of the same length that appears nowhere.
TEST(ContentCodecTest, ASecretIsNeverStoredAsAReference)
{
    using Body = wire::ItemBodyDto;
    const std::string shared = "alice@example.com";
    const std::string other = "zzzzz@example.com";
    const struct {
        const char* what;
        std::function<std::string(const std::string& secret)> content;
    } cases[] = {
        {"login password", [&](const std::string& p) { return mapped(Body::Login{shared, p, {}, std::nullopt, ""}); }},
        {"login one-time code secret",
         [&](const std::string& p) { return mapped(Body::Login{shared, "pw", {}, p, ""}); }},
        {"card number", [&](const std::string& p) {
             return mapped(Body::CreditCard{std::nullopt, p, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, shared});
         }},
        {"wi-fi password", [&](const std::string& p) { return mapped(Body::Wifi{shared, p, std::nullopt}); }},
        {"hidden field", [&](const std::string& p) {
             return mapped(Body::SecureNote{shared}, {{"Door code", p, "hidden", 0}});
         }},
        {"text field labelled as a secret", [&](const std::string& p) {
             return mapped(Body::SecureNote{shared}, {{"pin", p, "text", 0}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string same = c.content(shared);
        const SecretBytes stored = content_codec::pack(same, shared);
        EXPECT_EQ(stored.size(), content_codec::pack(c.content(other), shared).size());
        EXPECT_EQ(content_codec::unpack(stored.str(), shared, "item x").str(), same);
    }
}

// A stored form cut anywhere, or with a byte no writer puts there, or naming
// words the search text does not hold, is corrupted; it is never read past
// its end (the sanitizers watch). Format 4's form (no references) still reads.
TEST(ContentCodecTest, ADamagedFormIsCorrupted)
{
    for (const ContentCase& c : contentCases()) {
        if (!c.packs)
            continue;
        SCOPED_TRACE(c.name);
        const std::string stored = content_codec::pack(c.content, kLoginSearch).str();
        for (std::size_t n = 0; n < stored.size(); n += (n < 64 ? 1 : 997)) {
            SCOPED_TRACE(n);
            EXPECT_CORE_ERROR(content_codec::unpack(stored.substr(0, n), kLoginSearch, "item x"), Corrupted);
        }
        EXPECT_CORE_ERROR(content_codec::unpack(stored + '\0', kLoginSearch, "item x"), Corrupted);
    }
    // A login whose user name and notes stand in the search text "ab cdef ghij".
    const std::string search = "ab cdef ghij";
    const std::string login = mapped(wire::ItemBodyDto::Login{"cdef", "pw", {}, std::nullopt, "cdef ghij"});
    // form, alternative, user name (present, at 3, 4 long), password (present,
    // 2 long, written out), no URLs, no totp, notes (present, at 3, 9 long),
    // no custom fields
    const std::string packed("\x03\x00\x01\x07\x04\x01\x04pw\x00\x00\x01\x07\x09\x00", 15);
    ASSERT_EQ(content_codec::pack(login, search).str(), packed);
    const auto with = [&](std::size_t at, std::string_view bytes) {
        std::string s = packed;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    const struct {
        const char* what;
        std::string stored;
        std::string search;
    } damaged[] = {
        {"unknown form", with(0, "\x07"), search},
        {"alternative out of range", with(1, "\x7f"), search},
        {"literal length past the end", with(6, "\x1e"), search},
        {"length spelt long", std::string("\x03\x00\x01\x87\x00\x04\x01\x04pw\x00\x00\x01\x07\x09\x00", 16),
         search},
        {"presence byte of 2", with(2, "\x02"), search},
        {"reference past the search text", with(3, "\x1b"), search},
        {"reference running past its end", with(4, "\x0a"), search},
        {"reference to part of a word", with(3, "\x09"), search},
        {"reference ending inside a word", with(4, "\x06"), search},
        {"reference shorter than any written", with(3, "\x01\x02"), search},
        {"reference with no search text", packed, ""},
        {"field count past the end", with(14, "\x05"), search},
        // Format 4's form has no references: the same bytes read as lengths.
        {"references in format 4's form", with(0, "\x02"), search},
        {"format 4: length past the end", std::string("\x02\x02\x09" "abc" "\x00", 7), search},
        {"format 4: length beyond 64 bits",
         std::string("\x02\x02\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 12), search},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        EXPECT_CORE_ERROR(content_codec::unpack(d.stored, d.search, "item x"), Corrupted);
    }
    // What format 4 wrote still reads.
    EXPECT_EQ(content_codec::unpack(std::string("\x02\x02\x03" "abc" "\x00", 7), "", "item x").str(),
              mapped(wire::ItemBodyDto::SecureNote{"abc"}));
}

// The store's item record: every field reads back, whichever are set, and a
// record cut short or carrying flags no writer sets is corrupted.
TEST(ItemMetaTest, CompactRecordsReadBackAndRefuseDamage)
{
    ItemMeta full = meta("标题 title");
    full.subtitle = "";
    full.favorite = true;
    full.watchtowerIgnored = true;
    full.twoFactorAvailable = true;
    full.security = {false, true, false, true};
    full.searchText = std::string(300, 's');
    ItemMeta bare;
    bare.kind = "password";
    for (const ItemMeta* m : {&full, &bare}) {
        SCOPED_TRACE(m->title);
        const SecretBytes compact = vaultdb::compactMeta(*m);
        EXPECT_LT(compact.size(), serializeMeta(*m).size());
        const SecretBytes forms[] = {vaultdb::compactMeta(*m), vaultdb::packMeta(*m)};
        for (const SecretBytes& stored : forms) {
            const ItemMeta back = vaultdb::unpackMeta(stored.str());
            EXPECT_EQ(back.kind, m->kind);
            EXPECT_EQ(back.title, m->title);
            EXPECT_EQ(back.subtitle, m->subtitle);
            EXPECT_EQ(back.favorite, m->favorite);
            EXPECT_EQ(back.watchtowerIgnored, m->watchtowerIgnored);
            EXPECT_EQ(back.tags, m->tags);
            EXPECT_EQ(back.host, m->host);
            EXPECT_EQ(back.twoFactorAvailable, m->twoFactorAvailable);
            EXPECT_EQ(back.security, m->security);
            EXPECT_EQ(back.searchText, m->searchText);
            for (std::size_t n = 0; n < stored.size(); ++n) {
                SCOPED_TRACE(n);
                EXPECT_CORE_ERROR(vaultdb::unpackMeta(stored.str().substr(0, n)), Corrupted);
            }
        }
        EXPECT_CORE_ERROR(parseMeta(compact.str() + '\0'), Corrupted);
        std::string flagged = compact.str();
        flagged[1] = '\x80'; // flags continue into a bit no writer sets
        flagged.insert(2, 1, '\x04');
        EXPECT_CORE_ERROR(parseMeta(flagged), Corrupted);
    }
}

TEST_F(VaultDbTest, FilesArePrivateAndWal)
{
    db->create(meta("a"), "content", 5);
    EXPECT_EQ(modeOf(dir.path() / "vaults"), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_TRUE(std::filesystem::exists(path.string() + "-wal"));
    EXPECT_EQ(modeOf(path.string() + "-wal"), 0600u);
}

// New files take large pages: with 4 KiB ones about a tenth of the item
// pages stayed unused. The size can only be set before the file is in WAL mode.
TEST_F(VaultDbTest, NewFilesUseLargePages)
{
    db->create(meta("a"), "content", 5);
    sql::Database raw(path, false);
    auto s = raw.prepare("PRAGMA page_size");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.int64(0), 16384);
}

TEST_F(VaultDbTest, CreateGetAndList)
{
    const ItemHeader h = db->create(meta("first"), "secret body", 42);
    EXPECT_EQ(h.version, 1u);
    EXPECT_TRUE(files::isValidId(h.id));
    const ItemFull f = db->get(h.id);
    EXPECT_EQ(f.content.str(), "secret body");
    EXPECT_EQ(f.header.meta.title, "first");
    EXPECT_EQ(f.header.createdAt, 42);
    const ItemHeader second = db->create(meta("second"), "", 43);
    // Rows come in the order of their ids.
    const auto list = db->listHeaders();
    ASSERT_EQ(list.size(), 2u);
    const bool firstLeads = h.id < second.id;
    EXPECT_EQ(list[0].meta.title, firstLeads ? "first" : "second");
    EXPECT_EQ(list[1].meta.title, firstLeads ? "second" : "first");
    EXPECT_CORE_ERROR(db->get("nope"), NotFound);
}

TEST_F(VaultDbTest, ForEachItemReadsEveryItemWithItsContentInOrder)
{
    const ItemHeader a = db->create(meta("first"), "body a", 1);
    const ItemHeader b = db->create(meta("second"), "", 2);
    db->mutate(b.id, std::nullopt, 3, std::nullopt, [](ItemHeader& h, SecretBytes& content) {
        h.deletedAt = 3;
        content.str() = "body b2";
        return true;
    });
    std::vector<std::tuple<std::string, std::uint32_t, std::string, std::optional<std::int64_t>>> seen;
    db->forEachItem([&](ItemFull& f) {
        seen.emplace_back(f.header.id, f.header.version, f.content.str(), f.header.deletedAt);
    });
    using Row = decltype(seen)::value_type;
    std::vector<Row> expected{{a.id, 1u, "body a", std::nullopt}, {b.id, 2u, "body b2", 3}};
    std::sort(expected.begin(), expected.end()); // in the order of the ids
    EXPECT_EQ(seen, expected);

    // A row whose content does not open costs only its item.
    tamper(("UPDATE items SET content = zeroblob(60) WHERE id = '" + b.id + "'").c_str());
    seen.clear();
    db->forEachItem([&](ItemFull& f) {
        seen.emplace_back(f.header.id, f.header.version, f.content.str(), f.header.deletedAt);
    });
    EXPECT_EQ(seen, (std::vector<Row>{{a.id, 1u, "body a", std::nullopt}}));
    EXPECT_TRUE(db->damagedItems().count(b.id));
    db->wipeKey();
    EXPECT_CORE_ERROR(db->forEachItem([](ItemFull&) {}), NotUnlocked);
}

TEST_F(VaultDbTest, VersionedMutationsRaiseByOneAndConflict)
{
    const ItemHeader h = db->create(meta("t"), "v1", 1);
    const auto setTitle = [](std::string t) {
        return [t](ItemHeader& hh, SecretBytes&) {
            hh.meta.title = t;
            return true;
        };
    };
    EXPECT_EQ(db->mutate(h.id, 1u, 2, std::nullopt, setTitle("a")).version, 2u);
    try {
        db->mutate(h.id, 1u, 3, std::nullopt, setTitle("b"));
        ADD_FAILURE() << "stale version accepted";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::VersionConflict);
        EXPECT_EQ(e.stored(), 2u);
        EXPECT_EQ(e.expected(), 1u);
    }
    const ItemFull f = db->get(h.id);
    EXPECT_EQ(f.header.meta.title, "a");
    EXPECT_EQ(f.header.version, 2u);
    EXPECT_EQ(f.header.updatedAt, 2);
    // A use is recorded without a new version.
    db->setLastUsed(h.id, 99);
    EXPECT_EQ(db->get(h.id).header.version, 2u);
    EXPECT_EQ(db->get(h.id).header.lastUsedAt, 99);
}

TEST_F(VaultDbTest, HistoryKeepsReplacedContent)
{
    const ItemHeader h = db->create(meta("t"), "old body", 10);
    db->mutate(h.id, 1u, 20, std::string("update"), [](ItemHeader&, SecretBytes& c) {
        c.str() = "new body";
        return true;
    });
    const auto hist = db->listHistory(h.id);
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0].version, 1u);
    EXPECT_EQ(hist[0].savedAt, 10);
    EXPECT_EQ(hist[0].reason, "update");
    EXPECT_EQ(db->getHistory(h.id, 1).content.str(), "old body");
    EXPECT_EQ(db->get(h.id).content.str(), "new body");
    EXPECT_CORE_ERROR(db->getHistory(h.id, 2), NotFound);
}

TEST_F(VaultDbTest, HistoryIsPruned)
{
    const ItemHeader h = db->create(meta("t"), "0", 1);
    for (std::uint32_t v = 1; v <= VaultDb::kHistoryKept + 5; ++v)
        db->mutate(h.id, v, v + 1, std::string("update"), [](ItemHeader&, SecretBytes&) { return true; });
    const auto hist = db->listHistory(h.id);
    ASSERT_EQ(hist.size(), VaultDb::kHistoryKept);
    EXPECT_EQ(hist.front().version, VaultDb::kHistoryKept + 5);
}

TEST_F(VaultDbTest, DamagedOrMovedBlobsAreCorrupted)
{
    const ItemHeader a = db->create(meta("a"), "A", 1);
    const ItemHeader b = db->create(meta("b"), "B", 1);
    // Swapping sealed content between rows must not pass: blobs are bound to their item.
    tamper(("UPDATE items SET content = (SELECT content FROM items WHERE id = '" + a.id + "') WHERE id = '" + b.id
            + "'")
               .c_str());
    EXPECT_CORE_ERROR(db->get(b.id), Corrupted);
    // Anything in the row's record column, which keeps none: records are in the manifest's blocks.
    // It costs that item alone: the list goes on without it and names it damaged.
    tamper(("UPDATE items SET meta = zeroblob(40) WHERE id = '" + a.id + "'").c_str());
    EXPECT_CORE_ERROR(db->get(a.id), Corrupted);
    const auto listed = db->listHeaders();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, b.id);
    EXPECT_TRUE(db->damagedItems().count(a.id));
    // A version raised by hand no longer matches the sealed blobs.
    tamper(("UPDATE items SET version = 7 WHERE id = '" + b.id + "'").c_str());
    EXPECT_CORE_ERROR(db->get(b.id), Corrupted);
}

TEST_F(VaultDbTest, AttachmentsRoundTripAndLeaveWithTheirItem)
{
    const ItemHeader h = db->create(meta("t"), "x", 1);
    std::string data(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31);
    const AttachmentInfo a = db->addAttachment(h.id, "scan.pdf", "application/pdf", data, 5);
    EXPECT_EQ(a.size, static_cast<std::int64_t>(data.size()));
    const auto list = db->listAttachments(h.id);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fileName, "scan.pdf");
    EXPECT_EQ(list[0].mimeType, "application/pdf");
    EXPECT_EQ(db->readAttachment(h.id, a.id).str(), data);
    EXPECT_CORE_ERROR(db->readAttachment("other", a.id), NotFound);
    EXPECT_CORE_ERROR(db->addAttachment("missing", "f", "t", "d", 1), NotFound);
    db->erase(h.id);
    EXPECT_CORE_ERROR(db->readAttachment(h.id, a.id), NotFound);
}

TEST(AeadTest, AssociatedDataJoinsItsPartsWithNul)
{
    using namespace std::string_literals;
    EXPECT_EQ(aead::withNul({"one"}), "one");
    EXPECT_EQ(aead::withNul({"a", "b"}), "a\0b"s);
    EXPECT_EQ(aead::withNul({"a", "", "b"}), "a\0\0b"s);
    EXPECT_EQ(aead::withNul({"", "x"}), "\0x"s);
    EXPECT_EQ(aead::withNul({"x", ""}), "x\0"s);
}

namespace {

// A vault file of format 1 as that format wrote it: every blob bound to
// (vault, item, version, role) alone, saved versions under the live roles, no
// manifest.
void writeFormat1(const std::filesystem::path& path, const SecureKey& key)
{
    const auto ad = [](std::initializer_list<std::string> parts) {
        std::string out;
        for (const auto& p : parts)
            out += p + '\0';
        out.pop_back();
        return out;
    };
    sql::Database raw(path, false);
    raw.exec("DELETE FROM manifest; DELETE FROM vault_meta WHERE key = 'manifest';"
             "UPDATE vault_meta SET value = 1 WHERE key = 'format'");
    ItemMeta m = meta("old item");
    ItemMeta m1 = meta("old item, first version");
    auto item = raw.prepare("INSERT INTO items(id, version, created_at, updated_at, last_used_at, archived_at, "
                            "deleted_at, meta, content) VALUES('old', 2, 10, 20, 25, NULL, 30, ?, ?)");
    item.bindBlob(1, aead::seal(key, serializeMeta(m), ad({"pelmora/item/v1", "v1", "old", "2", "meta"})))
        .bindBlob(2, aead::seal(key, "content two", ad({"pelmora/item/v1", "v1", "old", "2", "content"})))
        .run();
    auto hist = raw.prepare("INSERT INTO history(item_id, version, saved_at, created_at, reason, meta, content) "
                            "VALUES('old', 1, 10, 10, 'update', ?, ?)");
    hist.bindBlob(1, aead::seal(key, serializeMeta(m1), ad({"pelmora/item/v1", "v1", "old", "1", "meta"})))
        .bindBlob(2, aead::seal(key, "content one", ad({"pelmora/item/v1", "v1", "old", "1", "content"})))
        .run();
    auto conflict = raw.prepare("INSERT INTO conflicts(item_id, version, found_at, meta, content) "
                                "VALUES('old', 3, 40, ?, ?)");
    conflict.bindBlob(1, aead::seal(key, serializeMeta(m), ad({"pelmora/item/v1", "v1", "old", "3", "conflict-meta"})))
        .bindBlob(2, aead::seal(key, "theirs", ad({"pelmora/item/v1", "v1", "old", "3", "conflict-content"})))
        .run();
    std::string attMeta;
    {
        // file name, MIME type, size: the attachment record's layout
        const auto str = [&](std::string_view s) {
            const auto n = static_cast<std::uint32_t>(s.size());
            for (int i = 0; i < 4; ++i)
                attMeta.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
            attMeta.append(s);
        };
        str("f.txt");
        str("text/plain");
        attMeta.append(std::string("\x04\0\0\0\0\0\0\0", 8));
    }
    auto att = raw.prepare("INSERT INTO attachments(id, item_id, created_at, meta, data) VALUES('att', 'old', 50, ?, ?)");
    att.bindBlob(1, aead::seal(key, attMeta, ad({"pelmora/attachment/v1", "v1", "old", "att", "meta"})))
        .bindBlob(2, aead::seal(key, "file", ad({"pelmora/attachment/v1", "v1", "old", "att", "data"})))
        .run();
}

} // namespace

// An older vault file opens, is rewritten in the current format in one go
// and loses nothing: the item with its state, its saved version with reason
// and time, the conflicting copy and the attachment.
TEST_F(VaultDbTest, Format1FilesAreMigratedOnOpenLosingNothing)
{
    db.reset();
    writeFormat1(path, vaultKey);
    reopen();

    const ItemFull item = db->get("old");
    EXPECT_EQ(item.header.version, 2u);
    EXPECT_EQ(item.header.meta.title, "old item");
    EXPECT_EQ(item.content.str(), "content two");
    EXPECT_EQ(item.header.createdAt, 10);
    EXPECT_EQ(item.header.updatedAt, 20);
    EXPECT_EQ(item.header.lastUsedAt, 25);
    EXPECT_EQ(item.header.deletedAt, 30);
    const auto history = db->listHistory("old");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].reason, "update");
    EXPECT_EQ(history[0].savedAt, 10);
    const ItemFull first = db->getHistory("old", 1);
    EXPECT_EQ(first.content.str(), "content one");
    EXPECT_EQ(first.header.meta.title, "old item, first version");
    EXPECT_EQ(db->getConflict("old", 3).content.str(), "theirs");
    const auto attachments = db->listAttachments("old");
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].fileName, "f.txt");
    EXPECT_EQ(attachments[0].size, 4);
    EXPECT_EQ(db->readAttachment("old", "att").str(), "file");

    // Written in the current format: the file now opens as one, with a manifest.
    {
        sql::Database raw(path, false);
        auto format = raw.prepare("SELECT value FROM vault_meta WHERE key = 'format'");
        ASSERT_TRUE(format.step());
        EXPECT_EQ(format.int64(0), VaultDb::kFormat);
    }
    reopen();
    EXPECT_EQ(db->get("old").content.str(), "content two");
    EXPECT_EQ(db->getHistory("old", 1).content.str(), "content one");
}

// A format-1 file that was already damaged is not laundered into the new
// format: the migration fails as a whole and the file stays as it was.
TEST_F(VaultDbTest, ADamagedFormat1FileIsNotMigrated)
{
    db.reset();
    writeFormat1(path, vaultKey);
    tamper("UPDATE history SET meta = zeroblob(60)");
    db = std::make_unique<VaultDb>(path, "v1");
    db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
    EXPECT_CORE_ERROR(db->checkIntegrity(), Corrupted);
    sql::Database raw(path, false);
    auto format = raw.prepare("SELECT value FROM vault_meta WHERE key = 'format'");
    ASSERT_TRUE(format.step());
    EXPECT_EQ(format.int64(0), 1);
}

TEST_F(VaultDbTest, PurgeErasesOnlyOldTrash)
{
    const ItemHeader old = db->create(meta("old"), "x", 1);
    const ItemHeader recent = db->create(meta("recent"), "x", 1);
    const ItemHeader live = db->create(meta("live"), "x", 1);
    const auto trashAt = [](std::int64_t t) {
        return [t](ItemHeader& h, SecretBytes&) {
            h.deletedAt = t;
            return true;
        };
    };
    db->mutate(old.id, std::nullopt, 2, std::nullopt, trashAt(100));
    db->mutate(recent.id, std::nullopt, 2, std::nullopt, trashAt(500));
    EXPECT_EQ(db->purgeTrash(300), 1u);
    EXPECT_CORE_ERROR(db->get(old.id), NotFound);
    EXPECT_NO_THROW(db->get(recent.id));
    EXPECT_NO_THROW(db->get(live.id));
    const VaultCounts c = db->counts();
    EXPECT_EQ(c.live, 1u);
    EXPECT_EQ(c.trashed, 1u);
}

TEST_F(VaultDbTest, WithoutKeyNothingOpens)
{
    const ItemHeader h = db->create(meta("t"), "x", 1);
    db->wipeKey();
    EXPECT_CORE_ERROR(db->get(h.id), NotUnlocked);
    EXPECT_CORE_ERROR(db->listHeaders(), NotUnlocked);
}

// Reads run beside each other and beside writes: each returns its own item,
// its content and attachments matching the version it read, and none is
// taken for damage (its row and the manifest always agree).
TEST_F(VaultDbTest, ConcurrentReadsBesideWritesReturnTheirOwnItems)
{
    std::vector<ItemHeader> items;
    for (int i = 0; i < 12; ++i)
        items.push_back(db->create(meta("item " + std::to_string(i)), "v1 body " + std::to_string(i), 1));
    db->addAttachment(items[3].id, "a.txt", "text/plain", "data", 2);
    const std::string& moving = items[5].id;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int v = 2; v <= 60; ++v)
            db->mutate(moving, std::nullopt, v, std::nullopt, [&](ItemHeader&, SecretBytes& content) {
                content.str() = "v" + std::to_string(v) + " body 5";
                return true;
            });
        writing = false;
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int n = 0; n < 150 || writing; ++n) {
                const std::size_t i = static_cast<std::size_t>((n + t) % 12);
                std::vector<AttachmentInfo> atts;
                try {
                    const ItemFull f = db->get(items[i].id, &atts);
                    const bool right = f.header.id == items[i].id && f.header.meta.title == "item " + std::to_string(i)
                        && f.content.str() == "v" + std::to_string(f.header.version) + " body " + std::to_string(i)
                        && atts.size() == (i == 3 ? 1u : 0u);
                    wrong += right ? 0 : 1;
                } catch (const CoreError&) {
                    ++wrong;
                }
            }
        });
    writer.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(db->get(moving).header.version, 60u);
}

// A key wipe racing reads: each read returns its own item or fails as not
// unlocked, and once the wipe returned no read succeeds.
TEST_F(VaultDbTest, ReadsRacingAKeyWipeFailCleanly)
{
    std::vector<ItemHeader> items;
    for (int i = 0; i < 8; ++i)
        items.push_back(db->create(meta("item " + std::to_string(i)), "body " + std::to_string(i), 1));
    std::atomic<bool> wiped{false};
    std::atomic<int> readsBeforeWipe{0}, wrong{0}, readAfterWipe{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int n = 0;; ++n) {
                const std::size_t i = static_cast<std::size_t>((n + t) % 8);
                const bool after = wiped;
                try {
                    const ItemFull f = db->get(items[i].id);
                    wrong += f.content.str() == "body " + std::to_string(i) ? 0 : 1;
                    readAfterWipe += after ? 1 : 0;
                    ++readsBeforeWipe;
                } catch (const CoreError& e) {
                    wrong += e.kind() == CoreError::Kind::NotUnlocked ? 0 : 1;
                    if (after)
                        return;
                }
            }
        });
    while (readsBeforeWipe < 200)
        std::this_thread::yield();
    db->wipeKey();
    wiped = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(readAfterWipe.load(), 0);
}

// A kept statement in use is not handed out twice, and comes back reset with
// its values unbound.
TEST(SqliteTest, CachedStatementsNestAndComeBackUnbound)
{
    TempDir dir;
    sql::Database db(dir.path() / "t.db", true);
    db.exec("CREATE TABLE t(k INTEGER, v TEXT); INSERT INTO t VALUES(1, 'a'), (2, 'b')");
    const std::string query = "SELECT v FROM t WHERE k = ?";
    {
        auto outer = db.prepareCached(query);
        outer.bind(1, std::int64_t{1});
        ASSERT_TRUE(outer.step());
        auto inner = db.prepareCached(query);
        inner.bind(1, std::int64_t{2});
        ASSERT_TRUE(inner.step());
        EXPECT_EQ(outer.text(0), "a");
        EXPECT_EQ(inner.text(0), "b");
    }
    auto again = db.prepareCached(query);
    EXPECT_FALSE(again.step()); // k = NULL
    again.reset();
    again.bind(1, std::int64_t{2});
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.text(0), "b");
}

TEST(VaultDbOpenTest, GarbageFileIsAClearError)
{
    TempDir dir;
    const auto path = dir.path() / "v.db";
    files::writeFileAtomic(path, std::string(8192, 'G'));
    try {
        VaultDb db(path, "v");
        ADD_FAILURE() << "garbage opened";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::Corrupted);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("v.db"));
    }
}

TEST(KdfTest, CalibrationNeverGoesBelowTheCreationFloor)
{
    // A target no machine meets, and a measurement stopped before it began:
    // the creation floor itself comes back, above what a record must hold.
    for (const kdf::Params& p : {kdf::calibrate(1), kdf::calibrate(kdf::kTargetMs, [] { return true; })}) {
        EXPECT_EQ(p, kdf::kCreationFloor);
        EXPECT_GE(p.memLimit, 128ull << 20);
        EXPECT_GE(p.opsLimit, 3u);
        EXPECT_TRUE(kdf::withinBounds(p, kdf::kProductionFloor));
    }
}

TEST(KdfTest, StoredSettingsOutsideSaneBoundsAreRefused)
{
    struct Case {
        kdf::Params params;
        bool plausible;
    };
    const Case cases[] = {
        {{3, 64ull << 20}, true},
        {kFastKdf, true},
        {{0, 64ull << 20}, false},
        {{3, 1024}, false},
        {{16, 1ull << 30}, true},
        {{17, 64ull << 20}, false},
        {{3, (1ull << 30) + 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kdf::plausible(c.params), c.plausible) << c.params.opsLimit << " " << c.params.memLimit;
    EXPECT_CORE_ERROR(kdf::derive("pw", kdf::randomSalt(), {3, 5ull << 30}), Corrupted);
    // Same password and salt give the same key; another salt another key.
    const std::string salt = kdf::randomSalt();
    const SecureKey a = kdf::derive("pw", salt, kFastKdf);
    const SecureKey b = kdf::derive("pw", salt, kFastKdf);
    const SecureKey c = kdf::derive("pw", kdf::randomSalt(), kFastKdf);
    EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin()));
    EXPECT_FALSE(std::equal(a.bytes().begin(), a.bytes().end(), c.bytes().begin()));
}

namespace {

// The stored size of an item's sealed record.
std::int64_t storedMetaBytes(const std::filesystem::path& path, const std::string& id)
{
    sql::Database raw(path, false);
    auto s = raw.prepare("SELECT length(meta) FROM items WHERE id = ?");
    s.bind(1, std::string_view(id));
    return s.step() ? s.int64(0) : -1;
}

} // namespace

// Records are kept in the manifest's blocks, deflated with their neighbours'
// not in their rows; every field reads back as written, whatever the record
// holds.
TEST_F(VaultDbTest, RecordsReadBackWhetherPackedOrNot)
{
    struct Case {
        const char* name;
        ItemMeta meta;
    };
    // Bytes deflate cannot shrink.
    ItemMeta noise;
    noise.kind = "password";
    std::mt19937 bytes(7);
    for (int i = 0; i < 300; ++i)
        noise.title.push_back(static_cast<char>(bytes() & 0xff));
    ItemMeta login = meta("GitHub");
    login.subtitle = "alice@example.com";
    login.searchText = "github alice@example.com work ai-readable alice@example.com https://github.com/login";
    ItemMeta wide = meta("招商银行 信用卡");
    wide.subtitle = "张三";
    wide.searchText = "招商银行 信用卡 张三 " + std::string(20'000, 'n') + " 备注";
    const Case cases[] = {{"incompressible", noise}, {"login", login}, {"long notes", wide}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ItemHeader h = db->create(c.meta, "content", 2000);
        EXPECT_EQ(storedMetaBytes(path, h.id), 0);
        reopen();
        const ItemFull got = db->get(h.id);
        EXPECT_EQ(got.header.meta.title, c.meta.title);
        EXPECT_EQ(got.header.meta.subtitle, c.meta.subtitle);
        EXPECT_EQ(got.header.meta.tags, c.meta.tags);
        EXPECT_EQ(got.header.meta.host, c.meta.host);
        EXPECT_EQ(got.header.meta.security, c.meta.security);
        EXPECT_EQ(got.header.meta.searchText, c.meta.searchText);
        EXPECT_EQ(got.content.str(), "content");
    }
}

// Saved versions and conflicting copies are packed the same way.
TEST_F(VaultDbTest, PackedSavedVersionsAndConflictsReadBack)
{
    ItemMeta m = meta("Mail");
    m.searchText = "mail alice@example.com work ai-readable alice@example.com https://mail.example.com notes";
    const ItemHeader h = db->create(m, "first", 2000);
    db->mutate(h.id, std::nullopt, 3000, std::string("update"), [](ItemHeader& head, SecretBytes& c) {
        head.meta.title = "Mail (new)";
        c = SecretBytes(std::string("second"));
        return true;
    });
    db->addConflict(h.id, 7, m, "theirs", 4000);
    reopen();
    const ItemFull first = db->getHistory(h.id, 1);
    EXPECT_EQ(first.header.meta.title, "Mail");
    EXPECT_EQ(first.header.meta.searchText, m.searchText);
    EXPECT_EQ(first.content.str(), "first");
    const ItemFull theirs = db->getConflict(h.id, 7);
    EXPECT_EQ(theirs.header.meta.searchText, m.searchText);
    EXPECT_EQ(theirs.content.str(), "theirs");
}

// A vault file written before records were packed (kept in the tests'
// fixtures: key-encryption key bytes 1..32, vault key bytes 0xA0..0xBF,
// vault "v1"; "Mail" edited once into "Mail (new)", and "Note") opens, has
// its records written again packed on the first unlock and reads everything
// as it was.
TEST(VaultFileCompatibility, AFileWrittenBeforeRecordsWerePackedStillOpens)
{
    const TempDir dir;
    const std::filesystem::path path = dir.path() / "vaults" / "v1.db";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(std::filesystem::path(PELMORA_VAULT_FIXTURES) / "plain_records_vault.db", path);
    std::array<std::uint8_t, 32> kekBytes{};
    for (int i = 0; i < 32; ++i)
        kekBytes[size_t(i)] = std::uint8_t(i + 1);
    const SecureKey kek = SecureKey::fromBytes(kekBytes);
    const auto open = [&] {
        auto db = std::make_unique<VaultDb>(path, "v1");
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        db->checkIntegrity();
        return db;
    };
    std::map<std::string, std::int64_t> plainBytes;
    {
        sql::Database raw(path, false);
        auto s = raw.prepare("SELECT id, length(meta) FROM items");
        while (s.step())
            plainBytes[s.text(0)] = s.int64(1);
    }
    auto db = open();
    std::map<std::string, ItemHeader> byTitle;
    for (ItemHeader& h : db->listHeaders())
        byTitle[h.meta.title] = std::move(h);
    ASSERT_EQ(byTitle.size(), 2u);
    ASSERT_TRUE(byTitle.count("Mail (new)"));
    ASSERT_TRUE(byTitle.count("Note"));
    const ItemHeader mail = byTitle["Mail (new)"];
    EXPECT_EQ(mail.version, 2u);
    EXPECT_EQ(mail.meta.subtitle, "alice@example.com");
    EXPECT_EQ(mail.meta.tags, std::vector<std::string>{"work"});
    EXPECT_EQ(mail.meta.host, "mail.example.com");
    EXPECT_EQ(mail.meta.searchText,
              "mail alice@example.com work alice@example.com https://mail.example.com/login first note");
    EXPECT_EQ(db->get(mail.id).content.str(), "content of mail v2");
    const ItemFull before = db->getHistory(mail.id, 1);
    EXPECT_EQ(before.header.meta.title, "Mail");
    EXPECT_EQ(before.content.str(), "content of mail v1");
    EXPECT_EQ(db->get(byTitle["Note"].id).content.str(), "content of note");

    EXPECT_LT(storedMetaBytes(path, mail.id), plainBytes.at(mail.id));
    db->mutate(mail.id, 2u, 5000, std::nullopt, [](ItemHeader&, SecretBytes&) { return true; });
    db.reset();
    db = open();
    EXPECT_EQ(db->get(mail.id).header.meta.searchText, mail.meta.searchText);
    EXPECT_EQ(db->get(byTitle["Note"].id).header.meta.title, "Note");
}

namespace {

// The keys of the vault files kept in the fixtures: key-encryption key bytes
// 1..32, vault key bytes 0xA0..0xBF, vault "v1".
SecureKey fixtureKek()
{
    std::array<std::uint8_t, 32> bytes{};
    for (int i = 0; i < 32; ++i)
        bytes[size_t(i)] = std::uint8_t(i + 1);
    return SecureKey::fromBytes(bytes);
}

SecureKey fixtureVaultKey()
{
    std::array<std::uint8_t, 32> bytes{};
    for (int i = 0; i < 32; ++i)
        bytes[size_t(i)] = std::uint8_t(0xA0 + i);
    return SecureKey::fromBytes(bytes);
}

// The items of format2_vault.db, by title: "Mail" edited once (its saved
// version "Mail v1"), "Bank" archived and used, "Old" in the trash, and
// "Files" with an attachment.
void fillFormat2Fixture(VaultDb& db)
{
    ItemMeta mail = meta("Mail v1");
    mail.subtitle = "alice@example.com";
    const ItemHeader m = db.create(mail, "mail content v1", 1000);
    db.mutate(m.id, 1u, 2000, std::string("update"), [](ItemHeader& h, SecretBytes& c) {
        h.meta.title = "Mail";
        c = SecretBytes(std::string("mail content v2"));
        return true;
    });
    const ItemHeader bank = db.create(meta("Bank"), "bank content", 1100);
    db.mutate(bank.id, 1u, 3000, std::nullopt, [](ItemHeader& h, SecretBytes&) {
        h.archivedAt = 3000;
        return true;
    });
    db.setLastUsed(bank.id, 3500);
    const ItemHeader old = db.create(meta("Old"), "old content", 1200);
    db.mutate(old.id, 1u, 4000, std::nullopt, [](ItemHeader& h, SecretBytes&) {
        h.deletedAt = 4000;
        return true;
    });
    const ItemHeader files = db.create(meta("Files"), "files content", 1300);
    db.putAttachment(files.id, AttachmentFull{AttachmentInfo{"att1", "a.txt", "text/plain", 4, 1300},
                                              SecretBytes(std::string("data"))});
}

} // namespace

// How format2_vault.db was made, by the build that wrote vault files of format
// 2 (run with PELMORA_WRITE_VAULT_FIXTURE=<file> to write it again).
TEST(VaultFileCompatibility, WriteFormat2Fixture)
{
    const char* out = std::getenv("PELMORA_WRITE_VAULT_FIXTURE");
    if (!out)
        GTEST_SKIP() << "writes a fixture only when asked";
    const TempDir dir;
    const std::filesystem::path path = dir.path() / "vaults" / "v1.db";
    const SecureKey vaultKey = fixtureVaultKey();
    VaultDb::create(path, "v1", vaultKey, aead::wrapKey(fixtureKek(), vaultKey, "ad"), 900);
    {
        VaultDb db(path, "v1");
        db.setKey(vaultKey.clone());
        db.checkIntegrity();
        fillFormat2Fixture(db);
    }
    sql::Database(path, false).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::filesystem::copy_file(path, out, std::filesystem::copy_options::overwrite_existing);
}

namespace {

// A login's content as the item mapping encodes it (format byte 1, then the
// body and the custom fields in the bridge's byte layout: 4-byte lengths,
// counts and tags), built by hand so the store's tests need no mapping.
std::string loginContent(const std::string& user, const std::string& password, const std::string& url,
                         const std::string& notes)
{
    bin::Writer w;
    w.u8(1);
    w.u32(0); // the login alternative
    w.optStr(user);
    w.optStr(password);
    w.u32(1);
    w.str(url);
    w.u32(1); // match mode
    w.optStr(std::nullopt); // one-time code
    w.optStr(notes);
    w.u32(1); // custom fields
    w.str("Recovery email");
    w.str("backup@example.org");
    w.str("text");
    w.u32(0);
    return std::move(w.buffer());
}

// The items of the format-3 fixtures, by title: "Mail" (every list field set,
// content as the mapping writes it) edited once (its saved version "Mail v1")
// with a conflicting copy of version 5, "Bank" archived and used, "Old" in
// the trash, and "Files" with an attachment.
void fillFormat3Fixture(VaultDb& db)
{
    ItemMeta mail = meta("Mail v1");
    mail.subtitle = "alice@example.com";
    mail.favorite = true;
    mail.watchtowerIgnored = true;
    mail.twoFactorAvailable = true;
    mail.searchText = "mail alice@example.com work https://mail.example.com/login 备注";
    const ItemHeader m = db.create(mail, loginContent("alice", "pw-1", "https://mail.example.com/login", "v1"), 1000);
    db.mutate(m.id, 1u, 2000, std::string("update"), [](ItemHeader& h, SecretBytes& c) {
        h.meta.title = "Mail";
        c = SecretBytes(loginContent("alice", "pw-2", "https://mail.example.com/login", "备注 v2"));
        return true;
    });
    ItemMeta theirs = meta("Mail (theirs)");
    theirs.subtitle = "bob@example.com";
    db.addConflict(m.id, 5, theirs, loginContent("bob", "pw-theirs", "https://mail.example.com", ""), 2500);
    const ItemHeader bank = db.create(meta("Bank"), "bank content", 1100);
    db.mutate(bank.id, 1u, 3000, std::nullopt, [](ItemHeader& h, SecretBytes&) {
        h.archivedAt = 3000;
        return true;
    });
    db.setLastUsed(bank.id, 3500);
    const ItemHeader old = db.create(meta("Old"), "old content", 1200);
    db.mutate(old.id, 1u, 4000, std::nullopt, [](ItemHeader& h, SecretBytes&) {
        h.deletedAt = 4000;
        return true;
    });
    const ItemHeader files = db.create(meta("Files"), "", 1300);
    db.putAttachment(files.id, AttachmentFull{AttachmentInfo{"att1", "a.txt", "text/plain", 4, 1300},
                                              SecretBytes(std::string("data"))});
}

} // namespace

// How format3_vault.db and format3_shared_vault.db (the same items in a
// shared vault's file, "sv_team") were made, by the build that wrote vault
// files of format 3, format4_*.db by the one that wrote format 4 and
// format5_*.db by the one that wrote format 5 (run with
// PELMORA_WRITE_VAULT_FIXTURES=<dir> to write files of the current format,
// named format3_*.db, and rename them).
TEST(VaultFileCompatibility, WriteFormat3Fixtures)
{
    const char* out = std::getenv("PELMORA_WRITE_VAULT_FIXTURES");
    if (!out)
        GTEST_SKIP() << "writes fixtures only when asked";
    for (const auto& [vaultId, name] : {std::pair{"v1", "format3_vault.db"}, {"sv_team", "format3_shared_vault.db"}}) {
        const TempDir dir;
        const std::filesystem::path path = dir.path() / "vaults" / (std::string(vaultId) + ".db");
        const SecureKey vaultKey = fixtureVaultKey();
        VaultDb::create(path, vaultId, vaultKey, aead::wrapKey(fixtureKek(), vaultKey, "ad"), 900);
        {
            VaultDb db(path, vaultId);
            db.setKey(vaultKey.clone());
            db.checkIntegrity();
            fillFormat3Fixture(db);
        }
        sql::Database(path, false).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        std::filesystem::copy_file(path, std::filesystem::path(out) / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

namespace {

std::filesystem::path copyFixture(const TempDir& dir, const char* name)
{
    const std::filesystem::path path = dir.path() / "vaults" / "v1.db";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(std::filesystem::path(PELMORA_VAULT_FIXTURES) / name, path);
    return path;
}

std::int64_t storedFormat(const std::filesystem::path& path)
{
    sql::Database raw(path, false);
    auto s = raw.prepare("SELECT value FROM vault_meta WHERE key = 'format'");
    return s.step() ? s.int64(0) : -1;
}

std::int64_t manifestBytes(const std::filesystem::path& path)
{
    sql::Database raw(path, false);
    auto s = raw.prepare("SELECT sum(length(body)) FROM manifest");
    return s.step() ? s.int64(0) : -1;
}

std::unique_ptr<VaultDb> openFixture(const std::filesystem::path& path)
{
    auto db = std::make_unique<VaultDb>(path, "v1");
    db->setKey(aead::unwrapKey(fixtureKek(), db->wrappedKey(), "ad"));
    db->checkIntegrity();
    return db;
}

} // namespace

// A file of format 2 (written by the build before the manifest was packed)
// is brought to the current format on open: every item keeps its state,
// saved version and attachment, the write generation stays, the manifest
// shrinks, and the file then opens as a current one.
TEST(VaultFileCompatibility, AFormat2FileIsUpgradedLosingNothing)
{
    const TempDir dir;
    const std::filesystem::path path = copyFixture(dir, "format2_vault.db");
    ASSERT_EQ(storedFormat(path), 2);
    const std::int64_t oldManifest = manifestBytes(path);
    std::uint64_t generation = 0;
    {
        VaultDb db(path, "v1");
        db.setKey(aead::unwrapKey(fixtureKek(), db.wrappedKey(), "ad"));
        generation = db.checkIntegrity();
    }
    EXPECT_EQ(storedFormat(path), VaultDb::kFormat);
    EXPECT_LT(manifestBytes(path), oldManifest);

    for (int pass = 0; pass < 2; ++pass) { // as upgraded, then opened as a current file
        SCOPED_TRACE(pass);
        auto db = openFixture(path);
        EXPECT_EQ(db->generation(), generation);
        std::map<std::string, ItemHeader> byTitle;
        for (ItemHeader& h : db->listHeaders())
            byTitle[h.meta.title] = std::move(h);
        ASSERT_EQ(byTitle.size(), 4u);
        const ItemHeader& mail = byTitle["Mail"];
        EXPECT_EQ(mail.version, 2u);
        EXPECT_EQ(mail.createdAt, 1000);
        EXPECT_EQ(mail.updatedAt, 2000);
        EXPECT_EQ(db->get(mail.id).content.str(), "mail content v2");
        const auto history = db->listHistory(mail.id);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].reason, "update");
        EXPECT_EQ(db->getHistory(mail.id, 1).content.str(), "mail content v1");
        const ItemHeader& bank = byTitle["Bank"];
        EXPECT_EQ(bank.archivedAt, 3000);
        EXPECT_EQ(bank.lastUsedAt, 3500);
        EXPECT_EQ(bank.deletedAt, std::nullopt);
        EXPECT_EQ(byTitle["Old"].deletedAt, 4000);
        EXPECT_EQ(byTitle["Old"].archivedAt, std::nullopt);
        const std::string files = byTitle["Files"].id;
        ASSERT_EQ(db->listAttachments(files).size(), 1u);
        EXPECT_EQ(db->readAttachment(files, "att1").str(), "data");
    }
    // Writes after the upgrade keep the manifest whole.
    {
        auto db = openFixture(path);
        const ItemHeader added = db->create(meta("New"), "new content", 5000);
        db->setLastUsed(added.id, 5100);
    }
    auto db = openFixture(path);
    EXPECT_EQ(db->listHeaders().size(), 5u);
}

// A format-2 file whose manifest was already damaged or put back is not
// laundered into the new format: the upgrade fails as a whole and the file
// stays as it was.
TEST(VaultFileCompatibility, ADamagedFormat2ManifestIsNotUpgraded)
{
    const struct {
        const char* what;
        const char* damage;
    } cases[] = {
        {"bucket edited", "UPDATE manifest SET body = zeroblob(length(body)) WHERE bucket = 3"},
        {"bucket missing", "DELETE FROM manifest WHERE bucket = 5"},
        {"top record missing", "DELETE FROM vault_meta WHERE key = 'manifest'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const std::filesystem::path path = copyFixture(dir, "format2_vault.db");
        sql::Database(path, false).exec(c.damage);
        VaultDb db(path, "v1");
        db.setKey(aead::unwrapKey(fixtureKek(), db.wrappedKey(), "ad"));
        EXPECT_CORE_ERROR(db.checkIntegrity(), Corrupted);
        EXPECT_EQ(storedFormat(path), 2);
    }
}

namespace {

// The stored sizes of every sealed blob, by table and key.
std::map<std::string, std::int64_t> blobSizes(const std::filesystem::path& path)
{
    sql::Database raw(path, false);
    std::map<std::string, std::int64_t> out;
    for (const char* q : {"SELECT 'item ' || id, length(meta), length(content) FROM items",
                          "SELECT 'history ' || item_id || version, length(meta), length(content) FROM history",
                          "SELECT 'conflict ' || item_id || version, length(meta), length(content) FROM conflicts"}) {
        auto s = raw.prepare(q);
        while (s.step()) {
            out[s.text(0) + " meta"] = s.int64(1);
            out[s.text(0) + " content"] = s.int64(2);
        }
    }
    return out;
}

std::string itemsTableSql(const std::filesystem::path& path)
{
    sql::Database raw(path, false);
    auto s = raw.prepare("SELECT sql FROM sqlite_master WHERE name = 'items'");
    return s.step() ? s.text(0) : std::string();
}

// Files of format 3 and 4 holding the same items.
struct Format3Fixture {
    const char* file;
    const char* vaultId;
    int format;
};
constexpr Format3Fixture kFormat3Fixtures[] = {{"format3_vault.db", "v1", 3},
                                               {"format3_shared_vault.db", "sv_team", 3},
                                               {"format4_vault.db", "v1", 4},
                                               {"format4_shared_vault.db", "sv_team", 4},
                                               {"format5_vault.db", "v1", 5},
                                               {"format5_shared_vault.db", "sv_team", 5}};

std::filesystem::path copyFixtureAs(const TempDir& dir, const Format3Fixture& f)
{
    const std::filesystem::path path = dir.path() / "vaults" / (std::string(f.vaultId) + ".db");
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(std::filesystem::path(PELMORA_VAULT_FIXTURES) / f.file, path);
    return path;
}

std::unique_ptr<VaultDb> openFixtureAs(const std::filesystem::path& path, const char* vaultId)
{
    auto db = std::make_unique<VaultDb>(path, vaultId);
    db->setKey(aead::unwrapKey(fixtureKek(), db->wrappedKey(), "ad"));
    db->checkIntegrity();
    return db;
}

} // namespace

// A format-3 file (a vault's and a shared vault's, written by the build
// before items were keyed by id) and a format-4 one (written by the build
// before content named the search text's words) are brought to the current
// format on their first unlock: every field of every item, saved version,
// conflicting copy and attachment reads back, the write generation stays,
// the items table is keyed by id, and the file is no larger than before.
TEST(VaultFileCompatibility, AFormat3FileIsUpgradedLosingNothing)
{
    for (const Format3Fixture& f : kFormat3Fixtures) {
        SCOPED_TRACE(f.file);
        const TempDir dir;
        const std::filesystem::path path = copyFixtureAs(dir, f);
        ASSERT_EQ(storedFormat(path), f.format);
        ASSERT_EQ(itemsTableSql(path).find("WITHOUT ROWID") == std::string::npos, f.format == 3);
        const auto oldSize = std::filesystem::file_size(path);
        const auto oldBlobs = blobSizes(path);
        std::uint64_t generation = 0;
        {
            VaultDb db(path, f.vaultId);
            db.setKey(aead::unwrapKey(fixtureKek(), db.wrappedKey(), "ad"));
            generation = db.checkIntegrity();
            EXPECT_EQ(generation, 10u); // one per write that made the fixture
        }
        EXPECT_EQ(storedFormat(path), VaultDb::kFormat);
        EXPECT_NE(itemsTableSql(path).find("WITHOUT ROWID"), std::string::npos);
        sql::Database(path, false).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        EXPECT_LE(std::filesystem::file_size(path), oldSize);
        // Item records left their rows for the manifest's blocks. From format
        // 3: saved and conflicting records written compactly shrink, and so
        // does content the mapping wrote; other content grows by its mark.
        // From format 4: those records keep their size; content whose URL the
        // search text holds shrinks, other content stays. From format 5:
        // content and those records stay as they were.
        const auto newBlobs = blobSizes(path);
        ASSERT_EQ(newBlobs.size(), oldBlobs.size());
        std::int64_t oldContent = 0, newContent = 0;
        for (const auto& [blob, size] : oldBlobs) {
            SCOPED_TRACE(blob);
            ASSERT_TRUE(newBlobs.count(blob));
            if (blob.starts_with("item ") && blob.ends_with("meta")) {
                EXPECT_EQ(newBlobs.at(blob), 0);
            } else if (f.format == 5) {
                EXPECT_EQ(newBlobs.at(blob), size);
            } else if (f.format == 4) {
                if (blob.ends_with("meta"))
                    EXPECT_EQ(newBlobs.at(blob), size);
                else
                    EXPECT_LE(newBlobs.at(blob), size);
            } else if (blob.ends_with("meta") || size > 100) {
                EXPECT_LT(newBlobs.at(blob), size);
            } else {
                EXPECT_EQ(newBlobs.at(blob), size + 1);
            }
            if (blob.ends_with("content")) {
                oldContent += size;
                newContent += newBlobs.at(blob);
            }
        }
        if (f.format < 5) {
            EXPECT_LT(newContent, oldContent);
        }

        for (int pass = 0; pass < 2; ++pass) { // as upgraded, then opened as a current file
            SCOPED_TRACE(pass);
            auto db = openFixtureAs(path, f.vaultId);
            EXPECT_EQ(db->generation(), generation);
            std::map<std::string, ItemHeader> byTitle;
            for (ItemHeader& h : db->listHeaders())
                byTitle[h.meta.title] = std::move(h);
            ASSERT_EQ(byTitle.size(), 4u);

            const ItemHeader& mail = byTitle["Mail"];
            EXPECT_EQ(mail.version, 2u);
            EXPECT_EQ(mail.createdAt, 1000);
            EXPECT_EQ(mail.updatedAt, 2000);
            EXPECT_EQ(mail.lastUsedAt, std::nullopt);
            EXPECT_EQ(mail.meta.kind, "login");
            EXPECT_EQ(mail.meta.subtitle, "alice@example.com");
            EXPECT_TRUE(mail.meta.favorite);
            EXPECT_TRUE(mail.meta.watchtowerIgnored);
            EXPECT_TRUE(mail.meta.twoFactorAvailable);
            EXPECT_EQ(mail.meta.tags, (std::vector<std::string>{"work", "ai-readable"}));
            EXPECT_EQ(mail.meta.host, "example.com");
            EXPECT_EQ(mail.meta.security, (std::array<bool, 4>{true, false, true, false}));
            EXPECT_EQ(mail.meta.searchText, "mail alice@example.com work https://mail.example.com/login 备注");
            EXPECT_EQ(db->get(mail.id).content.str(),
                      loginContent("alice", "pw-2", "https://mail.example.com/login", "备注 v2"));

            const auto history = db->listHistory(mail.id);
            ASSERT_EQ(history.size(), 1u);
            EXPECT_EQ(history[0].version, 1u);
            EXPECT_EQ(history[0].savedAt, 1000); // when the replaced version was saved
            EXPECT_EQ(history[0].reason, "update");
            const ItemFull before = db->getHistory(mail.id, 1);
            EXPECT_EQ(before.header.meta.title, "Mail v1");
            EXPECT_EQ(before.header.meta.searchText, mail.meta.searchText);
            EXPECT_EQ(before.content.str(), loginContent("alice", "pw-1", "https://mail.example.com/login", "v1"));

            EXPECT_EQ(db->listConflicts(mail.id), std::vector<std::uint32_t>{5u});
            const ItemFull theirs = db->getConflict(mail.id, 5);
            EXPECT_EQ(theirs.header.meta.title, "Mail (theirs)");
            EXPECT_EQ(theirs.header.meta.subtitle, "bob@example.com");
            EXPECT_EQ(theirs.header.updatedAt, 2500);
            EXPECT_EQ(theirs.content.str(), loginContent("bob", "pw-theirs", "https://mail.example.com", ""));

            const ItemHeader& bank = byTitle["Bank"];
            EXPECT_EQ(bank.archivedAt, 3000);
            EXPECT_EQ(bank.lastUsedAt, 3500);
            EXPECT_EQ(bank.deletedAt, std::nullopt);
            EXPECT_EQ(db->get(bank.id).content.str(), "bank content");
            EXPECT_EQ(byTitle["Old"].deletedAt, 4000);
            EXPECT_EQ(byTitle["Old"].archivedAt, std::nullopt);

            const std::string files = byTitle["Files"].id;
            EXPECT_EQ(db->get(files).content.str(), "");
            const auto attachments = db->listAttachments(files);
            ASSERT_EQ(attachments.size(), 1u);
            EXPECT_EQ(attachments[0].id, "att1");
            EXPECT_EQ(attachments[0].fileName, "a.txt");
            EXPECT_EQ(attachments[0].mimeType, "text/plain");
            EXPECT_EQ(attachments[0].size, 4);
            EXPECT_EQ(attachments[0].createdAt, 1300);
            EXPECT_EQ(db->readAttachment(files, "att1").str(), "data");
        }
        // Writes after the upgrade keep the manifest whole.
        {
            auto db = openFixtureAs(path, f.vaultId);
            const ItemHeader added = db->create(meta("New"), "new content", 5000);
            db->setLastUsed(added.id, 5100);
        }
        EXPECT_EQ(openFixtureAs(path, f.vaultId)->listHeaders().size(), 5u);
    }
}

// A format-3, -4 or -5 file whose manifest is damaged is not upgraded: the
// upgrade fails as a whole and the file stays in its format and layout.
TEST(VaultFileCompatibility, AFormat3FileWithADamagedManifestIsNotUpgraded)
{
    const struct {
        const char* what;
        const char* damage;
    } cases[] = {
        {"bucket edited", "UPDATE manifest SET body = zeroblob(length(body)) WHERE bucket = 3"},
        {"bucket missing", "DELETE FROM manifest WHERE bucket = 5"},
        {"top record missing", "DELETE FROM vault_meta WHERE key = 'manifest'"},
    };
    for (const Format3Fixture& f : kFormat3Fixtures) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.file) + ": " + c.what);
            const TempDir dir;
            const std::filesystem::path path = copyFixtureAs(dir, f);
            sql::Database(path, false).exec(c.damage);
            const std::string table = itemsTableSql(path);
            VaultDb db(path, f.vaultId);
            db.setKey(aead::unwrapKey(fixtureKek(), db.wrappedKey(), "ad"));
            EXPECT_CORE_ERROR(db.checkIntegrity(), Corrupted);
            EXPECT_EQ(storedFormat(path), f.format);
            EXPECT_EQ(itemsTableSql(path), table);
        }
    }
}

// One damaged row of an older file costs at most its own item: the upgrade
// goes through, every other item lists and reads as it was, and the damaged
// item is reported and can be erased. A saved version or conflicting copy
// that does not open is set aside and its item stays readable.
TEST(VaultFileCompatibility, ADamagedRowInAnOlderFileCostsOnlyItsItem)
{
    const char* const kMail = "(SELECT item_id FROM history LIMIT 1)";
    const char* const kOther = "(SELECT max(id) FROM items WHERE id NOT IN (SELECT item_id FROM history))";
    const struct {
        const char* what;
        std::string damage;
        bool costsTheItem; // else the item reads, its damaged row gone or refused
    } cases[] = {
        {"item record", std::string("UPDATE items SET meta = zeroblob(length(meta)) WHERE id = ") + kOther, true},
        {"item content", std::string("UPDATE items SET content = zeroblob(length(content)) WHERE id = ") + kOther,
         true},
        {"saved version record", std::string("UPDATE history SET meta = zeroblob(length(meta))"), false},
        {"saved version content", std::string("UPDATE history SET content = zeroblob(length(content))"), false},
        {"conflicting copy record", std::string("UPDATE conflicts SET meta = zeroblob(length(meta))"), false},
        {"conflicting copy content", std::string("UPDATE conflicts SET content = zeroblob(length(content))"), false},
    };
    for (const Format3Fixture& f : kFormat3Fixtures) {
        // What the undamaged file holds once upgraded.
        std::map<std::string, std::pair<std::string, std::string>> clean; // id -> title, content
        {
            const TempDir dir;
            auto db = openFixtureAs(copyFixtureAs(dir, f), f.vaultId);
            for (const ItemHeader& h : db->listHeaders())
                clean[h.id] = {h.meta.title, db->get(h.id).content.str()};
        }
        ASSERT_EQ(clean.size(), 4u);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.file) + ": " + c.what);
            const TempDir dir;
            const std::filesystem::path path = copyFixtureAs(dir, f);
            std::string damaged;
            {
                sql::Database raw(path, false);
                auto q = raw.prepare((std::string("SELECT ") + (c.costsTheItem ? kOther : kMail)).c_str());
                ASSERT_TRUE(q.step());
                damaged = q.text(0);
                raw.exec(c.damage.c_str());
            }
            auto db = openFixtureAs(path, f.vaultId);
            EXPECT_EQ(storedFormat(path), VaultDb::kFormat);

            std::map<std::string, std::string> listed;
            for (const ItemHeader& h : db->listHeaders())
                listed[h.id] = h.meta.title;
            std::size_t passed = 0;
            db->forEachItem([&](ItemFull&) { ++passed; });
            for (const auto& [id, item] : clean) {
                if (id == damaged && c.costsTheItem)
                    continue;
                SCOPED_TRACE(item.first);
                EXPECT_EQ(listed[id], item.first);
                EXPECT_EQ(db->get(id).content.str(), item.second);
            }
            if (c.costsTheItem) {
                EXPECT_CORE_ERROR(db->get(damaged), Corrupted);
                EXPECT_EQ(passed, 3u);
                EXPECT_TRUE(db->damagedItems().count(damaged));
                // Damaged, it can still be erased, and nothing of it is left.
                db->erase(damaged);
                EXPECT_TRUE(db->damagedItems().empty());
                EXPECT_EQ(db->listHeaders().size(), 3u);
            } else {
                EXPECT_EQ(passed, 4u);
                EXPECT_TRUE(db->damagedItems().empty());
                // The item's damaged row is set aside (older formats) or refused when read.
                try {
                    for (const HistoryInfo& h : db->listHistory(damaged))
                        db->getHistory(damaged, h.version);
                    for (const std::uint32_t v : db->listConflicts(damaged))
                        db->getConflict(damaged, v);
                    EXPECT_LT(f.format, 5);
                } catch (const CoreError& e) {
                    EXPECT_EQ(e.kind(), CoreError::Kind::Corrupted);
                    EXPECT_EQ(f.format, 5);
                }
                db->erase(damaged);
                sql::Database raw(path, false);
                for (const char* table : {"set_aside_history", "set_aside_conflicts"}) {
                    auto exists = raw.prepare("SELECT count(*) FROM sqlite_master WHERE name = ?");
                    exists.bind(1, std::string_view(table));
                    ASSERT_TRUE(exists.step());
                    if (exists.int64(0) == 0)
                        continue;
                    auto left = raw.prepare((std::string("SELECT count(*) FROM ") + table).c_str());
                    ASSERT_TRUE(left.step());
                    EXPECT_EQ(left.int64(0), 0) << table;
                }
            }
            // Opened again as a current file, the same holds.
            db.reset();
            auto again = openFixtureAs(path, f.vaultId);
            EXPECT_EQ(again->listHeaders().size(), 3u);
        }
    }
}

// A file of a newer format than this build knows is refused as such, never
// read in a layout it was not written in.
TEST(VaultFileCompatibility, ANewerFormatIsRefused)
{
    const TempDir dir;
    const std::filesystem::path path = copyFixture(dir, "format2_vault.db");
    sql::Database(path, false).exec(("UPDATE vault_meta SET value = " + std::to_string(VaultDb::kFormat + 1)
                                     + " WHERE key = 'format'").c_str());
    EXPECT_CORE_ERROR(VaultDb(path, "v1"), UnsupportedSchema);
}

// Every row state the manifest records reads back exactly from its packed
// form, extreme and negative times included (they are stored as
// differences), across buckets holding one entry or many.
TEST_F(VaultDbTest, PackedManifestKeepsEveryState)
{
    const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t created, updated;
        std::optional<std::int64_t> used, archived, deleted;
    } cases[] = {
        {1000, 1000, std::nullopt, std::nullopt, std::nullopt},
        {1000, 2000, 1500, std::nullopt, 3000},
        {-5, 7, std::nullopt, -9, std::nullopt},
        {lo, hi, lo, hi, 0},
        {hi, lo, hi, lo, lo},
        {0, 0, 0, 0, 0},
    };
    std::vector<ItemHeader> written;
    for (int copy = 0; copy < 40; ++copy)
        for (const auto& c : cases) {
            const ItemHeader h = db->create(meta("t" + std::to_string(copy)), "x", c.created);
            written.push_back(db->mutate(h.id, std::nullopt, c.updated, std::nullopt, [&](ItemHeader& row, SecretBytes&) {
                row.lastUsedAt = c.used;
                row.archivedAt = c.archived;
                row.deletedAt = c.deleted;
                return true;
            }));
        }
    reopen(); // the manifest is read back and every row compared with it
    for (const ItemHeader& w : written) {
        const ItemHeader h = db->get(w.id).header;
        EXPECT_EQ(h.version, w.version);
        EXPECT_EQ(h.createdAt, w.createdAt);
        EXPECT_EQ(h.updatedAt, w.updatedAt);
        EXPECT_EQ(h.lastUsedAt, w.lastUsedAt);
        EXPECT_EQ(h.archivedAt, w.archivedAt);
        EXPECT_EQ(h.deletedAt, w.deletedAt);
    }
    // A row put back to another state no longer matches its packed entry.
    tamper(("UPDATE items SET archived_at = 1 WHERE id = '" + written[1].id + "'").c_str());
    reopen();
    EXPECT_CORE_ERROR(db->get(written[1].id), Corrupted);
}

// Content names words of its record's search text: a record whose search
// text is rewritten has its content sealed again against the new text, and
// the whole manifest put back to the earlier one (same version, same state,
// so the rows cannot tell) leaves the content unopenable instead of reading
// other words.
TEST_F(VaultDbTest, ContentIsSealedAgainstItsOwnSearchText)
{
    ItemMeta m = meta("Mail");
    // Two user names of one length: each text holds the other's where it holds this one.
    m.searchText = "mail carol@example.net alice@example.com";
    const std::string content =
        content_codec::encodeMapped(wire::ItemBodyDto::Login{"alice@example.com", "pw", {}, std::nullopt, ""}, {})
            .str();
    const ItemHeader h = db->create(m, content, 1000);
    tamper("CREATE TABLE earlier AS SELECT bucket, body FROM manifest; "
           "CREATE TABLE earlier_top AS SELECT value FROM vault_meta WHERE key = 'manifest'");
    db->rewriteMeta([](const ItemHeader&, VaultDb::ContentOnDemand&, ItemMeta& meta) {
        meta.searchText = "mail alice@example.com carol@example.net";
        return true;
    });
    reopen();
    EXPECT_EQ(db->get(h.id).content.str(), content);
    tamper("DELETE FROM manifest; INSERT INTO manifest SELECT bucket, body FROM earlier; "
           "UPDATE vault_meta SET value = (SELECT value FROM earlier_top) WHERE key = 'manifest'");
    reopen();
    // the record alone opens
    EXPECT_EQ(db->listHeaders().at(0).meta.searchText, "mail carol@example.net alice@example.com");
    EXPECT_CORE_ERROR(db->get(h.id), Corrupted);
}

// After a large write the write-ahead log is cut back once it has been
// copied into the file, instead of keeping the size of that write while the
// vault stays open.
TEST_F(VaultDbTest, TheLogShrinksBackAfterALargeWrite)
{
    std::filesystem::path wal = path;
    wal += "-wal";
    const ItemHeader h = db->create(meta("scan"), "content", 2000);
    AttachmentInfo info{"att", "scan.pdf", "application/pdf", 6 << 20, 2000};
    db->putAttachment(h.id, AttachmentFull{info, SecretBytes(std::string(6 << 20, 's'))});
    ASSERT_GT(std::filesystem::file_size(wal), 6u << 20);
    // The next write starts the log over from its beginning.
    db->setLastUsed(h.id, 3000);
    EXPECT_LE(std::filesystem::file_size(wal), 1u << 20);
    EXPECT_EQ(db->readAttachment(h.id, "att").size(), std::size_t(6) << 20);
}

namespace {

struct FileShape {
    std::int64_t freePages = 0;
    double itemsUnused = 0; // of the items table's leaf pages
    std::int64_t compactedItems = -1;
};

FileShape fileShape(const std::filesystem::path& path)
{
    sql::Database raw(path, false);
    FileShape f;
    auto free = raw.prepare("PRAGMA freelist_count");
    free.step();
    f.freePages = free.int64(0);
    auto items = raw.prepare("SELECT sum(unused), sum(pgsize) FROM dbstat WHERE name = 'items' AND pagetype = 'leaf'");
    items.step();
    f.itemsUnused = double(items.int64(0)) / double(items.int64(1));
    auto noted = raw.prepare("SELECT value FROM vault_meta WHERE key = 'compacted_items'");
    if (noted.step())
        f.compactedItems = noted.int64(0);
    return f;
}

std::vector<ItemBundle> bundlesOf(std::size_t n)
{
    std::vector<ItemBundle> out(n);
    for (auto& b : out) {
        b.item.header.id = randomId("", 26);
        b.item.header.createdAt = b.item.header.updatedAt = 1000;
        b.item.header.meta = meta("imported");
        b.item.content = SecretBytes(std::string(200, 'c'));
    }
    return out;
}

} // namespace

// Rows keyed by random ids leave the table's pages part empty: a large
// import, and items grown by a quarter since the last time, compact the file
// (no free pages, full pages, the log emptied); smaller growth does not.
TEST_F(VaultDbTest, LargeImportsAndGrowthCompactTheFile)
{
    std::filesystem::path wal = path;
    wal += "-wal";
    // Two imports, so the second lands among the first's rows.
    db->importItems(bundlesOf(VaultDb::kCompactFrom / 2), 2000);
    db->importItems(bundlesOf(VaultDb::kCompactFrom / 2 - 1), 2000);
    const FileShape small = fileShape(path);
    EXPECT_EQ(small.compactedItems, -1);
    EXPECT_GT(small.itemsUnused, 0.05);

    db->importItems(bundlesOf(VaultDb::kCompactFrom), 2000);
    FileShape f = fileShape(path);
    EXPECT_EQ(f.compactedItems, std::int64_t(2 * VaultDb::kCompactFrom - 1));
    EXPECT_EQ(f.freePages, 0);
    EXPECT_LT(f.itemsUnused, 0.04);
    EXPECT_LT(f.itemsUnused, small.itemsUnused / 2);
    EXPECT_LE(std::filesystem::file_size(wal), 1u << 20);

    // Growth by a quarter, one item at a time, counted across a reopen.
    const std::size_t quarter = (2 * VaultDb::kCompactFrom - 1) / 4;
    db->importItems(bundlesOf(quarter - 1), 2000);
    reopen();
    EXPECT_EQ(fileShape(path).compactedItems, std::int64_t(2 * VaultDb::kCompactFrom - 1));
    db->create(meta("one more"), "content", 3000);
    f = fileShape(path);
    EXPECT_EQ(f.compactedItems, std::int64_t(2 * VaultDb::kCompactFrom - 1 + quarter));
    EXPECT_LT(f.itemsUnused, 0.04);
    EXPECT_EQ(db->listHeaders().size(), 2 * VaultDb::kCompactFrom - 1 + quarter);
}

namespace {

// A vault's manifest opened with its key: what only someone holding the key
// could seal again, to check that opening still refuses it.
struct OpenManifest {
    struct Entry {
        std::string id;
        ManifestEntry entry;
        std::string record;
    };
    std::uint64_t generation = 0;
    std::vector<std::pair<std::int64_t, std::vector<Entry>>> blocks; // key, entries, in the top record's order
};

OpenManifest openManifest(const std::filesystem::path& path, const SecureKey& key)
{
    sql::Database raw(path, false);
    auto t = raw.prepare("SELECT value FROM vault_meta WHERE key = 'manifest'");
    EXPECT_TRUE(t.step());
    const SecretBytes top = aead::open(key, t.blob(0), vaultdb::blockTopAd("v1"), "top");
    bin::Reader r(top.str(), "top");
    OpenManifest m;
    m.generation = static_cast<std::uint64_t>(r.i64());
    const std::uint64_t n = r.varint();
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto blockKey = static_cast<std::int64_t>(r.varint());
        r.view(32);
        auto s = raw.prepare("SELECT body FROM manifest WHERE bucket = ?");
        s.bind(1, blockKey);
        EXPECT_TRUE(s.step());
        const SecretBytes body = aead::open(key, s.blob(0), vaultdb::blockAd("v1", blockKey), "block");
        const ManifestBlock block = vaultdb::decodeBlock(body.str(), true, "block");
        std::vector<OpenManifest::Entry> entries;
        for (const auto& e : block.entries)
            entries.push_back({e.id, e.entry, std::string(block.record(e))});
        m.blocks.emplace_back(blockKey, std::move(entries));
    }
    return m;
}

// Seals every block and the top record again, listing `listed` (the blocks' own
// keys unless given).
void sealManifest(const std::filesystem::path& path, const SecureKey& key, const OpenManifest& m,
                  std::optional<std::vector<std::int64_t>> listed = std::nullopt)
{
    sql::Database raw(path, false);
    raw.exec("DELETE FROM manifest");
    std::map<std::int64_t, std::string> hashes;
    for (const auto& [blockKey, entries] : m.blocks) {
        std::vector<ManifestBlockPiece> pieces;
        for (const auto& e : entries)
            pieces.push_back({&e.id, &e.entry, e.record});
        const std::string sealed =
            aead::seal(key, vaultdb::encodeBlock(pieces).str(), vaultdb::blockAd("v1", blockKey));
        hashes[blockKey] = vaultdb::blockHash(sealed);
        auto put = raw.prepare("INSERT INTO manifest(bucket, body) VALUES(?, ?)");
        put.bind(1, blockKey).bindBlob(2, sealed).run();
    }
    if (!listed) {
        listed.emplace();
        for (const auto& b : m.blocks)
            listed->push_back(b.first);
    }
    bin::Writer top;
    top.i64(static_cast<std::int64_t>(m.generation));
    top.varint(listed->size());
    for (const std::int64_t k : *listed) {
        top.varint(static_cast<std::uint64_t>(k));
        top.buffer().append(hashes.count(k) ? hashes[k] : std::string(32, 'h'));
    }
    auto put = raw.prepare("UPDATE vault_meta SET value = ? WHERE key = 'manifest'");
    put.bindBlob(1, aead::seal(key, top.buffer(), vaultdb::blockTopAd("v1"))).run();
}

class ManifestBlockTest : public VaultDbTest {
protected:
    void SetUp() override
    {
        VaultDbTest::SetUp();
        // Enough items, written one at a time, for blocks to split.
        for (int i = 0; i < 300; ++i)
            db->create(meta("item " + std::to_string(i)), "content " + std::to_string(i), 1000 + i);
        db.reset();
    }

    void open()
    {
        db = std::make_unique<VaultDb>(path, "v1");
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        db->checkIntegrity();
    }
};

} // namespace

// The items' records live in blocks of the manifest; every block is read on
// open, each holds a run of ids in order, and an edit of any of them, even
// sealed under the vault's own key, is refused as damage: the vault does not
// open, or, for an entry that went missing, its item does not read.
TEST_F(ManifestBlockTest, BlocksEditedOrPutBackAreRefused)
{
    {
        const OpenManifest m = openManifest(path, vaultKey);
        ASSERT_GE(m.blocks.size(), 3u);
        std::size_t total = 0;
        for (const auto& [k, entries] : m.blocks) {
            EXPECT_LE(entries.size(), VaultDb::kBlockMaxItems);
            total += entries.size();
        }
        EXPECT_EQ(total, 300u);
    }
    using Edit = std::function<void(OpenManifest&, std::optional<std::vector<std::int64_t>>&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool itemOnly; // the vault opens; the item the edit left out is refused
    };
    const Case cases[] = {
        {"entry duplicated in its block",
         [](OpenManifest& m, auto&) {
             auto& e = m.blocks[0].second;
             e.insert(e.begin() + 1, e[1]);
         },
         false},
        {"entry duplicated in the next block",
         [](OpenManifest& m, auto&) {
             m.blocks[1].second.insert(m.blocks[1].second.begin(), m.blocks[0].second.back());
         },
         false},
        {"entry moved to another block",
         [](OpenManifest& m, auto&) {
             m.blocks[2].second.push_back(m.blocks[0].second.back());
             m.blocks[0].second.pop_back();
         },
         false},
        {"blocks listed in another order", [](OpenManifest& m, auto&) { std::swap(m.blocks[0], m.blocks[1]); },
         false},
        {"blocks' contents swapped between keys",
         [](OpenManifest& m, auto&) { std::swap(m.blocks[0].second, m.blocks[1].second); }, false},
        {"block with no entries", [](OpenManifest& m, auto&) { m.blocks[1].second.clear(); }, false},
        {"a block more than there are",
         [](OpenManifest& m, auto& listed) {
             listed.emplace();
             for (const auto& b : m.blocks)
                 listed->push_back(b.first);
             listed->push_back(999);
         },
         false},
        {"a block fewer than there are",
         [](OpenManifest& m, auto& listed) {
             listed.emplace();
             for (std::size_t i = 0; i + 1 < m.blocks.size(); ++i)
                 listed->push_back(m.blocks[i].first);
         },
         false},
        {"block key listed twice",
         [](OpenManifest& m, auto& listed) {
             listed.emplace();
             for (const auto& b : m.blocks)
                 listed->push_back(b.first);
             listed->back() = listed->front();
         },
         false},
        {"entry missing", [](OpenManifest& m, auto&) { m.blocks[1].second.erase(m.blocks[1].second.begin() + 3); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path saved = dir.path() / "saved.db";
        std::filesystem::copy_file(path, saved, std::filesystem::copy_options::overwrite_existing);
        OpenManifest m = openManifest(path, vaultKey);
        const std::string left = m.blocks[1].second[3].id;
        std::optional<std::vector<std::int64_t>> listed;
        c.edit(m, listed);
        sealManifest(path, vaultKey, m, listed);
        if (c.itemOnly) {
            open();
            EXPECT_CORE_ERROR(db->get(left), Corrupted);
            // The list goes on with the other items and names the one left out.
            EXPECT_EQ(db->listHeaders().size(), 299u);
            EXPECT_TRUE(db->damagedItems().count(left));
            db.reset();
        } else {
            db = std::make_unique<VaultDb>(path, "v1");
            db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
            EXPECT_CORE_ERROR(db->checkIntegrity(), Corrupted);
            db.reset();
        }
        std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
    }
    open();
    EXPECT_EQ(db->listHeaders().size(), 300u);
}

// Edits without the key: a block cut short at any length, one put back from
// an older copy, or the blocks' bodies swapped, fail the vault on open.
TEST_F(ManifestBlockTest, BlocksCutShortOrRolledBackFailTheVault)
{
    std::string body;
    {
        sql::Database raw(path, false);
        auto s = raw.prepare("SELECT body FROM manifest ORDER BY bucket LIMIT 1");
        ASSERT_TRUE(s.step());
        body = std::string(s.blob(0));
    }
    const auto refused = [&](const std::string& statement) {
        const std::filesystem::path saved = dir.path() / "saved.db";
        std::filesystem::copy_file(path, saved, std::filesystem::copy_options::overwrite_existing);
        tamper(statement.c_str());
        db = std::make_unique<VaultDb>(path, "v1");
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        EXPECT_CORE_ERROR(db->checkIntegrity(), Corrupted);
        db.reset();
        std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
    };
    for (std::size_t n = 0; n < body.size(); n += 97)
        refused("UPDATE manifest SET body = substr(body, 1, " + std::to_string(n)
                + ") WHERE bucket = (SELECT min(bucket) FROM manifest)");
    refused("UPDATE manifest SET bucket = -bucket - 1; UPDATE manifest SET bucket = CASE bucket WHEN -1 THEN 1 WHEN "
            "-2 THEN 0 ELSE -bucket - 1 END");
    // An older copy of one block: every byte genuine, only the top record knows.
    tamper("CREATE TABLE earlier AS SELECT bucket, body FROM manifest");
    open();
    const ItemHeader first = db->listHeaders().front();
    db->setLastUsed(first.id, 5000);
    db.reset();
    refused("UPDATE manifest SET body = (SELECT body FROM earlier WHERE earlier.bucket = manifest.bucket)");
}

// A block's body as sealed, cut short at every length or with any byte
// changed, is refused as damage without reading past its end.
TEST_F(ManifestBlockTest, ABlockBodyCutOrChangedIsDamage)
{
    const OpenManifest m = openManifest(path, vaultKey);
    std::vector<ManifestBlockPiece> pieces;
    for (const auto& e : m.blocks[0].second)
        pieces.push_back({&e.id, &e.entry, e.record});
    const std::string body = vaultdb::encodeBlock(pieces).str();
    const ManifestBlock whole = vaultdb::decodeBlock(body, true, "block");
    ASSERT_EQ(whole.entries.size(), pieces.size());
    EXPECT_EQ(whole.record(whole.entries[0]), m.blocks[0].second[0].record);
    for (std::size_t n = 0; n < body.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_CORE_ERROR(vaultdb::decodeBlock(std::string(body.substr(0, n)), true, "block"), Corrupted);
    }
    std::string longer = body + "x";
    EXPECT_CORE_ERROR(vaultdb::decodeBlock(longer, true, "block"), Corrupted);
    for (std::size_t i = 0; i < 2; ++i) { // the lengths in front
        std::string changed = body;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        SCOPED_TRACE(i);
        EXPECT_CORE_ERROR(vaultdb::decodeBlock(changed, true, "block"), Corrupted);
    }
}
