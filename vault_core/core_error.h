// The one error type inside the vault core. Its kinds mirror the bridge's
// error union so the dispatcher can translate one to one. Its words come from
// the reason catalogue (bridge_wire/reasons.h): throw by id and arguments,
//     throw CoreError::invalidInput<R::vaultNameEmpty>();
// never by English text.
#pragma once

#include "bridge_wire/reasons.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pelmora::core {

using wire::R;

class CoreError : public std::runtime_error {
public:
    enum class Kind {
        NotUnlocked,
        InvalidCredentials,
        NotFound,
        AlreadyExists,
        UnsupportedSchema,
        VersionConflict,
        Corrupted,
        SyncConflict,
        InvalidInput,
        Io,
        Internal,
    };

    CoreError(Kind kind, wire::Reason reason)
        : std::runtime_error(reason.text()), kind_(kind), reason_(std::move(reason))
    {
    }

    static CoreError notUnlocked() { return {Kind::NotUnlocked, wire::reason<R::coreLocked>()}; }
    static CoreError invalidCredentials() { return {Kind::InvalidCredentials, wire::reason<R::credentialsMismatch>()}; }
    static CoreError unsupportedSchema(std::uint16_t version)
    {
        CoreError e(Kind::UnsupportedSchema, wire::reason<R::formatVersionUnsupported>(version));
        e.schema_ = version;
        return e;
    }
    static CoreError versionConflict(std::uint32_t stored, std::uint32_t expected)
    {
        CoreError e(Kind::VersionConflict, wire::reason<R::versionConflict>(stored, expected));
        e.stored_ = stored;
        e.expected_ = expected;
        return e;
    }

#define PELMORA_CORE_ERROR_FACTORY(name, K)                                                                            \
    template<wire::ReasonId id, class... A>                                                                            \
    static CoreError name(const A&... args)                                                                            \
    {                                                                                                                  \
        return {Kind::K, wire::reason<id>(args...)};                                                                   \
    }                                                                                                                  \
    static CoreError name(wire::Reason reason) { return {Kind::K, std::move(reason)}; }
    PELMORA_CORE_ERROR_FACTORY(notFound, NotFound)
    PELMORA_CORE_ERROR_FACTORY(alreadyExists, AlreadyExists)
    PELMORA_CORE_ERROR_FACTORY(corrupted, Corrupted)
    PELMORA_CORE_ERROR_FACTORY(invalidInput, InvalidInput)
    PELMORA_CORE_ERROR_FACTORY(io, Io)
    PELMORA_CORE_ERROR_FACTORY(internal, Internal)
#undef PELMORA_CORE_ERROR_FACTORY

    // A failure that is not the core's own (a library's exception): its text
    // as it came, with no id. Only the dispatcher's last resort uses it.
    static CoreError unexpected(const std::string& what)
    {
        CoreError e(Kind::Internal, wire::Reason{});
        e.foreign_ = what;
        return e;
    }

    Kind kind() const { return kind_; }
    std::uint32_t stored() const { return stored_; }
    std::uint32_t expected() const { return expected_; }
    std::uint16_t schemaVersion() const { return schema_; }
    // The catalogued reason its words were made from; none for unexpected().
    const wire::Reason& reason() const { return reason_; }
    const char* what() const noexcept override
    {
        return reason_.id == wire::ReasonId::none ? foreign_.c_str() : std::runtime_error::what();
    }

private:
    Kind kind_;
    std::uint32_t stored_ = 0;
    std::uint32_t expected_ = 0;
    std::uint16_t schema_ = 0;
    wire::Reason reason_;
    std::string foreign_;
};

} // namespace pelmora::core
