#pragma once
// Shared pieces of the camera tests: a scratch folder with its own "Camstack.ini" that selects the
// board simulator with the Xalo head and a bitmap as its picture, a timer service the test fires
// by hand, and a log of the reports the application receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/test_pattern.h"
#include "camera/models/camera_timer.h"
#include "camera/models/camera_xalo.h"
#include "imaging/region_operations.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "platform/tests/support/bitmap_file.h"
#include "platform/tests/support/test_env.h"

namespace camtest {

inline constexpr uint32_t kWaitMs = 15000;  // real-time bound of every wait in these tests

// One-shot timers that fire only when the test says so, on the test's thread.
class ManualTimers final : public CCameraTimerService {
public:
    uint32_t Start(uint32_t, Procedure procedure) override {
        std::lock_guard lock(m_mutex);
        const uint32_t id = ++m_next;
        m_armed.emplace(id, std::move(procedure));
        return id;
    }
    void Stop(uint32_t id) override {
        std::lock_guard lock(m_mutex);
        m_armed.erase(id);
    }
    void Shutdown() override {
        std::lock_guard lock(m_mutex);
        m_armed.clear();
    }
    size_t Armed() {
        std::lock_guard lock(m_mutex);
        return m_armed.size();
    }
    // Runs every armed procedure once, as if their time had come.
    void FireAll() {
        std::map<uint32_t, Procedure> due;
        {
            std::lock_guard lock(m_mutex);
            due.swap(m_armed);
        }
        for (auto& [id, procedure] : due) procedure(id);
    }

private:
    std::mutex m_mutex;
    std::map<uint32_t, Procedure> m_armed;
    uint32_t m_next = 0;
};

struct Report {
    tagCAM_CALLBACK_ID id;
    uint32_t param;
    intptr_t value;
    tagCAM_ERROR error;
    platform::ThreadId thread;
};

// The application callback: records every report with the thread it came on; an optional
// handler runs first, on the report thread, as an application's would.
class ReportLog {
public:
    static void Callback(void*, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value, tagCAM_ERROR error, void* user) {
        auto* self = static_cast<ReportLog*>(user);
        const Report report{id, param, value, error, platform::currentThreadId()};
        std::function<void(const Report&)> handler;
        {
            std::lock_guard lock(self->m_mutex);
            handler = self->m_handler;
            if (handler) ++self->m_handlerCalls;
        }
        if (handler) {
            t_inHandler = true;
            handler(report);
            t_inHandler = false;
        }
        {
            std::lock_guard lock(self->m_mutex);
            self->m_reports.push_back(report);
            if (handler) --self->m_handlerCalls;
        }
        self->m_changed.notify_all();
    }

