#pragma once
// CIniString: a small text table kept whole in memory, for the unit configuration files of the
// device plug-ins. Line 1 "File Version" and the version as four two-digit groups, line 2 the
// column labels, then data lines; cells are separated by a delimiter (default ","). Columns are
// target indexes, rows lines. Lines may end in CR LF or LF alone; files are written with CR LF.
#include <cstdint>
#include <string>
#include <vector>

class CIniString {
public:
    CIniString();
    explicit CIniString(const std::string& fileName);

    // Sets the file name (null empties it), the number of target indexes and the line count; the
    // line array grows to the line count when needed.
    void SetIniFileForm(const char* fileName, int32_t targetIndexes, int32_t lineCount);
    // 1 when the file was read and holds at least one data line, else 0 (the line count is then 0).
    int ReadData();
    // 1 when written; 0 when the line count is 0 or the file cannot be written.
    int WriteFile();
    int32_t GetNumberOfLines() const { return m_linesRead; }

    // Line -1 is the label line; any other line outside the table throws std::invalid_argument.
    std::string GetLineData(int32_t line) const;
    void SetLineData(int32_t line, const std::string& text);
    std::string GetCellData(int32_t column, int32_t line) const;
    void SetCellData(int32_t column, int32_t line, const std::string& text);

    int32_t GetTargetIndex(const std::string& label) const;
    int32_t AddTargetIndex(const std::string& label);
    int32_t QueryTargetIndex(const std::string& label);
    void InsertTargetIndex(int32_t index, const std::string& label);
    void DeleteTargetIndex(int32_t index);
    void InsertTargetLine(int32_t line, const std::string& text, int renumber);
    void DeleteTargetLine(int32_t line, int renumber);
    void Renumber(int32_t line);
    int Resize(int32_t count);
    void ClearLabel();
    void SetDefaultDelimiter(const std::string& delimiter) { m_delimiter = delimiter.empty() ? "," : delimiter; }

    // The part of `text` before the first delimiter character, removed from `text` with that one
    // character (the whole text when there is none).
    std::string SpanExcluding(std::string& text) const { return SpanExcluding(text, m_delimiter); }
    static std::string SpanExcluding(std::string& text, const std::string& delimiter);
    int32_t GetNumberOfIndexes(const std::string& text);
    static int32_t GetFileVersion(const std::string& versionLine);
    std::string MakeFileVersion() const;
    // Copies the text into a buffer of `size` bytes (cut when longer); returns the length copied.
    static int32_t CStringToChar(const std::string& text, char* buffer, size_t size);

    const std::string& FileName() const { return m_fileName; }
    void SetFileName(const std::string& name) { m_fileName = name; }
    int32_t FileVersion() const { return m_fileVersion; }
    void SetFileVersion(int32_t version) { m_fileVersion = version; }
    int32_t TargetIndexCount() const { return m_targetIndexes; }
    int32_t LineCount() const { return m_lineCount; }

private:
    std::vector<std::string> Split(const std::string& line) const;
    std::string Join(const std::vector<std::string>& cells) const;
    std::string& LineRef(int32_t line);
    const std::string& LineRef(int32_t line) const;

    std::string m_fileName;
    std::vector<std::string> m_lines;
    std::string m_labelLine;
    int32_t m_reserved = 512;
    std::string m_delimiter = ",";
    std::vector<std::string> m_labels;
    int32_t m_targetIndexes = 0;
    int32_t m_fileVersion = 100;
    int32_t m_lineCount = 1000;
    int32_t m_linesRead = 0;
};
