// The V4L2 source against the kernel's own vivid driver at /dev/video0, run inside the virtual
// machine scripts/vivid-guest boots (tests/vivid/guest_tests.sh). vivid stands in for a webcam
// that offers one pixel format at one size (tests/vivid/offer.h): for each format a webcam
// sends, at a 16:9 and a 4:3 size, and at the largest size, the picture is vivid's test
// pattern upright, its colour bars in their order and colours, cropped about the centre and
// not squeezed (its checkers stay square); and pictures keep coming at 5 and 60 a second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/drivers/camera.h"
#include "tests/camera_test_media.h"
#include "tests/named_cases.h"
#include "tests/vivid/offer.h"

namespace morvala {
namespace {

using drivers::Take;
using fixtures::Rgb;
using Clock = std::chrono::steady_clock;

constexpr char kDevice[] = "/dev/video0";
// The capture window's own wait for one take.
constexpr int kWaitMs = 20;
// For anything the emulated CPU does: far more than it ever takes, still an end to a hang.
constexpr int kPatienceMs = 60000;

// The test patterns' bars, left to right or top to bottom.
constexpr char kBars[] = "WYCGMRBK";

// vivid's controls and formats, through a descriptor of the test's own, beside the source's.
class Vivid {
  public:
    Vivid() : fd_(open(kDevice, O_RDWR)) {}
    ~Vivid() { Close(); }
    bool IsOpen() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    // A control by the name v4l2-ctl gives it ("test_pattern"), to a number or a menu item.
    bool Set(const std::string& name, const std::string& value) {
        v4l2_queryctrl query{};
        query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        while (ioctl(fd_, VIDIOC_QUERYCTRL, &query) == 0) {
            if (ShortName(reinterpret_cast<const char*>(query.name)) == name) {
                v4l2_control control{query.id, 0};
                if (!MenuItem(query, value, &control.value)) {
                    control.value = std::atoi(value.c_str());
                }
                return ioctl(fd_, VIDIOC_S_CTRL, &control) == 0;
            }
            query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        }
        return false;
    }

    bool Offers(uint32_t fourcc) {
        v4l2_fmtdesc description{};
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (; ioctl(fd_, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
            if (description.pixelformat == fourcc) {
                return true;
            }
        }
        return false;
    }

    // What the device streams: "YUYV 640x360".
    std::string Format() {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctl(fd_, VIDIOC_G_FMT, &format) < 0) {
            return "?";
        }
        return FourccName(format.fmt.pix.pixelformat) + " " + std::to_string(format.fmt.pix.width) +
               "x" + std::to_string(format.fmt.pix.height);
    }

    // vivid offers the fastest rates only at its smaller sizes, so the size comes first.
    bool SetRate(uint32_t width, uint32_t height, int perSecond) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix = {};
        format.fmt.pix.width = width;
        format.fmt.pix.height = height;
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        v4l2_streamparm rate{};
        rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rate.parm.capture.timeperframe = {1, static_cast<uint32_t>(perSecond)};
        return ioctl(fd_, VIDIOC_S_FMT, &format) == 0 && ioctl(fd_, VIDIOC_S_PARM, &rate) == 0;
    }

    double Rate() {
        v4l2_streamparm rate{};
        rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctl(fd_, VIDIOC_G_PARM, &rate) < 0 || rate.parm.capture.timeperframe.numerator == 0) {
            return 0;
        }
        return double(rate.parm.capture.timeperframe.denominator) /
               rate.parm.capture.timeperframe.numerator;
    }

    static std::string FourccName(uint32_t fourcc) {
        std::string name;
        for (int shift = 0; shift < 32; shift += 8) {
            name += static_cast<char>((fourcc >> shift) & 0xFF);
        }
        return name.substr(0, name.find_last_not_of(' ') + 1);
    }

