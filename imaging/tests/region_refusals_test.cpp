// Every region dispatcher refuses a rectangle that does not lie inside both images, and writes
// nothing when it does.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "imaging/region_operations.h"
#include "imaging/tests/imaging_test_support.h"

using namespace imagingtest;

namespace {

// The default values form a call that must be accepted, and a refusal case then spoils it. The
// destination rectangle ends at column 5 + 3 = 8 and the source one at 3 + 3 = 6, each equal to
// its stride, so a shift of one pixel already leaves the row. neededDst and neededSrc size the
// buffers from these defaults, so changing one moves the limits that the numbers in refusals() are
// chosen to cross.
struct RegionArgs {
    int32_t dstStride = 8;  // pixels per destination row (the destination width for 32 to 24)
    int32_t dstX = 5;       // the rectangle touches the right and bottom edges of both images
    int32_t dstY = 2;
    int32_t srcStride = 6;
    int32_t srcX = 3;
    int32_t srcY = 1;
    int32_t width = 3;
    int32_t height = 2;
    int64_t dstTrim = 0;  // bytes taken off the smallest buffer that holds the rectangle
    int64_t srcTrim = 0;
    // Either flag swaps the pointer for null while the claimed size stays that of a full buffer,
    // so a size check alone would not refuse the call.
    bool nullDst = false;
    bool nullSrc = false;
};

// Gives dispatchers with different pixel types one signature, so every test can run the same loop
// over them. The two pixel sizes must match what the dispatcher inside call works with, because
// the buffers are sized from them.
struct Layout {
    const char* name;
    size_t dstPixelBytes;
    size_t srcPixelBytes;
    bool padded24;  // destination rows padded to 4 bytes, located by width
    // The two size_t arguments are the buffer sizes in bytes that the dispatcher is told. They may
    // be smaller than the real allocation, which is how a short buffer is simulated without a real
    // overrun.
    std::function<int(void*, size_t, const void*, size_t, const RegionArgs&, int32_t op)> call;
};

size_t dstRowBytes(const Layout& l, const RegionArgs& a) {
    if (l.padded24) {
        // Rounds the row up to a multiple of four: 8 pixels give 24 bytes and need no padding,
        // while 5 pixels would give 15 bytes and take 16.
        return static_cast<size_t>((a.dstStride * 3 + 3) / 4 * 4);
    }
    return static_cast<size_t>(a.dstStride) * l.dstPixelBytes;
}

// The smallest buffers that hold the unperturbed rectangle.
size_t neededDst(const Layout& l) {
    // Default arguments are used on purpose: the buffer must not grow along with a moved or
    // enlarged rectangle. The sum is the full rows above the last one plus the last row up to the
    // rectangle's right edge, so 8-bit needs 3 x 8 + 8 = 32 bytes and 32 to 24 needs 3 x 24 + 24 =
    // 96.
    const RegionArgs a;
    return static_cast<size_t>(a.dstY + a.height - 1) * dstRowBytes(l, a) +
           static_cast<size_t>(a.dstX + a.width) * l.dstPixelBytes;
}
size_t neededSrc(const Layout& l) {
    // Same sum for the source: 2 x 6 + 6 = 18 pixels, which is 18 bytes for 8-bit and 72 for
    // 32-bit.
    const RegionArgs a;
    return static_cast<size_t>(a.srcY + a.height - 1) * static_cast<size_t>(a.srcStride) * l.srcPixelBytes +
           static_cast<size_t>(a.srcX + a.width) * l.srcPixelBytes;
}

// The tests hand in byte vectors, whose default allocation is aligned for the 16-bit and 32-bit
// pointers the lambdas cast to.
std::vector<Layout> layouts() {
    return {
        {"8-bit", 1, 1, false,
         [](void* d, size_t db, const void* s, size_t sb, const RegionArgs& a, int32_t op) {
             return RegionOperation8(static_cast<uint8_t*>(d), db, a.dstStride, a.dstX, a.dstY,
                                     static_cast<const uint8_t*>(s), sb, a.srcStride, a.srcX, a.srcY, a.width,
                                     a.height, op, 0);
         }},
        {"12-in-16", 2, 2, false,
         [](void* d, size_t db, const void* s, size_t sb, const RegionArgs& a, int32_t op) {
             return RegionOperation12To16(static_cast<uint16_t*>(d), db, a.dstStride, a.dstX, a.dstY,
                                          static_cast<const uint16_t*>(s), sb, a.srcStride, a.srcX, a.srcY,
                                          a.width, a.height, op, 0, 0);
         }},
        {"32-bit", 4, 4, false,
         [](void* d, size_t db, const void* s, size_t sb, const RegionArgs& a, int32_t op) {
             return RegionOperation32(static_cast<uint32_t*>(d), db, a.dstStride, a.dstX, a.dstY,
                                      static_cast<const uint32_t*>(s), sb, a.srcStride, a.srcX, a.srcY, a.width,
                                      a.height, op, 0);
         }},
        {"30 to 48", 6, 4, false,
         [](void* d, size_t db, const void* s, size_t sb, const RegionArgs& a, int32_t op) {
             // A destination pixel is three 16-bit words here, but stride and x are still passed
             // in pixels, not words.
             return RegionOperation30To48(static_cast<uint16_t*>(d), db, a.dstStride, a.dstX, a.dstY,
                                          static_cast<const uint32_t*>(s), sb, a.srcStride, a.srcX, a.srcY,
                                          a.width, a.height, op, 0, 0);
         }},
        {"32 to 24", 3, 4, true,
         [](void* d, size_t db, const void* s, size_t sb, const RegionArgs& a, int32_t op) {
             return RegionOperation32To24(static_cast<uint8_t*>(d), db, a.dstStride, a.dstX, a.dstY,
                                          static_cast<const uint32_t*>(s), sb, a.srcStride, a.srcX, a.srcY,
                                          a.width, a.height, op, 0);
         }},
    };
}

struct Perturbation {
    const char* name;
    std::function<void(RegionArgs&)> apply;
};

// The values sit just past a limit where that is possible. Source y 2 needs 3 x 6 + 6 = 24 pixels
// of the 18 present. A source stride of 2 with x at 0 spans only 2 x 2 + 3 = 7 pixels, so it fits
// the buffer and must be refused for the stride itself. Destination x -1 also stays inside the
// buffer, in the row above. The huge sizes make x + width or y + height pass the range of int32_t.
const std::vector<Perturbation>& refusals() {
    static const std::vector<Perturbation> list{
        {"destination x past the row", [](RegionArgs& a) { a.dstX = 6; }},
        {"destination y past the buffer", [](RegionArgs& a) { a.dstY = 3; }},
        {"source x past the row", [](RegionArgs& a) { a.srcX = 4; }},
        {"source y past the buffer", [](RegionArgs& a) { a.srcY = 2; }},
        {"destination one byte short", [](RegionArgs& a) { a.dstTrim = 1; }},
        {"source one byte short", [](RegionArgs& a) { a.srcTrim = 1; }},
        {"negative destination x", [](RegionArgs& a) { a.dstX = -1; }},
        {"negative destination y", [](RegionArgs& a) { a.dstY = -1; }},
        {"negative source x", [](RegionArgs& a) { a.srcX = -1; }},
        {"negative source y", [](RegionArgs& a) { a.srcY = -1; }},
        {"negative width", [](RegionArgs& a) { a.width = -1; }},
        {"negative height", [](RegionArgs& a) { a.height = -1; }},
        {"negative destination stride", [](RegionArgs& a) { a.dstStride = -8; }},
        {"negative source stride", [](RegionArgs& a) { a.srcStride = -6; }},
        {"source stride shorter than the rectangle", [](RegionArgs& a) { a.srcStride = 2; a.srcX = 0; }},
        {"huge height", [](RegionArgs& a) { a.height = INT32_MAX; }},
        {"huge width", [](RegionArgs& a) { a.width = INT32_MAX; }},
        {"null destination", [](RegionArgs& a) { a.nullDst = true; }},
        {"null source", [](RegionArgs& a) { a.nullSrc = true; }},
    };
    return list;
}

// Copy and add take different paths in some layouts; both must check the same way.
constexpr int32_t kOps[] = {REGION_OP_COPY, REGION_OP_ADD};

}  // namespace

