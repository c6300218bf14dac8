// The emulated webcam as the uvcvideo driver and videobuf2 present it: formats and sizes as
// the camera's descriptors list them, the nearest size chosen by overlap, memory-mapped buffers
// filled by the wall clock at the camera's rate (a frame with no buffer queued is lost), and
// a disconnect that leaves open descriptors dead (ENODEV, POLLERR | POLLHUP) and the node gone.
#include "tests/emulated_camera/device.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/emulated_camera/emulated_camera.h"
#include "tests/emulated_camera/pictures.h"

namespace emulated_camera {
namespace {

using Clock = std::chrono::steady_clock;

// A frame size in pixels, as a format offers it and as the camera is set to.
struct Size {
    int width;
    int height;
};

// One pixel format the camera lists: the description VIDIOC_ENUM_FMT reports, then its discrete
// sizes in the order VIDIOC_ENUM_FRAMESIZES gives them; the first size is the one PlugIn starts
// on.
struct FormatOffer {
    uint32_t fourcc;
    const char* description;
    std::vector<Size> sizes;
};

// Besides spacing the control-file reads, this is the longest slice PollWithDevice waits before it
// looks at the camera again.
constexpr auto kControlReadInterval = std::chrono::milliseconds(50);

// Frame intervals every size offers, fastest first.
constexpr v4l2_fract kIntervals[] = {{1, 30}, {1, 15}};

// A camera that mode= can pick: the card name VIDIOC_QUERYCAP reports, and its formats in the
// order VIDIOC_ENUM_FMT lists them. The first format is the one a plugged-in camera starts on, and
// the one S_FMT falls back to for a format it does not know.
struct Mode {
    const char* name;
    const char* card;
    std::vector<FormatOffer> formats;
};

// Built on the first call and kept for the life of the program, so the Mode pointers that Config
// holds stay valid; the first entry, yuyv640, is used when no mode= is given.
const std::vector<Mode>& Modes() {
    static const std::vector<Mode> modes = {
        {"yuyv640", "Emulated Webcam VGA", {{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {{640, 480}}}}},
        {"yuyv320", "Emulated Webcam QVGA", {{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {{320, 240}}}}},
        {"mjpeg720", "Emulated Webcam HD", {{V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {{1280, 720}}}}},
        {"laptop",
         "Emulated Integrated Camera",
         {{V4L2_PIX_FMT_MJPEG,
           "Motion-JPEG",
           {{1280, 720},
            {960, 540},
            {848, 480},
            {640, 480},
            {640, 360},
            {424, 240},
            {320, 180},
            {160, 120}}},
          {V4L2_PIX_FMT_YUYV,
           "YUYV 4:2:2",
           {{640, 480}, {640, 360}, {424, 240}, {320, 180}, {160, 120}}}}},
        {"bayer",
         "Emulated Raw Webcam",
         {{V4L2_PIX_FMT_SBGGR8, "8-bit Bayer BGBG/GRGR", {{640, 480}}}}},
    };
    return modes;
}

// What one configuration string asks for, as Parse fills it in; a field left at its default adds
// no fault.
struct Config {
    std::string devicePath;
    const Mode* mode = nullptr;
    std::string controlPath;
    // Every nth frame since stream-on is damaged, and 0 means none: with damaged-every=3, frames
    // 3, 6 and 9 are damaged.
    int damagedEvery = 0;
    // How a damaged frame shows: flagged with V4L2_BUF_FLAG_ERROR over garbled bytes, flagged over
    // the cut picture, or never delivered although it is still counted as made.
    enum class Damage { kFlagged, kShortFlagged, kDropped } damage = Damage::kFlagged;
    // The first frame after each stream-on is damaged as kFlagged, whatever damage says.
    bool firstDamaged = false;
    // When positive, the first frame comes this many milliseconds after stream-on instead of one
    // frame period after it.
    int slowFirstMs = 0;
    // Every nth frame of a compressed format that is not already damaged gets the cut picture,
    // with no error flag.
    int cutShortEvery = 0;
    uint32_t bytesPerLine = 0;  // what the driver says instead of its own, when not 0
    // When set, DQBUF reports an index of the buffer count plus 1000 instead of the buffer's own
    // index.
    bool wildIndex = false;
};

// One integer control: its V4L2 id, its name, its range and step, and its default value
// (standard).
struct Control {
    int32_t id;
    const char* name;
    int32_t minimum, maximum, step, standard;
};

// Kept in ascending id order, because QueryControl's next-control walk returns the first entry
// whose id is above the one asked for; Camera::controls holds their values at the same indices.
constexpr Control kControls[] = {
    {V4L2_CID_BRIGHTNESS, "Brightness", -64, 64, 1, 0},
    {V4L2_CID_CONTRAST, "Contrast", 0, 95, 1, 32},
    {V4L2_CID_SATURATION, "Saturation", 0, 100, 1, 64},
};

// One buffer's state, shaped like videobuf2's: queued means waiting for a frame, done means filled
// and waiting for DQBUF, and dequeued means the program has it and may queue it again. A new
// buffer starts dequeued, so QBUF accepts it at once.
struct Buffer {
    bool queued = false;
    bool done = false;
    bool dequeued = true;
    // The bytes used, flags, sequence number and timestamp of the last frame written into this
    // buffer; FillBuffer reports them only while the buffer is done or dequeued.
    uint32_t bytesUsed = 0;
    uint32_t flags = 0;
    uint32_t sequence = 0;
    timeval timestamp{};
};

// A descriptor that OpenDevice handed out: the generation it was opened on, which FdAlive
// compares, and whether O_NONBLOCK was given, which makes DQBUF return EAGAIN instead of waiting.
struct OpenFd {
    int generation;
    bool nonBlocking;
};

// Everything about the one camera, under the one lock.
struct Camera {
    // Every entry point that reads or changes a field takes this lock first. Dequeue and
    // PollWithDevice give it up while they sleep, so other threads can make calls in the meantime.
    std::recursive_mutex lock;
    Config config;
    // Set by Configure; until then IsDevicePath matches no path and the control file is never
    // read.
    bool configured = false;
    bool plugged = false;
    // While silent the stream goes on and the frame clock still moves, but no frame is made, so
    // DQBUF and poll only wait.
    bool silent = false;
    int generation = 0;  // a replug makes a new device; descriptors of the old one are dead
    // Every descriptor OpenDevice returned that CloseDevice has not yet forgotten, dead ones of an
    // earlier generation included, so they are still known as the device's.
    std::map<int, OpenFd> fds;

