#pragma once

// The strength scale the screens share with the password-health scan.

namespace pelmora {

// The scan lists a password whose strength score (0 to 4) is at most this as
// weak; a screen that rates a password reads the scale the same way.
inline constexpr int kWeakStrengthAtOrBelow = 2;

} // namespace pelmora
