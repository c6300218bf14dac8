#include "platform/drivers/camera_v4l2_frames.h"

namespace morvala::drivers {

bool V4l2Frames::Start(const V4l2Pixels& pixels, const v4l2_pix_format& agreed,
                       std::string* reason) {
    Stop();
    mjpeg_ = pixels.format == AV_PIX_FMT_NONE;
    if (mjpeg_) {
        return decoder_.Start(reason);
    }
    // Most drivers work the bytes a row out themselves; one fed by another program (a loopback
    // device) says whatever it is told.
    if (!LayOutBufferPicture(pixels.format, agreed.width, agreed.height, agreed.bytesperline,
                             pixels.range, pixels.chromaSwapped, &layout_)) {
        *reason = "cannot take its pictures: " + std::to_string(agreed.width) + " x " +
                  std::to_string(agreed.height) + " pixels at " +
                  std::to_string(agreed.bytesperline) + " bytes a row";
        return false;
    }
    return true;
}

void V4l2Frames::Stop() {
    decoder_.Stop();
}

bool V4l2Frames::Convert(const uint8_t* bytes, size_t length, size_t bytesUsed,
                         unsigned char* frame) {
    if (bytesUsed > length) {
        return false;
    }
    if (mjpeg_) {
        return decoder_.Decode(bytes, bytesUsed, scaler_, frame);
    }
    if (bytesUsed < layout_.bytes) {
        return false;  // cut short
    }
    // The whole mapped buffer can be read, padding and all.
    return scaler_.Scale(bytes, length, layout_, frame);
}

}  // namespace morvala::drivers
