#include "platform/drivers/frame_scaler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "platform/drivers/camera.h"
#include "platform/drivers/stored_enum.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace morvala::drivers {
namespace {

// Where the pixel a turned picture shows at (x, y) lies in the stored one, width x height.
void StoredPosition(Orientation orientation, int width, int height, int x, int y, int* storedX,
                    int* storedY) {
    switch (orientation.clockwiseTurns) {
        case 1:
            *storedX = y, *storedY = height - 1 - x;
            break;
        case 2:
            *storedX = width - 1 - x, *storedY = height - 1 - y;
            break;
        case 3:
            *storedX = width - 1 - y, *storedY = x;
            break;
        default:
            *storedX = x, *storedY = y;
    }
    if (orientation.mirrored) {
        *storedX = width - 1 - *storedX;
    }
}

// The part of the stored picture that a rectangle of the turned one shows.
CropRect StoredRect(Orientation orientation, int width, int height, CropRect shown) {
    int x0, y0, x1, y1;
    StoredPosition(orientation, width, height, shown.x, shown.y, &x0, &y0);
    StoredPosition(orientation, width, height, shown.x + shown.width - 1,
                   shown.y + shown.height - 1, &x1, &y1);
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
}

bool HasTransparency(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // A palette's entries carry an alpha of their own.
    return descriptor != nullptr &&
           (descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
}

// The JPEG formats are their plain ones in full range; swscale wants them said that way, or it
// warns and builds its context afresh for every picture.
AVPixelFormat PlainFormat(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            return format;
    }
}

// A file may leave any number in the colour matrix (FFmpeg 5.1 copies an MPEG-2 sequence display
// extension's unchecked): only a value FFmpeg names is taken.
AVColorSpace ColourSpaceOf(const AVFrame* picture) {
    int64_t number = NumberIn(picture->colorspace);
    bool named = number >= 0 && number < AVCOL_SPC_NB &&
                 av_color_space_name(static_cast<AVColorSpace>(number)) != nullptr;
    return named ? static_cast<AVColorSpace>(number) : AVCOL_SPC_UNSPECIFIED;
}

// libswscale turns XYZ into RGB across each row's whole stride from the row's start, so from a
// start the crop moved it would read past the last row.
bool ReadsWholeStride(AVPixelFormat format) {
    return format == AV_PIX_FMT_XYZ12LE || format == AV_PIX_FMT_XYZ12BE;
}

// The JPEG formats are full range whatever the picture says.
bool IsFullRange(const AVFrame* picture) {
    switch (picture->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return NumberIn(picture->color_range) == AVCOL_RANGE_JPEG;
    }
}

}  // namespace

bool LayOutBufferPicture(AVPixelFormat format, uint64_t width, uint64_t height,
                         uint64_t bytesPerLine, AVColorRange range, bool chromaSwapped,
                         BufferPicture* layout) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    constexpr uint64_t kNoBufferOfPixels = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL;
    int natural[4];
    if (descriptor == nullptr || (descriptor->flags & kNoBufferOfPixels) != 0 || width > INT_MAX ||
        height > INT_MAX || bytesPerLine > INT_MAX ||
        av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0 ||
        av_image_fill_linesizes(natural, format, int(width)) < 0 || natural[0] <= 0 ||
        bytesPerLine < uint64_t(natural[0])) {
        return false;
    }
    // The other planes' lines are as much longer than their rows as the first plane's.
    ptrdiff_t lines[4];
    for (int plane = 0; plane < 4; ++plane) {
        uint64_t line = uint64_t(natural[plane]) * bytesPerLine / uint64_t(natural[0]);
        if (line > INT_MAX) {
            return false;
        }
        layout->linesize[plane] = int(line);
        lines[plane] = ptrdiff_t(line);
    }
    size_t sizes[4];
    if (av_image_fill_plane_sizes(sizes, format, int(height), lines) < 0) {
        return false;
    }
    uint64_t bytes = 0;
    for (int plane = 0; plane < 4; ++plane) {
        layout->planeOffsets[plane] = bytes;
        bytes += sizes[plane];  // each at most INT_MAX * INT_MAX: no four of them overflow
    }
    if (chromaSwapped) {
        std::swap(layout->planeOffsets[1], layout->planeOffsets[2]);
    }
    layout->format = format;
    layout->width = int(width);
    layout->height = int(height);
    layout->range = range;
    layout->bytes = bytes;
    return true;
}

