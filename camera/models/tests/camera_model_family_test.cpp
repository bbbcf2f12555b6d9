// The models end to end on the simulator playing their own heads: live view at every live size
// and binning the model offers, every still size, a recording, balance, exposure and
// accumulation, and the models' type tables. The successor model's stills, accumulation and
// recordings have their own tests beside its live view.
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>

#include "board/sim/test_pattern.h"
#include "camera/core/camera_factory.h"
#include "camera/models/camera_kelo.h"
#include "camera/models/camera_trel.h"
#include "camera/models/camera_vorn.h"
#include "camera/models/tests/camera_test_support.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"

namespace {

using namespace camtest;

// Ties a simulator head to the model class that drives it, so one test body can loop over several
// models. The tests also tell models apart by the address of these constants, as in `model ==
// &kTrel`, so a copied ModelCase would no longer match.
struct ModelCase {
    const char* head;  // the simulator's head
    // Takes the environment by value because the camera takes it over by move; each camera
    // therefore needs an environment of its own, which Ready() supplies with a fresh Environment()
    // call.
    std::function<std::unique_ptr<CCameraZeph>(CameraZephEnvironment)> make;
    // Selects one byte per pixel instead of colour pixels in Scene() and in the accumulation test.
    // SetStill() does not read it: its callers pass the same fact as an argument.
    bool monochrome;
};

const ModelCase kVorn{"Vorn",
                      [](CameraZephEnvironment e) {
                          return std::make_unique<CCameraVorn>(CCameraVorn::kTransferBufferBytes, std::move(e));
                      },
                      false};
const ModelCase kKelo{"Kelomo",
                      [](CameraZephEnvironment e) {
                          return std::make_unique<CCameraKelo>(CCameraKelo::kTransferBufferBytes, std::move(e));
                      },
                      true};
const ModelCase kXalo{"Xalo",
                      [](CameraZephEnvironment e) {
                          return std::make_unique<CCameraXalo>(CCameraXalo::kTransferBufferBytes, std::move(e));
                      },
                      false};
const ModelCase kTrel{"Trel",
                      [](CameraZephEnvironment e) {
                          return std::make_unique<CCameraTrel>(CCameraTrel::kTransferBufferBytes, std::move(e));
                      },
                      false};

// Shared steps for the model tests. Ready() brings up one model on its head, Live() and Capture()
// run one acquisition and wait for its reports, and SetLive() and SetStill() change size and
// binning by a path the camera accepts. The reports of all of them gather in m_reports, so waits
// are counted from a number taken beforehand.
class CameraModelFamily : public CameraTest {
protected:
    // Writes the head's name to the settings before the camera is made and initialised, so the
    // choice is in place when the camera looks for its board. The checks are EXPECT ones because a
    // function that returns a value cannot use googletest's ASSERT macros; a failed step is
    // recorded and the camera is still returned.
    std::unique_ptr<CCameraZeph> Ready(const ModelCase& model) {
        SetKey("VirtualCamera", "Name0", std::string("CCameraBoardZephSimulator:") + model.head);
        auto camera = model.make(Environment());
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        // Registered before Initialise(), so that reports raised while the camera comes up are
        // collected too.
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        EXPECT_TRUE(Initialise(*camera)) << model.head << ": " << LastError(*camera);
        return camera;
    }

