/*
 * Works out what an image or movie file holds and keeps that description with the entry a file
 * list shows. ReadFileInfo decides the format, and CFileItem::Initialize stores its answer or one
 * the caller already has. Size, times, type name, icon and EXIF data are fetched from the path on
 * first request and then kept in the item, while the read-only state is asked of the file system
 * at each call. The movie probe is shared by all items and guarded by a lock.
 */
#include "manager/image/file_item.h"

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "manager/image/exif_io.h"
#include "media/avi_reader.h"

namespace manager {

namespace {

std::mutex g_probeLock;
MpegProbe g_mpegProbe;

// Gives the last extension in lower case, dot included, or an empty string. A dot before the last
// separator belongs to a folder: in "/a.b/c" the dot is at 2 and the slash at 4, so there is no
// extension.
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// `text` cut to at most `bytes` bytes, never inside a character.
std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte dropped. While it is a continuation byte the cut moves back, so
    // "aé" (3 bytes) cut to 2 becomes "a".
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

bool CExifInfo::ReadExifInfo(const std::string& path) {
    std::string error;
    bool captured = false;
    // The captured flag changes only after a successful read, but record_ itself is handed to the
    // reader.
    if (!ReadExif(path, record_, captured, error)) return false;
    captured_ = captured;
    return true;
}

void SetMpegProbe(MpegProbe probe) {
    std::lock_guard<std::mutex> lock(g_probeLock);
    g_mpegProbe = std::move(probe);
}

bool ReadFileInfo(const std::string& path, ImageFileInfo& info) {
    const std::string ext = LowerExtension(path);
    if (ext == ".stk") return false;
    // Without a probe, or when it refuses the file, the general checks below still get their turn.
    if (ext == ".mpg" || ext == ".mpeg") {
        MpegProbe probe;
        {
            // The probe is copied under the lock and called outside it, so a slow one does not
            // hold up SetMpegProbe.
            std::lock_guard<std::mutex> lock(g_probeLock);
            probe = g_mpegProbe;
        }
        int32_t width = 0, height = 0;
        if (probe && probe(path, width, height)) {
            info = ImageFileInfo{};
            info.format = kFormatMpeg1;
            info.width = width;
            info.height = height;
            info.bitsPerPixel = 24;
            return true;
        }
    }
    std::string error;
    if (ProbeImageFile(path, info, error)) return true;
    media::AviReader avi;
    if (avi.open(path)) {
        info = ImageFileInfo{};
        info.format = kFormatAvi;
        info.width = avi.format().biWidth;
        // A negative height marks top-down rows; callers get the plain size.
        info.height = avi.format().biHeight < 0 ? -avi.format().biHeight : avi.format().biHeight;
        info.bitsPerPixel = avi.format().biBitCount;
        info.pageCount = int(std::min<uint32_t>(avi.frameCount(), INT32_MAX));
        return true;
    }
    return false;
}

bool IsMovieFile(const std::string& path) {
    ImageFileInfo info;
    return ReadFileInfo(path, info) && IsMovieFormat(info.format);
}

// The EXIF object is cloned, so editing it through one item leaves the other unchanged.
CFileItem::CFileItem(const CFileItem& other)
    : path_(other.path_),
      fileName_(other.fileName_),
      icon_(other.icon_),
      typeName_(other.typeName_),
      creation_(other.creation_),
      lastWrite_(other.lastWrite_),
      lastAccess_(other.lastAccess_),
      timesRead_(other.timesRead_),
      exif_(other.exif_ ? std::make_unique<CExifInfo>(*other.exif_) : nullptr),
      info_(other.info_),
      thumbnailDone_(other.thumbnailDone_) {}

bool CFileItem::Initialize(const std::string& path, const ImageFileInfo* info, int imageIndex,
                           FileListItem* listItem) {
    ImageFileInfo read;
    if (!info) {
        // Reads into a local, so a failure leaves the item as it was.
        if (!ReadFileInfo(path, read)) return false;
        info = &read;
    }
    info_ = *info;
    SetPathName(path);
    if (listItem) FillListItem(imageIndex, *listItem);
    return true;
}

void CFileItem::FillListItem(int imageIndex, FileListItem& listItem) {
    listItem.mask = FileListItem::kFieldText | FileListItem::kFieldImage | FileListItem::kFieldParameter;
    listItem.item = imageIndex;
    listItem.subItem = 0;
    listItem.textLimit = FileListItem::kTextLimit;
    listItem.text = CutUtf8(fileName_, FileListItem::kTextLimit - 1);
    listItem.image = imageIndex;
    // The row holds a plain pointer to this item, which must therefore outlive it.
    listItem.parameter = this;
}

void CFileItem::SetPathName(const std::string& path) {
    path_ = path;
    const size_t slash = path.find_last_of("/\\");
    fileName_ = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CFileItem::GetFolderPath() const {
    const size_t slash = path_.find_last_of("/\\");
    return slash == std::string::npos ? path_ : path_.substr(0, slash);
}

uint64_t CFileItem::GetFileSize() {
    // Zero stands for "not known yet", so an empty file or a failed stat is asked again next time.
    if (info_.sizeOnDisk == 0) {
        struct stat st;
        if (stat(path_.c_str(), &st) == 0) info_.sizeOnDisk = uint64_t(st.st_size);
    }
    return info_.sizeOnDisk;
}

uint64_t CFileItem::GetImageDataSize() { return info_.imageBytes ? info_.imageBytes : GetFileSize(); }

void CFileItem::ReadTimes() {
    if (timesRead_) return;
    const QFileInfo file(QString::fromStdString(path_));
    // timesRead_ stays false for a missing file, so a later call tries again.
    if (!file.exists()) return;
    // Not every file system records a birth time; the time of the last metadata change then stands
    // in.
    creation_ = file.birthTime().isValid() ? file.birthTime() : file.metadataChangeTime();
    lastWrite_ = file.lastModified();
    lastAccess_ = file.lastRead();
    timesRead_ = true;
}

QDateTime CFileItem::GetCreationTime() { ReadTimes(); return creation_; }
QDateTime CFileItem::GetLastWriteTime() { ReadTimes(); return lastWrite_; }
QDateTime CFileItem::GetLastAccessTime() { ReadTimes(); return lastAccess_; }

QString CFileItem::GetTypeName() {
    if (!typeName_.isEmpty()) return typeName_;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path_));
    // The default type says nothing about the file, so the name is built from the extension
    // instead: "a.xyz" gives "XYZ File".
    if (type.isValid() && !type.isDefault()) typeName_ = type.comment();
    if (typeName_.isEmpty()) {
        std::string ext = LowerExtension(path_);
        if (!ext.empty()) ext.erase(0, 1);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        typeName_ = QString::fromStdString(ext) + " File";
    }
    return typeName_;
}

QIcon CFileItem::GetIcon() {
    if (icon_.isNull()) {
        static std::mutex providerLock;
        std::lock_guard<std::mutex> lock(providerLock);
        QAbstractFileIconProvider provider;
        icon_ = provider.icon(QFileInfo(QString::fromStdString(path_)));
    }
    return icon_;
}

bool CFileItem::IsReadOnly() const {
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) return true;
    // A write bit for owner, group or others is enough to count as writable, whoever is asking.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool CFileItem::SetReadOnly(bool on) {
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) return false;
    // Setting clears all three write bits, clearing gives back only the owner's: 0664 becomes
    // 0444, then 0644.
    const mode_t mode = on ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
    return chmod(path_.c_str(), mode & 07777) == 0;
}

// The item keeps ownership of the result, and SetExifInfo replaces the object, which ends earlier
// pointers. A failed read is not remembered, so the next call reads the file again.
CExifInfo* CFileItem::GetExifInfo() {
    if (exif_) return exif_.get();
    if (path_.empty() || !IsExifFormat(info_.format)) return nullptr;
    auto exif = std::make_unique<CExifInfo>();
    if (!exif->ReadExifInfo(path_)) return nullptr;
    exif_ = std::move(exif);
    return exif_.get();
}

void CFileItem::SetExifInfo(const transfer::tagEXIFINFO& record) {
    exif_ = std::make_unique<CExifInfo>();
    exif_->Record() = record;
    exif_->SetCaptured(true);
}

}  // namespace manager
