// The byte codec: one encoder and one decoder for every wire type, built from
// the primitives the obvious way. Little-endian, no alignment, 4-byte counts,
// options as a presence byte, enumerations and union tags as i32.
//
//   encode(writer, value);           // appends value's bytes
//   auto v = decode<T>(reader);      // consumes exactly T's bytes
//
// Records, enumerations and unions are instantiated once, in codec.cpp.
#pragma once

#include "bridge_wire/byte_reader.h"
#include "bridge_wire/byte_writer.h"
#include "bridge_wire/records.h"
#include "bridge_wire/utf8.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace pelmora::wire {

// These templates are declared ahead of the detail helpers, which call back into them for nested
// values.
template<class T>
void encode(ByteWriter& w, const T& value);
template<class T>
T decode(ByteReader& r);
// Decodes into an existing value, reusing its storage; records and lists are
// filled in place rather than built and moved.
template<class T>
void decodeInto(ByteReader& r, T& out);

namespace detail {

// The limit is 2^31 - 1 because ByteReader::getLength reads the four bytes as signed: 2147483648
// would come back negative and be refused there. The check comes before the count is written, but
// bytes written earlier stay in the writer.
inline void putLength(ByteWriter& w, std::size_t length)
{
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("a count or length must stay below 2^31");
    w.putLittleEndian(static_cast<std::uint32_t>(length));
}

// Types whose bytes in memory are their bytes on the wire; this relies on the little-endian
// assertion in byte_writer.h. bool and std::uint8_t are left out because they have branches of
// their own.
template<class T>
inline constexpr bool kIsFixedWidth = std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t>
                                      || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>
                                      || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, double>;

// Ill-formed UTF-8 throws FormatError unless the reader was told to repair texts; then the
// repaired text is stored and the reader remembers it.
void decodeStringInto(ByteReader& r, std::string& out);

// The order of RecordTraits<T>::fields is the wire order, with no field names, field count or
// padding written. An AppVersionInfo of five empty strings is thus 20 bytes, five zero counts.
// Reordering the tuple changes the format, while reordering the struct's members does not.
template<class T>
void encodeFields(ByteWriter& w, const T& value)
{
    std::apply([&](const auto&... f) { (encode(w, value.*(f.member)), ...); }, RecordTraits<T>::fields);
}

template<class T>
void decodeFieldsInto(ByteReader& r, T& value)
{
    // A fold over the comma operator runs left to right: fields in wire order.
    std::apply([&](const auto&... f) { (decodeInto(r, value.*(f.member)), ...); }, RecordTraits<T>::fields);
}

template<class T>
T decodeFields(ByteReader& r)
{
    // The braces zero plain fields and empty the others before the fields are read in.
    T value{};
    decodeFieldsInto(r, value);
    return value;
}

// Reads the fields of alternative I, the tag having been consumed already. Each instantiation has
// the same signature, which lets decodeUnion keep them all in one table of function pointers.
template<class U, std::size_t I>
U decodeAlternative(ByteReader& r)
{
    using Alternative = std::variant_alternative_t<I, std::decay_t<decltype(std::declval<const U&>().variant())>>;
    return U(decodeFields<Alternative>(r));
}

template<class U, std::size_t... I>
U decodeUnion(ByteReader& r, std::int32_t tag, std::index_sequence<I...>)
{
    using Decoder = U (*)(ByteReader&);
    static constexpr std::array<Decoder, sizeof...(I)> decoders{&decodeAlternative<U, I>...};
    if (tag < 0 || static_cast<std::size_t>(tag) >= sizeof...(I))
        throw UnimplementedError();
    return decoders[static_cast<std::size_t>(tag)](r);
}

// Both are defined in codec.cpp, so the decoders share one copy of the message building.
[[noreturn]] void throwEnumRange(std::string_view name, std::int32_t index);
[[noreturn]] void throwReservedPresent();

} // namespace detail

