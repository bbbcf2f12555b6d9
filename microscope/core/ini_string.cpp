/*
 * Holds a delimited text table in memory and converts it to and from a file of a version line, a
 * label line and data rows. Rows are stored as whole strings, and cell and column edits split a
 * row, change the pieces and join it again. The label line exists twice, as text that is written
 * out and as a parsed list used for lookups, so column operations update both along with the
 * column count. Reading takes its row limit from the line count set beforehand, and writing emits
 * exactly that many rows.
 */
#include "microscope/core/ini_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/file_replace.h"
#include "platform/paths.h"

namespace {

// 16 << 20 is 16,777,216, the bound handed to the read in ReadData.
constexpr size_t kFileLimit = 16u << 20;

void StripCr(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

// The member default of 1000 is in place before the body runs, so a new table starts with 1000
// empty rows.
CIniString::CIniString() { m_lines.resize(static_cast<size_t>(m_lineCount)); }

// Delegation sets the line count first, so this read takes at most 1000 data rows. The result is
// not kept; a line count of 0 afterwards tells that nothing was loaded.
CIniString::CIniString(const std::string& fileName) : CIniString() {
    m_fileName = fileName;
    ReadData();
}

void CIniString::SetIniFileForm(const char* fileName, int32_t targetIndexes, int32_t lineCount) {
    m_fileName = fileName ? fileName : "";
    m_targetIndexes = targetIndexes;
    m_lineCount = lineCount < 0 ? 0 : lineCount;
    // The array only grows here. Rows past a smaller line count stay reachable by index but are
    // not written.
    if (m_lines.size() < static_cast<size_t>(m_lineCount)) m_lines.resize(static_cast<size_t>(m_lineCount));
}

int CIniString::ReadData() {
    // The old count is the cap for this read and is then zeroed, so every early return reports no
    // lines. Before another read, set the count again, or the last result becomes the cap.
    const int32_t limit = m_lineCount;
    m_lineCount = 0;
    m_linesRead = 0;
    std::string content;
    if (m_fileName.empty() ||
        platform::readBoundedFile(platform::nativePath(m_fileName), kFileLimit, content) != platform::FileRead::kRead ||
        content.empty()) {
        return 0;
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    // The test is <= so that text ending in a newline yields a final empty piece: "v\nl\na\n"
    // gives "v", "l", "a" and "".
    while (start <= content.size()) {
        const size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            pieces.push_back(content.substr(start));
            break;
        }
        pieces.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 3) return 0;
    std::string versionLine = pieces[0];
    StripCr(versionLine);
    m_fileVersion = GetFileVersion(versionLine);
    m_labelLine = pieces[1];
    StripCr(m_labelLine);
    m_targetIndexes = GetNumberOfIndexes(m_labelLine);

    std::vector<std::string> lines;
    // An empty piece ends the data, which also drops the one after the last newline. The test
    // comes before the CR is stripped, so a blank CR LF line still counts as a row.
    for (size_t i = 2; i < pieces.size() && !pieces[i].empty(); ++i) {
        if (static_cast<int32_t>(lines.size()) >= limit) break;
        std::string line = pieces[i];
        StripCr(line);
        lines.push_back(line);
    }
    // The version and labels have been replaced by now, while m_lines still holds its earlier
    // rows.
    if (lines.empty()) return 0;
    m_lines = std::move(lines);
    m_linesRead = static_cast<int32_t>(m_lines.size());
    m_lineCount = m_linesRead;
    return 1;
}

int CIniString::WriteFile() {
    if (m_lineCount <= 0 || m_fileName.empty()) return 0;
    std::string content = MakeFileVersion() + "\r\n" + m_labelLine + "\r\n";
    for (int32_t i = 0; i < m_lineCount; ++i) {
        // A count larger than the array is written out as blank lines.
        if (static_cast<size_t>(i) < m_lines.size()) content += m_lines[static_cast<size_t>(i)];
        content += "\r\n";
    }
    platform::ReplacementFile file;
    // The steps short-circuit: the first one to fail skips the rest and leads to discard.
    if (!file.create(platform::nativePath(m_fileName)) || !file.writeAll(content.data(), content.size()) ||
        !file.commit() || !file.close()) {
        file.discard();
        return 0;
    }
    return 1;
}

const std::string& CIniString::LineRef(int32_t line) const {
    if (line == -1) return m_labelLine;
    // The bound is the array size, not m_lineCount, so rows beyond the count can be read and set.
    if (line < 0 || static_cast<size_t>(line) >= m_lines.size()) throw std::invalid_argument("line outside the table");
    return m_lines[static_cast<size_t>(line)];
}

std::string& CIniString::LineRef(int32_t line) {
    return const_cast<std::string&>(static_cast<const CIniString*>(this)->LineRef(line));
}

std::string CIniString::GetLineData(int32_t line) const { return LineRef(line); }

void CIniString::SetLineData(int32_t line, const std::string& text) { LineRef(line) = text; }

// Matches the delimiter as a whole string and returns at least one cell: "" gives one empty cell,
// "a,,b" gives three. The delimiter must not be empty, or start would never advance;
// SetDefaultDelimiter ensures this by substituting a comma.
std::vector<std::string> CIniString::Split(const std::string& line) const {
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        const size_t at = line.find(m_delimiter, start);
        if (at == std::string::npos) {
            cells.push_back(line.substr(start));
            return cells;
        }
        cells.push_back(line.substr(start, at - start));
        start = at + m_delimiter.size();
    }
}

std::string CIniString::Join(const std::vector<std::string>& cells) const {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) line += m_delimiter;
        line += cells[i];
    }
    return line;
}