    // Runs `frames` live frames into one buffer, handing it back after each report; the last frame.
    std::vector<uint8_t> Live(CCameraZeph& camera, int32_t width, int32_t height, size_t frames) {
        // Four bytes a pixel, with the width widened first so the product is computed as size_t.
        // The 0xEE filling makes bytes the camera never wrote stand out against the expected
        // picture.
        std::vector<uint8_t> buffer(size_t(width) * height * 4, 0xEE);
        // Taken before the start, because the count carries on from earlier runs: with 30 frames
        // already reported, a run of 30 waits for the 60th.
        const size_t before = m_reports.Count(CAM_CB_LV_FRAME_READY);
        // Installed before StartLVMovie(), or the first frame could be reported with nobody to
        // hand the buffer back. The handler holds references to the camera and to the local
        // buffer, so it has to be removed before this function returns.
        m_reports.OnReport([&](const Report& report) {
            if (report.id == CAM_CB_LV_FRAME_READY && report.error == CAM_ERROR_NONE) {
                camera.ContinueLVMovie(0, buffer.data());
            }
        });
        EXPECT_EQ(camera.StartLVMovie(0, buffer.data()), 1) << LastError(camera);
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, before + frames)) << width << " x " << height;
        // The buffer is refilled by each frame, so it may be read only after the stop. The state
        // check below expects the camera to be ready as soon as this call returns.
        EXPECT_EQ(camera.StopLVMovie(1), 1) << LastError(camera);
        m_reports.OnReport(nullptr);
        EXPECT_EQ(camera.CameraState(), E_CAMSTATE_READY);
        // Looks through everything collected so far, not just this run, so an error reported
        // earlier in the test fails here as well.
        for (const Report& report : m_reports.All()) {
            EXPECT_NE(report.id, CAM_CB_ERROR) << width << " x " << height;
        }
        return buffer;
    }

    // Starts one still and waits for its completion report, which is returned so the caller can
    // judge its error code. The caller must size the destination for the current size and pixel
    // format, as no length is passed to the camera.
    Report Capture(CCameraZeph& camera, std::vector<uint8_t>& destination) {
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        EXPECT_EQ(camera.CaptureSIA(0, destination.data()), 1) << LastError(camera);
        // Zeroed so that a wait that times out still returns defined values.
        Report report{};
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report))
            << "camera state " << camera.CameraState() << ", " << LastError(camera);
        return report;
    }

    // Size and binning are checked against each other on every set, so a direct change can be
    // refused halfway. Going from binning 2 at 340 x 256 to binning 3 at 1360 x 1024, the camera
    // passes through 680 x 512 in binning 2, then 680 x 512 in binning 3, then the wanted size.
    void SetLive(CCameraZeph& camera, int32_t binning, int32_t width, int32_t height) {
        // 680 x 512 goes with every binning, so each step passes the combination checks.
        ASSERT_EQ(camera.SetLVImageSize(1, 680, 512), 1) << LastError(camera);
        ASSERT_EQ(camera.SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(binning)), 1) << LastError(camera);
        ASSERT_EQ(camera.SetLVImageSize(1, width, height), 1) << binning << ": " << LastError(camera);
    }

    // Through the smallest still size, which every binning of the model takes.
    void SetStill(CCameraZeph& camera, int32_t binning, int32_t width, int32_t height, bool monochrome) {
        const int32_t smallest = monochrome ? 170 : 340;
        // The height follows from the 170 x 128 shape, multiplying before dividing to stay exact:
        // 340 * 128 / 170 is 256, and 170 gives 128.
        ASSERT_EQ(camera.SetSIAImageSize(1, smallest, smallest * 128 / 170), 1) << LastError(camera);
        ASSERT_EQ(camera.SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(binning)), 1) << LastError(camera);
        ASSERT_EQ(camera.SetSIAImageSize(1, width, height), 1) << binning << ": " << LastError(camera);
    }
};

struct LiveCase {
    int32_t binning, width, height;
};

TEST_F(CameraModelFamily, ColourModelsLiveViewAtEverySizeAndBinning) {
    for (const ModelCase* model : {&kVorn, &kXalo, &kTrel}) {
        SCOPED_TRACE(model->head);
        auto camera = Ready(*model);
        // 340 x 256 is paired with binning 2 alone; the two larger sizes go with each of the three
        // binnings.
        const LiveCase cases[] = {{0, 680, 512}, {0, 1360, 1024}, {1, 680, 512}, {1, 1360, 1024},
                                  {2, 680, 512}, {2, 1360, 1024}, {2, 340, 256}};
        for (const LiveCase& c : cases) {
            ASSERT_NO_FATAL_FAILURE(SetLive(*camera, c.binning, c.width, c.height));
            const std::vector<uint8_t> frame = Live(*camera, c.width, c.height, 30);
            // Binned frames are checked for arriving without an error report, which Live() does;
            // their pixels are not compared.
            if (c.binning != 0) continue;
            // Unbinned frames are the simulator's picture, in one piece or (pixel shift) in two halves.
            const int32_t parts = c.width == 1360 && model != &kTrel ? 2 : 1;
            ExpectedFrames source(Bitmap());
            std::vector<uint8_t> expected;
            // The pieces are joined top to bottom in the order they are asked from one source. For
            // 1360 x 1024 in two parts each piece is 1360 x 512; for one part the piece is the
            // whole frame.
            for (int32_t part = 0; part < parts; ++part) {
                const std::vector<uint8_t> piece = source.Frame(c.width, c.height / parts, parts);
                expected.insert(expected.end(), piece.begin(), piece.end());
            }
            EXPECT_EQ(DifferentPixels32(frame.data(), expected.data(), size_t(c.width) * c.height), 0u) << c.width;
            if (model == &kTrel) {
                // The newest head's frames carry their image information.
                CAM_IMAGE_INFO info{};
                ASSERT_EQ(camera->GetImageInformation(&info), 1);
                // Compares exactly four bytes, so it does not depend on a terminator after the
                // text.
                EXPECT_EQ(std::memcmp(info.head, "HEAD", 4), 0);
                EXPECT_EQ(info.width, c.width);
                EXPECT_EQ(info.height, c.height);
            }
        }
        // Sizes and binnings the colour models do not have.
        EXPECT_EQ(camera->SetLVImageSize(1, 170, 128), 0);
        EXPECT_EQ(camera->SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(3)), 0);
    }
}

