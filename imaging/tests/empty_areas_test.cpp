// An image or rectangle with no column (or no row) is accepted at once, however long its other
// side: no routine walks billions of empty rows, and no row address is formed from a huge row
// length. Each call runs in a child process with a bound, so a routine that walks fails the test
// instead of holding up the suite.
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/block_copies.h"
#include "imaging/histogram.h"
#include "imaging/orient_in_place.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"
#include "platform/tests/support/child_process.h"

namespace {

constexpr int32_t kHuge = INT32_MAX;

struct EmptyCall {
    std::string name;
    std::function<int()> call;  // answers what the routine answered
};

std::vector<EmptyCall> emptyCalls() {
    // Small real buffers: an empty area needs none of their bytes.
    static std::array<uint32_t, 16> a{}, b{};
    uint32_t* d = a.data();
    const uint32_t* s = b.data();
    auto* d8 = reinterpret_cast<uint8_t*>(d);
    const auto* s8 = reinterpret_cast<const uint8_t*>(s);
    auto* d16 = reinterpret_cast<uint16_t*>(d);
    const auto* s16 = reinterpret_cast<const uint16_t*>(s);
    const size_t n = sizeof(a);
    std::vector<EmptyCall> calls{
        {"RegionOperation8 zero width", [=] { return RegionOperation8(d8, n, 4, 0, 0, s8, n, 4, 0, 0, 0, kHuge, REGION_OP_ADD, 0); }},
        {"RegionOperation32 zero width", [=] { return RegionOperation32(d, n, 4, 0, 0, s, n, 4, 0, 0, 0, kHuge, REGION_OP_COPY, 0); }},
        {"RegionOperation32 double zero width", [=] { return RegionOperation32(d, n, 4, 0, 0, s, n, 4, 0, 0, 0, kHuge / 2, REGION_OP_DOUBLE, 0); }},
        {"RegionOperation12To16 zero width", [=] { return RegionOperation12To16(d16, n, 4, 0, 0, s16, n, 4, 0, 0, 0, kHuge, REGION_OP_COPY, 4, 0); }},
        {"RegionOperation30To48 zero width", [=] { return RegionOperation30To48(d16, n, 4, 0, 0, s, n, 4, 0, 0, 0, kHuge, REGION_OP_COPY, 6, 0); }},
        {"RegionOperation32To24 zero width", [=] { return RegionOperation32To24(d8, n, 4, 0, 0, s, n, 4, 0, 0, 0, kHuge, REGION_OP_ADD, 0); }},
        // A destination row of INT32_MAX pixels: the row walk would form addresses far past the buffer.
        {"RegionOperation32To24 widest destination", [=] { return RegionOperation32To24(d8, n, kHuge, 0, kHuge - 1, s, n, 4, 0, 0, 0, 1, REGION_OP_COPY, 0); }},
        {"RegionOperation32To24 widest destination, many rows", [=] { return RegionOperation32To24(d8, n, kHuge, 0, 0, s, n, 4, 0, 0, 0, kHuge, REGION_OP_COPY, 0); }},
        {"PutBlock32 zero width", [=] { return PutBlock32(d, n, 0, 0, 4, s, n, 0, kHuge); }},
        {"Unpack12To16 zero width", [=] { return Unpack12To16(d16, n, 0, 0, 4, s, n, 0, kHuge); }},
        {"MirrorCopy32 zero width", [=] { return MirrorCopy32(0, d, n, s, n, kHuge); }},
        {"FlipCopy16 zero width", [=] { return FlipCopy16(0, d16, n, s16, n, kHuge); }},
        {"ResizeOrient32 same size zero width", [=] { return ResizeOrient32(d, n, 0, kHuge, s, n, 0, kHuge, IMAGE_ORIENT_MIRROR); }},
        {"Transform32 zero width", [=] {
             const IMAGE_TRANSFORM identity{{1, 0, 0, 1}, {0, 0}};
             return Transform32(d, n, 0, s, n, 2, 2, &identity, kHuge);
         }},
        {"HistogramRGB32 zero width", [=] {
             std::array<uint32_t, 256> r{}, g{}, bl{};
             int32_t pr = 0, pg = 0, pb = 0, first = 0, last = 0;
             return HistogramRGB32(r.data(), &pr, g.data(), &pg, bl.data(), &pb, &first, &last, 0, kHuge, 32, s8, n, 1, 1);
         }},
        {"HistogramRGB32InRegion zero width", [=] {
             std::array<uint32_t, 256> h[3]{};
             int32_t f[3], l[3], p[3];
             return HistogramRGB32InRegion(h[0].data(), &f[0], &l[0], &p[0], h[1].data(), &f[1], &l[1], &p[1],
                                           h[2].data(), &f[2], &l[2], &p[2], 0, kHuge, 32, s8, n, 0, 0, 0, kHuge, 1, 1);
         }},
    };
    for (const int32_t code : {IMAGE_ORIENT_MIRROR, IMAGE_ORIENT_FLIP, IMAGE_ORIENT_ROTATE180}) {
        const std::string c = std::to_string(code);
        calls.push_back({"OrientInPlace32 zero width code " + c, [=] { return OrientInPlace32(d, n, 0, kHuge, code); }});
        calls.push_back({"OrientInPlace24 zero width code " + c, [=] { return OrientInPlace24(d8, n, 0, kHuge, code); }});
        calls.push_back({"OrientInPlace48 zero width code " + c, [=] { return OrientInPlace48(d16, n, 0, kHuge, code); }});
    }
    return calls;
}

}  // namespace

TEST(EmptyAreas, AreAcceptedAtOnceWithoutWalkingTheirRows) {
    for (const auto& c : emptyCalls()) {
        SCOPED_TRACE(c.name);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            _exit(c.call() == 1 ? 0 : 1);
        }
        // Microseconds when nothing is walked; the walk of 2^31 rows takes seconds.
        auto child = testenv::ChildProcess::adopt(pid);
        const auto code = child->wait(1500);
        if (!code.has_value()) {
            ADD_FAILURE() << "still walking after 1.5 s";
            continue;
        }
        EXPECT_EQ(0, *code) << "refused, or stopped by a sanitizer (exit " << *code << ")";
    }
}
