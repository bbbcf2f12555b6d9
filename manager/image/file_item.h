#pragma once
// One image or movie file as the image manager lists and opens it: its path, kind, size and
// pixel format, file-system times and attributes, type name and icon, and EXIF information.
#include <QDateTime>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "manager/image/file_formats.h"
#include "transfer/exif_info.h"

namespace manager {

class CExifInfo {
public:
    CExifInfo() : record_{} {}
    CExifInfo(const CExifInfo&) = default;
    CExifInfo& operator=(const CExifInfo&) = default;
    virtual ~CExifInfo() = default;

    // Reads the EXIF fields, and the maker note when the make is the suite's; false without
    // readable EXIF data.
    bool ReadExifInfo(const std::string& path);
    int IsCaptured() const { return captured_ ? 1 : 0; }
    void SetCaptured(bool captured) { captured_ = captured; }
    // The record handed to a save of an EXIF format.
    const transfer::tagEXIFINFO& Record() const { return record_; }
    transfer::tagEXIFINFO& Record() { return record_; }

private:
    transfer::tagEXIFINFO record_;
    bool captured_ = false;
};

// Reads what a file holds (format code, size, depth, pages). ".stk" files are refused; MPEG
// files go to the registered movie probe first.
bool ReadFileInfo(const std::string& path, ImageFileInfo& info);
bool IsMovieFile(const std::string& path);

// The movie side registers how MPEG-1 files are recognised (width, height on success).
using MpegProbe = std::function<bool(const std::string& path, int32_t& width, int32_t& height)>;
void SetMpegProbe(MpegProbe probe);

class CFileItem;

// One row of a file list as the list window shows it; CFileItem::FillListItem fills it.
struct FileListItem {
    enum Field : uint32_t { kFieldText = 0x1, kFieldImage = 0x2, kFieldParameter = 0x4 };
    static constexpr int kTextLimit = 260;  // bytes the text may take, its end included

    uint32_t mask = 0;  // the fields that are set
    int item = 0;       // the row
    int subItem = 0;    // the column
    std::string text;
    int textLimit = 0;
    int image = 0;                    // the row's picture in the list's image list
    CFileItem* parameter = nullptr;   // the entry the row stands for
};

class CFileItem {
public:
    CFileItem() = default;
    CFileItem(const CFileItem& other);
    CFileItem& operator=(const CFileItem&) = delete;
    virtual ~CFileItem() = default;

    // Takes `info` or reads it; false (nothing changed) when the file cannot be described.
    // With a list item, fills it as FillListItem does.
    bool Initialize(const std::string& path, const ImageFileInfo* info = nullptr, int imageIndex = 0,
                    FileListItem* listItem = nullptr);
    // The row of this entry: its file name (cut to the text limit on a character boundary) with
    // row and picture `imageIndex`.
    void FillListItem(int imageIndex, FileListItem& listItem);
    void SetPathName(const std::string& path);
    const std::string& GetPathName() const { return path_; }
    const std::string& GetFileName() const { return fileName_; }
    std::string GetFolderPath() const;

    int GetFormat() const { return info_.format; }
    void SetFormat(int code) { info_.format = code; }
    int GetWidth() const { return info_.width; }
    int GetHeight() const { return info_.height; }
    int GetBitsPerPixel() const { return info_.bitsPerPixel; }
    int GetColorOrder() const { return info_.colorOrder; }
    int GetPageCount() const { return info_.pageCount; }
    // Size on disk in 64 bits (movies pass 4 GB), read from the file system when still 0.
    uint64_t GetFileSize();
    uint64_t GetImageDataSize();

    QDateTime GetCreationTime();
    QDateTime GetLastWriteTime();
    QDateTime GetLastAccessTime();
    QString GetTypeName();
    QIcon GetIcon();

    // Always asks the file system; a failed read reports read-only.
    bool IsReadOnly() const;
    bool SetReadOnly(bool on);
    bool IsMovie() const { return IsMovieFile(path_); }

    CExifInfo* GetExifInfo();
    void SetExifInfo(const transfer::tagEXIFINFO& record);
    int IsThumbnailDone() const { return thumbnailDone_; }
    void SetThumbnailDone(int done) { thumbnailDone_ = done; }

private:
    void ReadTimes();

    std::string path_;
    std::string fileName_;
    QIcon icon_;
    QString typeName_;
    QDateTime creation_, lastWrite_, lastAccess_;
    bool timesRead_ = false;
    std::unique_ptr<CExifInfo> exif_;
    ImageFileInfo info_;
    int thumbnailDone_ = 0;
};

}  // namespace manager
