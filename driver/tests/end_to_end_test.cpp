// The real-board path of the board library, end to end through the driver to the simulated board.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "board/boards/camera_board_glid.h"
#include "driver/tests/driver_test_support.h"

namespace {

using namespace drivertest;

// Runs CCameraBoardGlid against a simulated board and compares what the library sends or returns
// with what the simulator holds: camera registers, tables, frames and board registers. SetUp adds
// the board, initialises the library on it and registers Record, which collects messages in the
// globals below under this mutex. Frames need two threads, one reading through the library and one
// acting as the camera.
std::mutex g_mutex;
std::condition_variable g_recorded;
std::vector<uint32_t> g_messages;

tagYULRESULT Record(uint32_t message, YUL_PARAM, YUL_PARAM, void*, void*, void*) {
    {
        std::lock_guard lock(g_mutex);
        g_messages.push_back(message);
    }
    // Notified after the lock is released, so a woken test can take the mutex straight away.
    g_recorded.notify_all();
    return YUL_SUCCESS;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The globals outlive each test; without the clearing, a message 1 from an earlier
            // test could satisfy a later wait.
            std::lock_guard lock(g_mutex);
            g_messages.clear();
        }
        ASSERT_EQ(system_.AddBoard(BoardOf(kIdentGlid)), platform::kStatusSuccess);
        int32_t index = 0;
        ASSERT_EQ(board_.Initialize(0, &index), YUL_SUCCESS);
        ASSERT_EQ(board_.RegisterCallback(&Record, this), YUL_SUCCESS);
        // Each test starts only when the full set of notification waits is queued in the driver,
        // so a camera notification finds a wait to complete.
        ASSERT_TRUE(system_.WaitDispatch(
            [&] { return system_.Device(0).QueuedWaits() == YULAD_PENDED_NOTIFICATIONS; }, kWaitBoundMs));
    }
    void TearDown() override { board_.Exit(); }

    // Geometry: 16-bit samples, one channel; the frame is `lines` lines of `pixels` samples.
    void Geometry(int32_t pixels, int32_t lines) {
        ASSERT_EQ(board_.SetNumberOfChannels(1), YUL_SUCCESS);
        ASSERT_EQ(board_.SetBitsPerSample(12), YUL_SUCCESS);
        ASSERT_EQ(board_.SetActiveExtent(YUL_AXIS_HORIZONTAL, pixels, 0), YUL_SUCCESS);
        ASSERT_EQ(board_.SetActiveExtent(YUL_AXIS_VERTICAL, lines, 0), YUL_SUCCESS);
    }

    // Reads one transfer while the camera sends one frame.
    tagYULRESULT ReadFrame(std::vector<uint8_t>& buffer) {
        std::thread camera([&] {
            // The frame is sent once a read is queued; ReadData occupies the calling thread, so
            // the camera needs its own.
            system_.WaitDispatch([&] { return system_.Device(0).QueuedReads() > 0; }, kWaitBoundMs);
            system_.Board(0).SendFrames(1);
        });
        void* out = nullptr;
        const tagYULRESULT result = board_.ReadData(buffer.data(), &out, 0);
        // The thread uses this object and must be joined before it goes out of scope, since
        // destroying a joinable std::thread ends the program.
        camera.join();
        return result;
    }

    YulAdSystem system_;
    CCameraBoardGlid board_;
};

TEST_F(EndToEnd, CameraParametersTravelTheCameraLink) {
    const uint16_t words[3] = {0x1234, 0x5678, 0x9ABC};
    ASSERT_EQ(board_.SetCameraParam(4096u + 0x0108u, words, 6), YUL_SUCCESS);
    // The 2 is a byte offset: two bytes past 0x0108 lies the second word, 0x5678.
    EXPECT_EQ(system_.Board(0).Head().Registers().U16(0x0108, 2), 0x5678);

    uint16_t back[3] = {};
    // Goes in as the size of the buffer and comes back as the number of bytes delivered.
    int32_t bytes = 6;
    ASSERT_EQ(board_.GetCameraParam(0x0108u, back, &bytes), YUL_SUCCESS);
    EXPECT_EQ(bytes, 6);
    EXPECT_TRUE(std::equal(std::begin(words), std::end(words), back));

    // An instruction goes out as its command word and completes.
    ASSERT_EQ(board_.InstructCamera(tagE_INSID{10}), YUL_SUCCESS);
    const auto commands = system_.Board(0).Head().Commands();
    EXPECT_EQ(commands.back(), 0x1005);
}

TEST_F(EndToEnd, CameraNotificationBecomesABoardMessage) {
    system_.Board(0).CameraNotify(5);  // a code the board turns into message 1
    // The predicate is tested under the lock before the first sleep, so a message recorded before
    // this point is not missed. It searches the whole list because other messages may have arrived
    // as well.
    std::unique_lock lock(g_mutex);
    ASSERT_TRUE(g_recorded.wait_for(lock, std::chrono::milliseconds(kWaitBoundMs), [] {
        return std::find(g_messages.begin(), g_messages.end(), 1u) != g_messages.end();
    }));
}

