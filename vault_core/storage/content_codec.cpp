/*
 * Repacks an item's content from the mapping's layout into a shorter stored form and restores it.
 * pack decodes the content into a body and custom fields, checks through encodeMapped that they
 * rebuild the same bytes, then lets put walk them by their record traits; unpack has Reader::get
 * walk the same traits in the same order and finishes with encodeMapped. The stored bytes carry no
 * types or names, so put and get must change together. forEachSearchableText picks its texts by
 * the same searchable rule that putFields uses to allow references into the search text.
 */
#include "vault_core/storage/content_codec.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/bin.h"

#include "bridge_wire/codec.h"
#include "bridge_wire/wipe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <span>

namespace pelmora::core::content_codec {

// Label and type are compared as whole strings: "iban" typed "text" is refused for its label,
// while a harmless label with an unlisted type is refused for its type. Reader never asks this
// rule, so changing it affects which references are written, not how existing ones are resolved.
bool searchableCustomField(std::string_view label, std::string_view type)
{
    // Labels whose values are secrets even when typed as text.
    static constexpr std::array<std::string_view, 14> secret = {
        "passkey_private_key", "passkey_credential_id", "passkey_user_handle", "account_number", "iban",
        "swift",              "number",                "license_number",      "member_id",      "membership_no",
        "reward_account",     "pin",                   "cvv",                 "password",
    };
    const bool searchableType = type == "text" || type == "email" || type == "url" || type == "phone" || type == "date";
    return searchableType && std::find(secret.begin(), secret.end(), label) == secret.end();
}

namespace {

using Body = wire::ItemBodyDto;
using Fields = std::vector<wire::CustomFieldDto>;

// The first byte of a stored form.
constexpr std::uint8_t kAsGiven = 0;
// pack itself writes kAsGiven or kCompactWithRefs; unpack reads this form as well, with strings
// that have no reference bit in their length.
constexpr std::uint8_t kCompact = 2;
// As kCompact, with every text either written out or, where the item's own
// search text holds it as whole words, named by where it stands there.
constexpr std::uint8_t kCompactWithRefs = 3;

// A reference costs two or three bytes: shorter texts are written out.
constexpr std::size_t kShortestRef = 4;

// Where `text` stands in `within` as whole words (bounded by a space or an
// end on both sides), or npos.
std::size_t wordsAt(std::string_view within, std::string_view text)
{
    // Also keeps out the empty text, which find would match at position 0. Reader::text refuses
    // references below the same minimum, so raising it would make stored shorter references
    // unreadable.
    if (text.size() < kShortestRef)
        return std::string_view::npos;
    // A hit inside a longer word is passed over and the search goes on one byte later. For "plan"
    // in "planet plan", the hit at 0 is followed by 'e', so the result is 7.
    for (std::size_t at = within.find(text); at != std::string_view::npos; at = within.find(text, at + 1)) {
        const std::size_t end = at + text.size();
        // The comparisons with 0 and size() come first, so the neighbouring byte is read only
        // where there is one.
        if ((at == 0 || within[at - 1] == ' ') && (end == within.size() || within[end] == ' '))
            return at;
    }
    return std::string_view::npos;
}

// The fields the search text is made of: names, places and notes, never
// passwords, numbers or keys. Only their texts are stored as references, so
// a secret's stored size never depends on the item's other texts.
bool searchableField(std::string_view name)
{
    // These are compared with the field names in the record traits: a field renamed there leaves
    // both the search text and the references unless its name is changed here too.
    static constexpr std::array<std::string_view, 31> names = {
        "notes",     "content",  "username", "url",         "cardholder",     "brand",   "issuer",
        "lastName",  "firstName", "email",   "phone",       "ssid",           "endpoint", "host",
        "database",  "protocol", "fingerprint", "keyType",  "product",        "publisher", "bank",
        "accountType", "onlineUsername", "country", "holderName", "address",  "imapHost", "smtpHost",
        "organization", "tier",  "program",
    };
    return std::find(names.begin(), names.end(), name) != names.end();
}

// For most records the field's name alone decides; the record is passed only so that the overload
// below can look at its other fields.
template<class T>
bool searchable(const T&, std::string_view name)
{
    return searchableField(name);
}

// Overload resolution prefers this non-template for custom fields. Every custom field's value sits
// under the same name "value", so its own label and type have to decide.
bool searchable(const wire::CustomFieldDto& f, std::string_view name)
{
    return name == "label" || (name == "value" && searchableCustomField(f.label, f.fieldType));
}

using AddText = std::function<void(const std::string&)>;

// Declared ahead because addTexts and addFieldTexts call each other for nested records.
template<class R, class Pick>
void addFieldTexts(const R& record, const AddText& add, const Pick& pick);

// Walks a value as put writes it, so the texts it adds are exactly those put
// may name by reference.
template<class T>
void addTexts(const T& value, bool searchableHere, const AddText& add)
{
    // A type with no branch here, such as a number, adds nothing.
    if constexpr (std::is_same_v<T, std::string>) {
        if (searchableHere)
            add(value);
    } else if constexpr (wire::IsVector<T>::value) {
        for (const auto& element : value)
            addTexts(element, searchableHere, add);
    } else if constexpr (wire::IsOptional<T>::value) {
        if (value)
            addTexts(*value, searchableHere, add);
    } else if constexpr (wire::IsPair<T>::value) {
        addTexts(value.first, searchableHere, add);
        addTexts(value.second, searchableHere, add);
    } else if constexpr (wire::WireRecord<T>) {
        // The flag passed in is dropped: a nested record's fields are judged by their own names,
        // as putFields does, so a searchable text is found even under a field that is not listed.
        addFieldTexts(value, add, [](std::string_view) { return true; });
    }
}

template<class R, class Pick>
void addFieldTexts(const R& record, const AddText& add, const Pick& pick)
{
    // Fields are visited in the order of the traits. `pick` filters just this record's own fields,
    // since nested records are entered with a pick that accepts everything.
    std::apply(
        [&](const auto&... f) {
            ((pick(f.name) ? addTexts(record.*(f.member), searchable(record, f.name), add) : void()), ...);
        },
        wire::RecordTraits<R>::fields);
}

// The writer and, when texts may be named by reference, the search text;
// `refs` says whether the field being written may be.
struct Out {
    bin::Writer& w;
    // Decides the layout of all strings: when set, even to an empty text, each length carries a
    // reference bit; when unset, none does.
    std::optional<std::string_view> within;
    bool refs = false;
};

template<class T>
void put(Out& o, const T& value);

template<class T>
void putFields(Out& o, const T& record)
{
    // The comma fold runs left to right, so `refs` is set just before its field is written. Nested
    // records overwrite it and do not restore it, which is why it is set anew for each field.
    std::apply([&](const auto&... f) { ((o.refs = searchable(record, f.name), put(o, record.*(f.member))), ...); },
               wire::RecordTraits<T>::fields);
}

void putText(Out& o, std::string_view text)
{
    // Reader::text makes the same choice from its own optional. If the two disagreed, a length
    // would be read as twice or half its size.
    if (!o.within) {
        o.w.vstr(text);
        return;
    }
    // Low bit set: a reference (where, then how long); clear: the length, then the text.
    if (const std::size_t at = o.refs ? wordsAt(*o.within, text) : std::string_view::npos;
        at != std::string_view::npos) {
        // For example, "mail" standing at 5 is written as 11 and then 4, two bytes in all; written
        // out it would be 8 followed by the four letters.
        o.w.varint((std::uint64_t(at) << 1) | 1);
        o.w.varint(text.size());
        return;
    }
    o.w.varint(std::uint64_t(text.size()) << 1);
    o.w.raw(text);
}

template<class T>
void put(Out& o, const T& value)
{
    bin::Writer& w = o.w;
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t>) {
        w.u8(static_cast<std::uint8_t>(value));
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t>
                         || std::is_same_v<T, std::uint64_t>) {
        w.varint(value);
    } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
        // zigzag, so small negative numbers stay short
        const auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        // Flipping all bits of a negative number's doubled value puts the sign in the low bit: 3
        // becomes 6, -3 becomes 5 and -1 becomes 1.
        w.varint((u << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
    } else if constexpr (std::is_same_v<T, double>) {
        std::uint64_t bits = 0;
        // The bit pattern is kept, not the number, so negative zero and NaN payloads come back
        // unchanged, as the byte-for-byte promise requires.
        std::memcpy(&bits, &value, sizeof bits);
        w.i64(static_cast<std::int64_t>(bits));
    } else if constexpr (std::is_same_v<T, std::string>) {
        putText(o, value);
    } else if constexpr (std::is_same_v<T, wire::Bytes>) {
        // Bytes bypass putText, so they carry no reference bit even when strings do. The branch
        // has to stay ahead of the general vector one to keep this layout.
        w.vstr(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    } else if constexpr (wire::IsVector<T>::value) {
        w.varint(value.size());
        for (const auto& element : value)
            put(o, element);
    } else if constexpr (wire::IsOptional<T>::value) {
        w.u8(value ? 1 : 0);
        if (value)
            put(o, *value);
    } else if constexpr (wire::IsPair<T>::value) {
        put(o, value.first);
        put(o, value.second);
    } else if constexpr (std::is_same_v<T, wire::Reserved>) {
        // always absent: nothing to keep
    } else if constexpr (wire::WireEnum<T>) {
        // Reader::get accepts only values below the number of names in EnumTraits, so enumerators
        // must stay within that range. Renumbering them would change the meaning of stored forms.
        w.varint(static_cast<std::uint64_t>(value));
    } else if constexpr (wire::WireUnion<T>) {
        // The alternative's position is its tag, so reordering the variant would make stored forms
        // read as another kind of item; new alternatives belong at the end.
        w.varint(value.variant().index());
        std::visit([&](const auto& alternative) { putFields(o, alternative); }, value.variant());
    } else if constexpr (wire::WireRecord<T>) {
        putFields(o, value);
    } else {
        static_assert(wire::kAlwaysFalse<T>, "not a wire type");
    }
}

// Reads what put wrote; every value is checked against its type's range, so
// a damaged form fails instead of reading as something else.
class Reader {
public:
    Reader(std::string_view in, std::optional<std::string_view> within, const std::string& what)
        : r_(in, what), within_(within), what_(what)
    {
    }

    template<class T>
    void get(T& out);

    // Called after the last value: bytes left over mean the form does not match the types it was
    // read as.
    void requireEnd()
    {
        if (r_.remaining() != 0)
            fail();
    }

private:
    [[noreturn]] void fail() { throw CoreError::corrupted<R::recordMalformed>(what_); }

    std::uint64_t upTo(std::uint64_t max)
    {
        const std::uint64_t v = r_.varint();
        // Checked before the caller narrows the value: 70000 read for a 16-bit field fails here,
        // where a bare cast would give 4464.
        if (v > max)
            fail();
        return v;
    }
    std::int64_t signedIn(std::int64_t lo, std::int64_t hi)
    {
        const std::uint64_t u = r_.varint();
        // Undoes put's zigzag: the low bit becomes a mask of all zeros or all ones. For 5, u >> 1
        // is 2 and flipping its bits gives -3.
        const auto v = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
        if (v < lo || v > hi)
            fail();
        return v;
    }
    bool flag()
    {
        const std::uint8_t b = r_.u8();
        if (b > 1)
            fail();
        return b == 1;
    }

    template<class T>
    void getFields(T& record)
    {
        // Reads the fields left to right in the traits' order, the order putFields wrote them in.
        // Adding, removing or moving a field there changes the stored layout.
        std::apply([&](const auto&... f) { (get(record.*(f.member)), ...); }, wire::RecordTraits<T>::fields);
    }

    template<class U, std::size_t I>
    U alternative()
    {
        using A = std::variant_alternative_t<I, std::decay_t<decltype(std::declval<const U&>().variant())>>;
        A a{};
        getFields(a);
        return U(std::move(a));
    }

    // Expands to one comparison per alternative, turning the run-time tag into the compile-time
    // index that alternative needs.
    template<class U, std::size_t... I>
    U unionOf(std::size_t tag, std::index_sequence<I...>)
    {
        // tag is below the alternatives' count: exactly one of them is read
        std::optional<U> out;
        ((tag == I ? (void)out.emplace(alternative<U, I>()) : (void)0), ...);
        return std::move(*out);
    }

    std::string text()
    {
        if (!within_)
            return r_.vstr();
        const std::uint64_t n = r_.varint();
        if (!(n & 1)) {
            // Compared at full 64-bit width before the cast, so a damaged length can neither be
            // truncated nor ask for more than is left.
            if ((n >> 1) > r_.remaining())
                fail();
            return r_.bytes(static_cast<std::size_t>(n >> 1));
        }
        // Only what the writer makes: whole words of the search text, never empty.
        const std::uint64_t at = n >> 1;
        const std::uint64_t size = r_.varint();
        // The position is tested first so that size() - at cannot wrap; comparing with that
        // difference also avoids overflow in at + size.
        if (at > within_->size() || size < kShortestRef || size > within_->size() - at)
            fail();
        const std::string_view words = within_->substr(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
        // wordsAt returns the first whole-word match, so just one position is valid for given
        // words: in "home work home", a reference to "home" at 10 is refused because the writer
        // would have named 0.
        if (wordsAt(*within_, words) != at)
            fail();
        return std::string(words);
    }

    bin::Reader r_;
    // A view, so the caller's search text must outlive the reader; text() copies the words it
    // takes from it.
    std::optional<std::string_view> within_;
    std::string what_;
};

template<class T>
void Reader::get(T& out)
{
    if constexpr (std::is_same_v<T, bool>) {
        out = flag();
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        out = r_.u8();
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t>
                         || std::is_same_v<T, std::uint64_t>) {
        out = static_cast<T>(upTo(std::numeric_limits<T>::max()));
    } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
        out = static_cast<T>(signedIn(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else if constexpr (std::is_same_v<T, double>) {
        const auto bits = static_cast<std::uint64_t>(r_.i64());
        std::memcpy(&out, &bits, sizeof out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = text();
    } else if constexpr (std::is_same_v<T, wire::Bytes>) {
        const std::string s = r_.vstr();
        out.assign(s.begin(), s.end());
    } else if constexpr (wire::IsVector<T>::value) {
        // No larger than what is left: a damaged count reserves nothing.
        const std::size_t count = r_.length();
        out.clear();
        // Elements are then filled in place without the vector reallocating, which would leave
        // copies of their texts in freed memory.
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            out.emplace_back();
            get(out.back());
        }
    } else if constexpr (wire::IsOptional<T>::value) {
        if (flag()) {
            out.emplace();
            get(*out);
        } else {
            out.reset();
        }
    } else if constexpr (wire::IsPair<T>::value) {
        get(out.first);
        get(out.second);
    } else if constexpr (std::is_same_v<T, wire::Reserved>) {
        out = wire::Reserved{};
    } else if constexpr (wire::WireEnum<T>) {
        out = static_cast<T>(upTo(std::size(wire::EnumTraits<T>::names) - 1));
    } else if constexpr (wire::WireUnion<T>) {
        using Variant = std::decay_t<decltype(std::declval<const T&>().variant())>;
        const auto tag = static_cast<std::size_t>(upTo(std::variant_size_v<Variant> - 1));
        out = unionOf<T>(tag, std::make_index_sequence<std::variant_size_v<Variant>>{});
    } else if constexpr (wire::WireRecord<T>) {
        getFields(out);
    } else {
        static_assert(wire::kAlwaysFalse<T>, "not a wire type");
    }
}

SecretBytes asGiven(std::string_view content)
{
    // One byte longer than the content. Empty content becomes a lone form byte, so a stored form
    // is never empty and unpack can treat an empty one as damage.
    SecretBytes out(std::string(1 + content.size(), '\0'));
    out.str()[0] = static_cast<char>(kAsGiven);
    std::memcpy(out.str().data() + 1, content.data(), content.size());
    return out;
}

// The decoded parts, wiped when they go.
struct Parts {
    Body body;
    Fields fields;
    // Runs on exceptions too, so values decoded before a failure are wiped as well.
    ~Parts()
    {
        wire::wipe(body);
        wire::wipe(fields);
    }
};

} // namespace

SecretBytes encodeMapped(const Body& body, const Fields& fields)
{
    wire::ByteBuffer buffer(256);
    buffer.writer().putByte(kMappedFormat);
    wire::encode(buffer.writer(), body);
    wire::encode(buffer.writer(), fields);
    wire::Bytes bytes = buffer.take();
    SecretBytes out(std::string(bytes.begin(), bytes.end()));
    // This buffer is a second plain copy of the content, so it is wiped once the bytes are in
    // `out`.
    wire::wipe(bytes);
    return out;
}

SecretBytes pack(std::string_view content, std::string_view searchText)
{
    // The emptiness test comes first because the next one reads content[0].
    if (content.empty() || static_cast<std::uint8_t>(content[0]) != kMappedFormat)
        return asGiven(content);
    Parts parts;
    try {
        wire::ByteReader reader(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), 1);
        wire::decodeInto(reader, parts.body);
        wire::decodeInto(reader, parts.fields);
        // Trailing bytes have no place in the decoded parts and would be lost, so such content is
        // kept whole.
        if (reader.remaining() != 0)
            return asGiven(content);
    } catch (const std::exception&) {
        return asGiven(content);
    }
    // Only what reads back byte for byte is packed.
    if (encodeMapped(parts.body, parts.fields).str() != content)
        return asGiven(content);
    bin::Writer w;
    w.buffer().reserve(content.size() + 16); // grown in place: no copy of the secrets left behind
    w.u8(kCompactWithRefs);
    Out o{w, searchText};
    put(o, parts.body);
    put(o, parts.fields);
    SecretBytes out(std::move(w.buffer()));
    // Equal size still counts as packed, since asGiven adds a byte. With 100 bytes of content, a
    // packed 100 is kept and 101 falls back, so a stored form exceeds its content by one byte at
    // most.
    if (out.size() > content.size())
        return asGiven(content);
    return out;
}

SecretBytes unpack(std::string_view stored, std::string_view searchText, const std::string& what)
{
    if (stored.empty())
        throw CoreError::corrupted<R::recordDamaged>(what);
    const auto form = static_cast<std::uint8_t>(stored[0]);
    switch (form) {
    case kAsGiven:
        return SecretBytes(std::string(stored.substr(1)));
    case kCompact:
    case kCompactWithRefs: {
        // The form byte alone tells whether strings carry a reference bit, so for kCompact the
        // search text must be withheld, not passed as empty.
        Reader r(stored.substr(1), form == kCompact ? std::nullopt : std::optional(searchText), what);
        Parts parts;
        r.get(parts.body);
        r.get(parts.fields);
        r.requireEnd();
        // Gives pack's input back exactly, because pack compared this same encoding with it before
        // choosing a compact form.
        return encodeMapped(parts.body, parts.fields);
    }
    default:
        throw CoreError::corrupted<R::recordDamaged>(what);
    }
}

void forEachSearchableText(const wire::ItemBodyDto& body, const std::vector<wire::CustomFieldDto>& fields,
                           const std::function<void(const std::string&)>& add)
{
    // Notes lead, as search texts have always been written.
    const auto notes = [](std::string_view name) { return name == "notes"; };
    const auto others = [](std::string_view name) { return name != "notes"; };
    // Visits the alternative the body holds twice. The notes filter applies to its top-level
    // fields, so notes inside a nested record come in the second pass. Empty and repeated texts
    // are passed to `add` as they stand.
    std::visit(
        [&](const auto& v) {
            addFieldTexts(v, add, notes);
            addFieldTexts(v, add, others);
        },
        body.variant());
    // The flag has no effect on records: searchable decides for each custom field, so a secret's
    // label is added but its value is not.
    addTexts(fields, true, add);
}

} // namespace pelmora::core::content_codec
