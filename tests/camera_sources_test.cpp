// The camera sources on their own: the synthetic scene, clips and images, a missing V4L2
// device, and which source MORVALA_CAMERA puts behind each driver index.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

#include "platform/drivers/camera.h"
#include "platform/drivers/frame_scaler.h"
#include "tests/camera_test_media.h"
#include "tests/named_cases.h"

namespace morvala {
namespace {

using drivers::CameraSource;
using drivers::kFrameBytes;
using fixtures::FramePixel;
using fixtures::Rgb;

// Long enough for a take to decode every picture of these small clips that is due.
constexpr int kAmpleWaitMs = 60000;

// A source's first take: sources that play by the clock always have a picture.
std::vector<unsigned char> Grab(CameraSource& source, uint64_t elapsedMs) {
    std::vector<unsigned char> frame(kFrameBytes, 0xAB);
    EXPECT_EQ(source.TakePicture(elapsedMs, kAmpleWaitMs, frame.data()), drivers::Take::kPicture);
    return frame;
}

// What a source shows over its takes, kept as the capture window keeps its frame: a new picture
// replaces it, and the same picture again must leave the frame untouched.
struct Showing {
    CameraSource& source;
    std::vector<unsigned char> frame = std::vector<unsigned char>(kFrameBytes, 0xAB);

    const std::vector<unsigned char>& At(uint64_t elapsedMs, int waitMs = kAmpleWaitMs) {
        std::vector<unsigned char> taken = frame;
        drivers::Take take = source.TakePicture(elapsedMs, waitMs, taken.data());
        if (take == drivers::Take::kSame) {
            EXPECT_EQ(taken, frame) << "the same picture, at " << elapsedMs << " ms";
        } else {
            EXPECT_EQ(take, drivers::Take::kPicture) << "at " << elapsedMs << " ms";
            frame = taken;
        }
        return frame;
    }
};

std::unique_ptr<CameraSource> ConnectedSource(std::unique_ptr<CameraSource> source) {
    std::string reason;
    EXPECT_TRUE(source->Connect(&reason)) << reason;
    return source;
}

// --- Synthetic scene ---

// Face pixels have more red than blue; the background is bluish everywhere.
bool IsFacePixel(Rgb pixel) {
    return pixel[0] > pixel[2] + 5;
}

struct FaceExtent {
    int pixels = 0;
    int inSquare = 0;
};

FaceExtent MeasureFace(const std::vector<unsigned char>& frame) {
    FaceExtent extent;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (IsFacePixel(FramePixel(frame, x, y))) {
                ++extent.pixels;
                extent.inSquare += x >= 96 && x <= 223 && y >= 56 && y <= 183;
            }
        }
    }
    return extent;
}

TEST(SyntheticCamera, GivesTheSameFrameForTheSameTimeAndANewOneLater) {
    auto first = ConnectedSource(drivers::MakeSyntheticCamera());
    auto second = ConnectedSource(drivers::MakeSyntheticCamera());
    for (uint64_t ms : {0u, 1234u, 987654u}) {
        std::vector<unsigned char> frame = Grab(*first, ms);
        EXPECT_EQ(frame, Grab(*second, ms)) << ms;
        EXPECT_EQ(frame, Grab(*first, ms)) << ms;
        EXPECT_NE(frame, Grab(*first, ms + 1)) << "the noise changes with time, at " << ms;
    }
}

TEST(SyntheticCamera, ShowsAFaceThatIsNowInsideTheSquareNowPartlyOut) {
    auto camera = ConnectedSource(drivers::MakeSyntheticCamera());
    double mostInside = 0.0;
    double leastInside = 1.0;
    for (uint64_t ms = 0; ms < 80000; ms += 500) {
        FaceExtent face = MeasureFace(Grab(*camera, ms));
        ASSERT_GT(face.pixels, 6000) << "the whole face stays in the picture, at " << ms;
        double inside = static_cast<double>(face.inSquare) / face.pixels;
        mostInside = std::max(mostInside, inside);
        leastInside = std::min(leastInside, inside);
    }
    EXPECT_GT(mostInside, 0.97);
    EXPECT_LT(leastInside, 0.7);
}

