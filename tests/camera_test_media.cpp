/*
 * Builds test media for the camera code with FFmpeg: single PNG and JPEG images returned as bytes,
 * and short clips written to files through libavformat muxers. Pictures are given as per-pixel
 * colour functions. They are painted into packed RGB frames, converted with swscale to the
 * encoder's pixel format where needed, and encoded. Every clip goes through WriteFrames, which
 * writes the header, sends and drains each frame, flushes and writes the trailer. Readback helpers
 * (nearest colour, pixel lookup in a bottom-up BGR buffer) and a fresh temporary folder per call
 * sit alongside, and the checked FFmpeg calls report through gtest rather than return codes.
 */
#include "tests/camera_test_media.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace morvala::fixtures {
namespace {

// Rows are addressed by linesize, not width * 3, because av_frame_get_buffer may pad each row. For
// BGR24 the channel index is reversed, so byte 0 takes rgb[2]; any other format copies the Rgb
// order unchanged. The caller owns and frees the returned frame.
AVFrame* MakeRgbFrame(int width, int height, AVPixelFormat format, const Picture& picture) {
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    bool blueFirst = format == AV_PIX_FMT_BGR24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb rgb = picture(x, y);
            unsigned char* pixel = frame->data[0] + y * frame->linesize[0] + x * 3;
            for (int channel = 0; channel < 3; ++channel) {
                pixel[channel] = rgb[blueFirst ? 2 - channel : channel];
            }
        }
    }
    return frame;
}

// Opens the encoder after configure has had its say.
AVCodecContext* OpenEncoder(const AVCodec* codec, int width, int height, AVPixelFormat format,
                            AVRational timeBase,
                            const std::function<void(AVCodecContext*)>& configure = {}) {
    // ASSERT_* only works in functions returning void, so a null codec is only flagged here and
    // the allocation below still runs.
    EXPECT_NE(codec, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = format;
    encoder->time_base = timeBase;
    // One tick of the time base is one frame, so {1, 25} gives a frame rate of 25.
    encoder->framerate = av_inv_q(timeBase);
    // configure runs after the defaults so it can override them, and before avcodec_open2, which
    // reads them.
    if (configure) {
        configure(encoder);
    }
    EXPECT_EQ(avcodec_open2(encoder, codec, nullptr), 0) << codec->name;
    return encoder;
}

AVCodecContext* OpenEncoder(AVCodecID id, int width, int height, AVPixelFormat format,
                            AVRational timeBase) {
    // Uses the default encoder for id, with no configure step.
    return OpenEncoder(avcodec_find_encoder(id), width, height, format, timeBase);
}

// Both sizes are the source's, so SWS_POINT makes this a pure pixel-format conversion with no
// resampling between neighbours. The caller frees the result.
AVFrame* ConvertedFrame(const AVFrame* source, AVPixelFormat format) {
    AVFrame* converted = av_frame_alloc();
    converted->format = format;
    converted->width = source->width;
    converted->height = source->height;
    SwsContext* scaler =
        sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format),
                       source->width, source->height, format, SWS_POINT, nullptr, nullptr, nullptr);
    EXPECT_GE(sws_scale_frame(scaler, converted, source), 0);
    sws_freeContext(scaler);
    return converted;
}

