// The vault core's one error type: a closed tagged union of eleven variants,
// raised as the failure of a call. Its text form is what logs print and what
// the error texts of the frame look for, so it stays exactly as it is.
#pragma once

#include "bridge_wire/wire_types.h"

#include <cstddef>
#include <exception>
#include <string>

namespace pelmora::wire {

// Holds the variant and its finished text side by side. Both are set in the constructor and no
// method changes either, so the text always describes the value. Since it derives from
// std::exception, a catch clause for std::exception placed ahead of one for FfiError would take it
// first.
class FfiError : public std::exception {
public:
    struct NotUnlocked {
        bool operator==(const NotUnlocked&) const = default;
    };
    struct InvalidCredentials {
        bool operator==(const InvalidCredentials&) const = default;
    };
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    struct AlreadyExists {
        bool operator==(const AlreadyExists&) const = default;
    };
    struct UnsupportedSchema {
        std::uint16_t field0 = 0;
        bool operator==(const UnsupportedSchema&) const = default;
    };
    struct VersionConflict {
        // Two numbers of the same type, so swapping them compiles. Stored 3 and expected 5 reads
        // "FfiError.versionConflict(stored: 3, expected: 5)".
        std::uint32_t stored = 0;
        std::uint32_t expected = 0;
        bool operator==(const VersionConflict&) const = default;
    };
    struct Corrupted {
        std::string field0;
        bool operator==(const Corrupted&) const = default;
    };
    struct SyncConflict {
        bool operator==(const SyncConflict&) const = default;
    };
    struct InvalidInput {
        std::string field0;
        bool operator==(const InvalidInput&) const = default;
    };
    struct Io {
        std::string field0;
        bool operator==(const Io&) const = default;
    };
    struct Internal {
        std::string field0;
        bool operator==(const Internal&) const = default;
    };

    // Alternatives in tag order (0 to 10).
    using Variant = std::variant<NotUnlocked, InvalidCredentials, NotFound, AlreadyExists, UnsupportedSchema,
                                 VersionConflict, Corrupted, SyncConflict, InvalidInput, Io, Internal>;
    // Follows the variant list by itself: eleven alternatives give 11, so a valid tag is at least
    // 0 and less than this.
    static constexpr std::int32_t kTagCount = static_cast<std::int32_t>(std::variant_size_v<Variant>);

    // Must list the variants in exactly the order of Variant, because kind() casts the variant's
    // index straight to this enum. Corrupted, for instance, is alternative 6 and corrupted is
    // enumerator 6. An alternative inserted in one list only would shift every later kind without
    // a compile error.
    enum class Kind {
        notUnlocked,
        invalidCredentials,
        notFound,
        alreadyExists,
        unsupportedSchema,
        versionConflict,
        corrupted,
        syncConflict,
        invalidInput,
        io,
        internal,
    };

    // Deliberately not explicit: the factories below return a bare alternative and rely on this
    // conversion. The constraint keeps the template from competing for arguments the variant
    // cannot hold, such as another FfiError, which goes to the ordinary copy or move constructor.
    template<class V>
        requires std::is_constructible_v<Variant, V&&>
    FfiError(V&& variant) : value_(std::forward<V>(variant)), text_(makeText(value_))
    {
    }

    // Each factory builds one alternative and lets the converting constructor wrap it, so the text
    // is made at that moment too.
    static FfiError notUnlocked() { return NotUnlocked{}; }
    static FfiError invalidCredentials() { return InvalidCredentials{}; }
    static FfiError notFound() { return NotFound{}; }
    static FfiError alreadyExists() { return AlreadyExists{}; }
    static FfiError unsupportedSchema(std::uint16_t field0) { return UnsupportedSchema{field0}; }
    static FfiError versionConflict(std::uint32_t stored, std::uint32_t expected)
    {
        return VersionConflict{stored, expected};
    }
    static FfiError corrupted(std::string field0) { return Corrupted{std::move(field0)}; }
    static FfiError syncConflict() { return SyncConflict{}; }
    static FfiError invalidInput(std::string field0) { return InvalidInput{std::move(field0)}; }
    static FfiError io(std::string field0) { return Io{std::move(field0)}; }
    static FfiError internal(std::string field0) { return Internal{std::move(field0)}; }

    // The same number as tag(), only typed; it relies on Kind and Variant sharing one order.
    Kind kind() const { return static_cast<Kind>(value_.index()); }
    std::int32_t tag() const { return static_cast<std::int32_t>(value_.index()); }
    const Variant& variant() const { return value_; }

