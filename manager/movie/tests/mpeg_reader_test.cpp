// The MPEG-1 reader: classification, frame counts and timing, playback on its thread, pausing,
// seeking and stepping by groups, backward play, and damaged files.
#include <gtest/gtest.h>

#include <QPainter>

#include <chrono>
#include <thread>
#include <condition_variable>
#include <mutex>

#include "manager/movie/movie_clock.h"
#include "manager/movie/mpeg_reader.h"
#include "manager/movie/mpeg_stream.h"
#include "manager/movie/tests/mpeg_test_movies.h"

namespace {

using namespace std::chrono_literals;

// Collects what the playback thread hands over.
class Sink : public MovieFrameSink {
public:
    // Called on the playback thread. The number is read out of the picture at once, so the sink
    // keeps plain integers and holds no image after the call returns.
    void FrameReady(const QImage& frame) override {
        std::lock_guard lock(mutex_);
        frames_.push_back(movies::frameNumberOf(frame));
        changed_.notify_all();
    }
    // Play that runs to its end calls this, so the tests use the count as their end-of-play
    // signal. The thread may still be finishing when it arrives, so they poll IsPlaying
    // afterwards.
    void Invalidate() override {
        std::lock_guard lock(mutex_);
        ++invalidated_;
        changed_.notify_all();
    }
    // Returns a copy made under the lock: the playback thread may append while the test indexes
    // the result.
    std::vector<int> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    int invalidated() {
        std::lock_guard lock(mutex_);
        return invalidated_;
    }
    // The predicate is tested before sleeping, so frames that came before the call count too. On
    // timeout the result is false, and more frames than asked for still satisfy it.
    bool waitFrames(size_t count, std::chrono::milliseconds bound = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return frames_.size() >= count; });
    }
    bool waitInvalidated(int count, std::chrono::milliseconds bound = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return invalidated_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> frames_;
    int invalidated_ = 0;
};

// Polls for states that have no condition variable to wait on, such as IsPlaying. The condition is
// tested before the clock, so one that already holds succeeds without sleeping.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One shared set of movies for the tests of this file.
struct Movies {
    std::string intra;    // 30 frames, every picture intra-coded
    std::string groups;   // 150 frames, groups of 15
    std::string ffmpeg;   // made by ffmpeg, groups of 12
    // EXPECT is used because gtest's ASSERT macros return from the enclosing function, which a
    // constructor does not allow. A failed ffmpeg run is therefore charged to whichever test asks
    // for the set first, and the later tests go on without that movie.
    Movies() {
        intra = movies::writeMpeg("intra.mpg", 64, 48, 30);
        groups = movies::writeMpeg("groups.mpg", 64, 48, 150, 25, 15);
        ffmpeg = testenv::makeTempFolder("ffmpg") + "/ff.mpg";
        EXPECT_TRUE(movies::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-frames:v", "50", "-c:v",
                                    "mpeg1video", "-g", "12", "-bf", "2", "-q:v", "4", ffmpeg}));
    }
};
// The set is built on the first call and shared from then on, so a test must not write to these
// files. The tests that need damaged or rewrapped movies write them to folders of their own.
const Movies& movieSet() {
    static const Movies set;
    return set;
}

TEST(MpegReader, OpensOurFilesAndFfmpegsWithTheirCountsAndRates) {
    struct Case {
        const std::string* path;
        int width, height;
        uint32_t frames;
    } cases[] = {{&movieSet().intra, 64, 48, 30}, {&movieSet().groups, 64, 48, 150}, {&movieSet().ffmpeg, 96, 64, 50}};
    for (const Case& c : cases) {
        CMpegReader reader;
        ASSERT_EQ(reader.Open(c.path->c_str()), 1) << reader.Error();
        EXPECT_EQ(reader.GetFrameSize().cx, c.width);
        EXPECT_EQ(reader.GetFrameSize().cy, c.height);
        EXPECT_FLOAT_EQ(reader.GetFrameRate(), 25.0f);
        EXPECT_EQ(reader.GetFrameCount(), c.frames) << *c.path;
        EXPECT_EQ(reader.GetBitCount(), 24);
        EXPECT_EQ(reader.IsSelfDrawing(), 1);
        // Open leaves the reader on frame 0 with that picture already decoded, without any call to
        // Play or Seek.
        EXPECT_EQ(reader.GetCurrentFrame(), 0u);
        EXPECT_FALSE(reader.CurrentPicture().isNull());
        char name[kMoviePathChars];
        reader.GetFileName(name);
        EXPECT_EQ(std::string(name), *c.path);
    }
}

