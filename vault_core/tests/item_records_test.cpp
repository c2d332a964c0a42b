// Item records and content as the store packs them.
#include "vault_core/tests/store_fixture.h"

using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace wire = pelmora::wire;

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
