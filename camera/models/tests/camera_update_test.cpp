// The firmware update on the simulated successor head: reports 14, 15, the packets' progress and
// 100 at the end, the packet sizes, the record's bounds, and a second update after the first; the
// firmware memory read back and the behaviour mode that picks the head's test paths.
#include <thread>

#include "board/boards/virtual_camera.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

class CameraUpdate : public CameraTest {
protected:
    // Runs one update and waits for its end; the progress reports it gave.
    std::vector<uint32_t> Run(CCameraXalo& camera, std::vector<uint8_t>& image) {
        tagCAM_EST_UPDATE_DATA data{CCameraXalo::kUpdateTag, 1, image.data(), static_cast<uint32_t>(image.size())};
        const size_t before = m_reports.Count(CAM_CB_UPDATE_PROGRESS);
        EXPECT_EQ(camera.Update(0, &data), 1) << LastError(camera);
        std::vector<uint32_t> progress;
        for (size_t n = before + 1; n < before + 200; ++n) {
            Report report{};
            if (!m_reports.WaitFor(CAM_CB_UPDATE_PROGRESS, n, &report)) break;
            EXPECT_EQ(report.error, CAM_ERROR_NONE);
            progress.push_back(report.param);
            if (report.param == 100) break;
        }
        return progress;
    }
};

TEST_F(CameraUpdate, TheImageGoesInPacketsAndTheNextUpdateIsTaken) {
    auto camera = Create(Environment());  // updates run before the head is initialised
    std::vector<uint8_t> image(99);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    auto progress = Run(*camera, image);
    EXPECT_EQ(m_reports.Count(CAM_CB_UPDATE_HEAD_READY), 1u);
    EXPECT_EQ(m_reports.Count(CAM_CB_UPDATE_WRITING), 1u);
    EXPECT_EQ(progress, (std::vector<uint32_t>{1, 100})) << "99 bytes go as one packet of 100";
    EXPECT_EQ(m_reports.Count(CAM_CB_UPDATE_ENDED), 0u);
    // The image is in the head's memory: the second area begins at 0x80000.
    std::vector<uint8_t> memory(image.size(), 0xEE);
    ASSERT_EQ(camera->GetFWMemoryData(1, 0x80000, static_cast<uint32_t>(memory.size()), memory.data()), 1)
        << LastError(*camera);
    EXPECT_EQ(memory, image);

    image.assign(1000, 0x5A);
    progress = Run(*camera, image);
    ASSERT_EQ(progress.size(), 101u) << "1000 bytes go as 100 packets of 10";
    EXPECT_EQ(progress.back(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(CameraUpdate, RecordsOutsideTheBoundsAreRefused) {
    auto camera = Create(Environment());  // updates run before the head is initialised
    std::vector<uint8_t> image(0x200001, 1);
    struct Case {
        uint32_t tag, target, length;
        bool data;
        tagCAM_ERROR error;
    };
    const Case cases[] = {
        {CCameraXalo::kUpdateTag, 1, 0x200001, true, static_cast<tagCAM_ERROR>(146)},
        {CCameraXalo::kUpdateTag, 0, 0x100001, true, static_cast<tagCAM_ERROR>(146)},
        {CCameraXalo::kUpdateTag, 4, 10, true, static_cast<tagCAM_ERROR>(146)},
        {0x1234, 1, 10, true, static_cast<tagCAM_ERROR>(146)},
        {CCameraXalo::kUpdateTag, 1, 10, false, CAM_ERROR_REFUSED},
    };
    for (const Case& c : cases) {
        tagCAM_EST_UPDATE_DATA data{c.tag, c.target, c.data ? image.data() : nullptr, c.length};
        EXPECT_EQ(camera->Update(0, &data), 0) << c.length;
        EXPECT_EQ(Error(*camera), c.error) << c.length;
    }
    tagCAM_EST_UPDATE_DATA data{CCameraXalo::kUpdateTag, 1, image.data(), 10};
    EXPECT_EQ(camera->Update(1, &data), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);

    // Memory reads: the mode, the buffer, and a length no update could have written.
    struct Read {
        int mode;
        uint32_t address, length;
        bool buffer;
        int result;
        tagCAM_ERROR error;
    };
    const Read reads[] = {
        {0, 0, 4, true, 0, CAM_ERROR_BAD_CALL},          {1, 0, 4, false, 0, CAM_ERROR_REFUSED},
        {1, 0, 0x200001, true, 0, CAM_ERROR_REFUSED},    {1, 0xFFFFFFFE, 4, true, 0, CAM_ERROR_REFUSED},
        {1, 0, 0, true, 1, CAM_ERROR_NONE},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.length);
        camera->SetLastError(1, CAM_ERROR_NONE, nullptr);
        EXPECT_EQ(camera->GetFWMemoryData(r.mode, r.address, r.length, r.buffer ? image.data() : nullptr), r.result)
            << r.length;
        EXPECT_EQ(Error(*camera), r.error) << r.length;
    }
    EXPECT_EQ(camera->SetBehaviorMode(0, static_cast<tagCAM_EST_BEHAVIOR_MODE>(1), 0), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    EXPECT_EQ(camera->SetBehaviorMode(1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(5), 0), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_REFUSED);
}

TEST_F(CameraUpdate, ChecksumFailuresEndTheUpdateAndTheNextOneIsTaken) {
    auto camera = Create(Environment());
    // Behaviour 2 is the simulated flash's test path where the second packet fails its checksum
    // four times in a row.
    ASSERT_EQ(camera->SetBehaviorMode(1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(2), 0), 1) << LastError(*camera);
    std::vector<uint8_t> image(1000, 3);
    tagCAM_EST_UPDATE_DATA data{CCameraXalo::kUpdateTag, 1, image.data(), static_cast<uint32_t>(image.size())};
    ASSERT_EQ(camera->Update(0, &data), 1) << LastError(*camera);
    Report ended{};
    ASSERT_TRUE(m_reports.WaitFor(CAM_CB_UPDATE_ENDED, 1, &ended));
    EXPECT_EQ(ended.error, static_cast<tagCAM_ERROR>(144)) << "three resends, then the update ends";
    // An update that ended early does not block the next one, once the head has left update mode
    // (it takes a moment and says nothing).
    ASSERT_EQ(camera->SetBehaviorMode(1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(0), 0), 1) << LastError(*camera);
    int accepted = 0;
    for (int attempt = 0; attempt < 200 && !accepted; ++attempt) {
        accepted = camera->Update(0, &data);
        if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(accepted, 1) << LastError(*camera);
    Report last{};
    for (int i = 0; i < 110 && last.param != 100; ++i) {
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_UPDATE_PROGRESS, m_reports.Count(CAM_CB_UPDATE_PROGRESS) + 1, &last));
    }
    EXPECT_EQ(last.param, 100u);
    EXPECT_EQ(m_reports.Count(CAM_CB_UPDATE_ENDED), 1u);
}

}  // namespace