    // The format, size and interval that S_FMT and S_PARM set; PlugIn puts them back to the first
    // format's first size and the fastest interval.
    uint32_t fourcc = 0;
    Size size{};
    v4l2_fract interval = kIntervals[0];
    // The current value of each entry of kControls, at the same index.
    int32_t controls[sizeof kControls / sizeof kControls[0]] = {};
    std::map<std::string, Pictures> pictures;  // by format and size, made once

    int owner = -1;  // the descriptor that asked for the buffers, as videobuf2 keeps it
    // A memfd that holds every buffer back to back, or -1 when there are no buffers.
    int memory = -1;
    // The ImageSize of the format when the buffers were requested: each buffer's reported length,
    // and the limit on the bytes copied into one.
    size_t bufferLength = 0;
    size_t bufferStride = 0;  // page-aligned: the mmap offset of buffer i is i * stride
    // This process's own mapping of the whole memfd, into which ProduceFrame writes; the program
    // maps the same memory one slot at a time through MapDevice.
    uint8_t* bufferBytes = nullptr;
    std::vector<Buffer> buffers;
    // Buffer indices the program has queued, in the order frames will fill them.
    std::deque<int> queued;
    // Buffer indices that hold a frame and wait for DQBUF, oldest first.
    std::deque<int> done;

    bool streaming = false;
    // When the next frame is due. CatchUp makes one frame for each period up to now, so a late
    // call makes every overdue frame at once, each stamped with its own due time.
    Clock::time_point nextFrameAt;
    // Frames that came due while the camera was not silent, including those lost for want of a
    // buffer; damaged-every and cut-short-every count on this number.
    uint64_t framesSinceStreamOn = 0;
    uint64_t framesMade = 0;  // since it was configured
    // The sequence number of the next frame; frames lost for want of a buffer use one up too, so
    // the program sees the gap.
    uint32_t sequence = 0;

    // The format and size at the last fresh STREAMON, kept for emulated_camera_streamed_format;
    // the fourcc is 0 until a stream has started since configuring.
    uint32_t streamedFourcc = 0;
    Size streamedSize{};
    // When the control file was last read.
    Clock::time_point controlReadAt;
};

// The one camera that every descriptor shares, made on its first use.
Camera& TheCamera() {
    static Camera* camera = new Camera;  // never destroyed: interposers run until the very end
    return *camera;
}

// Set by the first OpenDevice and never cleared, so IsDeviceFd can answer no without taking the
// lock in a process that has never opened the device.
std::atomic<bool> anyFdOpen{false};

// Only Motion-JPEG counts as compressed: it alone gets the compressed flag in ENUM_FMT, the w * h
// * 2 buffer size and the cut-short frames.
bool Compressed(uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_MJPEG;
}

// Row length for the raw formats the modes offer: two bytes a pixel for YUYV, so 640 wide gives
// 1280, and one byte for 8-bit Bayer; 0 for any other format, MJPEG included.
uint32_t BytesPerLine(uint32_t fourcc, int width) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
            return width * 2;
        case V4L2_PIX_FMT_SBGGR8:
            return width;
        default:
            return 0;
    }
}

// For example, 320x240 YUYV is 640 * 240 = 153600 bytes, and 1280x720 MJPEG is 1280 * 720 * 2 =
// 1843200 bytes.
uint32_t ImageSize(uint32_t fourcc, Size size) {
    // uvcvideo takes a compressed frame's largest size from the camera; cameras say w * h * 2.
    return Compressed(fourcc) ? size.width * size.height * 2
                              : BytesPerLine(fourcc, size.width) * size.height;
}

// The current mode's offer for fourcc, or null when the mode has no such format; it needs a
// configured camera, since mode is null before Configure.
const FormatOffer* FindFormat(const Camera& camera, uint32_t fourcc) {
    for (const FormatOffer& offer : camera.config.mode->formats) {
        if (offer.fourcc == fourcc) {
            return &offer;
        }
    }
    return nullptr;
}

// uvcvideo's choice: the offered size whose area differs least from the overlap with the asked.
Size NearestSize(const FormatOffer& offer, uint32_t width, uint32_t height) {
    Size best = offer.sizes.front();
    uint64_t bestDistance = UINT64_MAX;
    for (Size size : offer.sizes) {
        uint64_t overlap = static_cast<uint64_t>(std::min<uint32_t>(size.width, width)) *
                           std::min<uint32_t>(size.height, height);
        // The distance is the area the two rectangles do not share, counted in 64 bits. Asked
        // 800x600 in laptop YUYV: 640x480 gives 307200 + 480000 - 2 * 307200 = 172800, and 640x360
        // gives 230400 + 480000 - 2 * 230400 = 249600, so 640x480 is chosen.
        uint64_t distance = static_cast<uint64_t>(size.width) * size.height +
                            static_cast<uint64_t>(width) * height - 2 * overlap;
        // A strict comparison, so on a tie the size listed earlier is kept.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = size;
        }
    }
    return best;
}

// Rewrites the whole v4l2_pix_format for a progressive sRGB frame; every field it does not set is
// zero.
void Describe(uint32_t fourcc, Size size, v4l2_pix_format* pix) {
    std::memset(pix, 0, sizeof *pix);
    pix->width = size.width;
    pix->height = size.height;
    pix->pixelformat = fourcc;
    pix->field = V4L2_FIELD_NONE;
    pix->bytesperline = BytesPerLine(fourcc, size.width);
    pix->sizeimage = ImageSize(fourcc, size);
    pix->colorspace = V4L2_COLORSPACE_SRGB;
}