    // Replaces the handler and returns once no call of the previous one runs: a handler uses
    // what its owner frees right after taking it away (a live loop's frame list, for one). From
    // inside a handler it only replaces, as that call itself is still running.
    void OnReport(std::function<void(const Report&)> handler) {
        std::unique_lock lock(m_mutex);
        m_handler = std::move(handler);
        if (t_inHandler) return;
        ++m_replacements;
        m_changed.notify_all();
        const bool idle =
            m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_handlerCalls == 0; });
        --m_replacements;
        if (!idle) ADD_FAILURE() << "a report handler still ran " << kWaitMs << " ms after it was replaced";
    }
    // Waits until a replacement of the handler waits for the calls in flight.
    bool WaitForReplacement(uint32_t boundMs = kWaitMs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_replacements > 0; });
    }
    size_t Count(tagCAM_CALLBACK_ID id) {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const Report& r : m_reports) n += r.id == id;
        return n;
    }
    std::vector<Report> All() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Waits until `count` reports of `id` have come; the last of them, or none after the bound.
    bool WaitFor(tagCAM_CALLBACK_ID id, size_t count = 1, Report* last = nullptr, uint32_t boundMs = kWaitMs) {
        std::unique_lock lock(m_mutex);
        const bool done = m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
            size_t n = 0;
            for (const Report& r : m_reports) n += r.id == id;
            return n >= count;
        });
        if (done && last) {
            for (auto it = m_reports.rbegin(); it != m_reports.rend(); ++it) {
                if (it->id == id) {
                    *last = *it;
                    break;
                }
            }
        }
        return done;
    }

    // Reports of `id` with `error` so far.
    size_t CountWithError(tagCAM_CALLBACK_ID id, tagCAM_ERROR error) {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const Report& r : m_reports) n += r.id == id && r.error == error;
        return n;
    }
    // Waits until `count` reports of `id` with `error` have come.
    bool WaitForError(tagCAM_CALLBACK_ID id, tagCAM_ERROR error, size_t count, uint32_t boundMs = kWaitMs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
            size_t n = 0;
            for (const Report& r : m_reports) n += r.id == id && r.error == error;
            return n >= count;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
    std::function<void(const Report&)> m_handler;
    size_t m_handlerCalls = 0;  // calls of a handler running now
    size_t m_replacements = 0;  // OnReport calls waiting for them
    static inline thread_local bool t_inHandler = false;
};

// A picture with something different in every pixel, as a 24-bit bitmap; `dim` divides every
// value (a dark scene).
inline void WriteTestBitmap(const std::string& path, int32_t width, int32_t height, int32_t dim = 1) {
    std::string error;
    ASSERT_TRUE(testenv::writeTestPattern24(path, width, height, error, dim)) << error;
}

// The simulator, keeping the instructions and the status words it was given, refusing one
// instruction on demand.
class WatchedSimulator final : public CCameraBoardZephSimulator {
public:
    using CCameraBoardZephSimulator::CCameraBoardZephSimulator;
    using CCameraBoardZephSimulator::SetCameraParam;
    ~WatchedSimulator() override { StopThreads(); }
    tagYULRESULT InstructCamera(tagE_INSID id) override {
        {
            std::lock_guard lock(m_mutex);
            m_instructions.push_back(id);
        }
        if (id == refused.load()) return YUL_IO_ERROR;
        return CCameraBoardZephSimulator::InstructCamera(id);
    }
    tagYULRESULT SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes) override {
        if (id == 0) statusWrites.fetch_add(1);
        if (words != nullptr && bytes >= 2) {
            std::lock_guard lock(m_mutex);
            m_firstWords[id].push_back(words[0]);
        }
        return CCameraBoardZephSimulator::SetCameraParam(id, words, bytes);
    }
    std::vector<int32_t> Instructions() {
        std::lock_guard lock(m_mutex);
        return m_instructions;
    }
    // The first word of every write of camera parameter `id`, in order.
    std::vector<uint16_t> WordsWritten(int32_t id) {
        std::lock_guard lock(m_mutex);
        const auto found = m_firstWords.find(id);
        return found == m_firstWords.end() ? std::vector<uint16_t>{} : found->second;
    }
    std::atomic<int32_t> refused{-1};
    std::atomic<int32_t> statusWrites{0};

private:
    std::mutex m_mutex;
    std::vector<int32_t> m_instructions;
    std::map<int32_t, std::vector<uint16_t>> m_firstWords;
};

// A model on a simulator of the test's own class (a board that watches or refuses calls),
// playing the head `head`.
template <class Model, class Board>
class CameraOnOwnBoard : public Model {
public:
    CameraOnOwnBoard(const char* head, CameraZephEnvironment environment)
        : Model(Model::kTransferBufferBytes, std::move(environment)), m_head(head) {}
    Board* board = nullptr;

protected:
    int CreateCameraBoard(int32_t) override {
        this->WriteIniVirtualCameraBoard(m_head);
        const std::string file = this->GetIniFilePath();
        auto simulator = std::make_unique<Board>(
            SimulatorOptions{file, file.substr(0, file.rfind('/')), this->m_environment.simulatorClock});
        board = simulator.get();
        this->m_board = std::move(simulator);
        this->m_boardKind = E_VIRTUAL_SIMULATOR;
        return 1;
    }

private:
    const char* m_head;
};

