#pragma once
// A buffer that sits against an inaccessible page, at its end or at its start, so that a vector
// path reading or writing one byte past the buffer faults instead of passing unnoticed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imagingtest {

class GuardedBuffer {
public:
    enum class Guard { After, Before };

    GuardedBuffer(size_t bytes, Guard guard) : bytes_(bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (bytes + page - 1) / page;
        mapped_ = (dataPages + 2) * page;
        void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            base_ = nullptr;
            return;
        }
        base_ = static_cast<uint8_t*>(base);
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + (dataPages + 1) * page, page, PROT_NONE);
        data_ = guard == Guard::After ? base_ + (dataPages + 1) * page - bytes : base_ + page;
    }
    ~GuardedBuffer() {
        if (base_ != nullptr) {
            munmap(base_, mapped_);
        }
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    bool ok() const { return base_ != nullptr; }
    uint8_t* data() { return data_; }
    size_t size() const { return bytes_; }
    template <class T>
    T* as() { return reinterpret_cast<T*>(data_); }
    void fill(uint8_t seed) {
        for (size_t i = 0; i < bytes_; ++i) {
            data_[i] = static_cast<uint8_t>(seed + i * 7);
        }
    }

private:
    size_t bytes_;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

}  // namespace imagingtest