TEST(MpegReader, OpenInputClassifiesEveryKindOfFile) {
    const std::string folder = testenv::makeTempFolder("kinds");
    const std::string elementary = folder + "/video.m1v";
    // The pictures are copied unchanged and lose just their container, so this case differs from
    // the accepted intra movie in nothing but the missing system stream.
    ASSERT_TRUE(movies::ffmpeg({"-i", movieSet().intra, "-c", "copy", "-f", "mpeg1video", elementary}));
    const std::string avi = folder + "/movie.avi";
    ASSERT_TRUE(movies::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x16:rate=10", "-frames:v", "2", avi}));
    const std::string mpeg4 = folder + "/mpeg4.mpg";
    // The name and the container fit, but the video is MPEG-2, so a check of the extension alone
    // would wrongly accept it.
    ASSERT_TRUE(movies::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x16:rate=25", "-frames:v", "2", "-c:v", "mpeg2video",
                                mpeg4}));
    const std::string text = folder + "/notes.mpg";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a reader opens it.
    std::ofstream(text) << "not a movie at all\n";
    struct Case {
        std::string path;
        int accepted;
    } cases[] = {{movieSet().intra, 1}, {movieSet().ffmpeg, 1}, {elementary, 0}, {avi, 0}, {mpeg4, 0},
                 {text, 0},             {folder + "/missing.mpg", 0}};
    for (const Case& c : cases) {
        CMpegReader reader;
        EXPECT_EQ(reader.OpenInput(c.path.c_str()), c.accepted) << c.path << ": " << reader.Error();
        if (c.accepted) {
            EXPECT_GT(reader.GetFrameSize().cx, 0);
        } else {
            EXPECT_FALSE(reader.Error().empty());
            // A refused file leaves the frame size at zero, so a caller cannot pick up a size from
            // a failed classification.
            EXPECT_EQ(reader.GetFrameSize().cx, 0);
        }
        // Open runs on the reader that has just classified the file, so OpenInput must leave it
        // reusable after success and after refusal, and both calls must give the same verdict.
        EXPECT_EQ(reader.Open(c.path.c_str()), c.accepted) << c.path;
    }
}

TEST(MpegReader, PlaysEveryFrameInOrderThenRewinds) {
    CMpegReader reader;
    Sink sink;
    reader.SetWindow(&sink);
    ASSERT_EQ(reader.Open(movieSet().intra.c_str()), 1);
    reader.SetRepeat(0);
    reader.Stop();
    reader.SetSpeed(4.0f);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(reader.Play(), 1);
    EXPECT_EQ(reader.IsPlaying(), 1);
    ASSERT_TRUE(sink.waitInvalidated(1));
    // Read before the wait for the thread's end, so that wait cannot hide a play that ran too
    // fast. At speed 4 the pictures are 10 ms apart, which puts frame 29 at 290 ms after frame 0;
    // the 250 ms bound leaves some slack.
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(waitUntil([&] { return reader.IsPlaying() == 0; }));
    std::vector<int> expected(30);
    for (int i = 0; i < 30; ++i) expected[i] = i;
    // Exactly 30 entries: the rewind to frame 0 checked below changes the held picture but does
    // not deliver it to the sink as a 31st frame.
    EXPECT_EQ(sink.frames(), expected);
    // 30 frames at 25 per second, four times as fast: 1.2 s of movie in about 0.3 s.
    EXPECT_GE(took, 250ms);
    EXPECT_EQ(reader.GetCurrentFrame(), 0u);
    EXPECT_EQ(movies::frameNumberOf(reader.CurrentPicture()), 0);
    reader.Close();
}

TEST(MpegReader, RepeatStartsAgainAtOnce) {
    CMpegReader reader;
    Sink sink;
    reader.SetWindow(&sink);
    ASSERT_EQ(reader.Open(movieSet().intra.c_str()), 1);
    reader.SetRepeat(1);
    reader.SetSpeed(8.0f);
    ASSERT_EQ(reader.Play(), 1);
    // Forty frames are more than the movie's 30, so reaching them proves that a second pass has
    // begun.
    ASSERT_TRUE(sink.waitFrames(40));
    EXPECT_EQ(reader.IsPlaying(), 1);
    const std::vector<int> frames = sink.frames();
    // Index 29 is the last frame of the first pass and index 30 the first of the second, so
    // nothing is dropped or shown twice at the seam.
    EXPECT_EQ(frames[29], 29);
    EXPECT_EQ(frames[30], 0);
    // Repeating play does not end by itself. The sink is declared after the reader and so is
    // destroyed before it, which means the thread must be stopped before the scope ends.
    EXPECT_EQ(reader.Stop(), 1);
    EXPECT_EQ(reader.IsPlaying(), 0);
}

