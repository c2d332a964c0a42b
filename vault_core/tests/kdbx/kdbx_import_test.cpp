/*
 * Writes KeePass databases in memory and checks what the reader makes of them. Most tests wrap an
 * XML document with writeKdbx under chosen KdbxOptions, read it back with kdbx::readDatabase, and
 * then look at the ImportBatch or, through failureOf, at the error kind. Tests about a detail of
 * the XML skip the encrypted container and hand a kdbx::Content straight to kdbx::readEntries.
 * Options that leave the password alone are opened with "secret", so the writer's default and
 * these tests have to agree.
 */
#include "vault_core/tests/kdbx/kdbx_writer.h"

#include "bridge_wire/reasons/reasons.h"
#include "vault_core/core_error.h"
#include "vault_core/transfer/kdbx_reader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
using Kind = CoreError::Kind;

namespace {

// The four times rise in the order created, old1, old2, modified, so the expected order of history
// can be told from the stored one. The reader reports milliseconds, which is why the expectations
// multiply by 1000.
constexpr std::int64_t kCreated = 1'600'000'000; // seconds
constexpr std::int64_t kModified = 1'650'000'000;
constexpr std::int64_t kOld1 = 1'610'000'000;
constexpr std::int64_t kOld2 = 1'620'000'000;

const std::string kAttachment0 = "id card scan";
// The explicit length keeps the leading zero byte. The literal spells twelve bytes, so 13 also
// takes in its terminator and the attachment ends in a zero byte too.
const std::string kAttachment1("\x00\x01\x02 binary \xff", 13);

// The time as 3.x documents spell it, in UTC whatever the machine's time zone: 1'600'000'000
// becomes 2020-09-13T12:26:40Z.
std::string iso(std::int64_t unixSeconds)
{
    const std::time_t t = unixSeconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Key and value go in unescaped, so callers write entities such as &amp; themselves. The flag only
// sets the attribute; the value stays plain here and is encoded when writeKdbx builds the file.
std::string str(const std::string& key, const std::string& value, bool isProtected = false)
{
    return "<String><Key>" + key + "</Key><Value" + (isProtected ? " Protected=\"True\"" : "") + ">" + value +
           "</Value></String>";
}

// The caller passes the formatter because the two major versions spell times differently. The
// expiry is fixed in the past and switched on for any entry that uses this block.
std::string times(const std::function<std::string(std::int64_t)>& fmt, std::int64_t created, std::int64_t modified)
{
    return "<Times><CreationTime>" + fmt(created) + "</CreationTime><LastModificationTime>" + fmt(modified) +
           "</LastModificationTime><ExpiryTime>" + fmt(1'500'000'000) +
           "</ExpiryTime><Expires>True</Expires></Times>";
}

// Every mapped feature in one document: fields, protected values, both
// one-time code forms, history (stored newest first here), attachments,
// nested groups, the recycle bin and an empty entry. "GitHub" expired
// in 2017: expired entries are still imported.
std::string fixtureXml(bool v4)
{
    const std::function<std::string(std::int64_t)> fmt = v4 ? kdbxTime : iso;
    // The recycle bin is recognised by UUID: the one named in Meta is repeated on the group that
    // holds "Old bank". Change one without the other and that entry would no longer count as
    // deleted. The Ref numbers on the binaries are positions in the attachment list that fixture
    // passes.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><KeePassFile><Meta>"
           "<RecycleBinEnabled>True</RecycleBinEnabled><RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAAQ==</RecycleBinUUID>"
           "</Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Passwords</Name>"
           "<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Tags>dev;ops, passkey</Tags>" +
           times(fmt, kCreated, kModified) + str("Title", "GitHub") + str("UserName", "alice") +
           str("Password", "hunter2 密码", true) + str("URL", "https://github.com/login") +
           str("Notes", "line1\nline2") +
           str("otp", "otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV&amp;issuer=GitHub", true) +
           str("Recovery PIN", "4321", true) + str("Account no", "12-34") +
           "<Binary><Key>id.txt</Key><Value Ref=\"0\"/></Binary>"
           "<History><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>" +
           times(fmt, kCreated, kOld2) + str("Title", "GitHub") + str("Password", "old2", true) +
           "</Entry><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>" + times(fmt, kCreated, kOld1) +
           str("Title", "GitHub old") + str("Password", "old1", true) +
           "</Entry></History></Entry>"
           "<Group><UUID>AAAAAAAAAAAAAAAAAAAABA==</UUID><Name>Work</Name>"
           "<Group><UUID>AAAAAAAAAAAAAAAAAAAABQ==</UUID><Name>Mail</Name>"
           "<Entry><UUID>AAAAAAAAAAAAAAAAAAAABg==</UUID>" +
           str("Title", "Mail") + str("TOTP Seed", "JBSW Y3DP EHPK 3PXP", true) + str("TOTP Settings", "30;8") +
           "<Binary><Key>raw.bin</Key><Value Ref=\"1\"/></Binary></Entry></Group></Group>"
           "<Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Recycle Bin</Name>"
           "<Entry><UUID>AAAAAAAAAAAAAAAAAAAABw==</UUID>" +
           str("Title", "Old bank") + str("Password", "gone", true) +
           "</Entry></Group>"
           "<Entry><UUID>AAAAAAAAAAAAAAAAAAAACA==</UUID></Entry>"
           "</Group></Root></KeePassFile>";
}

// The major version sits in the upper 16 bits, so 0x00030001 gives 3 and 0x00040001 gives 4. The
// order of the attachments matters: Ref 0 is the text and Ref 1 the binary one.
std::string fixture(const KdbxOptions& o)
{
    return writeKdbx(fixtureXml((o.version >> 16) == 4), {kAttachment0, kAttachment1}, o);
}

// An absent value leaves that credential out altogether, whereas an empty string supplies an empty
// one; the credential tests depend on the difference.
kdbx::Credentials creds(std::optional<std::string_view> password, std::optional<std::string_view> keyFile = {})
{
    return {password, keyFile};
}

// The error kind a read ends with, or nothing when it succeeds.
std::optional<Kind> failureOf(const std::string& file, const kdbx::Credentials& c, const kdbx::Limits& limits = {})
{
    // Only a CoreError becomes a value. An exception of another type leaves this function and
    // fails the calling test.
    try {
        kdbx::readDatabase(file, c, limits);
    } catch (const CoreError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// Throws if the item holds another kind of body, so a wrongly mapped entry fails the test instead
// of being read as a login.
const wire::ItemBodyDto::Login& loginOf(const ImportedItem& item)
{
    return std::get<wire::ItemBodyDto::Login>(item.input.body.variant());
}

// A warning the app can read by its id, with these arguments.
void expectWarning(const std::string& warning, wire::ReasonId id, const std::vector<std::string>& args)
{
    // Turns the finished warning text back into its id and arguments, which shows that the wording
    // still fits the pattern the id stands for.
    const std::optional<wire::Reason> found = wire::identifyReason(warning);
    // Leaves only this helper, not the calling test, but that is enough to keep the lines below
    // from using an empty result.
    ASSERT_TRUE(found.has_value()) << warning;
    // Comparing names rather than ids makes a failure readable.
    EXPECT_EQ(wire::reasonName(found->id), wire::reasonName(id)) << warning;
    EXPECT_EQ(found->args, args) << warning;
}

// The fixture has four entries outside the history: GitHub and Mail become items, while "Old bank"
// and the empty one are skipped, each with a warning. The counts are asserted before anything is
// indexed, since a short list would otherwise be read past its end.
void expectFixture(const ImportBatch& batch)
{
    ASSERT_EQ(batch.items.size(), 2u);
    EXPECT_EQ(batch.skipped, 2u);
    ASSERT_EQ(batch.warnings.size(), 2u);
    EXPECT_NE(batch.warnings[0].find("Old bank"), std::string::npos) << batch.warnings[0];
    EXPECT_NE(batch.warnings[0].find("recycle bin"), std::string::npos) << batch.warnings[0];
    EXPECT_NE(batch.warnings[1].find("AAAAAAAAAAAAAAAAAAAACA=="), std::string::npos) << batch.warnings[1];
    expectWarning(batch.warnings[0], wire::R::kdbxEntryInRecycleBin, {"Old bank"});
    expectWarning(batch.warnings[1], wire::R::kdbxUntitledEmpty, {"AAAAAAAAAAAAAAAAAAAACA=="});

    const ImportedItem& github = batch.items[0];
    EXPECT_EQ(github.input.title, "GitHub");
    EXPECT_EQ(github.input.subtitle, "alice");
    const auto& login = loginOf(github);
    EXPECT_EQ(login.username, "alice");
    EXPECT_EQ(login.password, "hunter2 密码");
    ASSERT_EQ(login.urls.size(), 1u);
    EXPECT_EQ(login.urls[0].url, "https://github.com/login");
    EXPECT_EQ(login.notes, "line1\nline2");
    EXPECT_EQ(login.totp, "otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV&issuer=GitHub");
    // A protected value becomes a concealed field, a plain one a text field, and the last number
    // is the position. The otp string is absent because it became the one-time code.
    const std::vector<wire::CustomFieldDto> fields{{"Recovery PIN", "4321", "concealed", 0},
                                                   {"Account no", "12-34", "text", 1}};
    EXPECT_EQ(github.input.customFields, fields);
    // The source text "dev;ops, passkey" splits at both separators and loses the space. The entry
    // sits directly in the top group, whose name adds no tag.
    EXPECT_EQ(github.input.tags, (std::vector<std::string>{"dev", "ops", "passkey"}));
    EXPECT_EQ(github.createdAt, kCreated * 1000);
    EXPECT_EQ(github.updatedAt, kModified * 1000);
    // The document stores the kOld2 version first, yet the oldest comes out first. The saved time
    // of a version is its own modification time, not its creation time.
    ASSERT_EQ(github.history.size(), 2u);
    EXPECT_EQ(github.history[0].savedAt, kOld1 * 1000);
    EXPECT_EQ(github.history[0].input.title, "GitHub old");
    EXPECT_EQ(std::get<wire::ItemBodyDto::Login>(github.history[0].input.body.variant()).password, "old1");
    EXPECT_EQ(std::get<wire::ItemBodyDto::Login>(github.history[1].input.body.variant()).password, "old2");
    ASSERT_EQ(github.attachments.size(), 1u);
    EXPECT_EQ(github.attachments[0].fileName, "id.txt");
    EXPECT_EQ(github.attachments[0].data.str(), kAttachment0);

    const ImportedItem& mail = batch.items[1];
    EXPECT_EQ(mail.input.title, "Mail");
    // The entry has no user name, and that gives no subtitle rather than an empty one.
    EXPECT_EQ(mail.input.subtitle, std::nullopt);
    // The spaces inside the seed are dropped, and the settings "30;8" split into a period of 30
    // and 8 digits.
    EXPECT_EQ(loginOf(mail).totp, "otpauth://totp/?secret=JBFHX9CSUMMI2IFV&period=30&digits=8");
    EXPECT_TRUE(mail.input.customFields.empty()) << "the seed and settings became the one-time code";
    // The path of groups below the top one becomes a single tag joined by a slash.
    EXPECT_EQ(mail.input.tags, (std::vector<std::string>{"Work/Mail"}));
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].data.str(), kAttachment1);
}

struct FormatCase {
    const char* name;
    KdbxOptions options;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Fills in only what the format cases vary; password, costs and key file keep the defaults of
// KdbxOptions.
KdbxOptions with(std::uint32_t version, KdbxCipher cipher, KdbxKdf kdf, bool gzip = true, std::uint32_t stream = 0)
{
    KdbxOptions o;
    o.version = version;
    o.cipher = cipher;
    o.kdf = kdf;
    o.gzip = gzip;
    o.innerStream = stream;
    return o;
}

class KdbxFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(KdbxFormatTest, ReadsEveryMappedFeature)
{
    const std::string file = fixture(GetParam().options);
    expectFixture(kdbx::readDatabase(file, creds("secret")));
    // One letter in another case has to be reported as a wrong password, not as a damaged file, in
    // each of the formats.
    EXPECT_EQ(failureOf(file, creds("Secret")), Kind::InvalidCredentials);
}

// A selection, not the full product: each cipher and key derivation appears at least once, and
// compression is off once per major version. The 3.1 rows use only the AES derivation. The outer
// param is googletest's wrapper and the inner one the case; the names become part of test names,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Versions, KdbxFormatTest,
    ::testing::Values(FormatCase{"v31_aes_salsa", with(0x00030001, KdbxCipher::aes, KdbxKdf::aes)},
                      FormatCase{"v31_twofish", with(0x00030001, KdbxCipher::twofish, KdbxKdf::aes)},
                      FormatCase{"v31_chacha_plain", with(0x00030001, KdbxCipher::chacha20, KdbxKdf::aes, false)},
                      FormatCase{"v40_aes_aeskdf", with(0x00040000, KdbxCipher::aes, KdbxKdf::aes)},
                      FormatCase{"v40_chacha_argon2d", with(0x00040000, KdbxCipher::chacha20, KdbxKdf::argon2d)},
                      FormatCase{"v41_twofish_argon2id", with(0x00040001, KdbxCipher::twofish, KdbxKdf::argon2id)},
                      FormatCase{"v41_salsa_plain", with(0x00040001, KdbxCipher::aes, KdbxKdf::argon2id, false, 2)}),
    [](const auto& param) { return std::string(param.param.name); });

// Returns the 32 raw digest bytes, not hex, so the result can serve directly as a key.
std::string sha256Of(const std::string& data)
{
    std::string out(32, '\0');
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, EVP_sha256(), nullptr);
    return out;
}

std::string hex(const std::string& data)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Taking the bytes as unsigned keeps the shift and the table index from going negative. The
    // high half comes first, so 0x3f gives "3F".
    for (const unsigned char ch : data) {
        out += kHex[ch >> 4];
        out += kHex[ch & 15];
    }
    return out;
}

std::string base64Of(const std::string& data)
{
    // Four characters for each started group of three bytes, plus one for the terminator that
    // EVP_EncodeBlock writes. A 32-byte key needs 4 * 11 + 1 = 45; the call returns 44, and the
    // resize below cuts the terminator off.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A fixed key so the key file forms can spell it.
const std::string kKey = sha256Of("the key");

// The key is what the reader must derive from the file. The tests give it to the writer directly,
// so the writer never parses a key file and cannot share a mistake with the reader.
struct KeyFileCase {
    const char* name;
    std::string file;
    std::string key;
};

// The checksum test picks the second XML form by its position, so the order of the first two cases
// matters.
std::vector<KeyFileCase> keyFileCases()
{
    const std::string other = "any file at all, even a photo\n";
    // The second XML form carries the first four bytes of the key's SHA-256 as eight hex digits,
    // and its key is broken into two runs of 32 digits with white space around them, which the
    // reader has to ignore. A file of exactly 32 bytes or 64 hex digits is the key itself; the
    // last case fits none of the forms and is hashed whole.
    return {
        {"xml_v1",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>" +
             base64Of(kKey) + "</Data></Key></KeyFile>",
         kKey},
        {"xml_v2",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeyFile>\n<Meta><Version>2.0</Version></Meta>\n<Key>"
         "<Data Hash=\"" +
             hex(sha256Of(kKey).substr(0, 4)) + "\">\n " + hex(kKey).substr(0, 32) + "\n " + hex(kKey).substr(32) +
             "\n</Data></Key>\n</KeyFile>",
         kKey},
        {"raw_32_bytes", kKey, kKey},
        {"hex_64_digits", hex(kKey), kKey},
        {"other_file_hashed", other, sha256Of(other)},
    };
}

TEST(KdbxKeyFileTest, EveryFormOpensAndIsNeeded)
{
    for (const auto& c : keyFileCases()) {
        SCOPED_TRACE(c.name);
        // Keeps the default password, so this database needs both parts; leaving out either one is
        // a wrong credential.
        KdbxOptions both;
        both.keyFileKey = c.key;
        const std::string withPassword = fixture(both);
        EXPECT_EQ(kdbx::readDatabase(withPassword, creds("secret", c.file)).items.size(), 2u);
        EXPECT_EQ(failureOf(withPassword, creds("secret")), Kind::InvalidCredentials);
        EXPECT_EQ(failureOf(withPassword, creds(std::nullopt, c.file)), Kind::InvalidCredentials);

        // Without the password the key file is the only credential.
        KdbxOptions alone;
        alone.password.reset();
        alone.keyFileKey = c.key;
        const std::string keyOnly = fixture(alone);
        EXPECT_EQ(kdbx::readDatabase(keyOnly, creds(std::nullopt, c.file)).items.size(), 2u);
        // An empty password is a password: it is not the key file alone.
        EXPECT_EQ(failureOf(keyOnly, creds("", c.file)), Kind::InvalidCredentials);
    }
}

TEST(KdbxKeyFileTest, XmlV2WithAWrongChecksumIsDamaged)
{
    std::string file = keyFileCases()[1].file;
    // The six characters skipped are Hash=" itself, which leaves the position on the first
    // checksum digit.
    const auto at = file.find("Hash=\"") + 6;
    // Swaps in another valid hex digit, so the attribute still parses and only the comparison with
    // the key can fail.
    file[at] = file[at] == '0' ? '1' : '0';
    KdbxOptions o;
    o.keyFileKey = kKey;
    // The database is written with the right key, so the checksum is the only thing wrong, and it
    // is reported as damage instead of a wrong credential.
    EXPECT_EQ(failureOf(fixture(o), creds("secret", file)), Kind::Corrupted);
}

TEST(KdbxCredentialTest, EmptyPasswordIsItsOwnCredential)
{
    KdbxOptions o;
    o.password = "";
    const std::string file = fixture(o);
    EXPECT_EQ(kdbx::readDatabase(file, creds("")).items.size(), 2u);
    EXPECT_EQ(failureOf(file, creds(" ")), Kind::InvalidCredentials);
    EXPECT_EQ(failureOf(file, creds(std::nullopt)), Kind::InvalidCredentials) << "no password is not the empty one";

    // Written with neither password nor key file. It opens only when no password is given, because
    // even an empty one changes the key.
    KdbxOptions none;
    none.password.reset();
    const std::string keyless = fixture(none);
    EXPECT_EQ(kdbx::readDatabase(keyless, creds(std::nullopt)).items.size(), 2u);
    EXPECT_EQ(failureOf(keyless, creds("")), Kind::InvalidCredentials);
}

// Every truncation and byte flip fails with an error, never a crash or a
// half-read; in 4.x a flip behind the header's check is damage, not a
// wrong password.
TEST(KdbxDamageTest, TruncatedOrFlippedFilesFailCleanly)
{
    for (const std::uint32_t version : {0x00030001u, 0x00040000u}) {
        SCOPED_TRACE(version);
        KdbxOptions o;
        o.version = version;
        // The loops below open the file again for each cut and flip, so the key derivation is kept
        // as cheap as possible.
        o.aesRounds = 1;
        const std::string file = fixture(o);
        // The lengths tried start at 0 and stay below the full size, so each of these files really
        // is cut short.
        for (std::size_t n = 0; n < file.size(); n += 7) {
            const auto kind = failureOf(file.substr(0, n), creds("secret"));
            ASSERT_TRUE(kind == Kind::Corrupted || kind == Kind::InvalidCredentials) << "length " << n;
        }
        // The end of the header: 4.x keeps its hash and HMAC right after it.
        const std::size_t headerEnd = file.find("\r\n\r\n") + 4;
        // Starts behind the first twelve bytes, which hold the signatures and the version.
        for (std::size_t at = 12; at < file.size(); at += 5) {
            std::string damaged = file;
            // Flipping one bit guarantees that the byte differs from the original, whatever it
            // was.
            damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
            const auto kind = failureOf(damaged, creds("secret"));
            ASSERT_TRUE(kind.has_value()) << "flip at " << at;
            // The 64 bytes skipped are the 32-byte hash and the 32-byte HMAC. Behind them the
            // password has already been confirmed by the HMAC, so a failure there can no longer be
            // blamed on it.
            if (version >> 16 == 4 && at >= headerEnd + 64) {
                ASSERT_EQ(kind, Kind::Corrupted) << "flip at " << at;
            }
        }
    }
}

TEST(KdbxDamageTest, ForeignFilesAreRefused)
{
    // Files without the signature count as damaged, while a recognised signature of an unsupported
    // generation is invalid input. The binary cases need their explicit length of 12 because they
    // contain zero bytes. The version is little-endian: 00 00 05 00 reads as 0x00050000, major
    // version 5.
    const struct {
        const char* name;
        std::string file;
        Kind kind;
    } cases[] = {
        {"empty", "", Kind::Corrupted},
        {"text", "hello, this is not a database at all", Kind::Corrupted},
        {"keepass 1", std::string("\x03\xd9\xa2\x9a\x65\xfb\x4b\xb5\x00\x00\x00\x00", 12), Kind::InvalidInput},
        {"version 5", std::string("\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5\x00\x00\x05\x00", 12), Kind::InvalidInput},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.file, creds("secret")), c.kind) << c.name;
}

TEST(KdbxLimitTest, CostsAndSizesAboveTheCapsAreRefusedBeforeWork)
{
    // Tiny caps keep the test fast, since the cases only have to go just above them: 101 rounds
    // against 100, 4 iterations against 3, 3 lanes against 2.
    kdbx::Limits small;
    small.maxAesRounds = 100;
    small.maxArgon2MemoryBytes = 128 * 1024;
    small.maxArgon2Iterations = 3;
    small.maxArgon2Parallelism = 2;
    // Changes a single cost and leaves the others at the writer's defaults, so a refusal can be
    // put down to that cost.
    const auto tweak = [](std::uint32_t version, KdbxKdf kdf, const std::function<void(KdbxOptions&)>& f) {
        KdbxOptions o = with(version, KdbxCipher::aes, kdf);
        f(o);
        return o;
    };
    const struct {
        const char* name;
        KdbxOptions options;
    } cases[] = {
        {"3.1 AES rounds", tweak(0x00030001, KdbxKdf::aes, [](KdbxOptions& o) { o.aesRounds = 101; })},
        {"4.x AES rounds", tweak(0x00040000, KdbxKdf::aes, [](KdbxOptions& o) { o.aesRounds = 101; })},
        {"argon2 memory", tweak(0x00040000, KdbxKdf::argon2d, [](KdbxOptions& o) { o.argonMemory = 256 * 1024; })},
        {"argon2 iterations", tweak(0x00040000, KdbxKdf::argon2id, [](KdbxOptions& o) { o.argonIterations = 4; })},
        {"argon2 lanes", tweak(0x00040000, KdbxKdf::argon2d, [](KdbxOptions& o) { o.argonParallelism = 3; })},
    };
    for (const auto& c : cases) {
        const std::string file = fixture(c.options);
        // The password is right, so the refusal comes from the cap and not from the credentials.
        EXPECT_EQ(failureOf(file, creds("secret"), small), Kind::InvalidInput) << c.name;
    }
    // At the caps they still open.
    KdbxOptions atCap = with(0x00040000, KdbxCipher::aes, KdbxKdf::argon2d);
    // Memory and iterations equal their caps here, which pins the comparison as "greater than": a
    // value at the cap is still allowed.
    atCap.argonMemory = 128 * 1024;
    atCap.argonIterations = 3;
    EXPECT_EQ(kdbx::readDatabase(fixture(atCap), creds("secret"), small).items.size(), 2u);
}

TEST(KdbxLimitTest, DefaultCapsRefuseLargeFilesAndUnpackedBombs)
{
    // One byte over 256 MiB. The zeros are no database either and would otherwise count as
    // corrupted, so the expected kind shows that the size is checked first.
    const std::string huge((std::size_t{256} << 20) + 1, '\0');
    EXPECT_EQ(failureOf(huge, creds("secret")), Kind::InvalidInput);

    // Megabytes of padding that pack into a few kilobytes.
    const std::string bomb = "<KeePassFile><Meta><Generator>" + std::string(4 << 20, 'x') +
                             "</Generator></Meta><Root><Group><Name>r</Name></Group></Root></KeePassFile>";
    kdbx::Limits limits;
    // The document is a little over 4 MiB and the cap 1 MiB, so the limit applies to the unpacked
    // size and not to the small file.
    limits.maxXmlBytes = 1 << 20;
    for (const std::uint32_t version : {0x00030001u, 0x00040000u}) {
        KdbxOptions o;
        o.version = version;
        o.blockSize = 1 << 16;
        EXPECT_EQ(failureOf(writeKdbx(bomb, {}, o), creds("secret"), limits), Kind::InvalidInput) << version;
    }
}

TEST(KdbxXmlTest, HostileOrMalformedDocuments)
{
    // The title mixes a predefined entity, which is resolved, with one the document declares
    // itself, which has to stay as written.
    const std::string entity =
        "<?xml version=\"1.0\"?><!DOCTYPE KeePassFile [<!ENTITY boom \"expanded\">]><KeePassFile><Root><Group>"
        "<Name>r</Name><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>" +
        str("Title", "a &amp; &boom;") + "</Entry></Group></Root></KeePassFile>";
    const auto batch = kdbx::readDatabase(writeKdbx(entity, {}, {}), creds("secret"));
    ASSERT_EQ(batch.items.size(), 1u);
    EXPECT_EQ(batch.items[0].input.title, "a & &boom;") << "declared entities stay unexpanded";

    // Groups nested 400 deep are refused as damage, and so is a document whose Root has no group
    // at all; the two share one check below.
    std::string deep = "<KeePassFile><Root>";
    for (int i = 0; i < 400; ++i)
        deep += "<Group><Name>g</Name>";
    for (int i = 0; i < 400; ++i)
        deep += "</Group>";
    deep += "</Root></KeePassFile>";
    for (const std::string& xml : {deep, std::string("<KeePassFile><Root/></KeePassFile>")})
        EXPECT_EQ(failureOf(writeKdbx(xml, {}, {}), creds("secret")), Kind::Corrupted) << xml.substr(0, 60);

    // Protected text that is not base64 (the writer would encode it).
    kdbx::Content badProtected;
    badProtected.majorVersion = 4;
    badProtected.xml = SecretBytes(std::string(
        "<KeePassFile><Root><Group><Entry><String><Key>Password</Key><Value Protected=\"True\">!!!</Value>"
        "</String></Entry></Group></Root></KeePassFile>"));
    try {
        kdbx::readEntries(badProtected);
        ADD_FAILURE() << "a damaged protected value was read";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), Kind::Corrupted);
    }

    // Valid elements that are never closed. Only the type of the error is checked here, not its
    // kind.
    kdbx::Content broken;
    broken.majorVersion = 4;
    broken.xml = SecretBytes(std::string("<KeePassFile><Root><Group>"));
    EXPECT_THROW(kdbx::readEntries(broken), CoreError);
}

