#include "platform/win32/subset_state.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvala::win32 {
namespace {

// Never destroyed: shutting the display down at the process's end would only unload
// libraries while the leak checker still needs their symbols.
std::unique_ptr<SubsetState>& Slot() {
    static auto* slot = new std::unique_ptr<SubsetState>(std::make_unique<SubsetState>());
    return *slot;
}

}  // namespace

SubsetState& Subset() {
    return *Slot();
}

void ResetSubset() {
    // The old state goes first, so that its display has shut down before a new one opens.
    Slot().reset();
    Slot() = std::make_unique<SubsetState>();
}

drivers::Display& ActiveDisplay() {
    std::unique_ptr<drivers::Display>& display = Subset().display;
    if (!display) {
        std::string reason;
        display = drivers::OpenDisplay(std::getenv("MORVALA_DISPLAY"), &reason);
        if (!display) {
            std::fprintf(stderr, "morvala: %s\n", reason.c_str());
            ExitProcess(1);
        }
    }
    return *display;
}

}  // namespace morvala::win32