CropRect CentreCrop(int width, int height) {
    // Compared as products: 4:3 exactly is left whole. A sliver keeps at least one pixel.
    int64_t wide = int64_t(width) * kFrameHeight;
    int64_t tall = int64_t(height) * kFrameWidth;
    int croppedWidth = wide > tall ? std::max(1, static_cast<int>(tall / kFrameHeight)) : width;
    int croppedHeight = tall > wide ? std::max(1, static_cast<int>(wide / kFrameWidth)) : height;
    return {(width - croppedWidth) / 2, (height - croppedHeight) / 2, croppedWidth, croppedHeight};
}

Orientation OrientationOfDisplayMatrix(const int32_t matrix[9]) {
    int32_t upright[9];
    std::copy(matrix, matrix + 9, upright);
    Orientation orientation;
    // A negative determinant is a mirror; what is left once it is undone is a rotation.
    orientation.mirrored = int64_t(matrix[0]) * matrix[4] - int64_t(matrix[1]) * matrix[3] < 0;
    if (orientation.mirrored) {
        av_display_matrix_flip(upright, 1, 0);
    }
    double counterClockwise = av_display_rotation_get(upright);
    if (std::isnan(counterClockwise)) {
        return {};
    }
    // The matrix mirrors after turning; mirroring first turns the other way.
    long turns = std::lround((orientation.mirrored ? counterClockwise : -counterClockwise) / 90.0);
    orientation.clockwiseTurns = static_cast<int>(((turns % 4) + 4) % 4);
    return orientation;
}

Orientation OrientationOfExif(int tag) {
    switch (tag) {
        case 2:
            return {true, 0};
        case 3:
            return {false, 2};
        case 4:
            return {true, 2};
        case 5:
            return {true, 3};
        case 6:
            return {false, 1};
        case 7:
            return {true, 1};
        case 8:
            return {false, 3};
        default:
            return {};
    }
}

FrameScaler::FrameScaler() : cropped_(av_frame_alloc()) {}

FrameScaler::~FrameScaler() {
    sws_freeContext(scaler_);
    av_frame_free(&cropped_);
}

bool FrameScaler::Scale(const AVFrame* picture, unsigned char* frame, Orientation orientation) {
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    if (cropped_ == nullptr || descriptor == nullptr ||
        (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0 ||
        av_image_check_size(unsigned(picture->width), unsigned(picture->height), 0, nullptr) < 0) {
        return false;
    }
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
        cropped_->data[plane] = picture->data[plane];
        cropped_->linesize[plane] = picture->linesize[plane];
    }
    cropped_->width = picture->width;
    cropped_->height = picture->height;
    cropped_->format = picture->format;
    cropped_->colorspace = ColourSpaceOf(picture);
    cropped_->color_range = IsFullRange(picture) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return ScaleCropped(frame, orientation);
}

bool FrameScaler::Scale(const uint8_t* bytes, size_t size, const BufferPicture& picture,
                        unsigned char* frame) {
    if (cropped_ == nullptr || picture.bytes == 0 || picture.bytes > size) {
        return false;
    }
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
        bool used = plane < 4 && picture.linesize[plane] > 0;
        cropped_->data[plane] =
            used ? const_cast<uint8_t*>(bytes) + picture.planeOffsets[plane] : nullptr;
        cropped_->linesize[plane] = used ? picture.linesize[plane] : 0;
    }
    cropped_->width = picture.width;
    cropped_->height = picture.height;
    cropped_->format = picture.format;
    cropped_->colorspace = AVCOL_SPC_UNSPECIFIED;
    cropped_->color_range = picture.range;
    // A camera's buffer often ends with its last row, and at the end of a page.
    if (size - picture.bytes < kScalerPadding && !CopyPadded()) {
        return false;
    }
    return ScaleCropped(frame, {});
}

// Copies the picture's planes, each row only as long as it needs, into copied_ with the padding
// libswscale may read, and takes them from there.
bool FrameScaler::CopyPadded() {
    auto format = static_cast<AVPixelFormat>(cropped_->format);
    int bytes = av_image_get_buffer_size(format, cropped_->width, cropped_->height, 1);
    if (bytes < 0) {
        return false;
    }
    copied_.resize(size_t(bytes) + kScalerPadding);
    uint8_t* planes[4];
    int strides[4];
    if (av_image_fill_arrays(planes, strides, copied_.data(), format, cropped_->width,
                             cropped_->height, 1) < 0) {
        return false;
    }
    av_image_copy(planes, strides, const_cast<const uint8_t**>(cropped_->data), cropped_->linesize,
                  format, cropped_->width, cropped_->height);
    for (int plane = 0; plane < 4; ++plane) {
        cropped_->data[plane] = planes[plane];
        cropped_->linesize[plane] = strides[plane];
    }
    return true;
}

