// A PipeWire camera's pictures without a daemon: whatever a producer may send, in any order,
// formats agreed, buffers of one or more blocks with any chunk, and takes, each taken raw
// picture converted to a frame. A block ends where its mapping would.
//
// Input: a series of steps, each chosen and described by fields from the end of the input
// (FuzzedDataProvider); a block's bytes come from the start.
#include <fuzzer/FuzzedDataProvider.h>
#include <spa/param/video/format-utils.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzzed_field.h"
#include "platform/drivers/camera.h"
#include "platform/drivers/camera_pipewire_picture.h"
#include "tests/guarded_bytes.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

using morvala::drivers::CameraPicture;
using morvala::fixtures::GuardedBytes;

constexpr uint32_t kSubtypes[] = {SPA_MEDIA_SUBTYPE_raw, SPA_MEDIA_SUBTYPE_mjpg,
                                  SPA_MEDIA_SUBTYPE_h264};
constexpr uint32_t kVideoFormats[] = {
    SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_UYVY, SPA_VIDEO_FORMAT_YVYU, SPA_VIDEO_FORMAT_NV12,
    SPA_VIDEO_FORMAT_NV21, SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_RGB,  SPA_VIDEO_FORMAT_BGR,
    SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_GRAY8,
    SPA_VIDEO_FORMAT_RGB16};

// A Format param as the daemon hands it on: a well-formed pod of whatever values.
std::vector<uint8_t> BuildFormat(FuzzedDataProvider& input, uint32_t* subtype) {
    std::vector<uint8_t> bytes(1024);
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes.data(), uint32_t(bytes.size()));
    *subtype = input.PickValueInArray(kSubtypes);
    uint32_t format = input.ConsumeBool() ? input.PickValueInArray(kVideoFormats)
                                          : input.ConsumeIntegral<uint32_t>();
    spa_rectangle size = SPA_RECTANGLE(FuzzedField(input, 1024), FuzzedField(input, 1024));
    uint32_t range = FuzzedField(input, 3);
    uint32_t matrix = FuzzedField(input, 8);
    spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_Format,
                               SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                               SPA_FORMAT_mediaSubtype, SPA_POD_Id(*subtype),
                               SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), SPA_FORMAT_VIDEO_size,
                               SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_colorRange,
                               SPA_POD_Id(range), SPA_FORMAT_VIDEO_colorMatrix, SPA_POD_Id(matrix));
    return bytes;
}

// One buffer of one to four blocks, each with a chunk of whatever values.
struct Buffer {
    std::vector<std::unique_ptr<GuardedBytes>> memory;
    std::vector<spa_chunk> chunks;
    std::vector<spa_data> datas;
    spa_buffer buffer{};

    explicit Buffer(FuzzedDataProvider& input) {
        size_t count = input.ConsumeIntegralInRange<size_t>(1, 4);
        chunks.resize(count);
        datas.resize(count);
        for (size_t i = 0; i < count; ++i) {
            // The block's length; as many of its bytes as given from the input, zeros after.
            size_t length = input.ConsumeIntegralInRange<size_t>(0, 1 << 22);
            chunks[i].offset = FuzzedField(input, 64);
            chunks[i].size = input.ConsumeBool() ? uint32_t(length) : FuzzedField(input, 1 << 22);
            chunks[i].stride = static_cast<int32_t>(FuzzedField(input, 8192));
            chunks[i].flags = input.ConsumeBool() ? SPA_CHUNK_FLAG_CORRUPTED : 0;
            size_t given = input.ConsumeIntegralInRange<size_t>(0, length);
            std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(given);
            memory.push_back(std::make_unique<GuardedBytes>(length));
            std::copy(bytes.begin(), bytes.end(), memory.back()->data());
            datas[i].type = SPA_DATA_MemPtr;
            datas[i].maxsize = uint32_t(length);
            datas[i].data = memory.back()->data();
            datas[i].chunk = &chunks[i];
        }
        buffer.n_datas = uint32_t(count);
        buffer.datas = datas.data();
    }
};

// A taken picture's planes, and the padding the scaler reads, lie within its bytes.
void CheckWhole(const CameraPicture& picture) {
    if (picture.pixelFormat == AV_PIX_FMT_NONE) {
        return;
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(picture.pixelFormat);
    int rows[4] = {picture.height, AV_CEIL_RSHIFT(picture.height, descriptor->log2_chroma_h),
                   AV_CEIL_RSHIFT(picture.height, descriptor->log2_chroma_h), picture.height};
    for (int i = 0; i < picture.planeCount; ++i) {
        size_t end = size_t(picture.planeOffsets[i]) + size_t(picture.strides[i]) * rows[i];
        if (end + morvala::drivers::kScalerPadding > picture.bytes.size()) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static morvala::drivers::FrameScaler* scaler = new morvala::drivers::FrameScaler;
    FuzzedDataProvider input(data, size);
    morvala::drivers::NewestPicture pictures;
    CameraPicture taken;
    AVFrame* raw = av_frame_alloc();
    std::vector<unsigned char> frame(morvala::drivers::kFrameBytes);
    uint32_t agreedSubtype = 0;
    uint32_t waitingSubtype = 0;  // of the format the waiting picture came in
    for (int step = 0; step < 16 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: {
                std::vector<uint8_t> format = BuildFormat(input, &agreedSubtype);
                pictures.Agree(*reinterpret_cast<const spa_pod*>(format.data()));
                break;
            }
            case 1: {
                Buffer buffer(input);
                if (pictures.Keep(buffer.buffer)) {
                    waitingSubtype = agreedSubtype;
                }
                break;
            }
            default:
                if (!pictures.Take(&taken)) {
                    break;
                }
                // Only a stream that agreed on MJPEG brings JPEG images.
                if (taken.pixelFormat == AV_PIX_FMT_NONE &&
                    waitingSubtype != SPA_MEDIA_SUBTYPE_mjpg) {
                    __builtin_trap();
                }
                CheckWhole(taken);
                if (taken.pixelFormat != AV_PIX_FMT_NONE) {
                    morvala::drivers::ScaleRawPicture(taken, *scaler, raw, frame.data());
                }
        }
    }
    av_frame_free(&raw);
    return 0;
}
