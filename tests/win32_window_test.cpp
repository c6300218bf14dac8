// Window classes and windows: creation, frame, children, showing, updating, destruction.
#include <cstdlib>

#include "tests/win32_test_support.h"

namespace {

using morvala::testkit::DescribeWindow;
using win32_test::handlers;
using win32_test::logged;
using win32_test::Logged;

// Each test here inherits SubsetTest's SetUp, so it starts on the headless display with an empty
// log, no handlers and the logging class registered under kClassName.
class WindowTest : public win32_test::SubsetTest {};

// WM_CREATE is sent from inside CreateWindowExA, so the handler already sees the handle the call
// will later return, and IsWindow holds for it there.
TEST_F(WindowTest, CreationSendsCreateWithTheNewHandleBeforeReturning) {
    HWND seenInCreate = nullptr;
    void* creationData = nullptr;
    handlers[WM_CREATE] = [&](HWND window, WPARAM, LPARAM lParam) -> LRESULT {
        seenInCreate = window;
        // The creation record starts with the creation data.
        creationData = *reinterpret_cast<void* const*>(lParam);
        EXPECT_TRUE(IsWindow(window));
        return 0;
    };
    // Only the address of data matters: it goes in as the creation data, and the WM_CREATE handler
    // reads that same pointer back out of lParam.
    int data = 0;
    HWND window = CreateWindowExA(0, win32_test::kClassName, "Morvala", WS_OVERLAPPEDWINDOW, 475,
                                  245, 330, 270, nullptr, nullptr, nullptr, &data);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(seenInCreate, window);
    EXPECT_EQ(creationData, &data);
    // SetUp cleared the log, so a single entry shows WM_CREATE is the only message the procedure
    // gets while the window is made.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, UINT(WM_CREATE));
}

// An answer of -1 to WM_CREATE makes CreateWindowExA return null. The half-made window still gets
// WM_DESTROY, and its handle is no longer a window afterwards.
TEST_F(WindowTest, CreationFailsWhenCreateAnswersMinusOne) {
    handlers[WM_CREATE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return -1; };
    HWND seen = nullptr;
    handlers[WM_DESTROY] = [&](HWND window, WPARAM, LPARAM) -> LRESULT {
        seen = window;
        return 0;
    };
    EXPECT_EQ(CreateMainWindow(), nullptr);
    // A non-null seen proves WM_DESTROY was sent, and the IsWindow check below proves that handle
    // was then released.
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(IsWindow(seen));
}

// Registration fails for a name that differs from SetUp's "Logging Window" only in case, and for a
// record whose cbSize is not sizeof(WNDCLASSEXA). The same record passes once cbSize is corrected,
// and a window of that class can then be made.
TEST_F(WindowTest, ClassesMustBeRegisteredOnceWithTheRecordsSize) {
    EXPECT_EQ(CreateWindowExA(0, "No Such Class", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = win32_test::LoggingProc;
    windowClass.lpszClassName = "logging window";  // names are compared without case
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    windowClass.lpszClassName = "Morvala Capture";
    // 48 is the 32-bit size of WNDCLASSEXA given in the layout test; only the size of this build's
    // record is accepted.
    windowClass.cbSize = 48;
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    windowClass.cbSize = sizeof(windowClass);
    EXPECT_NE(RegisterClassExA(&windowClass), 0);
    EXPECT_NE(CreateWindowExA(0, "Morvala Capture", "Capture Window", WS_CHILD, 0, 0, 320, 240,
                              CreateMainWindow(), nullptr, nullptr, nullptr),
              nullptr);
}

// The overlapped frame is 5 pixels on the left, right and bottom, with a 25-pixel caption on top.
// So 330 x 270 outside leaves 330 - 10 = 320 by 270 - 30 = 240 inside.
TEST_F(WindowTest, AnOverlappedWindowOf330By270HasA320By240ClientArea) {
    HWND window = CreateMainWindow();
    RECT client{-1, -1, -1, -1};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 330 - 2 * 5);
    EXPECT_EQ(client.bottom, 270 - 25 - 5);  // the caption on top, a border below
    // The window's surface has exactly the client area's size, 320 x 240, not the outer size.
    morvala::testkit::Surface surface = morvala::testkit::WindowSurface(window);
    EXPECT_EQ(surface.width, 320);
    EXPECT_EQ(surface.height, 240);
    morvala::testkit::WindowDescription description = DescribeWindow(window);
    EXPECT_EQ(description.title, "Morvala");
    EXPECT_EQ(description.outer.left, 475);
    EXPECT_EQ(description.outer.top, 245);
    EXPECT_EQ(description.outer.right, 475 + 330);
    EXPECT_EQ(description.outer.bottom, 245 + 270);
    // Without WS_VISIBLE and before any ShowWindow, the window stays hidden.
    EXPECT_FALSE(description.visible);
}

// AdjustWindowRect widens each side by the frame: -5 left, -25 top, +5 right, +5 bottom. For
// example {10, 20, 110, 70} becomes {5, -5, 115, 75}. WS_VISIBLE does not change the frame, and
// WS_CHILD adds none.
TEST_F(WindowTest, AdjustWindowRectGivesTheOutsideOfAClientArea) {
    struct Case {
        const char* name;
        DWORD style;
        RECT client;
        RECT outside;
    };
    const Case cases[] = {
        {"the program's window", WS_OVERLAPPEDWINDOW, {0, 0, 320, 240}, {-5, -25, 325, 245}},
        {"placed elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {10, 20, 110, 70}, {5, -5, 115, 75}},
        {"empty", WS_OVERLAPPEDWINDOW, {0, 0, 0, 0}, {-5, -25, 5, 5}},
        {"a child has no frame", WS_CHILD, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT rect = c.client;
        ASSERT_TRUE(AdjustWindowRect(&rect, c.style, FALSE));
        EXPECT_EQ(rect.left, c.outside.left);
        EXPECT_EQ(rect.top, c.outside.top);
        EXPECT_EQ(rect.right, c.outside.right);
        EXPECT_EQ(rect.bottom, c.outside.bottom);
    }
    // A null rectangle makes AdjustWindowRect fail rather than write anything.
    EXPECT_FALSE(AdjustWindowRect(nullptr, WS_OVERLAPPEDWINDOW, FALSE));

    // A window made that size has that client area.
    RECT outside = {0, 0, 200, 100};
    // {0, 0, 200, 100} becomes {-5, -25, 205, 105}, so the window is 210 x 130 and its client area
    // comes back to exactly 200 x 100.
    AdjustWindowRect(&outside, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, win32_test::kClassName, "Sized", WS_OVERLAPPEDWINDOW, 0, 0,
                                  outside.right - outside.left, outside.bottom - outside.top,
                                  nullptr, nullptr, nullptr, nullptr);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);
}

// A child has no surface of its own, so its pixels are null. Its drawing lands in the parent's
// surface, offset by its position of 10, 20.
TEST_F(WindowTest, AChildLiesAtItsPositionInTheParentsClientArea) {
    HWND parent = CreateMainWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = CreateChild(parent, 10, 20, 50, 40, WS_CHILD | WS_VISIBLE);
    ASSERT_NE(child, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(child, &client));
    EXPECT_EQ(client.right, 50);
    EXPECT_EQ(client.bottom, 40);
    EXPECT_EQ(DescribeWindow(child).parent, parent);
    EXPECT_EQ(morvala::testkit::WindowSurface(child).pixels, nullptr);

    // A line across the whole child, and beyond it on both sides.
    PaintWith([](HDC dc) {
        // The line runs from x -5 to 70 on the child's top row. The child clips it to its 50-pixel
        // width, so only parent pixels 10 to 59 of row 20 turn red, 0xFF0000.
        HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        HGDIOBJ previous = SelectObject(dc, red);
        MoveToEx(dc, -5, 0, nullptr);
        LineTo(dc, 70, 0);
        SelectObject(dc, previous);
        DeleteObject(red);
    });
    // Only the child is updated. The parent, although shown, gets no WM_PAINT here, so every pixel
    // outside the child stays 0.
    UpdateWindow(child);
    morvala::testkit::Surface surface = morvala::testkit::WindowSurface(parent);
    for (int x = 0; x < 320; ++x) {
        bool insideChild = x >= 10 && x < 60;
        EXPECT_EQ(surface.At(x, 20), insideChild ? 0xFF0000u : 0u) << "x " << x;
    }
    // Row 19 is just above the child's top edge, so it stays untouched even at x 10.
    EXPECT_EQ(surface.At(10, 19), 0u);
}

// A WS_CHILD window with no parent is refused.
TEST_F(WindowTest, AChildNeedsAParent) {
    EXPECT_EQ(CreateChild(nullptr, 0, 0, 10, 10), nullptr);
}

// ShowWindow returns whether the window was visible before the call. That gives false first, then
// true for both later calls, whatever the command.
TEST_F(WindowTest, ShowWindowGivesThePreviousVisibility) {
    HWND window = CreateMainWindow();
    EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT));
    EXPECT_TRUE(DescribeWindow(window).visible);
    EXPECT_TRUE(ShowWindow(window, SW_SHOW));
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(DescribeWindow(window).visible);
    EXPECT_TRUE(CreateMainWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE) != nullptr);
}