// A loopback device says whatever bytes a row the program feeding it tells it.
void SayBytesPerLine(const Camera& camera, v4l2_pix_format* pix) {
    // Only a nonzero bytes-per-line= overrides the row length. It changes what G_FMT, TRY_FMT and
    // S_FMT report, but not ImageSize or the buffers.
    if (camera.config.bytesPerLine != 0) {
        pix->bytesperline = camera.config.bytesPerLine;
    }
}

// Reads the control file: what the test wants the camera to be now.
void FollowControlFile(Camera& camera);

// Undoes RequestBuffers and stops streaming: it unmaps this process's view, closes the memfd,
// drops every buffer and both queues, and gives up ownership. With nothing allocated it only
// resets these fields; mappings the program made itself are not undone here.
void ReleaseBuffers(Camera& camera) {
    if (camera.bufferBytes != nullptr) {
        munmap(camera.bufferBytes, camera.bufferStride * camera.buffers.size());
    }
    if (camera.memory >= 0) {
        Real().close(camera.memory);
    }
    camera.bufferBytes = nullptr;
    camera.memory = -1;
    camera.buffers.clear();
    camera.queued.clear();
    camera.done.clear();
    camera.streaming = false;
    camera.owner = -1;
}

// Starts a new generation, so every descriptor opened before is dead, and sets the camera back to
// its first format, first size, fastest interval and default controls. Each caller reaches it
// while unplugged, with no buffers left.
void PlugIn(Camera& camera) {
    ++camera.generation;
    camera.plugged = true;
    const FormatOffer& first = camera.config.mode->formats.front();
    camera.fourcc = first.fourcc;
    camera.size = first.sizes.front();
    camera.interval = kIntervals[0];
    for (size_t i = 0; i < sizeof kControls / sizeof kControls[0]; ++i) {
        camera.controls[i] = kControls[i].standard;
    }
}

// The generation stays as it is: old descriptors die because plugged is false, and they stay dead
// after PlugIn because PlugIn moves the generation on.
void Unplug(Camera& camera) {
    camera.plugged = false;
    ReleaseBuffers(camera);
}

// A descriptor is alive only if OpenDevice opened it, the camera is plugged in now, and it was
// opened on the current generation. One from before an unplug stays dead even after the camera
// comes back, until it is closed.
bool FdAlive(const Camera& camera, int fd) {
    auto found = camera.fds.find(fd);
    return found != camera.fds.end() && camera.plugged &&
           found->second.generation == camera.generation;
}

// The key joins the fourcc as a decimal number with the size. MakePictures runs only once for each
// key, and the std::map keeps the returned reference valid as more entries are added.
const Pictures& PicturesFor(Camera& camera) {
    std::string key = std::to_string(camera.fourcc) + ":" + std::to_string(camera.size.width) +
                      "x" + std::to_string(camera.size.height);
    auto found = camera.pictures.find(key);
    if (found == camera.pictures.end()) {
        found =
            camera.pictures
                .emplace(key, MakePictures(camera.fourcc, camera.size.width, camera.size.height))
                .first;
    }
    return found->second;
}

// For {1, 30} this is 1000000 / 30 = 33333 microseconds; integer division drops the remainder.
Clock::duration FramePeriod(const Camera& camera) {
    return std::chrono::microseconds(1000000LL * camera.interval.numerator /
                                     camera.interval.denominator);
}

// Makes the frame due at the time at: it numbers the frame, decides whether it is damaged or cut
// short, and fills the oldest queued buffer. For MJPEG with damaged-every=4 and cut-short-every=3,
// frame 3 is cut short without a flag, frame 4 is damaged, and frame 12 is only damaged.
void ProduceFrame(Camera& camera, Clock::time_point at) {
    uint64_t frame = ++camera.framesSinceStreamOn;
    uint32_t sequence = camera.sequence++;
    const Config& config = camera.config;
    // A first frame damaged this way is always kFlagged, so even with damaged-as=drop it still
    // arrives, flagged.
    bool firstDamaged = config.firstDamaged && frame == 1;
    bool damaged = firstDamaged || (config.damagedEvery > 0 && frame % config.damagedEvery == 0);
    Config::Damage damage = firstDamaged ? Config::Damage::kFlagged : config.damage;
    bool cutShort = !damaged && Compressed(camera.fourcc) && config.cutShortEvery > 0 &&
                    frame % config.cutShortEvery == 0;
    if (camera.queued.empty()) {
        return;  // no buffer to fill: lost to the taker's pace, so not counted as made
    }
    // Counted before the drop test, so a dropped damaged frame is counted as made but never
    // delivered, and its buffer stays at the front of queued for the next frame.
    ++camera.framesMade;
    if (damaged && damage == Config::Damage::kDropped) {
        return;  // dropped by the driver
    }
    int index = camera.queued.front();
    camera.queued.pop_front();
    const Pictures& pictures = PicturesFor(camera);
    bool cut = cutShort || (damaged && damage == Config::Damage::kShortFlagged);
    // A cut frame gets the cut bytes; otherwise a damaged frame gets the garbled bytes and a good
    // one the good bytes. A kShortFlagged frame therefore gets the cut bytes together with the
    // error flag.
    const std::vector<uint8_t>& bytes =
        cut ? pictures.cut : (damaged ? pictures.garbled : pictures.good);
    // No more than the buffer holds is copied, and bytesUsed records what was copied.
    size_t length = std::min(bytes.size(), camera.bufferLength);
    std::memcpy(camera.bufferBytes + index * camera.bufferStride, bytes.data(), length);
    Buffer& buffer = camera.buffers[index];
    buffer.queued = false;
    buffer.done = true;
    buffer.bytesUsed = length;
    // The monotonic and start-of-exposure flags go on every frame; the error flag goes on damaged
    // frames only, whether kFlagged or kShortFlagged.
    buffer.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE |
                   (damaged ? V4L2_BUF_FLAG_ERROR : 0);
    buffer.sequence = sequence;
    // The timestamp is the frame's due time on steady_clock, not the moment it was made, split
    // into seconds and microseconds.
    auto sinceBoot = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
    buffer.timestamp.tv_sec = sinceBoot.count() / 1000000;
    buffer.timestamp.tv_usec = sinceBoot.count() % 1000000;
    camera.done.push_back(index);
}