  private:
    // "Percentage of Dropped Buffers" is "percentage_of_dropped_buffers".
    static std::string ShortName(const char* name) {
        std::string shortName;
        for (const char* c = name; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                shortName += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
            } else if (!shortName.empty() && shortName.back() != '_') {
                shortName += '_';
            }
        }
        return shortName.substr(0, shortName.find_last_not_of('_') + 1);
    }

    bool MenuItem(const v4l2_queryctrl& control, const std::string& item, int* index) {
        if (control.type != V4L2_CTRL_TYPE_MENU) {
            return false;
        }
        v4l2_querymenu menu{};
        menu.id = control.id;
        for (menu.index = control.minimum; int(menu.index) <= control.maximum; ++menu.index) {
            if (ioctl(fd_, VIDIOC_QUERYMENU, &menu) == 0 &&
                item == reinterpret_cast<const char*>(menu.name)) {
                *index = static_cast<int>(menu.index);
                return true;
            }
        }
        return false;
    }

    int fd_;
};

// The bar colour a pixel is, as a letter of kBars; '?' when any channel is more than 12 from
// full or none (a picture taken in the wrong range is 16 off).
char Named(Rgb pixel) {
    int bits = 0;
    for (unsigned char channel : pixel) {
        if (channel > 12 && channel < 243) {
            return '?';
        }
        bits = bits * 2 + (channel >= 243);
    }
    // Red, green, blue bits to the bars' order.
    constexpr char kByBits[] = "KBGCRMYW";
    return kByBits[bits];
}

int Luma(Rgb pixel) {
    return (299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2]) / 1000;
}

// How a source's width x height picture lies in the frame: its 4:3 centre, scaled.
struct Geometry {
    int width, height;
    struct {
        int x, y, width, height;
    } shown;

    Geometry(int w, int h) : width(w), height(h) {
        shown.width = std::min(w, h * 4 / 3);
        shown.height = std::min(h, w * 3 / 4);
        shown.x = (w - shown.width) / 2;
        shown.y = (h - shown.height) / 2;
    }

    // The frame positions (along x when across, else along y) at the middle of each bar of
    // eight that shows at least 8 frame pixels of itself, with the bar's index.
    std::vector<std::pair<int, int>> BarCentres(bool across) const {
        int length = across ? width : height;
        int offset = across ? shown.x : shown.y;
        int seen = across ? shown.width : shown.height;
        int frameLength = across ? drivers::kFrameWidth : drivers::kFrameHeight;
        std::vector<std::pair<int, int>> centres;
        for (int bar = 0; bar < 8; ++bar) {
            double first = (double(bar) * length / 8 - offset) * frameLength / seen;
            double last = (double(bar + 1) * length / 8 - offset) * frameLength / seen;
            first = std::max(first, 0.0);
            last = std::min(last, double(frameLength));
            if (last - first >= 8) {
                centres.push_back({int((first + last) / 2), bar});
            }
        }
        return centres;
    }

    // The side of one of vivid's 16 x 16 checkers in the frame.
    double CheckerSide() const { return 16.0 * drivers::kFrameWidth / shown.width; }
};

struct Picture {
    std::vector<unsigned char> frame = std::vector<unsigned char>(drivers::kFrameBytes, 0x77);

    Rgb At(int x, int y) const { return fixtures::FramePixel(frame, x, y); }

    // The bars read at the centres where the geometry puts them: across along three rows,
    // else down three columns. A letter where all three agree, else '?'; for a grey picture
    // the letter of the bar whose luma its grey is nearest.
    std::string Bars(const Geometry& geometry, bool across, bool grey) const {
        std::string read;
        for (auto [at, bar] : geometry.BarCentres(across)) {
            char agreed = 0;
            for (int line : {60, 120, 180}) {
                int x = across ? at : line * drivers::kFrameWidth / drivers::kFrameHeight;
                int y = across ? line : at;
                char named = grey ? NamedGrey(At(x, y)) : Named(At(x, y));
                agreed = agreed == 0 || agreed == named ? named : '?';
            }
            read += agreed;
        }
        return read;
    }

    // The colours at the bars' centres on the middle line, to say what was there instead.
    std::string Colours(const Geometry& geometry, bool across) const {
        std::string colours;
        for (auto centre : geometry.BarCentres(across)) {
            Rgb pixel = across ? At(centre.first, drivers::kFrameHeight / 2)
                               : At(drivers::kFrameWidth / 2, centre.first);
            colours += "(" + std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," +
                       std::to_string(pixel[2]) + ") ";
        }
        return colours;
    }

