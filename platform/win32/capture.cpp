// capCreateCaptureWindowA and the capture window: a child window of the subset whose
// procedure drives one camera source, fetched a frame at a time on grab requests. It alone
// decides how long a grab waits, when a silent camera counts as lost, and when to reopen it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drivers/camera.h"
#include "platform/win32.h"
#include "platform/win32/capture_patience.h"
#include "platform/win32/capture_state.h"
#include "platform/win32/clock.h"
#include "platform/win32/subset_state.h"

namespace {

using morvala::drivers::Take;
using morvala::win32::CaptureRequest;
using morvala::win32::CaptureWindowState;
using morvala::win32::NowMilliseconds;
using morvala::win32::SourcePatience;
using morvala::win32::Subset;

constexpr char kCaptureClassName[] = "MorvalaCaptureWindow";
constexpr WPARAM kDriverCount = 10;

void Count(int driverIndex, CaptureRequest request) {
    Subset().observer->CaptureRequestReceived(driverIndex, request);
}

// Counted against the connected driver; a window with none has nothing to count against.
void Count(const CaptureWindowState& state, CaptureRequest request) {
    if (state.source) {
        Count(state.driverIndex, request);
    }
}

LRESULT ConnectDriver(CaptureWindowState& state, WPARAM index) {
    if (index >= kDriverCount) {
        return FALSE;
    }
    Count(static_cast<int>(index), CaptureRequest::kConnect);
    state.source.reset();
    std::unique_ptr<morvala::drivers::CameraSource> source =
        Subset().cameraSources(static_cast<int>(index));
    if (!source) {
        return FALSE;
    }
    std::string reason;
    if (!source->Connect(&reason)) {
        std::fprintf(stderr, "morvala: camera %s: %s\n", source->Name().c_str(), reason.c_str());
        return FALSE;
    }
    state.source = std::move(source);
    state.driverIndex = static_cast<int>(index);
    state.connectedAtMs = NowMilliseconds();
    state.patience = SourcePatience{};
    state.patience.waitingSinceMs = state.connectedAtMs;
    state.shownFrame = 1 - state.shownFrame;
    std::vector<unsigned char>& black = state.frames[state.shownFrame];
    std::fill(black.begin(), black.end(), 0);
    return TRUE;
}

// The one format every source delivers: 320 x 240, 24-bit uncompressed, bottom-up.
bool IsFrameFormat(WPARAM size, const BITMAPINFO* format) {
    if (format == nullptr || size < sizeof(BITMAPINFOHEADER)) {
        return false;
    }
    const BITMAPINFOHEADER& header = format->bmiHeader;
    return header.biSize == sizeof(BITMAPINFOHEADER) &&
           header.biWidth == morvala::drivers::kFrameWidth &&
           header.biHeight == morvala::drivers::kFrameHeight && header.biPlanes == 1 &&
           header.biBitCount == 24 && header.biCompression == BI_RGB &&
           (header.biSizeImage == 0 || header.biSizeImage == morvala::drivers::kFrameBytes);
}

LRESULT SetVideoFormat(CaptureWindowState& state, WPARAM size, const BITMAPINFO* format) {
    if (!state.source) {
        return FALSE;
    }
    Count(state, CaptureRequest::kFormat);
    return IsFrameFormat(size, format) && state.source->AcceptsFormat();
}

LRESULT SetFrameCallback(CaptureWindowState& state, CAPVIDEOCALLBACK callback) {
    Count(state, CaptureRequest::kCallback);
    state.frameCallback = callback;
    return TRUE;
}

void SayOfSource(const CaptureWindowState& state, const char* what) {
    std::fprintf(stderr, "morvala: camera %s: %s\n", state.source->Name().c_str(), what);
}

// Reopens a lost source, at most once a kReopenIntervalMs, counted from the end of the last
// attempt: opening a device can itself take a while.
void TryReopen(CaptureWindowState& state) {
    SourcePatience& patience = state.patience;
    if (NowMilliseconds() - patience.lostAtMs < morvala::win32::kReopenIntervalMs) {
        return;
    }
    Count(state, CaptureRequest::kReconnect);
    std::string reason;
    bool opened = state.source->Connect(&reason);
    patience.lostAtMs = NowMilliseconds();
    if (opened) {
        patience.lost = false;
        patience.pictureSinceConnect = false;
        patience.waitingSinceMs = patience.lostAtMs;
    }
}

// Takes a new picture, shown from then on, if one comes within the grab's short wait; the same
// picture again leaves the shown one standing. Silence counts from the last picture, with a
// longer grace for a camera's first, on the clock read after the wait.
void TakeFromSource(CaptureWindowState& state) {
    SourcePatience& patience = state.patience;
    uint64_t elapsedMs = NowMilliseconds() - state.connectedAtMs;
    Take take = state.source->TakePicture(elapsedMs, morvala::win32::kNewPictureWaitMs,
                                          state.frames[1 - state.shownFrame].data());
    uint64_t nowMs = NowMilliseconds();
    if (take == Take::kPicture || take == Take::kSame) {
        if (take == Take::kPicture) {
            state.shownFrame = 1 - state.shownFrame;
        }
        if (std::exchange(patience.saidLost, false)) {
            SayOfSource(state, "back");
        }
        patience.pictureSinceConnect = true;
        patience.waitingSinceMs = nowMs;
        return;
    }
    uint64_t limitMs = patience.pictureSinceConnect ? morvala::win32::kSilenceLimitMs
                                                    : morvala::win32::kFirstPictureGraceMs;
    if (take == Take::kLost || nowMs - patience.waitingSinceMs >= limitMs) {
        if (!std::exchange(patience.saidLost, true)) {
            SayOfSource(state, "no picture, reopening");
        }
        patience.lost = true;
        patience.lostAtMs = nowMs;
    }
}

LRESULT DeliverGrabbedFrame(HWND window, CaptureWindowState& state) {
    if (!state.source) {
        return FALSE;
    }
    Count(state, CaptureRequest::kGrab);
    if (state.patience.lost) {
        TryReopen(state);
    }
    if (!state.patience.lost) {
        TakeFromSource(state);
    }
    state.header = {};
    state.header.lpData = state.frames[state.shownFrame].data();
    state.header.dwBufferLength = morvala::drivers::kFrameBytes;
    state.header.dwBytesUsed = morvala::drivers::kFrameBytes;
    state.header.dwTimeCaptured = static_cast<DWORD>(NowMilliseconds() - state.connectedAtMs);
    state.header.dwFlags = VHDR_DONE | VHDR_KEYFRAME;
    if (state.frameCallback != nullptr) {
        Count(state, CaptureRequest::kDelivery);
        state.frameCallback(window, &state.header);
    }
    return TRUE;
}

LRESULT CALLBACK CaptureWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& captureWindows = Subset().captureWindows;
    if (message == WM_CREATE) {
        captureWindows[window] = std::make_unique<CaptureWindowState>();
        return 0;
    }
    auto found = captureWindows.find(window);
    if (found == captureWindows.end()) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    CaptureWindowState& state = *found->second;
    switch (message) {
        case WM_CAP_DRIVER_CONNECT:
            return ConnectDriver(state, wParam);
        case WM_CAP_SET_VIDEOFORMAT:
            return SetVideoFormat(state, wParam, reinterpret_cast<const BITMAPINFO*>(lParam));
        case WM_CAP_SET_CALLBACK_FRAME:
            return SetFrameCallback(state, reinterpret_cast<CAPVIDEOCALLBACK>(lParam));
        case WM_CAP_GRAB_FRAME:
            return DeliverGrabbedFrame(window, state);
        case WM_DESTROY:
            captureWindows.erase(found);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

HWND VFWAPI capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width,
                                    int height, HWND parent, int id) {
    // Registered on every call: a class that already exists is simply refused, and the
    // subset may have been reset in between.
    WNDCLASSEXA captureClass = {};
    captureClass.cbSize = sizeof captureClass;
    captureClass.lpfnWndProc = CaptureWindowProc;
    captureClass.lpszClassName = kCaptureClassName;
    RegisterClassExA(&captureClass);
    return CreateWindowExA(0, kCaptureClassName, windowName, style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}