// Sends every frame due by now; a silent camera sends none.
void CatchUp(Camera& camera) {
    // The control file comes first, so an unplug or silence it asks for takes effect before any
    // frame is made; an unplug also stops streaming through ReleaseBuffers.
    FollowControlFile(camera);
    if (!camera.streaming) {
        return;
    }
    Clock::time_point now = Clock::now();
    Clock::duration period = FramePeriod(camera);
    // Silence still moves nextFrameAt past now, so when it ends frames go on from the present
    // instead of arriving in a burst of every missed one; the silent frames are neither counted
    // nor numbered.
    if (camera.silent) {
        while (camera.nextFrameAt <= now) {
            camera.nextFrameAt += period;
        }
        return;
    }
    // Each overdue frame is made in order, with its own due time. After a gap of about 100 ms at
    // 30 a second, about three frames come at once; they fill up to three queued buffers and any
    // frame beyond those is lost.
    while (camera.nextFrameAt <= now) {
        ProduceFrame(camera, camera.nextFrameAt);
        camera.nextFrameAt += period;
    }
}

// Rewrites the whole v4l2_buffer for buffer index, keeping only the type the caller gave.
void FillBuffer(const Camera& camera, int index, v4l2_buffer* buffer) {
    const Buffer& state = camera.buffers[index];
    uint32_t type = buffer->type;
    std::memset(buffer, 0, sizeof *buffer);
    buffer->index = index;
    buffer->type = type;
    buffer->memory = V4L2_MEMORY_MMAP;
    buffer->length = camera.bufferLength;
    buffer->m.offset = index * camera.bufferStride;
    buffer->field = V4L2_FIELD_NONE;
    buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE |
                    (state.queued ? V4L2_BUF_FLAG_QUEUED : 0) |
                    (state.done ? V4L2_BUF_FLAG_DONE : 0);
    // Frame details are reported only while a frame is in the buffer or the program has it; a
    // buffer that is only queued reports no bytes used.
    if (state.done || state.dequeued) {
        buffer->bytesused = state.bytesUsed;
        buffer->flags |= state.flags;
        buffer->sequence = state.sequence;
        buffer->timestamp = state.timestamp;
    }
}

// Allocates up to 32 buffers as one memfd of page-aligned slots and makes fd their owner; it
// returns 0 or a negative errno.
int RequestBuffers(Camera& camera, int fd, v4l2_requestbuffers* request) {
    if (request->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request->memory != V4L2_MEMORY_MMAP) {
        return -EINVAL;
    }
    // Another descriptor's buffers, or a running stream, refuse this request with EBUSY. The owner
    // may ask again, and the old buffers are freed first.
    if (camera.owner != -1 && camera.owner != fd) {
        return -EBUSY;
    }
    if (camera.streaming) {
        return -EBUSY;
    }
    ReleaseBuffers(camera);
    request->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    // A count of 0 only frees the buffers and leaves no owner, so another descriptor may ask next.
    if (request->count == 0) {
        return 0;
    }
    unsigned count = std::min(request->count, 32u);
    size_t page = sysconf(_SC_PAGESIZE);
    camera.bufferLength = ImageSize(camera.fourcc, camera.size);
    // The stride rounds the length up to whole pages: a 153600-byte 320x240 YUYV buffer with
    // 4096-byte pages takes 38 pages, that is 155648 bytes.
    camera.bufferStride = (camera.bufferLength + page - 1) / page * page;
    camera.memory = memfd_create("emulated-camera", MFD_CLOEXEC);
    // On any failure whatever was made is freed and ENOMEM is returned, leaving no buffers and no
    // owner.
    if (camera.memory < 0 || ftruncate(camera.memory, camera.bufferStride * count) < 0) {
        ReleaseBuffers(camera);
        return -ENOMEM;
    }
    void* bytes = Real().mmap(nullptr, camera.bufferStride * count, PROT_READ | PROT_WRITE,
                              MAP_SHARED, camera.memory, 0);
    if (bytes == MAP_FAILED) {
        ReleaseBuffers(camera);
        return -ENOMEM;
    }
    camera.bufferBytes = static_cast<uint8_t*>(bytes);
    camera.buffers.assign(count, Buffer{});
    camera.owner = fd;
    request->count = count;
    return 0;
}

// Waits for a done buffer unless the descriptor is non-blocking, making due frames on each round
// and sleeping 2 ms at a time with the lock released.
int Dequeue(Camera& camera, int fd, v4l2_buffer* buffer,
            std::unique_lock<std::recursive_mutex>& held) {
    for (;;) {
        // Checked again on every round, because another thread may unplug the camera or stop the
        // stream while the lock is released: an unplug gives ENODEV, a stopped stream EINVAL.
        if (!FdAlive(camera, fd)) {
            return -ENODEV;
        }
        if (!camera.streaming) {
            return -EINVAL;
        }
        CatchUp(camera);
        if (!camera.done.empty()) {
            break;
        }
        // FdAlive has just found fd, so operator[] does not add an entry here.
        if (camera.fds[fd].nonBlocking) {
            return -EAGAIN;
        }
        held.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        held.lock();
    }
    int index = camera.done.front();
    camera.done.pop_front();
    // The buffer passes from done to dequeued, and the program has it until it queues it again.
    camera.buffers[index].done = false;
    camera.buffers[index].dequeued = true;
    FillBuffer(camera, index, buffer);
    // The buffer is still dequeued under its own index; only the index reported to the caller is
    // out of range.
    if (camera.config.wildIndex) {
        buffer->index = static_cast<uint32_t>(camera.buffers.size()) + 1000;
    }
    return 0;
}

