// The byte codec: primitive encodings, strict decoding and the growth of the
// request vector.
#include "bridge_wire/codec.h"
#include "bridge_wire/utf8_repair.h"
#include "bridge_wire/tests/wire_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace pelmora::wire;
using namespace pelmora::testing;

namespace {

// Besides equality this demands an exhausted reader, so an encoding that writes a byte more than
// its decoder takes fails here even when the value itself compares equal.
template<class T>
bool roundTrips(const T& value)
{
    const Bytes bytes = encodeToBytes(value);
    ByteReader r(bytes);
    const T back = decode<T>(r);
    return back == value && r.remaining() == 0;
}

// Holds finished results instead of the value. Cases of different C++ types can then share one
// array and one loop, because the type is gone by the time the loop runs.
struct EncodingCase {
    const char* name;
    Bytes encoded;
    Bytes expected;
    bool roundTrips;
};

// The codec already runs while the array is being built, so an exception from it ends the test
// before the loop and without the name of a case.
template<class T>
EncodingCase encoding(const char* name, const T& value, std::string_view expectedHex)
{
    return {name, encodeToBytes(value), hex(expectedHex), roundTrips(value)};
}

} // namespace

TEST(WireCodec, EncodesEveryWireTypeAndReadsItBack)
{
    // Numbers are written low byte first: 350 is 0x15E, hence 5E 01 00 00, and 86400 is 0x15180,
    // hence 80 51 01 and five zeros. Composites add nothing between their parts: the pair is the
    // length 1, the byte 61 and the u32 2 back to back. An empty text inside an option stays
    // distinct from no text, 01 with a zero length against a lone 00.
    const EncodingCase cases[] = {
        encoding("bool true", true, "01"),
        encoding("bool false", false, "00"),
        encoding("u8", std::uint8_t{0xAB}, "AB"),
        encoding("u16", std::uint16_t{0x1234}, "34 12"),
        encoding("u32 350", std::uint32_t{350}, "5E 01 00 00"),
        encoding("i32 -1", std::int32_t{-1}, "FF FF FF FF"),
        encoding("i64 -2", std::int64_t{-2}, "FE FF FF FF FF FF FF FF"),
        encoding("u64 all bits", std::numeric_limits<std::uint64_t>::max(), "FF FF FF FF FF FF FF FF"),
        encoding("u64 one day", std::uint64_t{86400}, "80 51 01 00 00 00 00 00"),
        encoding("f64 1.5", 1.5, "00 00 00 00 00 00 F8 3F"),
        encoding("empty String", std::string(), "00 00 00 00"),
        // Byte count, not letter count.
        encoding("non-ASCII String", std::string("已复制"), "09 00 00 00 E5 B7 B2 E5 A4 8D E5 88 B6"),
        encoding("bytes", Bytes{1, 2, 0}, "03 00 00 00 01 02 00"),
        encoding("empty list", std::vector<std::string>{}, "00 00 00 00"),
        encoding("list of u32", std::vector<std::uint32_t>{1, 258}, "02 00 00 00 01 00 00 00 02 01 00 00"),
        encoding("absent option", std::optional<std::string>{}, "00"),
        encoding("present option", std::optional<std::uint16_t>{513}, "01 01 02"),
        encoding("present empty String", std::optional<std::string>{""}, "01 00 00 00 00"),
        encoding("pair", std::pair<std::string, std::uint32_t>{"a", 2}, "01 00 00 00 61 02 00 00 00"),
        encoding("reserved option", Reserved{}, "00"),
        encoding("enumeration", UrlMatchModeDto::never, "03 00 00 00"),
        encoding("list filter", ItemFilter{}, "00 01 01 00 00"),
        encoding("security flags", SecurityDto{}, "00 00 00 00"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hexadecimal text so that a failure prints both byte strings in readable
        // form.
        EXPECT_EQ(hexOf(c.encoded), hexOf(c.expected));
        EXPECT_TRUE(c.roundTrips);
    }
}

// Reading a bool is laxer than writing one: true is encoded as 01, yet 02, 80 and FF must decode
// as true as well. A decoder that compared with 1 would turn such a flag into false without an
// error.
TEST(WireCodec, ReadsAnyNonZeroByteAsTrue)
{
    for (std::uint8_t byte : {1, 2, 0x80, 0xFF}) {
        const Bytes bytes{byte};
        EXPECT_TRUE(decodeFrom<bool>(bytes)) << int(byte);
    }
    // The same rule inside a record, whose flag byte is 2. The bytes are put together by hand
    // because the encoder writes 01 for true and could not produce this input.
    const Bytes auxFlag = cat({str("v1"), str("Work"), i64(5), b(2)});
    EXPECT_TRUE(decodeFrom<VaultRef>(auxFlag).auxFlag);
}

TEST(WireCodec, AcceptsEveryWellFormedUtf8Sequence)
{
    // The escapes are boundary values: F4 8F BF BF is U+10FFFF, the last code point, and EF BF BF
    // is U+FFFF, the last one that takes three bytes. Seven ASCII digits put the lead byte of 已 at
    // index 7 and its other two at 8 and 9, across an eight-byte step; fifteen digits put the four
    // bytes of the emoji at 15 to 18.
    const std::string texts[] = {
        "plain", "已复制", "😀 emoji", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF",
        // Multi-byte sequences straddling the eight-byte fast path.
        "1234567已", "123456789012345😀x",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeFrom<std::string>(encodeToBytes(text)), text);
    }
}

