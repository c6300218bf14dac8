// The V4L2 step from a filled buffer to a frame, given whatever a driver may say: the format's
// sizes and bytes a row, the buffer's length and its bytesused. The buffer ends where its
// mapping would.
//
// Input: the fields below from the end of the input (FuzzedDataProvider), the buffer from the
// start.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzzed_field.h"
#include "platform/drivers/camera.h"
#include "platform/drivers/camera_v4l2_frames.h"
#include "tests/guarded_bytes.h"

namespace {

using morvala::drivers::kV4l2DirectFormats;
using morvala::drivers::V4l2Pixels;

// As the V4L2 source asks for them: its direct formats, then Motion-JPEG.
V4l2Pixels PickPixels(FuzzedDataProvider& input) {
    constexpr size_t kDirect = std::size(kV4l2DirectFormats);
    size_t pick = input.ConsumeIntegralInRange<size_t>(0, kDirect);
    return pick < kDirect ? kV4l2DirectFormats[pick].pixels : V4l2Pixels{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    V4l2Pixels pixels = PickPixels(input);
    v4l2_pix_format agreed{};
    agreed.width = FuzzedField(input, 4096);
    agreed.height = FuzzedField(input, 4096);
    agreed.bytesperline = FuzzedField(input, 4096);
    // bytesused as the driver says it: near the buffer's length, or anything.
    bool nearLength = input.ConsumeBool();
    int32_t fromLength = input.ConsumeIntegralInRange<int32_t>(-64, 64);
    uint32_t anyBytesUsed = input.ConsumeIntegral<uint32_t>();
    std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();

    morvala::drivers::V4l2Frames frames;
    std::string reason;
    if (!frames.Start(pixels, agreed, &reason)) {
        return 0;
    }
    morvala::fixtures::GuardedBytes buffer(bytes.size(), bytes.data());
    size_t bytesUsed = nearLength ? size_t(std::max<int64_t>(0, int64_t(bytes.size()) + fromLength))
                                  : anyBytesUsed;
    std::vector<unsigned char> frame(morvala::drivers::kFrameBytes);
    frames.Convert(buffer.data(), buffer.size(), bytesUsed, frame.data());
    return 0;
}