TEST(MpegReader, PauseHoldsThePictureAndResumesFromIt) {
    CMpegReader reader;
    Sink sink;
    reader.SetWindow(&sink);
    ASSERT_EQ(reader.Open(movieSet().intra.c_str()), 1);
    // A stopped reader does not pause.
    EXPECT_EQ(reader.Pause(), 0);
    EXPECT_EQ(reader.IsPaused(), 0);
    EXPECT_EQ(reader.IsPlaying(), 0);
    reader.SetSpeed(2.0f);
    reader.Play();
    ASSERT_TRUE(sink.waitFrames(5));
    // Pause is a toggle: this call holds the picture and the next one resumes. A paused reader
    // still counts as playing.
    ASSERT_EQ(reader.Pause(), 1);
    EXPECT_EQ(reader.IsPaused(), 1);
    EXPECT_EQ(reader.IsPlaying(), 1);
    // Counted after Pause has returned, so a picture delivered later than that would show up as
    // growth in the check below.
    const size_t shown = sink.frames().size();
    const int held = movies::frameNumberOf(reader.CurrentPicture());
    EXPECT_EQ(held, sink.frames().back());
    // At speed 2 a picture is due every 20 ms, so an unpaused reader would deliver about five more
    // in this time.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.frames().size(), shown);
    ASSERT_EQ(reader.Pause(), 1);  // resumes
    EXPECT_EQ(reader.IsPaused(), 0);
    ASSERT_TRUE(sink.waitFrames(shown + 2));
    const std::vector<int> frames = sink.frames();
    // The first delivery after resuming is the next frame, neither a repeat nor a skip. If frames
    // 0 to 4 were shown, held is 4 and frames[5] must be 5.
    EXPECT_EQ(frames[shown], held + 1);
    reader.Stop();
}

TEST(MpegReader, SeekShowsTheGroupHoldingTheFrame) {
    CMpegReader reader;
    ASSERT_EQ(reader.Open(movieSet().groups.c_str()), 1);
    // The order makes the reader go both forward and back, and covers the first frame, the last
    // frame, the end of a group (44) and the start of one (15).
    for (const uint32_t target : {100u, 0u, 149u, 44u, 15u}) {
        ASSERT_EQ(reader.Seek(target), 1) << target;
        const int shown = movies::frameNumberOf(reader.CurrentPicture());
        // The three checks together leave one possible answer. For target 100 the picture must lie
        // in 86 to 100 and be a multiple of 15, which is 90.
        EXPECT_LE(shown, int(target)) << target;
        EXPECT_GT(shown, int(target) - 15) << target;
        EXPECT_EQ(shown % 15, 0) << target;
        EXPECT_EQ(reader.GetCurrentFrame(), uint32_t(shown));
    }
}

TEST(MpegReader, StepsMoveOneGroupAtATime) {
    CMpegReader reader;
    ASSERT_EQ(reader.Open(movieSet().groups.c_str()), 1);
    EXPECT_EQ(reader.StepBackward(), 0);  // on the first group
    EXPECT_EQ(movies::frameNumberOf(reader.CurrentPicture()), 0);
    // A step pauses the reader even when it had nowhere to go and returned 0.
    EXPECT_EQ(reader.IsPaused(), 1);
    std::vector<int> forward;
    while (reader.StepForward() == 1) forward.push_back(movies::frameNumberOf(reader.CurrentPicture()));
    EXPECT_EQ(forward, (std::vector<int>{15, 30, 45, 60, 75, 90, 105, 120, 135}));
    // The last group runs from 135 to 149. The step that fails there leaves the position alone, so
    // the walk back starts from 135 and its first result is 120.
    EXPECT_EQ(reader.GetCurrentFrame(), 135u);
    std::vector<int> backward;
    while (reader.StepBackward() == 1) backward.push_back(movies::frameNumberOf(reader.CurrentPicture()));
    EXPECT_EQ(backward, (std::vector<int>{120, 105, 90, 75, 60, 45, 30, 15, 0}));
    EXPECT_EQ(movies::frameNumberOf(reader.CurrentPicture()), 0);
    EXPECT_EQ(reader.IsPaused(), 1);
}

// ffmpeg's groups of 12 with B pictures: each step shows the group's first picture.
TEST(MpegReader, StepsThroughFfmpegGroupsWithBPictures) {
    CMpegReader reader;
    ASSERT_EQ(reader.Open(movieSet().ffmpeg.c_str()), 1);
    std::vector<uint32_t> forward;
    while (reader.StepForward() == 1) forward.push_back(reader.GetCurrentFrame());
    EXPECT_EQ(forward, (std::vector<uint32_t>{12, 24, 36, 48}));
    std::vector<uint32_t> backward;
    while (reader.StepBackward() == 1) backward.push_back(reader.GetCurrentFrame());
    EXPECT_EQ(backward, (std::vector<uint32_t>{36, 24, 12, 0}));
    // Frame 30 lies in the group of frames 24 to 35, so the seek goes back to that group's first
    // picture.
    ASSERT_EQ(reader.Seek(30), 1);
    EXPECT_EQ(reader.GetCurrentFrame(), 24u);
}

