/*
 * Keeps one page of a multi-page TIFF file as an image, together with the composite values stored
 * beside it. A page arrives through CreateFromDib or LoadPage, or as a lent image, and 8-bit and
 * 16-bit data go to different image classes behind the same pointer. Saving turns the page into a
 * TiffPage, reads the pages already in the file, swaps or appends the one and writes the whole
 * file anew. The composite getters and setters work on the copy in memory, which reaches a file
 * through WritePage.
 */
#include "manager/image/multi_tiff_image.h"

#include <cstring>

#include "manager/image/file_formats.h"
#include "manager/image/save_support.h"
#include "manager/image/tiff_memory.h"
#include "manager/image/pixel_order.h"

namespace manager {

namespace {


}  // namespace

CMultiTiffImage::~CMultiTiffImage() { FreePage(); }

// Deletes the page only when it is owned; a lent one is just forgotten. Clearing the pointer makes
// a second call do nothing.
void CMultiTiffImage::FreePage() {
    if (ownsPage_) delete page_;
    page_ = nullptr;
    ownsPage_ = false;
}

// Ownership stays with the caller, who has to keep the image alive while it is set here. The image
// must not be the page already owned, since that one is deleted first.
void CMultiTiffImage::SetPageImage(CImage* image) {
    if (ownsPage_) {
        // A lent image replaces ours only for a while; keep ours from leaking.
        delete page_;
    }
    page_ = image;
    ownsPage_ = false;
}

bool CMultiTiffImage::CreateFromDib(const BITMAPINFOHEADER* header, uint8_t* bits) {
    // The old page goes first, so a failed call leaves no page at all.
    FreePage();
    if (!header) return false;
    std::unique_ptr<CImage> image;
    if (header->biBitCount == 16 || header->biBitCount > 47) image = std::make_unique<CTiff16Image>();
    else image = std::make_unique<CLeadImage>();
    if (!image->CreateFromDib(header, bits)) return false;
    page_ = image.release();
    ownsPage_ = true;
    return true;
}

bool CMultiTiffImage::LoadPage(const std::string& path, int pageIndex) {
    TiffHandle tiff(OpenCompositeTiff(path, "r"));
    if (!tiff) {
        lastError_ = "TIFF: the file cannot be opened";
        return false;
    }
    // The upper limit keeps the cast from wrapping to another page where tdir_t is 16 bits wide.
    if (pageIndex < 0 || pageIndex > 65535 || !TIFFSetDirectory(tiff.get(), tdir_t(pageIndex))) {
        lastError_ = "TIFF: the file has no page " + std::to_string(pageIndex);
        return false;
    }
    TiffPage page;
    if (!ReadTiffPage(tiff.get(), page, lastError_)) return false;
    tiff.reset();

    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = int32_t(page.width);
    header.biHeight = -int32_t(page.height);
    header.biPlanes = 1;
    header.biBitCount = uint16_t(page.bitsPerSample * page.samplesPerPixel);
    header.biXPelsPerMeter = page.xResolution >= 1 && page.xResolution < 1e6f ? int32_t(page.xResolution) : 0;
    header.biYPelsPerMeter = page.yResolution >= 1 && page.yResolution < 1e6f ? int32_t(page.yResolution) : 0;
    const size_t tiffRow = page.RowBytes();
    size_t rowSize = tiffRow;
    // 8-bit rows are padded to 4 bytes as a DIB requires, so 5 RGB pixels take 16 bytes instead of
    // 15; 16-bit rows stay packed.
    if (page.bitsPerSample == 8) rowSize = (rowSize + 3) / 4 * 4;
    header.biSizeImage = uint32_t(rowSize * page.height);
    std::unique_ptr<uint8_t[]> buffer(AllocateBuffer(uint64_t(rowSize) * page.height));
    if (!buffer) return false;
    std::memset(buffer.get(), 0, rowSize * page.height);
    for (uint32_t y = 0; y < page.height; ++y) {
        uint8_t* dst = buffer.get() + rowSize * y;
        std::memcpy(dst, page.rows.data() + tiffRow * y, tiffRow);
        // TIFF keeps red first, a 24-bit DIB blue first. 16-bit colour is left in red, green, blue
        // order.
        if (page.bitsPerSample == 8 && page.samplesPerPixel == 3)
            SwapRedBlue24(dst, dst, page.width);
    }
    // Left until the new page is decoded, so a file or page that cannot be read leaves the present
    // one in place.
    FreePage();
    std::unique_ptr<CImage> image;
    if (page.bitsPerSample == 8) image = std::make_unique<CLeadImage>();
    else image = std::make_unique<CTiff16Image>();
    if (!image->CreateFromDib(&header, buffer.get())) {
        lastError_ = "the page image cannot be built";
        return false;
    }
    // On success the image keeps the buffer, so it must not be freed here; on the failure path
    // above the smart pointer still frees it.
    buffer.release();
    page_ = image.release();
    ownsPage_ = true;
    composite = page.composite;
    currentPage_ = pageIndex;
    lastPage_ = CountTiffPages(path);
    SetPathName(path);
    page_->SetPathName(path);
    return true;
}

bool CMultiTiffImage::MakePage(TiffPage& out) {
    const bool sixteen = page_->GetImageKind() == kImageKind16;
    const int bps = sixteen ? 16 : 8;
    const bool rgb = page_->GetColorMode() == kColorModeRgb;
    out.width = uint32_t(page_->GetWidth());
    out.height = uint32_t(page_->GetHeight());
    out.bitsPerSample = uint16_t(bps);
    out.samplesPerPixel = uint16_t(rgb ? 3 : 1);
    out.photometric = rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    out.xResolution = float(page_->GetXResolution());
    out.yResolution = float(page_->GetYResolution());
    out.composite = composite;
    // An 8-bit page that is neither grey nor 24-bit is written as its grey or RGB form.
    std::unique_ptr<CImage> converted;
    CImage* source = page_;
    // The conversion works on a copy, so saving does not alter the page held here.
    if (!sixteen && page_->GetBitsPerPixel() != (rgb ? 24 : 8)) {
        converted.reset(page_->CopyArea(nullptr));
        if (!converted) return false;
        auto* lead = static_cast<CLeadImage*>(converted.get());
        if (!(rgb ? lead->ConvertTo24Bit() : (lead->GetBitsPerPixel() == 8 || lead->ToGrayscale()))) return false;
        if (!rgb && lead->GetBitsPerPixel() != 8) return false;
        source = converted.get();
    }
    const size_t rowBytes = out.RowBytes();
    out.rows.assign(rowBytes * out.height, 0);
    std::vector<uint8_t> row(size_t(std::max(source->GetBytesPerLine(), 0)) + 4);
    for (uint32_t y = 0; y < out.height; ++y) {
        if (!source->GetRow(int(y), row.data())) return false;
        uint8_t* dst = out.rows.data() + rowBytes * y;
        std::memcpy(dst, row.data(), rowBytes);
        if (rgb && !sixteen)
            SwapRedBlue24(dst, dst, out.width);
        if (!sixteen && !rgb) {
            // Grey through the palette, whatever order it has.
            auto* lead = static_cast<CLeadImage*>(source);
            // The page is declared as 0 = black, so a stored index serves as brightness only with
            // a grey palette. Otherwise the red part of the palette colour is written: an index
            // whose colour is white becomes 255.
            const Bitmap& bitmap = lead->GetBitmap();
            if (!bitmap.HasGreyPalette())
                for (uint32_t x = 0; x < out.width; ++x)
                    dst[x] = RedOf(bitmap.ColorAt(bitmap.StoredIndex(int32_t(y)), int32_t(x)));
        }
    }
    return true;
}

bool CMultiTiffImage::WritePage(const std::string& path, int format, int bitsPerPixel, int, int pageIndex, bool append) {
    if (format != kFormatTiff || !page_ || pageIndex < 0) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    // Uncompressed size plus a margin of 2048 bytes, in 64 bits: 1000 x 800 at 24 bits needs
    // 2,400,000 + 2048 = 2,402,048.
    const uint64_t needed = uint64_t(page_->GetHeight()) * uint64_t(page_->GetWidth()) *
                                uint64_t(std::max(bitsPerPixel, 0)) / 8 + 2048;
    if (!HasRoomAtLeast(FreeBytesForPath(path), ExistingFileSize(path), needed)) {
        SetSaveError(kSaveErrorDiskFull, path);
        return false;
    }
    TiffPage page;
    if (!MakePage(page)) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    std::vector<TiffPage> existing;
    // Appending page 0 starts the file over: pages already there are not read and so are not
    // carried into the new file. A later append adds at the end, whatever the index.
    const bool fresh = append && pageIndex == 0;
    if (!fresh && !ReadAllTiffPages(path, existing, lastError_)) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    if (!append && size_t(pageIndex) >= existing.size()) {
        lastError_ = "the file has no page " + std::to_string(pageIndex);
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    std::vector<const TiffPage*> pages;
    // These point into existing and page, so neither may change until encoding is done. Just the
    // slot at pageIndex is swapped; the rest keep their order.
    for (size_t i = 0; i < existing.size(); ++i) pages.push_back(!append && i == size_t(pageIndex) ? &page : &existing[i]);
    if (append) pages.push_back(&page);
    std::vector<uint8_t> bytes;
    // The whole file is built in memory before the old one is replaced, so a failed encoding
    // leaves it as it was.
    if (!EncodeTiffPages(pages, bytes)) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    if (!WriteFileReplacing(path, bytes)) return false;
    if (append) ++lastPage_;
    return true;
}

bool CMultiTiffImage::ReadCompositeTags(const std::string& path, int pageIndex) {
    TiffHandle tiff(OpenCompositeTiff(path, "r"));
    if (!tiff || pageIndex < 0 || !TIFFSetDirectory(tiff.get(), tdir_t(pageIndex))) return false;
    ReadCompositeValues(tiff.get(), composite);
    return true;
}

bool CMultiTiffImage::GetCompositeColor(COLORREF& color) const {
    // One unset part makes the whole colour count as missing, and the caller's variable stays
    // unchanged.
    if (composite.color[0] == kUnset16 || composite.color[1] == kUnset16 || composite.color[2] == kUnset16) return false;
    color = RGBColor(uint8_t(composite.color[0]), uint8_t(composite.color[1]), uint8_t(composite.color[2]));
    return true;
}

void CMultiTiffImage::SetCompositeColor(COLORREF color) {
    composite.color[0] = RedOf(color);
    composite.color[1] = GreenOf(color);
    composite.color[2] = BlueOf(color);
}

bool CMultiTiffImage::GetCompositeIntensity(int32_t& intensity) const {
    if (composite.intensity == kUnset32) return false;
    intensity = composite.intensity;
    return true;
}

bool CMultiTiffImage::GetCompositePosition(int32_t& x, int32_t& y) const {
    if (composite.position[0] == kUnset32 || composite.position[1] == kUnset32) return false;
    x = composite.position[0];
    y = composite.position[1];
    return true;
}

bool CMultiTiffImage::GetCompositeMode(uint16_t& mode) const {
    if (composite.mode == kUnset16) return false;
    mode = composite.mode;
    return true;
}

}  // namespace manager
