/*
 * Turns a format agreed with a PipeWire producer into a picture layout, then copies each buffer
 * the producer shares into a picture of its own and keeps only the newest one for the next take.
 * BuildWantedFormats offers what may be agreed. Agree stores the layout that every later Keep
 * checks and copies by, so Agree must come before any Keep. Keep and Take hand pictures across by
 * swapping their byte storage rather than copying it. ScaleRawPicture then describes a kept raw
 * picture to FFmpeg without copying it again.
 */
#include "platform/drivers/camera_pipewire_picture.h"

#include <spa/param/video/format-utils.h>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <climits>
#include <utility>

#include "platform/drivers/stored_enum.h"

namespace morvala::drivers {
namespace {

struct RawFormat {
    spa_video_format spa;
    AVPixelFormat av;
};

// Every raw format FFmpeg converts that cameras send: PipeWire converts none of them.
constexpr RawFormat kRawFormats[] = {
    {SPA_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422}, {SPA_VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422},
    {SPA_VIDEO_FORMAT_YVYU, AV_PIX_FMT_YVYU422}, {SPA_VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12},
    {SPA_VIDEO_FORMAT_NV21, AV_PIX_FMT_NV21},    {SPA_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P},
    {SPA_VIDEO_FORMAT_RGB, AV_PIX_FMT_RGB24},    {SPA_VIDEO_FORMAT_BGR, AV_PIX_FMT_BGR24},
    {SPA_VIDEO_FORMAT_RGBx, AV_PIX_FMT_RGB0},    {SPA_VIDEO_FORMAT_BGRx, AV_PIX_FMT_BGR0},
    {SPA_VIDEO_FORMAT_xRGB, AV_PIX_FMT_0RGB},    {SPA_VIDEO_FORMAT_xBGR, AV_PIX_FMT_0BGR},
    {SPA_VIDEO_FORMAT_RGBA, AV_PIX_FMT_RGBA},    {SPA_VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA},
    {SPA_VIDEO_FORMAT_ARGB, AV_PIX_FMT_ARGB},    {SPA_VIDEO_FORMAT_ABGR, AV_PIX_FMT_ABGR},
    {SPA_VIDEO_FORMAT_GRAY8, AV_PIX_FMT_GRAY8},
};

// The producer's numbers, read as numbers: it may send any.
AVPixelFormat ToPixelFormat(int64_t format) {
    // A plain search of kRawFormats; any value not listed, including ones no producer should send,
    // yields AV_PIX_FMT_NONE, which LayoutOfFormat takes as a refusal.
    for (const RawFormat& raw : kRawFormats) {
        if (raw.spa == format) {
            return raw.av;
        }
    }
    return AV_PIX_FMT_NONE;
}

// Full range 0..255 is what FFmpeg calls the JPEG range, and 16..235 the MPEG range; any other
// value stays unspecified.
AVColorRange ToColorRange(int64_t range) {
    switch (range) {
        case SPA_VIDEO_COLOR_RANGE_0_255:
            return AVCOL_RANGE_JPEG;
        case SPA_VIDEO_COLOR_RANGE_16_235:
            return AVCOL_RANGE_MPEG;
        default:
            return AVCOL_RANGE_UNSPECIFIED;
    }
}

// FFmpeg names the BT.601 matrix coefficients AVCOL_SPC_BT470BG.
AVColorSpace ToColorSpace(int64_t matrix) {
    switch (matrix) {
        case SPA_VIDEO_COLOR_MATRIX_BT601:
            return AVCOL_SPC_BT470BG;
        case SPA_VIDEO_COLOR_MATRIX_BT709:
            return AVCOL_SPC_BT709;
        default:
            return AVCOL_SPC_UNSPECIFIED;
    }
}

// One block of a buffer as its chunk describes it. The chunk lies in memory the producer
// shares and may change meanwhile, so it is read once, here.
struct Block {
    const unsigned char* start;
    uint32_t size;
    int32_t stride;
};

// False for a block flagged damaged, empty, or whose chunk lies beyond it.
bool ReadBlock(const spa_data& data, Block* block) {
    if (data.data == nullptr || data.chunk == nullptr) {
        return false;
    }
    // Each field is read exactly once into a local, so the checks below and the pointer built from
    // them see the same numbers even if the producer rewrites the chunk in between.
    const volatile spa_chunk& shared = *data.chunk;
    uint32_t offset = shared.offset;
    uint32_t size = shared.size;
    int32_t stride = shared.stride;
    int32_t flags = shared.flags;
    // The offset is checked against maxsize first, so maxsize - offset cannot wrap. For example,
    // with maxsize 100, offset 90 and size 20, only 10 bytes remain, so the block is refused.
    if ((flags & SPA_CHUNK_FLAG_CORRUPTED) != 0 || size == 0 || offset > data.maxsize ||
        size > data.maxsize - offset) {
        return false;
    }
    *block = {static_cast<const unsigned char*>(data.data) + offset, size, stride};
    return true;
}

}  // namespace

// Offers two EnumFormat objects: raw video as a choice among every kRawFormats entry, and MJPEG.
// Both prefer 320 x 240 at 30 fps, within 1 x 1 to 8192 x 8192 and 0 to 1000 fps. params must have
// room for the two, and the return value is their count.
int BuildWantedFormats(spa_pod_builder* builder, const spa_pod* params[2]) {
    spa_rectangle size = SPA_RECTANGLE(320, 240);
    spa_rectangle smallest = SPA_RECTANGLE(1, 1);
    spa_rectangle largest = SPA_RECTANGLE(8192, 8192);
    spa_fraction rate = SPA_FRACTION(30, 1);
    spa_fraction slowest = SPA_FRACTION(0, 1);
    spa_fraction fastest = SPA_FRACTION(1000, 1);

    spa_pod_frame object;
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice;
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(builder, kRawFormats[0].spa);  // the default
    for (const RawFormat& raw : kRawFormats) {
        spa_pod_builder_id(builder, raw.spa);
    }
    spa_pod_builder_pop(builder, &choice);
    spa_pod_builder_add(
        builder, SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest), 0);
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));

    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg), SPA_FORMAT_VIDEO_size,
        SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
    return 2;
}