TEST_F(CameraModelFamily, MonochromeModelLiveViewIsGreyAtEverySizeAndBinning) {
    auto camera = Ready(kKelo);
    // Binning 3 and the size 170 x 128 belong to this model; the colour models refuse both in the
    // test above.
    const LiveCase cases[] = {{0, 680, 512}, {0, 1360, 1024}, {1, 680, 512}, {1, 1360, 1024}, {2, 680, 512},
                              {2, 1360, 1024}, {2, 340, 256}, {3, 680, 512}, {3, 1360, 1024}, {3, 340, 256},
                              {3, 170, 128}};
    for (const LiveCase& c : cases) {
        SetLive(*camera, c.binning, c.width, c.height);
        const std::vector<uint8_t> frame = Live(*camera, c.width, c.height, 30);
        size_t coloured = 0, lit = 0;
        for (size_t i = 0; i < frame.size(); i += 4) {
            // Adds one for a pixel whose first three bytes are not all equal. The fourth byte
            // takes no part in the comparison.
            coloured += frame[i] != frame[i + 1] || frame[i] != frame[i + 2];
            lit += frame[i] != 0;
        }
        EXPECT_EQ(coloured, 0u) << c.binning << ": " << c.width;
        // There are four bytes to a pixel, so an eighth of the bytes is half of the pixels. At 680
        // x 512 that is 1392640 / 8 = 174080 out of 348160 pixels. Without this check an entirely
        // black frame would count as grey.
        EXPECT_GT(lit, frame.size() / 8) << c.binning << ": " << c.width;
        if (c.binning == 0 && c.width == 680) {
            // Each grey byte of the simulator's picture becomes one pixel. The sensor is mounted
            // upside down and sees the picture turned; the upright view turns it back.
            CTestPattern grey(1);
            std::vector<uint8_t> expected(680 * 512, 0);
            ASSERT_EQ(grey.RenderFile(Bitmap().c_str(), expected.data(), expected.size(), 680, 512, 0, 0, 1, 1),
                      TestPatternResult::Drawn);
            size_t differ = 0;
            // The frame has four bytes per pixel and the drawn picture one. Comparing the first
            // byte is enough, as the frame's colour bytes were just found equal.
            for (size_t i = 0; i < expected.size(); ++i) differ += frame[i * 4] != expected[i];
            EXPECT_EQ(differ, 0u);
        }
    }
}

TEST_F(CameraModelFamily, ColourModelStillsIncludingTheTwelvePartShiftImage) {
    auto camera = Ready(kVorn);
    struct StillCase {
        int32_t binning, width, height;
    };
    const StillCase cases[] = {{0, 340, 256}, {0, 680, 512}, {0, 1360, 1024}, {0, 2040, 1536},
                               {0, 4080, 3072}, {1, 680, 512}, {2, 340, 256}};
    for (const StillCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.binning) + ": " + std::to_string(c.width));
        ASSERT_NO_FATAL_FAILURE(SetStill(*camera, c.binning, c.width, c.height, false));
        // Each row of three-byte pixels is rounded up to a multiple of four bytes. The widths in
        // this test need no padding: 340 * 3 = 1020 is already a multiple of four.
        std::vector<uint8_t> destination((size_t(c.width) * 3 + 3) / 4 * 4 * c.height, 0xEE);
        const Report report = Capture(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << c.width;
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
        if (c.width != 4080) continue;
        // Twelve parts of 1360 x 768 in three columns of four.
        ExpectedFrames source(Bitmap());
        // No padding term is needed here, since 4080 * 3 = 12240 divides by four.
        const size_t stride = size_t(4080) * 3;
        for (int32_t n = 1; n <= 12; ++n) {
            const std::vector<uint8_t> part = source.Frame(1360, 768, 12);
            // Parts run down a column before moving to the next. Part 5 starts at 768 * 4 = 3072,
            // which gives column 1360 and row 0; part 12 starts at 8448, which gives column 2720
            // and row 2304, and 2304 + 768 ends exactly at the bottom edge.
            const int32_t column = 1360 * ((768 * (n - 1)) / 3072);
            const int32_t row = (768 * (n - 1)) % 3072;
            size_t differ = 0;
            // Samples a grid instead of all pixels: 8 rows by 44 columns, so 352 points for each
            // part. A part placed in the wrong cell still shows up wherever its picture differs.
            for (int32_t y = 0; y < 768; y += 97) {
                for (int32_t x = 0; x < 1360; x += 31) {
                    const uint8_t* got = &destination[size_t(row + y) * stride + size_t(column + x) * 3];
                    // The expected part has four bytes per pixel and the still three, so the
                    // offsets differ and the comparison stops after the three colour bytes.
                    const uint8_t* want = &part[(size_t(y) * 1360 + x) * 4];
                    differ += std::memcmp(got, want, 3) != 0;
                }
            }
            EXPECT_EQ(differ, 0u) << "part " << n;
        }
    }
    // 4140 x 3072 passes the size and binning checks but has no transfer size here.
    EXPECT_EQ(camera->SetSIAImageSize(1, 4140, 3072), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(86));
}

// Pre-capture only precedes shifted stills: at the pixel-shift model's plain sizes a capture with
// pre-capture on is the still at its size, the same as without.
TEST_F(CameraModelFamily, PixelShiftModelPreCaptureAtAPlainSizeDeliversTheStill) {
    auto camera = Ready(kVorn);
    struct StillCase {
        int32_t binning, width, height;
    };
    for (const StillCase c : {StillCase{0, 340, 256}, StillCase{2, 340, 256}, StillCase{0, 680, 512}}) {
        SCOPED_TRACE(std::to_string(c.binning) + ": " + std::to_string(c.width));
        ASSERT_NO_FATAL_FAILURE(SetStill(*camera, c.binning, c.width, c.height, false));
        // The 680 x 512 case hands over a full expected picture; both 340 x 256 cases hand over an
        // empty one.
        ExpectPreCaptureLeavesAPlainStillAlone(*camera, c.width, c.height,
                                               c.width == 680 ? AssembleExpected(Bitmap(), 680, 512, 1, 680, 512)
                                                              : std::vector<uint8_t>{});
    }
    // A shifted size still gets its full-sensor pre-capture image first.
    ASSERT_NO_FATAL_FAILURE(SetStill(*camera, 0, 2040, 1536, false));
    ExpectAShiftedStillAfterItsPreCaptureImage(*camera);
}

TEST_F(CameraModelFamily, NewestModelStillsIncludingItsOwnShiftSizes) {
    auto camera = Ready(kTrel);
    struct StillCase {
        int32_t binning, width, height;
    };
    // The two shifted sizes are 2070 x 1536 and 4140 x 3072, where the pixel-shift model has 2040
    // x 1536 and 4080 x 3072.
    const StillCase cases[] = {{0, 340, 256},   {0, 680, 512},   {0, 1360, 1024},
                               {0, 2070, 1536}, {0, 4140, 3072}, {2, 340, 256}};
    for (const StillCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.binning) + ": " + std::to_string(c.width));
        ASSERT_NO_FATAL_FAILURE(SetStill(*camera, c.binning, c.width, c.height, false));
        // The rounding matters for this model: 2070 * 3 = 6210 bytes become a row of 6212. Without
        // it the destination would be two bytes short for every row.
        std::vector<uint8_t> destination((size_t(c.width) * 3 + 3) / 4 * 4 * c.height, 0xEE);
        const Report report = Capture(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE);
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
        if (c.width == 680) {
            const std::vector<uint8_t> sent = ExpectedFrames(Bitmap()).Frame(680, 512);
            size_t differ = 0;
            // Checks every seventh pixel. Indexing by i * 3 across rows works because a row of 680
            // * 3 = 2040 bytes has no padding.
            for (size_t i = 0; i < size_t(680) * 512; i += 7) differ += std::memcmp(&destination[i * 3], &sent[i * 4], 3) != 0;
            EXPECT_EQ(differ, 0u);
        }
    }
    // The pixel-shift model's own shift sizes are not this model's.
    ASSERT_NO_FATAL_FAILURE(SetStill(*camera, 0, 680, 512, false));
    // The loop ended in binning 2, so the camera was first put back to an unbinned 680 x 512. The
    // refusal then concerns the size itself and not a binning left over.
    EXPECT_EQ(camera->SetSIAImageSize(1, 4080, 3072), 0);
    EXPECT_EQ(Error(*camera), static_cast<tagCAM_ERROR>(86));
}

TEST_F(CameraModelFamily, MonochromeModelStillsAreGreyAndScaledToTheirSize) {
    auto camera = Ready(kKelo);
    struct StillCase {
        int32_t binning, width, height;
    };
    const StillCase cases[] = {{0, 170, 128}, {0, 340, 256}, {0, 680, 512}, {0, 1360, 1024},
                               {1, 680, 512}, {2, 340, 256}, {3, 170, 128}};
    for (const StillCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.binning) + ": " + std::to_string(c.width));
        ASSERT_NO_FATAL_FAILURE(SetStill(*camera, c.binning, c.width, c.height, true));
        // Grey stills are one byte per pixel with rows packed tightly. A 170-pixel row stays 170
        // bytes, although that is not a multiple of four.
        std::vector<uint8_t> destination(size_t(c.width) * c.height, 0xEE);
        const Report report = Capture(*camera, destination);
        EXPECT_EQ(report.error, CAM_ERROR_NONE) << c.binning << ": " << c.width;
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
        if (c.binning != 0) continue;
        // The head sends 680 x 512 for the small sizes and the camera scales it down.
        const int32_t sentWidth = c.width == 1360 ? 1360 : 680, sentHeight = c.width == 1360 ? 1024 : 512;
        CTestPattern grey(1);
        std::vector<uint8_t> sent(size_t(sentWidth) * sentHeight, 0);
        ASSERT_EQ(grey.RenderFile(Bitmap().c_str(), sent.data(), sent.size(), sentWidth, sentHeight, 0, 0, 1, 1),
                  TestPatternResult::Drawn);
        std::vector<uint8_t> expected(size_t(c.width) * c.height, 0);
        // Describes the sent picture with a row length equal to its width, matching the tightly
        // packed rows that were drawn.
        const IMAGE_BUFFER from{sent.data(), sentWidth, sentHeight, 1, 1, sentWidth, sent.size()};
        const IMAGE_BUFFER to{expected.data(), c.width, c.height, 1, 1, c.width, expected.size()};
        // The same nearest-neighbour routine runs for each unbinned size. For 170 x 128 it reduces
        // 680 x 512 by four each way, while for 680 x 512 and 1360 x 1024 source and target sizes
        // are equal.
        ASSERT_EQ(ResizeNearestGray8(&to, &from), IMAGE_OK);
        EXPECT_EQ(destination, expected) << c.width;
    }
    ASSERT_NO_FATAL_FAILURE(SetStill(*camera, 0, 1360, 1024, true));
    EXPECT_EQ(camera->SetSIABinningMode(1, static_cast<tagCAM_SIA_BINNING_MODE>(1)), 0) << "1360 x 1024 is unbinned";
}

// Mean of one colour byte (0 blue, 1 green, 2 red) of a 32-bit frame.
double Mean(const std::vector<uint8_t>& frame, size_t k) {
    // Starts at the wanted byte and steps one pixel at a time, then divides by the pixel count,
    // keeping the fraction. The frame must not be empty, as that would divide zero by zero.
    double sum = 0;
    for (size_t i = k; i < frame.size(); i += 4) sum += frame[i];
    return sum / double(frame.size() / 4);
}

// The mean of each colour byte (blue, green, red) of a 32-bit frame, or of a grey frame's bytes.
std::array<uint32_t, 3> ChannelMeans(const std::vector<uint8_t>& frame, size_t bytesPerPixel) {
    // Summed in 64 bits so that large frames cannot overflow; the returned means are whole
    // numbers, with the fraction cut off by the integer division.
    std::array<uint64_t, 3> sums{};
    const size_t pixels = frame.size() / bytesPerPixel;
    for (size_t i = 0; i < pixels; ++i) {
        // A grey pixel has a single byte, so all three sums read that one and the three means come
        // out equal.
        for (size_t k = 0; k < 3; ++k) sums[k] += frame[i * bytesPerPixel + (bytesPerPixel == 1 ? 0 : k)];
    }
    return {uint32_t(sums[0] / pixels), uint32_t(sums[1] / pixels), uint32_t(sums[2] / pixels)};
}

// Adds what the balance and exposure tests need: live view kept running while a test body acts on
// the camera, a one-push balance followed to its report, and the scene drawn separately from the
// camera so that expected values can be computed from it.
class CameraModelSettling : public CameraModelFamily {
protected:
    // Runs live view at 680 x 512 while `body` runs; each frame handed back at once.
    void WhileLive(CCameraZeph& camera, const std::function<void()>& body) {
        std::vector<uint8_t> buffer(680 * 512 * 4, 0);
        m_reports.OnReport([&](const Report& report) {
            if (report.id == CAM_CB_LV_FRAME_READY && report.error == CAM_ERROR_NONE) {
                camera.ContinueLVMovie(0, buffer.data());
            }
        });
        ASSERT_EQ(camera.StartLVMovie(0, buffer.data()), 1) << LastError(camera);
        // A failed ASSERT inside the body returns from the body alone, so the stop and the removal
        // of the handler below still take place.
        body();
        // Live view ends before the handler is removed and the buffer goes out of scope, since
        // frames are written to that buffer until then.
        EXPECT_EQ(camera.StopLVMovie(1), 1);
        m_reports.OnReport(nullptr);
    }

    // One one-push balance (white or black, by its report) to its end.
    Report OnePush(CCameraZeph& camera, tagCAM_CALLBACK_ID done) {
        // Counted before the push, so the report of an earlier round cannot satisfy the wait.
        const size_t before = m_reports.Count(done);
        // The awaited report also selects the operation: CAM_CB_WB_DONE starts the white balance,
        // and any other identifier starts the black balance.
        const int started = done == CAM_CB_WB_DONE ? camera.CalibrateWBBalance(0) : camera.CalibrateBBBalance(0);
        EXPECT_EQ(started, 1) << LastError(camera);
        Report report{};
        EXPECT_TRUE(m_reports.WaitFor(done, before + 1, &report));
        return report;
    }

    // The scene as each model's head draws it: grey on the monochrome head.
    std::vector<uint8_t> Scene(const ModelCase& model, const std::string& bitmap, size_t* bytesPerPixel) {
        *bytesPerPixel = model.monochrome ? 1 : 4;
        CTestPattern pattern(model.monochrome ? 1 : 0);
        std::vector<uint8_t> frame(680 * 512 * *bytesPerPixel, 0);
        EXPECT_EQ(pattern.RenderFile(bitmap.c_str(), frame.data(), frame.size(), 680, 512, 0, 0, 1, 1),
                  TestPatternResult::Drawn);
        return frame;
    }
};

TEST_F(CameraModelSettling, OnePushWhiteBalanceSettlesOnTheScenesColourOnEveryColourModel) {
    // The simulator's settings are written before the first Ready(), so each camera made in the
    // loop comes up with them in place.
    SetKey("Simulator", "Effect", "1");
    SetKey("Simulator", "Noise", "0");
    const std::vector<uint8_t> scene = ExpectedFrames(Bitmap()).Frame(680, 512);
    for (const ModelCase* model : {&kVorn, &kXalo, &kTrel}) {
        SCOPED_TRACE(model->head);
        auto camera = Ready(*model);
        double gains[2][3] = {};
        WhileLive(*camera, [&] {
            // The second round starts from the gains the first one set. If the measurement were
            // thrown off by gains already applied, the two rounds would drift apart.
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(OnePush(*camera, CAM_CB_WB_DONE).error, CAM_ERROR_NONE) << "round " << round;
                ASSERT_EQ(camera->GetWBRGBGain(1, &gains[round][0], &gains[round][1], &gains[round][2]), 1);
            }
        });
        // The gains are those of the scene's colour, and a second push keeps them.
        EXPECT_NEAR(gains[0][0], Mean(scene, 1) / Mean(scene, 2), 0.03);
        // Green is the reference channel, so a gain is the green mean divided by the channel's own
        // mean. A scene with means of 120 in green and 100 in blue would call for a blue gain of
        // 1.2.
        EXPECT_NEAR(gains[0][2], Mean(scene, 1) / Mean(scene, 0), 0.03);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(gains[1][k], gains[0][k], 0.01);
    }
}

