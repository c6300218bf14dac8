// The capture window: a hidden child of the subset that connects capture driver indices to
// camera sources, checks the video format, and hands each grabbed frame to the frame callback.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <filesystem>

#include "platform/drivers/camera.h"
#include "platform/testkit/camera_hooks.h"
#include "platform/testkit/display_hooks.h"
#include "platform/win32.h"
#include "tests/camera_test_media.h"
#include "tests/camera_test_window.h"

namespace morvala {
namespace {

using fixtures::Connects;
using fixtures::FailsToConnect;
using fixtures::RefusesTheFormat;
using morvala::testkit::RequestsReceived;
using morvala::testkit::UseScriptedCamera;

// What the frame callback was given, copied while the frame is valid.
struct Delivery {
    // The header is copied by value and the pixels as bytes, because the buffer behind lpData is
    // reused by later grabs.
    HWND window;
    VIDEOHDR header;
    std::vector<unsigned char> pixels;
};
// A global, because the frame callback is a plain function with no context pointer. SetUp clears
// it for each test.
std::vector<Delivery> deliveries;

LRESULT CALLBACK RecordFrame(HWND window, LPVIDEOHDR header) {
    deliveries.push_back(
        {window, *header,
         std::vector<unsigned char>(header->lpData, header->lpData + header->dwBytesUsed)});
    return TRUE;
}

// Bottom-up (positive height), 24-bit, uncompressed 320 by 240, with biSizeImage left at 0; this
// is the one format the capture window accepts.
BITMAPINFO FrameFormat() {
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = 320;
    format.bmiHeader.biHeight = 240;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biCompression = BI_RGB;
    return format;
}

// Each test gets a fresh parent and a hidden capture child with id 1.
struct CaptureWindowTest : ::testing::Test {
    void SetUp() override {
        deliveries.clear();
        parent = fixtures::MakeParentWindow();
        capture = capCreateCaptureWindowA("Capture Window", WS_CHILD, 0, 0, 320, 240, parent, 1);
        ASSERT_NE(capture, nullptr);
    }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageA(capture, message, wParam, lParam);
    }
    LRESULT Connect(int index) { return Send(WM_CAP_DRIVER_CONNECT, index); }
    // The format is taken by value and the address of that copy is sent. The size defaults to the
    // whole record, so tests can pass a short one.
    LRESULT SetFormat(BITMAPINFO format, WPARAM size = sizeof(BITMAPINFO)) {
        return Send(WM_CAP_SET_VIDEOFORMAT, size, reinterpret_cast<LPARAM>(&format));
    }
    LRESULT SetCallback() {
        return Send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(RecordFrame));
    }
    LRESULT Grab() { return Send(WM_CAP_GRAB_FRAME); }

    HWND parent = nullptr;
    HWND capture = nullptr;
};

