/*
 * Holds an INI file as a list of lines and edits it in place, so that lines an edit does not touch
 * come out byte for byte as they went in. No index is kept: each query parses the lines again and
 * finds sections as spans of line numbers. Those spans go stale once lines are inserted or removed
 * before them, which is why multi-part removals run from back to front. Lookups and key edits use
 * only the first section of a given name, while removing or replacing a section deals with all its
 * duplicates. Edits return whether anything changed.
 */
#include "platform/profile_document.h"

#include <unordered_set>

namespace platform::profile_detail {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Changes only A to Z, whatever the locale; other bytes stay as they are, so accented letters
// match only when their bytes are equal.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

enum class LineKind { Other, Section, Key };

// The views point into the line given to parseLine(), so a result must not be used after that line
// is changed or erased.
struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
    size_t nameOffset = 0;   // where the key name starts in the line
};

// Blank lines and comments (";") are Other, as is a line that is neither a header nor "key=...".
ParsedLine parseLine(std::string_view text) {
    ParsedLine parsed;
    const std::string_view body = trimmed(text);
    if (body.empty() || body.front() == ';') return parsed;
    if (body.front() == '[') {
        // The last "]" closes the header, so "[a]b]" names the section "a]b", and text after the
        // bracket is ignored.
        const size_t close = body.rfind(']');
        if (close == std::string_view::npos || close == 0) return parsed;
        parsed.kind = LineKind::Section;
        parsed.name = trimmed(body.substr(1, close - 1));
        return parsed;
    }
    const size_t equals = body.find('=');
    if (equals == std::string_view::npos) return parsed;
    const std::string_view key = trimmed(body.substr(0, equals));
    if (key.empty()) return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = key;
    // Only the first "=" divides the line: "a = b=c" has key "a" and value "b=c".
    parsed.value = trimmed(body.substr(equals + 1));
    // Trimming only narrows the view, so both pointers lie in the same text and their difference
    // is the indentation.
    parsed.nameOffset = static_cast<size_t>(key.data() - text.data());
    return parsed;
}

bool isBlankLine(std::string_view text) { return trimmed(text).empty(); }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// Names in order, each once (without regard to case), in time linear in their number.
class UniqueNames {
public:
    void add(std::string_view name) {
        // The lowered form only detects repeats. The name is returned in the spelling met first,
        // so "Size" then "SIZE" gives just "Size".
        if (seen_.insert(lowered(name)).second) names_.emplace_back(name);
    }
    std::vector<std::string> take() { return std::move(names_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> names_;
};

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlankChar(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlankChar(text.back())) text.remove_suffix(1);
    return text;
}

ProfileDocument::ProfileDocument(std::string_view text, std::string_view newLineEnd) {
    // The mark is removed before parsing, or a header on the first line would not start with "[".
    // The flag lets text() put it back.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        byteOrderMark_ = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        Line line;
        if (newline == std::string_view::npos) {
            // A last line without a line break keeps an empty end, so text() does not add one.
            line.text = std::string(text);
            text = {};
        } else {
            // The test for newline > 0 prevents a read before the start of the text when a line is
            // empty.
            const bool crlf = newline > 0 && text[newline - 1] == '\r';
            line.text = std::string(text.substr(0, crlf ? newline - 1 : newline));
            line.end = crlf ? "\r\n" : "\n";
            text.remove_prefix(newline + 1);
        }
        // The first line end found is used for lines added later, even in a file that mixes both
        // kinds.
        if (lineEnd_.empty() && !line.end.empty()) lineEnd_ = line.end;
        lines_.push_back(std::move(line));
    }
    if (lineEnd_.empty()) lineEnd_ = std::string(newLineEnd);
}

std::string ProfileDocument::text() const {
    std::string out;
    if (byteOrderMark_) out += kByteOrderMark;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    return out;
}

// A span runs from its header to just before the next header, or to the end of the file. The lines
// "[a]", "x=1", "[b]" give {0, 2} and {2, 3}. Lines before the first header belong to no span.
std::vector<ProfileDocument::Span> ProfileDocument::allSections() const {
    std::vector<Span> spans;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (parseLine(lines_[i].text).kind != LineKind::Section) continue;
        if (!spans.empty()) spans.back().end = i;
        spans.push_back({i, lines_.size()});
    }
    return spans;
}

std::vector<ProfileDocument::Span> ProfileDocument::sections(std::string_view name) const {
    name = trimmed(name);
    std::vector<Span> matching;
    for (const Span& span : allSections()) {
        if (equalsIgnoringCase(parseLine(lines_[span.header].text).name, name)) matching.push_back(span);
    }
    return matching;
}

// Past the section's last non-blank line: the blank lines after it separate it from the next.
size_t ProfileDocument::endOfContent(const Span& span) const {
    // Never goes back past the line after the header. For "[a]", "x=1", a blank line and "[b]",
    // the end moves from 3 to 2, so a new key lands directly under "x=1".
    size_t end = span.end;
    while (end > span.header + 1 && isBlankLine(lines_[end - 1].text)) --end;
    return end;
}

void ProfileDocument::insertLines(size_t position, const std::vector<std::string>& texts) {
    if (texts.empty()) return;
    // A file may end without a line break; without this, adding "y=2" after such an "x=1" would
    // give the single line "x=1y=2".
    if (position > 0 && lines_[position - 1].end.empty()) lines_[position - 1].end = lineEnd_;
    std::vector<Line> added;
    added.reserve(texts.size());
    for (const std::string& text : texts) added.push_back({text, lineEnd_});
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
}

