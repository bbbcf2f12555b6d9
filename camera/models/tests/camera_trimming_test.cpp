// Still trimming on the simulator: the trimmed area of the frame reaches the destination at its
// own size, pixel for pixel, at one and two bytes a channel, in colour and grey, turned as the
// application sees the picture and in parts that the area meets or misses; a shifted still after
// its pre-capture image is trimmed as well. An area reaching outside the still image is refused; a
// binning change is checked without the stored binning changing on the way. A capture stopped at
// its pre-capture image leaves the next plain still unaffected.
#include <array>
#include <string>

#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

// A still as the simulator draws it: 680 x 512 in one part, 2040 x 1536 in three of 680 x 1536,
// the 1360 x 1024 pre-capture image in two of 1360 x 512.
std::vector<uint8_t> DrawnStill(const std::string& bitmap, int32_t width) {
    switch (width) {
    case 680: return AssembleExpected(bitmap, 680, 512, 1, 680, 512);
    case 1360: return AssembleExpected(bitmap, 1360, 512, 2, 1360, 1024);
    default: return AssembleExpected(bitmap, 680, 1536, 3, 2040, 1536);
    }
}

struct StillView {
    const std::vector<uint8_t>& drawn;  // 24-bit rows
    int32_t width, height;
    int32_t orientation;  // as the application has set it
};

// The pixels of a trimmed still that differ from `area` of the picture as the application sees it.
// Each channel is the drawn byte (grey: the first byte of the pixel), at two bytes a channel the
// head's 10-bit value moved up by the default still shift of 6.
size_t DifferingPixels(const std::vector<uint8_t>& destination, int32_t bytes, bool grey, const StillView& view,
                       const tagCAM_RECTANGLE_EX& area) {
    const int32_t width = area.right - area.left + 1, height = area.bottom - area.top + 1;
    const bool mirrored = view.orientation == CAM_IP_ORIENT_MIRROR || view.orientation == CAM_IP_ORIENT_ROTATE180;
    const bool flipped = view.orientation == CAM_IP_ORIENT_FLIP || view.orientation == CAM_IP_ORIENT_ROTATE180;
    const auto* channels = reinterpret_cast<const uint16_t*>(destination.data());
    size_t differ = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = mirrored ? view.width - 1 - (area.left + x) : area.left + x;
            const int32_t sy = flipped ? view.height - 1 - (area.top + y) : area.top + y;
            const uint8_t* seen = &view.drawn[size_t(sy) * Rgb24Bytes(view.width, 1) + size_t(sx) * 3];
            bool same = true;
            for (int32_t k = 0; k < 3; ++k) {
                const uint32_t want = grey ? seen[0] : seen[k];
                same = same && (bytes == 1 ? destination[size_t(y) * Rgb24Bytes(width, 1) + size_t(x) * 3 + k] == want
                                           : channels[(size_t(y) * width + x) * 3 + k] == want << 8);
            }
            differ += !same;
        }
    }
    return differ;
}

// A live-view rectangle on a still `factor` times the live width.
tagCAM_RECTANGLE_EX OnStill(const tagCAM_RECTANGLE_EX& live, int32_t factor) {
    return {live.left * factor, live.top * factor, (live.right + 1) * factor - 1, (live.bottom + 1) * factor - 1};
}

// Opens the placement of a still's single part to the test.
class PartPlacingXalo : public CCameraXalo {
public:
    using CCameraXalo::CCameraXalo;
    int PlaceOnlyPart(int32_t type, std::vector<uint8_t>& destination, const std::vector<uint8_t>& part) {
        m_still.destination = destination.data();
        m_still.transfers = 1;
        return CopySIAPacket(type, part.data(), part.size());
    }
};

class CameraTrimming : public CameraTest {
protected:
    static size_t ImageBytes(int32_t width, int32_t height, int32_t bytes) {
        return bytes == 1 ? Rgb24Bytes(width, height) : size_t(width) * height * 6;
    }
};

