// Frame sizes and transfer counts of the simulated heads.
#include <gtest/gtest.h>

#include "board/sim/frame_geometry.h"

namespace {

// Checks tables of register settings against the frame size each head should give. Live cases look
// at the size alone, while still cases also check how many transfers carry the image. The
// functions under test take plain values and need no board or clock, so a new combination only
// needs a new row. The last test covers the separate transfer count of the image taken before the
// main one.
struct LiveCase {
    SimModel model;
    uint8_t mode, binning, kind;
    FrameSize size;
};

// The byte fields are turned into int, since a stream would print them as characters.
void PrintTo(const LiveCase& c, std::ostream* out) {
    *out << SimModelName(c.model) << " mode " << int{c.mode} << " binning " << int{c.binning} << " kind "
         << int{c.kind};
}

class LiveSizes : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveSizes, FollowTheModeRegisters) {
    const LiveCase& c = GetParam();
    EXPECT_EQ(LiveImageSize(c.model, c.mode, c.binning, c.kind), c.size);
}

// Mode 0 follows binning: 2 halves 680 x 512 each way to 340 x 256, and 3 quarters it to 170 x
// 128. Mode 1 depends on the head and the kind: Xalo gives 1024 lines for kind 1 but 512 for kind
// 0, while Vorn stays at 512 for kind 1.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveSizes,
    ::testing::Values(LiveCase{SimModel::Kelomo, 1, 0, 0, {1360, 1024}}, LiveCase{SimModel::Trel, 1, 2, 0, {1360, 1024}},
                      LiveCase{SimModel::Xalo, 1, 0, 1, {1360, 1024}}, LiveCase{SimModel::Xalo, 1, 0, 0, {1360, 512}},
                      LiveCase{SimModel::Vorn, 1, 0, 1, {1360, 512}}, LiveCase{SimModel::Vorn, 0, 2, 0, {340, 256}},
                      LiveCase{SimModel::Xalo, 0, 3, 0, {170, 128}}, LiveCase{SimModel::Trel, 2, 7, 0, {680, 512}}));

// Size and transfer count belong together, because the size is that of one transfer and not of the
// whole picture.
struct StillCase {
    SimModel model;
    StillSettings still;
    FrameSize size;
    int32_t transfers;
};

void PrintTo(const StillCase& c, std::ostream* out) {
    *out << SimModelName(c.model) << " raw " << int{c.still.rawMode} << " mode " << int{c.still.mode} << " binning "
         << int{c.still.binning} << " kind " << int{c.still.kind} << " depth " << int{c.still.depth};
}

class StillSizes : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillSizes, FollowTheModeRegisters) {
    const StillCase& c = GetParam();
    // 11 x 22 is a made-up size that no mode has of its own. Rows that expect it show that the
    // size handed in is passed through, as for Vorn with binning 5 or Trel in mode 4.
    EXPECT_EQ(StillImageSize(c.model, c.still, {11, 22}), c.size);
    // The same picture can be cut in different ways. For Xalo in mode 3, 768 lines x 12, 1536 x 6
    // and 3072 x 3 all come to 9216 lines, so size and count have to change together.
    EXPECT_EQ(CaptureTransferCount(c.model, c.still), c.transfers);
}

// StillSettings: raw mode, mode, binning, kind, depth.
INSTANTIATE_TEST_SUITE_P(
    Table, StillSizes,
    ::testing::Values(StillCase{SimModel::Vorn, {1, 3, 0, 0, 0}, {1434, 525}, 2},
                      StillCase{SimModel::Xalo, {2, 0, 0, 0, 0}, {1434, 630}, 15},
                      // The monochrome head's own readouts: whole, half, a quarter, an eighth.
                      StillCase{SimModel::Kelomo, {1, 0, 0, 0, 0}, {1434, 525}, 2},
                      StillCase{SimModel::Kelomo, {2, 0, 0, 0, 0}, {1434, 525}, 1},
                      StillCase{SimModel::Kelomo, {3, 0, 0, 0, 0}, {1434, 262}, 1},
                      StillCase{SimModel::Kelomo, {4, 0, 0, 0, 0}, {1434, 131}, 1},
                      StillCase{SimModel::Vorn, {0, 0, 0, 0, 0}, {680, 512}, 1},
                      StillCase{SimModel::Vorn, {0, 0, 2, 0, 0}, {340, 256}, 1},
                      StillCase{SimModel::Vorn, {0, 0, 5, 0, 0}, {11, 22}, 1},
                      StillCase{SimModel::Vorn, {0, 1, 0, 0, 0}, {1360, 512}, 2},
                      StillCase{SimModel::Vorn, {0, 2, 0, 0, 0}, {680, 1536}, 3},
                      StillCase{SimModel::Vorn, {0, 3, 0, 0, 0}, {1360, 768}, 12},
                      StillCase{SimModel::Kelomo, {0, 3, 0, 0, 0}, {1360, 1024}, 1},
                      StillCase{SimModel::Kelomo, {0, 0, 0, 0, 0}, {170, 128}, 1},
                      StillCase{SimModel::Xalo, {0, 3, 0, 2, 0}, {1360, 768}, 12},
                      StillCase{SimModel::Xalo, {0, 3, 0, 1, 1}, {1360, 1536}, 6},
                      StillCase{SimModel::Xalo, {0, 3, 0, 5, 0}, {1360, 3072}, 3},
                      StillCase{SimModel::Xalo, {0, 1, 0, 1, 0}, {1360, 1024}, 1},
                      StillCase{SimModel::Trel, {0, 2, 0, 0, 0}, {690, 1536}, 3},
                      StillCase{SimModel::Trel, {0, 3, 0, 1, 0}, {1380, 3072}, 3},
                      StillCase{SimModel::Trel, {0, 2, 0, 1, 1}, {690, 1536}, 3},
                      StillCase{SimModel::Trel, {0, 4, 0, 0, 0}, {11, 22}, 1}));

// Both the head and the kind decide: Trel takes two transfers for kind 0 but one for kind 5, while
// Vorn still takes two for kind 1, which Xalo sends in one.
TEST(PreCaptureTransfers, PackedKindsOfTheNewerHeadsTakeOne) {
    EXPECT_EQ(PreCaptureTransferCount(SimModel::Xalo, {0, 0, 0, 1, 0}), 1);
    EXPECT_EQ(PreCaptureTransferCount(SimModel::Trel, {0, 0, 0, 5, 0}), 1);
    EXPECT_EQ(PreCaptureTransferCount(SimModel::Trel, {0, 0, 0, 0, 0}), 2);
    EXPECT_EQ(PreCaptureTransferCount(SimModel::Vorn, {0, 0, 0, 1, 0}), 2);
}

}  // namespace