// Encodes one picture into one packet's bytes.
std::vector<unsigned char> EncodeOne(AVCodecContext* encoder, AVFrame* frame) {
    // A single send followed by a single receive suits image encoders such as PNG and MJPEG, which
    // return a packet for each frame straight away; an encoder that held the frame back would fail
    // the receive expectation.
    AVPacket* packet = av_packet_alloc();
    EXPECT_EQ(avcodec_send_frame(encoder, frame), 0);
    EXPECT_EQ(avcodec_receive_packet(encoder, packet), 0);
    // The bytes are copied out so the packet can be freed before returning.
    std::vector<unsigned char> bytes(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    return bytes;
}

// Writes the frames made by frameAt(0 .. count - 1) as a clip, with the encoder and stream as
// configure and decorate leave them, each lasting the number of frames lengths gives (1 where
// it gives none). The packet of the frame numbered brokenFrame is cut short.
void WriteFrames(const std::string& path, const char* muxer, const AVCodec* codec,
                 AVPixelFormat format, int width, int height, int framesPerSecond, int count,
                 const std::function<AVFrame*(int index)>& frameAt,
                 const std::function<void(AVCodecContext*)>& configure,
                 const std::function<void(AVStream*)>& decorate = {}, int brokenFrame = -1,
                 const std::vector<int>& lengths = {}) {
    AVFormatContext* output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, muxer, path.c_str()), 0) << muxer;
    // With a time base of 1/framesPerSecond, a pts counts frame ticks.
    AVCodecContext* encoder = OpenEncoder(codec, width, height, format, {1, framesPerSecond},
                                          [&](AVCodecContext* encoder) {
                                              // When the muxer sets AVFMT_GLOBALHEADER, codec
                                              // headers must go into extradata, so this flag is
                                              // set before the caller's configure runs and can
                                              // still be changed by it.
                                              if (output->oformat->flags & AVFMT_GLOBALHEADER) {
                                                  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
                                              }
                                              if (configure) {
                                                  configure(encoder);
                                              }
                                          });
    AVStream* stream = avformat_new_stream(output, nullptr);
    // Parameters are copied only after the encoder is open, so the stream also receives the
    // encoder's extradata.
    avcodec_parameters_from_context(stream->codecpar, encoder);
    // This stream time base is a request that avformat_write_header may change, which is why each
    // packet is rescaled before it is written.
    stream->time_base = encoder->time_base;
    // decorate runs before the header is written, so side data such as a display matrix reaches
    // the header.
    if (decorate) {
        decorate(stream);
    }
    ASSERT_GE(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(output, nullptr), 0);

    // Keyed by pts rather than output order, because with B-frames packets come out reordered.
    std::map<int64_t, int> lengthAt;  // by the picture's timestamp
    AVPacket* packet = av_packet_alloc();
    auto writePackets = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            // brokenFrame is compared against pts, which counts ticks, so it equals the frame
            // index only when every length is 1: with lengths {2, 3}, frame 1 has pts 2. The
            // default of -1 never matches, because timestamps start at 0.
            if (packet->pts == brokenFrame) {
                packet->size /= 2;
            }
            // Encoders give a frame's length at most; MP4 leaves a picture of no length out of
            // its edit list.
            packet->duration = lengthAt[packet->pts];
            // Converts pts, dts and duration from frame ticks to whatever stream time base the
            // muxer settled on.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(output, packet);
        }
    };
    // Each frame's pts is the sum of the lengths before it: lengths {1, 3, 1} give pts 0, 1 and 4,
    // so the second picture is shown for three ticks.
    int64_t timestamp = 0;
    for (int index = 0; index < count; ++index) {
        AVFrame* frame = frameAt(index);
        frame->pts = timestamp;
        // Indexes past the end of lengths, and an empty lengths, give 1.
        int length = size_t(index) < lengths.size() ? lengths[size_t(index)] : 1;
        lengthAt[timestamp] = length;
        timestamp += length;
        avcodec_send_frame(encoder, frame);
        // avcodec_send_frame does not take ownership of the frame, so it is freed here once sent.
        av_frame_free(&frame);
        // Draining after each send writes packets as soon as the encoder releases them.
        writePackets();
    }
    // A null frame flushes the encoder, and the drain that follows writes any packets it still
    // held, such as those delayed for B-frames.
    avcodec_send_frame(encoder, nullptr);
    writePackets();
    av_write_trailer(output);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    avio_closep(&output->pb);
    avformat_free_context(output);
}

}  // namespace

std::vector<unsigned char> EncodePng(int width, int height, const Picture& picture) {
    // A time base of {1, 1} is only nominal, since a single image is encoded.
    AVCodecContext* encoder = OpenEncoder(AV_CODEC_ID_PNG, width, height, AV_PIX_FMT_RGB24, {1, 1});
    AVFrame* frame = MakeRgbFrame(width, height, AV_PIX_FMT_RGB24, picture);
    std::vector<unsigned char> png = EncodeOne(encoder, frame);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    return png;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<unsigned char> EncodePngWithAlpha(int width, int height,
                                              const std::function<Rgba(int x, int y)>& picture) {
    // Same path as EncodePng, but with four channels copied straight in RGBA order and no channel
    // swap.
    AVCodecContext* encoder = OpenEncoder(AV_CODEC_ID_PNG, width, height, AV_PIX_FMT_RGBA, {1, 1});
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgba rgba = picture(x, y);
            std::copy(rgba.begin(), rgba.end(), frame->data[0] + y * frame->linesize[0] + x * 4);
        }
    }
    std::vector<unsigned char> png = EncodeOne(encoder, frame);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    return png;
}