// The trimmed still is the area the application marked in the live view, whether the picture was
// turned before the area was set or after (the area then keeps its place in the picture). At
// 2040 x 1536 the area lies in two of the three parts the head sends.
TEST_F(CameraTrimming, TheTrimmedStillIsTheAreaTheApplicationSees) {
    auto camera = Ready();
    struct Case {
        int32_t width;  // of the still; live view is 680 x 512
        int32_t orientation;
        bool areaFirst;  // the area set before the orientation
        int32_t bytes;
        bool grey;
    };
    const Case cases[] = {
        {680, CAM_IP_ORIENT_ROTATE180, false, 1, false}, {680, CAM_IP_ORIENT_ROTATE180, true, 1, false},
        {2040, CAM_IP_ORIENT_NONE, true, 1, false},      {2040, CAM_IP_ORIENT_FLIP, true, 1, false},
        {2040, CAM_IP_ORIENT_MIRROR, false, 1, false},   {2040, CAM_IP_ORIENT_ROTATE180, true, 1, false},
        {680, CAM_IP_ORIENT_NONE, true, 2, false},       {680, CAM_IP_ORIENT_NONE, true, 2, true},
        {2040, CAM_IP_ORIENT_NONE, true, 2, false},      {2040, CAM_IP_ORIENT_NONE, true, 2, true},
        {680, CAM_IP_ORIENT_MIRROR, false, 2, true},     {2040, CAM_IP_ORIENT_ROTATE180, true, 2, false},
        {2040, CAM_IP_ORIENT_FLIP, false, 2, true},
    };
    const tagCAM_RECTANGLE_EX marked{100, 50, 299, 249};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + " turned " + std::to_string(c.orientation) +
                                 (c.areaFirst ? " after" : " before") + " the area, " + std::to_string(c.bytes) +
                                 (c.grey ? " bytes grey" : " bytes colour");
        ASSERT_EQ(camera->SetSIATrimmingRegion(1, nullptr), 1);
        ASSERT_EQ(camera->SetIPOrientation(1, CAM_IP_ORIENT_NONE, 0), 1);
        ASSERT_EQ(camera->SetIPColor(1, c.grey ? CAM_IP_MONOCHROME : CAM_IP_COLOR), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetSIABytesAChannel(1, c.bytes), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetSIAImageSize(1, c.width, c.width * 512 / 680), 1) << LastError(*camera);
        const auto orient = [&] {
            return camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(c.orientation), 0);
        };
        if (!c.areaFirst) {
            ASSERT_EQ(orient(), 1) << name;
        }
        ASSERT_EQ(camera->SetSIATrimmingRegion(1, &marked), 1) << name << ": " << LastError(*camera);
        if (c.areaFirst) {
            ASSERT_EQ(orient(), 1) << name;
        }
        tagCAM_RECTANGLE_EX seen{};
        ASSERT_EQ(camera->GetSIATrimmingRegion(1, &seen), 1);
        const tagCAM_RECTANGLE_EX area = OnStill(seen, c.width / 680);
        const int32_t width = area.right - area.left + 1, height = area.bottom - area.top + 1;
        int32_t w = 0, h = 0, preWidth = 0, preHeight = 0;
        ASSERT_EQ(camera->GetSIACaptureImageSize(1, &w, &h, &preWidth, &preHeight), 1);
        EXPECT_EQ((std::array<int32_t, 2>{w, h}), (std::array<int32_t, 2>{width, height})) << name;

        std::vector<uint8_t> destination(ImageBytes(width, height, c.bytes), 0xEE);
        const Report report = CaptureStill(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << name;
        const std::vector<uint8_t> drawn = DrawnStill(Bitmap(), c.width);
        const StillView view{drawn, c.width, c.width * 512 / 680, c.orientation};
        EXPECT_EQ(DifferingPixels(destination, c.bytes, c.grey, view, area), 0u) << name;
    }
}

// With pre-capture the shifted still comes after a quick image; both are the marked area, the
// quick one of the 1360 x 1024 image and the shifted one of the still, each in a destination of
// its own trimmed size.
TEST_F(CameraTrimming, AShiftedStillAfterItsPreCaptureImageIsTrimmed) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetSIAImageSize(1, 2040, 1536), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(1)), 1) << LastError(*camera);
    const tagCAM_RECTANGLE_EX marked{100, 50, 299, 249};
    for (const int32_t orientation : {CAM_IP_ORIENT_NONE, CAM_IP_ORIENT_ROTATE180}) {
        ASSERT_EQ(camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(orientation), 0), 1);
        ASSERT_EQ(camera->SetSIATrimmingRegion(1, &marked), 1) << LastError(*camera);
        int32_t width = 0, height = 0, preWidth = 0, preHeight = 0;
        ASSERT_EQ(camera->GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight), 1);
        ASSERT_EQ((std::array<int32_t, 4>{width, height, preWidth, preHeight}),
                  (std::array<int32_t, 4>{600, 600, 400, 400}));

        std::vector<uint8_t> preImage(Rgb24Bytes(400, 400), 0xEE);
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        Report report = CaptureStill(*camera, preImage);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << orientation;
        EXPECT_EQ(report.param, 1u) << "the pre-capture image";
        const std::vector<uint8_t> quick = DrawnStill(Bitmap(), 1360);
        EXPECT_EQ(DifferingPixels(preImage, 1, false, {quick, 1360, 1024, orientation}, OnStill(marked, 2)), 0u)
            << orientation;

        std::vector<uint8_t> shifted(Rgb24Bytes(600, 600), 0xEE);
        ASSERT_EQ(camera->SetDestinationCapacity(1, static_cast<uint32_t>(shifted.size())), 1);
        ASSERT_EQ(camera->ContinueSIACapture(0, shifted.data()), 1) << LastError(*camera);
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 2, &report)) << LastError(*camera);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << orientation;
        const std::vector<uint8_t> still = DrawnStill(Bitmap(), 2040);
        EXPECT_EQ(DifferingPixels(shifted, 1, false, {still, 2040, 1536, orientation}, OnStill(marked, 3)), 0u)
            << orientation;
    }
}