TEST(SyntheticCamera, FaceIsShadedAndHasDarkFeaturesOverABackgroundThatIsNotFlat) {
    auto camera = ConnectedSource(drivers::MakeSyntheticCamera());
    std::vector<unsigned char> frame = Grab(*camera, 5000);
    int left = 320, right = 0, top = 240, bottom = 0;
    std::set<int> backgroundLevels;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            Rgb pixel = FramePixel(frame, x, y);
            if (IsFacePixel(pixel)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            } else {
                backgroundLevels.insert(pixel[2] / 8);
            }
        }
    }
    ASSERT_LT(left, right);
    EXPECT_GT(backgroundLevels.size(), 10u);

    auto brightness = [&](int x, int y) {
        Rgb pixel = FramePixel(frame, x, y);
        return pixel[0] + pixel[1] + pixel[2];
    };
    int centreX = (left + right) / 2;
    int centreY = (top + bottom) / 2;
    int quarterWidth = (right - left) / 4;
    // Lit from the left: the left cheek is brighter than the right one.
    EXPECT_GT(brightness(centreX - quarterWidth, centreY + 5),
              brightness(centreX + quarterWidth, centreY + 5) + 30);
    // Eyes: dark pixels on both sides in the upper half of the face.
    auto darkestIn = [&](int fromX, int toX) {
        int darkest = 3 * 255;
        for (int y = top + (bottom - top) / 4; y < centreY; ++y) {
            for (int x = fromX; x < toX; ++x) {
                darkest = std::min(darkest, brightness(x, y));
            }
        }
        return darkest;
    };
    EXPECT_LT(darkestIn(left, centreX), 3 * 90);
    EXPECT_LT(darkestIn(centreX, right), 3 * 90);
}

// --- Files ---

struct FileCameraTest : ::testing::Test {
    std::unique_ptr<CameraSource> ConnectFile(const std::string& path) {
        return ConnectedSource(drivers::MakeFileCamera(path));
    }
};

Rgb DistinctColour(int x, int y) {
    return {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
            static_cast<unsigned char>(x * 7 + y * 3)};
}

TEST_F(FileCameraTest, ImageOfTheFrameSizeGivesItsPixelsExactlyBottomUpForever) {
    std::string path = fixtures::TemporaryPath("distinct.png");
    fixtures::WriteFile(path, fixtures::EncodePng(320, 240, DistinctColour));
    auto camera = ConnectFile(path);
    Showing still{*camera};
    const std::vector<unsigned char> frame = still.At(0);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(FramePixel(frame, x, y), DistinctColour(x, y)) << x << ", " << y;
        }
    }
    EXPECT_EQ(still.At(40), frame);
    EXPECT_EQ(still.At(3600000), frame);
}

TEST_F(FileCameraTest, SmallerImageIsScaledToTheFrame) {
    const Rgb quadrants[2][2] = {{{200, 30, 30}, {30, 200, 30}}, {{30, 30, 200}, {250, 250, 250}}};
    std::string path = fixtures::TemporaryPath("quadrants.png");
    fixtures::WriteFile(path, fixtures::EncodePng(160, 120, [&](int x, int y) {
                            return quadrants[y / 60][x / 80];
                        }));
    std::vector<unsigned char> frame = Grab(*ConnectFile(path), 0);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            Rgb pixel = FramePixel(frame, 80 + 160 * column, 60 + 120 * row);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(pixel[channel], quadrants[row][column][channel], 2)
                    << row << ", " << column << ", channel " << channel;
            }
        }
    }
}

TEST_F(FileCameraTest, PictureOfAnotherShapeIsCroppedAboutItsCentreNeverSqueezed) {
    // Bands that only a squeezed picture would show: red and blue beyond the 4:3 centre of a
    // 16:9 picture, and beyond the centre of a portrait one.
    const Rgb red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
    const struct {
        int width;
        int height;
        bool wide;
    } shapes[] = {{640, 360, true}, {192, 320, false}};
    for (const auto& shape : shapes) {
        std::string path = fixtures::TemporaryPath("shape.png");
        fixtures::WriteFile(path, fixtures::EncodePng(shape.width, shape.height, [&](int x, int y) {
                                drivers::CropRect shown =
                                    drivers::CentreCrop(shape.width, shape.height);
                                int along = shape.wide ? x - shown.x : y - shown.y;
                                int extent = shape.wide ? shown.width : shown.height;
                                return along < 0 ? red : along >= extent ? blue : green;
                            }));
        std::vector<unsigned char> frame = Grab(*ConnectFile(path), 0);
        for (auto [x, y] : {std::pair{1, 1}, {318, 238}, {1, 238}, {318, 1}, {160, 120}}) {
            EXPECT_EQ(FramePixel(frame, x, y), green)
                << shape.width << " x " << shape.height << " at " << x << ", " << y;
        }
    }
}

// One take of a solid clip: the colour (its index) shown at that time.
struct ClipStep {
    uint64_t elapsedMs;
    int colour;
    int waitMs = kAmpleWaitMs;
};

