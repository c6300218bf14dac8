// The patch frame drawn into a window for each distance of the colour table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/camera_link.h"
#include "app/overlay.h"
#include "platform/testkit/display_hooks.h"

namespace {

// The paint handler reads this, so each case sets it before asking for a repaint.
double distanceToDraw = 0;
// A zero-initialised static buffer, so the picture under the frame is all black and every pixel
// off the frame is expected to read 0.
unsigned char blackFrame[320 * 240 * 3];

// The picture is drawn before the frame, so the frame's pixels overwrite it; swapping the two
// calls would hide the frame under the picture.
LRESULT CALLBACK PatchFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        DrawCameraImage(dc);
        DrawPatchFrame(dc, distanceToDraw);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window that shows a black picture with the patch frame over it.
HWND MakeWindow() {
    // The headless display is set up before the video format and the window, so the window lands
    // on it and its surface can be read back.
    morvala::testkit::UseHeadlessDisplay();
    InitVideoFormat();
    // DrawCameraImage draws whatever LatestFrame points at, here the black buffer.
    LatestFrame = blackFrame;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PatchFrameProc;
    windowClass.lpszClassName = "Patch Frame";
    RegisterClassExA(&windowClass);
    // The outer size is 330 by 270; the test expects the client surface to come out at exactly 320
    // by 240.
    HWND window = CreateWindowExA(0, "Patch Frame", "Patch Frame", WS_OVERLAPPEDWINDOW, 0, 0, 330,
                                  270, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

// Two nested one-pixel squares, 130 pixels a side: offset 0 spans 95..224 by 55..184, offset 1
// spans 94..223 by 54..183. For example, (95, 100) lies on the left edge of the first and gives
// true, while (100, 100) gives false.
bool OnPatchFrame(int x, int y) {
    for (int offset : {0, 1}) {
        const int left = 95 - offset, top = 55 - offset, right = 224 - offset,
                  bottom = 184 - offset;
        const bool onVertical = (x == left || x == right) && y >= top && y <= bottom;
        const bool onHorizontal = (y == top || y == bottom) && x >= left && x <= right;
        if (onVertical || onHorizontal) {
            return true;
        }
    }
    return false;
}

struct ColourCase {
    const char* name;
    double distance;
    uint32_t surfaceColour;  // 0x00RRGGBB
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// The cases sit on the edges of the ramp, where one step is 3500/255, about 13.73. Halfway, 5250
// gives a blend of 127.5, cut to 127, so green and blue are 255 - 127 = 128, which is 0xFF8080.
// Not-a-number falls back to white.
const std::vector<ColourCase> kColourTable = {
    {"zero", 0.0, 0xFFFFFF},
    {"below 3500", 3499.9, 0xFFFFFF},
    {"exactly 3500", 3500.0, 0xFFFFFF},
    {"above 3500, below one step", 3500.0 + 3500.0 / 255.0 - 0.001, 0xFFFFFF},
    {"just above one step", 3500.0 + 3500.0 / 255.0 + 0.001, 0xFFFEFE},
    {"halfway", 5250.0, 0xFF8080},
    {"just below 7000", 6999.999, 0xFF0101},
    {"exactly 7000", 7000.0, 0xFF0000},
    {"above 7000", 12000.0, 0xFF0000},
    {"infinite", kInfinity, 0xFF0000},
    {"not a number", kNaN, 0xFFFFFF},
};

TEST(PatchFrame, IsDrawnExactlyAroundThePatchInTheColourOfTheDistance) {
    HWND window = MakeWindow();
    for (const ColourCase& colourCase : kColourTable) {
        SCOPED_TRACE(colourCase.name);
        distanceToDraw = colourCase.distance;
        // The whole client area is invalidated without erasing, and UpdateWindow has the paint
        // done before the surface is read.
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        auto surface = morvala::testkit::WindowSurface(window);
        ASSERT_EQ(surface.width, 320);
        ASSERT_EQ(surface.height, 240);
        // Every pixel is checked, so a frame one pixel off, or a stray pixel, fails the case.
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint32_t expected = OnPatchFrame(x, y) ? colourCase.surfaceColour : 0;
                ASSERT_EQ(surface.At(x, y), expected) << "at " << x << ", " << y;
            }
        }
    }
}

TEST(PatchFrame, ColourIsRedWithEqualGreenAndBlue) {
    for (const ColourCase& colourCase : kColourTable) {
        SCOPED_TRACE(colourCase.name);
        const uint32_t rgb = colourCase.surfaceColour;
        // RGB builds its value in the reverse byte order of 0x00RRGGBB, so the table colour is
        // split into its three bytes first.
        const COLORREF expected = RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
        EXPECT_EQ(PatchFrameColour(colourCase.distance), expected);
    }
}

}  // namespace
