#pragma once

#include <stdexcept>

namespace pelmora {

// A provider whose default exists only to be replaced by the entry point was
// read without that replacement.
class NotOverriddenError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace pelmora
