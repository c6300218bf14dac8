// A look at a Wayland compositor before SDL starts on it: SDL 2.26 crashes starting on one that
// offers no seat (no keyboard or pointer can ever come), such as weston's headless backend.
#pragma once

#include <string>

namespace morvala::drivers {

// Whether the compositor SDL would connect to (WAYLAND_DISPLAY, else wayland-0) answers and
// offers a seat; says why not in `reason`.
bool WaylandCompositorOffersSeat(std::string& reason);

}  // namespace morvala::drivers
