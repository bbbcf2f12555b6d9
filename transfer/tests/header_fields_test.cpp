// Typed header fields of the block, in one process: what each field keeps, what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "transfer/tests/support/pixel_pattern.h"
#include "transfer/image_layout.h"
#include "transfer/zeph_shared_memory.h"

using namespace transfer;

namespace {

// Writes and reads the block's header fields through one attachment, and reaches past the field
// functions into the raw header where a test has to play another process or see the stored bytes.
// Each test gets its own block from the fixture. The checks cover three things: what comes back
// unchanged, what is normalised on the way in or out, and which field or event numbers are refused
// with 0.
constexpr uint32_t kSmallData = 4096;

// Creates the block before each test and closes it afterwards. A failed Create is fatal in SetUp,
// so the test body does not run without a block.
class HeaderFields : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(memory.Create(kSmallData), 1); }
    void TearDown() override { memory.Close(); }
    // The header lies directly before the data area, hence the step back by kHeaderSize. It needs
    // an attached block, since GetDataPointer returns null without one, and it skips the checks
    // and clean-up of SetField and GetField.
    SharedBlockHeader& raw() { return *reinterpret_cast<SharedBlockHeader*>(memory.GetDataPointer() - kHeaderSize); }

    CZephSharedMemory memory;
};

TEST_F(HeaderFields, EverySettableFieldRoundTrips) {
    // Two fields are left out: the capture time, which SetField refuses, and the movie path, which
    // is a string and is checked at the end.
    const int fields[] = {kFieldFlags,      kFieldReaderStatus, kFieldCommand,    kFieldReservedValue,
                          kFieldStreamInfo, kFieldCompressOptions, kFieldImageInfo, kFieldBitmapInfo,
                          kFieldAutoLevel,  kFieldMovieFormat};
    uint32_t seed = 1;
    for (int field : fields) {
        SCOPED_TRACE(field);
        const size_t size = SharedFieldSize(field);
        ASSERT_GT(size, 0u);
        // A new seed for each field keeps a read from the wrong field from matching by chance.
        std::vector<uint8_t> in = transfertest::makePattern(size, seed++);
        // Fields whose reads are normalised: a terminated name, zero address slots.
        if (field == kFieldStreamInfo) in[offsetof(AVISTREAMINFOA, name) + 63] = 0;
        if (field == kFieldImageInfo) TerminateExifTexts(*reinterpret_cast<tagEXIFINFO*>(in.data()));
        if (field == kFieldCompressOptions) {
            // The 16 bytes from formatAddress on read back as zero, the sizes together with the
            // addresses, so the expected input has to be zero there too.
            std::memset(in.data() + offsetof(AVICOMPRESSOPTIONS, formatAddress), 0, 16);
        }
        // The 0xEE fill exposes bytes that GetField reports as read but leaves unwritten.
        std::vector<uint8_t> out(size, 0xEE);
        ASSERT_EQ(memory.SetField(field, in.data()), 1);
        ASSERT_EQ(memory.GetField(field, out.data()), 1);
        EXPECT_EQ(in, out);
    }
    const std::string path = "/home/user/zeph/tmp/tmp20240131235959.avi";
    char text[kMoviePathSize];
    ASSERT_EQ(memory.SetField(kFieldMoviePath, path.c_str()), 1);
    ASSERT_EQ(memory.GetField(kFieldMoviePath, text), 1);
    EXPECT_EQ(path, text);
}

