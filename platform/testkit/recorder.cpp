#include "platform/testkit/recorder.h"

#include <utility>

#include "platform/win32/subset_state.h"

namespace morvala::testkit {

void Recorder::TextDrawn(HWND window, const std::string& text, const RECT& rect, UINT format,
                         COLORREF color) {
    textsInPaint[window].push_back({text, rect, format, color});
}

void Recorder::PaintEnded(HWND window) {
    textsInLastPaint[window] = std::move(textsInPaint[window]);
    textsInPaint.erase(window);
}

void Recorder::CaptureRequestReceived(int driverIndex, win32::CaptureRequest request) {
    CameraRequests& counts = requests[driverIndex];
    switch (request) {
        case win32::CaptureRequest::kConnect:
            ++counts.connects;
            break;
        case win32::CaptureRequest::kFormat:
            ++counts.formats;
            break;
        case win32::CaptureRequest::kCallback:
            ++counts.callbacks;
            break;
        case win32::CaptureRequest::kGrab:
            ++counts.grabs;
            break;
        case win32::CaptureRequest::kReconnect:
            ++counts.reconnects;
            break;
        case win32::CaptureRequest::kDelivery:
            ++counts.deliveries;
            break;
    }
}

Recorder* RecorderInUse() {
    return dynamic_cast<Recorder*>(win32::Subset().observer.get());
}

}  // namespace morvala::testkit
