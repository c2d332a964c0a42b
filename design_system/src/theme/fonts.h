#pragma once

#include <QStringList>

namespace pelmora::ds {

// Family names as registered from the Debian font packages.
inline constexpr const char* kSansFamily = "Inter";
inline constexpr const char* kMonoFamily = "JetBrains Mono";
inline constexpr const char* kCjkFamily = "Noto Sans CJK SC";
inline constexpr const char* kIconFamily = "Material Icons";

// Registers the application fonts with Qt. Returns the files that could not be
// loaded (empty when all are there). Safe to call more than once.
QStringList registerFonts();

} // namespace pelmora::ds
