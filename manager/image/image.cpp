/*
 * Holds what the image classes share: rectangle intersection, the file name and channel count, and
 * buffer allocation. Allocation failures go through one process-wide reporter, which is atomic so
 * it can be installed while another thread reports.
 */
#include "manager/image/image.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace manager {

namespace {
std::atomic<CImage::MessageReporter> g_reporter{nullptr};
}

bool IntersectRect(RECT& out, const RECT& a, const RECT& b) {
    // Built in a local first, so `out` may be the same object as `a` or `b`.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.IsEmpty()) {
        out = RECT{};
        return false;
    }
    out = r;
    return true;
}

std::string CImage::GetFileName() const {
    if (path_.empty()) return {};
    const size_t slash = path_.find_last_of("/\\");
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

int CImage::GetChannelCount() {
    switch (GetColorMode()) {
    case kColorModeGrey: case kColorModeIndex: return 1;
    case kColorModeRgb: return 3;
    default: return 0;
    }
}

void CImage::SetMessageReporter(MessageReporter reporter) { g_reporter.store(reporter); }

void CImage::ReportOutOfMemory() {
    if (auto reporter = g_reporter.load()) reporter(kOutOfMemoryStringId);
}

uint8_t* CImage::AllocateBuffer(uint64_t count) {
    if (count > 0xFFFFFFFFull) {
        ReportOutOfMemory();
        return nullptr;
    }
    // A count of zero still allocates one byte. The caller releases the array with delete[].
    uint8_t* buffer = new (std::nothrow) uint8_t[count == 0 ? 1 : count];
    if (!buffer) ReportOutOfMemory();
    return buffer;
}

uint32_t HeaderRowBytes(const BITMAPINFOHEADER& header) { return Bitmap::RowBytes(header.biWidth, header.biBitCount); }

}  // namespace manager
