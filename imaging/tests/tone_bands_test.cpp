// Tone tables on frames large enough to be mapped in bands of rows on the band workers: the same
// bytes as the element rules at every vector level, whatever the split, from two threads at once
// and from inside another routine's band.
#include <array>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "imaging/cpu/band_workers.h"
#include "imaging/internal/tone_kernels.h"
#include "imaging/internal/tone_plain.h"
#include "imaging/tests/imaging_test_support.h"
#include "imaging/tone_tables.h"

using namespace imagingtest;

namespace {

struct Frame {
    int32_t width, height;
    const char* what;
};

// Frames either side of the smallest that a table shares out (two bands of `least` pixels), one of
// many bands, and one of fewer rows than bands would want; widths and heights odd where they can be.
std::vector<Frame> framesAround(int64_t least) {
    constexpr int32_t kWidth = 511;
    const auto lastWhole = static_cast<int32_t>((2 * least - 1) / kWidth);
    return {{kWidth, lastWhole, "just under the split"},
            {kWidth, lastWhole + 1, "just over the split"},
            {1361, static_cast<int32_t>(6 * least / 1361) | 1, "many bands"},
            {static_cast<int32_t>(2 * least + 1), 3, "fewer rows than bands would want"}};
}

// The bands each of framesAround(least) is cut into must straddle the split, or the test shows
// nothing about it.
void expectSplits(const std::vector<Frame>& frames, int64_t least) {
    const auto bands = [least](const Frame& f) { return imaging::bandsFor(f.height, int64_t{f.width} * f.height, least); };
    EXPECT_EQ(1, bands(frames[0]));
    EXPECT_EQ(2, bands(frames[1]));
    EXPECT_GE(bands(frames[2]), 2);
    EXPECT_EQ(3, bands(frames[3]));
}

// Extra values past the image: a buffer larger than the image, whose tail must stay as it was.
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
        v[i] = toneRgb32Pixel(v[i], t.r.data(), t.g.data(), t.b.data());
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

size_t pixels(const Frame& f) { return static_cast<size_t>(f.width) * static_cast<size_t>(f.height); }

// Maps fresh noise of one frame with `apply` and compares it, and the buffer's tail, with `rule`.
template <class T, class Apply, class Rule>
void checkTable(const Frame& f, uint32_t seed, const Apply& apply, const Rule& rule) {
    const auto in = randomValues<T>(pixels(f) + kTail, seed);
    auto out = in;
    ASSERT_EQ(1, apply(out));
    EXPECT_TRUE(out == rule(in, pixels(f)));
}

void checkRgb32(const Frame& f, uint32_t seed) {
    const Tables& t = tables();
    checkTable<uint32_t>(f, seed, [&](std::vector<uint32_t>& v) {
        return ApplyLUTRGB32(v.data(), byteSize(v), f.width, f.height, t.r.data(), t.g.data(), t.b.data());
    }, rgb32Rule);
}

void checkPacked30(const Frame& f, uint32_t seed) {
    const Tables& t = tables();
    checkTable<uint32_t>(f, seed, [&](std::vector<uint32_t>& v) {
        return ApplyLUT30(v.data(), byteSize(v), f.width, f.height, t.t0.data(), t.t1.data(), t.t2.data());
    }, packed30Rule);
}

void checkMono16(const Frame& f, uint32_t seed) {
    checkTable<uint16_t>(f, seed, [&](std::vector<uint16_t>& v) {
        return ApplyLUT16(v.data(), byteSize(v), f.width, f.height, tables().t12.data());
    }, mono16Rule);
}

void checkAll(const Frame& f, uint32_t seed) {
    checkRgb32(f, seed);
    checkPacked30(f, seed + 1);
    checkMono16(f, seed + 2);
}

}  // namespace

TEST(ToneTableBands, SplitFramesMatchTheElementRulesAtEveryLevel) {
    struct Table {
        const char* name;
        int64_t least;
        void (*check)(const Frame&, uint32_t);
    };
    forEachLevel([] {
        // The colour table's bands are larger where its vector kernel runs.
        const Table tables[] = {{"ApplyLUTRGB32", imaging::toneRGB32LeastPerBand(imaging::kRgb32LeastPerBand), checkRgb32},
                                {"ApplyLUT30", imaging::kPacked30LeastPerBand, checkPacked30},
                                {"ApplyLUT16", imaging::kMono16LeastPerBand, checkMono16}};
        uint32_t seed = 10;
        for (const Table& table : tables) {
            SCOPED_TRACE(table.name);
            const auto frames = framesAround(table.least);
            expectSplits(frames, table.least);
            for (const Frame& f : frames) {
                SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << ", " << f.what);
                table.check(f, ++seed);
            }
        }
    });
}

TEST(ToneTableBands, TwoThreadsAtOnceEachGetTheirOwnFrameRight) {
    // One caller holds the workers, the other maps its frame alone; both must come out right.
    std::vector<std::thread> callers;
    for (uint32_t seed : {100u, 200u}) {
        callers.emplace_back([seed] {
            for (int round = 0; round < 3; ++round) {
                checkAll(Frame{1361, 1023, "many bands"}, seed + 3 * static_cast<uint32_t>(round));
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
    const Frame f{1361, 1023, "many bands"};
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