// Every picture ffmpeg decodes from a movie, in showing order.
std::vector<QImage> ffmpegPictures(const std::string& movie, int width, int height) {
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate. The index
    // in the result is then the frame number, which the callers depend on.
    const std::string raw = movie + ".bgr";
    EXPECT_TRUE(movies::ffmpeg({"-i", movie, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24", raw}));
    const std::vector<uint8_t> pixels = movies::readAll(raw);
    // Raw video has no padding between rows or pictures: 96 by 64 takes 18432 bytes. The row
    // length is passed to QImage explicitly because it would otherwise assume rows aligned to four
    // bytes. The image merely refers to the pixel buffer, which dies with this function, hence the
    // copy.
    const size_t bytes = size_t(width) * height * 3;
    std::vector<QImage> pictures;
    for (size_t at = 0; at + bytes <= pixels.size(); at += bytes)
        pictures.push_back(QImage(pixels.data() + at, width, height, width * 3, QImage::Format_BGR888).copy());
    return pictures;
}

// Averages the absolute difference over every colour channel. One channel of one pixel off by 255
// in a 96 by 64 picture adds just 0.014, while a shifted or wrong picture scores far higher.
// Pictures of unequal size score 256, more than any byte difference can reach.
double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i) sum += std::abs(int{x.constScanLine(row)[i]} - int{y.constScanLine(row)[i]});
    return sum / (x.width() * 3.0 * x.height());
}

// The number of the picture of ffmpeg's that the reader's picture is.
int matchingPicture(const QImage& picture, const std::vector<QImage>& theirs) {
    int best = -1;
    double least = 1e9;
    for (size_t n = 0; n < theirs.size(); ++n) {
        const double d = meanDifference(picture, theirs[n]);
        if (d < least) {
            least = d;
            best = int(n);
        }
    }
    // The nearest picture counts as a match only below a mean difference of 3, which leaves room
    // for rounding in decoding and colour conversion. Otherwise the result is -1, which equals no
    // frame number, so the caller's comparison fails.
    return least < 3 ? best : -1;
}

// Groups of 1 (every picture intra-coded: our writer's default and ffmpeg's -g 1), 12 and 15, with
// and without B pictures: each step shows the first picture of the next group, each seek the first
// picture of the group holding the frame, and the frame number always names the picture shown.
TEST(MpegReader, StepsAndSeeksShowThePicturesFfmpegDecodes) {
    const std::string folder = testenv::makeTempFolder("steps");
    struct Case {
        std::string name;
        std::vector<std::string> codec;  // empty: our own writer
        int group;                        // pictures per group
    } cases[] = {
        {"ours-g1.mpg", {}, 1},
        {"ffmpeg-g1.mpg", {"-g", "1"}, 1},
        {"ffmpeg-g12.mpg", {"-g", "12", "-bf", "0"}, 12},
        {"ffmpeg-g15.mpg", {"-g", "15", "-bf", "0"}, 15},
        {"ffmpeg-g12-b.mpg", {"-g", "12", "-bf", "2"}, 12},
        {"ours-g15.mpg", {}, 15},
    };
    const uint32_t frames = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder + "/" + c.name;
        // The writer chooses its own folder, so the path it returns replaces the one built above.
        if (c.codec.empty()) {
            path = movies::writeMpeg(c.name, 96, 64, frames, 25, c.group);
        } else {
            std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-frames:v",
                                                  std::to_string(frames), "-c:v", "mpeg1video", "-q:v", "4"};
            // ffmpeg applies options to the file named after them, so the group settings must come
            // before the output path.
            arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
            arguments.push_back(path);
            ASSERT_TRUE(movies::ffmpeg(arguments));
        }
        const std::vector<QImage> theirs = ffmpegPictures(path, 96, 64);
        // Fatal, because the comparisons below use positions in this list as frame numbers; a
        // missing picture would shift all those after it.
        ASSERT_EQ(theirs.size(), frames);
        CMpegReader reader;
        ASSERT_EQ(reader.Open(path.c_str()), 1) << reader.Error();
        ASSERT_EQ(reader.GetFrameCount(), frames);
        EXPECT_EQ(matchingPicture(reader.CurrentPicture(), theirs), 0);
        std::vector<int> stepped;
        while (reader.StepForward() == 1) {
            const int shown = int(reader.GetCurrentFrame());
            EXPECT_EQ(matchingPicture(reader.CurrentPicture(), theirs), shown);
            stepped.push_back(shown);
            // Bounds the loop: a StepForward that kept returning 1 would otherwise hang the test.
            ASSERT_LE(stepped.size(), size_t(frames));
        }
        // Fatal, because back() below must not be called on an empty list.
        ASSERT_FALSE(stepped.empty());
        for (size_t i = 0; i < stepped.size(); ++i) {
            // The first step is measured from frame 0, where Open leaves the reader.
            const int before = i == 0 ? 0 : stepped[i - 1];
            EXPECT_GT(stepped[i], before);
            EXPECT_LE(stepped[i] - before, c.group);
        }
        // The steps must reach a group that runs up to the last frame, 39. With groups of 12 the
        // last step is 36, and 36 + 12 = 48 passes; stopping at 24 would give 36 and fail.
        EXPECT_GT(stepped.back() + c.group, int(frames) - 1);  // up to the last group
        while (reader.StepBackward() == 1) {
            EXPECT_EQ(matchingPicture(reader.CurrentPicture(), theirs), int(reader.GetCurrentFrame()));
        }
        EXPECT_EQ(reader.GetCurrentFrame(), 0u);
        for (uint32_t target = 0; target < frames; ++target) {
            ASSERT_EQ(reader.Seek(target), 1);
            const int shown = int(reader.GetCurrentFrame());
            EXPECT_LE(shown, int(target)) << "seek to " << target;
            // B pictures shown before a group's first coded picture belong to the group before.
            EXPECT_GT(shown, int(target) - 2 * c.group) << "seek to " << target;
            // With groups of one the bound above would still let through the frame before the
            // target, so the exact frame is asked for here.
            if (c.group == 1) {
                EXPECT_EQ(shown, int(target));
            }
            EXPECT_EQ(matchingPicture(reader.CurrentPicture(), theirs), shown) << "seek to " << target;
        }
    }
}

