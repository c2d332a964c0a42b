// The failures of the core's tools. Each kind maps one to one onto a variant
// of the bridge's error union when the operation answers.
#pragma once

#include <stdexcept>
#include <string>

namespace pelmora::core::tools {

enum class ToolErrorKind {
    notUnlocked,
    invalidCredentials,
    notFound,
    invalidInput,
    io,
    internal,
};

class ToolError : public std::runtime_error {
public:
    ToolError(ToolErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    ToolErrorKind kind() const noexcept { return kind_; }

    static ToolError invalidInput(const std::string& message) { return {ToolErrorKind::invalidInput, message}; }
    static ToolError internal(const std::string& message) { return {ToolErrorKind::internal, message}; }

private:
    ToolErrorKind kind_;
};

}  // namespace pelmora::core::tools
