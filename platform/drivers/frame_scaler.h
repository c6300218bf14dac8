// One converter for every source: a picture of any size and pixel format FFmpeg knows becomes
// the frame as a player would show it: turned as it is meant to be seen, in the colours its
// matrix and range declare, transparency over black, its centre cropped to the frame's 4:3
// first, so that a face is never squeezed. Sizes, strides and colour details may come from a
// camera or a file: nothing is handed to libswscale before it is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

namespace morvala::drivers {

// How far past a picture's last row libswscale may read: every picture handed to it has this
// many readable bytes after its end, or is copied into a buffer that has.
constexpr size_t kScalerPadding = AV_INPUT_BUFFER_PADDING_SIZE;

// A picture in one buffer as a camera fills it: its planes one after another, the first plane's
// lines bytesPerLine long and the others' in proportion.
struct BufferPicture {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    AVColorRange range = AVCOL_RANGE_MPEG;
    int linesize[4] = {};
    size_t planeOffsets[4] = {};  // FFmpeg's plane order
    size_t bytes = 0;             // all planes
};
// Lays out a width x height picture of format whose first plane's lines are bytesPerLine apart,
// with the chroma planes swapped when the V plane comes first; false when the format has no
// pixels of its own (a palette, a hardware format), a size is not positive or larger than
// FFmpeg takes, or a row is longer than its line. Wide, so that sizes from a driver or a
// producer are checked before they are narrowed.
bool LayOutBufferPicture(AVPixelFormat format, uint64_t width, uint64_t height,
                         uint64_t bytesPerLine, AVColorRange range, bool chromaSwapped,
                         BufferPicture* layout);

// The part of a width x height picture that is shown: its centre, 4:3.
struct CropRect {
    int x;
    int y;
    int width;
    int height;
};
CropRect CentreCrop(int width, int height);

// How a stored picture is turned to be seen: mirrored left to right first, if at all, then
// turned clockwise by quarter turns.
struct Orientation {
    bool mirrored = false;
    int clockwiseTurns = 0;  // 0..3

    bool operator==(const Orientation& other) const {
        return mirrored == other.mirrored && clockwiseTurns == other.clockwiseTurns;
    }
};
// As a display matrix (a stream's or a picture's side data) asks for it.
Orientation OrientationOfDisplayMatrix(const int32_t matrix[9]);
// As EXIF's orientation tag (1 to 8) asks for it; anything else is upright.
Orientation OrientationOfExif(int tag);

class FrameScaler {
  public:
    FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;
    ~FrameScaler();

    // Writes a decoded picture into frame (kFrameBytes: BGR, bottom-up), turned as
    // orientation says, in the colour matrix and range the picture declares. Its planes are
    // FFmpeg's own or padded as FFmpeg pads them (kScalerPadding past the last row). False when
    // FFmpeg cannot convert it; the frame may then be half written.
    bool Scale(const AVFrame* picture, unsigned char* frame, Orientation orientation = {});
    // The same for a picture laid out in the first size bytes that can be read at bytes; false
    // when they do not hold it.
    bool Scale(const uint8_t* bytes, size_t size, const BufferPicture& picture,
               unsigned char* frame);

  private:
    bool ScaleCropped(unsigned char* frame, Orientation orientation);
    bool CopyPadded();
    void SetColourDetails();

    AVFrame* cropped_;  // the picture's planes and colour details, borrowed, cropped in place
    SwsContext* scaler_ = nullptr;
    // A copy of the picture, when it lacks the padding libswscale may read or libswscale would
    // read across whole strides from the cropped start.
    std::vector<uint8_t> copied_;
    // The scaled picture before it is turned or made opaque, as stored, top-down.
    std::vector<uint8_t> staged_;
};

}  // namespace morvala::drivers