// With V4L2_CTRL_FLAG_NEXT_CTRL, this returns the first control whose id is above the given one;
// without it, the exact id. Both flags are masked off the id first. A walk that starts from the
// flag alone gives Brightness, then Contrast, then Saturation, and then EINVAL.
int QueryControl(v4l2_queryctrl* query) {
    bool next = query->id & V4L2_CTRL_FLAG_NEXT_CTRL;
    uint32_t id = query->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    for (const Control& control : kControls) {
        if (next ? static_cast<uint32_t>(control.id) > id
                 : static_cast<uint32_t>(control.id) == id) {
            std::memset(query, 0, sizeof *query);
            query->id = control.id;
            query->type = V4L2_CTRL_TYPE_INTEGER;
            std::snprintf(reinterpret_cast<char*>(query->name), sizeof query->name, "%s",
                          control.name);
            query->minimum = control.minimum;
            query->maximum = control.maximum;
            query->step = control.step;
            query->default_value = control.standard;
            return 0;
        }
    }
    return -EINVAL;
}

// Answers one request on a live descriptor, with the lock held and due frames made; it returns 0
// or a negative errno, and ENOTTY for any request not handled here.
int Ioctl(Camera& camera, int fd, unsigned long request, void* argument,
          std::unique_lock<std::recursive_mutex>& held) {
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* capability = static_cast<v4l2_capability*>(argument);
            std::memset(capability, 0, sizeof *capability);
            std::snprintf(reinterpret_cast<char*>(capability->driver), sizeof capability->driver,
                          "uvcvideo");
            std::snprintf(reinterpret_cast<char*>(capability->card), sizeof capability->card, "%s",
                          camera.config.mode->card);
            std::snprintf(reinterpret_cast<char*>(capability->bus_info),
                          sizeof capability->bus_info, "usb-0000:00:14.0-1");
            capability->version = (6 << 16) | (14 << 8);
            capability->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            capability->capabilities =
                capability->device_caps | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            const std::vector<FormatOffer>& formats = camera.config.mode->formats;
            // An index past the mode's formats ends the enumeration with EINVAL.
            if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE ||
                description->index >= formats.size()) {
                return -EINVAL;
            }
            const FormatOffer& offer = formats[description->index];
            uint32_t index = description->index;
            // The struct is cleared, and then index and type are put back as the caller sent them.
            std::memset(description, 0, sizeof *description);
            description->index = index;
            description->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            description->flags = Compressed(offer.fourcc) ? V4L2_FMT_FLAG_COMPRESSED : 0;
            std::snprintf(reinterpret_cast<char*>(description->description),
                          sizeof description->description, "%s", offer.description);
            description->pixelformat = offer.fourcc;
            return 0;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
                return -EINVAL;
            }
            // G_FMT reports the current format and ignores the fields sent in.
            if (request == VIDIOC_G_FMT) {
                Describe(camera.fourcc, camera.size, &format->fmt.pix);
                SayBytesPerLine(camera, &format->fmt.pix);
                return 0;
            }
            // A format the camera does not have becomes its first: no error, as uvcvideo does.
            const FormatOffer* offer = FindFormat(camera, format->fmt.pix.pixelformat);
            if (offer == nullptr) {
                offer = &camera.config.mode->formats.front();
            }
            Size size = NearestSize(*offer, format->fmt.pix.width, format->fmt.pix.height);
            Describe(offer->fourcc, size, &format->fmt.pix);
            SayBytesPerLine(camera, &format->fmt.pix);
            // TRY_FMT stops after reporting. S_FMT also adopts the format, but it refuses with
            // EBUSY while buffers exist or the camera streams; even then the struct has already
            // been rewritten with what would have been chosen.
            if (request == VIDIOC_S_FMT) {
                if (!camera.buffers.empty() || camera.streaming) {
                    return -EBUSY;
                }
                camera.fourcc = offer->fourcc;
                camera.size = size;
            }
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* sizes = static_cast<v4l2_frmsizeenum*>(argument);
            const FormatOffer* offer = FindFormat(camera, sizes->pixel_format);
            // An unknown fourcc, or an index past its sizes, gives EINVAL and ends the
            // enumeration.
            if (offer == nullptr || sizes->index >= offer->sizes.size()) {
                return -EINVAL;
            }
            sizes->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            sizes->discrete.width = offer->sizes[sizes->index].width;
            sizes->discrete.height = offer->sizes[sizes->index].height;
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* intervals = static_cast<v4l2_frmivalenum*>(argument);
            const FormatOffer* offer = FindFormat(camera, intervals->pixel_format);
            // Intervals exist only for an offered format at one of its exact sizes, and each such
            // size has both entries of kIntervals.
            bool sizeOffered =
                offer != nullptr &&
                std::any_of(offer->sizes.begin(), offer->sizes.end(), [&](Size size) {
                    return static_cast<uint32_t>(size.width) == intervals->width &&
                           static_cast<uint32_t>(size.height) == intervals->height;
                });
            if (!sizeOffered || intervals->index >= std::size(kIntervals)) {
                return -EINVAL;
            }
            intervals->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            intervals->discrete = kIntervals[intervals->index];
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            if (parameters->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
                return -EINVAL;
            }
            if (request == VIDIOC_S_PARM) {
                // The interval cannot change while the camera streams; G_PARM is answered at any
                // time.
                if (camera.streaming) {
                    return -EBUSY;
                }
                // The nearest interval offered, compared as frames a second.
                const v4l2_fract asked = parameters->parm.capture.timeperframe;
                // A zero numerator counts as an endless rate, so the fastest interval is chosen.
                double askedRate =
                    asked.numerator == 0 ? 1e9 : double(asked.denominator) / asked.numerator;
                // Asking {1, 20} means 20 a second: 30 is 10 away and 15 is 5 away, so {1, 15} is
                // chosen. At 22.5 both are 7.5 away, and the earlier, faster one stays.
                camera.interval = kIntervals[0];
                for (v4l2_fract interval : kIntervals) {
                    double rate = double(interval.denominator) / interval.numerator;
                    double best = double(camera.interval.denominator) / camera.interval.numerator;
                    if (std::abs(rate - askedRate) < std::abs(best - askedRate)) {
                        camera.interval = interval;
                    }
                }
            }
            // Both requests answer with the interval now in use.
            std::memset(&parameters->parm, 0, sizeof parameters->parm);
            parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parameters->parm.capture.timeperframe = camera.interval;
            return 0;
        }
        case VIDIOC_ENUMINPUT: {
            auto* input = static_cast<v4l2_input*>(argument);
            // The camera has only input 0.
            if (input->index != 0) {
                return -EINVAL;
            }
            std::memset(input, 0, sizeof *input);
            std::snprintf(reinterpret_cast<char*>(input->name), sizeof input->name, "Camera 1");
            input->type = V4L2_INPUT_TYPE_CAMERA;
            return 0;
        }
        case VIDIOC_G_INPUT:
            *static_cast<int*>(argument) = 0;
            return 0;
        case VIDIOC_S_INPUT:
            return *static_cast<int*>(argument) == 0 ? 0 : -EINVAL;
        case VIDIOC_QUERYCTRL:
            return QueryControl(static_cast<v4l2_queryctrl*>(argument));
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* value = static_cast<v4l2_control*>(argument);
            for (size_t i = 0; i < std::size(kControls); ++i) {
                if (static_cast<uint32_t>(kControls[i].id) != value->id) {
                    continue;
                }
                if (request == VIDIOC_G_CTRL) {
                    value->value = camera.controls[i];
                } else {
                    // S_CTRL clamps to the range instead of refusing: asking 100 for Brightness
                    // sets 64.
                    camera.controls[i] =
                        std::clamp(value->value, kControls[i].minimum, kControls[i].maximum);
                }
                return 0;
            }
            return -EINVAL;
        }
        case VIDIOC_REQBUFS:
            return RequestBuffers(camera, fd, static_cast<v4l2_requestbuffers*>(argument));
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_DQBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            // QUERYBUF needs only the capture type; QBUF and DQBUF also need MMAP memory.
            if (buffer->type != V4L2_BUF_TYPE_VIDEO_CAPTURE ||
                (request != VIDIOC_QUERYBUF && buffer->memory != V4L2_MEMORY_MMAP)) {
                return -EINVAL;
            }
            // Only the owner of the buffers may queue or dequeue; with no buffers at all the
            // answer is EINVAL, and with another owner EBUSY. QUERYBUF may come from any
            // descriptor.
            if (request != VIDIOC_QUERYBUF && camera.owner != fd) {
                return camera.owner == -1 ? -EINVAL : -EBUSY;
            }
            if (request == VIDIOC_DQBUF) {
                return Dequeue(camera, fd, buffer, held);
            }
            // DQBUF has already been handled above, since it chooses its buffer itself; the other
            // two need an index that names an existing buffer.
            if (buffer->index >= camera.buffers.size()) {
                return -EINVAL;
            }
            int index = buffer->index;
            if (request == VIDIOC_QBUF) {
                Buffer& state = camera.buffers[index];
                // Only a buffer the program has may be queued; queuing one that is already queued
                // or done gives EINVAL.
                if (!state.dequeued) {
                    return -EINVAL;
                }
                state.dequeued = false;
                state.queued = true;
                camera.queued.push_back(index);
            }
            // QBUF and QUERYBUF both answer with the buffer's state after the call.
            FillBuffer(camera, index, buffer);
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
                return -EINVAL;
            }
            // As with QBUF, only the owner may start or stop streaming.
            if (camera.owner != fd) {
                return camera.owner == -1 ? -EINVAL : -EBUSY;
            }
            if (request == VIDIOC_STREAMOFF) {
                // Every buffer comes back to the program, neither queued nor done.
                camera.streaming = false;
                camera.queued.clear();
                camera.done.clear();
                // Resetting each Buffer also clears its frame details and marks it dequeued, so
                // every buffer can be queued again.
                for (Buffer& buffer : camera.buffers) {
                    buffer = Buffer{};
                }
                return 0;
            }
            // A second STREAMON while streaming changes nothing. A fresh one restarts the frame
            // and sequence counts and sets frame one a period from now, or slow-first-ms from now;
            // buffers queued before it stay queued and take the first frames.
            if (!camera.streaming) {
                camera.streaming = true;
                camera.framesSinceStreamOn = 0;
                camera.sequence = 0;
                camera.nextFrameAt =
                    Clock::now() + (camera.config.slowFirstMs > 0
                                        ? std::chrono::milliseconds(camera.config.slowFirstMs)
                                        : FramePeriod(camera));
                camera.streamedFourcc = camera.fourcc;
                camera.streamedSize = camera.size;
            }
            return 0;
        }
        default:
            return -ENOTTY;
    }
}