    // The mean length of the light and dark runs along the middle row (across) or column,
    // leaving out the partial runs at either end.
    double CheckerRun(bool across) const {
        int length = across ? drivers::kFrameWidth : drivers::kFrameHeight;
        int changes = 0, first = -1, last = -1;
        bool light = false;
        for (int at = 0; at < length; ++at) {
            Rgb pixel =
                across ? At(at, drivers::kFrameHeight / 2) : At(drivers::kFrameWidth / 2, at);
            bool nowLight = Luma(pixel) >= 128;
            if (at > 0 && nowLight != light) {
                ++changes;
                first = first < 0 ? at : first;
                last = at;
            }
            light = nowLight;
        }
        return changes < 2 ? 0 : double(last - first) / (changes - 1);
    }

    void SaveAs(const std::string& path) const {
        std::ofstream file(path, std::ios::binary);
        file << "P6\n" << drivers::kFrameWidth << " " << drivers::kFrameHeight << "\n255\n";
        for (int y = 0; y < drivers::kFrameHeight; ++y) {
            for (int x = 0; x < drivers::kFrameWidth; ++x) {
                Rgb pixel = At(x, y);
                file.write(reinterpret_cast<const char*>(pixel.data()), 3);
            }
        }
    }

  private:
    // vivid's grey bars are the colours' BT.709 luma, in full range.
    static char NamedGrey(Rgb pixel) {
        if (pixel[0] != pixel[1] || pixel[1] != pixel[2]) {
            return '?';
        }
        constexpr int kLumas[] = {255, 237, 201, 182, 73, 54, 18, 0};
        for (int bar = 0; bar < 8; ++bar) {
            if (std::abs(pixel[0] - kLumas[bar]) <= 8) {
                return kBars[bar];
            }
        }
        return '?';
    }
};

std::string Expected(const Geometry& geometry, bool across) {
    std::string bars;
    for (auto centre : geometry.BarCentres(across)) {
        bars += kBars[centre.second];
    }
    return bars;
}

struct VividTest : ::testing::Test {
    static void SetUpTestSuite() {
        Vivid vivid;
        ASSERT_TRUE(vivid.IsOpen()) << kDevice << " does not open: not in the vivid guest?";
        // The text vivid writes over its picture would hide the bars at the top.
        ASSERT_TRUE(vivid.Set("osd_text_mode", "None"));
    }
    void TearDown() override {
        source.reset();
        vivid_offer(0, 0, 0);
    }

    // Opens the source on the device offering fourcc at width x height, and takes its first
    // picture of the pattern.
    Take FirstPicture(uint32_t fourcc, int width, int height, const char* pattern) {
        EXPECT_TRUE(vivid.Set("test_pattern", pattern));
        vivid_offer(fourcc, width, height);
        source = drivers::MakeV4l2Camera(kDevice);
        std::string reason;
        if (!source->Connect(&reason)) {
            ADD_FAILURE() << "cannot connect: " << reason;
            return Take::kLost;
        }
        streamed = vivid.Format();
        return TakeUntilPicture();
    }

    Take TakeUntilPicture() {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        Take take = Take::kNothing;
        while (take == Take::kNothing && Clock::now() < end) {
            take = source->TakePicture(0, kWaitMs, picture.frame.data());
        }
        return take;
    }

    // Where VIVID_TEST_PICTURES names a folder, the picture is kept there to be looked at.
    void Keep(const std::string& name) const {
        if (const char* folder = std::getenv("VIVID_TEST_PICTURES")) {
            picture.SaveAs(std::string(folder) + "/" + name + ".ppm");
        }
    }

    Vivid vivid;
    std::unique_ptr<drivers::CameraSource> source;
    Picture picture;
    std::string streamed;
};

struct FormatCase {
    uint32_t fourcc;
    int width, height;
    bool grey;
    std::string offered;  // "YUYV 1280x720", as the device says what it streams
    std::string name;
    friend void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }
};

FormatCase Offered(uint32_t fourcc, bool grey, int width, int height) {
    std::string offered =
        Vivid::FourccName(fourcc) + " " + std::to_string(width) + "x" + std::to_string(height);
    std::string name = offered;
    for (char& letter : name) {
        letter = std::isalnum(static_cast<unsigned char>(letter)) ? letter : '_';
    }
    return {fourcc, width, height, grey, offered, name};
}

struct VividFormatTest : VividTest, ::testing::WithParamInterface<FormatCase> {};