TEST(KdbxEntryTest, MissingAttachmentIsLeftOutWithAWarning)
{
    // The file is written without attachments, so Ref 7 points at nothing. The entry itself must
    // still arrive, and the warning has to name both the entry and the file.
    const std::string xml = "<KeePassFile><Root><Group><Name>r</Name><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>" +
                            str("Title", "Scan") + "<Binary><Key>a.pdf</Key><Value Ref=\"7\"/></Binary>" +
                            "</Entry></Group></Root></KeePassFile>";
    for (const std::uint32_t version : {0x00030001u, 0x00040000u}) {
        KdbxOptions o;
        o.version = version;
        const auto batch = kdbx::readDatabase(writeKdbx(xml, {}, o), creds("secret"));
        ASSERT_EQ(batch.items.size(), 1u);
        EXPECT_TRUE(batch.items[0].attachments.empty());
        ASSERT_EQ(batch.warnings.size(), 1u);
        EXPECT_NE(batch.warnings[0].find("\"Scan\""), std::string::npos) << batch.warnings[0];
        EXPECT_NE(batch.warnings[0].find("a.pdf"), std::string::npos) << batch.warnings[0];
        expectWarning(batch.warnings[0], wire::R::kdbxEntryAttachmentMissing, {"Scan", "a.pdf"});
    }
}

} // namespace