// What the simulator draws from the bitmap for one frame (or one part of `parts`), 32-bit pixels.
class ExpectedFrames {
public:
    explicit ExpectedFrames(std::string path) : m_path(std::move(path)) {}
    std::vector<uint8_t> Frame(int32_t width, int32_t height, int32_t parts = 1) {
        std::vector<uint8_t> frame(size_t(width) * height * 4, 0);
        const TestPatternResult result =
            m_pattern.RenderFile(m_path.c_str(), frame.data(), frame.size(), width, height, 0, 0, 1, parts);
        EXPECT_EQ(result, TestPatternResult::Drawn);
        return frame;
    }

private:
    std::string m_path;
    CTestPattern m_pattern{0};
};

inline size_t Rgb24Bytes(int32_t width, int32_t height) { return (size_t(width) * 3 + 3) / 4 * 4 * size_t(height); }

// The 24-bit image the camera should assemble from the simulator's parts: `parts` packets of
// `partWidth` x `partHeight`, placed in columns of `height` lines.
inline std::vector<uint8_t> AssembleExpected(const std::string& bitmap, int32_t partWidth, int32_t partHeight,
                                             int32_t parts, int32_t width, int32_t height) {
    ExpectedFrames source(bitmap);
    std::vector<uint8_t> image(Rgb24Bytes(width, height), 0);
    for (int32_t n = 1; n <= parts; ++n) {
        const std::vector<uint8_t> part = source.Frame(partWidth, partHeight, parts);
        const int32_t column = partWidth * (partHeight * (n - 1) / height);
        const int32_t row = (partHeight * (n - 1)) % height;
        EXPECT_EQ(RegionCopy32To24(image.data(), image.size(), width, column, row,
                                   reinterpret_cast<const uint32_t*>(part.data()), part.size(), partWidth, 0, 0,
                                   partWidth, partHeight),
                  1);
    }
    return image;
}

// Counts the pixels of a 32-bit frame that are not the head's grey: the first byte of the drawn
// picture's pixel in blue, green and red.
inline size_t NotGreyPixels(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& drawn, size_t pixels) {
    size_t differ = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t grey = drawn[i * 4];
        differ += frame[i * 4] != grey || frame[i * 4 + 1] != grey || frame[i * 4 + 2] != grey;
    }
    return differ;
}

// Counts the 16-bit values of a grey frame that are not the head's 10-bit grey moved up by `shift`.
inline size_t NotShiftedGreyValues(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& drawn,
                                   size_t pixels, int32_t shift) {
    std::vector<uint16_t> values(pixels);
    std::memcpy(values.data(), frame.data(), pixels * 2);
    size_t differ = 0;
    for (size_t i = 0; i < pixels; ++i) differ += values[i] != static_cast<uint16_t>((drawn[i * 4] * 4) << shift);
    return differ;
}

// Counts the pixels whose three colour bytes differ.
inline size_t DifferentPixels32(const uint8_t* a, const uint8_t* b, size_t pixels) {
    size_t differ = 0;
    for (size_t i = 0; i < pixels; ++i) differ += std::memcmp(a + i * 4, b + i * 4, 3) != 0;
    return differ;
}

