#pragma once
// The lines of one INI file, kept as they were read so that an edit touches only the lines it
// must: line ends, comments, blank lines, order and a leading byte-order mark stay as they were.
// Sections and keys match without regard to ASCII case; the first of duplicates wins.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::profile_detail {

bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string_view trimmed(std::string_view text);

class ProfileDocument {
public:
    // `newLineEnd` is used for added lines when the text has no line end to copy.
    explicit ProfileDocument(std::string_view text, std::string_view newLineEnd = "\r\n");

    std::string text() const;

    // The trimmed value as written (quotes kept); nullopt when the section or key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    // Names in file order, each spelled as first written, without duplicates.
    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keyNames(std::string_view section) const;
    // Every key line of the section as (key, value), duplicates included.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // Edits; each returns true when the text changed.
    bool setValue(std::string_view section, std::string_view key, std::string_view value);
    bool removeKey(std::string_view section, std::string_view key);
    bool removeSection(std::string_view section);
    bool replaceSection(std::string_view section, const std::vector<std::string>& lines);

private:
    struct Line {
        std::string text;
        std::string end;  // "\r\n", "\n", or empty for a last line without one
    };
    // Lines [header, end) of one section; the header line is lines_[header].
    struct Span {
        size_t header;
        size_t end;
    };

    std::vector<Span> sections(std::string_view name) const;
    std::vector<Span> allSections() const;
    size_t endOfContent(const Span& span) const;
    void insertLines(size_t position, const std::vector<std::string>& texts);
    void appendSection(std::string_view section, const std::vector<std::string>& texts);

    std::vector<Line> lines_;
    bool byteOrderMark_ = false;
    std::string lineEnd_;
};

}  // namespace platform::profile_detail
