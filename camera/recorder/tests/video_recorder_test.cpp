/*
 * Runs the recorder against a clock the test moves and checks its return values, reported events,
 * counters and written movies. The fixture builds a recorder whose coders are fakes that note each
 * frame, or real AVI and MPEG-1 coders where a test reads the file back. A typical test starts a
 * channel, hands over frames, stops it or lets a limit do so, and waits for the closed event. That
 * wait comes before the coder's notes or the file are read, because a writer thread fills them
 * while the test goes on. Counters and events belong to a channel, so tests that run several cases
 * give each its own channel.
 */
#include "camera/recorder/video_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "camera/recorder/avi_coder.h"
#include "camera/recorder/coder_factory.h"
#include "camera/recorder/mpeg_coder.h"
#include "camera/recorder/tests/recorder_test_support.h"
#include "camera/recorder/yuv_convert.h"
#include "media/avi_reader.h"
#include "media/tests/movie_test_support.h"
#include "platform/tests/support/test_env.h"

namespace {

using rectest::CoderRecord;
using rectest::EventLog;
using rectest::FakeCoder;
using testenv::readFile;
using rectest::TestFrame;

constexpr int32_t kWidth = 8;
constexpr int32_t kHeight = 6;

// Linux lists one folder entry per thread of the process here, so the difference of two counts
// tells how many threads a call started.
size_t ThreadCount() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Each test gets a fresh fixture. The members are destroyed in reverse order, so the recorder,
// declared last, goes first, while the log its callback points to and the records are still there.
// Keep it last when adding members.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override { Make(); }

    // Fake coders by default; `coders` replaces them.
    void Make(CoderFactory coders = {}, uint32_t stopTimeoutMs = kWriterStopTimeoutMs) {
        // The old recorder must be gone before the log is attached to the new one, since the
        // callback follows the log's single recorder pointer. Events already logged stay in the
        // log.
        recorder.reset();
        CVideoRecoder::Options options;
        options.clock = clock.clock();
        options.writerDelayMs = 0;
        options.writerStopTimeoutMs = stopTimeoutMs;
        // An empty factory selects the fakes. They take the prepared record once; clearing it
        // gives the next coder a fresh one, so two channels never share notes. Records are added
        // as coders are made, so records[0] belongs to the first channel started. The null return
        // for other formats is what a start with an unknown format meets.
        options.coders = coders ? coders : [this](uint32_t format, uint32_t) -> std::unique_ptr<CVCoder> {
            if (format != kRecordFormatAvi && format != kRecordFormatMpeg1) return nullptr;
            auto record = prepared ? prepared : std::make_shared<CoderRecord>();
            prepared.reset();
            records.push_back(record);
            return std::make_unique<FakeCoder>(clock.clock(), record, format == kRecordFormatMpeg1);
        };
        recorder = std::make_unique<CVideoRecoder>(std::move(options));
        log.attach(*recorder);
        // A fatal assertion leaves only Make, not the test that called it. The size must be known
        // to the recorder before frames come, as ContinueRecord gets a bare pointer without a
        // length.
        ASSERT_EQ(recorder->SetImageSize(kWidth, kHeight), 1);
    }

    // The defaults give an unlimited write-through AVI recording with no caller's buffer and no
    // disk reserve. The name is a string, so a test that needs a null name has to call StartRecord
    // itself. The final 30 is the frame rate.
    int Start(uint32_t channel, const std::string& name, uint32_t format = kRecordFormatAvi,
              int32_t mode = kRecordModeWriteThrough, uint32_t duration = 0, uint32_t interval = 0,
              uint8_t* buffer = nullptr, uint32_t bufferSize = 0, const tagCAM_DISK_SIZE_EX* reserve = nullptr) {
        return recorder->StartRecord(channel, duration, interval, mode, buffer, bufferSize, name.c_str(), format,
                                     reserve, 1000000, 30);
    }

    // One live frame as the camera hands it over: stamped with its arrival, then queued.
    int Frame(uint8_t number, bool stamp = true) {
        // The frame has exactly the fixture's image size; a test that sets another size must build
        // its own frames. The pixels are freed on return, so the recorder cannot read them later.
        const std::vector<uint8_t> frame = TestFrame(kWidth, kHeight, number);
        // Without the stamp, the caller either calls SetFrameTime itself at an earlier moment or
        // leaves the frame without one.
        if (stamp) recorder->SetFrameTime();
        return recorder->ContinueRecord(frame.data());
    }

    std::string Path(const std::string& name) const { return folder + "/" + name; }

    rectest::TestClock clock;
    std::string folder = testenv::makeTempFolder("recorder");
    // Set this before a start to choose how the next fake coder behaves. The factory empties it,
    // so a test that needs the record later keeps its own pointer.
    std::shared_ptr<CoderRecord> prepared;
    std::vector<std::shared_ptr<CoderRecord>> records;
    EventLog log;
    std::unique_ptr<CVideoRecoder> recorder;
};

// ---- channels ----