TEST_F(CaptureWindowTest, IsAHiddenChildOfItsParent) {
    morvala::testkit::WindowDescription window = morvala::testkit::DescribeWindow(capture);
    EXPECT_EQ(window.title, "Capture Window");
    EXPECT_EQ(window.style, static_cast<DWORD>(WS_CHILD));
    EXPECT_EQ(window.parent, parent);
    EXPECT_FALSE(window.visible);
    RECT client = {};
    ASSERT_TRUE(GetClientRect(capture, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
}

// Indices 0..3 are scripted. The test expects connects to 4 and 9 to be counted but refused, 10
// and -1 not to be counted at all, and a stderr line only for the scripted failures.
TEST_F(CaptureWindowTest, ConnectsOnlyTheIndicesWhoseSourceOpens) {
    UseScriptedCamera({FailsToConnect(), Connects(), FailsToConnect(), Connects()});
    const struct {
        int index;
        LRESULT connected;
        int requests;  // counted for that index
    } cases[] = {{0, FALSE, 1}, {1, TRUE, 1},  {2, FALSE, 1},  {3, TRUE, 1},
                 {4, FALSE, 1}, {9, FALSE, 1}, {10, FALSE, 0}, {-1, FALSE, 0}};
    ::testing::internal::CaptureStderr();
    for (const auto& attempt : cases) {
        EXPECT_EQ(Connect(attempt.index), attempt.connected) << attempt.index;
        EXPECT_EQ(RequestsReceived(attempt.index).connects, attempt.requests) << attempt.index;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "morvala: camera scripted 0: scripted not to connect\n"
              "morvala: camera scripted 2: scripted not to connect\n");
}

TEST_F(CaptureWindowTest, AcceptsOnlyTheOneFrameFormat) {
    UseScriptedCamera({Connects()});
    ASSERT_TRUE(Connect(0));
    struct Case {
        const char* what;
        void (*change)(BITMAPINFOHEADER&);
        LRESULT accepted;
    };
    // Each case changes one field of the accepted format. An image size of 0 or of 230400 is
    // accepted; any other value is refused.
    const Case cases[] = {
        {"320 x 240, 24-bit BI_RGB", [](BITMAPINFOHEADER&) {}, TRUE},
        {"with its image size", [](BITMAPINFOHEADER& h) { h.biSizeImage = 230400; }, TRUE},
        {"wrong image size", [](BITMAPINFOHEADER& h) { h.biSizeImage = 1000; }, FALSE},
        {"top-down", [](BITMAPINFOHEADER& h) { h.biHeight = -240; }, FALSE},
        {"640 wide", [](BITMAPINFOHEADER& h) { h.biWidth = 640; }, FALSE},
        {"480 high", [](BITMAPINFOHEADER& h) { h.biHeight = 480; }, FALSE},
        {"32-bit", [](BITMAPINFOHEADER& h) { h.biBitCount = 32; }, FALSE},
        {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 0x47504A4D; }, FALSE},
        {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }, FALSE},
        {"header of another size", [](BITMAPINFOHEADER& h) { h.biSize = 108; }, FALSE},
    };
    for (const Case& format : cases) {
        BITMAPINFO info = FrameFormat();
        format.change(info.bmiHeader);
        EXPECT_EQ(SetFormat(info), format.accepted) << format.what;
    }
    EXPECT_FALSE(SetFormat(FrameFormat(), 20)) << "a record too small";
    EXPECT_FALSE(Send(WM_CAP_SET_VIDEOFORMAT, sizeof(BITMAPINFO), 0)) << "no record";
    // Refused formats are counted as requests too: ten cases, plus the short record and the
    // missing record, make twelve.
    EXPECT_EQ(RequestsReceived(0).formats, static_cast<int>(std::size(cases)) + 2);
}

TEST_F(CaptureWindowTest, RefusesTheFormatWithoutADriverOrWhenTheSourceDoes) {
    UseScriptedCamera({RefusesTheFormat(), FailsToConnect()});
    // No format request is counted before a driver connects, which is why the total below is 1.
    EXPECT_FALSE(SetFormat(FrameFormat())) << "nothing connected yet";
    EXPECT_TRUE(Connect(0));
    EXPECT_FALSE(SetFormat(FrameFormat())) << "the source refuses";
    EXPECT_EQ(RequestsReceived(0).formats, 1);
}

TEST_F(CaptureWindowTest, GrabHandsTheNextScriptedFrameToTheCallback) {
    UseScriptedCamera({Connects({fixtures::PatternFrame(1), fixtures::PatternFrame(2)})});
    ASSERT_TRUE(Connect(0));
    ASSERT_TRUE(SetFormat(FrameFormat()));
    SetCallback();
    // With the clock at 40 and 25 ms between grabs, capture times come out as 40, 65 and 90.
    morvala::testkit::AdvanceClock(40);
    for (int grab = 0; grab < 3; ++grab) {
        EXPECT_TRUE(Grab());
        morvala::testkit::AdvanceClock(25);
    }

    ASSERT_EQ(deliveries.size(), 3u);
    const int expectedFrames[] = {1, 2, 2};  // the last one repeats
    for (int grab = 0; grab < 3; ++grab) {
        const Delivery& delivery = deliveries[grab];
        EXPECT_EQ(delivery.window, capture);
        EXPECT_EQ(delivery.header.dwBufferLength, 230400u);
        EXPECT_EQ(delivery.header.dwBytesUsed, 230400u);
        EXPECT_EQ(delivery.header.dwTimeCaptured, static_cast<DWORD>(40 + 25 * grab));
        EXPECT_EQ(delivery.pixels, fixtures::PatternFrame(expectedFrames[grab])) << grab;
    }
    // Consecutive deliveries use different buffers.
    EXPECT_NE(deliveries[0].header.lpData, deliveries[1].header.lpData);
    morvala::testkit::CameraRequests requests = RequestsReceived(0);
    EXPECT_EQ(requests.callbacks, 1);
    EXPECT_EQ(requests.grabs, 3);
    EXPECT_EQ(requests.deliveries, 3);
}