TEST_P(VividFormatTest, ShowsTheBarsUprightInOrderAndTheCheckersSquare) {
    const FormatCase& c = GetParam();
    ASSERT_TRUE(vivid.Offers(c.fourcc)) << "vivid no longer offers " << c.offered;
    Geometry geometry(c.width, c.height);

    ASSERT_EQ(FirstPicture(c.fourcc, c.width, c.height, "100% Colorbar"), Take::kPicture);
    Keep(c.name + "_bars");
    std::string across = picture.Bars(geometry, true, c.grey);
    EXPECT_EQ(across, Expected(geometry, true))
        << "bars left to right: " << picture.Colours(geometry, true);
    EXPECT_EQ(streamed, c.offered) << "what the device streamed";

    ASSERT_EQ(FirstPicture(c.fourcc, c.width, c.height, "Horizontal 100% Colorbar"),
              Take::kPicture);
    Keep(c.name + "_bands");
    std::string down = picture.Bars(geometry, false, c.grey);
    EXPECT_EQ(down, Expected(geometry, false))
        << "bars top to bottom: " << picture.Colours(geometry, false);

    // Below three frame pixels a side the checkers blur into grey.
    std::string checkers = "-";
    double side = geometry.CheckerSide();
    if (side >= 3) {
        ASSERT_EQ(FirstPicture(c.fourcc, c.width, c.height, "16x16 Checkers"), Take::kPicture);
        Keep(c.name + "_checkers");
        double runAcross = picture.CheckerRun(true);
        double runDown = picture.CheckerRun(false);
        EXPECT_NEAR(runAcross, side, side * 0.1) << "checkers across";
        EXPECT_NEAR(runDown, side, side * 0.1) << "checkers down";
        char text[64];
        std::snprintf(text, sizeof text, "%.1f x %.1f (%.1f)", runAcross, runDown, side);
        checkers = text;
    }
    // The table of what each showed, for the record.
    std::printf("vivid: %-14s streamed %-14s bars %-9s bands %-9s checkers %s\n", c.offered.c_str(),
                streamed.c_str(), across.c_str(), down.c_str(), checkers.c_str());
}

// What uvcvideo takes from webcams and vivid sends too, and what the source takes straight.
std::vector<FormatCase> WebcamFormats() {
    struct {
        uint32_t fourcc;
        bool grey;
    } formats[] = {
        {V4L2_PIX_FMT_YUYV, false},    {V4L2_PIX_FMT_UYVY, false},    {V4L2_PIX_FMT_YVYU, false},
        {V4L2_PIX_FMT_NV12, false},    {V4L2_PIX_FMT_YUV420, false},  {V4L2_PIX_FMT_YVU420, false},
        {V4L2_PIX_FMT_GREY, true},     {V4L2_PIX_FMT_Y10, true},      {V4L2_PIX_FMT_Y12, true},
        {V4L2_PIX_FMT_Y16, true},      {V4L2_PIX_FMT_RGB565, false},  {V4L2_PIX_FMT_RGB24, false},
        {V4L2_PIX_FMT_BGR24, false},   {V4L2_PIX_FMT_SBGGR8, false},  {V4L2_PIX_FMT_SGBRG8, false},
        {V4L2_PIX_FMT_SGRBG8, false},  {V4L2_PIX_FMT_SRGGB8, false},  {V4L2_PIX_FMT_SBGGR16, false},
        {V4L2_PIX_FMT_SGBRG16, false}, {V4L2_PIX_FMT_SGRBG16, false}, {V4L2_PIX_FMT_SRGGB16, false},
    };
    std::vector<FormatCase> cases;
    for (auto format : formats) {
        cases.push_back(Offered(format.fourcc, format.grey, 1280, 720));
        cases.push_back(Offered(format.fourcc, format.grey, 640, 480));
    }
    // The largest size vivid offers: in formats the scaler takes straight, and through libv4l2.
    cases.push_back(Offered(V4L2_PIX_FMT_YUYV, false, 3840, 2160));
    cases.push_back(Offered(V4L2_PIX_FMT_NV12, false, 3840, 2160));
    cases.push_back(Offered(V4L2_PIX_FMT_SBGGR8, false, 3840, 2160));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Webcams, VividFormatTest, ::testing::ValuesIn(WebcamFormats()),
                         fixtures::CaseName());

