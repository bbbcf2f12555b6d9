#pragma once
// The image of 16 bits per channel, grey (16 bits per pixel) or RGB (48), kept in its own sample
// buffer and shown through an 8-bit display image that follows every change.
#include <memory>

#include "manager/image/lead_image.h"

namespace manager {

// The clipboard form of 16-bit pictures: a 40-byte header and the unpadded rows.
inline constexpr const char* kBitmap16MimeType = "application/x-zephmanager-bitmap16";
inline constexpr const char* kBitmap16FormatName = "ZephManager Bitmap16";

class CTiff16Image : public CImage {
public:
    CTiff16Image() = default;
    ~CTiff16Image() override = default;

    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    int GetBitsPerPixel() const override { return samples_ ? (grey_ ? 16 : 48) : 0; }
    int GetBytesPerLine() const override { return GetBitsPerPixel() * width_ / 8; }
    int GetViewPerspective() const override { return topDown_ ? kTopDown : kBottomUp; }
    int GetColorMode() override { return samples_ ? (grey_ ? kColorModeGrey : kColorModeRgb) : 0; }
    int GetImageKind() const override { return kImageKind16; }
    bool CreateFromDib(const BITMAPINFOHEADER* header, uint8_t* bits) override;
    bool Load(const std::string& path) override;
    bool PasteFromClipboard() override;
    void Free() override;
    using CImage::Save;
    bool Save(const std::string& path, int format, int bitsPerPixel, int quality,
              const transfer::tagEXIFINFO* exif) override;
    bool Draw(QPainter* painter, const RECT* source, const RECT* sourceClip, const RECT* destination,
              const RECT* destinationClip) override;
    bool ToGrayscale() override;
    bool ToIndexColor() override { return false; }
    bool ToRGB() override;
    bool CopyToClipboard(const RECT* rect) override;
    bool PasteImage(int x, int y, CImage* source) override;
    bool FillRect(const RECT* rect, COLORREF color) override;
    CImage* CopyArea(const RECT* rect) override;
    bool ConvertRect(RECT* rect) override;
    tagPIXELVALUE GetPixelValue(int x, int y) override;
    bool GetRow(int row, uint8_t* buffer) override;
    uint8_t* GetRowPointer(int row) override;
    uint8_t* LockBits() override { return samples_.get(); }
    void UnlockBits() override {}
    bool Resize(int width, int height, int method) override;
    bool IsResizeMethodSupported(int method) const override { return method == 0; }
    int GetXResolution() const override { return xdpi_; }
    int GetYResolution() const override { return ydpi_; }
    void SetXResolution(int dpi) override { xdpi_ = dpi; }
    void SetYResolution(int dpi) override { ydpi_ = dpi; }
    void SetSignificantBits(int bits) override;
    int GetSignificantBits() const { return significantBits_; }

    bool CreateFrom8Bit(CLeadImage* image);
    // The display image, built here when a loaded picture has not been shown yet.
    CLeadImage* DetachDisplayImage() { return Display() ? display_.release() : nullptr; }
    void SetDisplayImage(CLeadImage* image) {
        displayPending_ = false;
        display_.reset(image);
    }
    CLeadImage* GetDisplayImage() const { return Display(); }
    bool StampMasked(int x, int y, CLeadImage* source, CLeadImage* mask);
    bool RebuildDisplayImage();
    // Rows of a stored-order rectangle into unpadded rows of `out`.
    void CopyRectRows(const RECT& stored, uint8_t* out) const;

    // Reads a clipboard block; false for a block whose sizes do not fit its length.
    bool CreateFromClipboardBlock(const uint8_t* block, size_t size);
    // The clipboard block of a rectangle (picture coordinates).
    std::vector<uint8_t> MakeClipboardBlock(const RECT* rect);

    const std::string& LastError() const { return lastError_; }

private:
    bool Adopt(int32_t width, int32_t height, bool topDown, bool grey, std::unique_ptr<uint8_t[]> samples);
    // The display image's pieces: a bitmap of the size and row order of the samples, one row of it
    // from one row of samples, and the finished bitmap put in place.
    bool CreateDisplayBitmap(Bitmap& bitmap, int32_t width, int32_t height, bool topDown, bool grey) const;
    void MakeDisplayRow(uint8_t* dst, const uint16_t* src, int32_t width, bool grey) const;
    void InstallDisplay(Bitmap&& bitmap) const;
    // The display image, first built from the samples when a load left it pending.
    CLeadImage* Display() const;
    bool BuildDisplay() const;
    uint16_t* StoredRow(int32_t row) const {
        return reinterpret_cast<uint16_t*>(samples_.get() + size_t(row) * size_t(GetBytesPerLine()));
    }
    int32_t StoredIndex(int32_t row) const { return topDown_ ? row : height_ - 1 - row; }

    std::unique_ptr<uint8_t[]> samples_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool topDown_ = true;
    bool grey_ = true;
    int32_t xdpi_ = 72;
    int32_t ydpi_ = 72;
    int significantBits_ = 16;
    // A load reads only the samples: the display image is made when something first needs it, so
    // that opening a picture costs no more than reading its file.
    mutable std::unique_ptr<CLeadImage> display_;
    mutable bool displayPending_ = false;
    std::string lastError_;
};

bool IsClipboard16Available();

}  // namespace manager
