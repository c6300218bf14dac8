/*
 * Maps a display name to a driver; SDL is the only one, and it is also chosen when no name is
 * given.
 */
#include "platform/drivers/display.h"

#include <cstring>

#include "platform/drivers/display_sdl.h"

namespace morvala::drivers {

std::unique_ptr<Display> OpenDisplay(const char* name, std::string* reason) {
    // The null test must come first, since *name reads through the pointer.
    if (name == nullptr || *name == '\0' || std::strcmp(name, "sdl") == 0) {
        return CreateSdlDisplay();
    }
    *reason =
        std::string("MORVALA_DISPLAY=") + name + ": no such display (the program has sdl only)";
    return nullptr;
}

}  // namespace morvala::drivers
