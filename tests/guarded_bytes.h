// Bytes that end where an unreadable page begins, so that reading one byte past them faults at
// once, even in a library no sanitizer sees into (libswscale, libjpeg-turbo).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace morvala::fixtures {

class GuardedBytes {
  public:
    explicit GuardedBytes(size_t size, const uint8_t* from = nullptr) : size_(size) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        length_ = (size + page - 1) / page * page + page;
        void* mapped =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED ||
            mprotect(static_cast<uint8_t*>(mapped) + length_ - page, page, PROT_NONE) != 0) {
            std::abort();
        }
        mapping_ = static_cast<uint8_t*>(mapped);
        data_ = mapping_ + length_ - page - size;
        if (from != nullptr && size > 0) {
            std::memcpy(data_, from, size);
        }
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { munmap(mapping_, length_); }

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

  private:
    size_t size_;
    size_t length_;
    uint8_t* mapping_;
    uint8_t* data_;
};

}  // namespace morvala::fixtures
