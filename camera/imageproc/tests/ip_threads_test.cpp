// Setters on a caller's thread while frames go through the tables on the task thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "camera/imageproc/shared_table.h"
#include "camera/imageproc/tests/imageproc_test_support.h"

namespace {

using namespace imageproc_test;

// Every frame goes through one whole set of tables: never part old and part new.
TEST(ImageProcessorThreads, EachFrameSeesOneTableState) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    ASSERT_EQ(vorn->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    constexpr int kFrames = 1000;
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::atomic<int> failed{0};

    std::thread frames([&] {
        std::vector<uint32_t> frame(256);
        for (int n = 0; n < kFrames; ++n) {
            for (uint32_t v = 0; v < 256; ++v) frame[v] = v | (v << 8) | (v << 16);
            if (!vorn->ExecLUTProcess(frame.data(), frame.size() * 4, kLutFrameRGB32, 256, 1)) ++failed;
            // Offset 0 leaves the ramp; offset 160 adds 10 (limited to 255). One or the other.
            const int shift = static_cast<int>(frame[100] & 0xFF) - 100;
            for (uint32_t v = 0; v < 256; ++v) {
                const uint32_t c = std::min<uint32_t>(255, v + shift);
                if (frame[v] != (c | (c << 8) | (c << 16))) {
                    ++mixed;
                    break;
                }
            }
        }
        done = true;
    });
    std::thread reader([&] {
        // Another part reads single entries of the applied tables meanwhile.
        const uint8_t* lut = vorn->GetLUT1();
        while (!done) {
            const uint8_t v = ReadSharedEntry(lut, 300);
            if (v != 44 && v != 54) ++mixed;
        }
    });
    for (int n = 0; !done && n < 100000; ++n) vorn->SetLUTOffset(n % 2 ? 160 : 0, 0, 0);
    frames.join();
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace
