// The newest head's serial link on the simulator, which echoes each sent frame back: open, a
// frame sent and received with their reports, and the bounds of the calls.
#include "camera/models/camera_trel.h"
#include "camera/models/camera_vorn.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

class CameraLink : public CameraTest {
protected:
    template <class Model>
    std::unique_ptr<Model> Ready(const char* head, uint32_t bytes) {
        SetKey("VirtualCamera", "Name0", std::string("CCameraBoardZephSimulator:") + head);
        auto camera = std::make_unique<Model>(bytes, Environment());
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        EXPECT_TRUE(Initialise(*camera)) << LastError(*camera);
        return camera;
    }
};

TEST_F(CameraLink, AFrameGoesOutAndComesBack) {
    auto camera = Ready<CCameraTrel>("Trel", CCameraTrel::kTransferBufferBytes);
    uint8_t frame[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(camera->LnkSendFrame(0, frame, sizeof frame), 0) << "the link is not open yet";
    ASSERT_EQ(camera->LnkUartOpen(1), 1) << LastError(*camera);
    auto status = static_cast<tagCAM_LNK_STATUS>(0);
    ASSERT_EQ(camera->LnkGetStatus(1, &status), 1);
    EXPECT_EQ(status, 1);
    // Behaviour 9 makes the simulated head echo every frame after the given delay.
    ASSERT_EQ(camera->SetBehaviorMode(1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(9), 10), 1) << LastError(*camera);

    // The received bytes are the callback's while it runs: read them there, through the value.
    std::vector<uint8_t> seen;
    m_reports.OnReport([&seen](const Report& report) {
        if (report.id != CAM_CB_LNK_FRAME_RECEIVED || report.value == 0) return;
        const auto* bytes = reinterpret_cast<const uint8_t*>(report.value);
        seen.assign(bytes, bytes + 7);
    });
    ASSERT_EQ(camera->LnkSendFrame(0, frame, sizeof frame), 1) << LastError(*camera);
    Report sent{}, received{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LNK_FRAME_SENT, 1, &sent));
    EXPECT_EQ(sent.error, CAM_ERROR_NONE);
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_LNK_FRAME_RECEIVED, 1, &received));
    EXPECT_EQ(received.error, CAM_ERROR_NONE);
    m_reports.OnReport(nullptr);
    const std::vector<uint8_t> echoed = {uint8_t{sizeof frame}, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(seen, echoed) << "the count, then the frame, at the address the report carries";
    ASSERT_EQ(camera->LnkGetStatus(1, &status), 1);
    EXPECT_EQ(status, 1) << "idle again after both";

    // The echoed frame is still in the window: read it again, whole (the count, then every byte
    // of the frame), then into a buffer too small for it.
    uint8_t back[8] = {};
    uint32_t length = sizeof back;
    ASSERT_EQ(camera->LnkReceiveFrame(1, back, &length), 1) << LastError(*camera);
    EXPECT_EQ(length, sizeof frame);
    EXPECT_EQ(back[0] | back[1] << 8, int(sizeof frame));
    EXPECT_EQ(std::vector<uint8_t>(back + 2, back + 7), std::vector<uint8_t>(frame, frame + 5));
    uint8_t small[4] = {};
    length = sizeof small;
    EXPECT_EQ(camera->LnkReceiveFrame(1, small, &length), 0) << "the count and frame take 8 bytes";
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
}

TEST_F(CameraLink, CallsOutsideTheirBoundsAreRefused) {
    auto camera = Ready<CCameraTrel>("Trel", CCameraTrel::kTransferBufferBytes);
    ASSERT_EQ(camera->LnkUartOpen(1), 1) << LastError(*camera);
    std::vector<uint8_t> frame(8195, 7);
    EXPECT_EQ(camera->LnkSendFrame(0, frame.data(), 8195), 0) << "past the 16-bit count and the window";
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
    EXPECT_EQ(camera->LnkSendFrame(1, frame.data(), 10), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    EXPECT_EQ(camera->LnkSendFrame(0, nullptr, 10), 0);
    EXPECT_EQ(camera->LnkUartOpen(0), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    camera.reset();
    auto vorn = Ready<CCameraVorn>("Vorn", CCameraVorn::kTransferBufferBytes);
    uint8_t one = 1;
    EXPECT_EQ(vorn->LnkSendFrame(0, &one, 1), 0);
    EXPECT_EQ(Error(*vorn), CAM_ERROR_NOT_SUPPORTED);
}

}  // namespace
