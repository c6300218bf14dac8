// What a camera, a producer or a file may send that no honest one does: each fault found by
// fuzzing (fuzz/), on the smallest picture that shows it. Pixels end at an unreadable page, so
// that libswscale and libjpeg-turbo, which no sanitizer sees into, fault on reading past them.
#include <gtest/gtest.h>
#include <spa/param/video/format-utils.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/drivers/camera.h"
#include "platform/drivers/camera_pipewire_picture.h"
#include "platform/drivers/camera_v4l2_frames.h"
#include "platform/drivers/frame_scaler.h"
#include "tests/camera_test_media.h"
#include "tests/guarded_bytes.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace morvala {
namespace {

using drivers::kFrameBytes;
using fixtures::FramePixel;
using fixtures::GuardedBytes;
using fixtures::Rgb;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

void ExpectNear(Rgb actual, Rgb expected, int tolerance) {
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(actual[channel], expected[channel], tolerance) << "channel " << channel;
    }
}

// --- The frame scaler ---

// A camera's frame often ends exactly at a page's end (RGB24 640 x 480 is 225 pages), and
// libswscale's packed RGB readers read a few bytes past the last pixel.
TEST(HostileInput, BufferPictureEndingAtAPageEndIsReadWithinIt) {
    const struct {
        AVPixelFormat format;
        int width, height, bytesPerLine;
    } cases[] = {
        {AV_PIX_FMT_RGB24, 640, 480, 1920},   {AV_PIX_FMT_BGR24, 640, 480, 1920},
        {AV_PIX_FMT_RGB24, 320, 240, 960},    {AV_PIX_FMT_0BGR, 320, 240, 1280},
        {AV_PIX_FMT_YUYV422, 640, 480, 1280}, {AV_PIX_FMT_NV12, 640, 480, 640},
        {AV_PIX_FMT_YUV420P, 640, 480, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width));
        drivers::BufferPicture layout;
        ASSERT_TRUE(drivers::LayOutBufferPicture(c.format, c.width, c.height, c.bytesPerLine,
                                                 AVCOL_RANGE_JPEG, false, &layout));
        GuardedBytes pixels(layout.bytes);
        std::memset(pixels.data(), 0x80, pixels.size());
        drivers::FrameScaler scaler;
        std::vector<unsigned char> frame(kFrameBytes);
        ASSERT_TRUE(scaler.Scale(pixels.data(), pixels.size(), layout, frame.data()));
        Rgb shown = FramePixel(frame, 160, 120);
        ExpectNear(shown, {shown[1], shown[1], shown[1]}, 3);
    }
}

TEST(HostileInput, BufferEntryTakesOnlyWholeRowsOfPixelsOfTheirOwn) {
    const struct {
        const char* what;
        AVPixelFormat format;
        uint64_t bytesPerLine;
        size_t size;
    } cases[] = {
        {"a palette", AV_PIX_FMT_PAL8, 64, 64 * 48 + 1024},
        {"a hardware format", AV_PIX_FMT_VAAPI, 64, 64 * 48},
        {"rows longer than their lines", AV_PIX_FMT_YUYV422, 16, 128 * 48},
        {"cut short", AV_PIX_FMT_YUYV422, 128, 128 * 48 - 1},
        {"a negative line", AV_PIX_FMT_YUYV422, uint64_t(-128), 128 * 48},
    };
    for (const auto& c : cases) {
        GuardedBytes pixels(c.size);
        std::vector<unsigned char> frame(kFrameBytes, 0x77);
        drivers::BufferPicture layout;
        drivers::FrameScaler scaler;
        bool laidOut = drivers::LayOutBufferPicture(c.format, 64, 48, c.bytesPerLine,
                                                    AVCOL_RANGE_MPEG, false, &layout);
        EXPECT_FALSE(laidOut && scaler.Scale(pixels.data(), pixels.size(), layout, frame.data()))
            << c.what;
        EXPECT_EQ(frame, std::vector<unsigned char>(kFrameBytes, 0x77)) << c.what;
    }
}

// A digital-cinema frame (JPEG 2000 in XYZ12, 2048 x 858): libswscale converts XYZ across each
// row's whole stride, which from the cropped start reaches 2.7 kB past the last row.
TEST(HostileInput, XyzPictureCroppedToItsCentreIsReadWithinItsPlane) {
    constexpr int kWidth = 2048, kHeight = 858;
    int stride = kWidth * 6;
    GuardedBytes pixels(size_t(stride) * kHeight + drivers::kScalerPadding);
    for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
        pixels.data()[i] = 0x00, pixels.data()[i + 1] = 0x80;  // mid-grey, little-endian
    }
    FramePtr picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_XYZ12LE;
    picture->width = kWidth;
    picture->height = kHeight;
    picture->data[0] = pixels.data();
    picture->linesize[0] = stride;
    drivers::FrameScaler scaler;
    std::vector<unsigned char> frame(kFrameBytes);
    ASSERT_TRUE(scaler.Scale(picture.get(), frame.data()));
}