TEST_F(CameraModelSettling, OnePushBlackBalanceSettlesOnTheScenesBlackOnEveryModel) {
    // Black balance is taken on a dark scene; the head measures it before its offsets.
    const std::string dark = testenv::makeTempFolder("dark") + "/dark.bmp";
    WriteTestBitmap(dark, 160, 120, 8);
    SetKey("Simulator", "LiveImage", dark);
    for (const ModelCase* model : {&kKelo, &kVorn, &kXalo, &kTrel}) {
        SCOPED_TRACE(model->head);
        size_t bytesPerPixel = 0;
        const std::vector<uint8_t> scene = Scene(*model, dark, &bytesPerPixel);
        const std::array<uint32_t, 3> means = ChannelMeans(scene, bytesPerPixel);
        // The offset is sixteen times the brightest channel's whole-number mean: means of 5, 7 and
        // 6 give 112. The largest possible mean, 255, gives 4080, which fits in 16 bits.
        const int16_t expected = static_cast<int16_t>(16 * std::max({means[0], means[1], means[2]}));
        // With an expected offset of zero, a camera that never measured anything could pass.
        ASSERT_GT(expected, 0);
        auto camera = Ready(*model);
        WhileLive(*camera, [&] {
            // The second push must give the same offsets as the first. Offsets added on top of the
            // earlier ones would double here.
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(OnePush(*camera, CAM_CB_BB_DONE).error, CAM_ERROR_NONE) << "round " << round;
                int16_t red = 0, green = 0, blue = 0;
                ASSERT_EQ(camera->GetBBRGBOffset(1, &red, &green, &blue), 1) << LastError(*camera);
                // One offset for the three channels, from the darkest scene's brightest channel.
                EXPECT_EQ(red, expected) << "round " << round;
                EXPECT_EQ(green, expected);
                EXPECT_EQ(blue, expected);
            }
        });
        camera.reset();
    }
}

TEST_F(CameraModelSettling, AutoExposureSettlesOnTheSceneOnEveryModel) {
    // The head's exposure measure is the scene's brightness, growing with the exposure time.
    SetKey("Simulator", "ExposureRange", "Scene");
    for (const ModelCase* model : {&kKelo, &kVorn, &kXalo, &kTrel}) {
        SCOPED_TRACE(model->head);
        auto camera = Ready(*model);
        // Preset to a mode other than the expected one, so the check below cannot pass unless the
        // query writes its result.
        tagCAM_EXP_MODE mode = CAM_EXP_MANUAL;
        ASSERT_EQ(camera->GetEXPMode(1, &mode), 1);
        ASSERT_EQ(mode, CAM_EXP_AUTO_NORMAL);
        uint32_t target = 0;
        ASSERT_EQ(camera->GetEXPTargetValue(1, &target), 1);
        WhileLive(*camera, [&] {
            // Starts at a value other than CAM_AE_CORRECT, so the check after the loop needs a
            // status that was really read.
            auto status = static_cast<tagCAM_AE_STATUS>(-1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
            size_t seen = m_reports.Count(CAM_CB_LV_FRAME_READY);
            while (std::chrono::steady_clock::now() < deadline) {
                // Each turn waits for one more frame than the last, so the status is polled in
                // step with the frames. The deadline bounds the loop if the exposure never
                // settles.
                ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LV_FRAME_READY, ++seen));
                ASSERT_EQ(camera->GetEXPExposedStatus(1, &status), 1) << LastError(*camera);
                if (status == CAM_AE_CORRECT) break;
            }
            EXPECT_EQ(status, CAM_AE_CORRECT);
            // Settled just below the target: the next longer exposure would pass it.
            uint32_t value = 0;
            ASSERT_EQ(camera->GetEXPAeValue(1, &value), 1) << LastError(*camera);
            EXPECT_LE(value, target);
            // The lower bound is 80 percent in whole-number arithmetic: a target of 100 accepts
            // values from 80 to 100.
            EXPECT_GE(value, target * 8 / 10);
        });
        camera.reset();
    }
}