TEST_F(EndToEnd, TablesGoThroughDriverMemory) {
    std::vector<uint16_t> table(1024);
    // The product is taken before the mask. The largest entry is 1023 * 3 = 3069, below 4096, so
    // the mask cuts nothing and all entries differ, which makes a shifted or swapped entry
    // visible.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i * 3 & 0xFFF);
    ASSERT_EQ(board_.SetCameraParam(tagE_PRMID{45}, table.data(), int32_t(table.size() * 2)), YUL_SUCCESS);
    // The last entry shows that the table arrived to its end.
    EXPECT_EQ(system_.Board(0).Table(1, 1023), table[1023]);
    std::vector<uint16_t> back(1024);
    int32_t bytes = int32_t(back.size() * 2);
    ASSERT_EQ(board_.GetCameraParam(tagE_PRMID{45}, back.data(), &bytes), YUL_SUCCESS);
    EXPECT_EQ(back, table);
}

TEST_F(EndToEnd, FramesByDmaEqualTheCameraFrames) {
    Geometry(512, 256);  // 1 KiB lines, 256 KiB frame: many pages in the chain
    const uint32_t frameBytes = 1024 * 256;
    // The fourth argument selects DMA (1) or register copy (0), and the sixth is the number of
    // blocks in a transfer. It is called once for both scans, so stopping must leave the
    // preparation usable.
    ASSERT_EQ(board_.PrepareToScan(1224, frameBytes, 0, 1, 0, 1, 0), YUL_SUCCESS);
    // Two scans of two frames each.
    for (int scan = 0; scan < 2; ++scan) {
        ASSERT_EQ(board_.StartScan(tagYUL_STARTSTOPMODES{1}), YUL_SUCCESS);
        for (int frame = 0; frame < 2; ++frame) {
            // The 0xEE filling makes bytes that the transfer never wrote show up in the
            // comparison.
            std::vector<uint8_t> buffer(frameBytes, 0xEE);
            ASSERT_EQ(ReadFrame(buffer), YUL_SUCCESS) << scan << frame;
            EXPECT_EQ(buffer, system_.Board(0).Head().LastFrame()) << scan << frame;
        }
        ASSERT_EQ(board_.StopScan(tagYUL_STARTSTOPMODES{1}), YUL_SUCCESS);
    }
    // No DMA mapping may remain once the scans have stopped.
    EXPECT_EQ(system_.Bus().Mappings(), 0u);
}

TEST_F(EndToEnd, FramesByRegisterCopyEqualTheCameraFrames) {
    Geometry(256, 64);  // 512-byte lines; blocks of 16 lines, 4 blocks a transfer
    // 512 * 16 = 8192 bytes a block; four blocks make 32768 bytes, which is the whole frame of 64
    // lines.
    const uint32_t blockBytes = 512 * 16;
    ASSERT_EQ(board_.PrepareToScan(1224, blockBytes, 0, 0, 0, 4, 0), YUL_SUCCESS);
    ASSERT_EQ(board_.StartScan(tagYUL_STARTSTOPMODES{1}), YUL_SUCCESS);
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<uint8_t> buffer(blockBytes * 4, 0xEE);
        ASSERT_EQ(ReadFrame(buffer), YUL_SUCCESS) << frame;
        EXPECT_EQ(buffer, system_.Board(0).Head().LastFrame()) << frame;
    }
    ASSERT_EQ(board_.StopScan(tagYUL_STARTSTOPMODES{1}), YUL_SUCCESS);
}

TEST_F(EndToEnd, RegistersAreReachedWithinTheirWindows) {
    uint32_t value = 0;
    ASSERT_EQ(board_.ReadRegister(YUL_SPACE_BRIDGE, 0x40, 1, &value), YUL_SUCCESS);
    EXPECT_EQ(value, kIdentGlid);
    tagE_CONFIGSTATUS status{};
    ASSERT_EQ(board_.GetFPGAConfigurationStatus(&status), YUL_SUCCESS);
    EXPECT_EQ(status, E_FPGA_CONFIGURED);
    const uint32_t words[2] = {0x11, 0x22};
    ASSERT_EQ(board_.WriteRegister(YUL_SPACE_BOARD, 0x2014, 2, words), YUL_SUCCESS);
    // The second word lands four bytes after 0x2014.
    EXPECT_EQ(system_.Board(0).Peek(0, 0x2018), 0x22u);
    // The word at 0xFC lies inside the window and the next, at 0x100, does not; the request is
    // refused although its start is valid.
    EXPECT_NE(board_.ReadRegister(YUL_SPACE_BRIDGE, 0xFC, 2, &value), YUL_SUCCESS);  // second word outside
}

}  // namespace