// Splits text on spaces, commas and newlines and drops empty words: "mode=laptop, control=/tmp/c"
// gives two words.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* at = text;; ++at) {
        if (*at == '\0' || *at == ' ' || *at == ',' || *at == '\n') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (*at == '\0') {
                return words;
            }
        } else {
            word += *at;
        }
    }
}

// Starts from the default mode and path, then applies each key=value word in turn, so a later word
// overrides an earlier one. An unknown key, an unknown mode, or a damaged-as value other than
// flag, short or drop fails the whole string. first-damaged and wild-index ignore any value, and
// atoi turns a value that is not a number into 0.
bool Parse(const char* text, Config* config) {
    config->mode = &Modes().front();
    config->devicePath = "/dev/video0";
    for (const std::string& word : Words(text)) {
        size_t equals = word.find('=');
        std::string key = word.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        if (key == "device") {
            config->devicePath = value;
        } else if (key == "mode") {
            auto mode = std::find_if(Modes().begin(), Modes().end(),
                                     [&](const Mode& known) { return value == known.name; });
            if (mode == Modes().end()) {
                return false;
            }
            config->mode = &*mode;
        } else if (key == "control") {
            config->controlPath = value;
        } else if (key == "damaged-every") {
            config->damagedEvery = std::atoi(value.c_str());
        } else if (key == "damaged-as" && value == "flag") {
            config->damage = Config::Damage::kFlagged;
        } else if (key == "damaged-as" && value == "short") {
            config->damage = Config::Damage::kShortFlagged;
        } else if (key == "damaged-as" && value == "drop") {
            config->damage = Config::Damage::kDropped;
        } else if (key == "first-damaged") {
            config->firstDamaged = true;
        } else if (key == "slow-first-ms") {
            config->slowFirstMs = std::atoi(value.c_str());
        } else if (key == "cut-short-every") {
            config->cutShortEvery = std::atoi(value.c_str());
        } else if (key == "bytes-per-line") {
            config->bytesPerLine = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (key == "wild-index") {
            config->wildIndex = true;
        } else {
            return false;
        }
    }
    return true;
}

void FollowControlFile(Camera& camera) {
    if (!camera.configured || camera.config.controlPath.empty()) {
        return;
    }
    // Read 20 times a second at most, so that following it costs the program next to nothing.
    Clock::time_point now = Clock::now();
    if (now < camera.controlReadAt + kControlReadInterval) {
        return;
    }
    camera.controlReadAt = now;
    // A missing or empty file counts as "plugged", and only the first word matters: "unplugged",
    // "silent", or anything else, which means plugged in and sending frames.
    char text[64] = {};
    int file = Real().open(camera.config.controlPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        // At most 63 bytes are read, so the 64-byte buffer always keeps its terminating zero.
        ssize_t length = read(file, text, sizeof text - 1);
        text[length > 0 ? length : 0] = '\0';
        Real().close(file);
    }
    std::vector<std::string> words = Words(text);
    std::string wanted = words.empty() ? "plugged" : words.front();
    // Unplugging an unplugged camera does nothing more.
    if (wanted == "unplugged") {
        if (camera.plugged) {
            Unplug(camera);
        }
        return;
    }
    // Coming back from unplugged goes through PlugIn: a new generation and the defaults, so
    // descriptors opened before the unplug stay dead.
    if (!camera.plugged) {
        PlugIn(camera);
    }
    camera.silent = wanted == "silent";
}

// Aborts the program on a string that Parse rejects. Otherwise the camera is always made anew:
// unplugged and plugged in again, so every descriptor open before is dead, with its counters reset
// and the control file read at once.
void Configure(Camera& camera, const char* text) {
    Config config;
    if (!Parse(text, &config)) {
        std::fprintf(stderr, "emulated camera: cannot understand \"%s\"\n", text);
        std::abort();
    }
    Unplug(camera);
    camera.config = config;
    camera.configured = true;
    camera.silent = false;
    camera.streamedFourcc = 0;
    camera.framesMade = 0;
    // A zero read time lets FollowControlFile read the file straight away instead of waiting out
    // the interval.
    camera.controlReadAt = Clock::time_point();
    PlugIn(camera);
    FollowControlFile(camera);
}

// Configured from the environment the first time anything asks.
Camera& ConfiguredCamera() {
    Camera& camera = TheCamera();
    static std::once_flag fromEnvironment;
    // Runs once for each process. Without EMULATED_CAMERA the camera stays unconfigured until
    // emulated_camera_configure, and IsDevicePath matches no path until then.
    std::call_once(fromEnvironment, [&] {
        const char* text = std::getenv("EMULATED_CAMERA");
        if (text != nullptr) {
            std::lock_guard<std::recursive_mutex> held(camera.lock);
            Configure(camera, text);
        }
    });
    return camera;
}

}  // namespace

