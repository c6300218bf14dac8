// A PipeWire camera as a source: the stream keeps the newest picture the camera sent, and a
// take converts it to the frame (decoding it first, reduced, when the camera sends JPEG images).
#include "platform/drivers/camera_pipewire.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/drivers/camera_pipewire_stream.h"
#include "platform/drivers/frame_scaler.h"
#include "platform/drivers/mjpeg_decoder.h"

namespace morvala::drivers {
namespace {

class PipeWireCamera : public CameraSource {
  public:
    explicit PipeWireCamera(std::string wanted) : wanted_(std::move(wanted)) {}

    std::string Name() const override {
        return wanted_.empty() ? "pipewire" : "pipewire:" + wanted_;
    }

    // The first connect waits for the camera to stream, so that one that cannot says why
    // before the program starts. A reopen only checks that the camera is there again: the
    // window keeps refreshing meanwhile, and the capture window's patience covers the rest.
    bool Connect(std::string* reason) override {
        stream_.reset();
        if (!mjpeg_.Start(reason)) {
            return false;
        }
        stream_ = PipeWireCameraStream::Open(wanted_, !streamedBefore_, reason);
        streamedBefore_ = streamedBefore_ || stream_ != nullptr;
        return stream_ != nullptr;
    }

    Take TakePicture(uint64_t, int waitMs, unsigned char* frame) override {
        if (!stream_) {
            return Take::kLost;
        }
        switch (stream_->TakeNewest(waitMs, &picture_)) {
            case StreamTake::kLost:
                stream_.reset();
                return Take::kLost;
            case StreamTake::kNothing:
                return Take::kNothing;
            case StreamTake::kPicture:
                break;
        }
        return Convert(frame) ? Take::kPicture : Take::kNothing;
    }

  private:
    // A picture that cannot be read (a broken JPEG image) is skipped like a damaged frame.
    bool Convert(unsigned char* frame) {
        if (picture_.pixelFormat == AV_PIX_FMT_NONE) {
            return mjpeg_.Decode(picture_.bytes.data(), picture_.bytes.size(), scaler_, frame);
        }
        // The planes as FFmpeg describes a picture, borrowed from the stream's copy.
        AVFrame& raw = *raw_;
        for (int i = 0; i < picture_.planeCount; ++i) {
            raw.data[i] = picture_.bytes.data() + picture_.planeOffsets[i];
            raw.linesize[i] = picture_.strides[i];
        }
        raw.format = picture_.pixelFormat;
        raw.width = picture_.width;
        raw.height = picture_.height;
        raw.colorspace = picture_.colorSpace;
        raw.color_range = picture_.colorRange;
        return scaler_.Scale(&raw, frame);
    }

    struct FrameDeleter {
        void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    };

    std::string wanted_;
    bool streamedBefore_ = false;
    std::unique_ptr<PipeWireCameraStream> stream_;
    CameraPicture picture_;
    MjpegDecoder mjpeg_;
    std::unique_ptr<AVFrame, FrameDeleter> raw_{av_frame_alloc()};
    FrameScaler scaler_;
};

}  // namespace

std::unique_ptr<CameraSource> MakePipeWireCamera(const std::string& wanted) {
    return std::make_unique<PipeWireCamera>(wanted);
}

}  // namespace morvala::drivers