// Plays a clip of solid colours, 100 ms each, through the steps in turn.
void ExpectColours(const std::vector<Rgb>& colours, const std::vector<ClipStep>& steps,
                   int brokenPicture = -1) {
    std::string path = fixtures::TemporaryPath("clip.nut");
    fixtures::WriteSolidClip(path, 10, colours, brokenPicture);
    auto camera = ConnectedSource(drivers::MakeFileCamera(path));
    Showing clip{*camera};
    for (const ClipStep& step : steps) {
        EXPECT_EQ(FramePixel(clip.At(step.elapsedMs, step.waitMs), 10, 10),
                  colours[size_t(step.colour)])
            << "at " << step.elapsedMs << " ms, waiting " << step.waitMs << " ms";
    }
}

const std::vector<Rgb> kRedGreenBlue = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

TEST_F(FileCameraTest, ClipPlaysByElapsedTimeAndLoops) {
    ExpectColours(kRedGreenBlue, {{0, 0},
                                  {99, 0},
                                  {100, 1},
                                  {250, 2},
                                  {299, 2},
                                  {300, 0},  // 300 ms in all
                                  {420, 1},
                                  {420, 1},
                                  {950, 0},
                                  {1350, 1},
                                  {1490, 2},
                                  {5000, 2}});
}

// A take decodes pictures only as long as its wait: a clip the machine cannot decode as fast as
// it plays moves on a picture a take, behind the clock, and never holds the window up.
TEST_F(FileCameraTest, ClipFallsBehindThePictureDueOnceTheTakesWaitHasPassed) {
    ExpectColours(kRedGreenBlue, {{0, 0, 0}, {250, 1, 0}, {250, 2, 0}, {260, 2, 0}, {1350, 1}});
}

TEST_F(FileCameraTest, PictureThatCannotBeDecodedLeavesTheLastGoodOneStanding) {
    ExpectColours(kRedGreenBlue, {{0, 0}, {150, 0}, {250, 2}, {350, 0}, {460, 0}, {520, 2}}, 1);
}

TEST_F(FileCameraTest, FileThatCannotBeOpenedOrDecodedDoesNotConnect) {
    std::vector<unsigned char> png = fixtures::EncodePng(32, 32, DistinctColour);
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason;
    } cases[] = {
        {"missing.png", {}, "cannot open: No such file or directory"},
        {"garbage.mp4", std::vector<unsigned char>(4096, 0x5A),
         "cannot open: Invalid data found when processing input"},
        {"truncated.png", std::vector<unsigned char>(png.begin(), png.begin() + 60),
         "cannot decode: "},
    };
    for (const auto& broken : cases) {
        std::string path = fixtures::TemporaryPath(broken.name);
        if (!broken.bytes.empty()) {
            fixtures::WriteFile(path, broken.bytes);
        }
        auto camera = drivers::MakeFileCamera(path);
        std::string reason;
        EXPECT_FALSE(camera->Connect(&reason)) << broken.name;
        EXPECT_EQ(reason.rfind(broken.reason, 0), 0u) << broken.name << ": " << reason;
        EXPECT_EQ(camera->Name(), path);
    }
}

// Every container plays from its first picture, by its timestamps or, where they are
// missing, its frame rate, and loops back to its first picture: six colours at 25 a second,
// a keyframe every third picture, so that a loop that restarts at the second keyframe shows.
class ClipContainerTest : public FileCameraTest,
                          public ::testing::WithParamInterface<fixtures::ClipFormat> {};

TEST_P(ClipContainerTest, LoopsFromItsFirstPicture) {
    const std::vector<Rgb> colours = {fixtures::kRed, fixtures::kGreen, fixtures::kBlue,
                                      {255, 255, 0},  {0, 255, 255},    {255, 0, 255}};
    std::vector<fixtures::Picture> pictures;
    for (Rgb colour : colours) {
        pictures.push_back([colour](int, int) { return colour; });
    }
    std::string path = fixtures::TemporaryPath(std::string("clip.") + GetParam().name);
    fixtures::WriteClip(path, GetParam(), 25, pictures);
    auto camera = ConnectFile(path);
    // The middle of each picture's 40 ms, over three loops of 240 ms, then a jump ahead.
    std::vector<uint64_t> moments;
    for (uint64_t ms = 20; ms < 3 * 240; ms += 40) {
        moments.push_back(ms);
    }
    moments.push_back(10 * 240 + 100);
    Showing clip{*camera};
    std::string shown, expected;
    for (uint64_t ms : moments) {
        Rgb pixel = FramePixel(clip.At(ms), 160, 120);
        shown += char('0' + fixtures::NearestColour(pixel, colours));
        expected += char('0' + (ms / 40) % 6);
    }
    EXPECT_EQ(shown, expected) << "the picture shown at each moment, by its number";
}