// Runs live view into three buffers, handing the next one over from the report thread, and keeps
// a copy of every frame as it arrived.
class LiveLoop {
public:
    LiveLoop(CCameraZeph& camera, ReportLog& reports, size_t frameBytes, size_t wanted)
        : m_camera(camera), m_reports(reports), m_wanted(wanted) {
        for (auto& buffer : m_buffers) buffer.assign(frameBytes, 0);
        reports.OnReport([this](const Report& report) {
            if (report.id != CAM_CB_LV_FRAME_READY || report.error != CAM_ERROR_NONE) return;
            const size_t index = m_delivered % m_buffers.size();
            {
                std::lock_guard lock(m_mutex);
                m_frames.push_back(m_buffers[index]);
            }
            ++m_delivered;
            if (m_delivered < m_wanted) {
                const int result = m_camera.ContinueLVMovie(0, m_buffers[m_delivered % m_buffers.size()].data());
                if (!result) ++m_continueFailures;
            }
        });
    }
    ~LiveLoop() { m_reports.OnReport(nullptr); }

    int Start() { return m_camera.StartLVMovie(0, m_buffers[0].data()); }
    std::vector<std::vector<uint8_t>> Frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    int ContinueFailures() const { return m_continueFailures.load(); }

private:
    CCameraZeph& m_camera;
    ReportLog& m_reports;
    size_t m_wanted;
    std::array<std::vector<uint8_t>, 3> m_buffers;
    std::atomic<size_t> m_delivered{0};
    std::atomic<int> m_continueFailures{0};
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_frames;
};

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = testenv::makeTempFolder("camera");
        m_bitmap = m_folder + "/picture.bmp";
        WriteTestBitmap(m_bitmap, 160, 120);
        SetKey("VirtualCamera", "EnumMode", "2");
        SetKey("Simulator", "Effect", "0");
        SetKey("Simulator", "LiveImage", m_bitmap);
        SetKey("Simulator", "StillImage", m_bitmap);
    }

    void SetKey(const char* section, const char* key, const std::string& value) {
        ASSERT_TRUE(platform::writeProfileString(section, key, value.c_str(), Ini()));
    }
    std::string Key(const char* section, const char* key) {
        return platform::profileString(section, key, "<none>", Ini());
    }
    std::string Ini() const { return m_folder + "/Camstack.ini"; }
    const std::string& Bitmap() const { return m_bitmap; }

    CameraZephEnvironment Environment(std::shared_ptr<CCameraTimerService> timers = nullptr,
                                      std::shared_ptr<CSimClock> clock = nullptr) {
        CameraZephEnvironment environment;
        environment.settingsFolder = m_folder;
        environment.timers = std::move(timers);
        environment.simulatorClock = std::move(clock);
        environment.settleMs = 0;
        return environment;
    }

    // A camera created on the simulator, its callback registered; not yet initialised.
    std::unique_ptr<CCameraXalo> Create(CameraZephEnvironment environment) {
        auto camera = std::make_unique<CCameraXalo>(CCameraXalo::kTransferBufferBytes, std::move(environment));
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        return camera;
    }

    // A camera on the simulator, initialised.
    std::unique_ptr<CCameraXalo> Ready() {
        auto camera = Create(Environment());
        EXPECT_TRUE(Initialise(*camera)) << LastError(*camera);
        return camera;
    }

    // Initialises the head and waits for report 0. The reports are counted before the call: report 0
    // may come on the report thread before InitCamera has returned here. `afterStart` runs between
    // the call and the wait.
    bool Initialise(CCameraZeph& camera, const std::function<void()>& afterStart = {}) {
        const size_t before = m_reports.Count(CAM_CB_INIT_COMPLETE);
        if (!camera.InitCamera(0, reinterpret_cast<void*>(intptr_t{1}))) return false;
        if (afterStart) afterStart();
        Report report{};
        if (!m_reports.WaitFor(CAM_CB_INIT_COMPLETE, before + 1, &report)) return false;
        EXPECT_EQ(report.error, CAM_ERROR_NONE);
        return report.error == CAM_ERROR_NONE && camera.CameraState() == E_CAMSTATE_READY;
    }

    // Captures into `destination`, declared as its capacity, and waits for report 3.
    Report CaptureStill(CCameraZeph& camera, std::vector<uint8_t>& destination) {
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        EXPECT_EQ(camera.SetDestinationCapacity(1, static_cast<uint32_t>(destination.size())), 1);
        EXPECT_EQ(camera.CaptureSIA(0, destination.data()), 1) << LastError(camera);
        Report report{};
        EXPECT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report))
            << "camera state " << camera.CameraState() << ", " << LastError(camera);
        return report;
    }

    // Pre-capture only precedes shifted stills: at the plain size set, a capture with pre-capture on
    // is one image at that size, the same as without, and an image was written (the picture as
    // drawn where `drawn` is given). Leaves pre-capture off.
    void ExpectPreCaptureLeavesAPlainStillAlone(CCameraZeph& camera, int32_t width, int32_t height,
                                                const std::vector<uint8_t>& drawn = {}) {
        std::array<std::vector<uint8_t>, 2> images;
        for (const int32_t mode : {0, 1}) {
            ASSERT_EQ(camera.SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(mode)), 1);
            images[mode].assign(Rgb24Bytes(width, height), 0xEE);
            const Report report = CaptureStill(camera, images[mode]);
            EXPECT_EQ(report.error, CAM_ERROR_NONE) << width << " pre-capture " << mode;
            EXPECT_EQ(report.param, 0u);
            EXPECT_EQ(camera.CameraState(), E_CAMSTATE_READY);
        }
        EXPECT_TRUE(std::any_of(images[0].begin(), images[0].end(), [](uint8_t v) { return v != 0xEE; }))
            << width << " x " << height << ": nothing was written";
        if (!drawn.empty()) {
            EXPECT_TRUE(images[0] == drawn) << width << " x " << height;
        }
        EXPECT_TRUE(images[1] == images[0]) << width << " x " << height;
        ASSERT_EQ(camera.SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(0)), 1);
    }

    // With pre-capture on, a 2040 x 1536 still comes after its 1360 x 1024 pre-capture image (two
    // parts of 1360 x 512).
    void ExpectAShiftedStillAfterItsPreCaptureImage(CCameraZeph& camera) {
        ASSERT_EQ(camera.SetSIAImageSize(1, 2040, 1536), 1) << LastError(camera);
        ASSERT_EQ(camera.SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(1)), 1);
        std::vector<uint8_t> preImage(Rgb24Bytes(1360, 1024), 0xEE);
        std::vector<uint8_t> shifted(Rgb24Bytes(2040, 1536), 0xEE);
        const Report quick = CaptureStill(camera, preImage);
        EXPECT_EQ(quick.error, CAM_ERROR_NONE);
        EXPECT_EQ(quick.param, 1u);
        EXPECT_TRUE(preImage == AssembleExpected(m_bitmap, 1360, 512, 2, 1360, 1024));
        const size_t before = m_reports.Count(CAM_CB_SIA_CAPTURE_COMPLETE);
        ASSERT_EQ(camera.SetDestinationCapacity(1, static_cast<uint32_t>(shifted.size())), 1);
        ASSERT_EQ(camera.ContinueSIACapture(0, shifted.data()), 1) << LastError(camera);
        Report report{};
        ASSERT_TRUE(m_reports.WaitFor(CAM_CB_SIA_CAPTURE_COMPLETE, before + 1, &report)) << LastError(camera);
        EXPECT_EQ(report.error, CAM_ERROR_NONE);
    }

    static std::string LastError(CCameraZeph& camera) {
        tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_DETAIL_NONE;
        camera.GetDetailError(1, &error, &detail);
        return "error " + std::to_string(error) + " detail " + std::to_string(detail);
    }
    static tagCAM_ERROR Error(CCameraZeph& camera) {
        tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_DETAIL_NONE;
        camera.GetDetailError(1, &error, &detail);
        return error;
    }

    ReportLog m_reports;

private:
    std::string m_folder;
    std::string m_bitmap;
};

}  // namespace camtest