// A transport stream named ".mpg" plays, and counts its frames like the program streams do.
TEST(MpegReader, TransportStreamCountsItsFramesAndSteps) {
    // The explicit mpegts format in the command overrides the container that ffmpeg would pick
    // from the extension.
    const std::string path = testenv::makeTempFolder("ts") + "/ts.mpg";
    ASSERT_TRUE(movies::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-frames:v", "30", "-c:v", "mpeg1video",
                                "-g", "6", "-bf", "0", "-q:v", "4", "-f", "mpegts", path}));
    const std::vector<QImage> theirs = ffmpegPictures(path, 96, 64);
    ASSERT_EQ(theirs.size(), 30u);
    CMpegReader reader;
    ASSERT_EQ(reader.OpenInput(path.c_str()), 1) << reader.Error();
    ASSERT_EQ(reader.Open(path.c_str()), 1) << reader.Error();
    EXPECT_EQ(reader.GetFrameCount(), 30u);
    std::vector<uint32_t> stepped;
    while (reader.StepForward() == 1) {
        stepped.push_back(reader.GetCurrentFrame());
        EXPECT_EQ(matchingPicture(reader.CurrentPicture(), theirs), int(stepped.back()));
        ASSERT_LE(stepped.size(), 30u);
    }
    // Thirty frames in groups of 6 start at 0, 6, 12, 18 and 24. Frame 0 is missing from the list
    // because the reader already stands on it.
    EXPECT_EQ(stepped, (std::vector<uint32_t>{6, 12, 18, 24}));
    ASSERT_EQ(reader.Seek(20), 1);
    EXPECT_EQ(reader.GetCurrentFrame(), 18u);
    EXPECT_EQ(matchingPicture(reader.CurrentPicture(), theirs), 18);
}

// A last time stamp of 2^33 - 1 in a small file claims more frames than the file can hold: the
// count is bounded by the file, and a seek to the last frame halves the file rather than walking
// the claimed frames.
TEST(MpegReader, ALastStampPastTheFileDoesNotInflateTheMovie) {
    const std::string folder = testenv::makeTempFolder("stamp");
    const std::string made = folder + "/made.mpg", hostile = folder + "/hostile.mpg";
    ASSERT_TRUE(movies::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-frames:v", "12", "-c:v", "mpeg1video",
                                "-g", "1", "-q:v", "10", made}));
    std::vector<uint8_t> bytes = movies::readAll(made);
    // The stamp of the last stamped video packet becomes the largest a stamp can be.
    size_t at = 0;
    // Looks for the start code 00 00 01 E0 of a video packet. Each stamped packet found overwrites
    // the position, so the last one in the file remains.
    for (size_t i = 0; i + 14 <= bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xE0) continue;
        // Skips the four-byte start code and the two-byte packet length. After them an MPEG-1
        // packet may carry FF stuffing and then a two-byte buffer size marked by the top bits 01,
        // both of which must be passed to reach the stamp.
        size_t field = i + 6;
        while (bytes[field] == 0xFF) ++field;
        if ((bytes[field] & 0xC0) == 0x40) field += 2;
        // The top bits 001 cover both forms of stamp, a showing time alone (0x2_) and a showing
        // time with a decoding time (0x3_). An unstamped packet has 0x0F here and is passed over.
        if ((bytes[field] & 0xE0) == 0x20) at = field;
    }
    ASSERT_GT(at, 0u);
    // The upper four bits say which form the stamp has and are kept, so 0x21 becomes 0x2F; all
    // other bits are set. At 3600 ticks per frame the result, 8589934591, would claim about 2.4
    // million frames.
    const uint8_t largest[5] = {uint8_t((bytes[at] & 0xF0) | 0x0F), 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(largest, largest + 5, bytes.begin() + std::ptrdiff_t(at));
    movies::writeAll(hostile, bytes);
    CMpegReader reader;
    ASSERT_EQ(reader.Open(hostile.c_str()), 1) << reader.Error();
    const uint32_t frames = reader.GetFrameCount();
    EXPECT_GT(frames, 0u);
    // The count may not exceed one frame for every 12 bytes of the file, whatever the stamp says:
    // a file of 24000 bytes can report at most 2000.
    EXPECT_LE(frames, bytes.size() / 12);
    ASSERT_EQ(reader.Seek(frames - 1), 1);
    EXPECT_FALSE(reader.CurrentPicture().isNull());
    ASSERT_EQ(reader.Seek(5), 1);
    EXPECT_LE(reader.GetCurrentFrame(), 5u);
}