INSTANTIATE_TEST_SUITE_P(Containers, ClipContainerTest,
                         ::testing::Values(fixtures::ClipFormat{"mp4", "mp4", "libx264", 3, 2},
                                           fixtures::ClipFormat{"mkv", "matroska", "libx264", 3, 2},
                                           fixtures::ClipFormat{"avi", "avi", "mpeg4", 3, 0},
                                           fixtures::ClipFormat{"webm", "webm", "libvpx", 3, 0},
                                           fixtures::ClipFormat{"ts", "mpegts", "libx264", 3, 2},
                                           fixtures::ClipFormat{"mpg", "vob", "mpeg2video", 3, 2},
                                           fixtures::ClipFormat{"h264", "h264", "libx264", 3, 2},
                                           fixtures::ClipFormat{"gif", "gif", "gif", 3, 0}),
                         morvala::fixtures::CaseName());

// A picture lasts as long as its clip says, the last one too, before the clip starts again:
// here red and green for 100 ms each, then blue for 500 ms.
TEST_F(FileCameraTest, EachPictureLastsItsOwnDurationTheLastOneToo) {
    const std::vector<Rgb> colours = {fixtures::kRed, fixtures::kGreen, fixtures::kBlue};
    std::vector<fixtures::Picture> pictures;
    for (Rgb colour : colours) {
        pictures.push_back([colour](int, int) { return colour; });
    }
    for (fixtures::ClipFormat format : {fixtures::ClipFormat{"mp4", "mp4", "libx264", 1, 0},
                                        fixtures::ClipFormat{"mov", "mov", "mpeg4", 1, 0}}) {
        std::string path = fixtures::TemporaryPath(std::string("lengths.") + format.name);
        fixtures::WriteClip(path, format, 10, pictures, 0, {1, 1, 5});
        auto camera = ConnectFile(path);
        Showing clip{*camera};
        std::string shown;
        for (uint64_t ms : {50, 150, 250, 650, 750, 850, 950, 1350, 1450}) {
            shown += "RGB"[fixtures::NearestColour(FramePixel(clip.At(ms), 160, 120), colours)];
        }
        EXPECT_EQ(shown, "RGBBRGBBR") << format.name;
    }
}

// The four quadrants of a turned picture, read at the frame's corners, as letters.
std::string CornerColours(const std::vector<unsigned char>& frame) {
    const std::vector<Rgb> colours = {fixtures::kRed, fixtures::kGreen, fixtures::kBlue,
                                      fixtures::kWhite};
    std::string corners;
    for (auto [x, y] : {std::pair{40, 30}, {280, 30}, {40, 210}, {280, 210}}) {
        corners += "RGBW"[fixtures::NearestColour(FramePixel(frame, x, y), colours)];
    }
    return corners;
}

// Stored upright, the quadrants are red and green above blue and white: "RGBW", read top
// left, top right, bottom left, bottom right. EXIF says where the stored rows and columns go.
TEST_F(FileCameraTest, JpegIsTurnedAsItsExifOrientationSays) {
    const struct {
        int orientation;
        const char* corners;
    } cases[] = {
        {1, "RGBW"}, {2, "GRWB"}, {3, "WBGR"}, {4, "BWRG"},
        {5, "RBGW"}, {6, "BRWG"}, {7, "WGBR"}, {8, "GWRB"},
    };
    for (const auto& turned : cases) {
        std::string path = fixtures::TemporaryPath("exif.jpg");
        fixtures::WriteFile(
            path, fixtures::EncodeJpeg(
                      320, 240, [](int x, int y) { return fixtures::Quadrants(x, y, 320, 240); },
                      turned.orientation));
        EXPECT_EQ(CornerColours(Grab(*ConnectFile(path), 0)), turned.corners)
            << "EXIF orientation " << turned.orientation;
    }
}

// A phone's portrait clip is stored on its side with a rotation to show it by: a quarter turn
// clockwise for a phone held upright.
TEST_F(FileCameraTest, ClipIsTurnedAsItsStreamRotationSays) {
    const struct {
        double clockwise;
        const char* corners;
    } cases[] = {{0, "RGBW"}, {90, "BRWG"}, {180, "WBGR"}, {-90, "GWRB"}};
    for (const auto& turned : cases) {
        std::string path = fixtures::TemporaryPath("rotated.mp4");
        fixtures::WriteClip(path, {"mp4", "mp4", "libx264", 1, 0}, 25,
                            {[](int x, int y) { return fixtures::Quadrants(x, y, 320, 240); }},
                            turned.clockwise);
        EXPECT_EQ(CornerColours(Grab(*ConnectFile(path), 0)), turned.corners)
            << "rotated " << turned.clockwise;
    }
}