TEST_F(RecorderTest, QueriesOnUnknownChannelsFailAndStartNothing) {
    // Counted before the queries, so that a writer thread started by a mere question would show.
    const size_t threads = ThreadCount();
    uint32_t queued = 7;
    tagCAM_DISK_SIZE_EX bytes{};
    uint32_t elapsed = 0;
    // Each query names a different channel. Had one of them created its channel, the next would
    // still meet an unknown one, and AllChannel would no longer be 0 below.
    EXPECT_EQ(recorder->GetRecordState(99, &queued, nullptr, &bytes), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureArgument);
    EXPECT_EQ(recorder->GetRecordProgress(98, nullptr, &elapsed, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(recorder->ResetRecordState(97), 0);
    EXPECT_EQ(recorder->StopRecord(96, 0), 0);
    EXPECT_EQ(recorder->FlushBuffer(95, Path("x.avi").c_str()), 0);
    // The camera reads a channel's region before its first start: empty, the whole image.
    tagCAM_RECTANGLE_EX region{1, 2, 3, 4};
    EXPECT_EQ(recorder->GetTrimmingRegion(94, &region), 1);
    EXPECT_EQ(region, (tagCAM_RECTANGLE_EX{0, 0, 0, 0}));
    EXPECT_EQ(recorder->AllChannel(), 0);
    EXPECT_EQ(recorder->ForChannel(0), 0u);
    EXPECT_EQ(ThreadCount(), threads);

    ASSERT_EQ(Start(5, Path("a.avi")), 1);
    EXPECT_EQ(ThreadCount(), threads + 1);
    EXPECT_EQ(recorder->AllChannel(), 1);
    EXPECT_EQ(recorder->ForChannel(0), 5u);
    EXPECT_EQ(recorder->GetRecordState(5, &queued, nullptr, &bytes), 1);
}

TEST_F(RecorderTest, StartRefusesBadRequestsWithTheirFailure) {
    // Path puts the folder in front of kMoviePathChars letters, so the whole name exceeds that
    // count whatever the folder is called.
    const std::string longName = Path(std::string(kMoviePathChars, 'n'));
    struct Case {
        const char* name;
        const char* file;
        uint32_t format;
        int32_t mode;
        uint32_t failure;
    };
    const std::string good = Path("good.avi");
    // Each case spoils one argument of an otherwise good request, so the failure can come from
    // that argument alone. The pointers lead into the two strings above, which must outlive the
    // table.
    const Case cases[] = {
        {"unknown format", good.c_str(), 0x12345678, kRecordModeWriteThrough, kRecorderFailureArgument},
        {"no file name", nullptr, kRecordFormatAvi, kRecordModeWriteThrough, kRecorderFailureArgument},
        {"empty file name", "", kRecordFormatAvi, kRecordModeWriteThrough, kRecorderFailureArgument},
        {"name too long", longName.c_str(), kRecordFormatAvi, kRecordModeWriteThrough, kRecorderFailureArgument},
        {"unknown record mode", good.c_str(), kRecordFormatAvi, 2, kRecorderFailureArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recorder->StartRecord(1, 0, 0, c.mode, nullptr, 0, c.file, c.format, nullptr, 0, 30), 0);
        EXPECT_EQ(recorder->GetFailure(), c.failure);
        EXPECT_EQ(recorder->AskRunning(-1), 0);
    }

    // A coder that cannot open its file: no failure code, nothing runs.
    prepared = std::make_shared<CoderRecord>();
    prepared->openResult = 0;
    EXPECT_EQ(Start(2, Path("b.avi")), 0);
    EXPECT_EQ(recorder->AskRunning(-1), 0);

    ASSERT_EQ(Start(3, good), 1);
    // The channel is already recording, so the failure is one of state, although every argument is
    // good.
    EXPECT_EQ(Start(3, good), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureState);
}

TEST_F(RecorderTest, StartOnAStoppingChannelFails) {
    prepared = std::make_shared<CoderRecord>();
    prepared->holdWrites = true;
    // The factory empties `prepared` during the start, so this copy is the test's way to reach the
    // record.
    auto record = prepared;
    ASSERT_EQ(Start(1, Path("a.avi")), 1);
    ASSERT_EQ(Frame(0), 1);
    // The writer must be inside the held write before the stop. The channel then cannot close, and
    // the second start surely meets it between recording and closed.
    ASSERT_TRUE(record->waitUntil([&] { return record->writerWaiting; }));
    ASSERT_EQ(recorder->StopRecord(1, 0), 1);
    EXPECT_EQ(Start(1, Path("a.avi")), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureState);
    record->release();
    // The closed event marks the moment from which the channel can be started again, even with the
    // same file name.
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(Start(1, Path("a.avi")), 1);
}

// ---- frames ----

TEST_F(RecorderTest, KeepsFrameOrderAndContentAcrossChannels) {
    const tagCAM_RECTANGLE_EX part{1, 2, 4, 4};  // 4 x 3 pixels
    // The part is set for channel 10 only. Both channels get the same frames, so the notes show
    // that one channel's cut does not touch the other's picture.
    ASSERT_EQ(recorder->SetTrimmingPart(10, &part), 1);
    ASSERT_EQ(Start(10, Path("cut.avi")), 1);
    ASSERT_EQ(Start(20, Path("whole.mpg"), kRecordFormatMpeg1), 1);
    EXPECT_EQ(recorder->AskRunning(-1), 1);
    EXPECT_EQ(recorder->ForChannel(0), 20u);  // newest first
    EXPECT_EQ(recorder->ForChannel(1), 10u);
    constexpr uint8_t kFrames = 12;
    // Twelve frames fit into the 32 slots of a write-through queue, so none is dropped even if the
    // writer has not yet run.
    for (uint8_t n = 0; n < kFrames; ++n) {
        ASSERT_EQ(Frame(n), 1);
        clock.advance(33);
    }
    ASSERT_EQ(recorder->StopRecord(10, 0), 1);
    ASSERT_EQ(recorder->StopRecord(20, 0), 1);
    ASSERT_TRUE(log.waitFor(10, kRecordEventClosed));
    ASSERT_TRUE(log.waitFor(20, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(10), (std::vector<int32_t>{kRecordEventStopped, kRecordEventClosed}));
    EXPECT_EQ(log.codesOf(20), (std::vector<int32_t>{kRecordEventStopped, kRecordEventClosed}));
    ASSERT_EQ(records.size(), 2u);

    // The AVI channel: bottom-up 24-bit rows of the part, in arrival order.
    const CoderRecord& cut = *records[0];
    // Read without the mutex, since the closed event has been seen and the coder writes no more
    // frames.
    ASSERT_EQ(cut.frames.size(), kFrames);
    for (uint8_t n = 0; n < kFrames; ++n) {
        const std::vector<uint8_t>& frame = cut.frames[n];
        // Four pixels of 3 bytes make a row of 12 bytes, already a multiple of 4, so the rows have
        // no padding and three of them give 36 bytes.
        ASSERT_EQ(frame.size(), 12u * 3);
        for (int row = 0; row < 3; ++row) {
            const int y = 4 - row;  // the first stored row is the part's bottom row
            for (int x = 0; x < 4; ++x) {
                const uint8_t* p = &frame[static_cast<size_t>(row) * 12 + static_cast<size_t>(x) * 3];
                // The source pixel holds its column, its row and the frame number. The part starts
                // at column 1, so stored pixel x = 0 must hold 1; for row = 0 the second byte is
                // 4, for row = 2 it is 2.
                EXPECT_EQ(p[0], 1 + x);
                EXPECT_EQ(p[1], y);
                EXPECT_EQ(p[2], n);
            }
        }
        EXPECT_EQ(cut.frameTimes[n], 1000u + 33u * n);
    }

    // The MPEG-1 channel: the whole image as YUV 4:2:0, in arrival order.
    const CoderRecord& whole = *records[1];
    ASSERT_EQ(whole.frames.size(), kFrames);
    for (uint8_t n = 0; n < kFrames; ++n) {
        const std::vector<uint8_t> source = TestFrame(kWidth, kHeight, n);
        std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
        // Drops the fourth byte of each pixel and keeps the row order. The expected planes come
        // from the project's own converter, so this checks which pixels reach the coder and in
        // which order, not the colour arithmetic.
        for (size_t i = 0; i < rgb.size() / 3; ++i) std::memcpy(&rgb[i * 3], &source[i * 4], 3);
        std::vector<uint8_t> expected(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
        ConvertBgr24ToYuv420(rgb.data(), kWidth, kHeight, expected.data());
        EXPECT_EQ(whole.frames[n], expected) << int{n};
    }
    uint32_t queued = 0;
    uint32_t dropped = 0;
    tagCAM_DISK_SIZE_EX bytes{};
    ASSERT_EQ(recorder->GetRecordState(10, &queued, &dropped, &bytes), 1);
    EXPECT_EQ(queued, kFrames);
    EXPECT_EQ(dropped, 0u);
    // The byte count includes a 4-byte stamp for each frame: 12 * (36 + 4) = 480.
    EXPECT_EQ(bytes.bytes, uint64_t{kFrames} * (12 * 3 + 4));
    // The counters outlive the recording and go back to zero only on request.
    ASSERT_EQ(recorder->ResetRecordState(10), 1);
    ASSERT_EQ(recorder->GetRecordState(10, &queued, &dropped, &bytes), 1);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(bytes.bytes, 0u);
}

TEST_F(RecorderTest, FrameTimesFollowStampsOrTheInterval) {
    struct Case {
        const char* name;
        uint32_t interval;
        bool stamp;  // SetFrameTime before each frame
        std::vector<uint32_t> expected;
    };
    // The writer's start is 1000; frames arrive at 1000, 1040, 1080 but are stamped at 1000 + 5.
    const Case cases[] = {
        {"stamps of SetFrameTime", 0, true, {1000, 1040, 1080}},
        {"stamps at the commit", 0, false, {1005, 1045, 1085}},
        {"interval 40", 40, true, {1040, 1080, 1120}},
    };
    uint32_t channel = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case moves the clock by 3 * 40 ms, so it is set back to give all of them the start
        // 1000.
        clock.set(1000);
        ASSERT_EQ(Start(channel, Path("t.avi"), kRecordFormatAvi, kRecordModeWriteThrough, 0, c.interval), 1);
        for (uint8_t n = 0; n < 3; ++n) {
            // The stamp is taken 5 ms before the frame is queued, which tells the two moments
            // apart: frame 1 gets 1040 with a stamp and 1045 without. With an interval the stamps
            // do not count: frame n gets 1000 + 40 * (n + 1), so frame 0 has 1040.
            if (c.stamp) recorder->SetFrameTime();
            clock.advance(5);
            ASSERT_EQ(Frame(n, false), 1);
            clock.advance(35);
        }
        ASSERT_EQ(recorder->StopRecord(channel, 0), 1);
        ASSERT_TRUE(log.waitFor(channel, kRecordEventClosed));
        EXPECT_EQ(records.back()->frameTimes, c.expected);
        ++channel;
    }
}

// With no channel recording, even a good frame fails with the state code. Once a channel records,
// a null frame fails as a bad argument.
TEST_F(RecorderTest, ContinueRecordNeedsARecordingChannel) {
    EXPECT_EQ(Frame(0), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureState);
    ASSERT_EQ(Start(1, Path("a.avi")), 1);
    EXPECT_EQ(recorder->ContinueRecord(nullptr), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureArgument);
}

// ---- stops ----

TEST_F(RecorderTest, BufferedModeStopsWhenItsTwoSlotsAreFull) {
    // Whole image, AVI: 8 x 6 x 3 bytes per frame, plus the stamp.
    const uint32_t slot = 24 * kHeight + 4;
    // A slot takes 24 * 6 + 4 = 148 bytes, so these 296 bytes hold two frames. The recording uses
    // the caller's memory, which has to stay alive until the channel has closed.
    std::vector<uint8_t> buffer(2 * slot);
    ASSERT_EQ(Start(1, Path("b.avi"), kRecordFormatAvi, kRecordModeBuffered, 0, 0, buffer.data(),
                    static_cast<uint32_t>(buffer.size())),
              1);
    ASSERT_EQ(Frame(0), 1);
    ASSERT_EQ(Frame(1), 1);
    // Filling the last slot does not end the recording; only the next frame finds no room.
    EXPECT_TRUE(log.events().empty());
    // The call still returns 1, though this frame is not kept: it ends the recording, and the two
    // queued frames are then written.
    ASSERT_EQ(Frame(2), 1);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1), (std::vector<int32_t>{kRecordEventQueueFull, kRecordEventClosed}));
    ASSERT_EQ(records[0]->frames.size(), 2u);
    EXPECT_EQ(records[0]->frames[1][2], 1);  // red of the first pixel is the frame number
    uint32_t queued = 0;
    ASSERT_EQ(recorder->GetRecordState(1, &queued, nullptr, nullptr), 1);
    EXPECT_EQ(queued, 2u);
}

TEST_F(RecorderTest, WriteThroughModeDropsFramesWhenFull) {
    prepared = std::make_shared<CoderRecord>();
    prepared->holdWrites = true;
    auto record = prepared;
    ASSERT_EQ(Start(1, Path("d.avi")), 1);
    // ContinueRecord returns 1 for dropped frames too, so a loss shows only in the counter. With
    // the writer held, the split is 32 queued and 8 dropped, or 33 and 7 if the writer had already
    // emptied one slot.
    for (uint8_t n = 0; n < 40; ++n) ASSERT_EQ(Frame(n), 1);
    uint32_t queued = 0;
    uint32_t dropped = 0;
    ASSERT_EQ(recorder->GetRecordState(1, &queued, &dropped, nullptr), 1);
    // 32 slots; the writer may have taken the first frame out before it held.
    EXPECT_GE(queued, 32u);
    EXPECT_EQ(queued + dropped, 40u);
    EXPECT_EQ(recorder->AskRunning(0), 1);
    record->release();
    ASSERT_EQ(recorder->StopRecord(1, 0), 1);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    // A stop without discard writes everything that was queued; only the dropped frames are
    // absent.
    EXPECT_EQ(record->frames.size(), queued);
}

// The limit is checked within ContinueRecord against the time since the start. At 999 ms the
// channel goes on; at 1000 ms it has stopped by the time the call returns. The duration event
// takes the place of the stopped event.
TEST_F(RecorderTest, DurationLimitStopsOnce) {
    ASSERT_EQ(Start(1, Path("d.avi"), kRecordFormatAvi, kRecordModeWriteThrough, 1000), 1);
    ASSERT_EQ(Frame(0), 1);
    clock.advance(999);
    ASSERT_EQ(Frame(1), 1);
    EXPECT_EQ(recorder->AskRunning(-1), 1);
    clock.advance(1);
    ASSERT_EQ(Frame(2), 1);  // queued, then the limit stops the recording
    EXPECT_EQ(recorder->AskRunning(-1), 0);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1), (std::vector<int32_t>{kRecordEventDuration, kRecordEventClosed}));
    EXPECT_EQ(records[0]->frames.size(), 3u);
    uint32_t elapsed = 0;
    uint32_t duration = 0;
    uint32_t waiting = 1;
    ASSERT_EQ(recorder->GetRecordProgress(1, nullptr, &elapsed, &duration, &waiting, nullptr), 1);
    EXPECT_EQ(elapsed, 1000u);
    EXPECT_EQ(duration, 1000u);
    EXPECT_EQ(waiting, 0u);
}

