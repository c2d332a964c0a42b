// Reply framing: a leading action byte (0 success, 1 error, 3 panic) and the
// payload after it.
#pragma once

#include "vault_core/core_error.h"

#include <string>
#include <string_view>

namespace pelmora::core {

// In place when the payload left a byte of room in front of its end (see
// withPrefix): a large reply is not copied to be framed.
std::string frameSuccess(std::string payload);
// The error union: its tag and the fields of the variant.
std::string frameError(const CoreError& error);
// A panic carries one String: its byte count and UTF-8 bytes.
std::string framePanic(std::string_view message);

} // namespace pelmora::core
