#pragma once

#include <stdexcept>
#include <string>

namespace pelmora::rx {

// A provider (directly or through others) needs its own value to build.
// The message names the providers in the cycle, e.g. "a -> b -> a".
class ProviderCycleError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A provider's value is no longer available: its element was disposed (or its
// container destroyed) before the value was ready, or a Ref was used after the
// build it belongs to had ended.
class ProviderDisposedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace pelmora::rx