TEST_F(WindowTest, UpdateWindowPaintsAShownInvalidWindowOnceAtOnce) {
    HWND window = CreateMainWindow();
    UpdateWindow(window);  // hidden: nothing to paint
    EXPECT_EQ(MessagesTo(window), (std::vector<UINT>{WM_CREATE}));
    RECT painted{};
    handlers[WM_PAINT] = [&](HWND w, WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT paint;
        BeginPaint(w, &paint);
        painted = paint.rcPaint;
        EndPaint(w, &paint);
        return 0;
    };
    // ShowWindow sends nothing to the procedure, as the list below holds only WM_CREATE and
    // WM_PAINT.
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    // BeginPaint and EndPaint in the first WM_PAINT validated the window, so this second call
    // sends nothing.
    UpdateWindow(window);
    EXPECT_EQ(MessagesTo(window), (std::vector<UINT>{WM_CREATE, WM_PAINT}));
    // A new window is wholly invalid.
    EXPECT_EQ(painted.left, 0);
    EXPECT_EQ(painted.top, 0);
    EXPECT_EQ(painted.right, 320);
    EXPECT_EQ(painted.bottom, 240);
}

// DestroyWindow sends WM_DESTROY top-down, parent, then child, then grandchild. Each window is
// still valid inside its own WM_DESTROY and invalid once the call returns.
TEST_F(WindowTest, DestroyingAWindowDestroysItsChildrenAfterIt) {
    HWND parent = CreateMainWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = CreateChild(parent, 0, 0, 320, 240);
    HWND grandchild = CreateChild(child, 5, 5, 10, 10);
    std::vector<BOOL> stillWindowsDuringDestroy;
    handlers[WM_DESTROY] = [&](HWND window, WPARAM, LPARAM) -> LRESULT {
        stillWindowsDuringDestroy.push_back(IsWindow(window));
        DestroyWindow(window);  // a second request on the way changes nothing
        return 0;
    };
    // Clearing the log here drops the three windows' WM_CREATE entries, so only what destruction
    // sends is counted.
    logged.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    std::vector<HWND> destroyed;
    for (const Logged& entry : logged) {
        EXPECT_EQ(entry.message, UINT(WM_DESTROY));
        destroyed.push_back(entry.window);
    }
    EXPECT_EQ(destroyed, (std::vector<HWND>{parent, child, grandchild}));
    EXPECT_EQ(stillWindowsDuringDestroy, (std::vector<BOOL>{TRUE, TRUE, TRUE}));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
    // Once destroyed, the handle is unknown: DestroyWindow fails again, and sending to the dead
    // child returns 0 without reaching the procedure.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(SendMessageA(child, WM_USER, 0, 0), 0);
}