TEST(MpegReader, BackwardPlayShowsEachGroupInReverseAndStops) {
    CMpegReader reader;
    Sink sink;
    reader.SetWindow(&sink);
    ASSERT_EQ(reader.Open(movieSet().groups.c_str()), 1);
    // The seek lands on frame 135, the start of the last group, and backward play sets out from
    // there.
    ASSERT_EQ(reader.Seek(149), 1);
    reader.SetSpeed(-8.0f);
    ASSERT_EQ(reader.Play(), 1);
    ASSERT_TRUE(sink.waitInvalidated(1));
    ASSERT_TRUE(waitUntil([&] { return reader.IsPlaying() == 0; }));
    const std::vector<int> frames = sink.frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), 0);
    // Asks for strictly falling group starts but not for a complete list. At speed 8 a group of 15
    // lasts just 75 ms, so a missing group does not fail the test.
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_LT(frames[i], frames[i - 1]);
        EXPECT_EQ(frames[i] % 15, 0);
    }
    EXPECT_EQ(movies::frameNumberOf(reader.CurrentPicture()), 0);
}

TEST(MpegReader, DrawPaintsTheHeldPicture) {
    CMpegReader reader;
    ASSERT_EQ(reader.Open(movieSet().groups.c_str()), 1);
    reader.Seek(30);
    QImage target(64, 48, QImage::Format_RGB32);
    // Red fill makes any part that Draw leaves unpainted differ from the movie's picture when the
    // number is read back.
    target.fill(Qt::red);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&target);
        EXPECT_EQ(reader.Draw(&painter, QRect(0, 0, 64, 48), 0), 1);
    }
    EXPECT_EQ(movies::frameNumberOf(target), 30);
}

// A frame sink that hangs keeps the playback thread from stopping: closing the reader reports it
// after its bound and returns; the thread frees what it used once it ends.
TEST(MpegReader, StalledPlaybackThreadIsReportedAndLeftToEnd) {
    struct BlockingSink : MovieFrameSink {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        int calls = 0;
        void FrameReady(const QImage&) override {
            std::unique_lock lock(mutex);
            ++calls;
            entered = true;
            changed.notify_all();
            // Waiting releases the mutex, which lets the test see that the thread has entered and
            // later set the release flag. The 30 s limit ends the thread even if the test bails
            // out before releasing it.
            changed.wait_for(lock, 30s, [&] { return released; });
        }
        void Invalidate() override {}
    };
    // Outlives the test: the stalled thread may still be returning from it when the test ends.
    static BlockingSink sink;
    auto reader = std::make_unique<CMpegReader>();
    // The first bound is for the thread to end, the second for a delivery in progress to return.
    // This sink outlasts both, so the error must name both.
    reader->SetStopBounds(50, 50);
    reader->SetWindow(&sink);
    ASSERT_EQ(reader->Open(movieSet().intra.c_str()), 1);
    reader->Play();
    {
        std::unique_lock lock(sink.mutex);
        // Close has to meet a thread that is already inside the sink; closing earlier would let it
        // stop normally and test nothing.
        ASSERT_TRUE(sink.changed.wait_for(lock, 10s, [&] { return sink.entered; }));
    }
    EXPECT_EQ(reader->Close(), 1);
    EXPECT_NE(reader->Error().find("did not stop"), std::string::npos) << reader->Error();
    EXPECT_NE(reader->Error().find("frame sink did not return"), std::string::npos) << reader->Error();
    EXPECT_EQ(reader->IsPlaying(), 0);
    // The reader is destroyed while its thread is still blocked in the sink, so whatever the
    // thread uses after waking must not belong to the reader alone.
    reader.reset();
    {
        std::lock_guard lock(sink.mutex);
        sink.released = true;
    }
    sink.changed.notify_all();
    // The thread ends without delivering more pictures to a sink it was told to forget.
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.calls, 1);
}

// A picture still being delivered when the thread misses its stop bound is waited for: once
// Close returns, the thread is out of the sink and never enters it again, so the sink may go.
TEST(MpegReader, CloseWaitsForADeliveryPastTheThreadsStopBound) {
    struct SlowSink : MovieFrameSink {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        // Atomic because the test reads these without taking the mutex; the entered flag is
        // guarded by it instead, since the condition variable waits on that flag.
        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
        void FrameReady(const QImage&) override {
            inside = true;
            ++calls;
            {
                std::lock_guard lock(mutex);
                entered = true;
            }
            changed.notify_all();
            std::this_thread::sleep_for(1s);  // well past the thread's stop bound below
            inside = false;
        }
        void Invalidate() override {}
    };
    auto sink = std::make_unique<SlowSink>();
    CMpegReader reader;
    // The delivery takes one second, past the first bound of 20 and well within the second of
    // 10000. Close therefore reports the late thread but still waits until the sink has returned.
    reader.SetStopBounds(20, 10000);
    reader.SetWindow(sink.get());
    ASSERT_EQ(reader.Open(movieSet().intra.c_str()), 1);
    reader.Play();
    {
        std::unique_lock lock(sink->mutex);
        ASSERT_TRUE(sink->changed.wait_for(lock, 10s, [&] { return sink->entered; }));
    }
    EXPECT_EQ(reader.Close(), 1);
    EXPECT_NE(reader.Error().find("did not stop"), std::string::npos) << reader.Error();
    EXPECT_FALSE(sink->inside.load()) << "Close returned while the thread was inside the sink";
    EXPECT_EQ(sink->calls.load(), 1);
    sink.reset();  // a window destroyed now is never reached again
}

