// Still trimming on the simulator: the trimmed area of the frame reaches the destination at its
// own size, and an area reaching outside the still image is refused; a binning change is checked
// without the stored binning changing on the way.
#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

class CameraTrimming : public CameraTest {};

TEST_F(CameraTrimming, TheTrimmedAreaReachesTheDestination) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 680, 512), 1);
    const tagCAM_RECTANGLE_EX region{100, 50, 299, 249};
    ASSERT_EQ(camera->SetSIATrimmingRegion(1, &region), 1) << LastError(*camera);
    int32_t width = 0, height = 0, preWidth = 0, preHeight = 0;
    ASSERT_EQ(camera->GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight), 1);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 200);

    std::vector<uint8_t> destination(size_t(200) * 3 * 200, 0xEE);
    const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
    ASSERT_EQ(camera->CaptureSIA(0, destination.data()), 1) << LastError(*camera);
    Report report{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report));
    EXPECT_EQ(report.error, CAM_ERROR_NONE);
    const std::vector<uint8_t> frame = ExpectedFrames(Bitmap()).Frame(680, 512);
    size_t differ = 0;
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 200; ++x) {
            differ += std::memcmp(&destination[(size_t(y) * 200 + x) * 3],
                                  &frame[(size_t(y + 50) * 680 + size_t(x + 100)) * 4], 3) != 0;
        }
    }
    EXPECT_EQ(differ, 0u);
}

TEST_F(CameraTrimming, AnAreaOutsideTheImageIsRefused) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 680, 512), 1);
    const tagCAM_RECTANGLE_EX inside{0, 0, 679, 511};
    const tagCAM_RECTANGLE_EX outside{600, 400, 799, 599};
    ASSERT_EQ(camera->SetSIATrimmingRegion(1, &inside), 1);
    EXPECT_EQ(camera->SetSIATrimmingRegion(1, &outside), 0);
    tagCAM_RECTANGLE_EX kept{};
    ASSERT_EQ(camera->GetSIATrimmingRegion(1, &kept), 1);
    EXPECT_EQ(kept, inside) << "a refused area leaves the last one";
}

TEST_F(CameraTrimming, ARefusedBinningLeavesTheStoredOne) {
    auto camera = Create(Environment());
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 1360, 1024), 1);
    EXPECT_EQ(camera->SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 0);
    auto binning = static_cast<tagCAM_SIA_BINNING_MODE>(-1);
    ASSERT_EQ(camera->GetSIABinningMode(1, &binning), 1);
    EXPECT_EQ(binning, 0);
    ASSERT_EQ(camera->SetSIAImageSize(1, 340, 256), 1);
    ASSERT_EQ(camera->SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 1) << LastError(*camera);
    ASSERT_EQ(camera->GetSIABinningMode(1, &binning), 1);
    EXPECT_EQ(binning, 2);
}

}  // namespace