std::string CIniString::GetCellData(int32_t column, int32_t line) const {
    // Column -1 returns before the line is checked, so it never throws. Other negative columns
    // still throw on a bad line.
    if (column == -1) return {};
    const std::string& text = LineRef(line);
    if (column < 0) return {};
    const std::vector<std::string> cells = Split(text);
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : std::string();
}

void CIniString::SetCellData(int32_t column, int32_t line, const std::string& text) {
    if (column < 0) return;
    std::string& target = LineRef(line);
    std::vector<std::string> cells = Split(target);
    std::string rebuilt;
    // Cells missing before the column are filled in as empty, so a short row grows up to it.
    for (int32_t i = 0; i < column; ++i) {
        rebuilt += static_cast<size_t>(i) < cells.size() ? cells[static_cast<size_t>(i)] : std::string();
        rebuilt += m_delimiter;
    }
    if (column >= m_targetIndexes) {
        // Beyond the last column: the line keeps its first cells only.
        target = rebuilt;
        return;
    }
    rebuilt += text;
    // Writing the last column drops any surplus cells. For an earlier one the tail follows, even
    // when empty: with three columns, setting column 1 of "a" to "x" gives "a,x,".
    if (column != m_targetIndexes - 1) {
        std::vector<std::string> rest;
        for (size_t i = static_cast<size_t>(column) + 1; i < cells.size(); ++i) rest.push_back(cells[i]);
        rebuilt += m_delimiter + Join(rest);
    }
    target = rebuilt;
}