// The first frame's buffer must still hold its picture after the second grab; no format is needed
// for grabbing.
TEST_F(CaptureWindowTest, FrameStaysIntactUntilTheGrabAfterTheNext) {
    UseScriptedCamera({Connects({fixtures::PatternFrame(1), fixtures::PatternFrame(2)})});
    ASSERT_TRUE(Connect(0));
    SetCallback();
    Grab();
    Grab();
    const VIDEOHDR& first = deliveries[0].header;
    EXPECT_EQ(std::vector<unsigned char>(first.lpData, first.lpData + 230400),
              fixtures::PatternFrame(1));
}

// A driver connected afresh starts from black, not from the picture of the one before.
TEST_F(CaptureWindowTest, ADriverConnectedAfreshShowsBlackUntilItsFirstPicture) {
    testkit::ScriptedCameraIndex silent = Connects();
    // Index 1 connects but never delivers a picture, so its first grab shows black.
    silent.takes = {drivers::Take::kNothing};
    UseScriptedCamera({Connects({fixtures::PatternFrame(1), fixtures::PatternFrame(2)}), silent});
    ASSERT_TRUE(Connect(0));
    SetCallback();
    Grab();
    Grab();
    ASSERT_TRUE(Connect(1));
    Grab();
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[1].pixels, fixtures::PatternFrame(2));
    EXPECT_EQ(deliveries[2].pixels, std::vector<unsigned char>(230400, 0));
}

// With no driver, a grab is refused even though a callback is set. With the callback cleared, a
// grab succeeds and is counted but delivers nothing.
TEST_F(CaptureWindowTest, GrabWithoutADriverIsRefusedAndWithoutCallbackDeliversNothing) {
    UseScriptedCamera({Connects()});
    SetCallback();
    EXPECT_FALSE(Grab());
    EXPECT_TRUE(deliveries.empty());

    ASSERT_TRUE(Connect(0));
    Send(WM_CAP_SET_CALLBACK_FRAME, 0, 0);
    EXPECT_TRUE(Grab());
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(RequestsReceived(0).grabs, 1);
    EXPECT_EQ(RequestsReceived(0).deliveries, 0);
}

TEST_F(CaptureWindowTest, DestroyedWindowForgetsItsDriver) {
    UseScriptedCamera({Connects()});
    ASSERT_TRUE(Connect(0));
    // Once destroyed, the handle is no longer a window, and a new capture window on the same
    // parent must connect again.
    ASSERT_TRUE(DestroyWindow(capture));
    EXPECT_FALSE(IsWindow(capture));

    capture = capCreateCaptureWindowA("Capture Window", WS_CHILD, 0, 0, 320, 240, parent, 1);
    SetCallback();
    EXPECT_FALSE(Grab()) << "a new window starts without a driver";
    EXPECT_TRUE(Connect(0));
    EXPECT_TRUE(Grab());
}

// The forced failure applies to one creation only; the next one, with id 2, succeeds.
TEST_F(CaptureWindowTest, CreationFailsOnceWhenTheTestSaysSo) {
    morvala::testkit::FailCaptureWindowCreation();
    EXPECT_EQ(capCreateCaptureWindowA("Capture Window", WS_CHILD, 0, 0, 320, 240, parent, 1),
              nullptr);
    EXPECT_NE(capCreateCaptureWindowA("Capture Window", WS_CHILD, 0, 0, 320, 240, parent, 2),
              nullptr);
}

// --- Patience with a silent or lost camera ---

using drivers::Take;

// One grab after the clock moved on: the frame handed out (a PatternFrame seed, 0 for black)
// and how many reopens the source saw by then.
struct PatienceStep {
    // Milliseconds added to the clock before this step's grab.
    uint64_t advanceMs;
    int frame;
    int reconnects;
};