// A picture's YUV is read with the matrix and range it declares.
TEST_F(FileCameraTest, ColoursFollowTheDeclaredMatrixAndRange) {
    const struct {
        const char* name;
        std::array<unsigned char, 3> yuv;
        AVColorSpace matrix;
        AVColorRange range;
        Rgb shown;
    } cases[] = {
        {"BT.709 red", {63, 102, 240}, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, {255, 0, 0}},
        {"BT.601 red", {81, 90, 240}, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, {255, 0, 0}},
        {"full-range dark grey", {21, 128, 128}, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, {21, 21, 21}},
        {"limited-range dark grey",
         {34, 128, 128},
         AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG,
         {21, 21, 21}},
    };
    for (const auto& colour : cases) {
        std::string path = fixtures::TemporaryPath("colour.mkv");
        fixtures::WriteYuvPicture(path, colour.yuv, colour.matrix, colour.range);
        Rgb pixel = FramePixel(Grab(*ConnectFile(path), 0), 160, 120);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(pixel[channel], colour.shown[channel], 3)
                << colour.name << ", channel " << channel;
        }
    }
}

TEST_F(FileCameraTest, TransparencyIsShownOverBlack) {
    // Left: transparent over hidden green; middle: half-transparent red; right: opaque blue.
    std::string path = fixtures::TemporaryPath("transparent.png");
    fixtures::WriteFile(path, fixtures::EncodePngWithAlpha(320, 240, [](int x, int) {
                            return x < 100   ? fixtures::Rgba{0, 255, 0, 0}
                                   : x < 220 ? fixtures::Rgba{255, 0, 0, 128}
                                             : fixtures::Rgba{0, 0, 255, 255};
                        }));
    std::vector<unsigned char> frame = Grab(*ConnectFile(path), 0);
    EXPECT_EQ(FramePixel(frame, 50, 120), (Rgb{0, 0, 0}));
    EXPECT_EQ(FramePixel(frame, 160, 120), (Rgb{128, 0, 0}));
    EXPECT_EQ(FramePixel(frame, 270, 120), (Rgb{0, 0, 255}));
}

// A CMYK JPEG, made by ImageMagick since FFmpeg writes none: its darks and lights keep their
// levels.
TEST_F(FileCameraTest, CmykJpegKeepsItsContrast) {
    std::string png = fixtures::TemporaryPath("levels.png");
    fixtures::WriteFile(png, fixtures::EncodePng(320, 240, [](int x, int) {
                            return x < 160 ? Rgb{30, 30, 30} : Rgb{220, 220, 220};
                        }));
    std::string jpeg = png + ".jpg";
    std::string command = "convert '" + png + "' -colorspace CMYK -quality 98 '" + jpeg + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<unsigned char> frame = Grab(*ConnectFile(jpeg), 0);
    for (auto [x, level] : {std::pair{80, 30}, {240, 220}}) {
        Rgb pixel = FramePixel(frame, x, 120);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(pixel[channel], level, 6) << "at x " << x << ", channel " << channel;
        }
    }
}

// How many files the process holds open.
int OpenFileCount() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder) != nullptr) {
            ++count;
        }
        closedir(folder);
    }
    return count;
}

// A picture is copied out once: until the next one is due, a take says it is the same, and a
// new connection gives it again.
TEST_F(FileCameraTest, GivesEachPictureOnceAndThenSaysItIsTheSame) {
    using drivers::Take;
    std::string still = fixtures::TemporaryPath("still.png");
    fixtures::WriteFile(still, fixtures::EncodePng(32, 24, DistinctColour));
    std::string clip = fixtures::TemporaryPath("clip.nut");
    fixtures::WriteSolidClip(clip, 10, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});  // 100 ms each
    const struct {
        const char* name;
        std::string path;
        std::vector<std::pair<uint64_t, Take>> takes;
    } cases[] = {
        {"still", still, {{0, Take::kPicture}, {40, Take::kSame}, {3600000, Take::kSame}}},
        {"clip",
         clip,
         {{0, Take::kPicture}, {50, Take::kSame}, {100, Take::kPicture}, {150, Take::kSame}}},
    };
    std::vector<unsigned char> frame(kFrameBytes);
    for (const auto& file : cases) {
        auto camera = ConnectFile(file.path);
        for (int connection = 0; connection < 2; ++connection) {
            for (auto [elapsedMs, take] : file.takes) {
                EXPECT_EQ(camera->TakePicture(elapsedMs, kAmpleWaitMs, frame.data()), take)
                    << file.name << " at " << elapsedMs << " ms, connection " << connection;
            }
            std::string reason;
            ASSERT_TRUE(camera->Connect(&reason)) << reason;
        }
    }
}

