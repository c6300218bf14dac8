// A V4L2 camera's frames as pictures: the format the driver agreed to, checked once, and each
// buffer it fills, checked against that, written as a frame. Apart from the device, so that
// whatever a driver may say can be tried on it alone.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/drivers/camera_v4l2_mjpeg.h"
#include "platform/drivers/frame_scaler.h"

namespace morvala::drivers {

class V4l2Frames {
  public:
    // pixels: the packed format the frame scaler takes the camera's pixels as; AV_PIX_FMT_NONE
    // for Motion-JPEG, whose frames carry their own sizes. agreed: the format as the driver
    // set it. False, saying why, when its sizes and bytes a row describe no picture.
    bool Start(AVPixelFormat pixels, const v4l2_pix_format& agreed, std::string* reason);
    void Stop();
    // Writes the picture in a buffer of length bytes, of which the driver says it filled
    // bytesUsed, as a frame; false when it is cut short, undecodable, or claims more bytes
    // than the buffer has.
    bool Convert(const uint8_t* bytes, size_t length, size_t bytesUsed, unsigned char* frame);

  private:
    AVPixelFormat pixels_ = AV_PIX_FMT_NONE;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    MjpegDecoder mjpeg_;
    FrameScaler scaler_;
};

}  // namespace morvala::drivers