// Cut and damaged files open or say why, and play to their end within a bound.
TEST(MpegReader, DamagedFilesFailCleanly) {
    const std::vector<uint8_t> whole = movies::readAll(movieSet().ffmpeg);
    const std::string path = testenv::makeTempFolder("bad") + "/bad.mpg";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // Covers an empty file, one shorter than a start code, and lengths on both sides of the 2048
    // bytes up to which the last time stamp is unknown.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{100}, size_t{2048}, size_t{2049}, whole.size() / 2}) {
        cases.push_back({"cut at " + std::to_string(cut), {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)}});
    }
    // Spreads the damage evenly over the file. When the size is not a multiple of 12, a thirteenth
    // case falls on the few bytes at the end, and the inner limit keeps it within the file.
    for (size_t at = 0; at < whole.size(); at += whole.size() / 12) {
        std::vector<uint8_t> damaged = whole;
        for (size_t i = at; i < std::min(whole.size(), at + 64); ++i) damaged[i] = static_cast<uint8_t>(i * 13);
        cases.push_back({"64 bytes scrambled at " + std::to_string(at), damaged});
    }
    for (const auto& [what, bytes] : cases) {
        movies::writeAll(path, bytes);
        CMpegReader reader;
        Sink sink;
        reader.SetWindow(&sink);
        if (!reader.Open(path.c_str())) {
            EXPECT_FALSE(reader.Error().empty()) << what;
            continue;
        }
        // Fifty frames last two seconds at normal speed and an eighth of a second at 16 times, so
        // the ten seconds allowed below are reached just by a play that hangs.
        reader.SetSpeed(16.0f);
        reader.Play();
        EXPECT_TRUE(waitUntil([&] { return reader.IsPlaying() == 0; })) << what;
        // The results are ignored on purpose: on damaged input these calls may fail, but they must
        // return.
        reader.Seek(reader.GetFrameCount() / 2);
        reader.StepForward();
        reader.StepBackward();
    }
}

TEST(MpegStream, FindsStartCodesAndSequenceHeaders) {
    // The filler contains neither 0 nor 1, so the only start codes are the ones put in below.
    std::vector<uint8_t> bytes(6000, 0x55);
    auto put = [&](size_t at, std::initializer_list<uint8_t> b) { std::copy(b.begin(), b.end(), bytes.begin() + at); };
    put(10, {0, 0, 0, 1, 0xB8});  // three zeros: the code starts one byte in
    put(100, {0, 0, 1, 0xB3});
    put(3000, {0, 0, 1, 0xB3});
    put(5990, {0, 0, 1, 0xB3});
    const std::string path = testenv::makeTempFolder("scan") + "/s.mpg";
    movies::writeAll(path, bytes);
    CMpegStream s;
    ASSERT_TRUE(s.Open(path));
    EXPECT_EQ(s.GetFileSize(), 6000);
    EXPECT_TRUE(s.FindStartCode(0));
    EXPECT_EQ(s.Tell(), 11);
    s.Seek(0, SEEK_SET);
    EXPECT_FALSE(s.FindStartCode(12));  // the prefix completes at byte 14
    s.Seek(0, SEEK_SET);
    // The code at byte 11 is a start code but not B3, so the search for sequence headers passes
    // over it.
    EXPECT_EQ(s.FindNextSequenceHeader(), 100);
    s.Seek(101, SEEK_SET);
    EXPECT_EQ(s.FindNextSequenceHeader(), 3000);
    s.Seek(5991, SEEK_SET);
    EXPECT_EQ(s.FindNextSequenceHeader(), -1);
    s.Seek(5990, SEEK_SET);
    // The backward search leaves out the header it starts on: from 5990 it gives 3000, not 5990.
    EXPECT_EQ(s.FindPreviousSequenceHeader(), 3000);
    s.Seek(3000, SEEK_SET);
    EXPECT_EQ(s.FindPreviousSequenceHeader(), 100);
    s.Seek(100, SEEK_SET);
    EXPECT_EQ(s.FindPreviousSequenceHeader(), -1);
    // A search that finds nothing puts the position back where it was.
    EXPECT_EQ(s.Tell(), 100);
}

