// A message box the SDL display draws itself, where SDL shows none: on Wayland SDL shows its
// boxes through zenity, which a desktop need not have (nor XWayland to fall back on).
#pragma once

#include <string>

namespace morvala::drivers {

// Modal: returns once the box is dismissed (Return, Space or Escape, its OK button, or closing
// it); false, with the reason, when it cannot be shown. Input for other windows that arrives
// meanwhile is kept for them. The texts are UTF-8.
bool ShowDrawnMessageBox(const std::string& caption, const std::string& text, std::string& reason);

}  // namespace morvala::drivers