// Guards against checks that are too strict: the refusals below would also pass if a dispatcher
// refused everything.
TEST(RegionBounds, RectangleTouchingTheEdgesOfBothImagesIsAccepted) {
    for (const auto& layout : layouts()) {
        for (const int32_t op : kOps) {
            SCOPED_TRACE(testing::Message() << layout.name << " code " << op);
            std::vector<uint8_t> dst(neededDst(layout), 0);
            // A non-zero source over a zero destination makes copy and add both leave a visible
            // change.
            std::vector<uint8_t> src(neededSrc(layout), 0x11);
            EXPECT_EQ(1, layout.call(dst.data(), dst.size(), src.data(), src.size(), RegionArgs{}, op));
            // The buffer ends exactly where the rectangle does, so its last byte belongs to the
            // bottom right pixel.
            EXPECT_NE(0, dst.back()) << "the last byte of the rectangle was not written";
        }
    }
}

TEST(RegionBounds, RectanglesOutsideEitherImageAreRefusedWithoutWriting) {
    for (const auto& layout : layouts()) {
        for (const int32_t op : kOps) {
            for (const auto& p : refusals()) {
                SCOPED_TRACE(testing::Message() << layout.name << " code " << op << ": " << p.name);
                // Fresh defaults for each case, so that one perturbation does not leak into the
                // next.
                RegionArgs args;
                p.apply(args);
                // Real buffers a little larger than the call claims, to catch a write past the claim.
                const size_t dstClaim = neededDst(layout) - static_cast<size_t>(args.dstTrim);
                const size_t srcClaim = neededSrc(layout) - static_cast<size_t>(args.srcTrim);
                // The 64 extra bytes are real memory filled with the same marker, so a write just
                // past the claimed size shows up in the comparison instead of corrupting the heap.
                std::vector<uint8_t> dst(neededDst(layout) + 64, 0xCD);
                std::vector<uint8_t> src(neededSrc(layout) + 64, 0x11);
                EXPECT_EQ(0, layout.call(args.nullDst ? nullptr : dst.data(), dstClaim,
                                         args.nullSrc ? nullptr : src.data(), srcClaim, args, op));
                EXPECT_EQ(std::vector<uint8_t>(dst.size(), 0xCD), dst);
            }
        }
    }
}

// An empty rectangle counts as success, not as a refusal: the result is 1 although no byte
// changes.
TEST(RegionBounds, EmptyRectangleIsAcceptedAndWritesNothing) {
    for (const auto& layout : layouts()) {
        for (const int32_t op : kOps) {
            SCOPED_TRACE(testing::Message() << layout.name << " code " << op);
            std::vector<uint8_t> dst(neededDst(layout), 0xCD);
            std::vector<uint8_t> src(neededSrc(layout), 0x11);
            RegionArgs args;
            args.width = 0;
            EXPECT_EQ(1, layout.call(dst.data(), dst.size(), src.data(), src.size(), args, op));
            // Width goes back to 3, so the second call tests zero height alone.
            args = RegionArgs{};
            args.height = 0;
            EXPECT_EQ(1, layout.call(dst.data(), dst.size(), src.data(), src.size(), args, op));
            EXPECT_EQ(std::vector<uint8_t>(dst.size(), 0xCD), dst);
        }
    }
}