// The next definitions of open, close, poll, mmap and syscall in lookup order after this library,
// looked up once on the first call.
const RealCalls& Real() {
    static const RealCalls calls = {
        reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open")),
        reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close")),
        reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll")),
        reinterpret_cast<void* (*)(void*, size_t, int, int, int, off_t)>(dlsym(RTLD_NEXT, "mmap")),
        reinterpret_cast<long (*)(long, ...)>(dlsym(RTLD_NEXT, "syscall")),
    };
    return calls;
}

bool IsDevicePath(const char* path) {
    Camera& camera = ConfiguredCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    // An exact string match with the configured path; a null path, or a camera not yet configured,
    // matches nothing.
    return camera.configured && path != nullptr && camera.config.devicePath == path;
}

// While the camera is unplugged the node is gone (ENOENT). Otherwise it is a character device
// whose minor number is read from the eleventh character of the path on, so /dev/video0 gives 0.
int StatDevice(struct stat* status) {
    Camera& camera = ConfiguredCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    FollowControlFile(camera);
    if (!camera.plugged) {
        return -ENOENT;
    }
    std::memset(status, 0, sizeof *status);
    status->st_mode = S_IFCHR | 0660;
    status->st_nlink = 1;
    status->st_rdev = makedev(81, std::atoi(camera.config.devicePath.c_str() + 10));
    status->st_blksize = 4096;
    return 0;
}

// Answers for any descriptor, even while unplugged, without reading the control file; unlike
// StatDevice it never fails.
int StatDeviceFd(int fd, struct stat* status) {
    (void)fd;
    Camera& camera = ConfiguredCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    std::memset(status, 0, sizeof *status);
    status->st_mode = S_IFCHR | 0660;
    status->st_nlink = 1;
    status->st_rdev = makedev(81, std::atoi(camera.config.devicePath.c_str() + 10));
    status->st_blksize = 4096;
    return 0;
}

// Opens /dev/null to get a real descriptor number, which is not reused while it stays open, and
// records it with the current generation and its O_NONBLOCK flag. Only O_CLOEXEC of the caller's
// flags reaches the real open.
int OpenDevice(int flags) {
    Camera& camera = ConfiguredCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    FollowControlFile(camera);
    if (!camera.plugged) {
        return -ENOENT;
    }
    int fd = Real().open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) {
        return -errno;
    }
    camera.fds[fd] = {camera.generation, (flags & O_NONBLOCK) != 0};
    anyFdOpen = true;
    return fd;
}

bool AnyDeviceFdOpen() {
    return anyFdOpen;
}

// Uses TheCamera rather than ConfiguredCamera, so it never sets off the configuration; dead
// descriptors of an earlier generation still count as the device's.
bool IsDeviceFd(int fd) {
    if (!anyFdOpen) {
        return false;
    }
    Camera& camera = TheCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    return camera.fds.count(fd) != 0;
}

