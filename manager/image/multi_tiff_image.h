#pragma once
// One page of a multi-page composition TIFF at a time, shown through a page image (8 bits per
// sample: CLeadImage, 16: CTiff16Image), with the composite values of that page.
#include <memory>

#include "manager/image/composite_tiff.h"
#include "manager/image/tiff16_image.h"

namespace manager {

class CMultiTiffImage : public CImage {
public:
    CMultiTiffImage() = default;
    ~CMultiTiffImage() override;

    int GetWidth() const override { return page_ ? page_->GetWidth() : 0; }
    int GetHeight() const override { return page_ ? page_->GetHeight() : 0; }
    int GetBitsPerPixel() const override { return page_ ? page_->GetBitsPerPixel() : 0; }
    int GetBytesPerLine() const override { return page_ ? page_->GetBytesPerLine() : 0; }
    int GetViewPerspective() const override { return page_ ? page_->GetViewPerspective() : -1; }
    int GetColorMode() override { return page_ ? page_->GetColorMode() : 0; }
    int GetImageKind() const override { return kImageKindMultiTiff; }
    bool CreateFromDib(const BITMAPINFOHEADER* header, uint8_t* bits) override;
    bool Load(const std::string& path) override { return LoadPage(path, 0); }
    bool PasteFromClipboard() override { return false; }
    void Free() override { FreePage(); }
    using CImage::Save;
    bool Save(const std::string& path, int format, int bitsPerPixel, int quality,
              const transfer::tagEXIFINFO*) override {
        return WritePage(path, format, bitsPerPixel, quality, currentPage_, false);
    }
    bool Draw(QPainter* painter, const RECT* s, const RECT* sc, const RECT* d, const RECT* dc) override {
        return page_ && page_->Draw(painter, s, sc, d, dc);
    }
    bool ToGrayscale() override { return page_ && page_->ToGrayscale(); }
    bool ToIndexColor() override { return page_ && page_->ToIndexColor(); }
    bool ToRGB() override { return page_ && page_->ToRGB(); }
    bool CopyToClipboard(const RECT* rect) override { return page_ && page_->CopyToClipboard(rect); }
    bool PasteImage(int x, int y, CImage* source) override { return page_ && page_->PasteImage(x, y, source); }
    bool FillRect(const RECT* rect, COLORREF color) override { return page_ && page_->FillRect(rect, color); }
    CImage* CopyArea(const RECT* rect) override { return page_ ? page_->CopyArea(rect) : nullptr; }
    bool ConvertRect(RECT* rect) override { return page_ && page_->ConvertRect(rect); }
    tagPIXELVALUE GetPixelValue(int x, int y) override { return page_ ? page_->GetPixelValue(x, y) : tagPIXELVALUE{}; }
    bool GetRow(int row, uint8_t* buffer) override { return page_ && page_->GetRow(row, buffer); }
    uint8_t* GetRowPointer(int row) override { return page_ ? page_->GetRowPointer(row) : nullptr; }
    uint8_t* LockBits() override { return page_ ? page_->LockBits() : nullptr; }
    void UnlockBits() override { if (page_) page_->UnlockBits(); }
    bool Resize(int w, int h, int method) override { return page_ && page_->Resize(w, h, method); }
    bool IsResizeMethodSupported(int method) const override { return page_ && page_->IsResizeMethodSupported(method); }
    int GetXResolution() const override { return page_ ? page_->GetXResolution() : 0; }
    int GetYResolution() const override { return page_ ? page_->GetYResolution() : 0; }
    void SetXResolution(int dpi) override { if (page_) page_->SetXResolution(dpi); }
    void SetYResolution(int dpi) override { if (page_) page_->SetYResolution(dpi); }
    void SetSignificantBits(int) override {}

    bool LoadPage(const std::string& path, int page);
    bool GoToPage(int page) { return LoadPage(path_, page); }
    // Writes the page image as page `page`: with append, as a new file for page 0 or after the
    // file's pages; without, in place of that page. The whole file is written beside the old one
    // and renamed over it.
    bool WritePage(const std::string& path, int format, int bitsPerPixel, int quality, int page, bool append);
    bool ReadCompositeTags(const std::string& path, int page);

    bool GetCompositeColor(COLORREF& color) const;
    void SetCompositeColor(COLORREF color);
    bool GetCompositeIntensity(int32_t& intensity) const;
    bool GetCompositePosition(int32_t& x, int32_t& y) const;
    bool GetCompositeMode(uint16_t& mode) const;

    CImage* GetPageImage() const { return page_; }
    // Lends an image as the page image (not owned; set back to null afterwards).
    void SetPageImage(CImage* image);
    int GetCurrentPage() const { return currentPage_; }
    int GetLastPage() const { return lastPage_; }
    const std::string& LastError() const { return lastError_; }

    // The composition tool sets these directly.
    CompositeValues composite;

private:
    void FreePage();
    bool MakePage(TiffPage& out);

    CImage* page_ = nullptr;
    bool ownsPage_ = false;
    int currentPage_ = 0;
    int lastPage_ = 0;
    std::string lastError_;
};

int CountTiffPages(const std::string& path);

}  // namespace manager