// A still is decoded and scaled once: the file and the decoded picture are let go. A clip
// keeps its file open to play on.
TEST_F(FileCameraTest, StillKeepsOnlyItsFrameAndAClipItsFile) {
    std::string still = fixtures::TemporaryPath("large.png");
    fixtures::WriteFile(still, fixtures::EncodePng(1600, 1200, DistinctColour));
    std::string clip = fixtures::TemporaryPath("clip.nut");
    fixtures::WriteSolidClip(clip, 10, {{255, 0, 0}, {0, 255, 0}});
    int before = OpenFileCount();
    auto stillCamera = ConnectFile(still);
    Grab(*stillCamera, 0);
    EXPECT_EQ(OpenFileCount(), before);
    auto clipCamera = ConnectFile(clip);
    Grab(*clipCamera, 0);
    EXPECT_EQ(OpenFileCount(), before + 1);
}

// FFmpeg decodes no picture of more than about 268 million pixels with margins: the reason
// says the picture is too large, not that the file is broken.
TEST_F(FileCameraTest, PictureTooLargeForFfmpegSaysSo) {
    std::vector<unsigned char> png = fixtures::EncodePng(16, 16, DistinctColour);
    // The header chunk's width and height, big-endian, after the 8-byte signature and the
    // chunk's length and type; its checksum is not checked.
    for (int field : {16, 20}) {
        const unsigned char size[] = {0x00, 0x00, 0x4E, 0x20};  // 20000
        std::copy(size, size + 4, png.begin() + field);
    }
    std::string path = fixtures::TemporaryPath("huge.png");
    fixtures::WriteFile(path, png);
    std::string reason;
    EXPECT_FALSE(drivers::MakeFileCamera(path)->Connect(&reason));
    EXPECT_EQ(reason, "cannot decode: too large (20000 x 20000 pixels, more than FFmpeg decodes)");
}

// A file changed in place, replaced or removed is lost; connected again, the source shows what
// the file now holds.
TEST_F(FileCameraTest, FileThatChangesIsLostAndPickedUpAgain) {
    const Rgb before{255, 0, 0}, after{0, 0, 255};
    const struct {
        const char* name;
        bool still;
        std::function<void(const std::string& path)> change;
        bool readable;
    } cases[] = {
        {"clip overwritten in place", false,
         [&](const std::string& path) {
             std::string other = path + ".new";
             fixtures::WriteSolidClip(other, 10, {after, after});
             std::string command = "cat '" + other + "' > '" + path + "'";
             ASSERT_EQ(std::system(command.c_str()), 0);
         },
         true},
        {"still replaced", true,
         [&](const std::string& path) {
             std::string other = path + ".new";
             fixtures::WriteFile(other,
                                 fixtures::EncodePng(320, 240, [&](int, int) { return after; }));
             ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
         },
         true},
        {"clip removed", false, [](const std::string& path) { std::remove(path.c_str()); }, false},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        std::string path = fixtures::TemporaryPath(change.still ? "still.png" : "clip.nut");
        if (change.still) {
            fixtures::WriteFile(path,
                                fixtures::EncodePng(320, 240, [&](int, int) { return before; }));
        } else {
            fixtures::WriteSolidClip(path, 10, {before, before});
        }
        auto camera = ConnectFile(path);
        EXPECT_EQ(FramePixel(Grab(*camera, 0), 10, 10), before);
        // Written within the same clock tick, a file would still look unchanged.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        change.change(path);
        std::vector<unsigned char> frame(kFrameBytes);
        EXPECT_EQ(camera->TakePicture(50, 0, frame.data()), drivers::Take::kLost);
        std::string reason;
        ASSERT_EQ(camera->Connect(&reason), change.readable) << reason;
        if (change.readable) {
            EXPECT_EQ(FramePixel(Grab(*camera, 0), 10, 10), after);
        }
    }
}

// A path is a path: FFmpeg's protocol and pattern syntax means nothing in it.
TEST_F(FileCameraTest, PathsAreTakenLiterally) {
    for (const char* name : {"face %d.png", "take1:face.png", "face*.png", "file:face.png",
                             "face [1].png", "pipe:0"}) {
        std::string path = fixtures::TemporaryPath(name);
        fixtures::WriteFile(path, fixtures::EncodePng(320, 240, [](int, int) {
                                return Rgb{9, 99, 199};
                            }));
        std::string reason;
        auto camera = drivers::MakeFileCamera(path);
        ASSERT_TRUE(camera->Connect(&reason)) << name << ": " << reason;
        EXPECT_EQ(FramePixel(Grab(*camera, 0), 10, 10), (Rgb{9, 99, 199})) << name;
    }
    // Relative to the working folder, too.
    char* workingFolder = getcwd(nullptr, 0);
    std::string folder = fixtures::TemporaryPath("");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    fixtures::WriteFile("take2:face.png", fixtures::EncodePng(32, 32, DistinctColour));
    std::string reason;
    EXPECT_TRUE(drivers::MakeFileCamera("take2:face.png")->Connect(&reason)) << reason;
    EXPECT_EQ(chdir(workingFolder), 0);
    free(workingFolder);
}

