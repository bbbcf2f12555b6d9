// Rows of both function-enable tables checked by hand against the operation list.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "camera/core/func_enable_tables.h"

namespace {

// The states in which each table must allow the row; a state missing from a set must be refused.
struct RowCase {
    int32_t row;
    std::set<int32_t> monochrome;
    std::set<int32_t> colour;
};

// Some rows are here because the tables differ: SetExternalTriggerCondition allows state 2 only in
// the monochrome table, and Update allows state 1 only in the colour one. Rows with two empty sets
// must refuse all eight states in both tables.
const std::vector<RowCase> kRows = {
    {func_row::DeleteCamera, {1, 2, 4}, {1, 2, 4}},
    {func_row::SetLastError, {1, 2, 4, 5, 6, 7}, {1, 2, 4, 5, 6, 7}},
    {func_row::SetLightPathShutterState, {2, 4, 5, 6, 7}, {}},
    {func_row::GetLightPathShutterState, {1, 2, 4, 5, 6, 7}, {}},
    {func_row::GetCameraConnectionStatus, {0, 1, 2, 4, 5, 6}, {0, 1, 2, 4, 5, 6}},
    {func_row::StartLVMovie, {4}, {4}},
    {func_row::StopLVMovie, {5}, {5}},
    {func_row::SetLVBitsPerPixel, {1, 2, 4, 6}, {1, 2, 4, 6}},
    {func_row::GetLVBitsPerPixel, {1, 2, 4, 6}, {1, 2, 4, 6}},
    {func_row::StopRECRecord, {6}, {6}},
    {func_row::CaptureSIA, {4}, {4}},
    {func_row::GetSIACaptureProgress, {4, 7}, {4, 7}},
    {func_row::SetEXPMode, {4, 5, 6}, {4, 5, 6}},
    {func_row::StopExpOneTime, {5, 6}, {5, 6}},
    {func_row::SetIPColor, {4, 5}, {4, 5}},
    {func_row::SetIP3x4Matrix, {1, 2, 4}, {1, 2, 4}},
    {func_row::SetIPDarkImageTimes, {4}, {4}},
    {func_row::SetMemoryData, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
    {func_row::GetDetailError, {1, 2, 4, 5, 6, 7}, {1, 2, 4, 5, 6, 7}},
    {func_row::SetExternalTriggerCondition, {2, 4, 5, 6}, {4, 5, 6}},
    {func_row::GetExternalTriggerState, {2, 4, 5, 6}, {4, 5, 6}},
    {func_row::Update, {}, {1}},
    {func_row::SetBehaviorMode, {}, {1}},
    {func_row::GetVirtualCameraName, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
    {func_row::LnkUartOpen, {}, {4, 5, 6, 7}},
    {func_row::LnkReceiveFrame, {}, {4, 5, 6, 7}},
    {func_row::SetIPColorSpace, {}, {}},
    {0, {}, {}},
    {142, {}, {}},
    {143, {}, {}},
    {172, {}, {}},
    {182, {}, {}},
};

TEST(FuncEnableTables, SampleRowsAllowExactlyTheirStates) {
    for (const RowCase& c : kRows) {
        // Going through all eight states catches a permission too many as well as one missing:
        // StartLVMovie must answer 1 in state 4 and 0 in the other seven.
        for (int32_t state = 0; state < 8; ++state) {
            EXPECT_EQ(FuncEnableKelo(c.row, state), c.monochrome.count(state) ? 1 : 0)
                << "monochrome row " << c.row << " state " << state;
            EXPECT_EQ(FuncEnableVorn(c.row, state), c.colour.count(state) ? 1 : 0)
                << "colour row " << c.row << " state " << state;
        }
    }
}

TEST(FuncEnableTables, SizesAndOutOfRangeLookupsRefuse) {
    // The tables are flat, with eight entries to a row: 183 * 8 = 1464 and 184 * 8 = 1472.
    EXPECT_EQ(FuncEnableTableKelo().size(), 183u * 8u);
    EXPECT_EQ(FuncEnableTableVorn().size(), 184u * 8u);
    // Row 183 exists only in the colour table, and there it allows nothing.
    for (int32_t state = 0; state < 8; ++state) {
        // For the monochrome table, row 183 is one past the last row, so this 0 comes from a
        // refused lookup and not from an entry.
        EXPECT_EQ(FuncEnableKelo(183, state), 0);
        EXPECT_EQ(FuncEnableVorn(183, state), 0);
    }
    EXPECT_EQ(FuncEnableVorn(-1, 4), 0);
    // The state needs its own bound: with an index of row * 8 + state, state 8 would land on state
    // 0 of the next row.
    EXPECT_EQ(FuncEnableVorn(func_row::DeleteCamera, 8), 0);
    EXPECT_EQ(FuncEnableVorn(func_row::DeleteCamera, -1), 0);
}

TEST(FuncEnableTables, EntriesAreZeroOrOne) {
    // Entries are unsigned, so this upper bound alone limits them to 0 and 1.
    for (uint32_t entry : FuncEnableTableKelo()) EXPECT_LE(entry, 1u);
    for (uint32_t entry : FuncEnableTableVorn()) EXPECT_LE(entry, 1u);
}

}  // namespace