// A capture stopped while its pre-capture image waits leaves nothing behind: a trimmed still at a
// plain size taken next, pre-capture still on, is the marked area of that still, whether the area
// as the pre-capture image would have it is larger than the destination or lies beyond the still.
TEST_F(CameraTrimming, APlainStillAfterAStoppedPreCaptureImageIsTrimmedAtItsPlace) {
    auto camera = Ready();
    ASSERT_EQ(camera->SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(1)), 1) << LastError(*camera);
    const std::vector<uint8_t> drawn = DrawnStill(Bitmap(), 680);
    for (const tagCAM_RECTANGLE_EX marked : {tagCAM_RECTANGLE_EX{100, 50, 299, 249}, tagCAM_RECTANGLE_EX{400, 300, 479, 379}}) {
        SCOPED_TRACE(testing::Message() << "area from " << marked.left << ", " << marked.top);
        ASSERT_EQ(camera->SetSIAImageSize(1, 2040, 1536), 1) << LastError(*camera);
        ASSERT_EQ(camera->SetSIATrimmingRegion(1, &marked), 1) << LastError(*camera);
        int32_t width = 0, height = 0, preWidth = 0, preHeight = 0;
        ASSERT_EQ(camera->GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight), 1);
        std::vector<uint8_t> preImage(Rgb24Bytes(preWidth, preHeight), 0xEE);
        const Report quick = CaptureStill(*camera, preImage);
        ASSERT_EQ(quick.error, CAM_ERROR_NONE);
        ASSERT_EQ(quick.param, 1u) << "the pre-capture image";
        ASSERT_EQ(camera->StopSIA(1), 1) << LastError(*camera);
        ASSERT_EQ(camera->CameraState(), E_CAMSTATE_READY);

        ASSERT_EQ(camera->SetSIAImageSize(1, 680, 512), 1) << LastError(*camera);
        ASSERT_EQ(camera->GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight), 1);
        ASSERT_EQ((std::array<int32_t, 2>{width, height}),
                  (std::array<int32_t, 2>{marked.right - marked.left + 1, marked.bottom - marked.top + 1}));
        std::vector<uint8_t> destination(Rgb24Bytes(width, height), 0xEE);
        const Report report = CaptureStill(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE);
        EXPECT_EQ(report.param, 0u);
        EXPECT_EQ(DifferingPixels(destination, 1, false, {drawn, 680, 512, CAM_IP_ORIENT_NONE}, marked), 0u);
    }
}

// A still whose parts leave the trimmed area partly or wholly unwritten fails rather than hand on a
// destination that holds no image: here a part of another size than the still's.
TEST_F(CameraTrimming, PartsThatLeaveTheTrimmedAreaUnwrittenFailTheCapture) {
    auto camera = std::make_unique<PartPlacingXalo>(CCameraXalo::kTransferBufferBytes, Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->SetSIAImageSize(1, 680, 512), 1) << LastError(*camera);
    struct Case {
        const char* what;
        int32_t type;  // 0: one part of 340 x 256, 1: one of 680 x 512
        tagCAM_RECTANGLE_EX area;
        int placed;
    };
    const Case cases[] = {
        {"area beyond the part", 0, {400, 300, 479, 379}, 0},
        {"area across the part's edge", 0, {300, 200, 379, 279}, 0},
        {"area inside the part", 0, {100, 50, 179, 129}, 1},
        {"part of the still's size", 1, {400, 300, 479, 379}, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(camera->SetSIATrimmingRegion(1, &c.area), 1) << c.what << ": " << LastError(*camera);
        const int32_t words = c.type == 0 ? 340 : 680, lines = c.type == 0 ? 256 : 512;
        const std::vector<uint8_t> part(size_t(words) * lines * 4, 0x5A);
        std::vector<uint8_t> destination(Rgb24Bytes(680, 512), 0xEE);
        EXPECT_EQ(camera->PlaceOnlyPart(c.type, destination, part), c.placed) << c.what;
    }
}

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