// Here the writer thread checks the limit, after writing a frame. The third frame, 1 ms past the
// limit, is therefore in the file, and the test waits for the events instead of asking at once
// whether the channel runs.
TEST_F(RecorderTest, MovieTimeLimitStopsTheWriter) {
    ASSERT_EQ(Start(1, Path("m.avi")), 1);
    ASSERT_EQ(Frame(0), 1);
    clock.advance(kMovieTimeLimitMs);
    ASSERT_EQ(Frame(1), 1);  // exactly at the limit: still written
    clock.advance(1);
    ASSERT_EQ(Frame(2), 1);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1), (std::vector<int32_t>{kRecordEventMovieTime, kRecordEventClosed}));
    EXPECT_EQ(records[0]->frames.size(), 3u);
}

TEST_F(RecorderTest, FileSizeLimitStopsTheWriter) {
    prepared = std::make_shared<CoderRecord>();
    // The fake claims a size one above the limit, so a single small frame is enough to trigger the
    // stop.
    prepared->fileSizeEstimate = kMovieFileSizeLimit + 1;
    ASSERT_EQ(Start(1, Path("big.avi")), 1);
    ASSERT_EQ(Frame(0), 1);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1), (std::vector<int32_t>{kRecordEventFileSize, kRecordEventClosed}));
}