// An MPEG-2 file may say any number for its colour matrix; 176 is none of FFmpeg's.
TEST(HostileInput, ColourMatrixFfmpegDoesNotNameIsTakenAsUnspecified) {
    auto scaled = [](int matrix) {
        FramePtr picture(av_frame_alloc());
        picture->format = AV_PIX_FMT_YUV444P;
        picture->width = 64;
        picture->height = 48;
        EXPECT_EQ(av_frame_get_buffer(picture.get(), 0), 0);
        const int yuv[3] = {81, 90, 240};  // red in BT.601
        for (int plane = 0; plane < 3; ++plane) {
            std::memset(picture->data[plane], yuv[plane], size_t(picture->linesize[plane]) * 48);
        }
        std::memcpy(&picture->colorspace, &matrix, sizeof matrix);
        drivers::FrameScaler scaler;
        std::vector<unsigned char> frame(kFrameBytes);
        EXPECT_TRUE(scaler.Scale(picture.get(), frame.data()));
        return frame;
    };
    EXPECT_EQ(scaled(176), scaled(AVCOL_SPC_UNSPECIFIED));
}

// --- V4L2: what a driver says ---

v4l2_pix_format Agreed(uint32_t width, uint32_t height, uint32_t bytesPerLine) {
    v4l2_pix_format format{};
    format.width = width;
    format.height = height;
    format.bytesperline = bytesPerLine;
    return format;
}

