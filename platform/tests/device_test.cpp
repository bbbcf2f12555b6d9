// Devices served by an in-process provider: open rules, I/O control, overlapped completion,
// cancellation at close and mapped memory.
#include "platform/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/errors.h"

namespace {

using platform::DeviceRequest;

constexpr uint32_t kEcho = 1;     // completes at once with its input as output
constexpr uint32_t kPend = 2;     // kept until the test completes it
constexpr uint32_t kStatus = 3;   // completes with the status given as input
constexpr uint32_t kMap = 4;      // maps a block of the size given, answers its address

// A small provider: one shared state behind every open of "\\.\TestDev".
struct TestDevice {
    // Held by take, dispatch and close while they touch kept or closes.
    std::mutex mutex;
    // Shared ownership lets a test hold a request beyond the life of its device handle and
    // complete it late.
    std::deque<std::shared_ptr<DeviceRequest>> kept;
    int closes = 0;

    // Hands out the oldest kept request and gives up the queue's share of it. An empty queue gives
    // null, so callers check before use.
    std::shared_ptr<DeviceRequest> take() {
        std::lock_guard lock(mutex);
        if (kept.empty()) return nullptr;
        auto request = kept.front();
        kept.pop_front();
        return request;
    }
};

// One open of the test device. The control code chooses the answer, so a test steers the provider
// through the code and input it sends.
class TestFile final : public platform::DeviceFile {
public:
    explicit TestFile(TestDevice& device) : device_(device) {}
    // Each path either completes the request before returning or keeps it for the test. A kept
    // request is what the caller sees as pending.
    void dispatch(std::shared_ptr<DeviceRequest> request) override {
        // Reads are kept whatever their code, so readDevice with a block stays pending until the
        // test completes it or the handle closes.
        if (request->kind() == DeviceRequest::Kind::Read || request->code() == kPend) {
            std::lock_guard lock(device_.mutex);
            device_.kept.push_back(request);
            return;
        }
        const auto input = request->input();
        if (request->code() == kEcho) {
            // The callback gets the caller's output and returns the status with the number of
            // bytes written. The smaller size wins: 4 bytes of input into an 8-byte output copies
            // 4 and reports 4.
            request->complete([&](std::span<uint8_t> out) -> std::pair<uint32_t, uint32_t> {
                const size_t n = std::min(out.size(), input.size());
                std::memcpy(out.data(), input.data(), n);
                return {platform::kStatusSuccess, static_cast<uint32_t>(n)};
            });
        } else if (request->code() == kStatus) {
            uint32_t status = 0;
            std::memcpy(&status, input.data(), sizeof status);
            request->complete(status);
        } else if (request->code() == kMap) {
            uint32_t size = 0;
            std::memcpy(&size, input.data(), sizeof size);
            // The mapping belongs to the handle, not to this request, so a later request on the
            // same handle can find and unmap it.
            const uint64_t address = reinterpret_cast<uintptr_t>(request->mappings().map(size));
            request->complete([&](std::span<uint8_t> out) -> std::pair<uint32_t, uint32_t> {
                std::memcpy(out.data(), &address, sizeof address);
                return {platform::kStatusSuccess, 8};
            });
        } else {
            request->complete(platform::kStatusInvalidDeviceRequest);
        }
    }
    // Runs when the handle is destroyed; the count lets a test see that this happened exactly
    // once.
    void close() override {
        std::lock_guard lock(device_.mutex);
        ++device_.closes;
    }

private:
    // The fixture owns the device and must outlive each open. Handles local to a test body are
    // gone before the fixture's members are.
    TestDevice& device_;
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name is a prefix: "\\.\TestDev0" and "\\.\TestDev1" both reach this factory, and
        // each open gets its own TestFile over the one shared device_.
        id_ = platform::registerDeviceProvider(
            "\\\\.\\TestDev",
            [this](const std::string&, uint32_t&) -> std::unique_ptr<platform::DeviceFile> {
                return std::make_unique<TestFile>(device_);
            },
            {true, "driver-file"});
    }
    // The factory captured this fixture, so it must be unregistered before the fixture is
    // destroyed.
    void TearDown() override { platform::unregisterDeviceProvider(id_); }

    TestDevice device_;
    int id_ = 0;
};

