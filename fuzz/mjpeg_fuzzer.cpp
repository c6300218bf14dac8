// The Motion-JPEG decoder and the scaler behind it, given any bytes as one camera frame.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drivers/camera.h"
#include "platform/drivers/mjpeg_decoder.h"
#include "tests/guarded_bytes.h"

using morvala::drivers::FrameScaler;
using morvala::drivers::MjpegDecoder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept from frame to frame, as a camera keeps them.
    static MjpegDecoder* decoder = [] {
        auto* started = new MjpegDecoder;
        std::string reason;
        if (!started->Start(&reason)) {
            std::abort();
        }
        return started;
    }();
    static FrameScaler* scaler = new FrameScaler;
    morvala::fixtures::GuardedBytes bytes(size, data);
    std::vector<unsigned char> shown(morvala::drivers::kFrameBytes);
    decoder->Decode(bytes.data(), bytes.size(), *scaler, shown.data());
    return 0;
}