// Appends as it goes, so an exception part way leaves the bytes already written in the writer. The
// order of the branches matters: std::string and Bytes are matched before the list branch, so
// their contents are copied as one block and not element by element.
template<class T>
void encode(ByteWriter& w, const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        w.putByte(value ? 1 : 0);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        w.putByte(value);
    } else if constexpr (detail::kIsFixedWidth<T>) {
        w.putLittleEndian(value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
        // "abc" becomes 03 00 00 00 61 62 63. An empty value is just the four zero bytes of its
        // count, as putBytes returns at once for a count of zero.
        detail::putLength(w, value.size());
        w.putBytes(value.data(), value.size());
    } else if constexpr (IsVector<T>::value) {
        // The count is the number of elements, not of bytes, so a reader can't skip a list without
        // decoding it.
        detail::putLength(w, value.size());
        for (const auto& element : value)
            encode(w, element);
    } else if constexpr (IsOptional<T>::value) {
        // An absent value takes one byte. A present std::uint32_t of 5 becomes 01 05 00 00 00.
        if (value) {
            w.putByte(1);
            encode(w, *value);
        } else {
            w.putByte(0);
        }
    } else if constexpr (IsPair<T>::value) {
        encode(w, value.first);
        encode(w, value.second);
    } else if constexpr (std::is_same_v<T, Reserved>) {
        // The same byte as an absent option; decode accepts nothing else in this place.
        w.putByte(0);
    } else if constexpr (WireEnum<T>) {
        // The decoder checks this number against the length of EnumTraits<T>::names, so
        // enumerators must count up from 0 without gaps to survive a round trip.
        w.putLittleEndian(static_cast<std::int32_t>(value));
    } else if constexpr (WireUnion<T>) {
        // The tag is the alternative's position in the variant, so inserting or reordering
        // alternatives changes the tags of those that move. No length follows, which is why a
        // reader can't step over a tag it doesn't know.
        w.putLittleEndian(static_cast<std::int32_t>(value.variant().index()));
        std::visit([&](const auto& alternative) { detail::encodeFields(w, alternative); }, value.variant());
    } else if constexpr (WireRecord<T>) {
        detail::encodeFields(w, value);
    } else {
        // The condition depends on T, so it fails only when this branch is instantiated for an
        // unsupported type.
        static_assert(kAlwaysFalse<T>, "not a wire type");
    }
}

// Strings, Bytes, lists, options and records are really decoded here, and decode() forwards to
// this function for them; other types go the opposite way through the last branch. A type must
// have its own branch in one of the two, or they would call each other without end. If a read
// throws, out may be left partly overwritten.
template<class T>
void decodeInto(ByteReader& r, T& out)
{
    if constexpr (std::is_same_v<T, std::string>) {
        detail::decodeStringInto(r, out);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        const std::size_t length = r.getLength();
        // getSpan checks the length against the bytes left, so a length that is too large throws
        // before anything is allocated. The span only views the reader's bytes; assign() makes the
        // copy.
        auto bytes = r.getSpan(length);
        out.assign(bytes.begin(), bytes.end());
    } else if constexpr (IsVector<T>::value) {
        const std::size_t count = r.getLength();
        // The list keeps its capacity, but its old elements are destroyed, so their own storage is
        // not reused.
        out.clear();
        // Every element takes at least one byte, so a count larger than what
        // is left fails below without reserving for it.
        out.reserve(std::min(count, r.remaining()));
        // With a count of 1000 and 12 bytes left, 12 slots are reserved; std::uint32_t elements
        // decode three times and the fourth read throws RangeError.
        for (std::size_t i = 0; i < count; ++i) {
            // The element is added before it is read, so after an exception the list ends with an
            // incomplete one.
            out.emplace_back();
            decodeInto(r, out.back());
        }
    } else if constexpr (IsOptional<T>::value) {
        // Any byte other than 0 counts as present, not only the 1 that encode writes.
        if (r.getByte() == 0) {
            out.reset();
        } else {
            // emplace() replaces a value already held with a fresh one, so nothing of the old
            // value remains.
            out.emplace();
            decodeInto(r, *out);
        }
    } else if constexpr (WireRecord<T>) {
        detail::decodeFieldsInto(r, out);
    } else {
        out = decode<T>(r);
    }
}

