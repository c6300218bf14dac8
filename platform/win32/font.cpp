#include "platform/win32/font.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/drivers/font_file.h"
#include "platform/win32/ansi.h"
#include "platform/win32/subset_state.h"

namespace morvala::win32 {
namespace {

// 12 pixels to the em gives a line of about 14 pixels, like a desktop's default UI font.
constexpr int kEmPixels = 12;

TTF_Font* OpenUserInterfaceFont(FontState& state) {
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "morvala: cannot draw text: %s\n", TTF_GetError());
        return nullptr;
    }
    state.ttfInitialised = true;
    std::string file = morvala::drivers::SansSerifFontFile();
    if (file.empty()) {
        std::fprintf(stderr, "morvala: cannot draw text: fontconfig finds no sans-serif font\n");
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFont(file.c_str(), kEmPixels);
    if (font == nullptr) {
        std::fprintf(stderr, "morvala: cannot draw text: %s: %s\n", file.c_str(), TTF_GetError());
    }
    return font;
}

// A rendered line is as high as its glyphs reach, so a line of every character measures them all.
int LineHeightOf(TTF_Font* font) {
    std::string everyCharacter;
    for (int code = 0x20; code <= 0xFF; ++code) {
        // Windows-1252 leaves these undefined.
        bool undefined = code == 0x7F || code == 0x81 || code == 0x8D || code == 0x8F ||
                         code == 0x90 || code == 0x9D;
        if (!undefined) {
            everyCharacter += char(code);
        }
    }
    int height = 0;
    if (TTF_SizeUTF8(font, AnsiToUtf8(everyCharacter).c_str(), nullptr, &height) != 0) {
        return TTF_FontHeight(font);
    }
    return std::max(height, TTF_FontHeight(font));
}

FontState& OpenedFont() {
    FontState& state = Subset().font;
    if (!state.opened) {
        state.opened = true;
        state.font = OpenUserInterfaceFont(state);
        state.lineHeight = state.font != nullptr ? LineHeightOf(state.font) : 0;
    }
    return state;
}

}  // namespace

FontState::~FontState() {
    if (font != nullptr) {
        TTF_CloseFont(font);
    }
    // TTF_Init counts its users: each one is matched by a TTF_Quit.
    if (ttfInitialised) {
        TTF_Quit();
    }
}

TTF_Font* UserInterfaceFont() {
    return OpenedFont().font;
}

int UserInterfaceLineHeight() {
    return OpenedFont().lineHeight;
}

}  // namespace morvala::win32