// On any parse failure, or a media type or subtype other than raw or MJPEG video, the layout comes
// back as constructed. An MJPEG layout keeps its pixelFormat as constructed, and CopyPicture
// treats AV_PIX_FMT_NONE as a JPEG image.
CameraPicture LayoutOfFormat(const spa_pod& format) {
    uint32_t mediaType = 0;
    uint32_t mediaSubtype = 0;
    CameraPicture layout;
    if (spa_format_parse(&format, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video) {
        return layout;
    }
    spa_rectangle size = {};
    if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
        spa_video_info_raw info = {};
        if (spa_format_video_raw_parse(&format, &info) < 0) {
            return layout;
        }
        // A raw format not asked for is refused, never taken for a JPEG image.
        layout.pixelFormat = ToPixelFormat(NumberIn(info.format));
        if (layout.pixelFormat == AV_PIX_FMT_NONE) {
            return layout;
        }
        layout.colorRange = ToColorRange(NumberIn(info.color_range));
        layout.colorSpace = ToColorSpace(NumberIn(info.color_matrix));
        size = info.size;
    } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
        spa_video_info_mjpg info = {};
        if (spa_format_video_mjpg_parse(&format, &info) < 0) {
            return layout;
        }
        size = info.size;
    } else {
        return layout;
    }
    // The size must fit in int and pass FFmpeg's own size check; if it does not, width and height
    // stay as constructed, and CopyPicture refuses a width of 0 or less.
    if (size.width <= INT_MAX && size.height <= INT_MAX &&
        av_image_check_size(size.width, size.height, 0, nullptr) == 0) {
        layout.width = static_cast<int>(size.width);
        layout.height = static_cast<int>(size.height);
    }
    return layout;
}