void FrameScaler::SetColourDetails() {
    int *toRgb, *fromRgb, sourceFullRange, targetFullRange, brightness, contrast, saturation;
    sws_getColorspaceDetails(scaler_, &toRgb, &sourceFullRange, &fromRgb, &targetFullRange,
                             &brightness, &contrast, &saturation);
    // Out of the table's range FFmpeg takes its default, BT.601, as for an unspecified matrix.
    const int* matrix = sws_getCoefficients(cropped_->colorspace);
    bool fullRange = cropped_->color_range == AVCOL_RANGE_JPEG;
    // Setting them again rebuilds swscale's tables: not for every picture of a camera.
    if (sourceFullRange == int(fullRange) && std::equal(matrix, matrix + 4, toRgb)) {
        return;
    }
    sws_setColorspaceDetails(scaler_, matrix, fullRange, fromRgb, targetFullRange, brightness,
                             contrast, saturation);
}

bool FrameScaler::ScaleCropped(unsigned char* frame, Orientation orientation) {
    // The crop is taken about the centre of the picture as it is seen, so after turning it.
    bool quarterTurned = orientation.clockwiseTurns % 2 == 1;
    int seenWidth = quarterTurned ? cropped_->height : cropped_->width;
    int seenHeight = quarterTurned ? cropped_->width : cropped_->height;
    CropRect crop = StoredRect(orientation, cropped_->width, cropped_->height,
                               CentreCrop(seenWidth, seenHeight));
    cropped_->crop_left = crop.x;
    cropped_->crop_right = cropped_->width - crop.x - crop.width;
    cropped_->crop_top = crop.y;
    cropped_->crop_bottom = cropped_->height - crop.y - crop.height;
    // FFmpeg works out each plane's offset, chroma subsampling and palettes included.
    if (av_frame_apply_cropping(cropped_, AV_FRAME_CROP_UNALIGNED) < 0) {
        return false;
    }
    if (ReadsWholeStride(static_cast<AVPixelFormat>(cropped_->format)) && !CopyPadded()) {
        return false;
    }
    bool transparent = HasTransparency(static_cast<AVPixelFormat>(cropped_->format));
    int stagedWidth = quarterTurned ? kFrameHeight : kFrameWidth;
    int stagedHeight = quarterTurned ? kFrameWidth : kFrameHeight;
    // Bilinear: swscale widens its filter as it shrinks, so the frame is as sharp as with
    // bicubic at under half the cost, which a camera pays 30 times a second.
    scaler_ = sws_getCachedContext(
        scaler_, cropped_->width, cropped_->height,
        PlainFormat(static_cast<AVPixelFormat>(cropped_->format)), stagedWidth, stagedHeight,
        transparent ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        return false;
    }
    SetColourDetails();

    if (orientation == Orientation{} && !transparent) {
        // Starting at the last row with a negative stride writes the picture bottom-up.
        uint8_t* target[] = {frame + (kFrameHeight - 1) * kFrameRowBytes};
        const int targetStride[] = {-kFrameRowBytes};
        return sws_scale(scaler_, cropped_->data, cropped_->linesize, 0, cropped_->height, target,
                         targetStride) == kFrameHeight;
    }
    int pixelBytes = transparent ? 4 : 3;
    staged_.resize(size_t(stagedWidth) * stagedHeight * pixelBytes);
    uint8_t* target[] = {staged_.data()};
    const int targetStride[] = {stagedWidth * pixelBytes};
    if (sws_scale(scaler_, cropped_->data, cropped_->linesize, 0, cropped_->height, target,
                  targetStride) != stagedHeight) {
        return false;
    }
    for (int y = 0; y < kFrameHeight; ++y) {
        unsigned char* row = frame + (kFrameHeight - 1 - y) * kFrameRowBytes;
        for (int x = 0; x < kFrameWidth; ++x) {
            int storedX, storedY;
            StoredPosition(orientation, stagedWidth, stagedHeight, x, y, &storedX, &storedY);
            const uint8_t* stored =
                &staged_[(size_t(storedY) * stagedWidth + storedX) * pixelBytes];
            // Over black: each colour in proportion to how opaque the pixel is.
            int opacity = transparent ? stored[3] : 255;
            for (int channel = 0; channel < 3; ++channel) {
                row[x * 3 + channel] =
                    static_cast<unsigned char>((stored[channel] * opacity + 127) / 255);
            }
        }
    }
    return true;
}

}  // namespace morvala::drivers