// Closing the owner frees the buffers and stops streaming; closing any other descriptor only
// forgets it. It does not close fd itself.
void CloseDevice(int fd) {
    Camera& camera = TheCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    if (camera.owner == fd) {
        ReleaseBuffers(camera);
    }
    camera.fds.erase(fd);
}

// Order matters: the control file comes first, so an unplug shows as ENODEV, then the due frames,
// so DQBUF and QUERYBUF see every frame due by now.
int DeviceIoctl(int fd, unsigned long request, void* argument) {
    Camera& camera = TheCamera();
    std::unique_lock<std::recursive_mutex> held(camera.lock);
    FollowControlFile(camera);
    if (!FdAlive(camera, fd)) {
        return -ENODEV;
    }
    CatchUp(camera);
    return Ioctl(camera, fd, request, argument, held);
}

// Maps one buffer's slot of the memfd. The mapping must be shared, the offset a multiple of the
// stride that names an existing buffer, and the length at most one stride, else the error is
// EINVAL; a dead descriptor gives ENODEV. With a stride of 155648, offset 311296 maps buffer 2.
void* MapDevice(void* address, size_t length, int protection, int flags, int fd, off_t offset,
                int* error) {
    Camera& camera = TheCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    FollowControlFile(camera);
    *error = 0;
    if (!FdAlive(camera, fd)) {
        *error = ENODEV;
    } else if (!(flags & MAP_SHARED) || camera.memory < 0 || offset < 0 ||
               offset % camera.bufferStride != 0 ||
               static_cast<size_t>(offset) / camera.bufferStride >= camera.buffers.size() ||
               length > camera.bufferStride) {
        *error = EINVAL;
    }
    if (*error != 0) {
        return MAP_FAILED;
    }
    void* mapped = Real().mmap(address, length, protection, flags, camera.memory, offset);
    if (mapped == MAP_FAILED) {
        *error = errno;
    }
    return mapped;
}

// Polls device descriptors and other descriptors together. Device ones are judged under the lock;
// the others go to the real poll for a slice that ends at the next frame, the next control-file
// read or the deadline. The loop repeats until something is ready or the time is up.
int PollWithDevice(pollfd* fds, nfds_t count, int timeoutMs) {
    Camera& camera = TheCamera();
    Clock::time_point deadline = timeoutMs < 0
                                     ? Clock::time_point::max()
                                     : Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> others;
    std::vector<nfds_t> otherAt;
    for (;;) {
        int ready = 0;
        Clock::time_point wakeAt = Clock::now() + kControlReadInterval;
        others.clear();
        otherAt.clear();
        {
            std::lock_guard<std::recursive_mutex> held(camera.lock);
            FollowControlFile(camera);
            CatchUp(camera);
            for (nfds_t i = 0; i < count; ++i) {
                fds[i].revents = 0;
                if (camera.fds.count(fds[i].fd) == 0) {
                    others.push_back(fds[i]);
                    otherAt.push_back(i);
                    continue;
                }
                if (!FdAlive(camera, fds[i].fd)) {
                    // A dead descriptor reports error, hang-up and priority whatever was asked; a
                    // live one that is not streaming reports POLLERR; and a waiting frame reports
                    // only the readable bits the caller asked for.
                    fds[i].revents = POLLERR | POLLHUP | POLLPRI;
                } else if (!camera.streaming) {
                    fds[i].revents = POLLERR;
                } else if (!camera.done.empty()) {
                    fds[i].revents = fds[i].events & (POLLIN | POLLRDNORM);
                }
                ready += fds[i].revents != 0;
            }
            // A silent camera has no frame to wake for, so only the control-file interval limits
            // the slice.
            if (camera.streaming && !camera.silent) {
                wakeAt = std::min(wakeAt, camera.nextFrameAt);
            }
        }
        Clock::time_point now = Clock::now();
        int sliceMs = 0;
        // When a device descriptor is already ready, the others are still polled with timeout 0,
        // so their revents get filled in.
        if (ready == 0 && now < deadline) {
            auto slice = std::min(wakeAt, deadline) - now;
            // Rounded up, so the slice never ends before the frame is due: 12.3 ms left becomes
            // 13.
            sliceMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
        }
        int othersReady = 0;
        if (!others.empty()) {
            othersReady = Real().poll(others.data(), others.size(), sliceMs);
            if (othersReady < 0) {
                return -errno;
            }
            for (size_t i = 0; i < others.size(); ++i) {
                fds[otherAt[i]].revents = others[i].revents;
            }
        } else if (sliceMs > 0) {
            // With only device descriptors, the thread simply sleeps out the slice, without the
            // lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
        }
        // A timeout of 0 makes one pass, and a negative timeout waits until something is ready.
        if (ready + othersReady > 0 || Clock::now() >= deadline) {
            return ready + othersReady;
        }
    }
}

}  // namespace emulated_camera

// Parses once just to check, returning -1 and leaving the camera as it was when the string is bad,
// so that Configure, which parses again, does not abort; ConfiguredCamera runs first, so any
// configuration from the environment is replaced.
extern "C" int emulated_camera_configure(const char* config) {
    emulated_camera::Config parsed;
    if (!emulated_camera::Parse(config, &parsed)) {
        return -1;
    }
    emulated_camera::Camera& camera = emulated_camera::ConfiguredCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    emulated_camera::Configure(camera, config);
    return 0;
}

// Frames that found a queued buffer since the last configuration, dropped damaged ones included.
extern "C" unsigned long emulated_camera_frames_made(void) {
    emulated_camera::Camera& camera = emulated_camera::ConfiguredCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    return camera.framesMade;
}

extern "C" int emulated_camera_streamed_format(unsigned* fourcc, int* width, int* height) {
    emulated_camera::Camera& camera = emulated_camera::ConfiguredCamera();
    std::lock_guard<std::recursive_mutex> held(camera.lock);
    *fourcc = camera.streamedFourcc;
    *width = camera.streamedSize.width;
    *height = camera.streamedSize.height;
    // Returns 1 after a stream has started since configuring, and 0 while none has.
    return camera.streamedFourcc != 0;
}
