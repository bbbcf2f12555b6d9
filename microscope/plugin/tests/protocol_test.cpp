// The line protocol and unit tables of both series: command lookup, received-line parsing and
// classification, refusal codes, packet results and the unit replies.
#include <gtest/gtest.h>

#include "microscope/plugin/ms_protocol.h"
#include "microscope/plugin/unit_table.h"

using namespace msproto;

TEST(CommandTable, WordsTakeTheIdOfTheirLongestTableWord) {
    struct Case {
        Series series;
        const char* word;
        int32_t id;
    } cases[] = {
        {Series::Inverted, "CDTOP", qir::CDTOP},  // not the id of "CD"
        {Series::Inverted, "CD", qir::CD},
        {Series::Inverted, "OBM", qir::OBM},
        {Series::Inverted, "OB", qir::OB},
        {Series::Inverted, "FW", qir::FW},
        {Series::Inverted, "FW2", qir::FW2},
        {Series::Inverted, "LMPSEL", qir::LMPSEL},
        {Series::Inverted, "SHUT2", qir::SHUT2},
        {Series::Inverted, "peekb", qir::peekb},
        {Series::Inverted, "HELLO", qir::FREE},
        {Series::Upright, "UNITH", dov::UNITH},
        {Series::Upright, "UNIT", dov::UNIT},
        {Series::Upright, "TURRET", dov::TURRET},
        {Series::Upright, "JOGSNS", dov::JOGSNS},
        {Series::Upright, "JOG", dov::JOG},
        {Series::Upright, "joglmt", dov::joglmt},
        {Series::Upright, "peekb", dov::FREE},
        {Series::Upright, "ob", dov::FREE},  // case matters
    };
    // The word is streamed into the message because one assertion serves the whole table of cases.
    for (const Case& c : cases) EXPECT_EQ(CommandIdOfWord(c.series, c.word), c.id) << c.word;
}

TEST(CommandTable, EveryLongerWordPrecedesTheShorterWordsThatBeginIt) {
    for (Series series : {Series::Inverted, Series::Upright}) {
        const tagID_DISPATCH_TABLE* table = CommandTable(series);
        // The walk stops at the end id and does not look that row up. Each word has to find its
        // own row: were "CD" matched ahead of "CDTOP", the longer word would come back with the
        // shorter one's id. A new command therefore goes above the shorter words that begin it.
        for (int i = 0; table[i].id != EndId(series); ++i) {
            EXPECT_EQ(CommandIdOfWord(series, table[i].text), table[i].id) << table[i].text;
        }
    }
}

TEST(ReceivedLine, SplitsAddressWordAndValue) {
    // The leading digit is the unit address, stored counting from zero: "2POS" gives unit 1.
    ReceivedLine line = ParseReceivedLine(Series::Upright, "2POS 12345");
    EXPECT_EQ(line.unit, 1);
    EXPECT_EQ(line.word, "POS");
    EXPECT_EQ(line.value, "12345");
    EXPECT_EQ(line.commandId, dov::POS);

    // The DIP-switch reply comes without a blank.
    line = ParseReceivedLine(Series::Upright, "1dipsw1F");
    // The stored line gets the missing blank inserted, so word and value split as in the other
    // replies.
    EXPECT_EQ(line.line, "1dipsw 1F");
    EXPECT_EQ(line.value, "1F");
    EXPECT_EQ(line.commandId, dov::dipsw);

    // No digit leads this line, so the unit is -1 instead of an index.
    line = ParseReceivedLine(Series::Inverted, "AFBOB 3");
    EXPECT_EQ(line.unit, -1);
    EXPECT_FALSE(ParseReceivedLine(Series::Inverted, "1OB").hasBlank);
}

TEST(ReceivedLine, ClassOfEachReplyForm) {
    struct Case {
        const char* line;
        int32_t awaiting;
        int32_t kind;
    } cases[] = {
        {"1OB +", 1, kClassAccepted},       {"1OB !,E1511", 1, kClassRefused},
        {"1OB !,E1511", 0, kClassUnawaitedError}, {"1OB 3", 1, kClassData},
        {"1OB 3", 0, kClassNotice},         {"1OB", 1, kClassUnclassified},
        {"1dipsw1F", 1, kClassData},
    };
    // The same text changes class with the awaiting flag: "1OB 3" is data when a reply is due and
    // a notice otherwise, and a refusal nobody waits for becomes an unawaited error.
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyLine(ParseReceivedLine(Series::Upright, c.line), c.awaiting), c.kind) << c.line;
    }
}

TEST(Refusal, CodeTextNumberAndHexValue) {
    RefusalCode code = DecodeRefusal("!,E1511");
    EXPECT_EQ(code.text, "1511");
    EXPECT_EQ(code.number, 1511);
    // The number is decimal, the stored value hexadecimal: E0012 is 12 and 0x12.
    code = DecodeRefusal("!,E0012");
    EXPECT_EQ(code.number, 12);
    EXPECT_TRUE(code.hexadecimal);
    EXPECT_EQ(code.hexValue, 0x12);
    // A code with non-hexadecimal letters clears the flag but keeps its text, so it can still be
    // reported.
    code = DecodeRefusal("!,EXYZ");
    EXPECT_FALSE(code.hexadecimal);
    EXPECT_EQ(code.text, "XYZ");
    // A bare "!" has no code after it and yields an empty text.
    EXPECT_EQ(DecodeRefusal("!").text, "");
}

