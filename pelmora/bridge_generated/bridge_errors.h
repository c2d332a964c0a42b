// Failures of the bridge itself (not of the core): start-up and state.
#pragma once

#include <stdexcept>

namespace pelmora::bridge {

// The bridge is in the wrong state: used before init, initialised twice, or
// the client and the core were built from different operation tables.
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A core entry point is missing from the process; the message names it.
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace pelmora::bridge
