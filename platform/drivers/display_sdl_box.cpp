/*
 * Shows a modal message box drawn with SDL_ttf. The text is wrapped and rendered in the desktop's
 * sans-serif font, and it is painted with an OK label into one surface. A hidden window of exactly
 * that size then shows the surface at a fixed size. Each step runs only if the one before produced
 * something, so checking the window alone tells success, and everything is released whichever step
 * failed. While the box waits, key and window events meant for other windows are kept and pushed
 * back onto SDL's queue once it is gone.
 */
#include "platform/drivers/display_sdl_box.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <vector>

#include "platform/drivers/display_sdl_window.h"
#include "platform/drivers/font_file.h"

namespace morvala::drivers {
namespace {

constexpr int kEmPixels = 13;
constexpr int kMargin = 16;
constexpr int kWrapWidth = 420;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr SDL_Color kInk{0, 0, 0, 255};
constexpr Uint32 kFace = 0xF0F0F0;
constexpr Uint32 kButtonFace = 0xE1E1E1;
constexpr Uint32 kButtonEdge = 0x7A7A7A;

// The box's picture at its own size: the text above an OK button at the bottom right.
struct BoxLayout {
    int width = 0;
    int height = 0;
    SDL_Rect button{};
};

// For a 300x40 text: width max(300, 160) + 32 = 332, height 16 + 40 + 16 + 26 + 16 = 114, and the
// button sits at (236, 72). The width never drops below two buttons plus the margins.
BoxLayout LayOut(const SDL_Surface* text) {
    BoxLayout layout;
    layout.width = std::max(text->w, kButtonWidth * 2) + 2 * kMargin;
    layout.height = kMargin + text->h + kMargin + kButtonHeight + kMargin;
    layout.button = {layout.width - kMargin - kButtonWidth, layout.height - kMargin - kButtonHeight,
                     kButtonWidth, kButtonHeight};
    return layout;
}

// Returns a new surface the caller frees, or null when none can be made. The button is a one-pixel
// grey edge around a lighter face, with its label centred: a label 20 wide starts (80 - 20) / 2 =
// 30 in.
SDL_Surface* DrawBox(const BoxLayout& layout, SDL_Surface* text, SDL_Surface* ok) {
    SDL_Surface* picture =
        SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32, SDL_PIXELFORMAT_RGB888);
    if (picture == nullptr) {
        return nullptr;
    }
    SDL_FillRect(picture, nullptr, kFace);
    SDL_Rect textAt{kMargin, kMargin, text->w, text->h};
    SDL_BlitSurface(text, nullptr, picture, &textAt);
    const SDL_Rect& button = layout.button;
    SDL_FillRect(picture, &button, kButtonEdge);
    SDL_Rect face{button.x + 1, button.y + 1, button.w - 2, button.h - 2};
    SDL_FillRect(picture, &face, kButtonFace);
    SDL_Rect okAt{button.x + (button.w - ok->w) / 2, button.y + (button.h - ok->h) / 2, ok->w,
                  ok->h};
    SDL_BlitSurface(ok, nullptr, picture, &okAt);
    return picture;
}

// Only events for the box's own window count; a click must be a left-button release inside the
// button, whose rectangle is in the picture's own coordinates.
bool Dismisses(const SDL_Event& event, Uint32 box, const SDL_Rect& button) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            SDL_Keycode key = event.key.keysym.sym;
            return event.key.windowID == box && (key == SDLK_RETURN || key == SDLK_KP_ENTER ||
                                                 key == SDLK_SPACE || key == SDLK_ESCAPE);
        }
        case SDL_MOUSEBUTTONUP: {
            SDL_Point at{event.button.x, event.button.y};
            return event.button.windowID == box && event.button.button == SDL_BUTTON_LEFT &&
                   SDL_PointInRect(&at, &button);
        }
        case SDL_WINDOWEVENT:
            return event.window.windowID == box && event.window.event == SDL_WINDOWEVENT_CLOSE;
        default:
            return false;
    }
}

// Keys and window events for the other windows, which must not be lost to the box.
bool ForOthers(const SDL_Event& event, Uint32 box) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        return event.key.windowID != box;
    }
    return event.type == SDL_WINDOWEVENT && event.window.windowID != box;
}

// Runs the box until it is dismissed; what comes for other windows meanwhile waits in `others`.
void RunBox(SDL_Window* window, SDL_Surface* picture, const SDL_Rect& button,
            std::vector<SDL_Event>& others) {
    Uint32 box = SDL_GetWindowID(window);
    SDL_Event event;
    // A failed wait ends the loop just as a dismissal does.
    while (SDL_WaitEvent(&event) && !Dismisses(event, box, button)) {
        // Mouse events and other events for other windows are neither kept nor acted on; any
        // window event for the box repaints it.
        if (ForOthers(event, box)) {
            others.push_back(event);
        } else if (event.type == SDL_WINDOWEVENT) {
            PresentEnlarged(window, picture);  // exposed, or enlarged for another output
        }
    }
}

}  // namespace

bool ShowDrawnMessageBox(const std::string& caption, const std::string& text, std::string& reason) {
    std::string fontFile = SansSerifFontFile();
    if (TTF_Init() != 0) {
        reason = TTF_GetError();
        return false;
    }
    TTF_Font* font = fontFile.empty() ? nullptr : TTF_OpenFont(fontFile.c_str(), kEmPixels);
    SDL_Surface* lines =
        font ? TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), kInk, kWrapWidth) : nullptr;
    SDL_Surface* ok = font ? TTF_RenderUTF8_Blended(font, "OK", kInk) : nullptr;
    BoxLayout layout = lines ? LayOut(lines) : BoxLayout{};
    SDL_Surface* picture = lines && ok ? DrawBox(layout, lines, ok) : nullptr;
    SDL_Window* window =
        picture ? CreateHiddenWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, layout.width, layout.height)
                : nullptr;
    if (window != nullptr) {
        ShowAtFixedSize(window);
        PresentEnlarged(window, picture);
        std::vector<SDL_Event> others;
        RunBox(window, picture, layout.button, others);
        // Destroyed before the kept events are pushed, so they reach the other windows once the
        // box is gone, in the order they arrived.
        SDL_DestroyWindow(window);
        for (SDL_Event& event : others) {
            SDL_PushEvent(&event);
        }
    } else {
        // Without a font nothing after it was tried, hence the fixed message; otherwise the last
        // error SDL recorded.
        reason = font ? SDL_GetError() : "no font for the box's text";
    }
    // Reached on every path; SDL_FreeSurface ignores null, which covers the steps that never ran.
    SDL_FreeSurface(picture);
    SDL_FreeSurface(ok);
    SDL_FreeSurface(lines);
    if (font != nullptr) {
        TTF_CloseFont(font);
    }
    // Pairs with the successful TTF_Init above.
    TTF_Quit();
    return window != nullptr;
}

}  // namespace morvala::drivers
