// The one error type inside the vault core. Its kinds mirror the bridge's
// error union so the dispatcher can translate one to one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pelmora::core {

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

    CoreError(Kind kind, std::string message) : std::runtime_error(message), kind_(kind) {}

    static CoreError notUnlocked() { return {Kind::NotUnlocked, "vault is locked"}; }
    static CoreError invalidCredentials() { return {Kind::InvalidCredentials, "credentials do not match"}; }
    static CoreError notFound(std::string what) { return {Kind::NotFound, std::move(what)}; }
    static CoreError alreadyExists(std::string what) { return {Kind::AlreadyExists, std::move(what)}; }
    static CoreError unsupportedSchema(std::uint16_t version)
    {
        CoreError e(Kind::UnsupportedSchema, "unsupported format version " + std::to_string(version));
        e.schema_ = version;
        return e;
    }
    static CoreError versionConflict(std::uint32_t stored, std::uint32_t expected)
    {
        CoreError e(Kind::VersionConflict,
                    "version conflict: stored " + std::to_string(stored) + ", expected " + std::to_string(expected));
        e.stored_ = stored;
        e.expected_ = expected;
        return e;
    }
    static CoreError corrupted(std::string what) { return {Kind::Corrupted, std::move(what)}; }
    static CoreError invalidInput(std::string what) { return {Kind::InvalidInput, std::move(what)}; }
    static CoreError io(std::string what) { return {Kind::Io, std::move(what)}; }
    static CoreError internal(std::string what) { return {Kind::Internal, std::move(what)}; }

    Kind kind() const { return kind_; }
    std::uint32_t stored() const { return stored_; }
    std::uint32_t expected() const { return expected_; }
    std::uint16_t schemaVersion() const { return schema_; }

private:
    Kind kind_;
    std::uint32_t stored_ = 0;
    std::uint32_t expected_ = 0;
    std::uint16_t schema_ = 0;
};

} // namespace pelmora::core
