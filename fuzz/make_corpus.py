#!/usr/bin/env python3
"""Writes the structured harnesses' seeds, and a regression case for each fault they found, into
fuzz/corpus/ (the Motion-JPEG and file harnesses take whole files as they come).

Each harness reads its fields with libFuzzer's FuzzedDataProvider: numbers from the end of the
input, bytes from its start. Input below is written the same way, so that a case says in words
what it holds."""
import os
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

# FFmpeg 5.1's pixel formats as libavutil/pixfmt.h numbers them, and how many there are.
YUV420P, YUYV422, RGB24, PAL8, NV12, RGBA, XYZ12LE = 0, 1, 2, 11, 23, 26, 99
AV_PIX_FMT_NB = 206


class Input:
    """Builds one input as FuzzedDataProvider reads it."""

    def __init__(self):
        self.front = b""
        self.tail = []  # bytes in the order they are consumed from the end

    def integer(self, value, low, high):
        span = high - low
        size = 0
        while size < 8 and (span >> (8 * size)) > 0:
            size += 1
        offset = value - low
        assert 0 <= offset <= span
        self.tail += list(offset.to_bytes(size, "big")) if size else []

    def boolean(self, value):
        self.integer(1 if value else 0, 0, 255)

    def int32(self, value):
        self.integer(value, -(2**31), 2**31 - 1)

    def uint32(self, value):
        self.integer(value, 0, 2**32 - 1)

    def bytes(self, data):
        self.front += data

    def write(self, harness, name):
        folder = os.path.join(CORPUS, harness)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(self.front + bytes(reversed(self.tail)))


def planes(name, format, width, height, plane_count, turns=0, mirrored=False, space=2, full=0):
    case = Input()
    case.boolean(False)
    case.integer(format, 0, AV_PIX_FMT_NB - 1)
    case.integer(width, 1, 2048), case.integer(height, 1, 2048)
    for _ in range(plane_count):  # each plane's extra stride
        case.integer(0, 0, 64)
    case.boolean(mirrored), case.integer(turns, 0, 3), case.int32(space), case.int32(full)
    case.bytes(bytes(range(256)))
    case.write("frame_scaler", name)


