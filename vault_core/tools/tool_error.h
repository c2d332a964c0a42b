// The failures of the core's tools. Each kind maps one to one onto a variant
// of the bridge's error union when the operation answers. Their words come
// from the reason catalogue (bridge_wire/reasons.h), thrown by id:
//     throw ToolError::invalidInput<R::otpSecretEmpty>();
#pragma once

#include "bridge_wire/reasons.h"

#include <stdexcept>
#include <string>

namespace pelmora::core::tools {

using wire::R;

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
    ToolError(ToolErrorKind kind, wire::Reason reason)
        : std::runtime_error(reason.text()), kind_(kind), reason_(std::move(reason)) {}

    ToolErrorKind kind() const noexcept { return kind_; }
    const wire::Reason& reason() const noexcept { return reason_; }

    template<wire::ReasonId id, class... A>
    static ToolError invalidInput(const A&... args) { return {ToolErrorKind::invalidInput, wire::reason<id>(args...)}; }
    template<wire::ReasonId id, class... A>
    static ToolError internal(const A&... args) { return {ToolErrorKind::internal, wire::reason<id>(args...)}; }
    template<wire::ReasonId id, class... A>
    static ToolError of(ToolErrorKind kind, const A&... args) { return {kind, wire::reason<id>(args...)}; }

private:
    ToolErrorKind kind_;
    wire::Reason reason_;
};

}  // namespace pelmora::core::tools
