#include "platform/drivers/display_sdl_window.h"

#include <algorithm>
#include <cstring>

namespace morvala::drivers {

bool OnWayland() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

SDL_Window* CreateHiddenWindow(const char* title, int x, int y, int width, int height) {
    // On Wayland SDL presents the window surface through OpenGL: made so from the start, the
    // window is not made anew for it at its first picture.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (OnWayland()) {
        flags |= SDL_WINDOW_OPENGL;
    }
    return SDL_CreateWindow(title, x, y, width, height, flags);
}

void ShowAtFixedSize(SDL_Window* window) {
    SDL_ShowWindow(window);
    // SDL 2.26 tells a Wayland compositor that the size is fixed only when asked once the
    // window is shown; a tiling one (sway) would otherwise stretch it over the screen.
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_SetWindowMinimumSize(window, width, height);
    SDL_SetWindowMaximumSize(window, width, height);
}

void PresentEnlarged(SDL_Window* window, SDL_Surface* picture) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) {
        return;
    }
    int scale = std::max(1, target->w / picture->w);
    SDL_Rect scaled{0, 0, picture->w * scale, picture->h * scale};
    SDL_BlitScaled(picture, nullptr, target, &scaled);  // nearest neighbour
    SDL_UpdateWindowSurface(window);
}

}  // namespace morvala::drivers