void ProfileDocument::appendSection(std::string_view section, const std::vector<std::string>& texts) {
    std::vector<std::string> added;
    // Adds a blank line before the new header, unless the file is empty or already ends with one.
    if (!lines_.empty() && !isBlankLine(lines_.back().text)) added.emplace_back();
    std::string header = "[";
    header.append(trimmed(section));
    header.push_back(']');
    added.push_back(std::move(header));
    added.insert(added.end(), texts.begin(), texts.end());
    insertLines(lines_.size(), added);
}

std::optional<std::string> ProfileDocument::value(std::string_view section, std::string_view key) const {
    const std::vector<Span> found = sections(section);
    if (found.empty()) return std::nullopt;
    key = trimmed(key);
    // The first matching key in the first matching section wins; a key found only in a later
    // duplicate section is reported as missing.
    for (size_t i = found.front().header + 1; i < found.front().end; ++i) {
        const ParsedLine parsed = parseLine(lines_[i].text);
        if (parsed.kind == LineKind::Key && equalsIgnoringCase(parsed.name, key)) return std::string(parsed.value);
    }
    return std::nullopt;
}

bool ProfileDocument::hasSection(std::string_view section) const { return !sections(section).empty(); }

std::vector<std::string> ProfileDocument::sectionNames() const {
    UniqueNames names;
    for (const Span& span : allSections()) names.add(parseLine(lines_[span.header].text).name);
    return names.take();
}

std::vector<std::string> ProfileDocument::keyNames(std::string_view section) const {
    UniqueNames names;
    for (const auto& [key, value] : entries(section)) names.add(key);
    return names.take();
}

std::vector<std::pair<std::string, std::string>> ProfileDocument::entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> result;
    const std::vector<Span> found = sections(section);
    if (found.empty()) return result;
    for (size_t i = found.front().header + 1; i < found.front().end; ++i) {
        const ParsedLine parsed = parseLine(lines_[i].text);
        // Repeated keys are all returned here; keyNames() is where they are reduced to one.
        if (parsed.kind == LineKind::Key) result.emplace_back(parsed.name, parsed.value);
    }
    return result;
}

bool ProfileDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
    key = trimmed(key);
    const std::vector<Span> found = sections(section);
    if (found.empty()) {
        // The value is written as given, but parseLine() trims it, so spaces around it are lost on
        // reading unless quotes enclose them.
        appendSection(section, {std::string(key) + "=" + std::string(value)});
        return true;
    }
    const Span& span = found.front();
    for (size_t i = span.header + 1; i < span.end; ++i) {
        const ParsedLine parsed = parseLine(lines_[i].text);
        if (parsed.kind != LineKind::Key || !equalsIgnoringCase(parsed.name, key)) continue;
        // Keep the key as first written, and its indentation.
        std::string replaced = lines_[i].text.substr(0, parsed.nameOffset);
        // With value 9, "  Size = 4" becomes "  Size=9": indentation and spelling stay, spaces
        // around "=" go. parsed.name still points into the old line, so the new text is built
        // separately and moved in last.
        replaced += parsed.name;
        replaced += '=';
        replaced += value;
        // Compares the whole line, so "x = 1" set to 1 still counts as a change because it becomes
        // "x=1".
        if (replaced == lines_[i].text) return false;
        lines_[i].text = std::move(replaced);
        return true;
    }
    insertLines(endOfContent(span), {std::string(key) + "=" + std::string(value)});
    return true;
}

bool ProfileDocument::removeKey(std::string_view section, std::string_view key) {
    key = trimmed(key);
    const std::vector<Span> found = sections(section);
    if (found.empty()) return false;
    const Span& span = found.front();
    bool removed = false;
    for (size_t i = span.end; i-- > span.header + 1;) {
        const ParsedLine parsed = parseLine(lines_[i].text);
        if (parsed.kind == LineKind::Key && equalsIgnoringCase(parsed.name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    return removed;
}

bool ProfileDocument::removeSection(std::string_view section) {
    const std::vector<Span> found = sections(section);
    // Back to front, so that earlier spans stay valid; duplicates go too, or one would resurface.
    for (auto span = found.rbegin(); span != found.rend(); ++span) {
        // Everything up to the next header goes, including comments and blank lines.
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span->header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(span->end));
    }
    return !found.empty();
}

bool ProfileDocument::replaceSection(std::string_view section, const std::vector<std::string>& texts) {
    const std::vector<Span> found = sections(section);
    if (found.empty()) {
        appendSection(section, texts);
        return true;
    }
    // Taken before any edit, so the final comparison also notices removed duplicates and reports
    // false when the result is identical.
    const std::string before = text();
    // Only the later duplicates are erased. They all lie after the first section, so its span is
    // still valid afterwards.
    for (size_t n = found.size(); n-- > 1;) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(found[n].header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(found[n].end));
    }
    const Span& span = found.front();
    const size_t contentEnd = endOfContent(span);
    // The header line stays as written, and so do the blank lines that separate the section from
    // the next one. Old comments within the content are replaced with the rest.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span.header + 1),
                 lines_.begin() + static_cast<std::ptrdiff_t>(contentEnd));
    insertLines(span.header + 1, texts);
    return text() != before;
}

}  // namespace platform::profile_detail
