#pragma once
// The image of 1 to 8 and 24 bits per pixel, held in our own bitmap: every ordinary image file,
// 8- and 24-bit captures and pastes, pages of 8-bit multi-page files and the display image of a
// 16-bit image.
#include <QImage>
#include <memory>

#include "manager/image/image.h"

namespace manager {

class CLeadImage : public CImage {
public:
    CLeadImage();
    ~CLeadImage() override;

    int GetWidth() const override { return bitmap_.Width(); }
    int GetHeight() const override { return bitmap_.Height(); }
    int GetBitsPerPixel() const override { return bitmap_.BitsPerPixel(); }
    int GetBytesPerLine() const override { return int(bitmap_.Stride()); }
    int GetViewPerspective() const override;
    int GetColorMode() override;
    int GetImageKind() const override { return kImageKindLead; }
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
    bool ToIndexColor() override;
    bool ToRGB() override;
    bool CopyToClipboard(const RECT* rect) override;
    bool PasteImage(int x, int y, CImage* source) override;
    bool FillRect(const RECT* rect, COLORREF color) override;
    CImage* CopyArea(const RECT* rect) override;
    bool ConvertRect(RECT* rect) override;
    tagPIXELVALUE GetPixelValue(int x, int y) override;
    bool GetRow(int row, uint8_t* buffer) override;
    uint8_t* GetRowPointer(int row) override;
    uint8_t* LockBits() override;
    void UnlockBits() override;
    bool Resize(int width, int height, int method) override;
    bool IsResizeMethodSupported(int method) const override { return method >= 0 && method <= 2; }
    int GetXResolution() const override { return bitmap_.XResolution(); }
    int GetYResolution() const override { return bitmap_.YResolution(); }
    void SetXResolution(int dpi) override { bitmap_.SetResolution(dpi, bitmap_.YResolution()); }
    void SetYResolution(int dpi) override { bitmap_.SetResolution(bitmap_.XResolution(), dpi); }
    void SetSignificantBits(int) override {}

    bool ConvertTo24Bit();
    bool ConvertToPaletteOf(CLeadImage* other);
    // Scales to fit the box, keeping the aspect ratio; the box comes back as the new size.
    bool ResizeToFit(int& boxWidth, int& boxHeight, int method);
    bool IsGrayBitmap() const;
    const Bitmap& GetBitmap() const { return bitmap_; }
    // Takes a bitmap (a decoded file, a drawing) as this image's pixels.
    void AssignBitmap(Bitmap bitmap);

    // A painter that draws into the bitmap (annotations, thumbnails); ReleaseImageDC ends it and
    // takes what was drawn as the pixels, at the image's own depth. Null for an empty image.
    QPainter* GetImageDC();
    void ReleaseImageDC();

    // The last load or save problem in words, for logs and tests.
    const std::string& LastError() const { return lastError_; }

private:
    Bitmap bitmap_;
    int colorMode_ = 0;
    bool locked_ = false;
    std::string lastError_;
    QImage canvas_;
    std::unique_ptr<QPainter> painter_;
};

bool IsClipboardImageAvailable();

}  // namespace manager
