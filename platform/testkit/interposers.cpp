// Two of the program's calls into the subset, seen from outside it: the testkit's targets link
// with --wrap for these names, so every call the program makes comes here first. The subset
// itself carries no switch or count for them.
#include "platform/testkit/recorder.h"
#include "platform/win32.h"

extern "C" {

BOOL WINAPI __real_IsWindow(HWND window);
HWND VFWAPI __real_capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width,
                                           int height, HWND parent, int id);

BOOL WINAPI __wrap_IsWindow(HWND window) {
    if (morvala::testkit::Recorder* recorder = morvala::testkit::RecorderInUse()) {
        ++recorder->isWindowCalls;
    }
    return __real_IsWindow(window);
}

HWND VFWAPI __wrap_capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width,
                                           int height, HWND parent, int id) {
    morvala::testkit::Recorder* recorder = morvala::testkit::RecorderInUse();
    if (recorder != nullptr && recorder->failNextCaptureWindow) {
        recorder->failNextCaptureWindow = false;
        return nullptr;
    }
    return __real_capCreateCaptureWindowA(windowName, style, x, y, width, height, parent, id);
}

}  // extern "C"
