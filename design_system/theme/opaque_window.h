#pragma once

class QWidget;

namespace pelmora {

// A top-level window whose transparent pixels would show black, as without a
// compositing window manager. Views inside paint it opaque and give it their
// outline as its shape instead of leaving pixels transparent.
void setOpaqueWindow(QWidget* window, bool opaque);
// Whether the widget's window was marked so.
bool inOpaqueWindow(const QWidget* widget);

} // namespace pelmora