TEST_F(CameraModelSettling, AccumulationAddsOrAveragesOnTheOtherModels) {
    for (const ModelCase* model : {&kKelo, &kVorn, &kTrel}) {
        SCOPED_TRACE(model->head);
        auto camera = Ready(*model);
        // One byte a pixel for the monochrome head, 348160 in total; for colour, rows of 2040
        // bytes, 1044480 in total.
        const size_t bytes = model->monochrome ? size_t(680) * 512 : (size_t(680) * 3 + 3) / 4 * 4 * 512;
        std::vector<uint8_t> single(bytes, 0xEE);
        // This plain still is the baseline for both modes, which relies on the simulator
        // delivering the same picture for every exposure.
        ASSERT_EQ(Capture(*camera, single).error, CAM_ERROR_NONE);
        for (const int32_t mode : {1, 2}) {
            SCOPED_TRACE(mode == 1 ? "sum" : "mean");
            ASSERT_EQ(camera->SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(mode)), 1);
            ASSERT_EQ(camera->SetSIAAccumulateTimes(1, 3), 1);
            std::vector<uint8_t> destination(bytes, 0xEE);
            const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
            ASSERT_EQ(Capture(*camera, destination).error, CAM_ERROR_NONE);
            EXPECT_EQ(m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE), before + 1) << "one report for three exposures";
            int32_t percent = 0, done = 0, total = 0;
            ASSERT_EQ(camera->GetSIACaptureProgress(1, &percent, &done, &total), 1) << LastError(*camera);
            EXPECT_EQ(percent, 100);
            EXPECT_EQ(done, 3);
            EXPECT_EQ(total, 3);
            std::vector<uint8_t> expected = single;
            if (mode == 1) {
                // The sum of three equal exposures stops at the byte's maximum: 60 becomes 180,
                // while 100 would be 300 and becomes 255. In the mean mode the baseline stays as
                // it is, because the average of equal exposures is the exposure itself.
                for (uint8_t& v : expected) v = static_cast<uint8_t>(std::min(3 * int(v), 255));
            }
            EXPECT_TRUE(destination == expected);
        }
        ASSERT_EQ(camera->SetSIAAccumulateMode(1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(0)), 1);
        camera.reset();
    }
}

// Every model records on its head. The progress the controller reads follows the recording: the
// duration limit, the time recorded, no buffer of the caller's; once the recording ended, the
// channel's counts are reset on request. The newest head describes each recorded frame; the other
// models' frames come without a description.
TEST_F(CameraModelFamily, EachModelRecordsOnItsHeadAndReportsItsProgress) {
    for (const ModelCase* model : {&kVorn, &kKelo, &kXalo, &kTrel}) {
        SCOPED_TRACE(model->head);
        auto camera = Ready(*model);
        // Guards the lists and counters below, which the report handler fills and the test reads
        // once the recording is over.
        std::mutex mutex;
        std::vector<CAM_FRAME_INFO> described;
        size_t undescribed = 0, withoutFrame = 0;
        m_reports.OnReport([&](const Report& report) {
            if (report.id != CAM_CB_REC_FRAME || report.error != CAM_ERROR_NONE) return;
            const auto* recorded = reinterpret_cast<const CAM_RECORDED_FRAME*>(report.value);
            {
                std::lock_guard lock(mutex);
                // The null test comes first, so the frame pointer is read only from a record that
                // exists.
                withoutFrame += recorded == nullptr || recorded->frame == nullptr;
                if (recorded != nullptr && recorded->information != nullptr) {
                    // Stores a copy of the description, as the pointer comes with the report and
                    // is not kept beyond the handler.
                    described.push_back(*recorded->information);
                } else {
                    ++undescribed;
                }
            }
            // Called after the lock's scope has closed, so a further report raised from within
            // this call could take the mutex without a deadlock. The null pointer means no buffer
            // of the caller's is supplied.
            camera->ContinueRECRecord(0, nullptr);
        });
        std::string name = testenv::makeTempFolder("record") + "/movie.avi";
        const size_t before = m_reports.Count(CAM_CB_REC_STOPPED);
        const size_t framesBefore = m_reports.Count(CAM_CB_REC_FRAME);
        ASSERT_EQ(camera->StartRECRecord(0, 1, 1000, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                         static_cast<tagCAM_REC_FORMAT>(0), nullptr),
                  1)
            << LastError(*camera);
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_REC_FRAME, framesBefore + 1));
        // Each value starts away from what is expected, zero where 1000 should appear and all ones
        // where zero should, so an output left unwritten fails its check.
        uint32_t elapsed = ~0u, duration = 0, waiting = ~0u, buffer = ~0u;
        ASSERT_EQ(camera->GetRECRecordProgress(1, 1, nullptr, &elapsed, &duration, &waiting, &buffer), 1)
            << LastError(*camera);
        EXPECT_EQ(duration, 1000u);
        EXPECT_EQ(buffer, 0u);
        const uint32_t early = elapsed;
        // Waits for the recording's own 1000 ms on top of the usual limit, since the stop is
        // brought about by the duration and not by a call from the test.
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_REC_STOPPED, before + 1, nullptr, 1000 + kWaitMs));
        m_reports.OnReport(nullptr);
        EXPECT_EQ(camera->CameraState(), E_CAMSTATE_READY);
        EXPECT_GT(m_reports.Count(CAM_CB_REC_FRAME), framesBefore + 1);

        // Outputs that are not wanted may be null. The elapsed time can still be read after the
        // recording has ended.
        ASSERT_EQ(camera->GetRECRecordProgress(1, 1, nullptr, &elapsed, nullptr, nullptr, nullptr), 1);
        EXPECT_GE(elapsed, 1000u) << "the recording ran for its duration";
        EXPECT_GE(elapsed, early);
        uint32_t queued = 0, dropped = ~0u;
        tagCAM_DISK_SIZE_EX bytes{};
        ASSERT_EQ(camera->GetRECRecordState(1, 1, &queued, &dropped, &bytes), 1);
        EXPECT_GT(queued, 5u);
        EXPECT_GT(bytes.bytes, 0u);
        ASSERT_EQ(camera->ResetRECRecordState(1, 1), 1) << LastError(*camera);
        // Reads the counts again after the reset. They were above zero for frames and bytes just
        // before, so the zeros that follow are the reset's doing.
        ASSERT_EQ(camera->GetRECRecordState(1, 1, &queued, &dropped, &bytes), 1);
        EXPECT_EQ(queued, 0u);
        EXPECT_EQ(dropped, 0u);
        EXPECT_EQ(bytes.bytes, 0u);

        std::lock_guard lock(mutex);
        EXPECT_EQ(withoutFrame, 0u);
        if (model == &kTrel) {
            EXPECT_EQ(undescribed, 0u);
            ASSERT_FALSE(described.empty());
            for (size_t i = 0; i < described.size(); ++i) {
                EXPECT_EQ(described[i].width, 680);
                EXPECT_EQ(described[i].height, 512);
                EXPECT_EQ(described[i].bytesPerSample, 1);
                // The head numbers its frames: each recorded frame is a newer one.
                if (i > 0) {
                    // Strictly greater, so a frame recorded twice fails too. Gaps are allowed,
                    // because not every frame of the head has to be recorded.
                    EXPECT_GT(described[i].foot12, described[i - 1].foot12);
                }
            }
        } else {
            EXPECT_TRUE(described.empty());
        }
        camera.reset();
    }
}

