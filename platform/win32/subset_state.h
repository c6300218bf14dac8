// Everything the subset remembers, in one place, so that a test can start afresh. The window
// and drawing operations belong to the program's one user-interface thread.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/drivers/camera.h"
#include "platform/drivers/display.h"
#include "platform/win32/capture_state.h"
#include "platform/win32/device_context.h"
#include "platform/win32/event_table.h"
#include "platform/win32/font.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/subset_observer.h"
#include "platform/win32/window_state.h"

namespace morvala::win32 {

struct SubsetState {
    // First, so that it goes last: windows, capture sources and the font go before it.
    std::unique_ptr<drivers::Display> display;  // opened on first use
    std::vector<WindowClass> classes;
    HandleTable<HWND, Window> windows{1};
    MessageQueue queue;
    GdiObjects gdi;
    EventTable events;
    FontState font;
    // What each capture driver index opens.
    drivers::CameraSources cameraSources = drivers::CameraSourceFor;
    std::map<HWND, std::unique_ptr<CaptureWindowState>> captureWindows;
    std::unique_ptr<SubsetObserver> observer = std::make_unique<SubsetObserver>();
};

SubsetState& Subset();
// Lets go of everything the subset holds, the display included, and starts afresh.
void ResetSubset();

// The display in use, opened on first use: the one MORVALA_DISPLAY names ("sdl", the
// default). A name the program does not have ends the process with exit code 1.
drivers::Display& ActiveDisplay();

}  // namespace morvala::win32
