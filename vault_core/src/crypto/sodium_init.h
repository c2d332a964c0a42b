#pragma once

namespace pelmora::core {
// sodium_init() once; safe to call from any thread, any number of times.
void ensureSodium();
} // namespace pelmora::core
