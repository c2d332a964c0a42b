/*
 * Checks that platformKeyLabel rewrites macOS modifier glyphs as Linux key names and leaves text
 * without a modifier untouched.
 */
#include "app_core/services/quick_access/key_labels.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(KeyLabelsTest, KeyGlyphsReadAsLinuxKeyNames)
{
    struct Case {
        const char* glyphs;
        ControlGlyph control;
        const char* shown;
    };
    // The parts are reordered, not just replaced: in ⌃⌥⌘O with super, ⌘ becomes Ctrl and comes
    // first, then Alt, and the leading ⌃ becomes Super just before the O.
    const Case cases[] = {
        {"⌘\\", ControlGlyph::super, "Ctrl+\\"},
        {"⌘⇧C", ControlGlyph::control, "Ctrl+Shift+C"},
        {"⌘↵", ControlGlyph::control, "Ctrl+Enter"},
        // The hotkey's ⌃ is grabbed as Super; a browser's is Control.
        {"⌃⌥⌘O", ControlGlyph::super, "Ctrl+Alt+Super+O"},
        {"⌃⇧L", ControlGlyph::control, "Ctrl+Shift+L"},
        {"⌥⇧Space", ControlGlyph::super, "Alt+Shift+Space"},
        // No modifier: as written.
        {"↑ ↓", ControlGlyph::control, "↑ ↓"},
        {"Esc", ControlGlyph::control, "Esc"},
        {"自动(冲突时 fallback)", ControlGlyph::super, "自动(冲突时 fallback)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platformKeyLabel(QString::fromUtf8(c.glyphs), c.control), QString::fromUtf8(c.shown)) << c.glyphs;
}

} // namespace
} // namespace pelmora
