// How the SDL display makes and shows its native windows, alike on X11 and on Wayland.
#pragma once

#include <SDL.h>

namespace morvala::drivers {

// Whether SDL's video runs on Wayland.
bool OnWayland();

// A hidden window with a width x height inside, which a Wayland compositor enlarges by its
// output's scale; null, with SDL's error, on failure.
SDL_Window* CreateHiddenWindow(const char* title, int x, int y, int width, int height);

// Shows the window at the fixed size it was made with.
void ShowAtFixedSize(SDL_Window* window);

}  // namespace morvala::drivers
