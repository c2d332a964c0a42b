// Every record's layout in wire order, the item body union and the error union.
#include "bridge_wire/codec.h"
#include "bridge_wire/text_form.h"
#include "bridge_wire/wipe.h"
#include "bridge_wire/tests/wire_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace pelmora::wire;
using namespace pelmora::testing;

namespace {

// One record's check with its type hidden: the decoding, which needs the type, sits in a callable,
// so cases for different records can share one array.
struct LayoutCase {
    std::string name;
    // The encoder's output. The expected bytes are built separately from the byte helpers, so a
    // mistake made alike in encoding and decoding still shows.
    Bytes encoded;
    Bytes expected;
    // True only when the bytes decode to a value equal to the sample and none are left over.
    std::function<bool(const Bytes&)> decodesBack;
};

// A sample value, and its bytes written out field by field.
template<class T>
LayoutCase layout(const T& sample, const Bytes& expected)
{
    // Forty characters of the text form are enough to name the failing record. The sample is
    // captured by copy because the arguments are temporaries, gone by the time the test loop calls
    // the lambda.
    return {textOf(sample).substr(0, 40), encodeToBytes(sample), expected, [sample](const Bytes& bytes) {
                ByteReader r(bytes);
                // The decode has to run before the remaining bytes are counted, which the
                // left-to-right order of && ensures. A decoder that skipped a trailing field would
                // leave bytes here.
                return decode<T>(r) == sample && r.remaining() == 0;
            }};
}

// The numbers differ from each other, and one absent time stands between two present ones, so
// exchanging two of the time fields changes the bytes.
const ItemSummary kSummary{
    .id = "i1",
    .kind = "login",
    .title = "Mail",
    .subtitle = "me@x",
    .favorite = true,
    .watchtowerIgnored = false,
    .tags = {"a", "b"},
    .createdAt = 1,
    .updatedAt = 2,
    .lastUsedAt = 3,
    .archivedAt = std::nullopt,
    .deletedAt = 5,
    .version = 7,
    .host = "x.com",
    .twoFactorAvailable = true,
    .vaultId = "v",
};
// Creation and update times are bare values, while the other three times carry a presence flag.
// ItemDetail starts with exactly these bytes, with no length or marker around them.
const Bytes kSummaryBytes = cat({str("i1"), str("login"), str("Mail"), some(str("me@x")), b(1), b(0),
                                 list({str("a"), str("b")}), i64(1), i64(2), some(i64(3)), none(), some(i64(5)), u32(7),
                                 some(str("x.com")), b(1), some(str("v"))});

} // namespace

