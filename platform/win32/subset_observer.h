// What the subset tells whoever watches it. The program watches nothing: the subset starts
// with an observer that ignores everything, and tests put one of their own in its place.
#pragma once

#include <string>

#include "platform/win32.h"

namespace morvala::win32 {

// A request to a capture window, counted against the driver index it went to.
enum class CaptureRequest {
    kConnect,    // WM_CAP_DRIVER_CONNECT with this index
    kFormat,     // WM_CAP_SET_VIDEOFORMAT while this index was connected
    kCallback,   // WM_CAP_SET_CALLBACK_FRAME while this index was connected
    kGrab,       // WM_CAP_GRAB_FRAME while this index was connected
    kReconnect,  // an attempt to open this index again after it was lost
    kDelivery,   // a frame from this index handed to the frame callback
};

class SubsetObserver {
  public:
    virtual ~SubsetObserver() = default;

    // DrawTextA drew `text` into `window`, in the text colour `color`.
    virtual void TextDrawn(HWND /*window*/, const std::string& /*text*/, const RECT& /*rect*/,
                           UINT /*format*/, COLORREF /*color*/) {}
    // EndPaint ended the window's paint and is about to present its top-level surface.
    virtual void PaintEnded(HWND /*window*/) {}
    virtual void CaptureRequestReceived(int /*driverIndex*/, CaptureRequest /*request*/) {}
};

}  // namespace morvala::win32