TEST_F(RecorderTest, DiskReserveStopsTheWriter) {
    // The real coder is needed because the file is read back: the frame written before the reserve
    // check must be in a readable movie.
    Make(DefaultCoderFactory(clock.clock()));
    const tagCAM_DISK_SIZE_EX reserve{uint64_t{1} << 62};  // more than any disk holds
    const std::string file = Path("reserve.avi");
    ASSERT_EQ(Start(1, file, kRecordFormatAvi, kRecordModeWriteThrough, 0, 0, nullptr, 0, &reserve), 1);
    ASSERT_EQ(Frame(0), 1);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1), (std::vector<int32_t>{kRecordEventDiskReserve, kRecordEventClosed}));
    media::AviReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    EXPECT_EQ(reader.frameCount(), 1u);
}

TEST_F(RecorderTest, StopWithDiscardWritesNothingQueued) {
    // Buffered mode holds the frames back until the stop. In write-through mode the writer might
    // have written some before the discard, and the empty result would depend on timing.
    ASSERT_EQ(Start(1, Path("s.avi"), kRecordFormatAvi, kRecordModeBuffered), 1);
    for (uint8_t n = 0; n < 3; ++n) ASSERT_EQ(Frame(n), 1);
    ASSERT_EQ(recorder->StopRecord(1, 1), 1);
    EXPECT_EQ(recorder->StopRecord(1, 1), 0);  // no longer recording
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1), (std::vector<int32_t>{kRecordEventStopped, kRecordEventClosed}));
    EXPECT_TRUE(records[0]->frames.empty());
    // Discarding the frames does not skip the close of the file already opened.
    EXPECT_EQ(records[0]->closes, 1);
}

