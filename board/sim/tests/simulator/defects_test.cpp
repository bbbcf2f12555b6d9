// The pixel-defect list kept in the simulator's defect files.
#include <sys/stat.h>

#include <fstream>

#include "board/sim/tests/simulator/simulator_test_support.h"

namespace {

using namespace simtest;

// Drives the defect list through the camera parameter calls, as 16-bit words at word addresses,
// and looks into the ini file behind it. Counts start at 0x2000 and defects at 0x2008, two words
// to a defect. Each test makes its own board in the fixture's folder, where every model has a file
// of its own. Tests read back through the board, and some also read or plant the file directly, so
// the stored keys matter as well as the round trip.
class SimulatorDefects : public SimulatorTest {
protected:
    static constexpr tagE_PRMID kEepromId = 13;

    static std::vector<uint16_t> ReadWords(CVirtualCamera& board, uint16_t index, int32_t bytes) {
        // The 0xBEEF filling shows which words the board left untouched; the size is given in
        // bytes, so 10 bytes make five words.
        std::vector<uint16_t> out(static_cast<size_t>(bytes) / 2, 0xBEEF);
        int32_t count = bytes;
        EXPECT_EQ(board.GetCameraParam(kEepromId, out.data(), &count, index), YUL_SUCCESS);
        return out;
    }
    // The words are taken by value because the board call is given a pointer to writable data.
    static tagYULRESULT WriteWords(CVirtualCamera& board, uint16_t index, std::vector<uint16_t> words) {
        return board.SetCameraParam(kEepromId, words.data(), static_cast<int32_t>(words.size() * 2), index);
    }
};

TEST_F(SimulatorDefects, ColourCountsAndDefectsReadBackAsWritten) {
    auto& board = Make("Xalo");
    ASSERT_EQ(WriteWords(board, 0x2000, {3, 1, 0, 2, 0xF123}), YUL_SUCCESS);
    EXPECT_EQ(ReadWords(board, 0x2000, 10), (std::vector<uint16_t>{3, 1, 0, 2, 0xF123}));
    const std::vector<uint16_t> defects{0xF00A, 0xD014, 0x1FFF, 0x2001, 0x0001, 0x0002};
    ASSERT_EQ(WriteWords(board, 0x2008, defects), YUL_SUCCESS);
    EXPECT_EQ(ReadWords(board, 0x2008, 12), defects);
    // A later block continues the numbering from its word address.
    ASSERT_EQ(WriteWords(board, 0x200E, {0x0123, 0x0456}), YUL_SUCCESS);
    // Word 0x200E lies six words after 0x2008, so it opens the fourth defect. Its second word,
    // 0x0456, is stored in decimal as 1110.
    EXPECT_EQ(ReadWords(board, 0x2008, 16)[6], 0x0123);
    EXPECT_EQ(platform::profileString("PixelDefect_4", "YPosition", "", Folder() + "/JIGLIB/XaloPixelDefects.ini"),
              "1110");
    EXPECT_EQ(platform::profileString("PixelDefectCnt", "adarkCnt", "", Folder() + "/JIGLIB/XaloPixelDefects.ini"),
              "61731");
}

TEST_F(SimulatorDefects, MonochromeCountsKeepTheirFieldWidths) {
    auto& board = Make("Kelomo");
    // All bits are set on purpose: what comes back shows the width of each count, ten bits for the
    // first and twelve for the others.
    ASSERT_EQ(WriteWords(board, 0x2000, std::vector<uint16_t>(8, 0xFFFF)), YUL_SUCCESS);
    EXPECT_EQ(ReadWords(board, 0x2000, 16),
              (std::vector<uint16_t>{0x3FF, 0xFFF, 0xFFF, 0xFFF, 0xFFF, 0xFFF, 0xFFF, 0xFFF}));
    const std::vector<uint16_t> defects{0xC7FF, 0xF801, 0x3800, 0x07FF};
    ASSERT_EQ(WriteWords(board, 0x2008, defects), YUL_SUCCESS);
    EXPECT_EQ(ReadWords(board, 0x2008, 8), defects);
    EXPECT_EQ(platform::profileString("PixelDefect_1", "T34", "", Folder() + "/JIGLIB/KelomoPixelDefects.ini"), "3");
}

// The cooling words lie outside the list and live as long as it does; a list of a jig's full
// room (3,000 monochrome entries from 8200) keeps its last entry, up to the EEPROM's last word.
TEST_F(SimulatorDefects, CoolingWordsAndTheListsFarEndAreKept) {
    for (const char* model : {"Kelomo", "Vorn"}) {
        SCOPED_TRACE(model);
        auto& board = Make(model);
        ASSERT_EQ(WriteWords(board, 345, {23}), YUL_SUCCESS);
        ASSERT_EQ(WriteWords(board, 347, {23}), YUL_SUCCESS);
        // Word 346 was not written and reads 0 between its two neighbours.
        EXPECT_EQ(ReadWords(board, 345, 6), (std::vector<uint16_t>{23, 0, 23}));
        ASSERT_EQ(WriteWords(board, 8200 + 2 * 2999, {0x0123, 0x0456}), YUL_SUCCESS);
        EXPECT_EQ(ReadWords(board, 8200 + 2 * 2999, 4), (std::vector<uint16_t>{0x0123, 0x0456}));
        // Words 16382 and 16383 are the last two. The third falls outside and is dropped, though
        // the write still succeeds, and reading it leaves the 0xBEEF filling in place.
        ASSERT_EQ(WriteWords(board, 16382, {0x0321, 0x0654, 0x0777}), YUL_SUCCESS);
        EXPECT_EQ(ReadWords(board, 16382, 6), (std::vector<uint16_t>{0x0321, 0x0654, 0xBEEF}));
        EXPECT_EQ(ReadWords(board, 345, 2), (std::vector<uint16_t>{23}));
    }
}

TEST_F(SimulatorDefects, MissingAndUnreadableEntriesReadZero) {
    auto& board = Make("Vorn");
    EXPECT_EQ(ReadWords(board, 0x2008, 4), (std::vector<uint16_t>{0, 0}));
    // Creating the folder succeeds only if it does not exist yet, so this also shows that the read
    // above did not make it.
    ASSERT_EQ(::mkdir((Folder() + "/JIGLIB").c_str(), 0755), 0);
    std::ofstream(Folder() + "/JIGLIB/VornPixelDefects.ini")
        << "[PixelDefect_1]\r\nXPosition=many\r\nT0=1\r\n[PixelDefectCnt]\r\nbrightccdCnt=4\r\n";
    // The position that is no number counts as 0, while T0=1 still sets bit 12, giving 0x1000.
    EXPECT_EQ(ReadWords(board, 0x2008, 4), (std::vector<uint16_t>{0x1000, 0}));
    EXPECT_EQ(ReadWords(board, 0x2000, 4), (std::vector<uint16_t>{4, 0}));
}

TEST_F(SimulatorDefects, AListThatCannotBeStoredIsReportedAsAFailure) {
    auto& board = Make("Vorn");
    // A plain file takes the folder's name, so no ini file can be created below it.
    std::ofstream(Folder() + "/JIGLIB") << "not a folder";
    EXPECT_EQ(WriteWords(board, 0x2008, {1, 2}), YUL_IO_ERROR);
    // Words outside the list are kept in the same file.
    EXPECT_EQ(WriteWords(board, 345, {1}), YUL_IO_ERROR);
}

}  // namespace
