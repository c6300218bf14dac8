// The synthetic camera draws its scene as the plain drawing below does, byte for byte: each
// pixel's colour worked out on its own, with one draw of std::minstd_rand for its grain, in
// screen order. The camera draws the background once, draws the face only within its box and
// its grain a row at a time, and must not change a pixel by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/drivers/camera.h"
#include "platform/drivers/synthetic_scene.h"

namespace morvala {
namespace {

using drivers::kFrameHeight;
using drivers::kFrameRowBytes;
using drivers::kFrameWidth;
namespace scene = drivers::synthetic_scene;

unsigned char PlainByte(double value) {
    return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
}

scene::Colour PlainBackground(int x, int y) {
    double level = scene::BackgroundLevel(x, y);
    return {level, level + scene::kBackgroundGreenAbove, level + scene::kBackgroundBlueAbove};
}

std::vector<unsigned char> PlainDrawing(uint64_t elapsedMs) {
    std::vector<unsigned char> frame(drivers::kFrameBytes);
    scene::Pose pose = scene::PoseAt(elapsedMs);
    std::minstd_rand noise(static_cast<std::minstd_rand::result_type>(elapsedMs) + 1);
    for (int y = 0; y < kFrameHeight; ++y) {
        unsigned char* pixel = &frame[size_t(kFrameHeight - 1 - y) * kFrameRowBytes];
        for (int x = 0; x < kFrameWidth; ++x, pixel += 3) {
            double u = (x - pose.centreX) / pose.halfWidth;
            double v = (y - pose.centreY) / pose.halfHeight;
            scene::Colour colour =
                u * u + v * v < 1.0 ? scene::FacePixel(u, v) : PlainBackground(x, y);
            double grain = static_cast<double>(noise() % 9) - 4.0;
            pixel[0] = PlainByte(colour.blue + grain);
            pixel[1] = PlainByte(colour.green + grain);
            pixel[2] = PlainByte(colour.red + grain);
        }
    }
    return frame;
}

// Over a whole cycle of the face's path (260 s) at uneven steps, so that every pixel's
// background meets every grain, and at seeds at the ends of the generator's range.
TEST(SyntheticSceneTest, DrawsEveryFrameAsThePlainDrawingDoes) {
    auto camera = drivers::MakeSyntheticCamera();
    std::vector<uint64_t> times;
    for (uint64_t ms = 0; ms <= 260000; ms += 877) {
        times.push_back(ms);
    }
    // The seed is elapsedMs + 1 modulo 2^31 - 1: 0 (which the generator takes as 1), the
    // largest, and past 32 bits.
    times.insert(times.end(), {2147483646u, 2147483645u, 4294967295u, 987654321012u});
    std::vector<unsigned char> frame(drivers::kFrameBytes);
    for (uint64_t ms : times) {
        ASSERT_EQ(camera->TakePicture(ms, 0, frame.data()), drivers::Take::kPicture);
        std::vector<unsigned char> plain = PlainDrawing(ms);
        auto differs = std::mismatch(frame.begin(), frame.end(), plain.begin());
        ASSERT_TRUE(differs.first == frame.end())
            << "at " << ms << " ms, byte " << (differs.first - frame.begin()) << ": "
            << int(*differs.first) << " instead of " << int(*differs.second);
    }
}

// The box test before the divisions decides nothing on its own: across each of the face's
// ellipses, and finely along its axes through the edges, it says what the measure says.
TEST(SyntheticSceneTest, InsideEllipseIsTheMeasureBelowOne) {
    const double radii[][2] = {
        {0.06, 0.06}, {0.17, 0.08}, {0.2, 0.035}, {0.05, 0.025}, {0.28, 0.065}};
    for (const auto& radius : radii) {
        double rx = radius[0], ry = radius[1];
        auto expectMeasure = [&](double x, double y) {
            bool measured = (x * x) / (rx * rx) + (y * y) / (ry * ry) < 1.0;
            ASSERT_EQ(scene::InsideEllipse(x, y, rx, ry), measured)
                << x << ", " << y << " in " << rx << " x " << ry;
        };
        for (int i = -120; i <= 120; ++i) {
            for (int j = -120; j <= 120; ++j) {
                expectMeasure(rx * i / 100.0, ry * j / 100.0);
            }
        }
        for (int i = -101000; i <= 101000; ++i) {
            expectMeasure(rx * i / 100000.0, 0.0);
            expectMeasure(0.0, ry * i / 100000.0);
        }
    }
}

}  // namespace
}  // namespace morvala
