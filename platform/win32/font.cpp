#include "platform/win32/font.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/drivers/font_file.h"
#include "platform/win32/ansi.h"

namespace morvala::win32 {
namespace {

// 12 pixels to the em gives a line of about 14 pixels, like a desktop's default UI font.
constexpr int kEmPixels = 12;

TTF_Font* OpenUserInterfaceFont() {
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "morvala: cannot draw text: %s\n", TTF_GetError());
        return nullptr;
    }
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

}  // namespace

TTF_Font* UserInterfaceFont() {
    static TTF_Font* font = OpenUserInterfaceFont();
    return font;
}

int UserInterfaceLineHeight() {
    static int height = UserInterfaceFont() != nullptr ? LineHeightOf(UserInterfaceFont()) : 0;
    return height;
}

}  // namespace morvala::win32