// Searches the parsed list for an exact match; among duplicate labels the first wins.
int32_t CIniString::GetTargetIndex(const std::string& label) const {
    for (size_t i = 0; i < m_labels.size(); ++i) {
        if (m_labels[i] == label) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t CIniString::AddTargetIndex(const std::string& label) {
    if (!m_labelLine.empty()) m_labelLine += m_delimiter;
    m_labelLine += label;
    m_labels.push_back(label);
    // One more delimiter gives each row an empty cell at its end, so "a,b" becomes "a,b,".
    // Duplicates are not checked here; QueryTargetIndex looks first.
    for (std::string& line : m_lines) line += m_delimiter;
    m_targetIndexes = static_cast<int32_t>(m_labels.size());
    return m_targetIndexes - 1;
}

int32_t CIniString::QueryTargetIndex(const std::string& label) {
    const int32_t index = GetTargetIndex(label);
    return index >= 0 ? index : AddTargetIndex(label);
}

void CIniString::InsertTargetIndex(int32_t index, const std::string& label) {
    if (index < 0) return;
    const size_t width = static_cast<size_t>(m_targetIndexes);
    auto widen = [&](std::string& line, const std::string& cell) {
        std::vector<std::string> cells = Split(line);
        // Short rows are padded to the full width first so the new cell lands in its own column;
        // an index past the end appends.
        if (cells.size() < width) cells.resize(width);
        cells.insert(cells.begin() + std::min(static_cast<size_t>(index), cells.size()), cell);
        line = Join(cells);
    };
    // Splitting an empty label line would give one empty cell and leave a stray delimiter beside
    // the first label.
    if (m_labelLine.empty() && m_targetIndexes == 0) m_labelLine = label;
    else widen(m_labelLine, label);
    for (std::string& line : m_lines) widen(line, std::string());
    m_targetIndexes = GetNumberOfIndexes(m_labelLine);
}

void CIniString::DeleteTargetIndex(int32_t index) {
    if (index < 0 || index >= m_targetIndexes) return;
    const size_t width = static_cast<size_t>(m_targetIndexes);
    auto narrow = [&](std::string& line) {
        std::vector<std::string> cells = Split(line);
        // Padding guarantees that the erased position exists: with three columns, deleting column
        // 2 from "a" goes through "a,," to "a,".
        if (cells.size() < width) cells.resize(width);
        cells.erase(cells.begin() + index);
        line = Join(cells);
    };
    narrow(m_labelLine);
    for (std::string& line : m_lines) narrow(line);
    m_targetIndexes = static_cast<int32_t>(width) - 1;
    // Called for its side effect of rebuilding m_labels; the count was set above.
    GetNumberOfIndexes(m_labelLine);
}

void CIniString::InsertTargetLine(int32_t line, const std::string& text, int renumber) {
    // A line equal to the size is allowed and appends.
    if (line < 0 || static_cast<size_t>(line) > m_lines.size()) throw std::invalid_argument("line outside the table");
    m_lines.insert(m_lines.begin() + line, text);
    ++m_lineCount;
    ++m_linesRead;
    if (renumber) Renumber(line);
}

void CIniString::DeleteTargetLine(int32_t line, int renumber) {
    if (line < 0 || static_cast<size_t>(line) >= m_lines.size()) throw std::invalid_argument("line outside the table");
    m_lines.erase(m_lines.begin() + line);
    // Rows can outnumber either count, as after a failed read, so both stop at zero.
    if (m_lineCount > 0) --m_lineCount;
    if (m_linesRead > 0) --m_linesRead;
    if (renumber) Renumber(line);
}

void CIniString::Renumber(int32_t line) {
    // Column 0 receives the row's position from 1, so row 4 gets "5". It writes through
    // SetCellData, so the column count must be set first.
    const int32_t end = std::min(static_cast<int32_t>(m_lines.size()), m_lineCount);
    for (int32_t i = line < 0 ? 0 : line; i < end; ++i) SetCellData(0, i, std::to_string(i + 1));
}

int CIniString::Resize(int32_t count) {
    if (count < 0) count = 0;
    m_lines.resize(static_cast<size_t>(count));
    m_lineCount = count;
    // Added rows are empty and were not read, so this count only shrinks.
    if (m_linesRead > count) m_linesRead = count;
    return 1;
}

void CIniString::ClearLabel() {
    m_labelLine.clear();
    m_labels.clear();
    m_targetIndexes = 0;
}

std::string CIniString::SpanExcluding(std::string& text, const std::string& delimiter) {
    // Unlike Split, any single character of the delimiter matches and just that one is removed:
    // with ";," the text "a;,b" returns "a" and leaves ",b".
    const size_t at = text.find_first_of(delimiter.empty() ? std::string(",") : delimiter);
    if (at == std::string::npos) {
        std::string all = text;
        text.clear();
        return all;
    }
    std::string head = text.substr(0, at);
    text.erase(0, at + 1);
    return head;
}

int32_t CIniString::GetNumberOfIndexes(const std::string& text) {
    // Replaces m_labels but leaves m_targetIndexes to the caller. Empty text is handled apart
    // because Split would count one cell.
    m_labels = text.empty() ? std::vector<std::string>() : Split(text);
    return static_cast<int32_t>(m_labels.size());
}

int32_t CIniString::GetFileVersion(const std::string& versionLine) {
    int32_t version = 0;
    int digits = 0;
    const size_t start = versionLine.find_first_of("0123456789");
    for (size_t i = start; i != std::string::npos && i < versionLine.size() && digits < 8; ++i) {
        const char c = versionLine[i];
        if (c == '.') continue;
        if (c < '0' || c > '9') break;
        version = version * 10 + (c - '0');
        ++digits;
    }
    return version;
}

std::string CIniString::MakeFileVersion() const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08d", m_fileVersion < 0 ? 0 : m_fileVersion % 100000000);
    char text[64];
    std::snprintf(text, sizeof text, "File Version%s%.2s.%.2s.%.2s.%.2s", m_delimiter.c_str(), digits, digits + 2,
                  digits + 4, digits + 6);
    return text;
}

int32_t CIniString::CStringToChar(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    // One byte is kept for the terminator: "hello" into 4 bytes stores "hel" and returns 3. The
    // zero-size check above keeps size - 1 from wrapping.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}