// Each step moves the clock, grabs, and checks the frame and the running reopen count. atMs adds
// the steps up so failures name the time since the connect.
struct PatienceTest : CaptureWindowTest {
    // Runs the grabs against a scripted camera whose pictures are PatternFrame(1), (2), ...
    // and gives what the capture window said on stderr.
    std::string Run(morvala::testkit::ScriptedCameraIndex camera,
                    const std::vector<PatienceStep>& steps) {
        UseScriptedCamera({camera});
        deliveries.clear();
        EXPECT_TRUE(Connect(0));
        SetCallback();
        ::testing::internal::CaptureStderr();
        uint64_t atMs = 0;
        for (const PatienceStep& step : steps) {
            atMs += step.advanceMs;
            morvala::testkit::AdvanceClock(step.advanceMs);
            EXPECT_TRUE(Grab());
            std::vector<unsigned char> expected = step.frame == 0
                                                      ? std::vector<unsigned char>(230400)
                                                      : fixtures::PatternFrame(step.frame);
            EXPECT_EQ(deliveries.back().pixels, expected) << "at " << atMs << " ms";
            EXPECT_EQ(RequestsReceived(0).reconnects, step.reconnects) << "at " << atMs << " ms";
        }
        EXPECT_EQ(deliveries.size(), steps.size()) << "every grab delivers a frame";
        return ::testing::internal::GetCapturedStderr();
    }
};

// The two lines expected on stderr: given up, and back.
constexpr char kGivenUp[] = "morvala: camera scripted 0: no picture, reopening\n";
constexpr char kBack[] = "morvala: camera scripted 0: back\n";

TEST_F(PatienceTest, SilentCameraIsReopenedAfterTwoSecondsSaidOnceAndBackOnlyWithAPicture) {
    auto camera = Connects({fixtures::PatternFrame(1), fixtures::PatternFrame(2)});
    camera.takes = {Take::kPicture, Take::kNothing, Take::kNothing,
                    Take::kNothing, Take::kNothing, Take::kNothing};
    // Times after connect: the picture at 0, still patient at 1999, given up at 2000, no reopen at
    // 2999, reopened at 3000, given up again silently at 8000, reopened at 9000, and a picture at
    // 9010. Only the first loss and the return are logged.
    std::string said = Run(camera, {{0, 1, 0},
                                    {1999, 1, 0},  // silent, not yet lost
                                    {1, 1, 0},     // two seconds: given up
                                    {999, 1, 0},   // too soon to reopen
                                    {1, 1, 1},     // reopened, no picture yet
                                    {5000, 1, 1},  // still silent: given up again, quietly
                                    {1000, 1, 2},  // reopened again
                                    {10, 2, 2}});  // a picture: back
    EXPECT_EQ(said, std::string(kGivenUp) + kBack);
}

// A still image gives its picture once and then says it is the same: that is no silence, and
// the picture it gave stays shown.
TEST_F(PatienceTest, SamePictureAgainIsNoSilenceAndLeavesItShown) {
    auto camera = Connects({fixtures::PatternFrame(1), fixtures::PatternFrame(2)});
    camera.takes = {Take::kPicture, Take::kSame, Take::kSame, Take::kSame, Take::kPicture};
    // kSame never counts as silence, so even 7010 ms with no new picture gives no reopen and no
    // message.
    EXPECT_EQ(Run(camera, {{0, 1, 0}, {1999, 1, 0}, {1, 1, 0}, {5000, 1, 0}, {10, 2, 0}}), "");
}

TEST_F(PatienceTest, LostCameraKeepsItsLastPictureWhileReopenedOnceASecond) {
    auto camera = Connects({fixtures::PatternFrame(1), fixtures::PatternFrame(2)});
    camera.takes = {Take::kPicture, Take::kLost, Take::kNothing};
    camera.reconnects = {false, false};
    // Lost at 40. The reopen at 1040 fails, nothing happens at 1540, the one at 2040 fails, the
    // one at 3040 opens, and a picture comes at 3080. Failed reopens count too, giving 3.
    std::string said = Run(camera, {{0, 1, 0},
                                    {40, 1, 0},    // lost at once
                                    {1000, 1, 1},  // fails
                                    {500, 1, 1},
                                    {500, 1, 2},   // fails
                                    {1000, 1, 3},  // opens, silent at first
                                    {40, 2, 3}});
    EXPECT_EQ(said, std::string(kGivenUp) + kBack);
}