// A coder failure stops the recording with code 7; the frames left in the queue can be written
// into another file afterwards.
TEST_F(RecorderTest, CoderFailureStopsAndFlushBufferWritesTheRest) {
    prepared = std::make_shared<CoderRecord>();
    // The frames have the times 1000, 1040 and 1080. The first write fails and takes frame 0 with
    // it, which leaves frames 1 and 2 in the queue.
    prepared->failWriteNumber = 1;
    auto record = prepared;
    ASSERT_EQ(Start(1, Path("first.avi"), kRecordFormatAvi, kRecordModeBuffered), 1);
    for (uint8_t n = 0; n < 3; ++n) {
        ASSERT_EQ(Frame(n), 1);
        clock.advance(40);
    }
    EXPECT_EQ(recorder->FlushBuffer(1, Path("second.avi").c_str()), 0);  // still recording
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureState);
    // Buffered frames are written only from here on, so the coder's failure is reported after the
    // stopped event.
    ASSERT_EQ(recorder->StopRecord(1, 0), 1);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1),
              (std::vector<int32_t>{kRecordEventStopped, kRecordEventCoderFailed, kRecordEventClosed}));
    EXPECT_TRUE(record->frames.empty());

    ASSERT_EQ(recorder->FlushBuffer(1, Path("second.avi").c_str()), 1);
    // The flush ends with a closed event of its own. The first one is already in the log, so
    // waiting for a single event would return at once.
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed, 2));
    // The same record receives these frames, so the channel's coder was used again. Its write
    // count runs on over both files, and writes 2 and 3 succeed.
    ASSERT_EQ(record->frames.size(), 2u);
    EXPECT_EQ(record->frames[0][2], 1);
    EXPECT_EQ(record->frames[1][2], 2);
    EXPECT_EQ(record->names.back(), Path("second.avi"));
    EXPECT_EQ(record->startTimes, std::vector<uint32_t>{1040});  // the oldest frame left
    EXPECT_EQ(recorder->FlushBuffer(1, Path("third.avi").c_str()), 0);  // nothing left
}

