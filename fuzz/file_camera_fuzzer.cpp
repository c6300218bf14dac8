// The file source given any bytes as a file: opened, and its pictures taken at a few moments of
// a loop, as the program shows a clip or a picture.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drivers/camera.h"

extern "C" {
#include <libavutil/mem.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A header may claim a picture of a gigabyte, which FFmpeg would allocate: a fuzzer's
    // memory limit would call that a finding. FFmpeg's own limit turns it into a failed
    // decode, which the source must survive.
    av_max_alloc(256 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A regular file with no name in any folder: the source opens it by its /proc path.
    int file = memfd_create("fuzzed-file", MFD_CLOEXEC);
    if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    std::string path = "/proc/self/fd/" + std::to_string(file);
    auto camera = morvala::drivers::MakeFileCamera(path);
    std::string reason;
    if (camera->Connect(&reason)) {
        std::vector<unsigned char> frame(morvala::drivers::kFrameBytes);
        for (uint64_t elapsedMs : {0u, 40u, 1000u, 40u, 3600000u}) {
            camera->TakePicture(elapsedMs, 0, frame.data());
        }
    }
    close(file);
    return 0;
}