def frame_scaler():
    packed = Input()
    packed.boolean(True)
    packed.integer(YUYV422, 0, AV_PIX_FMT_NB - 1)
    packed.int32(64), packed.int32(48), packed.int32(128)
    packed.bytes(bytes(range(256)) * 24)
    packed.write("frame_scaler", "seed-packed-yuyv-64x48")
    planes("seed-yuv420p-64x48-turned", YUV420P, 64, 48, 3, turns=1, mirrored=True, space=1)
    planes("seed-nv12-64x36-full-range", NV12, 64, 36, 2, full=2)
    planes("seed-pal8-16x16", PAL8, 16, 16, 1)
    planes("seed-rgba-32x24-turned-half", RGBA, 32, 24, 1, turns=2)
    # Packed RGB24 ending at a page's end: libswscale's readers read past the last pixel (at
    # 640 x 480 too, which is exactly 225 pages).
    case = Input()
    case.boolean(True)
    case.integer(RGB24, 0, AV_PIX_FMT_NB - 1)
    case.int32(32), case.int32(24), case.int32(32 * 3)
    case.bytes(bytes(range(256)) * (32 * 24 * 3 // 256) + bytes(32 * 24 * 3 % 256))
    case.write("frame_scaler", "packed-rgb24-32x24-to-the-last-byte")
    # XYZ12, cropped to 4:3 about its centre: converted across the whole stride from the moved
    # start, past the last row.
    case = Input()
    case.boolean(False)
    case.integer(XYZ12LE, 0, AV_PIX_FMT_NB - 1)
    case.integer(256, 1, 2048), case.integer(16, 1, 2048)
    case.integer(0, 0, 64)  # one plane's extra stride
    case.boolean(False), case.integer(0, 0, 3), case.int32(2), case.int32(0)
    case.bytes(b"\x00\x80" * 64)
    case.write("frame_scaler", "xyz12-256x16-cropped")
    # A colour matrix FFmpeg does not name, as an MPEG-2 file may declare.
    case = Input()
    case.boolean(False)
    case.integer(YUV420P, 0, AV_PIX_FMT_NB - 1)
    case.integer(16, 1, 2048), case.integer(16, 1, 2048)
    for _ in range(3):  # each plane's extra stride
        case.integer(0, 0, 64)
    case.boolean(False), case.integer(0, 0, 3), case.int32(176), case.int32(1)
    case.bytes(bytes(range(64)))
    case.write("frame_scaler", "colour-space-176")
    # A driver's width of 2^31 turned into a negative int.
    case = Input()
    case.boolean(True)
    case.integer(YUYV422, 0, AV_PIX_FMT_NB - 1)
    case.int32(-(2**31)), case.int32(480), case.int32(1280)
    case.bytes(bytes(4096))
    case.write("frame_scaler", "packed-width-minus-2-to-the-31")


# The V4L2 harness's formats, by their place in the source's list of direct formats, then
# Motion-JPEG after them.
V4L2_YUYV, V4L2_RGB24, V4L2_GREY, V4L2_MJPEG = 0, 6, 8, 12


def v4l2_frames():
    def case(name, format, width, height, bytes_per_line, buffer, near_length=True,
             from_length=0, bytes_used=0):
        c = Input()
        c.integer(format, 0, V4L2_MJPEG)
        for size in (width, height, bytes_per_line):
            if size <= 4096:
                c.boolean(True), c.integer(size, 0, 4096)
            else:
                c.boolean(False), c.uint32(size)
        c.boolean(near_length), c.integer(from_length, -64, 64), c.uint32(bytes_used)
        c.bytes(buffer)
        c.write("v4l2_frames", name)

    case("seed-yuyv-64x48", V4L2_YUYV, 64, 48, 128, bytes(range(256)) * 24)
    case("seed-grey-40x30", V4L2_GREY, 40, 30, 40, bytes(range(200)) * 6)
    with open(os.path.join(CORPUS, "mjpeg", "cam-320x240-444.jpg"), "rb") as jpeg:
        case("seed-mjpeg-320x240", V4L2_MJPEG, 320, 240, 0, jpeg.read())
    case("rgb24-32x24-to-the-last-byte", V4L2_RGB24, 32, 24, 32 * 3, bytes(32 * 24 * 3))
    # 16 bytes a row for 640 pixels of YUYV: the buffer holds 480 such rows.
    case("yuyv-640x480-at-16-bytes-a-row", V4L2_YUYV, 640, 480, 16, bytes(16 * 480))
    case("rgb24-width-2-to-the-31", V4L2_RGB24, 2**31, 1, 64, bytes(64))
    case("mjpeg-bytesused-beyond-the-buffer", V4L2_MJPEG, 1280, 720, 0,
         b"\xff\xd8" + bytes(60) + b"\xff\xd9", from_length=1)


SUBTYPE_RAW, SUBTYPE_MJPG = 0, 1
# PipeWire 0.3's numbers (spa/param/video/raw.h).
SPA = {"I420": 2, "YUY2": 4, "RGB": 15, "NV12": 23, "RGB16": 29}


def pipewire_picture():
    def agree(c, subtype, format, width, height):
        c.integer(0, 0, 2)
        c.integer(subtype, 0, 2)
        c.boolean(False), c.uint32(format)
        for size in (width, height):
            c.boolean(False), c.uint32(size)
        c.boolean(True), c.integer(0, 0, 3)
        c.boolean(True), c.integer(0, 0, 8)

    def keep(c, data, stride, corrupted=False, length=None):
        c.integer(1, 0, 2)
        c.integer(1, 1, 4)
        c.integer(length or len(data), 0, 1 << 22)
        c.boolean(True), c.integer(0, 0, 64)
        c.boolean(True)
        c.boolean(False), c.uint32(stride)
        c.boolean(corrupted)
        c.integer(len(data), 0, length or len(data))
        c.bytes(data)

    def take(c):
        c.integer(2, 0, 2)

    c = Input()
    agree(c, SUBTYPE_RAW, SPA["YUY2"], 32, 24)
    keep(c, bytes(range(256)) * 6, 64)
    take(c)
    c.write("pipewire_picture", "seed-yuy2-32x24")
    c = Input()
    agree(c, SUBTYPE_RAW, SPA["I420"], 32, 18)
    keep(c, bytes(range(256)) * 3 + bytes(96), 0)
    take(c)
    c.write("pipewire_picture", "seed-i420-32x18-stride-left-0")
    with open(os.path.join(CORPUS, "mjpeg", "cam-320x240-444.jpg"), "rb") as jpeg:
        c = Input()
        agree(c, SUBTYPE_MJPG, 0, 320, 240)
        keep(c, jpeg.read(), 0)
        take(c)
        c.write("pipewire_picture", "seed-mjpg-320x240")
    # YUY2 at one size, renegotiated to a larger one, then a damaged buffer, then a take.
    c = Input()
    agree(c, SUBTYPE_RAW, SPA["YUY2"], 16, 8)
    keep(c, bytes(16 * 8 * 2), 32)
    agree(c, SUBTYPE_RAW, SPA["YUY2"], 64, 32)
    keep(c, bytes(64 * 32 * 2), 128, corrupted=True)
    take(c)
    c.write("pipewire_picture", "renegotiated-then-damaged-before-a-take")
    # NV12 with a stride of a million: the chroma stride scaled by it overflowed an int.
    c = Input()
    agree(c, SUBTYPE_RAW, SPA["NV12"], 8192, 2)
    keep(c, bytes(64), 1000000, length=3000000)
    take(c)
    c.write("pipewire_picture", "nv12-8192x2-stride-a-million")
    # RGB copied to the byte: libswscale reads past it.
    c = Input()
    agree(c, SUBTYPE_RAW, SPA["RGB"], 32, 24)
    keep(c, bytes(32 * 24 * 3), 96)
    take(c)
    c.write("pipewire_picture", "rgb-32x24-to-the-last-byte")
    # A raw format never asked for: no JPEG image.
    c = Input()
    agree(c, SUBTYPE_RAW, SPA["RGB16"], 16, 8)
    keep(c, bytes(16 * 8 * 2), 32)
    take(c)
    c.write("pipewire_picture", "raw-format-not-asked-for")


if __name__ == "__main__":
    frame_scaler()
    v4l2_frames()
    pipewire_picture()