// Ill-formed UTF-8 from outside (a file, a sealed share) is repaired: each
// maximal broken subpart becomes one U+FFFD and what follows is read afresh.
// Decoding into a record that already holds text (read again in place)
// leaves exactly the new text, shorter or longer, ASCII or not.
TEST(WireCodec, DecodingIntoAHeldRecordReplacesItsText)
{
    // Forty characters exceed the inline buffer of the common std::string implementations, so
    // these texts own heap memory while "short" and "h" do not. Both directions are covered: id
    // grows from 5 to 26 bytes, title shrinks from 40 to 22, subtitle becomes empty and tags drops
    // from two elements to one.
    const std::string longText(40, 'x');
    ItemSummary held;
    held.id = "short";
    held.title = longText;
    held.subtitle = longText;
    held.host = "h";
    held.tags = {longText, "a"};
    // host stays unset here, so the comparison below also fails if decoding leaves the held "h" in
    // place.
    ItemSummary next;
    next.id = "01HZX3K9QF7M2N8P4R6T100001";
    next.kind = "login";
    next.title = "招商银行 信用卡";
    next.subtitle = "";
    next.tags = {"work"};
    const Bytes bytes = encodeToBytes(next);
    ByteReader r(bytes);
    decodeInto(r, held);
    EXPECT_EQ(held, next);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(WireUtf8, RepairsIllFormedTextToReplacementCharacters)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // The number of replacements depends on how far a sequence could still have been valid. E2 82
    // is a correct start of three bytes, so the pair gives one U+FFFD. ED may only be followed by
    // 80 to 9F, so in ED A0 80 each byte stands alone and gives its own. Literals such as "a\xFF"
    // "b" are split because the hex escape would otherwise swallow the b as a further digit.
    const std::pair<std::string, std::string> cases[] = {
        {"plain 已复制 😀", "plain 已复制 😀"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd},                       // overlong
        {"\xE2\x82" "c", fffd + "c"},                    // cut short
        {"\xED\xA0\x80", fffd + fffd + fffd},            // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xF0\x9F\x94", fffd},                          // truncated at the end
        {"\xE2\x82\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(toValidUtf8(in), out);
        const std::string repaired = toValidUtf8(in);
        EXPECT_TRUE(isValidUtf8(reinterpret_cast<const std::uint8_t*>(repaired.data()), repaired.size()));
        std::string inPlace = in;
        // repairUtf8 changes the string itself and returns whether it had to, so the first case,
        // the only well-formed one, must return false.
        EXPECT_EQ(repairUtf8(inPlace), in != out);
        EXPECT_EQ(inPlace, out);
    }
    // Every text inside an item, its body and custom fields included.
    ItemInput input;
    // The broken bytes sit at different depths: a plain field, a list, the union's alternative, a
    // list inside that alternative and a list of records. Each is the last byte of its text, so
    // the expected result is the intact start plus one U+FFFD.
    input.title = "T\xFF";
    input.tags = {"x\xC3"};
    input.body = ItemBodyDto::Login{std::string("u\x80"), std::string("p"), {{"https://a\xFF", {}}}, {}, {}};
    input.customFields = {{"L\xFE", "v", "text", 0}};
    repairTexts(input);
    EXPECT_EQ(input.title, "T" + fffd);
    EXPECT_EQ(input.tags, std::vector<std::string>{"x" + fffd});
    const auto* login = input.body.as<ItemBodyDto::Login>();
    // Stops the test if the body no longer holds a Login; the lines below would otherwise
    // dereference a null pointer.
    ASSERT_TRUE(login);
    EXPECT_EQ(login->username, std::optional<std::string>("u" + fffd));
    EXPECT_EQ(login->urls[0].url, "https://a" + fffd);
    EXPECT_EQ(input.customFields[0].label, "L" + fffd);
}

// A reader told to repair texts (for bytes written outside) reads ill-formed
// text as repaired and says so; any other reader refuses it, and the repairing
// one still refuses what is not text trouble.
TEST(WireUtf8, ARepairingReaderReadsIllFormedTextRepaired)
{
    const std::string fffd = "\xEF\xBF\xBD";
    ItemInput written;
    written.title = "fine";
    written.body = ItemBodyDto::Login{std::string("u\x80"), std::string("p\xC3"), {}, {}, std::string("n\xFF")};
    written.customFields = {{"L", "v\xFE", "text", 0}};
    // The encoder does not check text, which is how the test obtains ill-formed texts behind
    // correct lengths.
    const Bytes bytes = encodeToBytes(written);

    ByteReader strict(bytes);
    EXPECT_THROW(decode<ItemInput>(strict), FormatError);

    ByteReader repairing(bytes);
    // Repair is a mode of the single reader and off by default, as the strict reader above shows,
    // so it has to be switched on before decoding starts.
    repairing.repairTexts();
    ItemInput held;
    // The first two held texts are longer than what arrives, so leftovers would show in the
    // comparison; the last one arrives where nothing was held.
    held.body = ItemBodyDto::Login{std::string(64, 'x'), std::string(64, 'y'), {}, {}, {}};
    decodeInto(repairing, held);
    EXPECT_TRUE(repairing.repairedText());
    // Repair alters the length of the result but not of the input: "u\x80" takes 2 bytes after its
    // length and becomes 4, and the reader must still advance by 2.
    EXPECT_EQ(repairing.remaining(), 0u);
    ItemInput expected = written;
    expected.body = ItemBodyDto::Login{"u" + fffd, "p" + fffd, {}, {}, "n" + fffd};
    expected.customFields[0].value = "v" + fffd;
    EXPECT_EQ(held, expected);

    // U+FFFD is itself well-formed, so text that was repaired once passes through unchanged and
    // the flag stays false.
    const Bytes valid = encodeToBytes(expected);
    ByteReader clean(valid);
    clean.repairTexts();
    EXPECT_EQ(decode<ItemInput>(clean), expected);
    EXPECT_FALSE(clean.repairedText());

    // Without its last three bytes the record is incomplete; which error type reports that is left
    // open here.
    const Bytes shortened(bytes.begin(), bytes.end() - 3);
    ByteReader cut(shortened);
    cut.repairTexts();
    EXPECT_ANY_THROW(decode<ItemInput>(cut));
}

namespace {

// As the table below uses them: range is for input that ends too early or an enumeration index
// outside its values, format for bytes that are there but not permitted, and unimplemented for an
// unknown union tag.
enum class Failure { range, format, unimplemented };

struct DecodeFailureCase {
    const char* name;
    Bytes bytes;
    std::function<void(ByteReader&)> read;
    Failure expected;
};

// Hides T behind a function that takes only the reader, so one table can hold cases for many
// types. Nothing is decoded until the loop calls it, which puts the exception inside the loop's
// try block.
template<class T>
std::function<void(ByteReader&)> reads()
{
    return [](ByteReader& r) { (void)decode<T>(r); };
}

} // namespace

TEST(WireCodec, RejectsMalformedInputWithTheRightError)
{
    const Bytes fullSummary = encodeToBytes(ItemSummary{.id = "i1", .kind = "login", .title = "Mail"});
    // The texts i1, login and Mail alone take 6 + 9 + 8 = 23 bytes with their lengths, so 20 bytes
    // end inside the record.
    const Bytes cutSummary(fullSummary.begin(), fullSummary.begin() + 20);
    // In the sequence cut by the length, B2 does follow, but the declared 2 bytes end before it
    // and only those may be judged. The three long texts place the bad byte at index 9, 3 and 16:
    // after a whole run of eight, inside one, and right behind two. A count of 0x7FFFFFFF with
    // four bytes left must end as a range error, not in a huge allocation.
    const DecodeFailureCase cases[] = {
        {"malformed UTF-8 C3 28", cat({u32(2), hex("C3 28")}), reads<std::string>(), Failure::format},
        {"overlong NUL", cat({u32(2), hex("C0 80")}), reads<std::string>(), Failure::format},
        {"encoded surrogate", cat({u32(3), hex("ED A0 80")}), reads<std::string>(), Failure::format},
        {"above U+10FFFF", cat({u32(4), hex("F4 90 80 80")}), reads<std::string>(), Failure::format},
        {"sequence cut by the length", cat({u32(2), hex("E5 B7 B2")}), reads<std::string>(), Failure::format},
        {"stray continuation byte", cat({u32(1), hex("80")}), reads<std::string>(), Failure::format},
        {"malformed after an ASCII run", cat({u32(11), hex("61 62 63 64 65 66 67 68 69 C3 28")}),
         reads<std::string>(), Failure::format},
        {"malformed inside a whole eight-byte run", cat({u32(9), hex("61 62 63 E9 64 65 66 67 68")}),
         reads<std::string>(), Failure::format},
        {"lone high byte at the end of ASCII", cat({u32(17), hex("61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 FF")}),
         reads<std::string>(), Failure::format},
        {"String longer than the reply", cat({u32(10), hex("61 62")}), reads<std::string>(), Failure::range},
        {"negative count", hex("FF FF FF FF"), reads<std::vector<std::string>>(), Failure::range},
        {"huge count, few bytes", cat({u32(0x7FFFFFFF), u32(0)}), reads<std::vector<std::string>>(), Failure::range},
        {"short u32", hex("01 02 03"), reads<std::uint32_t>(), Failure::range},
        {"empty option", {}, reads<std::optional<std::string>>(), Failure::range},
        {"match mode index 4", i32(4), reads<UrlMatchModeDto>(), Failure::range},
        {"match mode index -1", i32(-1), reads<UrlMatchModeDto>(), Failure::range},
        {"record cut in the middle", cutSummary, reads<ItemSummary>(), Failure::range},
        {"absent option present", hex("01 00 00 00 00"), reads<Reserved>(), Failure::format},
        {"item body tag 18", i32(18), reads<ItemBodyDto>(), Failure::unimplemented},
        {"item body tag -1", i32(-1), reads<ItemBodyDto>(), Failure::unimplemented},
        {"error tag 11", i32(11), reads<FfiError>(), Failure::unimplemented},
        {"error tag -1", hex("FF FF FF FF"), reads<FfiError>(), Failure::unimplemented},
        {"malformed text inside an error", cat({i32(8), u32(2), hex("C3 28")}), reads<FfiError>(), Failure::format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader r(c.bytes);
        // Each handler compares what it caught with what was expected, so failing for the wrong
        // reason is reported under the case's name. An exception of any other type leaves the loop
        // and skips the remaining cases.
        try {
            c.read(r);
            ADD_FAILURE() << "decoded without an error";
        } catch (const UnimplementedError& e) {
            EXPECT_EQ(c.expected, Failure::unimplemented);
            EXPECT_STREQ(e.what(), "");
        } catch (const RangeError&) {
            EXPECT_EQ(c.expected, Failure::range);
        } catch (const FormatError&) {
            EXPECT_EQ(c.expected, Failure::format);
        }
    }
}

namespace {

// A request vector that starts at 8 bytes and records how it grows.
class RecordingVector final : public ByteWriter::Storage {
public:
    RecordingVector() : bytes(8), writer(*this, bytes.data(), 8) {}
    // Plays the owner of the memory: resize keeps the contents but may move them, so the writer
    // has to continue with the returned pointer. The two checks fail for a writer that still holds
    // an earlier pointer or capacity.
    std::uint8_t* grow(std::uint8_t* data, std::uint32_t oldCapacity, std::uint32_t newCapacity) override
    {
        EXPECT_EQ(data, bytes.data());
        EXPECT_EQ(oldCapacity, bytes.size());
        growths.emplace_back(oldCapacity, newCapacity);
        bytes.resize(newCapacity);
        return bytes.data();
    }
    // Must stay declared before writer: members are initialised in declaration order, and the
    // writer is given bytes.data().
    Bytes bytes;
    ByteWriter writer;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> growths;
};

struct GrowthCase {
    const char* name;
    std::vector<int> appends; // -1: a single byte; n: n bytes at once
    std::vector<std::pair<std::uint32_t, std::uint32_t>> growths;
    std::uint32_t capacity;
    std::uint32_t size;
};

} // namespace

TEST(RequestVector, GrowsExactlyByTheDoublingRule)
{
    // Several bytes at once grow the vector as soon as they reach its end, a single byte only when
    // it is already full: 4 + 4 in 8 grows, eight single bytes do not. The new capacity is the
    // larger of twice the old one and the size needed, so 100 bytes take 8 to 100 and one more
    // byte takes 100 to 200. Appending nothing never grows, even when full.
    const GrowthCase cases[] = {
        // requestActiveTabOrigin("safari"): 01, length, text, u32.
        {"browser request", {-1, 4, 6, 4}, {{8, 16}}, 16, 15},
        // ping("startup"): the text reaches past 8 bytes.
        {"ping", {4, 7}, {{8, 16}}, 16, 11},
        {"fits without reaching", {4, 3}, {}, 8, 7},
        {"several bytes reaching the end grow", {4, 4}, {{8, 16}}, 16, 8},
        {"single bytes fill the vector", {-1, -1, -1, -1, -1, -1, -1, -1}, {}, 8, 8},
        {"a single byte grows a full vector", {-1, -1, -1, -1, -1, -1, -1, -1, -1}, {{8, 16}}, 16, 9},
        {"needed length beats doubling", {100, -1}, {{8, 100}, {100, 200}}, 200, 101},
        {"nothing appended to a full vector", {-1, -1, -1, -1, -1, -1, -1, -1, 0}, {}, 8, 8},
        {"doubling twice", {4, 4, 4, 4, 4}, {{8, 16}, {16, 32}}, 32, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingVector vector;
        Bytes expected;
        // Bytes count up from 1, so one that is lost, repeated or misplaced changes the content.
        // The longest case ends at 101, which still fits a byte.
        std::uint8_t next = 1;
        for (int append : c.appends) {
            if (append < 0) {
                vector.writer.putByte(next);
                expected.push_back(next++);
            } else {
                Bytes chunk;
                for (int i = 0; i < append; ++i)
                    chunk.push_back(next++);
                vector.writer.putBytes(chunk.data(), chunk.size());
                expected.insert(expected.end(), chunk.begin(), chunk.end());
            }
        }
        EXPECT_EQ(vector.growths, c.growths);
        EXPECT_EQ(vector.writer.capacity(), c.capacity);
        EXPECT_EQ(vector.writer.size(), c.size);
        // Nothing written before a growth is lost.
        EXPECT_EQ(Bytes(vector.bytes.begin(), vector.bytes.begin() + vector.writer.size()), expected);
    }
}
