#pragma once

namespace pelmora::host {

// Whether a compositing manager blends windows with what lies below them. On
// X11 one owns the _NET_WM_CM_S<screen> selection; without one a window's
// transparent pixels show black. Other platforms always composite.
bool compositorRunning();

} // namespace pelmora::host