// ---- files ----

TEST_F(RecorderTest, FullDiskEndsTheRecordingAndKeepsWhatWasWritten) {
    // A frame takes 8 + 144 = 152 bytes as a chunk. After two of them only the 8 + 2 * 16 = 40
    // bytes for the index remain, so the third frame does not fit, yet the index can still be
    // written.
    constexpr uint32_t kFrameBytes = 24 * kHeight;
    const uint64_t budget = 2048 + 2 * (8 + kFrameBytes) + 8 + 2 * 16;  // two frames and their index
    auto rclock = clock.clock();
    Make([rclock, budget](uint32_t format, uint32_t) -> std::unique_ptr<CVCoder> {
        if (format != kRecordFormatAvi) return nullptr;
        return std::make_unique<CVCAVIR>(rclock, [budget](const std::string& p, int& error) {
            return movietest::FullDiskFile::create(p, error, budget);
        });
    });
    const std::string file = Path("full.avi");
    ASSERT_EQ(Start(1, file), 1);
    for (uint8_t n = 0; n < 3; ++n) {
        ASSERT_EQ(Frame(n), 1);
        clock.advance(34);
    }
    // Nobody stops this channel. The first two frames fit, so the third is still accepted, and its
    // failed write ends the recording.
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1), (std::vector<int32_t>{kRecordEventCoderFailed, kRecordEventClosed}));
    media::AviReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    EXPECT_EQ(reader.frameCount(), 2u);
    if (movietest::haveFfprobe()) {
        movietest::VideoStream stream;
        std::string error;
        ASSERT_TRUE(movietest::probeVideo(file, stream, error)) << error;
        EXPECT_EQ(stream.frames, 2);
    }
}

TEST_F(RecorderTest, FailedStartKeepsAnOlderFileOfTheSameName) {
    // MPEG-1 without its libraries: the coder cannot open the new file.
    const std::unique_ptr<FfmpegApi> missing = rectest::MissingFfmpeg();
    // The test means something only if the libraries really fail to load.
    ASSERT_FALSE(missing->Available());
    auto rclock = clock.clock();
    const FfmpegApi* api = missing.get();
    Make([rclock, api](uint32_t format, uint32_t) -> std::unique_ptr<CVCoder> {
        if (format == kRecordFormatMpeg1) return std::make_unique<CVCMPEG>(rclock, api);
        if (format == kRecordFormatAvi) return std::make_unique<CVCAVIR>(rclock);
        return nullptr;
    });
    const std::string file = Path("old.mpg");
    { std::ofstream(file) << "older movie"; }
    EXPECT_EQ(Start(1, file, kRecordFormatMpeg1), 0);
    // The old content must survive, so the file may not be emptied before the coder is known to
    // work.
    EXPECT_EQ(readFile(file), "older movie");
    EXPECT_EQ(recorder->AskRunning(-1), 0);

    // A folder that cannot take the file.
    EXPECT_EQ(Start(2, Path("missing/new.avi")), 0);
    EXPECT_EQ(recorder->AskRunning(-1), 0);
}

TEST_F(RecorderTest, PartSetBeforeTheImageSizeMustFitTheFrames) {
    const tagCAM_RECTANGLE_EX part{0, 0, 9, 5};
    // With no image size there are no bounds to check the part against, so it is accepted. At 8 x
    // 6 it would be refused at once, since its right edge 9 is past column 7; here the start has
    // to find that out.
    ASSERT_EQ(recorder->SetImageSize(0, 0), 1);
    ASSERT_EQ(recorder->SetTrimmingPart(1, &part), 1);
    ASSERT_EQ(recorder->SetImageSize(kWidth, kHeight), 1);
    EXPECT_EQ(Start(1, Path("p.avi")), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureArgument);
}

TEST_F(RecorderTest, AviFilesAtEightAndTwentyFourBitsOpenInFfmpeg) {
    if (!movietest::haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    Make(DefaultCoderFactory(clock.clock()));
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(recorder->SetColorDepth(depth), 1);
        const uint32_t channel = static_cast<uint32_t>(depth);
        const std::string file = Path("depth" + std::to_string(depth) + ".avi");
        ASSERT_EQ(Start(channel, file), 1);
        EXPECT_EQ(recorder->SetColorDepth(24), 0);  // not while recording
        // 34 ms is slightly more than a thirtieth of a second, so each frame falls just past its
        // own position: frame 9, at 306 ms, stands at 9.18. No two frames share a position and
        // none is left empty, hence exactly 10 frames.
        for (uint8_t n = 0; n < 10; ++n) {
            ASSERT_EQ(Frame(n), 1);
            clock.advance(34);  // positions 0 to 9 at 30 frames per second
        }
        ASSERT_EQ(recorder->StopRecord(channel, 0), 1);
        ASSERT_TRUE(log.waitFor(channel, kRecordEventClosed));
        movietest::VideoStream stream;
        std::string error;
        ASSERT_TRUE(movietest::probeVideo(file, stream, error)) << error;
        EXPECT_EQ(stream.width, kWidth);
        EXPECT_EQ(stream.height, kHeight);
        EXPECT_EQ(stream.rate, "30/1");
        EXPECT_EQ(stream.frames, 10);
    }
}