// Destroying the child leaves the parent alive. Destroying the parent afterwards logs one
// WM_DESTROY in all, so the gone child is not destroyed a second time.
TEST_F(WindowTest, DestroyingAChildLeavesTheParent) {
    HWND parent = CreateMainWindow();
    HWND child = CreateChild(parent, 0, 0, 10, 10);
    DestroyWindow(child);
    EXPECT_TRUE(IsWindow(parent));
    logged.clear();
    DestroyWindow(parent);
    EXPECT_EQ(MessagesTo(parent), (std::vector<UINT>{WM_DESTROY}));
    EXPECT_EQ(logged.size(), 1u);
}

// With no WM_CLOSE handler, DefWindowProcA destroys the window inside SendMessageA. WM_DESTROY is
// logged before the call returns 0.
TEST_F(WindowTest, DefaultHandlingOfCloseDestroysTheWindow) {
    HWND window = CreateMainWindow();
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(MessagesTo(window), (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(window));
}

// SendMessageA returns the procedure's result directly: 3 * 1000 + 4 = 3004. The last log entry
// holds the exact arguments.
TEST_F(WindowTest, SendMessageCallsTheProcedureAndGivesItsResult) {
    HWND window = CreateMainWindow();
    handlers[WM_USER + 7] = [](HWND, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return LRESULT(wParam) * 1000 + lParam;
    };
    EXPECT_EQ(SendMessageA(window, WM_USER + 7, 3, 4), 3004);
    const Logged& sent = logged.back();
    EXPECT_EQ(sent.window, window);
    EXPECT_EQ(sent.wParam, 3u);
    EXPECT_EQ(sent.lParam, 4);
}

// The system arrow is one shared handle, so loading it twice gives the same value. An unknown
// resource id with no module yields null.
TEST_F(WindowTest, TheArrowCursorIsTheSystemsOwn) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
}

