// Tone tables on frames large enough to be mapped in bands of rows on the band workers: the same
// bytes as the element rules at every vector level, whatever the split, from two threads at once
// and from inside another routine's band.
#include <array>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "imaging/internal/band_workers.h"
#include "imaging/internal/tone_plain.h"
#include "imaging/tests/imaging_test_support.h"
#include "imaging/tone_tables.h"

using namespace imagingtest;

namespace {

struct Frame {
    int32_t width, height;
    const char* what;
};

// Widths odd and heights odd where they can be; the first two sit either side of the smallest
// frame that is split.
constexpr int32_t kWidth = 511;
constexpr int32_t kLastWhole = static_cast<int32_t>((2 * imaging::kToneLeastPerBand - 1) / kWidth);
const Frame kFrames[] = {
    {kWidth, kLastWhole, "just under the split"},
    {kWidth, kLastWhole + 1, "just over the split"},
    {1361, 1023, "many bands"},
    {180001, 3, "fewer rows than bands would want"},
};

// Extra words past the image: a buffer larger than the image, whose tail must stay as it was.
constexpr size_t kTail = 37;

struct Tables {
    std::vector<uint8_t> r = randomValues<uint8_t>(256, 1), g = randomValues<uint8_t>(256, 2),
                         b = randomValues<uint8_t>(256, 3);
    std::vector<uint16_t> t0 = randomValues<uint16_t>(1024, 4), t1 = randomValues<uint16_t>(1024, 5),
                          t2 = randomValues<uint16_t>(1024, 6);
    std::vector<uint16_t> t12 = randomValues<uint16_t>(4096, 7);
};

const Tables& tables() {
    static const Tables t;
    return t;
}

std::vector<uint32_t> rgb32Rule(std::vector<uint32_t> v, size_t count) {
    const Tables& t = tables();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = v[i];
        v[i] = (p & 0xFF000000u) | uint32_t{t.r[(p >> 16) & 0xFF]} << 16 | uint32_t{t.g[(p >> 8) & 0xFF]} << 8 |
               t.b[p & 0xFF];
    }
    return v;
}

std::vector<uint32_t> packed30Rule(std::vector<uint32_t> v, size_t count) {
    const Tables& t = tables();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = v[i];
        v[i] = (t.t0[p & 0x3FF] & 0x3FFu) | (t.t1[(p >> 10) & 0x3FF] & 0x3FFu) << 10 |
               (t.t2[(p >> 20) & 0x3FF] & 0x3FFu) << 20;
    }
    return v;
}

std::vector<uint16_t> mono16Rule(std::vector<uint16_t> v, size_t count) {
    const Tables& t = tables();
    for (size_t i = 0; i < count; ++i) {
        v[i] = static_cast<uint16_t>((t.t12[v[i] >> 4] & 0xFFFu) << 4 | (v[i] & 0xFu));
    }
    return v;
}

// Applies all three tables to fresh copies of one frame's noise and compares them with the rules.
void checkFrame(const Frame& f, uint32_t seed) {
    const Tables& t = tables();
    const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    const auto words = randomValues<uint32_t>(n + kTail, seed);
    const auto halves = randomValues<uint16_t>(n + kTail, seed + 1);

    auto rgb = words;
    ASSERT_EQ(1, ApplyLUTRGB32(rgb.data(), byteSize(rgb), f.width, f.height, t.r.data(), t.g.data(), t.b.data()));
    EXPECT_TRUE(rgb == rgb32Rule(words, n)) << "ApplyLUTRGB32";
    auto packed = words;
    ASSERT_EQ(1, ApplyLUT30(packed.data(), byteSize(packed), f.width, f.height, t.t0.data(), t.t1.data(), t.t2.data()));
    EXPECT_TRUE(packed == packed30Rule(words, n)) << "ApplyLUT30";
    auto mono = halves;
    ASSERT_EQ(1, ApplyLUT16(mono.data(), byteSize(mono), f.width, f.height, t.t12.data()));
    EXPECT_TRUE(mono == mono16Rule(halves, n)) << "ApplyLUT16";
}

}  // namespace

TEST(ToneTableBands, SplitFramesMatchTheElementRulesAtEveryLevel) {
    // The cases must straddle the split, or the test shows nothing about it.
    const auto bands = [](const Frame& f) {
        return imaging::bandsFor(f.height, int64_t{f.width} * f.height, imaging::kToneLeastPerBand);
    };
    ASSERT_EQ(1, bands(kFrames[0]));
    ASSERT_EQ(2, bands(kFrames[1]));
    ASSERT_EQ(3, bands(kFrames[3]));
    forEachLevel([] {
        uint32_t seed = 10;
        for (const Frame& f : kFrames) {
            SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << ", " << f.what);
            checkFrame(f, seed += 2);
        }
    });
}

TEST(ToneTableBands, TwoThreadsAtOnceEachGetTheirOwnFrameRight) {
    // One caller holds the workers, the other maps its frame alone; both must come out right.
    std::vector<std::thread> callers;
    for (uint32_t seed : {100u, 200u}) {
        callers.emplace_back([seed] {
            for (int round = 0; round < 3; ++round) {
                checkFrame(kFrames[2], seed + static_cast<uint32_t>(round));
            }
        });
    }
    for (auto& c : callers) {
        c.join();
    }
}

TEST(ToneTableBands, CalledFromInsideABandMapsTheFrameOnItsOwnThread) {
    // Each band of an outer job maps a frame of its own: on the workers and on the caller alike the
    // inner call must neither wait on the busy workers nor map any row twice.
    constexpr int64_t kOuter = 4;
    std::array<std::vector<uint16_t>, kOuter> frames;
    const Frame& f = kFrames[2];
    const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    for (int64_t b = 0; b < kOuter; ++b) {
        frames[static_cast<size_t>(b)] = randomValues<uint16_t>(n, static_cast<uint32_t>(300 + b));
    }
    const auto originals = frames;
    std::array<int, kOuter> results{};
    imaging::runBands(kOuter, [&](int64_t b) {
        auto& frame = frames[static_cast<size_t>(b)];
        results[static_cast<size_t>(b)] = ApplyLUT16(frame.data(), byteSize(frame), f.width, f.height, tables().t12.data());
    });
    for (size_t b = 0; b < kOuter; ++b) {
        EXPECT_EQ(1, results[b]);
        EXPECT_TRUE(frames[b] == mono16Rule(originals[b], n)) << "frame " << b;
    }
}