struct RateCase {
    const char* name;
    int perSecond;
    int width, height;
    friend void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }
};

struct VividRateTest : VividTest, ::testing::WithParamInterface<RateCase> {};

// At the slowest and fastest rates the camera streams at that rate and every picture is the
// bars; the capture window's short wait never loses it.
TEST_P(VividRateTest, GivesPicturesAtTheRate) {
    const RateCase& c = GetParam();
    ASSERT_TRUE(vivid.SetRate(c.width, c.height, c.perSecond));
    Geometry geometry(c.width, c.height);
    ASSERT_EQ(FirstPicture(V4L2_PIX_FMT_YUYV, c.width, c.height, "100% Colorbar"), Take::kPicture);
    EXPECT_DOUBLE_EQ(vivid.Rate(), c.perSecond);
    for (int count = 0; count < 10; ++count) {
        ASSERT_EQ(TakeUntilPicture(), Take::kPicture) << "picture " << count;
        ASSERT_EQ(picture.Bars(geometry, true, false), Expected(geometry, true))
            << "picture " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, VividRateTest,
                         ::testing::Values(RateCase{"Five", 5, 640, 480},
                                           RateCase{"Sixty", 60, 320, 180}),
                         fixtures::CaseName());

struct FaultCase {
    const char* name;
    const char* control;  // vivid's, set to 1 (a button pressed) or to value
    int value;
    enum Effect {
        kPassedOver,  // pictures keep coming
        kLost,        // a take says so; the next connect brings pictures back
        kRefused,     // the next connect is refused, saying why; the one after succeeds
    } effect;
    const char* refusal = "";
    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

struct VividFaultTest : VividTest, ::testing::WithParamInterface<FaultCase> {
    void TearDown() override {
        vivid.Set("percentage_of_dropped_buffers", "0");
        VividTest::TearDown();
    }
};

// Each fault vivid injects, while the source streams what the program would choose.
TEST_P(VividFaultTest, IsPassedOverOrLostAndRecovered) {
    const FaultCase& c = GetParam();
    Geometry geometry(640, 360);
    ASSERT_EQ(FirstPicture(V4L2_PIX_FMT_YUYV, 640, 360, "100% Colorbar"), Take::kPicture);
    ASSERT_TRUE(vivid.Set(c.control, std::to_string(c.value)));
    std::string reason;
    switch (c.effect) {
        case FaultCase::kPassedOver:
            for (int count = 0; count < 10; ++count) {
                ASSERT_EQ(TakeUntilPicture(), Take::kPicture) << "picture " << count;
            }
            break;
        case FaultCase::kLost:
            // A device unplugged comes back once its last handle is closed: ours too.
            vivid.Close();
            ASSERT_EQ(TakeUntilPicture(), Take::kLost);
            ASSERT_TRUE(source->Connect(&reason)) << reason;
            ASSERT_EQ(TakeUntilPicture(), Take::kPicture);
            break;
        case FaultCase::kRefused:
            ASSERT_FALSE(source->Connect(&reason));
            EXPECT_EQ(reason.rfind(c.refusal, 0), 0u) << reason;
            ASSERT_TRUE(source->Connect(&reason)) << reason;
            ASSERT_EQ(TakeUntilPicture(), Take::kPicture);
            break;
    }
    EXPECT_EQ(picture.Bars(geometry, true, false), Expected(geometry, true));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VividFaultTest,
    ::testing::Values(FaultCase{"HalfDropped", "percentage_of_dropped_buffers", 50,
                                FaultCase::kPassedOver},
                      FaultCase{"Flagged", "inject_v4l2_buf_flag_error", 1, FaultCase::kPassedOver},
                      FaultCase{"QueueRefused", "inject_vidioc_qbuf_error", 1, FaultCase::kLost},
                      FaultCase{"Fatal", "inject_fatal_streaming_error", 1, FaultCase::kLost},
                      FaultCase{"Unplugged", "disconnect", 1, FaultCase::kLost},
                      FaultCase{"BuffersRefused", "inject_vidioc_reqbufs_error", 1,
                                FaultCase::kRefused, "cannot get buffers"},
                      FaultCase{"StreamingRefused", "inject_vidioc_streamon_error", 1,
                                FaultCase::kRefused, "cannot start streaming"}),
    fixtures::CaseName());

}  // namespace
}  // namespace morvala