// Two fields of the same type could trade places in a record's field list and still survive a
// round trip. Only the comparison with bytes written out by hand catches that.
TEST(WireRecords, EveryRecordKeepsItsFieldsInWireOrder)
{
    // A secure note is tag 2, so wherever this body is embedded below its bytes are the four-byte
    // 2 followed by the text "n".
    const ItemBodyDto body = ItemBodyDto::SecureNote{"n"};
    // The rows give each value in wire order. Integers are little-endian, so the request id 7 is
    // 07 and seven zero bytes; an enumeration is a four-byte index, as host is 2; a list starts
    // with a four-byte count, so the empty custom fields of ItemInput are u32(0).
    const LayoutCase cases[] = {
        layout(AppVersionInfo{"1.2.0", "b", "c", "d", "e"},
               cat({str("1.2.0"), str("b"), str("c"), str("d"), str("e")})),
        layout(CliConfirmRequest{7, "edit", "", "assistant", "login", "T", "i1", {{"password", std::nullopt}, {"url", "\"u\""}}},
               cat({u64(7), str("edit"), str(""), str("assistant"), str("login"), str("T"), str("i1"),
                    list({cat({str("password"), none()}), cat({str("url"), some(str("\"u\""))})})})),
        layout(kSummary, kSummaryBytes),
        layout(ItemDetail{kSummary, body, {{"PIN", "1234", "password", 1000}}, {{"a1", "f.txt", "text/plain", 3, 9}},
                          SecurityDto{true, false, true, false}},
               cat({kSummaryBytes, i32(2), str("n"), list({cat({str("PIN"), str("1234"), str("password"), u32(1000)})}),
                    list({cat({str("a1"), str("f.txt"), str("text/plain"), i64(3), i64(9)})}), hex("01 00 01 00")})),
        layout(ItemInput{"T", std::nullopt, true, {"ai-readable"}, {}, body, {}},
               cat({str("T"), none(), b(1), list({str("ai-readable")}), hex("00 00 00 00"), i32(2), str("n"),
                    u32(0)})),
        layout(LoginUrlDto{"https://a", UrlMatchModeDto::host}, cat({str("https://a"), i32(2)})),
        layout(ItemHistoryEntryDto{"x", 4, 99}, cat({str("x"), u32(4), i64(99)})),
        layout(CreateVaultOutput{"a", "b"}, cat({str("a"), str("b")})),
        layout(VaultInfoDto{"default", 3, 10, 20, "Home", 5, 1, 2},
               cat({str("default"), u16(3), i64(10), i64(20), some(str("Home")), u32(5), u32(1), u32(2)})),
        layout(ImportResultDto{4, 1, {"row 3"}}, cat({u32(4), u32(1), list({str("row 3")})})),
        layout(ShareEnvelopeDto{"env", "QZSK1-abc", 9}, cat({str("env"), str("QZSK1-abc"), u64(9)})),
        layout(VaultRef{"v1", "Work", 5, true}, cat({str("v1"), str("Work"), i64(5), b(1)})),
        layout(SyncStatusDto{true, "webdav", std::nullopt, "https://dav", "me", "ask", "dev1"},
               cat({b(1), some(str("webdav")), none(), some(str("https://dav")), some(str("me")), some(str("ask")),
                    str("dev1")})),
        layout(SyncLogDto{1, 2, 3, 4, 5, 6, 7, 1, {"w"}, {{"i1", "x", 10, 11, 2, 3}}, false},
               cat({i64(1), i64(2), u32(3), u32(4), u32(5), u32(6), u32(7), u32(1), list({str("w")}),
                    list({cat({str("i1"), str("x"), i64(10), i64(11), u32(2), u32(3)})}), b(0)})),
        layout(BootstrapPayloadDto{"dropbox", "/Pelmora", std::nullopt, std::nullopt, std::nullopt, "tok", "v"},
               cat({str("dropbox"), some(str("/Pelmora")), none(), none(), none(), some(str("tok")), some(str("v"))})),
        layout(BootstrapResult{"a", "b"}, cat({str("a"), str("b")})),
        layout(SyncSecrets{"pw", std::nullopt}, cat({some(str("pw")), none(), hex("00 00 00 00")})),
        layout(LanServerInfoDto{true, 8443, "123456", "cert", "192.168.1.2"},
               cat({b(1), u16(8443), str("123456"), str("cert"), str("192.168.1.2")})),
        layout(SharedVaultSummary{"s1", "Family", "owner", std::numeric_limits<std::uint64_t>::max(), 3},
               cat({str("s1"), str("Family"), str("owner"), hex("FF FF FF FF FF FF FF FF"), u64(3)})),
        layout(MemberInfo{"a@b", "admin", "k1", "k2", "fp", 12, "x"},
               cat({str("a@b"), str("admin"), str("k1"), str("k2"), str("fp"), i64(12), str("x")})),
        layout(IdentityInfo{"a@b", "k1", "k2", "fp", "Ann", std::nullopt, "changed"},
               cat({str("a@b"), str("k1"), str("k2"), str("fp"), some(str("Ann")), none(), some(str("changed"))})),
        layout(BiometricEnableOutput{"s", "x"}, cat({str("s"), str("x")})),
        layout(PasswordGeneratorOptions{20, true, true, true, true, false, "ab"},
               cat({u32(20), hex("01 01 01 01 00"), some(str("ab"))})),
        layout(PassphraseOptions{5, "-", true, false}, cat({u32(5), str("-"), b(1), b(0)})),
        layout(GeneratedPassword{"pw", 2.5}, cat({str("pw"), f64(2.5)})),
        layout(PasswordStrengthResult{3, 1e9, std::nullopt, {"longer"}},
               cat({b(3), f64(1e9), none(), list({str("longer")})})),
        layout(TotpCode{"123456", 12, 0, 6}, cat({str("123456"), u32(12), u32(0), u32(6)})),
        layout(WatchtowerReportDto{100, 80, 1, {{"weak_password", 1}}, {{"i1", "weak_password", "warning", "Weak", {}}}},
               cat({i64(100), u32(80), u32(1), list({cat({str("weak_password"), u32(1)})}),
                    list({cat({str("i1"), str("weak_password"), str("warning"), str("Weak"), none()})})})),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex text, so a failure prints both byte strings in readable form.
        EXPECT_EQ(hexOf(c.encoded), hexOf(c.expected));
        // The handwritten bytes are decoded, not the encoder's output, so the decoder is held to
        // the layout on its own.
        EXPECT_TRUE(c.decodesBack(c.expected));
    }
}