TEST_F(HeaderFields, CaptureTimeIsWrittenOnlyWithTheBitmapHeader) {
    int64_t stamp = 12345;
    EXPECT_EQ(memory.SetField(kFieldCaptureTime, &stamp), 0);
    // The stamp goes in through the raw header because SetField has just refused it. The three
    // writes that follow must leave 12345 in place.
    std::memcpy(&raw().captureTime, &stamp, sizeof stamp);

    uint8_t byte = 7;
    tagEXIFINFO info{};
    ASSERT_EQ(memory.SetField(kFieldCommand, &byte), 1);
    ASSERT_EQ(memory.SetField(kFieldImageInfo, &info), 1);
    ASSERT_EQ(memory.SetField(kFieldMoviePath, "x"), 1);
    int64_t read = 0;
    ASSERT_EQ(memory.GetField(kFieldCaptureTime, &read), 1);
    EXPECT_EQ(read, 12345);

    // Clock readings on both sides of the write give a range for the stamp, so the test holds even
    // when the second changes in between.
    const int64_t before = std::time(nullptr);
    SharedBitmapInfoHeader header{};
    header.biWidth = 10;
    ASSERT_EQ(memory.SetField(kFieldBitmapInfo, &header), 1);
    const int64_t after = std::time(nullptr);
    ASSERT_EQ(memory.GetField(kFieldCaptureTime, &read), 1);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

TEST_F(HeaderFields, UnknownFieldsAndAMissingBlockFail) {
    uint8_t buffer[kMoviePathSize] = {};
    for (int field : {0, 13, -1}) {
        EXPECT_EQ(memory.GetField(field, buffer), 0) << field;
        EXPECT_EQ(memory.SetField(field, buffer), 0) << field;
    }
    // Never created or opened, so even a valid field number has to fail.
    CZephSharedMemory detached;
    EXPECT_EQ(detached.GetField(kFieldFlags, buffer), 0);
    EXPECT_EQ(detached.SetField(kFieldFlags, buffer), 0);
    EXPECT_EQ(detached.SetFlags(kFlagController), 0);
    EXPECT_EQ(detached.GetDataPointer(), nullptr);
}

TEST_F(HeaderFields, MoviePathIsBoundedByItsField) {
    // kMoviePathSize characters leave no room for the terminator and are refused whole, not cut;
    // one character fewer fills the field exactly.
    const std::string tooLong(kMoviePathSize, 'a');
    EXPECT_EQ(memory.SetField(kFieldMoviePath, tooLong.c_str()), 0);
    const std::string longest(kMoviePathSize - 1, 'b');
    EXPECT_EQ(memory.SetField(kFieldMoviePath, longest.c_str()), 1);

    // Another process may leave the field without a terminator; the read still ends in it.
    std::memset(raw().moviePath, 'c', kMoviePathSize);
    char text[kMoviePathSize];
    ASSERT_EQ(memory.GetField(kFieldMoviePath, text), 1);
    // The last of the raw characters gives way to the terminator.
    EXPECT_EQ(std::strlen(text), kMoviePathSize - 1);
    // A reader that must not act on a cut path sees that the terminator is missing.
    std::string path;
    bool terminated = true;
    // The call succeeds although the path is unusable: the return value tells whether the block
    // could be read, and the flag tells whether the text was complete. Callers have to check both.
    ASSERT_TRUE(ReadMoviePathChecked(memory, path, terminated));
    EXPECT_FALSE(terminated);
    EXPECT_TRUE(path.empty());
    ASSERT_EQ(memory.SetField(kFieldMoviePath, longest.c_str()), 1);
    ASSERT_TRUE(ReadMoviePathChecked(memory, path, terminated));
    EXPECT_TRUE(terminated);
    EXPECT_EQ(path, longest);
}

TEST_F(HeaderFields, CompressionOptionsNeverCarryAddresses) {
    AVICOMPRESSOPTIONS options{};
    options.handler = 0x64697678;
    options.quality = 7500;
    options.formatAddress = 0x12345678;
    options.formatSize = 40;
    options.parametersAddress = 0x9abcdef0;
    options.parametersSize = 8;
    ASSERT_EQ(memory.SetField(kFieldCompressOptions, &options), 1);
    // Looks at the stored bytes, which shows that SetField clears the addresses before they reach
    // the block.
    EXPECT_EQ(raw().compressOptions.formatAddress, 0u);
    EXPECT_EQ(raw().compressOptions.parametersAddress, 0u);
    EXPECT_EQ(raw().compressOptions.handler, 0x64697678u);

    // Puts values in behind SetField's back, as another process could, so the zeros read below
    // come from GetField's own clearing.
    raw().compressOptions.formatAddress = 0xdeadbeef;
    raw().compressOptions.parametersSize = 99;
    AVICOMPRESSOPTIONS read{};
    ASSERT_EQ(memory.GetField(kFieldCompressOptions, &read), 1);
    EXPECT_EQ(read.formatAddress, 0u);
    // A size means nothing without its address, so 99 comes back as 0, while quality passes
    // through untouched.
    EXPECT_EQ(read.parametersSize, 0u);
    EXPECT_EQ(read.quality, 7500u);
}

TEST_F(HeaderFields, TextsInsideRecordsComeOutTerminated) {
    std::memset(raw().streamInfo.name, 'n', sizeof raw().streamInfo.name);
    AVISTREAMINFOA stream{};
    ASSERT_EQ(memory.GetField(kFieldStreamInfo, &stream), 1);
    EXPECT_EQ(std::strlen(stream.name), sizeof stream.name - 1);

    std::memset(&raw().imageInfo, 'x', sizeof raw().imageInfo);
    tagEXIFINFO info{};
    ASSERT_EQ(memory.GetField(kFieldImageInfo, &info), 1);
    // strnlen stops at the end of the field, so a missing terminator shows as a wrong length and
    // not as a read into the next field.
    EXPECT_EQ(strnlen(info.dateTime, sizeof info.dateTime), sizeof info.dateTime - 1);
    EXPECT_EQ(strnlen(info.make, sizeof info.make), sizeof info.make - 1);
    EXPECT_EQ(strnlen(info.userComment, sizeof info.userComment), sizeof info.userComment - 1);
    // Two 'x' bytes, 0x78 each; only the texts are altered.
    EXPECT_EQ(info.iso, 0x7878) << "values are kept as they are";
}

TEST_F(HeaderFields, EventIndexOutOfRangeFailsButSignalStillReleasesTheMutex) {
    EXPECT_EQ(memory.Wait(0, kEventCount), 0);
    EXPECT_EQ(memory.ResetEvent(kEventCount), 0);
    ASSERT_EQ(memory.Lock(1000), 1);
    // The index is refused, yet the mutex must be released all the same, or a caller passing a bad
    // index would keep the others locked out.
    EXPECT_EQ(memory.Signal(kEventCount), 0);

    int lockedElsewhere = -1;
    // The lock is tried from a second thread, so the result does not depend on whether the owner
    // could take the mutex twice. The 5000 ms limit keeps join() from hanging if it was not
    // released.
    std::thread other([&] {
        lockedElsewhere = memory.Lock(5000);
        if (lockedElsewhere) memory.Unlock();
    });
    other.join();
    EXPECT_EQ(lockedElsewhere, 1);
}

TEST_F(HeaderFields, ControllerEventsWorkByIndex) {
    for (int index = 0; index < kEventCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(memory.Wait(0, index), 0);
        ASSERT_EQ(memory.Signal(index), 1);
        // A reset takes back a signal nobody has waited for, so the wait after it finds nothing.
        EXPECT_EQ(memory.ResetEvent(index), 1);
        EXPECT_EQ(memory.Wait(0, index), 0);
        ASSERT_EQ(memory.Signal(index), 1);
        EXPECT_EQ(memory.Wait(0, index), 1);
        EXPECT_EQ(memory.Wait(0, index), 0) << "auto-reset: one set releases one wait";
    }
}

}  // namespace
