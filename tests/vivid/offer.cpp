// libv4l2 reaches the device through syscall(); answering its ioctls here narrows what every
// device lists, as libv4l2 and so the V4L2 source see it, and leaves everything else to the
// device.
#include "tests/vivid/offer.h"

#include <dlfcn.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/syscall_arguments.h"

namespace {

// Character devices with this major number are the ones IsVideoDevice treats as video devices;
// ioctls on any other descriptor reach the device untouched.
constexpr unsigned kVideoMajor = 81;

struct Offer {
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
// The format and size every video device is narrowed to. Its fourcc starts at 0, which
// NarrowedIoctl takes as no narrowing at all, until vivid_offer sets all three fields together.
Offer offer;

using SyscallFunction = long (*)(long, ...);

// RTLD_NEXT finds the syscall that this file's own definition hides, so forwarded calls go on to
// the C library instead of coming back here; the lookup is done once, on first use.
SyscallFunction RealSyscall() {
    static auto real = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
    return real;
}

long Ioctl(int fd, unsigned long request, void* argument) {
    return RealSyscall()(SYS_ioctl, fd, request, argument);
}

bool IsVideoDevice(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
           major(status.st_rdev) == kVideoMajor;
}

long Refuse() {
    errno = EINVAL;
    return -1;
}

// The device's own description of the offered format, as its only one.
long ListFormat(int fd, v4l2_fmtdesc* description) {
    if (description->index != 0) {
        return Refuse();
    }
    v4l2_fmtdesc own = *description;
    // Walks the device's real list from index 0 until the ioctl fails. The entry with the offered
    // fourcc is handed back renumbered as 0, keeping the device's own description and flags; a
    // device without that fourcc lists nothing.
    for (own.index = 0; Ioctl(fd, VIDIOC_ENUM_FMT, &own) == 0; ++own.index) {
        if (own.pixelformat == offer.fourcc) {
            own.index = 0;
            *description = own;
            return 0;
        }
    }
    return Refuse();
}

long ListSize(v4l2_frmsizeenum* size) {
    // One discrete size, for the offered format only, so a caller counting up from index 0 stops
    // after one entry.
    if (size->index != 0 || size->pixel_format != offer.fourcc) {
        return Refuse();
    }
    size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    size->discrete.width = offer.width;
    size->discrete.height = offer.height;
    return 0;
}

// Asked for anything, it gives what it has, as drivers do.
long SetFormat(int fd, unsigned long request, v4l2_format* format) {
    // The caller's request is overwritten before it is forwarded, so whatever was asked, the
    // device answers for the offered format and size; VIDIOC_TRY_FMT and VIDIOC_S_FMT both come
    // here.
    format->fmt.pix.pixelformat = offer.fourcc;
    format->fmt.pix.width = offer.width;
    format->fmt.pix.height = offer.height;
    return Ioctl(fd, request, format);
}

long NarrowedIoctl(int fd, unsigned long request, void* argument) {
    if (offer.fourcc == 0 || !IsVideoDevice(fd)) {
        return Ioctl(fd, request, argument);
    }
    switch (request) {
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            // Only single-planar capture descriptions are narrowed; other buffer types fall
            // through to the device.
            if (description->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
                return ListFormat(fd, description);
            }
            break;
        }
        case VIDIOC_ENUM_FRAMESIZES:
            return ListSize(static_cast<v4l2_frmsizeenum*>(argument));
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            if (format->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
                return SetFormat(fd, request, format);
            }
            break;
        }
    }
    return Ioctl(fd, request, argument);
}

// VIVID_OFFER="FOURCC WIDTHxHEIGHT"; a fourcc of fewer than four characters ends in spaces.
__attribute__((constructor)) void OfferFromEnvironment() {
    const char* spec = std::getenv("VIVID_OFFER");
    char code[5] = {};
    unsigned width = 0;
    unsigned height = 0;
    // All three fields are needed, or no offer is made. %4s reads at most four characters, so
    // "NV12 1280x720" gives the code NV12, width 1280 and height 720.
    if (spec == nullptr || std::sscanf(spec, "%4s %ux%u", code, &width, &height) != 3) {
        return;
    }
    for (size_t i = std::strlen(code); i < 4; ++i) {
        code[i] = ' ';
    }
    vivid_offer(v4l2_fourcc(code[0], code[1], code[2], code[3]), width, height);
}

}  // namespace

extern "C" {

void vivid_offer(uint32_t fourcc, uint32_t width, uint32_t height) {
    offer = {fourcc, width, height};
}

long syscall(long number, ...) {
    va_list arguments;
    va_start(arguments, number);
    // All six words are read whatever the call number, because nothing says how many the caller
    // passed. For calls other than ioctl they go on unchanged.
    const std::array<long, 6> a = morvala::fixtures::SyscallArguments(arguments);
    va_end(arguments);
    if (number == SYS_ioctl) {
        return NarrowedIoctl(static_cast<int>(a[0]), static_cast<unsigned long>(a[1]),
                             reinterpret_cast<void*>(a[2]));
    }
    return RealSyscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}