// uvcvideo works the sizes out itself; a loopback device says what another program tells it.
TEST(HostileInput, V4l2FormatWhoseRowsDoNotFitIsRefusedSayingWhy) {
    const struct {
        AVPixelFormat pixels;
        uint32_t width, height, bytesPerLine;
        const char* reason;  // "" when taken
    } cases[] = {
        {AV_PIX_FMT_YUYV422, 640, 480, 1280, ""},
        {AV_PIX_FMT_YUYV422, 640, 480, 16,
         "cannot take its pictures: 640 x 480 pixels at 16 bytes a row"},
        {AV_PIX_FMT_RGB24, 0x80000000u, 480, 0xFFFFFFFFu,
         "cannot take its pictures: 2147483648 x 480 pixels at 4294967295 bytes a row"},
        {AV_PIX_FMT_RGB24, 640, 0xFFFFFFFFu, 1920,
         "cannot take its pictures: 640 x 4294967295 pixels at 1920 bytes a row"},
        {AV_PIX_FMT_GRAY8, 0, 480, 640,
         "cannot take its pictures: 0 x 480 pixels at 640 bytes a row"},
    };
    for (const auto& c : cases) {
        drivers::V4l2Frames frames;
        std::string reason;
        EXPECT_EQ(frames.Start({c.pixels}, Agreed(c.width, c.height, c.bytesPerLine), &reason),
                  *c.reason == '\0');
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(HostileInput, V4l2BufferIsReadOnlyAsFarAsTheDriverFilledIt) {
    // RGB24 640 x 480: 921,600 bytes, exactly 225 pages.
    drivers::V4l2Frames frames;
    std::string reason;
    ASSERT_TRUE(frames.Start({AV_PIX_FMT_RGB24}, Agreed(640, 480, 1920), &reason)) << reason;
    GuardedBytes buffer(size_t(1920) * 480);
    std::memset(buffer.data(), 0xC0, buffer.size());
    std::vector<unsigned char> frame(kFrameBytes, 0x77);
    EXPECT_FALSE(frames.Convert(buffer.data(), buffer.size(), buffer.size() - 1, frame.data()))
        << "cut short";
    ASSERT_TRUE(frames.Convert(buffer.data(), buffer.size(), buffer.size(), frame.data()));
    ExpectNear(FramePixel(frame, 160, 120), {0xC0, 0xC0, 0xC0}, 1);

    // A driver that says it filled more than the buffer holds.
    ASSERT_TRUE(frames.Start({AV_PIX_FMT_NONE}, Agreed(1280, 720, 0), &reason)) << reason;
    GuardedBytes jpeg(4096);
    EXPECT_FALSE(frames.Convert(jpeg.data(), jpeg.size(), jpeg.size() + 4096, frame.data()));
}

// --- PipeWire: what a producer sends ---

std::vector<uint8_t> RawFormat(spa_video_format format, uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(1024);
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes.data(), uint32_t(bytes.size()));
    spa_video_info_raw info = {};
    info.format = format;
    info.size = SPA_RECTANGLE(width, height);
    info.framerate = SPA_FRACTION(25, 1);
    EXPECT_NE(spa_format_video_raw_build(&builder, SPA_PARAM_Format, &info), nullptr);
    return bytes;
}

const spa_pod& Pod(const std::vector<uint8_t>& bytes) {
    return *reinterpret_cast<const spa_pod*>(bytes.data());
}

// A buffer of one block, as a producer fills it.
struct ProducedBuffer {
    ProducedBuffer(std::vector<uint8_t> pixels, int32_t stride, int32_t flags = 0)
        : bytes(std::move(pixels)) {
        chunk.size = uint32_t(bytes.size());
        chunk.stride = stride;
        chunk.flags = flags;
        data.type = SPA_DATA_MemPtr;
        data.maxsize = uint32_t(bytes.size());
        data.data = bytes.data();
        data.chunk = &chunk;
        buffer.n_datas = 1;
        buffer.datas = &data;
    }
    ProducedBuffer(const ProducedBuffer&) = delete;

    std::vector<uint8_t> bytes;
    spa_chunk chunk{};
    spa_data data{};
    spa_buffer buffer{};
};

// YUY2 of one luma, no colour.
std::vector<uint8_t> Yuy2(int width, int height, uint8_t luma) {
    std::vector<uint8_t> bytes(size_t(width) * height * 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = luma, bytes[i + 1] = 128;
    }
    return bytes;
}

std::vector<unsigned char> Shown(const drivers::CameraPicture& picture) {
    drivers::FrameScaler scaler;
    FramePtr raw(av_frame_alloc());
    std::vector<unsigned char> frame(kFrameBytes, 0x77);
    EXPECT_TRUE(drivers::ScaleRawPicture(picture, scaler, raw.get(), frame.data()));
    return frame;
}

// Renegotiated to a larger size and then sent a damaged buffer before the next take: the
// picture waiting is still the last whole one, not its bytes under the new size.
TEST(HostileInput, PipeWireBufferThatIsNoWholePictureLeavesTheWaitingOneWhole) {
    drivers::NewestPicture pictures;
    pictures.Agree(Pod(RawFormat(SPA_VIDEO_FORMAT_YUY2, 320, 240)));
    ProducedBuffer good(Yuy2(320, 240, 235), 640);
    ASSERT_TRUE(pictures.Keep(good.buffer));
    pictures.Agree(Pod(RawFormat(SPA_VIDEO_FORMAT_YUY2, 640, 480)));
    ProducedBuffer damaged(Yuy2(640, 480, 16), 1280, SPA_CHUNK_FLAG_CORRUPTED);
    EXPECT_FALSE(pictures.Keep(damaged.buffer));

    drivers::CameraPicture taken;
    ASSERT_TRUE(pictures.Take(&taken));
    EXPECT_EQ(taken.width, 320);
    EXPECT_EQ(taken.height, 240);
    ExpectNear(FramePixel(Shown(taken), 160, 120), {255, 255, 255}, 2);
    EXPECT_FALSE(pictures.Take(&taken)) << "a picture is taken once";
}

TEST(HostileInput, PipeWireBuffersThatAreNoWholePictureAreRefused) {
    const struct {
        const char* what;
        spa_video_format format;
        uint32_t width, height;
        size_t bytes;
        uint32_t offset;
        int32_t stride;
    } cases[] = {
        {"cut short", SPA_VIDEO_FORMAT_YUY2, 320, 240, 320 * 240 * 2 - 1, 0, 640},
        {"rows shorter than the width", SPA_VIDEO_FORMAT_RGB, 320, 240, 320 * 240 * 3, 0, 16},
        {"chunk beyond its block", SPA_VIDEO_FORMAT_RGB, 320, 240, 320 * 240 * 3, 8, 960},
        // The chroma plane's stride scales with the luma's: 8192 x 1,000,000 / 8192 overflowed.
        // Here the luma plane fits, the chroma plane does not.
        {"a stride of a million", SPA_VIDEO_FORMAT_NV12, 8192, 2, 2500000, 0, 1000000},
        // A raw format the stream never asked for is no JPEG image.
        {"a raw format not asked for", SPA_VIDEO_FORMAT_RGB16, 320, 240, 320 * 240 * 2, 0, 640},
        {"a size FFmpeg does not take", SPA_VIDEO_FORMAT_GRAY8, 0x80000000u, 1, 64, 0, 0},
    };
    for (const auto& c : cases) {
        drivers::NewestPicture pictures;
        pictures.Agree(Pod(RawFormat(c.format, c.width, c.height)));
        ProducedBuffer produced(std::vector<uint8_t>(c.bytes, 0x80), c.stride);
        produced.chunk.offset = c.offset;
        EXPECT_FALSE(pictures.Keep(produced.buffer)) << c.what;
        EXPECT_FALSE(pictures.Waiting()) << c.what;
    }
}

// RGB 640 x 480 from a producer is copied out to the byte: the copy carries the padding
// libswscale reads into.
TEST(HostileInput, PipeWirePictureIsCopiedWithThePaddingTheScalerReads) {
    drivers::NewestPicture pictures;
    pictures.Agree(Pod(RawFormat(SPA_VIDEO_FORMAT_RGB, 640, 480)));
    ProducedBuffer produced(std::vector<uint8_t>(size_t(640) * 480 * 3, 0x40), 1920);
    ASSERT_TRUE(pictures.Keep(produced.buffer));
    drivers::CameraPicture taken;
    ASSERT_TRUE(pictures.Take(&taken));
    EXPECT_GE(taken.bytes.size(), size_t(640) * 480 * 3 + drivers::kScalerPadding);
    ExpectNear(FramePixel(Shown(taken), 160, 120), {0x40, 0x40, 0x40}, 1);
}

}  // namespace
}  // namespace morvala