TEST(MpegStream, LastTimestampOfASystemStream) {
    const std::string folder = testenv::makeTempFolder("pts");
    // A last block that begins with a video packet stamped 90000 (one second).
    std::vector<uint8_t> bytes(4096, 0);
    const uint8_t pack[] = {0, 0, 1, 0xBA};
    std::copy(pack, pack + 4, bytes.begin());
    // The length 0x07FA is 2042, which with the six bytes before it fills the 2048-byte block. Two
    // stuffing bytes follow, so the stamp starts at index 8. Without its marker bits it holds 0, 2
    // and 24464 in fields of 3, 15 and 15 bits: 2 * 32768 + 24464 = 90000.
    const uint8_t packet[] = {0, 0, 1, 0xE0, 0x07, 0xFA, 0xFF, 0xFF, 0x21, 0x00, 0x05, 0xBF, 0x21};
    std::copy(packet, packet + sizeof packet, bytes.begin() + 2048);
    int64_t stamp = 0;
    ASSERT_TRUE(ReadMpegTimestamp(packet + 8, stamp));
    EXPECT_EQ(stamp, 90000);
    movies::writeAll(folder + "/a.mpg", bytes);
    CMpegStream s;
    ASSERT_TRUE(s.Open(folder + "/a.mpg"));
    EXPECT_EQ(s.ReadLastTimestamp(), 90000);
    // 2048 bytes or less: unknown; a bare video stream: refused.
    movies::writeAll(folder + "/b.mpg", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2048));
    ASSERT_TRUE(s.Open(folder + "/b.mpg"));
    EXPECT_EQ(s.ReadLastTimestamp(), 0);
    // Turns the leading pack header into a sequence header. The stamped packet in the last block
    // is untouched, so the refusal must come from how the file begins.
    bytes[3] = 0xB3;
    movies::writeAll(folder + "/c.mpg", bytes);
    ASSERT_TRUE(s.Open(folder + "/c.mpg"));
    EXPECT_EQ(s.ReadLastTimestamp(), -1);
}

// Every picture intra-coded and a group each: the group starts are stamped one picture period
// (3600 ticks at 25 per second) apart, whether their packet carries their stamp or not.
TEST(MpegStream, GroupStartStampsOfUnstampedPictures) {
    const std::string path = testenv::makeTempFolder("stamps") + "/g1.mpg";
    ASSERT_TRUE(movies::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-frames:v", "30", "-c:v", "mpeg1video",
                                "-g", "1", "-q:v", "4", path}));
    CMpegStream s;
    ASSERT_TRUE(s.Open(path));
    std::vector<int64_t> stamps;
    for (int64_t header = s.FindNextSequenceHeader(); header >= 0; header = s.FindNextSequenceHeader()) {
        int64_t stamp = -1;
        // A header whose stamp cannot be worked out is left out of the list. If that happened in
        // the middle, each later entry would be 3600 too high for its index and the check below
        // would fail.
        if (s.GroupStartStamp(header, 3600, stamp)) stamps.push_back(stamp);
        // Moves one byte past this header so that the next search cannot find it again, wherever
        // the stamp lookup left the position.
        s.Seek(header + 1, SEEK_SET);
    }
    ASSERT_GE(stamps.size(), 29u);  // the last one or two may lie past the last stamp
    // Compares with the first stamp rather than with zero, since the container may start its time
    // anywhere. The tenth group after the first must be 36000 ticks later.
    for (size_t k = 1; k < stamps.size(); ++k) EXPECT_EQ(stamps[k] - stamps[0], int64_t(k) * 3600) << k;
}

TEST(MovieClock, RunsPausesAndChangesSpeedWithoutJumps) {
    uint32_t now = 5000;
    // The clock reads its time through this function, so the test moves time by hand and needs no
    // sleeping.
    CMovieClock clock([&now] { return now; });
    EXPECT_EQ(clock.GetTime(), 0);
    // Reset and Pause report false on a clock that is not running, as Start does on one that is.
    EXPECT_FALSE(clock.Reset());
    EXPECT_FALSE(clock.Pause());
    EXPECT_TRUE(clock.Start());
    EXPECT_FALSE(clock.Start());
    now += 400;
    EXPECT_EQ(clock.GetTime(), 400);
    // A change of speed keeps the time reached so far and applies to later time alone: 400 stays,
    // then 100 ms at speed 2 add 200 and give 600.
    clock.SetSpeed(2.0f);
    EXPECT_EQ(clock.GetTime(), 400);
    now += 100;
    EXPECT_EQ(clock.GetTime(), 600);
    EXPECT_TRUE(clock.Pause());
    now += 1000;
    EXPECT_EQ(clock.GetTime(), 600);
    EXPECT_TRUE(clock.Start());  // goes on where it stood
    now += 50;
    // The 1000 ms spent paused do not count, and the speed survives the pause: 600 + 50 * 2 = 700.
    EXPECT_EQ(clock.GetTime(), 700);
    clock.SetTime(3000);
    EXPECT_EQ(clock.GetTime(), 3000);
    // A negative speed runs the clock backward from where it stands: 3000 - 500 = 2500.
    clock.SetSpeed(-1.0f);
    now += 500;
    EXPECT_EQ(clock.GetTime(), 2500);
    EXPECT_TRUE(clock.Reset());
    EXPECT_EQ(clock.GetTime(), 0);
    EXPECT_FALSE(clock.IsRunning());
}

}  // namespace