// A file that names others to play (a slideshow's playlist, an HLS list) would have them opened
// past every check made here: it is refused, saying so, and nothing it names is opened.
TEST_F(FileCameraTest, FileThatNamesOthersToPlayIsRefusedSayingSo) {
    std::string folder = fixtures::TemporaryPath("");
    fixtures::WriteFile(folder + "face.png", fixtures::EncodePng(32, 32, DistinctColour));
    const struct {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"faces.ffconcat", "ffconcat version 1.0\nfile face.png\nduration 2\n",
         "cannot open: a playlist (Virtual concatenation script); only a single clip or picture "
         "is played"},
        {"faces.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nface.png\n#EXT-X-ENDLIST\n",
         "cannot open: a playlist (Apple HTTP Live Streaming); only a single clip or picture is "
         "played"},
    };
    for (const auto& playlist : cases) {
        std::string path = folder + playlist.name;
        fixtures::WriteFile(path,
                            std::vector<unsigned char>(playlist.text.begin(), playlist.text.end()));
        std::string reason;
        EXPECT_FALSE(drivers::MakeFileCamera(path)->Connect(&reason)) << playlist.name;
        EXPECT_EQ(reason, playlist.reason) << playlist.name;
    }
}

// Files that showed faults to the fuzzers: a digital-cinema frame (JPEG 2000 in XYZ12, read past
// its plane once cropped) and 32 bytes of MPEG-2 whose colour matrix is none of FFmpeg's.
TEST_F(FileCameraTest, FilesThatShowedFaultsAreShown) {
    for (const char* name : {"xyz12-2048x858.j2k", "mpeg2-colour-space-176.m2v"}) {
        auto camera = ConnectFile(std::string(MORVALA_FUZZ_CORPUS) + "/file_camera/" + name);
        std::vector<unsigned char> frame = Grab(*camera, 0);
        EXPECT_NE(frame, std::vector<unsigned char>(kFrameBytes, 0xAB)) << name;
    }
}

// What is not a regular file is refused at once, never waited on: a named pipe with no
// writer or a silent one, a folder, an endless device.
TEST_F(FileCameraTest, WhatIsNotAFileIsRefusedAtOnce) {
    std::string pipe = fixtures::TemporaryPath("clip.mp4");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        bool writerWaiting;
        const char* reason;
    } cases[] = {
        {pipe, false,
         "cannot open: a named pipe, not a file that can be played from its start again"},
        {pipe, true,
         "cannot open: a named pipe, not a file that can be played from its start again"},
        {"/tmp", false,
         "cannot open: a folder, not a file that can be played from its start again"},
        {"/dev/zero", false,
         "cannot open: a device, not a file that can be played from its start again"},
    };
    for (const auto& refused : cases) {
        int writer = refused.writerWaiting ? open(pipe.c_str(), O_RDWR | O_NONBLOCK) : -1;
        std::string reason;
        EXPECT_FALSE(drivers::MakeFileCamera(refused.path)->Connect(&reason)) << refused.path;
        EXPECT_EQ(reason, refused.reason) << refused.path;
        if (writer >= 0) {
            close(writer);
        }
    }
}

// --- V4L2 devices that are not there ---

TEST(V4l2Camera, DeviceThatIsMissingOrNoCameraDoesNotConnect) {
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/nonexistent/video0", "cannot open: No such file or directory"},
        {"/dev/null", "not a camera: Inappropriate ioctl for device"},
    };
    for (const auto& device : cases) {
        auto camera = drivers::MakeV4l2Camera(std::string(device.path));
        std::string reason;
        EXPECT_FALSE(camera->Connect(&reason)) << device.path;
        EXPECT_EQ(reason, device.reason) << device.path;
        EXPECT_EQ(camera->Name(), device.path);
    }
}

// --- The choice ---

struct CameraChoiceTest : ::testing::Test {
    void TearDown() override { unsetenv("MORVALA_CAMERA"); }