TEST(PacketResult, MapsEachClass) {
    struct Case {
        int32_t high, detail;
        int32_t result;
    } cases[] = {
        {1025, 0, 0}, {1028, 0, 0}, {1026, 1511, 1025}, {1026, 2511, 1025}, {1026, 12, 1},
        {1027, 0, 256}, {1033, 0, 1024}, {1034, 0, 5}, {1036, 0, 7}, {999, 0, 0},
    };
    for (const Case& c : cases) {
        // The class sits in the upper 16 bits and the detail in the lower 16. The detail matters
        // for 1026: codes 1511 and 2511 map to 1025, while 12 maps to 1. The unlisted class 999
        // maps to 0.
        EXPECT_EQ(MapPacketResult((c.high << 16) | c.detail), c.result) << c.high << "/" << c.detail;
    }
}

TEST(UnitTable, InvertedFrameReply) {
    UnitTable table;
    // The scan ends at "NONE"; the name token "Tarn" is what makes the inverted frame count as
    // present.
    ASSERT_EQ(DecodeFrameUnitReply(Series::Inverted, "Tarn,FRM,RV1,FO,MU_6,NONE", table), 0);
    EXPECT_EQ(table.frame, 1);
    EXPECT_EQ(table.focusDrive, 1);
    // "RV1" stores 1 + 1 = 2 as the nosepiece and, as type 1, gives six holes.
    EXPECT_EQ(table.nosepiece, 2);
    EXPECT_EQ(table.holes, 6);
    EXPECT_EQ(table.focusKind, 1);
    EXPECT_EQ(table.mirror, 1);
    EXPECT_EQ(table.mirrorPositions, 6);
    int32_t values[12];
    FillComponentCategories(Series::Inverted, table, values);
    // Slot 2 holds the nosepiece holes and slot 6 the mirror positions; both happen to be 6 here.
    EXPECT_EQ(values[2], 6);
    EXPECT_EQ(values[6], 6);

    // The same table is decoded again, and the reset at the start drops what the first reply left.
    // "RV5" is outside types 0 to 3, so it counts one hole, "X" reads as 8, and a bare "FW" fills
    // the third wheel.
    ASSERT_EQ(DecodeFrameUnitReply(Series::Inverted, "Tarn,RV5,CD_X,FW_4", table), 0);
    EXPECT_EQ(table.nosepiece, 6);
    EXPECT_EQ(table.holes, 1);
    EXPECT_EQ(table.condenser, 8);
    EXPECT_EQ(table.filterWheel[2], 4);
    // Without its frame token the table is emptied.
    EXPECT_EQ(DecodeFrameUnitReply(Series::Inverted, "FRM,RV1", table), 8);
    // "FRM" had set this field during the scan; the reset for an absent frame takes it back.
    EXPECT_EQ(table.focusDrive, 0);
}

TEST(UnitTable, UprightFrameReply) {
    UnitTable table;
    ASSERT_EQ(DecodeFrameUnitReply(Series::Upright, "Korb,FRM,RV1,RLA,FO,BRELL,FW1_6,FW2_X,HS,CB_6,NONE", table), 0);
    EXPECT_EQ(table.reflectedKind, 2);
    EXPECT_EQ(table.condenser, 1);
    EXPECT_EQ(table.filterWheel[0], 6);
    EXPECT_EQ(table.filterWheel[1], 8);
    int32_t values[12];
    FillComponentCategories(Series::Upright, table, values);
    EXPECT_EQ(values[9], 6);
    EXPECT_EQ(values[10], 1);
    // Slot 11 is derived on the upright series: 8 whenever the condenser is present, otherwise 0.
    EXPECT_EQ(values[11], 8);
    // A frame that does not name itself still counts, unless the inverted frame shows up.
    EXPECT_EQ(DecodeFrameUnitReply(Series::Upright, "RV1,FRM", table), 0);
    EXPECT_EQ(table.frame, 1);
    EXPECT_EQ(DecodeFrameUnitReply(Series::Upright, "RV1,Tarn", table), 8);
    EXPECT_EQ(table.frame, 0);
}

TEST(UnitTable, FocusUnitAndSensorHead) {
    UnitTable table;
    // 1 is what the "FO" token of the frame reply leaves; the focus unit's reply then replaces it.
    table.focusKind = 1;
    // Only the text before the first comma is compared, so the ",1" has no effect.
    DecodeFocusUnitReply(Series::Inverted, "QUORN,1", table);
    EXPECT_EQ(table.focusKind, 4);
    DecodeFocusUnitReply(Series::Upright, "GANDREL", table);
    EXPECT_EQ(table.focusKind, 5);
    DecodeFocusUnitReply(Series::Upright, "QUORN", table);  // not an upright unit: unchanged
    EXPECT_EQ(table.focusKind, 5);
    int32_t head = 0;
    EXPECT_EQ(DecodeSensorHeadReply("GANDREH", &head), 0);
    EXPECT_EQ(head, 3);
    // An unrecognised reply returns 1 and also overwrites the earlier 3 with head type 1.
    EXPECT_EQ(DecodeSensorHeadReply("???", &head), 1);
    EXPECT_EQ(head, 1);
}