TEST_F(RecorderTest, MpegFileDecodesWithEveryFrame) {
    if (!movietest::haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    if (!FfmpegApi::Shared().Available()) GTEST_SKIP() << FfmpegApi::Shared().Failure();
    Make(DefaultCoderFactory(clock.clock()));
    // Frame() builds 8 x 6 pictures only, so this test makes its own frames of the new size. A
    // step of 40 ms matches the 25 frames per second of the start, one position per frame.
    ASSERT_EQ(recorder->SetImageSize(64, 48), 1);
    const std::string file = Path("movie.mpg");
    ASSERT_EQ(recorder->StartRecord(1, 0, 0, kRecordModeWriteThrough, nullptr, 0, file.c_str(), kRecordFormatMpeg1,
                                    nullptr, 1000000, 25),
              1);
    for (uint8_t n = 0; n < 15; ++n) {
        const std::vector<uint8_t> frame = TestFrame(64, 48, static_cast<uint8_t>(n * 16));
        recorder->SetFrameTime();
        ASSERT_EQ(recorder->ContinueRecord(frame.data()), 1);
        clock.advance(40);
    }
    ASSERT_EQ(recorder->StopRecord(1, 0), 1);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    EXPECT_EQ(log.codesOf(1), (std::vector<int32_t>{kRecordEventStopped, kRecordEventClosed}));
    movietest::VideoStream stream;
    std::string error;
    ASSERT_TRUE(movietest::probeVideo(file, stream, error)) << error;
    EXPECT_EQ(stream.codec, "mpeg1video");
    EXPECT_EQ(stream.width, 64);
    EXPECT_EQ(stream.height, 48);
    EXPECT_EQ(stream.rate, "25/1");
    EXPECT_EQ(stream.frames, 15);
}

// ---- settings ----

TEST_F(RecorderTest, TrimmingPartChecks) {
    struct Case {
        const char* name;
        tagCAM_RECTANGLE_EX rectangle;
        int result;
    };
    // Right and bottom belong to the part, so {0, 0, 1, 1} is two by two, the smallest accepted,
    // and the last valid edges are kWidth - 1 and kHeight - 1.
    const Case cases[] = {
        {"two by two", {0, 0, 1, 1}, 1},
        {"up to the last pixel", {2, 1, kWidth - 1, kHeight - 1}, 1},
        {"one pixel wide", {3, 0, 3, 4}, 0},
        {"one pixel high", {0, 2, 4, 2}, 0},
        {"negative left", {-1, 0, 3, 3}, 0},
        {"right outside", {0, 0, kWidth, 3}, 0},
        {"bottom outside", {0, 0, 3, kHeight}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recorder->SetTrimmingPart(1, &c.rectangle), c.result);
        if (!c.result) {
            EXPECT_EQ(recorder->GetFailure(), kRecorderFailureArgument);
        }
    }

    const tagCAM_RECTANGLE_EX part{1, 1, 4, 3};
    ASSERT_EQ(recorder->SetTrimmingPart(1, &part), 1);
    ASSERT_EQ(Start(1, Path("p.avi")), 1);
    // During a recording the part may move but not change its size, as the coder was opened for
    // it. This one is 4 x 3 like the first; the next is 5 x 4 and is refused.
    const tagCAM_RECTANGLE_EX moved{3, 2, 6, 4};
    EXPECT_EQ(recorder->SetTrimmingPart(1, &moved), 1);
    const tagCAM_RECTANGLE_EX bigger{0, 0, 4, 3};
    EXPECT_EQ(recorder->SetTrimmingPart(1, &bigger), 0);
    // Null is refused here with the state code, because the channel is recording.
    EXPECT_EQ(recorder->SetTrimmingPart(1, nullptr), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureState);
    ASSERT_EQ(Frame(0), 1);
    ASSERT_EQ(recorder->StopRecord(1, 0), 1);
    ASSERT_TRUE(log.waitFor(1, kRecordEventClosed));
    ASSERT_EQ(records[0]->frames.size(), 1u);
    // The first stored pixel is the left end of the part's bottom row, thus column 3 and row 4 of
    // the moved part.
    EXPECT_EQ(records[0]->frames[0][0], 3);  // cut from the moved part
    EXPECT_EQ(records[0]->frames[0][1], 4);
}

TEST_F(RecorderTest, TrimmingRegionRoundTripsAndKeepsItsSizeWhileRecording) {
    const tagCAM_RECTANGLE_EX region{2, 1, 5, 4};
    ASSERT_EQ(recorder->SetTrimmingRegion(1, &region), 1);
    tagCAM_RECTANGLE_EX back{};
    ASSERT_EQ(recorder->GetTrimmingRegion(1, &back), 1);
    EXPECT_EQ(back, region);
    // Null is accepted but changes nothing: the region read back is still the one set before.
    EXPECT_EQ(recorder->SetTrimmingRegion(1, nullptr), 1);
    ASSERT_EQ(recorder->GetTrimmingRegion(1, &back), 1);
    EXPECT_EQ(back, region);

    ASSERT_EQ(Start(1, Path("r.avi")), 1);
    // This is 4 x 4 like {2, 1, 5, 4}, so only the position changes. The next one is 5 x 4 and
    // fails as a bad argument, not as a wrong state.
    const tagCAM_RECTANGLE_EX same{0, 0, 3, 3};
    EXPECT_EQ(recorder->SetTrimmingRegion(1, &same), 1);
    const tagCAM_RECTANGLE_EX other{0, 0, 4, 3};
    EXPECT_EQ(recorder->SetTrimmingRegion(1, &other), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureArgument);
}

TEST_F(RecorderTest, ProgressNeedsANullReservedPointer) {
    ASSERT_EQ(Start(1, Path("p.avi")), 1);
    int reserved = 0;
    EXPECT_EQ(recorder->GetRecordProgress(1, &reserved, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureArgument);
    uint32_t bufferSize = 1;
    EXPECT_EQ(recorder->GetRecordProgress(1, nullptr, nullptr, nullptr, nullptr, &bufferSize), 1);
    // Zero, because the start was given no buffer by the caller.
    EXPECT_EQ(bufferSize, 0u);
}

TEST_F(RecorderTest, ImageSizeAndColourDepthAreFixedWhileRecording) {
    EXPECT_EQ(recorder->SetColorDepth(16), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureArgument);
    EXPECT_EQ(recorder->SetImageSize(-1, 4), 0);
    ASSERT_EQ(Start(1, Path("i.avi")), 1);
    EXPECT_EQ(recorder->SetImageSize(16, 16), 0);
    EXPECT_EQ(recorder->GetFailure(), kRecorderFailureState);
    int32_t width = 0;
    int32_t height = 0;
    // A refused size must leave the old one in force, as the frames that follow are still read
    // with it.
    ASSERT_EQ(recorder->GetImageSize(&width, &height), 1);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
}

// ---- life cycle ----

// A writer stuck past its stop bound keeps what it uses until it ends.
TEST_F(RecorderTest, DestroyingWithAStuckWriterFreesNothingItUses) {
    // The stop bound is 50 ms, while the fake holds a write for up to 20 seconds, so the recorder
    // surely gives up waiting first.
    Make({}, 50);
    prepared = std::make_shared<CoderRecord>();
    prepared->holdWrites = true;
    auto record = prepared;
    ASSERT_EQ(Start(1, Path("stuck.avi")), 1);
    ASSERT_EQ(Frame(0), 1);
    ASSERT_EQ(Frame(1), 1);
    ASSERT_TRUE(record->waitUntil([&] { return record->writerWaiting; }));
    recorder.reset();
    {
        // The lock ends with this block, because release() takes the same mutex and would
        // otherwise hang.
        std::lock_guard lock(record->mutex);
        EXPECT_FALSE(record->destroyed);
    }
    record->release();
    // The coder's destructor sets this flag, so it shows that the released writer came to its end
    // and freed what it had kept.
    EXPECT_TRUE(record->waitUntil([&] { return record->destroyed; }));
    EXPECT_TRUE(log.codesOf(1).empty());  // nothing reported after the recorder went
}

TEST_F(RecorderTest, DestroyingWhileRecordingClosesTheFile) {
    Make(DefaultCoderFactory(clock.clock()));
    const std::string file = Path("open.avi");
    ASSERT_EQ(Start(1, file), 1);
    for (uint8_t n = 0; n < 3; ++n) {
        ASSERT_EQ(Frame(n), 1);
        clock.advance(34);
    }
    // No report tells when the frames are on disk; look until none waits (bounded).
    uint32_t waiting = 1;
    // At most 20000 rounds of at least 1 ms each, so a stuck writer fails the assertion below
    // instead of hanging the test. The queue has to be empty before the recorder goes, as the test
    // expects all three frames in the file.
    for (int i = 0; i < 20000 && waiting != 0; ++i) {
        ASSERT_EQ(recorder->GetRecordProgress(1, nullptr, nullptr, nullptr, &waiting, nullptr), 1);
        if (waiting != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(waiting, 0u);
    // There was no StopRecord, so the destructor alone has to end the recording and finish the
    // file.
    recorder.reset();
    media::AviReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    EXPECT_EQ(reader.frameCount(), 3u);
    // An AVI index follows the frames, so reading through idx1 shows that the file was completed
    // at the close, not just left with its frames.
    EXPECT_STREQ(reader.indexSource(), "idx1");
}

}  // namespace
