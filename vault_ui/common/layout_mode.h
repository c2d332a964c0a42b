#pragma once

class QWidget;

namespace pelmora::ui {

// The window-width breakpoints screens choose their layout by.
enum class LayoutMode { mobile, tablet, desktop };

inline constexpr int kTabletMinWidth = 600;
inline constexpr int kDesktopMinWidth = 960;

// Desktop from 960, tablet from 600, else mobile, for the width given.
LayoutMode layoutModeOf(double width);
// The mode of the context's window (the interface's width, not the caller's).
LayoutMode layoutModeOf(const QWidget* context);

} // namespace pelmora::ui
