// The frame scaler with any pixel format, size, stride, orientation and colour details, through
// both its entries: a picture in one buffer as a camera gives it (ending where the buffer
// ends), and a decoded picture's planes (padded as FFmpeg pads them).
//
// Input: the fields below from the end of the input (FuzzedDataProvider), the pixels from the
// start.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/drivers/camera.h"
#include "platform/drivers/frame_scaler.h"
#include "tests/guarded_bytes.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

using morvala::drivers::FrameScaler;
using morvala::drivers::Orientation;
using morvala::fixtures::GuardedBytes;

// Negative numbers stand for the huge ones a driver may give.
void ScaleBuffer(FuzzedDataProvider& input, AVPixelFormat format, FrameScaler& scaler,
                 unsigned char* frame) {
    int width = input.ConsumeIntegral<int>();
    int height = input.ConsumeIntegral<int>();
    int bytesPerLine = input.ConsumeIntegral<int>();
    std::vector<uint8_t> pixels = input.ConsumeRemainingBytes<uint8_t>();
    morvala::drivers::BufferPicture layout;
    if (!morvala::drivers::LayOutBufferPicture(
            format, uint64_t(int64_t(width)), uint64_t(int64_t(height)),
            uint64_t(int64_t(bytesPerLine)), AVCOL_RANGE_MPEG, false, &layout)) {
        return;
    }
    GuardedBytes buffer(pixels.size(), pixels.data());
    scaler.Scale(buffer.data(), buffer.size(), layout, frame);
}

void ScalePlanes(FuzzedDataProvider& input, AVPixelFormat format, FrameScaler& scaler,
                 unsigned char* frame) {
    int width = input.ConsumeIntegralInRange<int>(1, 2048);
    int height = input.ConsumeIntegralInRange<int>(1, 2048);
    if (int64_t(width) * height > (1 << 20)) {
        return;  // large pictures add time, not paths
    }
    int strides[4] = {};
    if (av_image_fill_linesizes(strides, format, width) < 0) {
        return;
    }
    for (int& stride : strides) {
        stride += stride > 0 ? input.ConsumeIntegralInRange<int>(0, 64) : 0;
    }
    uint8_t* planes[4] = {};
    int bytes = av_image_fill_pointers(planes, format, height, nullptr, strides);
    if (bytes <= 0 || bytes > (64 << 20)) {
        return;
    }
    Orientation orientation;
    orientation.mirrored = input.ConsumeBool();
    orientation.clockwiseTurns = input.ConsumeIntegralInRange<int>(0, 3);
    int colourSpace = input.ConsumeIntegral<int>();
    int colourRange = input.ConsumeIntegral<int>();
    // The planes end where their padding does.
    GuardedBytes buffer(size_t(bytes) + morvala::drivers::kScalerPadding);
    // The pixels given, over and over.
    std::vector<uint8_t> pixels = input.ConsumeRemainingBytes<uint8_t>();
    for (size_t at = 0; at < buffer.size() && !pixels.empty(); at += pixels.size()) {
        std::memcpy(buffer.data() + at, pixels.data(), std::min(pixels.size(), buffer.size() - at));
    }
    av_image_fill_pointers(planes, format, height, buffer.data(), strides);

    AVFrame* picture = av_frame_alloc();
    for (int plane = 0; plane < 4; ++plane) {
        picture->data[plane] = planes[plane];
        picture->linesize[plane] = strides[plane];
    }
    picture->format = format;
    picture->width = width;
    picture->height = height;
    // Whatever number a file leaves there.
    std::memcpy(&picture->colorspace, &colourSpace, sizeof colourSpace);
    std::memcpy(&picture->color_range, &colourRange, sizeof colourRange);
    scaler.Scale(picture, frame, orientation);
    av_frame_free(&picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FrameScaler* scaler = new FrameScaler;  // its context kept, as a camera keeps it
    FuzzedDataProvider input(data, size);
    bool inOneBuffer = input.ConsumeBool();
    auto format =
        static_cast<AVPixelFormat>(input.ConsumeIntegralInRange<int>(0, AV_PIX_FMT_NB - 1));
    if (av_pix_fmt_desc_get(format) == nullptr) {
        return 0;
    }
    std::vector<unsigned char> frame(morvala::drivers::kFrameBytes);
    if (inOneBuffer) {
        ScaleBuffer(input, format, *scaler, frame.data());
    } else {
        ScalePlanes(input, format, *scaler, frame.data());
    }
    return 0;
}
