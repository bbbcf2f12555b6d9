/*
 * Works out a path's absolute form by text alone and cuts the path into folder, base name and
 * extension. Both constructors with an argument end in SetPath, which clears the object, forms the
 * absolute path, checks the lengths and then fills the fixed buffers. The parts are cut from the
 * given text, not from the absolute form, so a relative path keeps a relative folder. The getters
 * return pointers into the object, whose text the next SetPath overwrites.
 */
#include "board/common/file_path.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

// Longest absolute form worked out; longer ones count as unresolvable.
constexpr size_t kResolveBuffer = 8191;

std::string currentFolder() {
    std::vector<char> buffer(kResolveBuffer + 1);
    if (!getcwd(buffer.data(), buffer.size())) return {};
    return buffer.data();
}

// The lexical absolute form: the file need not exist and links are not followed, as the
// full path names of the original's file system were formed.
std::string absoluteForm(const std::string& path) {
    std::string joined;
    if (!path.empty() && path[0] == '/') {
        joined = path;
    } else {
        const std::string here = currentFolder();
        if (here.empty()) return {};
        joined = here + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes the end position, so a final empty part is handled like any other and
    // start then passes the size. "/a/./b/../c" collects a, drops ".", adds b, removes it at "..",
    // and adds c, giving "/a/c". A ".." at the root has nothing to remove and is ignored.
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    // A trailing separator names a folder; keep it so that the file part stays empty.
    const bool folderOnly = joined.back() == '/' || path == "." || path == ".." ||
                            (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) ||
                            (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
    // With no parts left the path is the root itself, which needs its slash.
    if (result.empty() || folderOnly) result += "/";
    return result;
}

void copyText(char* target, size_t capacity, const std::string& text) {
    std::snprintf(target, capacity, "%s", text.c_str());
}

}  // namespace

CFilePath::CFilePath() = default;

CFilePath::CFilePath(const char* path) { SetPath(path); }

CFilePath::CFilePath(const void* address) {
    const std::string module = platform::modulePath(address);
    SetPath(module.c_str());
}

void CFilePath::Clear() {
    m_path[0] = m_drive[0] = m_folder[0] = m_baseName[0] = m_extension[0] = '\0';
    m_fullPath[0] = m_folderWithDrive[0] = m_fileName[0] = '\0';
    m_fullPathLength = 0;
}

void CFilePath::SetPath(const char* path) {
    Clear();
    if (!path || !*path) return;
    std::string text(path);
    // Stored settings may still name files the original's way.
    if (text.find('\\') != std::string::npos) text = platform::nativePath(text);

    const std::string full = absoluteForm(text);
    if (full.empty() || full.size() > kResolveBuffer) return;
    // Set before the limit check, so a path whose absolute form has 300 characters still reports
    // 300 while its parts stay empty.
    m_fullPathLength = static_cast<int32_t>(full.size());
    // Both are checked because ".." parts can make the given text longer than its absolute form.
    if (full.size() >= kMaxPath || text.size() >= kMaxPath) return;

    copyText(m_path, sizeof m_path, text);
    copyText(m_fullPath, sizeof m_fullPath, full);

    const size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
    // Searching the file part alone keeps a dot in a folder name from counting: "v1.2/readme" has
    // no extension. The last dot decides, so "run.tar.gz" gives "run.tar" and ".gz", and
    // ".profile" gives an empty base name.
    const size_t dot = file.rfind('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);

    copyText(m_folder, sizeof m_folder, folder);
    copyText(m_baseName, sizeof m_baseName, base);
    copyText(m_extension, sizeof m_extension, extension);
    std::snprintf(m_folderWithDrive, sizeof m_folderWithDrive, "%s%s", m_drive, m_folder);
    std::snprintf(m_fileName, sizeof m_fileName, "%s%s", m_baseName, m_extension);
}

const char* CFilePath::GetFolder() const {
    return m_folderWithDrive[0] ? m_folderWithDrive : nullptr;
}

const char* CFilePath::GetExtension() const {
    // A name ending in a dot stores just ".", so the result is an empty text, not null.
    return m_extension[0] ? m_extension + 1 : nullptr;
}

bool CFilePath::IsExtension(const char* text) const {
    const char* extension = GetExtension();
    if (!extension) return false;
    if (!text) return true;
    return strcasecmp(extension, text) == 0;
}

const char* CFilePath::GetFullPath() const { return m_fullPath[0] ? m_fullPath : nullptr; }
