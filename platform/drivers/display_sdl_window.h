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

// Puts the picture in the window's top left corner, enlarged pixel for pixel by the output's
// scale (on Wayland the window's surface has it too: whole, as SDL 2 only knows those), and
// shows it.
void PresentEnlarged(SDL_Window* window, SDL_Surface* picture);

}  // namespace morvala::drivers
