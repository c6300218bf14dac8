#include "platform/drivers/camera_v4l2_frames.h"

namespace morvala::drivers {

bool V4l2Frames::Start(AVPixelFormat pixels, const v4l2_pix_format& agreed, std::string* reason) {
    Stop();
    pixels_ = pixels;
    if (pixels == AV_PIX_FMT_NONE) {
        return mjpeg_.Start(reason);
    }
    // Most drivers work the bytes a row out themselves; one fed by another program (a loopback
    // device) says whatever it is told.
    if (PackedPictureBytes(pixels, agreed.width, agreed.height, agreed.bytesperline) == 0) {
        *reason = "cannot take its pictures: " + std::to_string(agreed.width) + " x " +
                  std::to_string(agreed.height) + " pixels at " +
                  std::to_string(agreed.bytesperline) + " bytes a row";
        return false;
    }
    width_ = static_cast<int>(agreed.width);
    height_ = static_cast<int>(agreed.height);
    stride_ = static_cast<int>(agreed.bytesperline);
    return true;
}

void V4l2Frames::Stop() {
    mjpeg_.Stop();
}

bool V4l2Frames::Convert(const uint8_t* bytes, size_t length, size_t bytesUsed,
                         unsigned char* frame) {
    if (bytesUsed > length) {
        return false;
    }
    if (pixels_ == AV_PIX_FMT_NONE) {
        return mjpeg_.Decode(bytes, bytesUsed, scaler_, frame);
    }
    // The scaler refuses a picture cut short.
    return scaler_.Scale(bytes, bytesUsed, stride_, width_, height_, pixels_, frame);
}

}  // namespace morvala::drivers
