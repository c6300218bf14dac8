// A built-in scene for demos and machines without a camera: a shaded face that drifts in and
// out of the middle square, over a background that is not flat, with a little noise. Each
// frame is a function of the elapsed time alone, so a pinned clock gives the same pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/drivers/camera.h"
#include "platform/drivers/pixel_loops.h"
#include "platform/drivers/synthetic_scene.h"

namespace morvala::drivers {
namespace {

using synthetic_scene::Colour;

unsigned char ToByte(double value) {
    return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
}

// The grain is one draw of std::minstd_rand a pixel, seeded with the elapsed time, in the order
// the pixels lie on the screen. Drawn the plain way, each draw waits for the one before; here a
// row's draws go at once, each pixel's a row ahead of the one above it
// (x[n + 320] = a^320 x[n] mod m), which gives the same numbers.
constexpr uint64_t kGrainModulus = std::minstd_rand::modulus;
constexpr uint64_t kGrainMultiplier = std::minstd_rand::multiplier;

// a * b mod 2^31 - 1, for a and b below it: the high bits of the product fold onto the low ones.
constexpr uint32_t MultiplyModulo(uint32_t a, uint32_t b) {
    uint64_t product = uint64_t(a) * b;
    uint32_t folded = uint32_t(product & kGrainModulus) + uint32_t(product >> 31);
    return folded >= kGrainModulus ? folded - uint32_t(kGrainModulus) : folded;
}

constexpr uint32_t RowStride() {
    uint32_t stride = 1;
    for (int step = 0; step < kFrameWidth; ++step) {
        stride = MultiplyModulo(stride, kGrainMultiplier);
    }
    return stride;
}

// The next row's grain, -4 to 4 a pixel, from the row's draws, which it then moves a row on.
PIXEL_LOOPS void DrawGrainRow(uint32_t* draws, int8_t* grain) {
    for (int x = 0; x < kFrameWidth; ++x) {
        grain[x] = static_cast<int8_t>(draws[x] % 9 - 4);
        draws[x] = MultiplyModulo(draws[x], RowStride());
    }
}

// Blue and green's steps above the background's level, for each byte of a row.
struct ChannelSteps {
    unsigned char bytes[kFrameRowBytes];
};
constexpr ChannelSteps MakeChannelSteps() {
    ChannelSteps steps{};
    for (int x = 0; x < kFrameWidth; ++x) {
        steps.bytes[3 * x] = synthetic_scene::kBackgroundBlueAbove;
        steps.bytes[3 * x + 1] = synthetic_scene::kBackgroundGreenAbove;
    }
    return steps;
}
constexpr ChannelSteps kChannelSteps = MakeChannelSteps();

// A row of the background under its grain, from the row's levels. Each byte is its step plus
// the pixel's one level: three stores of different sums a pixel would go out a byte at a time.
PIXEL_LOOPS void DrawBackgroundRow(const unsigned char* levels, const int8_t* grain,
                                   unsigned char* row) {
    unsigned char red[kFrameWidth];
    for (int x = 0; x < kFrameWidth; ++x) {
        red[x] = levels[x] + grain[x];
    }
    for (int x = 0; x < kFrameWidth; ++x) {
        row[3 * x] = kChannelSteps.bytes[3 * x] + red[x];
        row[3 * x + 1] = kChannelSteps.bytes[3 * x + 1] + red[x];
        row[3 * x + 2] = kChannelSteps.bytes[3 * x + 2] + red[x];
    }
}

class SyntheticCamera : public CameraSource {
  public:
    SyntheticCamera() {
        // The background never moves: its levels are worked out once, in the frame's row order.
        // They lie far enough inside 0 to 255 that the grain and the other channels' steps are
        // added to their bytes as they were to the levels.
        levels_.resize(size_t(kFrameWidth) * kFrameHeight);
        for (int y = 0; y < kFrameHeight; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                levels_[size_t(kFrameHeight - 1 - y) * kFrameWidth + x] =
                    ToByte(synthetic_scene::BackgroundLevel(x, y));
            }
        }
    }

    std::string Name() const override { return "synthetic"; }
    bool Connect(std::string*) override { return true; }

    Take TakePicture(uint64_t elapsedMs, int, unsigned char* frame) override {
        synthetic_scene::Pose pose = synthetic_scene::PoseAt(elapsedMs);
        // Only pixels within a pixel of the face's bounding box can lie inside its ellipse.
        int left = std::max(0, int(std::floor(pose.centreX - pose.halfWidth)) - 1);
        int right = std::min(kFrameWidth - 1, int(std::ceil(pose.centreX + pose.halfWidth)) + 1);
        int top = std::max(0, int(std::floor(pose.centreY - pose.halfHeight)) - 1);
        int bottom = std::min(kFrameHeight - 1, int(std::ceil(pose.centreY + pose.halfHeight)) + 1);
        // The first row's draws come one after another; each later row's from the one above.
        uint32_t draws[kFrameWidth];
        std::minstd_rand noise(static_cast<std::minstd_rand::result_type>(elapsedMs) + 1);
        for (uint32_t& draw : draws) {
            draw = uint32_t(noise());
        }
        int8_t grain[kFrameWidth];
        for (int y = 0; y < kFrameHeight; ++y) {
            DrawGrainRow(draws, grain);
            // Frame rows are bottom-up.
            size_t frameRow = size_t(kFrameHeight - 1 - y);
            unsigned char* row = frame + frameRow * kFrameRowBytes;
            DrawBackgroundRow(&levels_[frameRow * kFrameWidth], grain, row);
            if (y < top || y > bottom) {
                continue;
            }
            for (int x = left; x <= right; ++x) {
                double u = (x - pose.centreX) / pose.halfWidth;
                double v = (y - pose.centreY) / pose.halfHeight;
                if (u * u + v * v < 1.0) {
                    Colour colour = synthetic_scene::FacePixel(u, v);
                    unsigned char* pixel = row + 3 * x;
                    pixel[0] = ToByte(colour.blue + grain[x]);
                    pixel[1] = ToByte(colour.green + grain[x]);
                    pixel[2] = ToByte(colour.red + grain[x]);
                }
            }
        }
        return Take::kPicture;
    }

  private:
    std::vector<unsigned char> levels_;  // the background's, rows bottom-up
};

}  // namespace

std::unique_ptr<CameraSource> MakeSyntheticCamera() {
    return std::make_unique<SyntheticCamera>();
}

}  // namespace morvala::drivers
