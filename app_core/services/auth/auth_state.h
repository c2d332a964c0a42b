#pragma once

#include "app_core/services/common/core_failure.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <variant>

namespace pelmora {

// What went wrong, for the screens to word in the interface language.
enum class AuthErrorKind { invalidCredentials, notFound, alreadyExists, corrupted, unsupportedSchema, internal };

struct AuthInitializing {
    bool operator==(const AuthInitializing&) const = default;
};
struct AuthLocked {
    // false for the state at start-up, true after a lock or a password change.
    bool relocked = false;
    bool operator==(const AuthLocked&) const = default;
};
struct AuthUnlocked {
    bool operator==(const AuthUnlocked&) const = default;
};
struct AuthError {
    QString message; // the core error's text form
    AuthErrorKind kind = AuthErrorKind::internal;
    std::optional<CoreFailure> core; // the core's failure it stands for, if it came from the core
    bool operator==(const AuthError&) const = default;
};

using AuthState = std::variant<AuthInitializing, AuthLocked, AuthUnlocked, AuthError>;

// Raised by a failed authentication call after its AuthError was published;
// its text is the AuthError's message.
class AuthException : public std::runtime_error, public CoreFailureCarrier {
public:
    explicit AuthException(AuthError error)
        : std::runtime_error(error.message.toStdString()), CoreFailureCarrier(error.core), error_(std::move(error))
    {
    }
    const AuthError& error() const { return error_; }

private:
    AuthError error_;
};

} // namespace pelmora
