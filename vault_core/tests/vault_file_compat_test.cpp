// Vault files of earlier formats: opened, upgraded losing nothing, or refused
// when damaged or newer.
#include "vault_core/tests/store_fixture.h"

using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace wire = pelmora::wire;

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
        // Beside the one page of the health verdicts' table, added empty.
        std::int64_t page = 0;
        {
            sql::Database raw(path, false);
            auto s = raw.prepare("PRAGMA page_size");
            ASSERT_TRUE(s.step());
            page = s.int64(0);
        }
        EXPECT_LE(std::filesystem::file_size(path), oldSize + std::uintmax_t(page));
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
