#pragma once
// Splits a path into its parts and finds the folder of a loaded module, so that settings and
// helper files are found next to the library that uses them.
//
// Parts keep the classic fixed limits: a path whose absolute form has 260 characters or more
// is not split (every part stays empty) and only its length is kept. There are no drives here,
// so the drive part is always empty and the folder is the folder with drive.
#include <cstddef>
#include <cstdint>

class CFilePath {
public:
    static constexpr size_t kMaxPath = 260;

    CFilePath();
    explicit CFilePath(const char* path);
    // The file of the library or program that contains `address`.
    explicit CFilePath(const void* address);
    virtual ~CFilePath() = default;

    void SetPath(const char* path);

    // Folder (ending with '/'), or null when the path has none.
    const char* GetFolder() const;
    // Extension without its dot, or null when there is none.
    const char* GetExtension() const;
    // With a text: whether the extension equals it ignoring case. Without: whether there is one.
    bool IsExtension(const char* text = nullptr) const;
    const char* GetBaseName() const { return m_baseName; }
    const char* GetFileName() const { return m_fileName; }
    // The absolute form of the path, or null when it could not be formed.
    const char* GetFullPath() const;
    // Length of the absolute form; 0 when it could not be formed.
    int32_t GetFullPathLength() const { return m_fullPathLength; }

private:
    void Clear();

    char m_path[kMaxPath] = {};
    char m_drive[3] = {};
    char m_folder[256] = {};
    char m_baseName[256] = {};
    char m_extension[256] = {};   // with its dot
    char m_fullPath[kMaxPath] = {};
    char m_folderWithDrive[259] = {};
    char m_fileName[513] = {};
    int32_t m_fullPathLength = 0;
};
