#pragma once
// Shared pieces of the simulator tests: a scratch folder with its own "Camstack.ini", a clock the
// test moves, and a recorder of the board messages the simulator delivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/sim/camera_board_zeph_emulator.h"
#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/sim_clock.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace simtest {

inline constexpr uint32_t kWaitMs = 10000;  // real-time bound of every wait in these tests

// Records the board messages delivered to the camera's callback, on whichever thread.
class Recorder {
public:
    static tagYULRESULT Callback(uint32_t message, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
        auto* self = static_cast<Recorder*>(user);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_messages.push_back(message);
        }
        self->m_changed.notify_all();
        if (self->m_onMessage) self->m_onMessage(message);
        return YUL_SUCCESS;
    }

    // Called on the delivering thread after each message is recorded.
    void OnMessage(std::function<void(uint32_t)> handler) { m_onMessage = std::move(handler); }

    size_t Count(uint32_t message) {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count(m_messages.begin(), m_messages.end(), message));
    }
    std::vector<uint32_t> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // Waits in real time until `message` has come `count` times.
    bool WaitFor(uint32_t message, size_t count = 1, uint32_t boundMs = kWaitMs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
            return static_cast<size_t>(std::count(m_messages.begin(), m_messages.end(), message)) >= count;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_messages;
    std::function<void(uint32_t)> m_onMessage;
};

// Board messages the tests look for.
inline constexpr uint32_t kMsgInitialised = 0;
inline constexpr uint32_t kMsgCameraError = 1;
inline constexpr uint32_t kMsgPartReady = 2;
inline constexpr uint32_t kMsgPartReadyAccumulated = 3;
inline constexpr uint32_t kMsgExternalTrigger = 4;
inline constexpr uint32_t kMsgShutterCounted = 6;
inline constexpr uint32_t kMsgEraseDone = 7;
inline constexpr uint32_t kMsgWriteDone = 8;
inline constexpr uint32_t kMsgWriteFailed = 10;
inline constexpr uint32_t kMsgPacketDone = YUL_MSG_PACKET_DONE;

// A scratch folder holding the simulator's settings and data files, and a manual clock.
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = testenv::makeTempFolder("sim");
        m_clock = std::make_shared<CManualSimClock>();
    }

    void TearDown() override {
        // Boards stop their threads before the recorder they call goes away.
        m_boards.clear();
    }

    std::string Ini() const { return m_folder + "/Camstack.ini"; }
    std::string Folder() const { return m_folder; }
    CManualSimClock& Clock() { return *m_clock; }

    void SetKey(const char* key, const std::string& value) {
        ASSERT_TRUE(platform::writeProfileString("Simulator", key, value.c_str(), Ini()));
    }
    std::string Key(const char* key) { return platform::profileString("Simulator", key, "<none>", Ini()); }

    SimulatorOptions Options() { return SimulatorOptions{Ini(), m_folder, m_clock}; }

    template <typename Board = CCameraBoardZephSimulator>
    Board& Make(const char* model = "Vorn") {
        SetKey("Board", model);
        auto board = std::make_unique<Board>(Options());
        Board& result = *board;
        m_boards.push_back(std::move(board));
        return result;
    }

    // A board with its threads running and the recorder as its callback.
    template <typename Board = CCameraBoardZephSimulator>
    Board& Start(const char* model = "Vorn") {
        Board& board = Make<Board>(model);
        int32_t index = 0;
        EXPECT_EQ(board.Initialize(0, &index), YUL_SUCCESS);
        EXPECT_EQ(board.RegisterCallback(&Recorder::Callback, &m_recorder), YUL_SUCCESS);
        return board;
    }

    // Runs capture cycles until `done` holds; false after `maxCycles`.
    bool RunCyclesUntil(const std::function<bool()>& done, int maxCycles = 200) {
        for (int i = 0; i < maxCycles; ++i) {
            if (done()) return true;
            if (!m_clock->Step(CCameraBoardZephSimulator::kCycleMs)) return done();
        }
        return done();
    }

    // Parameter helpers.
    static tagYULRESULT Write(CVirtualCamera& board, tagE_PRMID id, std::vector<uint16_t> words) {
        return board.SetCameraParam(id, words.data(), static_cast<int32_t>(words.size() * 2));
    }
    static std::vector<uint8_t> ReadBytes(CVirtualCamera& board, tagE_PRMID id, int32_t bytes) {
        std::vector<uint16_t> words((static_cast<size_t>(bytes) + 1) / 2 + 1, 0xEEEE);
        int32_t count = bytes;
        EXPECT_EQ(board.GetCameraParam(id, words.data(), &count), YUL_SUCCESS) << "id " << id;
        const auto* raw = reinterpret_cast<const uint8_t*>(words.data());
        return std::vector<uint8_t>(raw, raw + bytes);
    }

    Recorder m_recorder;

private:
    std::string m_folder;
    std::shared_ptr<CManualSimClock> m_clock;
    std::vector<std::unique_ptr<CCameraBoardZephSimulator>> m_boards;
};

}  // namespace simtest
