// A PipeWire camera's pictures apart from the stream that carries them: the formats asked for,
// the format agreed, each buffer copied out whole or not at all, and the newest whole picture
// waiting for a take. Each is a function of what the producer sent alone, so that whatever a
// producer may send can be tried without a daemon.
#pragma once

#include <spa/buffer/buffer.h>
#include <spa/pod/builder.h>

#include "platform/drivers/camera_pipewire_stream.h"
#include "platform/drivers/frame_scaler.h"

struct AVFrame;

namespace morvala::drivers {

// What the stream asks for: any raw format FFmpeg converts that cameras send, or MJPEG, at any
// size and rate; 320 x 240, the frame's own size, where the camera lets us choose.
int BuildWantedFormats(spa_pod_builder* builder, const spa_pod* params[2]);

// The agreed format as a picture without bytes; width 0 when it describes none we take (a raw
// format not asked for, a size FFmpeg does not take).
CameraPicture LayoutOfFormat(const spa_pod& format);

// Copies a buffer's picture, as layout describes it, into *picture; false, leaving *picture half
// written, when the buffer is flagged damaged or holds less than the layout needs.
bool CopyPicture(const CameraPicture& layout, const spa_buffer& buffer, CameraPicture* picture);

// The newest whole picture a stream brought, until it is taken.
class NewestPicture {
  public:
    void Agree(const spa_pod& format);
    bool Agreed() const { return agreed_; }
    // True when the buffer's picture is now the one waiting; a buffer that is not a whole
    // picture leaves the one waiting as it was.
    bool Keep(const spa_buffer& buffer);
    bool Waiting() const { return waiting_; }
    // Moves the waiting picture into *picture; false when none waits.
    bool Take(CameraPicture* picture);

  private:
    bool agreed_ = false;
    CameraPicture layout_;    // its bytes stay empty
    CameraPicture incoming_;  // a buffer is copied here first
    CameraPicture newest_;
    bool waiting_ = false;
};

// Writes a raw picture (pixelFormat not AV_PIX_FMT_NONE) into frame through scaler, describing
// its planes in raw.
bool ScaleRawPicture(const CameraPicture& picture, FrameScaler& scaler, AVFrame* raw,
                     unsigned char* frame);

}  // namespace morvala::drivers
