#pragma once
// Shared pieces of the driver tests: a simulated machine with one board, raw device calls, and
// bounded waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "board/driverlink/yul_ioctl.h"
#include "driver/yulad/yulad_system.h"
#include "platform/device.h"
#include "platform/errors.h"
#include "platform/kernel_objects.h"

namespace drivertest {

using zeph::driver::SimPciBoard;
using zeph::driver::YulAdDevice;
using zeph::driver::YulAdSystem;

constexpr uint32_t kIdentGlid = 0x476C6964u;
constexpr uint32_t kIdentXalo = 0x58616C6Fu;
constexpr uint32_t kIdentGeneric = 0x12345678u;

constexpr uint32_t kWaitBoundMs = 5000;

// Waits (bounded) until the line is down, woken by each change of it.
inline bool WaitLineDown(zeph::kmdf::InterruptLine& line, uint32_t timeoutMs = kWaitBoundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const uint64_t generation = line.Generation();
        if (!line.Asserted()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        line.WaitChange(generation, static_cast<uint32_t>(left.count()));
    }
}

// For a state another thread is a few steps from reaching, with nothing to wait on: looks again
// until it holds; the bound only guards a sick machine.
template <typename Holds>
bool ComesTrue(const Holds& holds, uint32_t timeoutMs = kWaitBoundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!holds() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return holds();
}

// Once `done` is signalled the threads have only their last steps left before their lifetimes
// expire.
inline bool ThreadsEndAfter(platform::Event& done, const std::vector<std::weak_ptr<const void>>& threads,
                            uint32_t timeoutMs = kWaitBoundMs) {
    if (platform::waitForSingleObject(done, timeoutMs) != platform::kWaitObject0) return false;
    return ComesTrue(
        [&] {
            for (const auto& thread : threads) {
                if (!thread.expired()) return false;
            }
            return true;
        },
        timeoutMs);
}

// A single register write as the trace records it.
inline SimPciBoard::Access Wrote(uint32_t space, uint32_t offset, uint32_t value) {
    return SimPciBoard::Access{true, space, offset, value};
}

inline SimPciBoard::Options BoardOf(uint32_t identification) {
    SimPciBoard::Options options;
    options.identification = identification;
    return options;
}

// Synchronous I/O control; returns the error code (0 on success).
inline uint32_t Ioctl(platform::DeviceHandle& handle, uint32_t code, const void* in, uint32_t inBytes, void* out = nullptr,
                      uint32_t outBytes = 0) {
    uint32_t returned = 0;
    if (platform::deviceIoControl(handle, code, in, inBytes, out, outBytes, &returned, nullptr)) return 0;
    return platform::lastError();
}

template <typename T>
uint32_t Send(platform::DeviceHandle& handle, uint32_t code, const T& record) {
    return Ioctl(handle, code, &record, sizeof record);
}

// A pended request with its own event and buffer.
struct Pending {
    std::unique_ptr<platform::Event> event = platform::Event::create(true, false);
    platform::Overlapped overlapped{event.get()};
    std::vector<uint8_t> buffer;
    platform::DeviceHandle* handle = nullptr;
    Pending(platform::DeviceHandle& h, size_t bytes) : buffer(bytes, 0), handle(&h) {}
    // A request still pending ends before its buffer and block go (its handle is open then).
    ~Pending() {
        if (overlapped.pending.load()) platform::cancelIoEx(*handle, &overlapped);
    }
    bool Wait(uint32_t ms = 5000) { return platform::waitForSingleObject(*event, ms) == platform::kWaitObject0; }
    bool Done() const { return !overlapped.pending.load(); }
    tagYULAD_NOTIFICATION Notification() const {
        tagYULAD_NOTIFICATION n{};
        std::memcpy(&n, buffer.data(), sizeof n);
        return n;
    }
};

inline std::unique_ptr<Pending> PendWait(platform::DeviceHandle& handle) {
    auto p = std::make_unique<Pending>(handle, sizeof(tagYULAD_NOTIFICATION));
    const bool done = platform::deviceIoControl(handle, IOCTL_YULAD_WAIT_MESSAGE, nullptr, 0, p->buffer.data(),
                                                sizeof(tagYULAD_NOTIFICATION), nullptr, &p->overlapped);
    EXPECT_FALSE(done);
    EXPECT_EQ(platform::lastError(), platform::kErrorIoPending);
    return p;
}

inline std::unique_ptr<Pending> PendRead(platform::DeviceHandle& handle, uint32_t bytes) {
    auto p = std::make_unique<Pending>(handle, bytes);
    const bool done = platform::readDevice(handle, p->buffer.data(), bytes, nullptr, &p->overlapped);
    if (!done) {
        EXPECT_EQ(platform::lastError(), platform::kErrorIoPending);
    }
    return p;
}

// A read expected to be refused at once; its error code.
inline uint32_t RefusedRead(platform::DeviceHandle& handle, uint32_t bytes) {
    Pending p(handle, bytes);
    if (platform::readDevice(handle, p.buffer.data(), bytes, nullptr, &p.overlapped)) return 0;
    return platform::lastError();
}

// A machine with one board of the given kind, opened as "\\.\YulAd0".
class DriverFixture : public ::testing::Test {
protected:
    void Start(uint32_t identification = kIdentGlid, SimPciBoard::Options options = {}) {
        options.identification = identification;
        ASSERT_EQ(system_.AddBoard(options), platform::kStatusSuccess);
        handle_ = platform::openDevice("\\\\.\\YulAd0");
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override { handle_.reset(); }
    SimPciBoard& Board() { return system_.Board(0); }
    YulAdDevice& Device() { return system_.Device(0); }
    void Prepare(bool dma, bool continuous, uint32_t blocks, uint32_t blockBytes, uint32_t lines) {
        const tagYULAD_PREPARE_TO_SCAN prepare{uint8_t(dma), uint8_t(continuous), {0, 0}, blocks, blockBytes, lines};
        ASSERT_EQ(Send(*handle_, IOCTL_YULAD_PREPARE_TO_SCAN, prepare), 0u);
    }
    uint32_t Word(uint32_t code, uint32_t value) { return Send(*handle_, code, value); }

    YulAdSystem system_;
    std::unique_ptr<platform::DeviceHandle> handle_;
};

}  // namespace drivertest
