/*
 * Asks the compositor for its global list over one round trip and checks whether any global is a
 * wl_seat, then disconnects. The registry listener writes into a bool on this function's stack, so
 * the roundtrip must finish, and the registry be destroyed, before that bool is read and the
 * function returns.
 */
#include "platform/drivers/wayland_seat.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace morvala::drivers {
namespace {

void NoteGlobal(void* seatSeen, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, "wl_seat") == 0) {
        *static_cast<bool*>(seatSeen) = true;
    }
}

void IgnoreRemoval(void*, wl_registry*, uint32_t) {}

std::string CompositorName() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Used only to name the socket in the message; an empty WAYLAND_DISPLAY counts as unset, as
    // for the connection itself.
    return name != nullptr && *name != '\0' ? name : "wayland-0";
}

}  // namespace

bool WaylandCompositorOffersSeat(std::string& reason) {
    // A socket handed over in WAYLAND_SOCKET serves one connection only: SDL's.
    if (std::getenv("WAYLAND_SOCKET") != nullptr) {
        return true;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        reason = "the Wayland compositor " + CompositorName() + " does not answer";
        return false;
    }
    static const wl_registry_listener kListener = {NoteGlobal, IgnoreRemoval};
    bool seatSeen = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &seatSeen);
    // One roundtrip is enough: the compositor sends every global in answer to get_registry before
    // it answers the sync.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!seatSeen) {
        reason = "the Wayland compositor " + CompositorName() + " offers no seat";
    }
    return seatSeen;
}

}  // namespace morvala::drivers
