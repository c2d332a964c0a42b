#pragma once

#include <QString>

#include <exception>

namespace pelmora::log {

// The text of a failure for a log line or a notice: what() of a
// std::exception, "unknown error" for anything else, empty for no error.
QString errorText(const std::exception_ptr& error);

} // namespace pelmora::log