    template<class V>
    bool is() const
    {
        return std::holds_alternative<V>(value_);
    }
    // Null when the value holds another variant. Otherwise the pointer leads into this object, so
    // it must not outlive the error it came from.
    template<class V>
    const V* as() const
    {
        return std::get_if<V>(&value_);
    }
    // Calls the handler of this value's own variant; every variant needs one.
    template<class F>
    decltype(auto) visit(F&& handlers) const
    {
        return std::visit(std::forward<F>(handlers), value_);
    }

    // "FfiError.<variant>(<field>: <value>, …)"
    const std::string& toString() const { return text_; }
    // Can be noexcept because the text was built at construction and nothing is allocated here.
    // The pointer is good only as long as this object lives.
    const char* what() const noexcept override { return text_.c_str(); }

    // The text is left out, as it is derived from the value and adds nothing to the comparison.
    bool operator==(const FfiError& other) const { return value_ == other.value_; }

private:
    // Static and given the variant as an argument, because it runs in the member initialiser list,
    // before the object is complete.
    static std::string makeText(const Variant& value);

    // Must stay declared before text_: members are initialised in declaration order, and the
    // constructor builds text_ by reading value_.
    Variant value_;
    std::string text_;
};

// Supplies the part of the text form before the dot.
template<>
struct UnionTraits<FfiError> {
    static constexpr std::string_view name = "FfiError";
};

// From here on there is one description for each alternative: its name in the text form and its
// fields. A variant without data has an empty tuple. A new alternative needs its own
// specialisation here as well as its place in Variant and Kind.
template<>
struct RecordTraits<FfiError::NotUnlocked> {
    static constexpr std::string_view name = "notUnlocked";
    static constexpr auto fields = std::tuple{};
};
template<>
struct RecordTraits<FfiError::InvalidCredentials> {
    static constexpr std::string_view name = "invalidCredentials";
    static constexpr auto fields = std::tuple{};
};
template<>
struct RecordTraits<FfiError::NotFound> {
    static constexpr std::string_view name = "notFound";
    static constexpr auto fields = std::tuple{};
};
template<>
struct RecordTraits<FfiError::AlreadyExists> {
    static constexpr std::string_view name = "alreadyExists";
    static constexpr auto fields = std::tuple{};
};
template<>
struct RecordTraits<FfiError::UnsupportedSchema> {
    static constexpr std::string_view name = "unsupportedSchema";
    // The quoted name and the member pointer are written separately, so the compiler does not
    // notice if they disagree. A member added to the struct is not picked up here by itself
    // either.
    static constexpr auto fields = std::tuple{field("field0", &FfiError::UnsupportedSchema::field0)};
};
template<>
struct RecordTraits<FfiError::VersionConflict> {
    static constexpr std::string_view name = "versionConflict";
    // Listed as the struct declares them, stored before expected.
    static constexpr auto fields = std::tuple{field("stored", &FfiError::VersionConflict::stored),
                                              field("expected", &FfiError::VersionConflict::expected)};
};
template<>
struct RecordTraits<FfiError::Corrupted> {
    static constexpr std::string_view name = "corrupted";
    static constexpr auto fields = std::tuple{field("field0", &FfiError::Corrupted::field0)};
};
template<>
struct RecordTraits<FfiError::SyncConflict> {
    static constexpr std::string_view name = "syncConflict";
    static constexpr auto fields = std::tuple{};
};
template<>
struct RecordTraits<FfiError::InvalidInput> {
    static constexpr std::string_view name = "invalidInput";
    static constexpr auto fields = std::tuple{field("field0", &FfiError::InvalidInput::field0)};
};
template<>
struct RecordTraits<FfiError::Io> {
    static constexpr std::string_view name = "io";
    static constexpr auto fields = std::tuple{field("field0", &FfiError::Io::field0)};
};
template<>
struct RecordTraits<FfiError::Internal> {
    static constexpr std::string_view name = "internal";
    static constexpr auto fields = std::tuple{field("field0", &FfiError::Internal::field0)};
};

} // namespace pelmora::wire

// Specialised outside the wire namespace, since a std template is specialised at a scope that
// encloses std. Errors that compare equal must hash equal, so the hash may depend on nothing that
// operator== ignores.
template<>
struct std::hash<pelmora::wire::FfiError> {
    std::size_t operator()(const pelmora::wire::FfiError& error) const noexcept;
};
