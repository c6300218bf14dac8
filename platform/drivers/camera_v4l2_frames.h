// A V4L2 camera's frames as pictures: the format the driver agreed to, checked once, and each
// buffer it fills, checked against that, written as a frame. Apart from the device, so that
// whatever a driver may say can be tried on it alone.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/drivers/frame_scaler.h"
#include "platform/drivers/mjpeg_decoder.h"

namespace morvala::drivers {

// How a camera's buffers hold their pictures: an FFmpeg pixel format, its range, and whether
// the V plane comes before the U plane; AV_PIX_FMT_NONE for Motion-JPEG, whose frames carry
// their own sizes.
struct V4l2Pixels {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVColorRange range = AVCOL_RANGE_MPEG;
    bool chromaSwapped = false;
};

// Formats the camera may send that the frame scaler takes as they are: packed pixels, or planes
// one after another in the one buffer. YUV comes in limited range, grey in full range (libv4l2
// and the drivers take it so); libv4l2 converts neither YUV 4:2:0 nor grey deeper than 8 bits
// right, if at all.
struct V4l2DirectFormat {
    uint32_t fourcc;
    V4l2Pixels pixels;
};
inline constexpr V4l2DirectFormat kV4l2DirectFormats[] = {
    {V4L2_PIX_FMT_YUYV, {AV_PIX_FMT_YUYV422}},
    {V4L2_PIX_FMT_UYVY, {AV_PIX_FMT_UYVY422}},
    {V4L2_PIX_FMT_YVYU, {AV_PIX_FMT_YVYU422}},
    {V4L2_PIX_FMT_NV12, {AV_PIX_FMT_NV12}},
    {V4L2_PIX_FMT_YUV420, {AV_PIX_FMT_YUV420P}},
    {V4L2_PIX_FMT_YVU420, {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, true}},
    {V4L2_PIX_FMT_RGB24, {AV_PIX_FMT_RGB24}},
    {V4L2_PIX_FMT_BGR24, {AV_PIX_FMT_BGR24}},
    {V4L2_PIX_FMT_GREY, {AV_PIX_FMT_GRAY8, AVCOL_RANGE_JPEG}},
    {V4L2_PIX_FMT_Y10, {AV_PIX_FMT_GRAY10LE, AVCOL_RANGE_JPEG}},
    {V4L2_PIX_FMT_Y12, {AV_PIX_FMT_GRAY12LE, AVCOL_RANGE_JPEG}},
    {V4L2_PIX_FMT_Y16, {AV_PIX_FMT_GRAY16LE, AVCOL_RANGE_JPEG}},
};

class V4l2Frames {
  public:
    // agreed: the format as the driver set it. False, saying why, when its sizes and bytes a
    // row describe no picture of those pixels.
    bool Start(const V4l2Pixels& pixels, const v4l2_pix_format& agreed, std::string* reason);
    void Stop();
    // Writes the picture in a buffer of length bytes, of which the driver says it filled
    // bytesUsed, as a frame; false when it is cut short, undecodable, or claims more bytes
    // than the buffer has.
    bool Convert(const uint8_t* bytes, size_t length, size_t bytesUsed, unsigned char* frame);

  private:
    bool mjpeg_ = false;
    BufferPicture layout_;
    MjpegDecoder decoder_;
    FrameScaler scaler_;
};

}  // namespace morvala::drivers
