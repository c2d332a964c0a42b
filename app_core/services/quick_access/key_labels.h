#pragma once

#include <QString>

namespace pelmora {

// Whose key the ⌃ glyph names: the global hotkey's ⌃ is grabbed as Super on
// Linux; elsewhere (a browser's shortcut) it is the Control key.
enum class ControlGlyph { control, super };

// A key combination written with the macOS glyphs, as people on this
// platform name it: on Linux "⌘⇧C" reads "Ctrl+Shift+C" (⌘ is Ctrl there).
// Text without a leading modifier glyph stays as it is.
QString platformKeyLabel(const QString& glyphs, ControlGlyph control = ControlGlyph::control);

} // namespace pelmora