// Creating and destroying windows do not count as IsWindow calls, since the count is 0 after
// CreateMainWindow. Only the three direct calls below add to it.
TEST_F(WindowTest, IsWindowCountsItsCalls) {
    HWND window = CreateMainWindow();
    EXPECT_EQ(morvala::testkit::IsWindowCallCount(), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindow(nullptr));
    HWND gone = CreateMainWindow();
    DestroyWindow(gone);
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(morvala::testkit::IsWindowCallCount(), 3);
}

TEST_F(WindowTest, TheRecordsHaveTheirWindowsLayouts) {
    EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
    EXPECT_EQ(sizeof(BITMAPINFO), 44u);
    EXPECT_EQ(sizeof(RECT), 16u);
    EXPECT_EQ(sizeof(POINT), 8u);
    EXPECT_EQ(sizeof(DWORD), 4u);
    // With 8-byte pointers, as on 64-bit Windows; 32-bit Windows has 48, 28 and 64.
    EXPECT_EQ(sizeof(WNDCLASSEXA), 80u);
    EXPECT_EQ(sizeof(MSG), 48u);
    EXPECT_EQ(sizeof(PAINTSTRUCT), 72u);
    EXPECT_EQ(sizeof(VIDEOHDR), 72u);
}

// Without a display the real driver cannot open a window; each case runs in a fresh process,
// where no display has been chosen yet.
struct NoDisplayCase {
    // Gives the case its printed name.
    const char* name;
    // The value for DISPLAY, or null to leave DISPLAY unset.
    const char* display;
    // A regular expression matched against the child process's error output.
    const char* reason;
    // Makes gtest print a case by its name alone instead of its bytes.
    friend void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }
};

class NoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, CreateWindowFailsAndSaysWhy) {
    // The threadsafe style re-executes the test binary to run the death statement, instead of
    // forking the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NoDisplayCase noDisplay = GetParam();
    // The child clears every other variable that could pick a display, so only DISPLAY decides. It
    // exits 0 exactly when CreateWindowExA returns null, and the expectation also needs its output
    // to match reason.
    EXPECT_EXIT(
        {
            unsetenv("MORVALA_DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            if (noDisplay.display != nullptr) {
                // The expected message for this case repeats the display name back.
                setenv("DISPLAY", noDisplay.display, 1);
            } else {
                unsetenv("DISPLAY");
            }
            WNDCLASSEXA windowClass{};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = DefWindowProcA;
            windowClass.lpszClassName = "Plain";
            RegisterClassExA(&windowClass);
            HWND window = CreateWindowExA(0, "Plain", "Morvala", WS_OVERLAPPEDWINDOW, 0, 0, 330,
                                          270, nullptr, nullptr, nullptr, nullptr);
            std::exit(window == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), noDisplay.reason);
}

// One case has DISPLAY unset and one has DISPLAY set to a display that cannot be opened. The two
// give different messages.
INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplayTest,
    ::testing::Values(
        NoDisplayCase{"DisplayUnset", nullptr,
                      "^morvala: cannot open a window: no display \\(neither WAYLAND_DISPLAY nor "
                      "DISPLAY is set\\)\n"},
        NoDisplayCase{"DisplayUnreachable", ":97531",
                      "^morvala: cannot open a window: the x11 display :97531 cannot be opened"}),
    morvala::fixtures::CaseName());

}  // namespace