// An optional record is a presence byte and then the record itself. The payload reads 01, the id 7
// in eight bytes, "edit" behind its length 4, an empty text, and "cli" behind its length 3. The
// last sixteen zero bytes are three empty texts and an empty list.
TEST(WireRecords, PollReplyCarriesTheRequestAndWhoAsks)
{
    // The success reply without its action byte.
    const Bytes payload = hex("01 07 00 00 00 00 00 00 00 04 00 00 00 65 64 69 74 00 00 00 00"
                              " 03 00 00 00 63 6c 69 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // The members not named here keep their defaults, which are what the sixteen closing zero
    // bytes decode to.
    EXPECT_EQ(decodeFrom<std::optional<CliConfirmRequest>>(payload), (CliConfirmRequest{7, "edit", "", "cli"}));
    // An absent request is the zero flag alone, with nothing after it.
    EXPECT_EQ(decodeFrom<std::optional<CliConfirmRequest>>(hex("00")), std::nullopt);
}

namespace {

// A body with its bytes and, where wanted, its text form.
struct BodyCase {
    const char* name;
    ItemBodyDto body;
    Bytes expected;
    // Null leaves out the text comparison, as the database case does.
    const char* text;
};

} // namespace

// A body is a four-byte tag followed by the variant's fields in order. The custom item shows the
// smallest form: hex 11 is tag 17, and the single 00 after the tag is its absent note.
TEST(ItemBody, EncodesEachVariantBehindItsTag)
{
    using B = ItemBodyDto;
    // The empty login is twelve zero bytes: four of tag, one flag each for user name and password,
    // four for the URL count, and one flag each for the one-time secret and the notes. In the card
    // case 01 0C is a present month of 12 in one byte, and the lone 00 after it is the absent
    // year. Required texts, such as the card number, have no flag.
    const BodyCase cases[] = {
        {"custom item without notes", B::CustomItem{}, hex("11 00 00 00 00"), "ItemBodyDto.customItem(notes: null)"},
        {"empty login", B::Login{}, hex("00 00 00 00 00 00 00 00 00 00 00 00"),
         "ItemBodyDto.login(username: null, password: null, urls: [], totp: null, notes: null)"},
        {"login with a URL",
         B::Login{.username = "me", .urls = {{"https://a.com", UrlMatchModeDto::baseDomain}}},
         cat({i32(0), some(str("me")), none(), list({cat({str("https://a.com"), i32(0)})}), none(), none()}),
         "ItemBodyDto.login(username: me, password: null, urls: [LoginUrlDto(url: https://a.com, matchMode: "
         "UrlMatchModeDto.baseDomain)], totp: null, notes: null)"},
        {"card with a month and no year", B::CreditCard{.number = "4111", .expiryMonth = 12},
         cat({i32(3), none(), str("4111"), hex("01 0C"), hex("00"), none(), none(), none(), none(), none()}),
         "ItemBodyDto.creditCard(cardholder: null, number: 4111, expiryMonth: 12, expiryYear: null, cvv: null, "
         "brand: null, issuer: null, pin: null, notes: null)"},
        {"database port", B::Database{.host = "db", .port = 5432},
         cat({i32(7), str("db"), some(u16(5432)), none(), none(), none(), none()}), nullptr},
        {"driver licence class", B::DriverLicense{.number = "D1", .class_ = "B"},
         cat({i32(13), none(), str("D1"), some(str("B")), none(), none(), none(), none()}),
         "ItemBodyDto.driverLicense(holderName: null, number: D1, class_: B, country: null, issuedAt: null, "
         "expiresAt: null, notes: null)"},
        {"reward points", B::RewardProgram{.program = "Miles", .points = std::numeric_limits<std::uint64_t>::max()},
         cat({i32(16), str("Miles"), none(), none(), some(u64(std::numeric_limits<std::uint64_t>::max())), none()}),
         "ItemBodyDto.rewardProgram(program: Miles, memberNumber: null, tier: null, points: 18446744073709551615, "
         "notes: null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexOf(encodeToBytes(c.body)), hexOf(c.expected));
        // Decoding starts from the written bytes, so it doesn't depend on the encoder checked just
        // above.
        EXPECT_EQ(decodeFrom<ItemBodyDto>(c.expected), c.body);
        if (c.text) {
            EXPECT_EQ(c.body.toString(), c.text);
        }
    }
}

// Covers the variants without handwritten bytes: each must carry its own tag and come back equal
// with its fields filled.
TEST(ItemBody, EveryVariantRoundTripsUnderItsOwnTag)
{
    using B = ItemBodyDto;
    // The position in this array is the expected tag, so Identity must stay at 4 and CustomItem at
    // 17. A new variant needs its sample at the index of its tag, because the loop below runs up
    // to kTagCount and indexes the array with it.
    const B bodies[] = {
        B::Login{"u", "p", {{"https://a", UrlMatchModeDto::exact}, {"b", UrlMatchModeDto::never}}, "JBSWY3DP", "n"},
        B::Password{"p", "n"},
        B::SecureNote{"c"},
        B::CreditCard{"ch", "4111", 1, 2030, "123", "visa", "bank", "0000", "n"},
        B::Identity{"Li", "Lei", "l@x", "+86"},
        B::Wifi{"home", "pw", "n"},
        B::ApiToken{"t", "https://api", "n"},
        B::Database{"h", 1, "u", "p", "d", "n"},
        B::Server{"h", 22, "u", "p", "ssh", "n"},
        B::SshKey{"priv", "pp", "pub", "fp", "ed25519", "n"},
        B::SoftwareLicense{"prod", "key", "pub", "n"},
        B::BankAccount{"bank", "1", "checking", "SWIFT", "DE00", "1234", "user", "pw", "n"},
        B::Passport{"Li", "Lei", "P1", "CN", "2020-01-01", "2030-01-01", "1990-01-01", "n"},
        B::DriverLicense{"Lei", "D1", "C", "CN", "2020", "2030", "n"},
        B::EmailAccount{"a@b", "pw", "imap", 993, "smtp", 465, "n"},
        B::Membership{"org", "M1", "gold", "2020", "2030", "n"},
        B::RewardProgram{"Miles", "R1", "gold", 100, "n"},
        B::CustomItem{"n"},
    };
    for (std::int32_t tag = 0; tag < ItemBodyDto::kTagCount; ++tag) {
        SCOPED_TRACE(tag);
        const Bytes bytes = encodeToBytes(bodies[tag]);
        EXPECT_EQ(bodies[tag].tag(), tag);
        // Reads just the leading four bytes as a number and leaves the variant's fields unread,
        // which shows that the tag comes first.
        EXPECT_EQ(decodeFrom<std::int32_t>(bytes), tag);
        EXPECT_EQ(decodeFrom<ItemBodyDto>(bytes), bodies[tag]);
    }
}

// Equality and hash must follow the contents of the URL list, not the identity of the list object.
TEST(ItemBody, ComparesLoginUrlsByTheirElements)
{
    using B = ItemBodyDto;
    const std::vector<LoginUrlDto> first{{"https://a", UrlMatchModeDto::baseDomain}};
    const std::vector<LoginUrlDto> second = first; // another list object, equal elements
    const B a = B::Login{.urls = first};
    const B c = B::Login{.urls = second};
    // Differs from the first login only in the match mode, so equality has to reach inside the
    // list elements.
    const B d = B::Login{.urls = {{"https://a", UrlMatchModeDto::exact}}};
    EXPECT_EQ(a, c);
    // Equal values must hash alike, or a hash container would fail to find a body equal to one it
    // holds.
    EXPECT_EQ(std::hash<B>{}(a), std::hash<B>{}(c));
    EXPECT_NE(a, d);
    // Both variants hold the same text in their first field, so only the variant itself tells them
    // apart.
    EXPECT_NE(B(B::Password{"x"}), B(B::Wifi{"x"}));

    // The URL list is reachable only as a read-only view.
    static_assert(std::is_const_v<std::remove_reference_t<decltype((a.as<B::Login>()->urls))>>);
    // The same check through the variant accessor. The doubled parentheses make decltype look at
    // the expression, constness included; with single ones it would give the member's declared
    // type and miss the const of the object.
    static_assert(std::is_const_v<std::remove_reference_t<decltype((std::get<B::Login>(a.variant()).urls))>>);
}

namespace {

// An error with its bytes, which are used in both directions: decoded, and compared with what the
// encoder makes.
struct ErrorCase {
    Bytes payload;
    FfiError expected;
    // Expected from toString() and from what() alike.
    const char* text;
};

} // namespace

// An error has the same shape as a body: a four-byte tag, then the fields of that variant.
TEST(FfiErrorUnion, DecodesEveryVariantWithItsExactText)
{
    // The schema number takes two bytes, so 02 00 after tag 4 is 2, while the versions of a
    // conflict take four each. Fields without a name of their own appear as field0 in the text.
    const ErrorCase cases[] = {
        {hex("00 00 00 00"), FfiError::notUnlocked(), "FfiError.notUnlocked()"},
        {i32(1), FfiError::invalidCredentials(), "FfiError.invalidCredentials()"},
        {i32(2), FfiError::notFound(), "FfiError.notFound()"},
        {i32(3), FfiError::alreadyExists(), "FfiError.alreadyExists()"},
        {hex("04 00 00 00 02 00"), FfiError::unsupportedSchema(2), "FfiError.unsupportedSchema(field0: 2)"},
        {hex("05 00 00 00 03 00 00 00 04 00 00 00"), FfiError::versionConflict(3, 4),
         "FfiError.versionConflict(stored: 3, expected: 4)"},
        {cat({i32(6), str("bad blob")}), FfiError::corrupted("bad blob"), "FfiError.corrupted(field0: bad blob)"},
        {i32(7), FfiError::syncConflict(), "FfiError.syncConflict()"},
        {cat({i32(8), str("MULTIPLE_VAULTS:a1,b2")}), FfiError::invalidInput("MULTIPLE_VAULTS:a1,b2"),
         "FfiError.invalidInput(field0: MULTIPLE_VAULTS:a1,b2)"},
        {cat({i32(9), str("disk full")}), FfiError::io("disk full"), "FfiError.io(field0: disk full)"},
        {cat({i32(10), str("boom")}), FfiError::internal("boom"), "FfiError.internal(field0: boom)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FfiError decoded = decodeFrom<FfiError>(c.payload);
        EXPECT_EQ(decoded, c.expected);
        EXPECT_EQ(decoded.toString(), c.text);
        // what() returns a C string, so the characters are compared and not the pointers.
        EXPECT_STREQ(decoded.what(), c.text);
        // Encodes the value built by the factory rather than the decoded one, which keeps the
        // encoder's check apart from the decoder's.
        EXPECT_EQ(hexOf(encodeToBytes(c.expected)), hexOf(c.payload));
    }
}

TEST(FfiErrorUnion, EqualsOnlyTheSameVariantWithTheSameFields)
{
    EXPECT_EQ(FfiError::io("x"), FfiError::io("x"));
    EXPECT_EQ(std::hash<FfiError>{}(FfiError::io("x")), std::hash<FfiError>{}(FfiError::io("x")));
    // Same text, different variant: the kind takes part in the comparison.
    EXPECT_NE(FfiError::io("x"), FfiError::internal("x"));
    EXPECT_NE(FfiError::io("x"), FfiError::io("y"));
    // The same two numbers in exchanged places, so fields must be compared by position.
    EXPECT_NE(FfiError::versionConflict(3, 4), FfiError::versionConflict(4, 3));
    EXPECT_EQ(FfiError::notUnlocked(), FfiError::notUnlocked());

    const FfiError conflict = FfiError::versionConflict(3, 4);
    EXPECT_EQ(conflict.kind(), FfiError::Kind::versionConflict);
    // The overload for VersionConflict wins over the generic one because, for an equal match, a
    // non-template call is preferred. The generic one is still needed, since a visitor must accept
    // every alternative.
    const std::string seen = conflict.visit(Overloaded{
        [](const FfiError::VersionConflict& v) { return std::to_string(v.stored) + "/" + std::to_string(v.expected); },
        [](const auto&) { return std::string("other"); },
    });
    EXPECT_EQ(seen, "3/4");
}

// Wiping empties texts and byte strings but keeps the shape of the value: optionals stay present,
// lists keep their elements, and numbers, flags and enumerations stay as they are.
TEST(Wipe, ClearsEveryTextAndByteStringInsideAValue)
{
    using B = ItemBodyDto;
    // The secrets lie at different depths: directly in the record, in optionals, in a list, in the
    // body's active variant and in a record within a list.
    ItemInput input{.title = "a title longer than the short-string buffer",
                    .subtitle = "sub",
                    .favorite = true,
                    .tags = {"t"},
                    .body = B::Login{"user", "hunter2 hunter2 hunter2", {{"https://a", UrlMatchModeDto::exact}}, "otp",
                                     "notes"},
                    .customFields = {{"PIN", "1234", "password", 1000}}};
    wipe(input);
    EXPECT_EQ(input.title, "");
    // The optional still holds a text, now empty; a reset to no value would fail here.
    EXPECT_EQ(input.subtitle, std::optional<std::string>(""));
    EXPECT_TRUE(input.favorite);
    // A null result would mean the wipe had changed the active variant. The assertion ends the
    // test then, before the pointer is used.
    const auto* login = input.body.as<B::Login>();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->password, std::optional<std::string>(""));
    // at() also requires the list to have kept its element, so clearing the whole list would not
    // pass.
    EXPECT_EQ(login->urls.at(0).url, "");
    EXPECT_EQ(login->urls.at(0).matchMode, UrlMatchModeDto::exact);
    EXPECT_EQ(input.customFields.at(0).value, "");
    EXPECT_EQ(input.customFields.at(0).position, 1000u);

    // A wipe also walks through tuples and optional byte strings, not only records.
    auto args = std::tuple<std::string, std::optional<Bytes>>{"pw", Bytes{1, 2, 3}};
    wipe(args);
    EXPECT_EQ(std::get<0>(args), "");
    // Three bytes become an empty byte string that is still present.
    EXPECT_EQ(std::get<1>(args), std::optional<Bytes>(Bytes{}));
}
