// Where the desktop's sans-serif face lies, as fontconfig chooses it.
#pragma once

#include <string>

namespace morvala::drivers {

// The path of a scalable sans-serif font file, or empty when fontconfig finds none.
std::string SansSerifFontFile();

}  // namespace morvala::drivers
