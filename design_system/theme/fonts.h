#pragma once

#include <QStringList>

namespace pelmora::ds {

// Family names as registered from the Debian font packages.
inline constexpr const char* kSansFamily = "Inter";
inline constexpr const char* kMonoFamily = "JetBrains Mono";
inline constexpr const char* kCjkFamily = "Noto Sans CJK SC";
// The CJK medium face under the family name it alone carries, so weights 500
// and 600 reach it by name: the CJK sans has no semibold face, and by weight
// alone 600 is as near Bold as Medium and falls on either.
inline constexpr const char* kCjkMediumFamily = "Noto Sans CJK SC Medium";
inline constexpr const char* kIconFamily = "Material Icons";
// The outlined set, from the npm package scripts/install-deps.sh fetches.
inline constexpr const char* kOutlinedIconFamily = "Material Icons Outlined";

// Registers the application fonts with Qt. Returns the files that could not be
// loaded (empty when all are there). Safe to call more than once. The CJK
// medium face (fonts-noto-cjk-extra) is registered when present and never
// reported missing: without it medium CJK text falls back to the regular face.
// The outlined icon font is loaded from outlinedIconFontFile(); when it is
// missing it is reported, and icons are drawn from the filled font.
QStringList registerFonts();
// Whether the CJK medium face is installed.
bool hasCjkMediumFace();

// Where the build put the outlined icon font.
QString outlinedIconFontFile();
// Loads the outlined icon font from `file`; false (and the filled font draws
// every icon) when it cannot be loaded.
bool registerOutlinedIconFont(const QString& file);
// Whether the last attempt loaded the outlined icon font.
bool outlinedIconFontLoaded();

} // namespace pelmora::ds
