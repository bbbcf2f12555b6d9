// Copies past the caches: every byte lands, whatever the alignment and length, and nothing
// around the destination is touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/copy_past_caches.h"

namespace {

TEST(CopyPastCaches, CopiesEveryLengthAndAlignmentExactlyAndTouchesNothingAround) {
    constexpr size_t kGuard = 64;
    // Lengths sit on and one byte either side of 16 and 64, where a block-wise copy changes over
    // to its tail; 0 must write nothing.
    for (const size_t bytes : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{64},
                               size_t{65}, size_t{127}, size_t{4096 + 7}}) {
        for (const size_t toShift : {0, 1, 7, 15}) {
            for (const size_t fromShift : {0, 3}) {
                SCOPED_TRACE(testing::Message() << bytes << " bytes, to +" << toShift << ", from +" << fromShift);
                std::vector<uint8_t> from(bytes + fromShift + kGuard);
                // The factor 7 is odd, so the pattern repeats only after 256 bytes and a slightly
                // shifted copy shows.
                for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + 3);
                // For 16 bytes at shift 7 the buffer has 151 bytes: 71 to 86 receive the copy, and
                // the others must keep 0xEE.
                std::vector<uint8_t> to(bytes + toShift + 2 * kGuard, 0xEE);
                platform::copyPastCaches(to.data() + kGuard + toShift, from.data() + fromShift, bytes);
                platform::storesDone();
                for (size_t i = 0; i < to.size(); ++i) {
                    const size_t at = kGuard + toShift;
                    const uint8_t expected = i >= at && i < at + bytes ? from[fromShift + i - at] : 0xEE;
                    ASSERT_EQ(to[i], expected) << "at byte " << i;
                }
            }
        }
    }
}

}  // namespace
