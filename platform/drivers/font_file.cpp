/*
 * Asks fontconfig for its best match to a scalable sans-serif pattern, after the configuration's
 * and the default substitutions, and returns the matched font's file path, or empty when there is
 * no match or it has no file.
 */
#include "platform/drivers/font_file.h"

#include <fontconfig/fontconfig.h>

namespace morvala::drivers {

std::string SansSerifFontFile() {
    std::string file;
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* path = nullptr;
    // The string belongs to the match, so it is copied before the match is destroyed.
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return file;
}

}  // namespace morvala::drivers
