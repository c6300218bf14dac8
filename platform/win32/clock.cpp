/*
 * Reads the subset's millisecond clock from the active display.
 */
#include "platform/win32/clock.h"

#include "platform/win32/subset_state.h"

namespace morvala::win32 {

uint64_t NowMilliseconds() {
    return ActiveDisplay().NowMilliseconds();
}

}  // namespace morvala::win32
