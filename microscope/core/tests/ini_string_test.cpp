// The table file: reading, writing and editing cells, columns and lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "microscope/core/ini_string.h"
#include "platform/tests/support/test_env.h"

namespace {

std::string WriteText(const std::string& name, const std::string& text) {
    // Binary mode keeps the line ends exactly as given, which the CRLF and LF tests rely on. The
    // temporary stream closes at the end of the statement, so the file is complete before its path
    // is returned.
    const std::string path = testenv::makeTempFolder("ini") + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(IniString, ReadsWhatItWrote) {
    const std::string path =
        WriteText("Obj.csv", "File Version,01.02.03.04\r\nNo,Name,Mag\r\n1,UPlan 10x,10\r\n2,UPlan 40x,40\r\n");
    CIniString table;
    table.SetIniFileForm(path.c_str(), 100, 483);
    ASSERT_EQ(table.ReadData(), 1);
    // Each pair of digits weighs a hundred times the next: 1 * 1000000 + 2 * 10000 + 3 * 100 + 4 =
    // 1020304.
    EXPECT_EQ(table.FileVersion(), 1020304);
    // Reading replaces the limit of 483 with the number of data lines found; the version and label
    // lines are not counted.
    EXPECT_EQ(table.GetNumberOfLines(), 2);
    EXPECT_EQ(table.TargetIndexCount(), 3);
    // The column comes first, then the line, both from 0; line -1 addresses the labels.
    EXPECT_EQ(table.GetCellData(1, 1), "UPlan 40x");
    EXPECT_EQ(table.GetCellData(1, -1), "Name");
    EXPECT_EQ(table.GetCellData(7, 0), "") << "fewer cells than asked";
    EXPECT_EQ(table.GetCellData(-1, 0), "");
    EXPECT_EQ(table.GetTargetIndex("Mag"), 2);
    EXPECT_EQ(table.GetTargetIndex("Zoom"), -1);
    ASSERT_EQ(table.WriteFile(), 1);
    EXPECT_EQ(ReadText(path),
              "File Version,01.02.03.04\r\nNo,Name,Mag\r\n1,UPlan 10x,10\r\n2,UPlan 40x,40\r\n");
}

TEST(IniString, LfOnlyFilesKeepTheirLastCharacters) {
    const std::string path = WriteText("Lf.csv", "File Version,00.00.01.00\nA,B\n1,xy\n");
    // This constructor reads the file itself, so no ReadData call follows. A reader that always
    // cut two characters for CRLF would turn "xy" into "x" and lose the label "B".
    CIniString table(path);
    ASSERT_EQ(table.GetNumberOfLines(), 1);
    EXPECT_EQ(table.GetCellData(1, -1), "B");
    EXPECT_EQ(table.GetCellData(1, 0), "xy");
    EXPECT_EQ(table.FileVersion(), 100);
}

TEST(IniString, FilesWithoutDataLinesAreRefused) {
    CIniString missing;
    missing.SetIniFileForm((testenv::scratchFolder() + "/none.csv").c_str(), 3, 10);
    EXPECT_EQ(missing.ReadData(), 0);
    EXPECT_EQ(missing.WriteFile(), 0) << "the line count is 0 after a failed read";
    CIniString labelsOnly;
    labelsOnly.SetIniFileForm(WriteText("Head.csv", "File Version,00.00.01.00\r\nA,B\r\n").c_str(), 2, 10);
    // A label line without data gives the same 0 as a missing file, so the result alone does not
    // tell the two apart.
    EXPECT_EQ(labelsOnly.ReadData(), 0);
}

TEST(IniString, LinesBeyondTheLineCountAreNotKept) {
    const std::string path = WriteText("Many.csv", "File Version,00.00.01.00\r\nA\r\n1\r\n2\r\n3\r\n");
    CIniString table;
    table.SetIniFileForm(path.c_str(), 1, 2);
    // The third data line is dropped without failing the read; with a limit of 2 the valid indexes
    // are 0 and 1.
    ASSERT_EQ(table.ReadData(), 1);
    EXPECT_EQ(table.GetNumberOfLines(), 2);
    EXPECT_THROW(table.GetLineData(2), std::invalid_argument);
}

TEST(IniString, TheLineCountMayExceedTheInitialArray) {
    CIniString table;
    table.SetIniFileForm((testenv::makeTempFolder("big") + "/Big.csv").c_str(), 2, 1500);
    EXPECT_NO_THROW(table.SetLineData(1499, "last,line"));
    EXPECT_EQ(table.GetLineData(1499), "last,line");
    EXPECT_THROW(table.SetLineData(1500, "x"), std::invalid_argument);
}

TEST(IniString, CellEdits) {
    CIniString table;
    // Without a path the table is edited purely in memory, and its two lines can be set at once.
    table.SetIniFileForm(nullptr, 0, 2);
    table.AddTargetIndex("No");
    table.AddTargetIndex("Name");
    table.AddTargetIndex("Mag");
    EXPECT_EQ(table.GetLineData(-1), "No,Name,Mag");
    table.SetLineData(0, "1,A,10");
    table.SetLineData(1, "2,B,20");
    table.SetCellData(1, 0, "Alpha");
    EXPECT_EQ(table.GetLineData(0), "1,Alpha,10");
    // Replacing the last cell must not leave a trailing comma, which would count as a further
    // empty cell.
    table.SetCellData(2, 1, "25");
    EXPECT_EQ(table.GetLineData(1), "2,B,25");
    // A negative column is ignored silently, whereas a line index past the end throws in
    // SetLineData.
    table.SetCellData(-1, 1, "ignored");
    EXPECT_EQ(table.GetLineData(1), "2,B,25");

    EXPECT_EQ(table.AddTargetIndex("Type"), 3);
    EXPECT_EQ(table.GetLineData(0), "1,Alpha,10,") << "every line gets an empty cell";
    EXPECT_EQ(table.QueryTargetIndex("Type"), 3);
    // Unlike GetTargetIndex, which answers -1 for an unknown label, this adds the missing column
    // and returns its index, so a lookup can widen every line.
    EXPECT_EQ(table.QueryTargetIndex("NA"), 4);

    // The label and an empty cell go in at the same position in every line: "2,B,25,," becomes
    // "2,,B,25,,". DeleteTargetIndex undoes exactly this.
    table.InsertTargetIndex(1, "Id");
    EXPECT_EQ(table.GetLineData(-1), "No,Id,Name,Mag,Type,NA");
    EXPECT_EQ(table.GetLineData(1), "2,,B,25,,");
    table.DeleteTargetIndex(1);
    EXPECT_EQ(table.GetLineData(-1), "No,Name,Mag,Type,NA");
    EXPECT_EQ(table.GetLineData(1), "2,B,25,,");
    EXPECT_EQ(table.TargetIndexCount(), 5);
}

TEST(IniString, LineEditsAndRenumbering) {
    CIniString table;
    table.SetIniFileForm(nullptr, 0, 0);
    table.AddTargetIndex("No");
    table.AddTargetIndex("Name");
    // The table starts with no lines, so it must grow before SetLineData can accept indexes 0 and
    // 1.
    table.Resize(2);
    table.SetLineData(0, "1,A");
    table.SetLineData(1, "2,B");
    table.InsertTargetLine(1, "9,New", 1);
    EXPECT_EQ(table.GetLineData(1), "2,New");
    EXPECT_EQ(table.GetLineData(2), "3,B");
    table.DeleteTargetLine(0, 1);
    EXPECT_EQ(table.GetLineData(0), "1,New");
    EXPECT_EQ(table.GetLineData(1), "2,B");
    EXPECT_EQ(table.LineCount(), 2);
}

TEST(IniString, SmallHelpers) {
    std::string text = "a,b,c";
    // The call consumes its argument: the part before the separator is returned, and that part and
    // the separator are removed, so repeated calls walk through a line. With no separator left,
    // the whole text is taken.
    EXPECT_EQ(CIniString::SpanExcluding(text, ","), "a");
    EXPECT_EQ(text, "b,c");
    std::string single = "abc";
    EXPECT_EQ(CIniString::SpanExcluding(single, ","), "abc");
    EXPECT_EQ(single, "");
    char buffer[4];
    // Three characters and the terminator fill the buffer of four; the result counts the
    // characters without the terminator.
    EXPECT_EQ(CIniString::CStringToChar("abcdef", buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    CIniString table;
    table.SetFileVersion(100);
    EXPECT_EQ(table.MakeFileVersion(), "File Version,00.00.01.00");
    EXPECT_EQ(CIniString::GetFileVersion("File Version,00.00.01.00"), 100);
}

}  // namespace
