// The observer the testkit puts in the subset: it keeps what the hooks report, and is reset
// with the subset.
#pragma once

#include <map>
#include <vector>

#include "platform/testkit/camera_hooks.h"
#include "platform/testkit/display_hooks.h"
#include "platform/win32/subset_observer.h"

namespace morvala::testkit {

class Recorder final : public win32::SubsetObserver {
  public:
    void TextDrawn(HWND window, const std::string& text, const RECT& rect, UINT format,
                   COLORREF color) override;
    void PaintEnded(HWND window) override;
    void CaptureRequestReceived(int driverIndex, win32::CaptureRequest request) override;

    std::map<HWND, std::vector<DrawnText>> textsInPaint;
    std::map<HWND, std::vector<DrawnText>> textsInLastPaint;
    std::map<int, CameraRequests> requests;
    int isWindowCalls = 0;
    bool failNextCaptureWindow = false;
};

// The subset's recorder; null when the subset has none (UseHeadlessDisplay puts one in).
Recorder* RecorderInUse();
// The same, for a hook that reads or sets a record: without one, the test is told and ends.
Recorder& Recording();

}  // namespace morvala::testkit