    // The name of the source behind each index 0..9, "" where there is none.
    static std::vector<std::string> SourceNames() {
        std::vector<std::string> names;
        for (int index = 0; index < 10; ++index) {
            auto source = drivers::CameraSourceFor(index);
            names.push_back(source ? source->Name() : "");
        }
        return names;
    }
};

// Index 0 tries a running PipeWire session's camera first (tests/camera_pipewire_test.cpp).
TEST_F(CameraChoiceTest, WithoutMorvalaCameraIndexNIsDevVideoN) {
    std::vector<std::string> expected;
    for (int index = 0; index < 10; ++index) {
        expected.push_back("/dev/video" + std::to_string(index));
    }
    expected[0] = "pipewire or /dev/video0";
    // Empty is no choice at all.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        value ? setenv("MORVALA_CAMERA", value, 1) : unsetenv("MORVALA_CAMERA");
        EXPECT_EQ(SourceNames(), expected) << (value ? "empty" : "unset");
    }
}

// When not even the last of the ten devices opens, its line also says how to run without one.
TEST_F(CameraChoiceTest, TheLastDefaultDeviceToFailSaysHowToRunWithoutACamera) {
    const std::string hint =
        "\nmorvala: no camera opened; MORVALA_CAMERA=synthetic runs with a built-in scene "
        "instead, MORVALA_CAMERA=FILE with a clip or picture";
    unsetenv("MORVALA_CAMERA");
    for (int index = 0; index < 10; ++index) {
        auto source = drivers::CameraSourceFor(index);
        std::string reason;
        if (source->Connect(&reason)) {
            continue;  // a real camera on this machine
        }
        bool hints = reason.size() > hint.size() &&
                     reason.compare(reason.size() - hint.size(), hint.size(), hint) == 0;
        EXPECT_EQ(hints, index == 9) << index << ": " << reason;
    }
}

TEST_F(CameraChoiceTest, MorvalaCameraNamesTheOneSourceAtIndexZero) {
    const struct {
        const char* value;
        const char* source;
    } cases[] = {
        {"synthetic", "synthetic"},
        {"/dev/video7", "/dev/video7"},
        {"/dev/video12", "/dev/video12"},
        {"clips/face.mp4", "clips/face.mp4"},
        {"/dev/videos.mp4", "/dev/videos.mp4"},
    };
    for (const auto& choice : cases) {
        setenv("MORVALA_CAMERA", choice.value, 1);
        std::vector<std::string> expected(10, "");
        expected[0] = choice.source;
        EXPECT_EQ(SourceNames(), expected) << choice.value;
    }
}

TEST_F(CameraChoiceTest, EachValueGivesItsKindOfSource) {
    std::string image = fixtures::TemporaryPath("blue.png");
    fixtures::WriteFile(image, fixtures::EncodePng(320, 240, [](int, int) {
                            return Rgb{0, 0, 255};
                        }));
    const struct {
        std::string value;
        bool connects;
        std::string reason;
    } cases[] = {
        {"synthetic", true, ""},
        {image, true, ""},
        {"/dev/video99", false, "cannot open: No such file or directory"},
    };
    for (const auto& choice : cases) {
        setenv("MORVALA_CAMERA", choice.value.c_str(), 1);
        auto source = drivers::CameraSourceFor(0);
        std::string reason;
        EXPECT_EQ(source->Connect(&reason), choice.connects) << choice.value;
        EXPECT_EQ(reason, choice.reason) << choice.value;
    }
    setenv("MORVALA_CAMERA", image.c_str(), 1);
    auto file = ConnectedSource(drivers::CameraSourceFor(0));
    EXPECT_EQ(FramePixel(Grab(*file, 0), 5, 5), (Rgb{0, 0, 255}));
}

// --- The frame scaler's crop ---

TEST(FrameScaler, CentreCropIsTheLargest4To3PartAboutTheCentre) {
    const struct {
        int width, height;
        drivers::CropRect shown;
    } cases[] = {
        {320, 240, {0, 0, 320, 240}},    {640, 480, {0, 0, 640, 480}},
        {1280, 720, {160, 0, 960, 720}}, {1920, 1080, {240, 0, 1440, 1080}},
        {480, 640, {0, 140, 480, 360}},  {352, 288, {0, 12, 352, 264}},
        {321, 240, {0, 0, 320, 240}},    {1, 1, {0, 0, 1, 1}},
    };
    for (const auto& shape : cases) {
        drivers::CropRect shown = drivers::CentreCrop(shape.width, shape.height);
        EXPECT_EQ((std::array{shown.x, shown.y, shown.width, shown.height}),
                  (std::array{shape.shown.x, shape.shown.y, shape.shown.width, shape.shown.height}))
            << shape.width << " x " << shape.height;
    }
}

}  // namespace
}  // namespace morvala