// The progress query's first pointer is reserved; a channel that never recorded has made no
// progress and has nothing to reset; the reset is for a camera that is not recording.
TEST_F(CameraModelFamily, RecordingProgressArgumentsAndStates) {
    auto camera = Ready(kVorn);
    // The outputs start at 7 so that the zeros expected further down must have been written by the
    // query.
    uint32_t reserved = 0, elapsed = 7, duration = 7, waiting = 7, buffer = 7;
    EXPECT_EQ(camera->GetRECRecordProgress(1, 1, &reserved, &elapsed, &duration, &waiting, &buffer), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
    // The query is refused with 0 as its first argument, and so is the reset below; both report
    // the same error.
    EXPECT_EQ(camera->GetRECRecordProgress(0, 1, nullptr, &elapsed, &duration, &waiting, &buffer), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    // A channel that was never recorded on is no error: the query succeeds and writes zero to all
    // four outputs.
    ASSERT_EQ(camera->GetRECRecordProgress(1, 42, nullptr, &elapsed, &duration, &waiting, &buffer), 1);
    EXPECT_EQ((std::array<uint32_t, 4>{elapsed, duration, waiting, buffer}), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(camera->ResetRECRecordState(1, 42), 1);
    EXPECT_EQ(camera->ResetRECRecordState(0, 42), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    // Comes last because it takes the camera out of its ready state. The same query on channel 42
    // that succeeded above is now refused with a different error.
    EXPECT_EQ(camera->SetPowerState(1, CAM_POWER_STANDBY), 1) << LastError(*camera);
    EXPECT_EQ(camera->GetRECRecordProgress(1, 42, nullptr, &elapsed, &duration, &waiting, &buffer), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
}

TEST_F(CameraModelFamily, TheFactoryBuildsEachModelByKind) {
    auto vorn = CreateCameraObject(CameraModelKind::Vorn, CCameraVorn::kTransferBufferBytes);
    auto kelo = CreateCameraObject(CameraModelKind::Kelo, CCameraKelo::kTransferBufferBytes);
    auto xalo = CreateCameraObject(CameraModelKind::Xalo, CCameraXalo::kTransferBufferBytes);
    auto trel = CreateCameraObject(CameraModelKind::Trel, CCameraTrel::kTransferBufferBytes);
    // The factory's results are held through a common base, so dynamic_cast reveals the class that
    // was really built. A failed cast of a pointer gives null.
    EXPECT_NE(dynamic_cast<CCameraTrel*>(trel.get()), nullptr);
    // The two null checks complement the positive ones: a successful cast would also be seen if
    // one model derived from the other, and these rule that out for Xalo as Trel and for Vorn as
    // Xalo.
    EXPECT_EQ(dynamic_cast<CCameraTrel*>(xalo.get()), nullptr);
    EXPECT_NE(dynamic_cast<CCameraVorn*>(vorn.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CCameraXalo*>(vorn.get()), nullptr);
    EXPECT_NE(dynamic_cast<CCameraKelo*>(kelo.get()), nullptr);
    EXPECT_NE(dynamic_cast<CCameraXalo*>(xalo.get()), nullptr);
}

}  // namespace