// Moves the reader past the value it returns. On an exception the reader stays where the failing
// read left it and is not rewound to the start of the value.
template<class T>
T decode(ByteReader& r)
{
    if constexpr (std::is_same_v<T, bool>) {
        // Any non-zero byte is true, so a 2 is accepted here and would be encoded again as 1.
        return r.getByte() != 0;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return r.getByte();
    } else if constexpr (detail::kIsFixedWidth<T>) {
        return r.getLittleEndian<T>();
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes> || IsVector<T>::value
                         || IsOptional<T>::value || WireRecord<T>) {
        T value{};
        decodeInto(r, value);
        return value;
    } else if constexpr (IsPair<T>::value) {
        // Two separate statements fix the order of the reads. As two arguments of one constructor
        // call they could be evaluated in either order, and second might be read first.
        auto first = decode<typename T::first_type>(r);
        auto second = decode<typename T::second_type>(r);
        return T(std::move(first), std::move(second));
    } else if constexpr (std::is_same_v<T, Reserved>) {
        // Stricter than an ordinary option: a non-zero byte throws FormatError, since the type of
        // a value that might follow is not known here.
        if (r.getByte() != 0)
            detail::throwReservedPresent();
        return Reserved{};
    } else if constexpr (WireEnum<T>) {
        const auto index = r.getLittleEndian<std::int32_t>();
        // The number of names sets the range: with three names, 0 to 2 are accepted, while -1 and
        // 3 throw RangeError. The check must come before the cast, which would accept any index.
        constexpr auto count = static_cast<std::int32_t>(std::size(EnumTraits<T>::names));
        if (index < 0 || index >= count)
            detail::throwEnumRange(EnumTraits<T>::name, index);
        return static_cast<T>(index);
    } else if constexpr (WireUnion<T>) {
        const auto tag = r.getLittleEndian<std::int32_t>();
        using Variant = std::decay_t<decltype(std::declval<const T&>().variant())>;
        return detail::decodeUnion<T>(r, tag, std::make_index_sequence<std::variant_size_v<Variant>>{});
    } else {
        static_assert(kAlwaysFalse<T>, "not a wire type");
    }
}

// Decodes one value from the whole of `bytes` (trailing bytes are ignored).
template<class T>
T decodeFrom(std::span<const std::uint8_t> bytes)
{
    // A new reader does not repair texts, so ill-formed UTF-8 throws here. To accept it, make a
    // ByteReader, call repairTexts() and use decode directly.
    ByteReader r(bytes);
    return decode<T>(r);
}

// The encoding of one value, in a vector of its own.
template<class T>
Bytes encodeToBytes(const T& value)
{
    // Starts with 64 bytes and grows as needed, wiping each outgrown block. take() moves the final
    // block out, so the buffer's wiping no longer covers the bytes the caller receives.
    ByteBuffer buffer;
    encode(buffer.writer(), value);
    return buffer.take();
}

// The named types, instantiated in codec.cpp.
#define PELMORA_WIRE_NAMED_TYPES(X)                                                                                   \
    X(UrlMatchModeDto)                                                                                                \
    X(LoginUrlDto)                                                                                                    \
    X(ItemBodyDto)                                                                                                    \
    X(FfiError)                                                                                                       \
    X(ItemSummary)                                                                                                    \
    X(SecurityDto)                                                                                                    \
    X(CustomFieldDto)                                                                                                 \
    X(AttachmentDto)                                                                                                  \
    X(ItemDetail)                                                                                                     \
    X(ItemInput)                                                                                                      \
    X(ItemFilter)                                                                                                     \
    X(ItemHistoryEntryDto)                                                                                            \
    X(DamagedItemDto)                                                                                                 \
    X(ItemHealthDto)                                                                                                  \
    X(CreateVaultOutput)                                                                                              \
    X(VaultInfoDto)                                                                                                   \
    X(ImportResultDto)                                                                                                \
    X(ShareEnvelopeDto)                                                                                               \
    X(AppVersionInfo)                                                                                                 \
    X(CliConfirmRequest)                                                                                              \
    X(VaultRef)                                                                                                       \
    X(SyncStatusDto)                                                                                                  \
    X(PendingConflictDto)                                                                                             \
    X(SyncLogDto)                                                                                                     \
    X(BootstrapPayloadDto)                                                                                            \
    X(BootstrapResult)                                                                                                \
    X(SyncSecrets)                                                                                                    \
    X(LanServerInfoDto)                                                                                               \
    X(SharedVaultSummary)                                                                                             \
    X(MemberInfo)                                                                                                     \
    X(IdentityInfo)                                                                                                   \
    X(BiometricEnableOutput)                                                                                          \
    X(PasswordGeneratorOptions)                                                                                       \
    X(PassphraseOptions)                                                                                              \
    X(GeneratedPassword)                                                                                              \
    X(PasswordStrengthResult)                                                                                         \
    X(TotpCode)                                                                                                       \
    X(WatchtowerFindingDto)                                                                                           \
    X(WatchtowerReportDto)

// Files that include this header link to the copies in codec.cpp instead of instantiating their
// own. A wire type that is not in the list, such as CliConfirmChange, still works and is
// instantiated where it is used.
#define PELMORA_WIRE_EXTERN_CODEC(T)                                                                                  \
    extern template void encode<T>(ByteWriter&, const T&);                                                            \
    extern template T decode<T>(ByteReader&);                                                                         \
    extern template void decodeInto<T>(ByteReader&, T&);
PELMORA_WIRE_NAMED_TYPES(PELMORA_WIRE_EXTERN_CODEC)
#undef PELMORA_WIRE_EXTERN_CODEC

} // namespace pelmora::wire