std::vector<unsigned char> EncodeJpeg(int width, int height, const Picture& picture,
                                      int exifOrientation) {
    // YUVJ444P is full range with no chroma subsampling, so each pixel keeps its own chroma.
    AVCodecContext* encoder =
        OpenEncoder(AV_CODEC_ID_MJPEG, width, height, AV_PIX_FMT_YUVJ444P, {1, 1});
    AVFrame* rgb = MakeRgbFrame(width, height, AV_PIX_FMT_RGB24, picture);
    AVFrame* frame = ConvertedFrame(rgb, AV_PIX_FMT_YUVJ444P);
    std::vector<unsigned char> jpeg = EncodeOne(encoder, frame);
    av_frame_free(&frame);
    av_frame_free(&rgb);
    avcodec_free_context(&encoder);
    // An orientation of zero or less leaves the JPEG without an Exif segment.
    if (exifOrientation > 0) {
        // An APP1 segment right after the start of image: "Exif", then a big-endian TIFF
        // header and one directory holding the one tag, Orientation (0x0112), a SHORT.
        const unsigned char orientation = static_cast<unsigned char>(exifOrientation);
        const std::vector<unsigned char> exif = {
            0xFF, 0xE1, 0x00, 34,   'E',  'x',         'i',  'f',  0,    0,    'M',  'M',
            0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,        0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
            0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // Offset 2 is just past the two-byte start-of-image marker.
        jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    }
    return jpeg;
}

void WriteClip(const std::string& path, const ClipFormat& format, int framesPerSecond,
               const std::vector<Picture>& pictures, double rotationDegrees,
               const std::vector<int>& lengths) {
    const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
    ASSERT_NE(codec, nullptr) << format.encoder;
    // Takes the encoder's first listed pixel format, or yuv420p when the codec lists none.
    AVPixelFormat pixels = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    WriteFrames(
        path, format.muxer, codec, pixels, 320, 240, framesPerSecond, int(pictures.size()),
        [&](int index) {
            AVFrame* rgb = MakeRgbFrame(320, 240, AV_PIX_FMT_RGB24, pictures[size_t(index)]);
            AVFrame* frame = ConvertedFrame(rgb, pixels);
            av_frame_free(&rgb);
            return frame;
        },
        [&](AVCodecContext* encoder) {
            // keyframeInterval and bFrames come from format and set the GOP length and the B-frame
            // count.
            encoder->gop_size = format.keyframeInterval;
            encoder->max_b_frames = format.bFrames;
        },
        [&](AVStream* stream) {
            // The display matrix, nine int32 values as side data, is added only for a nonzero
            // angle.
            if (rotationDegrees != 0) {
                auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(
                    stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
                av_display_rotation_set(matrix, rotationDegrees);
            }
        },
        -1, lengths);
}

void WriteSolidClip(const std::string& path, int framesPerSecond, const std::vector<Rgb>& colours,
                    int brokenFrame) {
    // Raw BGR24 in NUT stores each frame's bytes as painted. With lengths empty, every pts equals
    // the frame index, so brokenFrame names a frame by its number.
    WriteFrames(
        path, "nut", avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO), AV_PIX_FMT_BGR24, 320, 240,
        framesPerSecond, int(colours.size()),
        [&](int index) {
            Rgb colour = colours[size_t(index)];
            return MakeRgbFrame(320, 240, AV_PIX_FMT_BGR24, [colour](int, int) { return colour; });
        },
        {}, {}, brokenFrame);
}

void WriteYuvPicture(const std::string& path, std::array<unsigned char, 3> yuv, AVColorSpace matrix,
                     AVColorRange range) {
    // Writes one lossless FFV1 frame in Matroska with each plane filled with its yuv value. matrix
    // and range are set on both the frame and the encoder, so the stream carries them as well.
    WriteFrames(
        path, "matroska", avcodec_find_encoder(AV_CODEC_ID_FFV1), AV_PIX_FMT_YUV444P, 64, 48, 25, 1,
        [&](int) {
            AVFrame* frame = av_frame_alloc();
            frame->format = AV_PIX_FMT_YUV444P;
            frame->width = 64;
            frame->height = 48;
            frame->colorspace = matrix;
            frame->color_range = range;
            av_frame_get_buffer(frame, 0);
            for (int plane = 0; plane < 3; ++plane) {
                for (int y = 0; y < 48; ++y) {
                    std::fill_n(frame->data[plane] + y * frame->linesize[plane], 64, yuv[plane]);
                }
            }
            return frame;
        },
        [&](AVCodecContext* encoder) {
            encoder->colorspace = matrix;
            encoder->color_range = range;
        });
}

Rgb Quadrants(int x, int y, int width, int height) {
    // The split uses integer halves: with width 320, x from 160 up is right. The quadrants are red
    // top-left, green top-right, blue bottom-left and white bottom-right.
    bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

int NearestColour(Rgb pixel, const std::vector<Rgb>& colours) {
    // Squared Euclidean distance; on a tie the earlier colour is kept, and an empty list returns
    // -1.
    int nearest = -1, nearestDistance = 0;
    for (size_t index = 0; index < colours.size(); ++index) {
        int distance = 0;
        for (int channel = 0; channel < 3; ++channel) {
            int difference = int(pixel[size_t(channel)]) - colours[index][size_t(channel)];
            distance += difference * difference;
        }
        if (nearest < 0 || distance < nearestDistance) {
            nearest = int(index);
            nearestDistance = distance;
        }
    }
    return nearest;
}

Rgb FramePixel(const std::vector<unsigned char>& frame, int x, int y) {
    // Expects 960-byte rows with row 239 stored first, as in a bottom-up BGR frame: y = 0 reads
    // from offset 239 * 960. Bytes are returned reordered as RGB.
    const unsigned char* pixel = &frame[(239 - y) * 960 + x * 3];
    return {pixel[2], pixel[1], pixel[0]};
}

std::string TemporaryPath(const std::string& name) {
    std::string folder = ::testing::TempDir() + "morvala-camera-XXXXXX";
    // mkdtemp replaces XXXXXX in place and creates the directory, so each call gets its own
    // folder.
    EXPECT_NE(mkdtemp(folder.data()), nullptr);
    return folder + "/" + name;
}

}  // namespace morvala::fixtures