TEST_F(DeviceTest, OpenFindsProvidersByPrefixAndRefusesASecondOpen) {
    EXPECT_EQ(platform::openDevice("\\\\.\\Missing0"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorFileNotFound);

    auto first = platform::openDevice("\\\\.\\testdev0");  // names compare without case
    ASSERT_NE(first, nullptr);
    // The refusal is per full name: the same board is denied while first is open, although it was
    // opened in other letter case, and board 1 still opens.
    EXPECT_EQ(platform::openDevice("\\\\.\\TestDev0"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied);
    auto other = platform::openDevice("\\\\.\\TestDev1");  // another board of the same provider
    EXPECT_NE(other, nullptr);

    first.reset();
    EXPECT_EQ(device_.closes, 1);
    // Closing first frees the name again. This handle is a temporary and closes at the end of the
    // statement.
    EXPECT_NE(platform::openDevice("\\\\.\\TestDev0"), nullptr);
    EXPECT_EQ(platform::deviceDriverFile("\\\\.\\TestDev0"), "driver-file");
    EXPECT_EQ(platform::deviceDriverFile("\\\\.\\Missing0"), "");
}

TEST_F(DeviceTest, SynchronousRequestsReturnOutputAndTranslateStatuses) {
    auto device = platform::openDevice("\\\\.\\TestDev0");
    ASSERT_NE(device, nullptr);
    const uint32_t input = 0x12345678;
    uint64_t output = 0;
    uint32_t returned = 0;
    // Without an overlapped block the call returns only with the final result. Four bytes land in
    // the low half of the zeroed 64-bit output, which on a little-endian machine reads back as the
    // input value.
    ASSERT_TRUE(platform::deviceIoControl(*device, kEcho, &input, sizeof input, &output, sizeof output, &returned,
                                          nullptr));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(output, 0x12345678u);

    struct Case {
        uint32_t status;
        uint32_t error;
    };
    // The provider completes with the very status it was sent, so each row checks one translation
    // from a completion status to the caller's last error.
    for (const Case& c : {Case{platform::kStatusInvalidParameter, platform::kErrorInvalidParameter},
                          Case{platform::kStatusInvalidDeviceRequest, platform::kErrorInvalidFunction},
                          Case{platform::kStatusBufferTooSmall, platform::kErrorInsufficientBuffer},
                          Case{platform::kStatusUnsuccessful, platform::kErrorGenFailure}}) {
        EXPECT_FALSE(platform::deviceIoControl(*device, kStatus, &c.status, sizeof c.status, nullptr, 0, &returned,
                                               nullptr));
        EXPECT_EQ(platform::lastError(), c.error) << std::hex << c.status;
    }
    // An output length without a buffer is the caller's mistake.
    EXPECT_FALSE(platform::deviceIoControl(*device, kEcho, &input, sizeof input, nullptr, 4, &returned, nullptr));
    EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
}

TEST_F(DeviceTest, PendedRequestCompletesIntoItsBlockAndSetsItsEvent) {
    auto device = platform::openDevice("\\\\.\\TestDev0");
    ASSERT_NE(device, nullptr);
    // Created already set, so the later isSet check proves that submission cleared it; a stale
    // signal would end a wait before the request is done.
    auto event = platform::Event::create(true, true);  // submission resets it
    platform::Overlapped block(event.get());
    uint32_t output = 0;
    // False with kErrorIoPending means accepted, not failed. The byte count pointer is null
    // because the count is read later through getOverlappedResult.
    EXPECT_FALSE(platform::deviceIoControl(*device, kPend, nullptr, 0, &output, sizeof output, nullptr, &block));
    EXPECT_EQ(platform::lastError(), platform::kErrorIoPending);
    EXPECT_FALSE(event->isSet());
    uint32_t bytes = 0;
    // A wait of 0 only polls: the request is still kept, so the answer is incomplete and the call
    // does not block.
    EXPECT_FALSE(platform::getOverlappedResult(*device, block, &bytes, 0));
    EXPECT_EQ(platform::lastError(), platform::kErrorIoIncomplete);

    auto request = device_.take();
    ASSERT_NE(request, nullptr);
    // The test plays the provider here. The callback writes straight into the caller's output
    // variable, which must therefore stay alive until completion.
    ASSERT_TRUE(request->complete([](std::span<uint8_t> out) -> std::pair<uint32_t, uint32_t> {
        const uint32_t value = 77;
        std::memcpy(out.data(), &value, sizeof value);
        return {platform::kStatusSuccess, 4};
    }));
    EXPECT_EQ(platform::waitForSingleObject(*event, 5000), platform::kWaitObject0);
    ASSERT_TRUE(platform::getOverlappedResult(*device, block, &bytes, 0));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(output, 77u);
    EXPECT_FALSE(request->complete(platform::kStatusSuccess));  // only once
}

TEST_F(DeviceTest, ClosingCancelsPendingRequestsAndLaterCompletionsTouchNothing) {
    auto device = platform::openDevice("\\\\.\\TestDev0");
    ASSERT_NE(device, nullptr);
    auto event = platform::Event::create(true, false);
    platform::Overlapped block(event.get());
    std::vector<uint8_t> buffer(16, 0xAB);
    EXPECT_FALSE(platform::readDevice(*device, buffer.data(), 16, nullptr, &block));
    EXPECT_EQ(platform::lastError(), platform::kErrorIoPending);
    auto request = device_.take();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->outputCapacity(), 16u);

    // The handle goes while the provider side still holds the request. Closing marks it cancelled,
    // stores the status in the block and sets the event, so a waiter is not left hanging.
    device.reset();
    EXPECT_TRUE(event->isSet());
    EXPECT_TRUE(request->cancelled());
    EXPECT_EQ(block.status.load(), platform::kStatusCancelled);
    bool filled = false;
    // A late completion must be refused before its callback runs, since after the close the caller
    // may already have freed the buffer.
    EXPECT_FALSE(request->complete([&](std::span<uint8_t>) -> std::pair<uint32_t, uint32_t> {
        filled = true;
        return {platform::kStatusSuccess, 16};
    }));
    EXPECT_FALSE(filled);
    EXPECT_EQ(buffer[0], 0xAB);
}

TEST_F(DeviceTest, CancelIoExEndsOnlyTheRequestOfThatBlock) {
    auto device = platform::openDevice("\\\\.\\TestDev0");
    ASSERT_NE(device, nullptr);
    auto e1 = platform::Event::create(true, false);
    auto e2 = platform::Event::create(true, false);
    platform::Overlapped b1(e1.get()), b2(e2.get());
    uint32_t o1 = 0, o2 = 0;
    platform::deviceIoControl(*device, kPend, nullptr, 0, &o1, 4, nullptr, &b1);
    platform::deviceIoControl(*device, kPend, nullptr, 0, &o2, 4, nullptr, &b2);
    // Naming b1 ends that request alone, so b2 must still be pending. The call without a block
    // then ends what is left on the handle.
    platform::cancelIoEx(*device, &b1);
    uint32_t bytes = 0;
    EXPECT_FALSE(platform::getOverlappedResult(*device, b1, &bytes, 0));
    EXPECT_EQ(platform::lastError(), platform::kErrorOperationAborted);
    EXPECT_TRUE(b2.pending.load());
    // The device was declared first and so is destroyed after the blocks, events and outputs. No
    // request may still be pending when those go out of scope.
    platform::cancelIo(*device);
    EXPECT_FALSE(b2.pending.load());
}

TEST_F(DeviceTest, MappedMemoryIsFoundOnlyInsideItsBlocks) {
    auto device = platform::openDevice("\\\\.\\TestDev0");
    ASSERT_NE(device, nullptr);
    const uint32_t size = 64;
    uint64_t address = 0;
    uint32_t returned = 0;
    ASSERT_TRUE(platform::deviceIoControl(*device, kMap, &size, sizeof size, &address, sizeof address, &returned,
                                          nullptr));
    ASSERT_NE(address, 0u);
    auto* block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
    block[63] = 1;  // the whole block belongs to the caller

    // Through a pended request the provider can reach the handle's mappings.
    auto event = platform::Event::create(true, false);
    platform::Overlapped overlapped(event.get());
    uint32_t out = 0;
    platform::deviceIoControl(*device, kPend, nullptr, 0, &out, 4, nullptr, &overlapped);
    auto request = device_.take();
    ASSERT_NE(request, nullptr);
    // A range must lie wholly inside one block: offset 8 with 56 bytes ends exactly at 64, 57
    // bytes would end at 65, and address - 1 starts before the block.
    EXPECT_EQ(request->mappings().find(address, 64), block);
    EXPECT_EQ(request->mappings().find(address + 8, 56), block + 8);
    EXPECT_EQ(request->mappings().find(address + 8, 57), nullptr);
    EXPECT_EQ(request->mappings().find(address - 1, 2), nullptr);
    // Only the start of a block unmaps it. The refused call leaves the mapping in place, which is
    // why the next unmap succeeds.
    EXPECT_FALSE(request->mappings().unmap(block + 1));
    EXPECT_TRUE(request->mappings().unmap(block));
    EXPECT_EQ(request->mappings().find(address, 1), nullptr);
    // Completed here because out and overlapped are destroyed before the device.
    request->complete(platform::kStatusSuccess);
}

}  // namespace
