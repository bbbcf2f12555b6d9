#pragma once
// The image model of the image manager: every image it shows, edits, composes or saves is held
// behind this interface. Rectangles are in picture coordinates (origin at the top-left pixel,
// right and bottom exclusive) unless an operation says otherwise.
#include <cstdint>
#include <memory>
#include <string>

#include "manager/image/bitmap.h"
#include "media/bmp_file.h"
#include "transfer/exif_info.h"

class QPainter;

namespace manager {

using BITMAPINFOHEADER = media::BITMAPINFOHEADER;

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// Intersection of two rectangles; false when they do not meet.
bool IntersectRect(RECT& out, const RECT& a, const RECT& b);

struct tagPIXELVALUE {
    int32_t bitsPerChannel = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
};

enum ImageKind { kImageKindLead = 0, kImageKind16 = 1, kImageKindMultiTiff = 2 };
enum ColorMode { kColorModeGrey = 1, kColorModeIndex = 2, kColorModeRgb = 3 };
enum ViewPerspective { kTopDown = 1, kBottomUp = 4 };

inline constexpr uint32_t kOutOfMemoryStringId = 61452;

class CImage {
public:
    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    virtual ~CImage() = default;

    virtual std::string GetPathName() const { return path_; }
    virtual std::string GetFileName() const;
    // The whole path: cutting a longer one to the old 259-character limit would name another file.
    virtual void SetPathName(const std::string& path) { path_ = path; }
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetBitsPerPixel() const = 0;
    virtual int GetBytesPerLine() const = 0;
    virtual int GetViewPerspective() const = 0;
    virtual int GetColorMode() = 0;
    virtual int GetImageKind() const = 0;
    // Takes `bits` (allocated with new[]) on success; without bits makes a white image.
    virtual bool CreateFromDib(const BITMAPINFOHEADER* header, uint8_t* bits) = 0;
    virtual bool Load(const std::string& path) = 0;
    virtual bool PasteFromClipboard() = 0;
    virtual void Free() = 0;
    // Writes the image; `exif` is the EXIF information for this one save (EXIF formats only).
    virtual bool Save(const std::string& path, int format, int bitsPerPixel, int quality,
                      const transfer::tagEXIFINFO* exif) = 0;
    bool Save(const std::string& path, int format, int bitsPerPixel, int quality) {
        return Save(path, format, bitsPerPixel, quality, nullptr);
    }
    virtual bool Draw(QPainter* painter, const RECT* source, const RECT* sourceClip, const RECT* destination,
                      const RECT* destinationClip) = 0;
    virtual bool ToGrayscale() = 0;
    virtual bool ToIndexColor() = 0;
    virtual bool ToRGB() = 0;
    virtual bool CopyToClipboard(const RECT* rect) = 0;
    virtual bool PasteImage(int x, int y, CImage* source) = 0;
    virtual bool FillRect(const RECT* rect, COLORREF color) = 0;
    virtual CImage* CopyArea(const RECT* rect) = 0;
    virtual bool ConvertRect(RECT* rect) = 0;
    virtual tagPIXELVALUE GetPixelValue(int x, int y) = 0;
    virtual bool GetRow(int row, uint8_t* buffer) = 0;
    virtual uint8_t* GetRowPointer(int row) = 0;
    virtual int GetChannelCount();
    virtual uint8_t* LockBits() = 0;
    virtual void UnlockBits() = 0;
    virtual bool Resize(int width, int height, int method) = 0;
    virtual bool IsResizeMethodSupported(int method) const = 0;
    virtual int GetXResolution() const = 0;
    virtual int GetYResolution() const = 0;
    virtual void SetXResolution(int dpi) = 0;
    virtual void SetYResolution(int dpi) = 0;
    virtual void SetSignificantBits(int bits) = 0;

    // Shows "Insufficient memory space..." through the installed reporter.
    static void ReportOutOfMemory();
    // A new byte array of `count` bytes, or null (after ReportOutOfMemory) when it does not fit
    // in 32 bits or cannot be had.
    static uint8_t* AllocateBuffer(uint64_t count);

    // Where out-of-memory and other messages go (the application shows a box; tests count).
    using MessageReporter = void (*)(uint32_t stringId);
    static void SetMessageReporter(MessageReporter reporter);

protected:
    std::string path_;
};

// Bytes of one padded row of a header's image, as the bitmap code stores it.
uint32_t HeaderRowBytes(const BITMAPINFOHEADER& header);

}  // namespace manager
