/*
 * Keeps what the subset's hooks report: each window's texts in its current paint and in its last
 * finished one, and per-driver capture request counts. The recorder is found again by type, so any
 * other observer reads as none.
 */
#include "platform/testkit/recorder.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/win32/subset_state.h"

namespace morvala::testkit {

void Recorder::TextDrawn(HWND window, const std::string& text, const RECT& rect, UINT format,
                         COLORREF color) {
    textsInPaint[window].push_back({text, rect, format, color});
}

void Recorder::PaintEnded(HWND window) {
    // A paint that drew nothing still replaces the last one, with the empty list operator[] makes.
    textsInLastPaint[window] = std::move(textsInPaint[window]);
    textsInPaint.erase(window);
}

void Recorder::CaptureRequestReceived(int driverIndex, win32::CaptureRequest request) {
    // Each request's count, in the order CaptureRequest names them.
    static constexpr int CameraRequests::*kCounts[] = {
        &CameraRequests::connects, &CameraRequests::formats,    &CameraRequests::callbacks,
        &CameraRequests::grabs,    &CameraRequests::reconnects, &CameraRequests::deliveries};
    // The enum's value picks the member, so kGrab raises grabs; a driver's first request starts
    // its counts at zero.
    ++(requests[driverIndex].*kCounts[static_cast<int>(request)]);
}

Recorder* RecorderInUse() {
    return dynamic_cast<Recorder*>(win32::Subset().observer.get());
}

Recorder& Recording() {
    Recorder* recorder = RecorderInUse();
    if (recorder == nullptr) {
        std::fprintf(stderr, "testkit: a record was read before UseHeadlessDisplay\n");
        std::abort();
    }
    return *recorder;
}

}  // namespace morvala::testkit
