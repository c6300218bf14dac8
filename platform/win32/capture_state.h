// A capture window as the subset keeps it: the camera source behind it and how patient the
// window has been with that source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/drivers/camera.h"
#include "platform/win32.h"

namespace morvala::win32 {

// How the connected source has been doing; starts afresh with every driver connected.
struct SourcePatience {
    uint64_t waitingSinceMs = 0;  // the last picture, or the (re)connect before any
    bool pictureSinceConnect = false;
    bool lost = false;
    uint64_t lostAtMs = 0;  // or the last attempt to reopen since
    // Said once when the source is lost, and "back" with its next picture: a camera that stays
    // silent through many reopens is not reported again at each one.
    bool saidLost = false;
};

struct CaptureWindowState {
    int driverIndex = -1;
    std::unique_ptr<drivers::CameraSource> source;  // null until a driver connects
    uint64_t connectedAtMs = 0;
    SourcePatience patience;
    CAPVIDEOCALLBACK frameCallback = nullptr;
    // The source writes into the frame not shown, which is shown from then on if it got a
    // picture: a grab with nothing new hands out the last good one again without a copy, and a
    // frame handed out stays intact until the grab after the next. Black until the first
    // picture after a driver connects.
    std::vector<unsigned char> frames[2] = {std::vector<unsigned char>(drivers::kFrameBytes),
                                            std::vector<unsigned char>(drivers::kFrameBytes)};
    int shownFrame = 0;
    VIDEOHDR header = {};
};

}  // namespace morvala::win32