TEST_F(PatienceTest, FirstPictureAfterAnOpenHasFiveSecondsBeforeSilenceCounts) {
    auto camera = Connects({fixtures::PatternFrame(3)});
    camera.takes = {Take::kNothing, Take::kNothing, Take::kNothing};
    // No picture has come yet: the grab shows black, and silence is counted from the open with
    // five seconds, not two. The reopen a second later brings picture 3.
    std::string said = Run(camera, {{0, 0, 0},
                                    {4999, 0, 0},  // black: no picture yet, still patient
                                    {1, 0, 0},     // five seconds: given up
                                    {1000, 3, 1}});
    EXPECT_EQ(said, std::string(kGivenUp) + kBack);
}

TEST_F(PatienceTest, ConnectingADriverAgainStartsAfresh) {
    auto camera = Connects({fixtures::PatternFrame(1)});
    camera.takes = {Take::kPicture, Take::kLost};
    // This run ends with the driver lost. The next Run connects a fresh camera, whose first grab
    // must be black with no reopen.
    Run(camera, {{0, 1, 0}, {40, 1, 0}});

    auto next = Connects({fixtures::PatternFrame(2)});
    next.takes = {Take::kNothing};
    EXPECT_EQ(Run(next, {{1000, 0, 0}, {10, 2, 0}}), "")
        << "neither the last picture nor the loss of the driver before carries over";
}

// --- Real sources behind the capture window, as MORVALA_CAMERA chooses them ---

struct ChosenCameraTest : CaptureWindowTest {
    // Unset after each test so the choice does not leak into later tests.
    void TearDown() override { unsetenv("MORVALA_CAMERA"); }
};

TEST_F(ChosenCameraTest, SyntheticSceneFollowsThePinnedClock) {
    setenv("MORVALA_CAMERA", "synthetic", 1);
    morvala::testkit::AdvanceClock(500);
    ASSERT_TRUE(Connect(0));
    ASSERT_TRUE(SetFormat(FrameFormat()));
    SetCallback();
    // The clock stood at 500 at the connect. The expected picture is taken at 1234, the time
    // passed since the connect, and both grabs at that moment must match it.
    morvala::testkit::AdvanceClock(1234);
    Grab();
    Grab();

    auto scene = drivers::MakeSyntheticCamera();
    std::vector<unsigned char> expected(drivers::kFrameBytes);
    scene->TakePicture(1234, 0, expected.data());
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].pixels, expected);
    EXPECT_EQ(deliveries[1].pixels, expected);
}

// How many of the process's descriptors are open on `path`.
int DescriptorsOpenOn(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) {
            ++count;
        }
    }
    return count;
}

// Setting up the headless display again must close everything made before: windows, event handles,
// and the capture source's open file.
TEST_F(ChosenCameraTest, StartingAfreshLetsGoOfWindowsEventsAndTheCamerasFile) {
    std::string clip = fixtures::TemporaryPath("clip.mkv");
    fixtures::WriteSolidClip(clip, 25, {fixtures::kRed, fixtures::kBlue});
    setenv("MORVALA_CAMERA", clip.c_str(), 1);
    ASSERT_TRUE(Connect(0));
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(DescriptorsOpenOn(clip), 1) << "the clip plays from an open file";

    morvala::testkit::UseHeadlessDisplay();
    EXPECT_FALSE(IsWindow(capture));
    EXPECT_FALSE(IsWindow(parent));
    // SetEvent on the old handle must fail once the display has been set up afresh.
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(DescriptorsOpenOn(clip), 0) << "the capture window's source is closed";
}

TEST_F(ChosenCameraTest, SourceThatFailsSaysWhichAndWhyInOneLine) {
    std::string broken = fixtures::TemporaryPath("broken.avi");
    // 2048 bytes of 0x11, a file that cannot be opened as media.
    fixtures::WriteFile(broken, std::vector<unsigned char>(2048, 0x11));
    const struct {
        std::string camera;
        int index;
        std::string line;
    } cases[] = {
        {broken, 0,
         "morvala: camera " + broken + ": cannot open: Invalid data found when processing input\n"},
        {"/dev/video63", 0,
         "morvala: camera /dev/video63: cannot open: No such file or directory\n"},
        {"synthetic", 1, ""},
    };
    for (const auto& choice : cases) {
        setenv("MORVALA_CAMERA", choice.camera.c_str(), 1);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Connect(choice.index)) << choice.camera;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), choice.line);
    }
}

}  // namespace
}  // namespace morvala