namespace {

// 3.x unpacks its pool before the entries: an oversized attachment there
// must not end the whole import.
TEST(KdbxEntryTest, AttachmentsAboveTheAttachmentLimitAreLeftOutWithAWarning)
{
    const std::string xml = "<KeePassFile><Root><Group><Name>r</Name><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>" +
                            str("Title", "Video") + "<Binary><Key>big.mp4</Key><Value Ref=\"0\"/></Binary>" +
                            "<Binary><Key>small.txt</Key><Value Ref=\"1\"/></Binary></Entry></Group></Root></KeePassFile>";
    // One byte above the cap and exactly at it: the first is dropped with a warning, the second is
    // kept.
    const std::vector<std::string> attachments{std::string(4097, 'v'), std::string(4096, 'k')};
    kdbx::Limits limits;
    limits.maxAttachmentBytes = 4096;
    for (const std::uint32_t version : {0x00030001u, 0x00040000u}) {
        KdbxOptions o;
        o.version = version;
        const auto batch = kdbx::readDatabase(writeKdbx(xml, attachments, o), creds("secret"), limits);
        ASSERT_EQ(batch.items.size(), 1u);
        ASSERT_EQ(batch.items[0].attachments.size(), 1u);
        EXPECT_EQ(batch.items[0].attachments[0].fileName, "small.txt");
        ASSERT_EQ(batch.warnings.size(), 1u);
        EXPECT_NE(batch.warnings[0].find("big.mp4"), std::string::npos) << batch.warnings[0];
        EXPECT_NE(batch.warnings[0].find("\"Video\""), std::string::npos) << batch.warnings[0];
        expectWarning(batch.warnings[0], wire::R::kdbxEntryAttachmentTooLarge, {"Video", "big.mp4", "4096 bytes"});
    }
}

TEST(KdbxXmlTest, DeeplyNestedElementsDoNotExhaustTheStack)
{
    std::string xml = "<KeePassFile><Root><Group><Name>r</Name><Entry>" + str("Title", "deep") + "<Custom>";
    // Unlike nested groups, unknown elements inside an entry are skipped and not refused, so the
    // entry still arrives. A reader that recursed once per level would run out of stack at this
    // depth.
    for (int i = 0; i < 100'000; ++i)
        xml += "<x>";
    for (int i = 0; i < 100'000; ++i)
        xml += "</x>";
    xml += "</Custom></Entry></Group></Root></KeePassFile>";
    kdbx::Content content;
    content.majorVersion = 4;
    content.xml = SecretBytes(xml);
    EXPECT_EQ(kdbx::readEntries(content).items.size(), 1u);
}

} // namespace

namespace {

// Reads a bare document without writing or decrypting a file. No protected-value stream and no
// attachment pool are set, so documents passed here use plain values and inline attachments.
ImportBatch entriesOf(const std::string& xml)
{
    kdbx::Content content;
    content.majorVersion = 4;
    content.xml = SecretBytes(xml);
    return kdbx::readEntries(content);
}

TEST(KdbxEntryTest, OneTimeCodeForms)
{
    // Fields are used up only when they convert as a whole. A seed with "60;7" becomes period=60
    // and digits=7 and leaves no field behind, whereas "30;S" or the algorithm MD5 gives no code
    // and keeps both strings as custom fields, so nothing is lost.
    const struct {
        const char* name;
        std::string fields;
        std::optional<std::string> totp;
        std::vector<std::string> leftAsFields;
    } cases[] = {
        {"otpauth uri", str("otp", "otpauth://totp/a?secret=JBSWY3DP"), "otpauth://totp/a?secret=JBSWY3DP", {}},
        {"other otp text", str("otp", "key=JBSWY3DP&amp;step=30"), std::nullopt, {"otp"}},
        {"seed alone", str("TOTP Seed", " JBSW Y3DP "), "otpauth://totp/?secret=JBSWY3DP", {}},
        {"seed and settings", str("TOTP Seed", "JBSWY3DP") + str("TOTP Settings", "60;7"),
         "otpauth://totp/?secret=JBSWY3DP&period=60&digits=7", {}},
        {"steam", str("TOTP Seed", "JBSWY3DP") + str("TOTP Settings", "30;S"), std::nullopt,
         {"TOTP Seed", "TOTP Settings"}},
        {"keepass fields",
         str("TimeOtp-Secret-Base32", "JBSWY3DP") + str("TimeOtp-Period", "60") + str("TimeOtp-Length", "8") +
             str("TimeOtp-Algorithm", "HMAC-SHA-256"),
         "otpauth://totp/?secret=JBSWY3DP&period=60&digits=8&algorithm=SHA256", {}},
        {"keepass unknown algorithm", str("TimeOtp-Secret-Base32", "JBSWY3DP") + str("TimeOtp-Algorithm", "MD5"),
         std::nullopt, {"TimeOtp-Secret-Base32", "TimeOtp-Algorithm"}},
    };
    for (const auto& c : cases) {
        const auto batch = entriesOf("<KeePassFile><Root><Group><Entry>" + str("Title", "t") + c.fields +
                                     "</Entry></Group></Root></KeePassFile>");
        ASSERT_EQ(batch.items.size(), 1u) << c.name;
        EXPECT_EQ(loginOf(batch.items[0]).totp, c.totp) << c.name;
        std::vector<std::string> labels;
        for (const auto& f : batch.items[0].input.customFields)
            labels.push_back(f.label);
        // Compares the order as well: the fields left over keep their order in the document.
        EXPECT_EQ(labels, c.leftAsFields) << c.name;
    }
}

TEST(KdbxEntryTest, TitlesTimesAndTagsFromWhatTheEntryHas)
{
    // The first entry has no title and awkward values for the rest; the second has neither title,
    // times nor UUID, only an attachment whose base64 text aGk= decodes to "hi".
    const auto batch = entriesOf(
        "<KeePassFile><Root><Group><Name>Root</Name><Group><Name>A</Name><Group><Name>B</Name><Entry>" +
        str("URL", " https://example.com ") + str("UserName", "u") + str("Notes", "  ") +
        "<Tags>x, y;x</Tags><Times><CreationTime>1969-12-31T23:59:59Z</CreationTime>"
        "<LastModificationTime>garbage</LastModificationTime></Times></Entry>"
        "<Entry><Binary><Key>only.txt</Key><Value>aGk=</Value></Binary></Entry>"
        "</Group></Group></Group></Root></KeePassFile>");
    ASSERT_EQ(batch.items.size(), 2u);
    const auto& first = batch.items[0];
    EXPECT_EQ(first.input.title, "https://example.com") << "no title: the URL";
    EXPECT_EQ(loginOf(first).urls.at(0).url, "https://example.com");
    EXPECT_EQ(loginOf(first).notes, "  ") << "a value of spaces is kept";
    // The repeated x is kept once, and the group path comes after the entry's own tags without the
    // top group's name.
    EXPECT_EQ(first.input.tags, (std::vector<std::string>{"x", "y", "A/B"}));
    // One second before the epoch: a negative time is a valid time, not a missing one.
    EXPECT_EQ(first.createdAt, -1000);
    EXPECT_EQ(first.updatedAt, std::nullopt) << "an unreadable time is left to the import time";
    // An entry with nothing but an inline attachment is still an item.
    EXPECT_EQ(batch.items[1].input.title, "Untitled entry");
    ASSERT_EQ(batch.items[1].attachments.size(), 1u);
    EXPECT_EQ(batch.items[1].attachments[0].data.str(), "hi");
}

} // namespace

namespace {

// Many references to one pooled attachment are as many copies: counted
// before each is made, and refused once past the import's limit.
TEST(KdbxEntryTest, RepeatedAttachmentReferencesAreRefusedPastTheImportLimit)
{
    // Each reference gets its own file name but points at the same pooled attachment.
    const auto entryWithRefs = [](int refs) {
        std::string xml = "<KeePassFile><Root><Group><Name>r</Name><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>" +
                          str("Title", "Copies");
        for (int i = 0; i < refs; ++i)
            xml += "<Binary><Key>copy" + std::to_string(i) + ".bin</Key><Value Ref=\"0\"/></Binary>";
        return xml + "</Entry></Group></Root></KeePassFile>";
    };
    // 8 MiB of a single letter, which compresses to almost nothing.
    const std::vector<std::string> pool{std::string(std::size_t{8} << 20, 'z')};
    for (const std::uint32_t version : {0x00030001u, 0x00040000u}) {
        SCOPED_TRACE(version);
        KdbxOptions o;
        o.version = version;
        o.blockSize = 1 << 20;
        // Within the limit each reference is its own attachment.
        const auto batch = kdbx::readDatabase(writeKdbx(entryWithRefs(3), pool, o), creds("secret"));
        ASSERT_EQ(batch.items.size(), 1u);
        // Three copies come to 24 MiB, far below the limit.
        EXPECT_EQ(batch.items[0].attachments.size(), 3u);
        // 40 references to 8 MiB would be 320 MiB of copies.
        const std::string file = writeKdbx(entryWithRefs(40), pool, o);
        // Rules out the cap on file size as the cause of the refusal that follows.
        EXPECT_LT(file.size(), std::size_t{1} << 20) << "the pool packs small";
        try {
            kdbx::readDatabase(file, creds("secret"));
            ADD_FAILURE() << "not refused";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), Kind::InvalidInput);
            // Other limits report the same kind, so the text is checked as well. 32 copies make
            // exactly 256 MiB, and the 33rd is the first to go past it.
            EXPECT_NE(std::string(e.what()).find("more than 256 MiB"), std::string::npos) << e.what();
        }
    }
}

} // namespace