// Copies out of shared memory into picture->bytes, with the planes laid end to end. Each plane's
// offset and stride are recorded so that ScaleRawPicture can point FFmpeg at them.
bool CopyPicture(const CameraPicture& layout, const spa_buffer& buffer, CameraPicture* picture) {
    if (layout.width <= 0 || buffer.n_datas == 0 || buffer.datas == nullptr) {
        return false;
    }
    picture->pixelFormat = layout.pixelFormat;
    picture->colorRange = layout.colorRange;
    picture->colorSpace = layout.colorSpace;
    picture->width = layout.width;
    picture->height = layout.height;
    // A JPEG image is one block copied whole; planeCount 0 marks it for the decoder rather than
    // the scaler.
    if (layout.pixelFormat == AV_PIX_FMT_NONE) {
        Block jpeg;
        if (!ReadBlock(buffer.datas[0], &jpeg)) {
            return false;
        }
        picture->planeCount = 0;
        picture->bytes.assign(jpeg.start, jpeg.start + jpeg.size);
        return true;
    }
    // Some producers leave the stride at 0: then it follows from the format.
    int derived[4] = {};
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(layout.pixelFormat);
    int planeCount = av_pix_fmt_count_planes(layout.pixelFormat);
    if (descriptor == nullptr || planeCount <= 0 ||
        av_image_fill_linesizes(derived, layout.pixelFormat, layout.width) < 0) {
        return false;
    }
    picture->planeCount = planeCount;
    picture->bytes.clear();
    // Sizes in 64 bits: a producer's stride may be anything up to 2^31 - 1.
    uint64_t offsetInBlock = 0;
    for (int i = 0; i < planeCount; ++i) {
        // Planes come in blocks of their own, or one after another in a single block.
        bool ownBlock = buffer.n_datas > 1 && static_cast<uint32_t>(i) < buffer.n_datas;
        Block block;
        if (!ReadBlock(buffer.datas[ownBlock ? i : 0], &block)) {
            return false;
        }
        uint64_t stride = uint64_t(derived[i]);
        if (block.stride > 0) {
            // A single block's stride is the first plane's; the others scale with it.
            stride = ownBlock || i == 0
                         ? uint64_t(block.stride)
                         : uint64_t(derived[i]) * uint64_t(block.stride) / uint64_t(derived[0]);
        }
        // Planes 1 and 2 have their row count shifted down by the chroma factor and rounded up: a
        // height of 241 at 4:2:0 gives 121 rows.
        bool chroma = i == 1 || i == 2;
        uint64_t rows =
            chroma ? AV_CEIL_RSHIFT(layout.height, descriptor->log2_chroma_h) : layout.height;
        uint64_t offset = ownBlock ? 0 : offsetInBlock;
        uint64_t size = stride * rows;
        // Refuses a stride below the row's minimum, a stride that does not fit a linesize, a plane
        // past its block's end, or a total size whose offsets and padding would not fit in int.
        if (stride < uint64_t(derived[i]) || stride > INT_MAX || offset + size > block.size ||
            picture->bytes.size() + size + kScalerPadding > INT_MAX) {
            return false;
        }
        picture->planeOffsets[i] = static_cast<int>(picture->bytes.size());
        picture->strides[i] = static_cast<int>(stride);
        picture->bytes.insert(picture->bytes.end(), block.start + offset,
                              block.start + offset + size);
        // In a single block, the next plane is taken to begin right where this one ends.
        offsetInBlock = offset + size;
    }
    // What libswscale may read past the last plane.
    picture->bytes.resize(picture->bytes.size() + kScalerPadding);
    return true;
}

// Every new format replaces the layout; buffers that arrive after this are checked and copied by
// it.
void NewestPicture::Agree(const spa_pod& format) {
    agreed_ = true;
    layout_ = LayoutOfFormat(format);
}

// The copy goes into incoming_, so a refused buffer leaves newest_ and waiting_ as they were. A
// newer picture replaces one not yet taken, and the replaced picture's storage takes the next
// copy.
bool NewestPicture::Keep(const spa_buffer& buffer) {
    if (!CopyPicture(layout_, buffer, &incoming_)) {
        return false;
    }
    std::swap(incoming_, newest_);
    waiting_ = true;
    return true;
}

// Gives each kept picture at most once: false until Keep has succeeded again since the last take.
bool NewestPicture::Take(CameraPicture* picture) {
    if (!waiting_) {
        return false;
    }
    // Swapped, not copied: the caller's old buffer takes a later picture.
    std::swap(*picture, newest_);
    waiting_ = false;
    return true;
}

// raw only points into picture.bytes, so picture must stay unchanged until Scale returns.
bool ScaleRawPicture(const CameraPicture& picture, FrameScaler& scaler, AVFrame* raw,
                     unsigned char* frame) {
    // The planes as FFmpeg describes a picture, borrowed from the stream's copy; none left over
    // from a picture of more planes.
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        bool plane = i < picture.planeCount;
        raw->data[i] =
            plane ? const_cast<uint8_t*>(picture.bytes.data()) + picture.planeOffsets[i] : nullptr;
        raw->linesize[i] = plane ? picture.strides[i] : 0;
    }
    raw->format = picture.pixelFormat;
    raw->width = picture.width;
    raw->height = picture.height;
    raw->colorspace = picture.colorSpace;
    raw->color_range = picture.colorRange;
    return scaler.Scale(raw, frame);
}

}  // namespace morvala::drivers
