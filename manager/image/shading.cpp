/*
 * Evens out uneven lighting in 8- and 16-bit pictures of one or three channels. The gains come
 * either from a quadratic surface fitted to block means of a picture, or from a reference picture
 * that is greyed, resampled and smoothed. Both corrections check their buffers, map the
 * destination's columns and rows onto the source region, and let Correct work row by row, while
 * Output decides whether rows go straight to the destination or through a temporary picture. One
 * progress state runs through each job, and a callback that answers zero ends it. A negative
 * height means that the rows are stored in reverse, which is handled by an upright copy or by
 * turning the row index round.
 */
#include "manager/image/shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "manager/image/shading_kernels.h"

namespace {

// Widened before the sign changes, because the lowest int32_t has no positive counterpart in 32
// bits.
int64_t Rows(const IMAGE_BUFFER& b) { return b.height < 0 ? -int64_t(b.height) : b.height; }

// 16-bit rows are taken as tightly packed and their bytesPerLine is not used: 100 pixels of 3
// channels are 600 bytes. 8-bit rows use the stated line length, which may include padding.
size_t LineBytes(const IMAGE_BUFFER& b) {
    return b.bytesPerChannel == 2 ? size_t(b.width) * size_t(b.channels) * 2 : size_t(b.bytesPerLine);
}

// Besides the shape, this checks that all rows fit the buffer. A bufferBytes of 0 means that the
// size is unknown, and that test is skipped. Destinations go through the same checks.
bool SourceOk(const IMAGE_BUFFER* b) {
    return b && b->pixels && b->height != 0 && b->width > 0 && (b->bytesPerChannel == 1 || b->bytesPerChannel == 2) &&
           (b->channels == 1 || b->channels == 3) && b->bytesPerLine > 0 &&
           (b->bytesPerChannel == 2 || uint64_t(b->bytesPerLine) >= uint64_t(b->width) * b->channels) &&
           (b->bufferBytes == 0 || uint64_t(Rows(*b)) * LineBytes(*b) <= b->bufferBytes);
}

// A buffer of negative height as a positive-height copy; the caller's rows stay as they were.
struct Upright {
    // Points either at the caller's pixels or into `copy`, so it must not be used after this
    // object or the caller's buffer is gone.
    IMAGE_BUFFER buffer{};
    std::vector<uint8_t> copy;
    bool Make(const IMAGE_BUFFER& b) {
        buffer = b;
        if (b.height > 0) return true;
        const size_t line = LineBytes(b);
        try {
            copy.resize(line * size_t(Rows(b)));
        } catch (const std::bad_alloc&) {
            return false;
        }
        FlipRowsCopy(int32_t(line), int32_t(Rows(b)), copy.data(), b.pixels);
        buffer.pixels = copy.data();
        buffer.height = int32_t(Rows(b));
        buffer.bufferBytes = copy.size();
        return true;
    }
};

// Row y as stored, counted from the start of the buffer whatever the sign of the height. For
// picture order the buffer has to be upright; PictureRow handles both orders.
template <typename T>
const T* RowOf(const IMAGE_BUFFER& b, int64_t y) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(b.pixels) + size_t(y) * LineBytes(b));
}

// The two pictures may differ in size but not in channels or depth. The region must lie wholly
// inside the source, which is what keeps the later row and column lookups in range; a region of
// negative height is refused by the last test.
bool CorrectionChecks(const IMAGE_BUFFER* destination, const IMAGE_BUFFER* source, const IMAGE_RECT* region) {
    if (!region || !SourceOk(source) || !IsValidImageBuffer(destination) || !SourceOk(destination)) return false;
    if (destination->channels != source->channels || destination->bytesPerChannel != source->bytesPerChannel) return false;
    const int64_t height = region->height < 0 ? -int64_t(region->height) : region->height;
    return region->x >= 0 && region->y >= 0 && int64_t(region->x) + region->width <= source->width &&
           int64_t(region->y) + height <= Rows(*source) && region->width > 0 && region->height > 0;
}

// Writes the corrected picture (positive rows) into the destination, whatever its row order.
void CopyOut(const IMAGE_BUFFER& dst, const std::vector<uint8_t>& temp, size_t tempLine) {
    const int64_t rows = Rows(dst);
    // Only pixel bytes are copied, so the padding at the end of the destination's lines keeps its
    // contents.
    const size_t used = size_t(dst.width) * dst.channels * dst.bytesPerChannel;
    for (int64_t y = 0; y < rows; ++y) {
        const int64_t stored = dst.height > 0 ? y : rows - 1 - y;
        std::memcpy(static_cast<uint8_t*>(dst.pixels) + size_t(stored) * LineBytes(dst), temp.data() + size_t(y) * tempLine, used);
    }
}

// Picture row y of a buffer of either row order (a negative height stores row y at |height| - 1 - y).
template <typename T>
T* PictureRow(const IMAGE_BUFFER& b, int64_t y) {
    const int64_t stored = b.height > 0 ? y : Rows(b) - 1 - y;
    return reinterpret_cast<T*>(static_cast<uint8_t*>(b.pixels) + size_t(stored) * LineBytes(b));
}

// Compares the two half-open byte ranges: buffers that merely touch do not overlap.
bool Overlap(const IMAGE_BUFFER& a, const IMAGE_BUFFER& b) {
    const auto* a0 = static_cast<const uint8_t*>(a.pixels);
    const auto* b0 = static_cast<const uint8_t*>(b.pixels);
    return a0 < b0 + size_t(Rows(b)) * LineBytes(b) && b0 < a0 + size_t(Rows(a)) * LineBytes(a);
}

// This pair of overloads lets the Correct template reach the kernel for its sample type.
void ApplyGains(uint8_t* d, const uint8_t* s, const double* gains, size_t pixels, int channels) {
    manager::shading::ApplyGains8(d, s, gains, pixels, channels);
}
void ApplyGains(uint16_t* d, const uint16_t* s, const double* gains, size_t pixels, int channels) {
    manager::shading::ApplyGains16(d, s, gains, pixels, channels);
}

// The source columns of the destination's columns, worked out once for every row.
struct Columns {
    std::vector<int64_t> x;   // source column of each destination column
    std::vector<double> at;   // the same as doubles, for the surface
    bool oneToOne = false;    // x[k] = region.x + k: the source row is used as it stands
};

// Nearest-column scaling without blending. With region.x = 10, a region 200 wide and a destination
// 100 wide, sx is 2 and column 3 reads source column 16. A region narrower than the destination
// repeats columns.
Columns ColumnsOf(const IMAGE_RECT& region, int32_t width) {
    Columns columns;
    const double sx = double(region.width) / width;
    columns.oneToOne = sx == 1;
    columns.x.resize(size_t(width));
    columns.at.resize(size_t(width));
    for (int32_t k = 0; k < width; ++k) {
        columns.x[size_t(k)] = region.x + int64_t(double(k) * sx);
        columns.at[size_t(k)] = double(columns.x[size_t(k)]);
    }
    return columns;
}

// Where the corrected rows go: straight into the destination when nothing can cancel the work
// half way and the destination shares no memory with the source; else into a temporary picture
// that Finish() copies in, so that a cancel leaves the destination untouched.
struct Output {
    // Held by reference, so the caller's buffer description must outlive this object.
    const IMAGE_BUFFER& dst;
    bool direct;
    size_t tempLine = 0;
    std::vector<uint8_t> temp;

    Output(const IMAGE_BUFFER& destination, const IMAGE_BUFFER& source, const SHADING_PROGRESS_STATE& progress)
        : dst(destination), direct(!progress.callback && !Overlap(destination, source)) {}
    // Must succeed before Row() or Finish() is used, since both rely on tempLine and temp when the
    // output is not direct.
    bool Prepare() {
        if (direct) return true;
        tempLine = dst.bytesPerChannel == 1 ? size_t(dst.bytesPerLine) : size_t(dst.width) * dst.channels * 2;
        try {
            temp.assign(tempLine * size_t(Rows(dst)), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    template <typename T>
    T* Row(int64_t j) {
        return direct ? PictureRow<T>(dst, j) : reinterpret_cast<T*>(temp.data() + size_t(j) * tempLine);
    }
    void Finish() {
        if (!direct) CopyOut(dst, temp, tempLine);
    }
};

// One pass of gains over the destination: `rowGains(y, gains)` fills the gains of source row y at
// the destination's columns.
template <typename T, typename RowGains>
bool Correct(Output& output, const IMAGE_BUFFER& src, const IMAGE_RECT& region, const Columns& columns,
             RowGains rowGains, SHADING_PROGRESS_STATE* progress, bool rowProgress, int32_t* nextPercent) {
    const IMAGE_BUFFER& dst = output.dst;
    const int64_t rows = Rows(dst);
    const int channels = dst.channels;
    const size_t width = size_t(dst.width);
    std::vector<double> gains(width);
    // Holds the picked source pixels of one row side by side, so that the kernel sees consecutive
    // pixels; left empty when the columns match one to one.
    std::vector<T> gathered(columns.oneToOne ? 0 : width * size_t(channels));
    if (!output.Prepare()) return false;
    const double sy = double(region.height) / double(rows);
    for (int64_t j = 0; j < rows; ++j) {
        // Rows are scaled like columns: a region of 50 rows for 100 destination rows gives sy =
        // 0.5, and rows 6 and 7 both read region row 3.
        const int64_t y = region.y + int64_t(double(j) * sy);
        const T* s = PictureRow<const T>(src, y);
        if (columns.oneToOne) {
            s += size_t(region.x) * size_t(channels);
        } else {
            for (size_t k = 0; k < width; ++k)
                std::memcpy(&gathered[k * size_t(channels)], s + size_t(columns.x[k]) * size_t(channels), sizeof(T) * size_t(channels));
            s = gathered.data();
        }
        // The gains are asked for by source row, not destination row, because surface and
        // reference plane are both laid out in source coordinates.
        rowGains(y, gains.data());
        ApplyGains(output.Row<T>(j), s, gains.data(), width, channels);
        // There are two ways of counting. By row, the percentage follows the finished share up to
        // 99. Otherwise every 50th row takes the next percent up to 98: starting from 46, rows 0,
        // 50 and 100 report 46, 47 and 48. `nextPercent` is read only in the second way and may be
        // null in the first.
        if (rowProgress) {
            if (!ReportProgress(progress, int32_t(double(j + 1) / double(rows) * 99))) return false;
        } else if (j % 50 == 0 && *nextPercent <= 98) {
            if (!ReportProgress(progress, (*nextPercent)++)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

// Returns 0 only when the callback asks to stop; without a callback the work simply goes on.
// Skipped percentages are filled in, so after 1 a report of 42 calls back with 2, 3 and so on up
// to 42. A stop resets `last` to -1.
int ReportProgress(SHADING_PROGRESS_STATE* state, int32_t percent) {
    if (!state || !state->callback) return 1;
    if (percent == state->last) return 1;
    // Progress never goes back: a lower percent than the last is not reported (0 starts again).
    if (percent != 0 && percent < state->last) return 1;
    const int32_t from = (percent == 0 || percent == state->last + 1) ? percent : state->last + 1;
    for (int32_t p = from; p <= percent; ++p) {
        if (!state->callback(state->user, p, 0)) {
            state->last = -1;
            return 0;
        }
    }
    state->last = percent;
    return 1;
}

double ShadingSurfaceAt(const SHADING_SURFACE* s, double x, double y) {
    return s->c[0] + s->c[1] * x + s->c[2] * y + s->c[3] * x * y + s->c[4] * x * x + s->c[5] * y * y;
}

// An exchange sort whose cost grows with the square of the count, meant for short filter windows
// such as the 9 values of a 3 by 3 one.
void SortAscending16(uint16_t* values, int32_t count) {
    for (int32_t i = 0; i + 1 < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            if (values[j] < values[i]) std::swap(values[i], values[j]);
}

// Gaussian elimination with row pivoting on private copies of the inputs. Returns 0 for bad sizes,
// for a matrix that is not exactly symmetric and for one that is nearly singular; in the last case
// the solution is left all zero. `solution` must not share memory with the inputs, as it is zeroed
// before they are copied.
int SolveSymmetricSystem(const double* matrix, int32_t rows, int32_t columns, const double* rhs, int32_t rhsCount,
                         double* solution) {
    if (!matrix || !rhs || !solution || rows <= 0 || rows != columns || rhsCount != rows) return 0;
    const int n = rows;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (matrix[i * n + j] != matrix[j * n + i]) return 0;
    std::fill(solution, solution + n, 0.0);
    std::vector<double> a(matrix, matrix + size_t(n) * n), b(rhs, rhs + n);
    std::vector<int> index(static_cast<size_t>(n));
    // Rows are exchanged through this table and stay where they are in `a` and `b`; index[k] names
    // the row that serves as pivot row k.
    for (int i = 0; i < n; ++i) index[size_t(i)] = i;
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[size_t(index[size_t(i)]) * n + k]) > std::fabs(a[size_t(index[size_t(pivot)]) * n + k])) pivot = i;
        std::swap(index[size_t(k)], index[size_t(pivot)]);
        const int pr = index[size_t(k)];
        // What is left of the pivot row, summed as absolute values. Nearly nothing means that this
        // equation depends on the earlier ones, and dividing by its pivot would blow up the
        // result.
        double remaining = 0;
        for (int j = k; j < n; ++j) remaining += std::fabs(a[size_t(pr) * n + j]);
        if (remaining < 1e-5 || a[size_t(pr) * n + k] == 0) return 0;
        for (int i = k + 1; i < n; ++i) {
            const int r = index[size_t(i)];
            const double factor = a[size_t(r) * n + k] / a[size_t(pr) * n + k];
            for (int j = k; j < n; ++j) a[size_t(r) * n + j] -= factor * a[size_t(pr) * n + j];
            b[size_t(r)] -= factor * b[size_t(pr)];
        }
    }
    // Back substitution from the last unknown, which stands alone in its row, up to the first;
    // each step uses the solutions already found below it.
    for (int k = n - 1; k >= 0; --k) {
        const int r = index[size_t(k)];
        double sum = b[size_t(r)];
        for (int j = k + 1; j < n; ++j) sum -= a[size_t(r) * n + j] * solution[j];
        solution[k] = sum / a[size_t(r) * n + k];
    }
    return 1;
}

// Least squares through the normal equations: `m` sums the products of the basis terms and `rhs`
// their products with the values. Too few points, or points in a poor layout such as all on one
// line, make the system singular, and the surface then stays all zero with a result of 0.
int FitQuadraticSurface(SHADING_SURFACE* surface, const double* xs, const double* ys, const double* values, int32_t n) {
    if (!surface) return 0;
    std::fill(surface->c, surface->c + 6, 0.0);
    double m[36] = {}, rhs[6] = {};
    for (int32_t i = 0; i < n; ++i) {
        const double x = xs[i], y = ys[i];
        const double basis[6] = {1, x, y, x * x, x * y, y * y};
        for (int r = 0; r < 6; ++r) {
            // Entries (r, c) and (c, r) add up the same products in the same order, so they come
            // out identical and pass the solver's exact symmetry test.
            for (int c = 0; c < 6; ++c) m[r * 6 + c] += basis[r] * basis[c];
            rhs[r] += basis[r] * values[i];
        }
    }
    double solution[6];
    if (!SolveSymmetricSystem(m, 6, 6, rhs, 6, solution)) return 0;
    // The basis has x * x before x * y, while the surface keeps x * y in c[3] and x * x in c[4],
    // hence the crossed indices 4 and 3.
    surface->c[0] = solution[0];
    surface->c[1] = solution[1];
    surface->c[2] = solution[2];
    surface->c[3] = solution[4];
    surface->c[4] = solution[3];
    surface->c[5] = solution[5];
    return 1;
}

}  // extern "C"

namespace {

template <typename T>
double BlockMean(const T* plane, int32_t w, int32_t h, int32_t x, int32_t y, int32_t bw, int32_t bh) {
    // Only pixels inside the plane count: small planes would otherwise reach past its edge.
    double sum = 0;
    // The block reaches half its size to either side, ends included: bw = 10 covers 11 columns and
    // bw = 0 just one. The mean is rounded to the nearest whole number, so 2.5 becomes 3.
    int64_t count = 0;
    for (int32_t r = std::max(0, y - bh / 2); r <= std::min(h - 1, y + bh / 2); ++r)
        for (int32_t c = std::max(0, x - bw / 2); c <= std::min(w - 1, x + bw / 2); ++c) {
            sum += plane[size_t(r) * size_t(w) + size_t(c)];
            ++count;
        }
    return count ? std::floor(sum / double(count) + 0.5) : 0;
}

template <typename T>
int FitSurface(SHADING_SURFACE* surface, const T* plane, int32_t w, int32_t h) {
    if (!surface || !plane || w <= 0 || h <= 0) return 0;
    // Samples a grid of 6 by 6 blocks, inset by one block size. For w = 370, bw is 10 and the step
    // (370 - 20) / 5 = 70, which puts the centres at 10, 80, 150, 220, 290 and 360.
    const int32_t bw = w / 37, bh = h / 37;
    double xs[36], ys[36], values[36];
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
            const int i = 6 * r + c;
            // Planes under 37 pixels a side have one-pixel blocks, and their last grid column or
            // row would fall just outside: keep every point on the plane.
            const int32_t x = std::min(w - 1, bw + r * ((w - 2 * bw) / 5));
            const int32_t y = std::min(h - 1, bh + c * ((h - 2 * bh) / 5));
            xs[i] = x;
            ys[i] = y;
            values[i] = BlockMean(plane, w, h, x, y, bw, bh);
        }
    FitQuadraticSurface(surface, xs, ys, values, 36);
    // The fit can dip below zero between or beyond its sample points, so every pixel is evaluated.
    // A lowest value of -5 raises the constant term by 6 and makes the lowest value 1; a minimum
    // of zero or more changes nothing.
    double minimum = ShadingSurfaceAt(surface, 0, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) minimum = std::min(minimum, ShadingSurfaceAt(surface, x, y));
    if (minimum < 0) surface->c[0] += std::fabs(minimum) + 1;
    return 1;
}

}  // namespace

extern "C" {

// Templates cannot have C linkage, so these entry points fix the sample type for callers and pass
// on to the templates above.
double BlockMean8(const uint8_t* plane, int32_t w, int32_t h, int32_t x, int32_t y, int32_t bw, int32_t bh) {
    return BlockMean(plane, w, h, x, y, bw, bh);
}
double BlockMean16(const uint16_t* plane, int32_t w, int32_t h, int32_t x, int32_t y, int32_t bw, int32_t bh) {
    return BlockMean(plane, w, h, x, y, bw, bh);
}
int FitShadingSurface8(SHADING_SURFACE* s, const uint8_t* plane, int32_t w, int32_t h) { return FitSurface(s, plane, w, h); }
int FitShadingSurface16(SHADING_SURFACE* s, const uint16_t* plane, int32_t w, int32_t h) { return FitSurface(s, plane, w, h); }

// Resamples to w by h by taking the nearest earlier pixel: a source 2000 wide and a plane 1000
// wide read column 6 for column 3. Colours are averaged with equal weights, and 8-bit samples keep
// their 0 to 255 range. Rows are read as stored, so pass an upright buffer when the plane must be
// in picture order.
int MakeGrayPlane16(const IMAGE_BUFFER* source, uint16_t* plane, int32_t w, int32_t h) {
    if (!SourceOk(source) || !plane || w <= 0 || h <= 0) return 0;
    const IMAGE_BUFFER& s = *source;
    const int64_t rows = Rows(s);
    for (int32_t i = 0; i < h; ++i) {
        const int64_t y = int64_t(double(i) * double(rows) / h);
        for (int32_t j = 0; j < w; ++j) {
            const int64_t x = int64_t(double(j) * double(s.width) / w);
            uint32_t v;
            if (s.bytesPerChannel == 1) {
                const uint8_t* p = RowOf<uint8_t>(s, y) + x * s.channels;
                v = s.channels == 3 ? (uint32_t(p[0]) + p[1] + p[2]) / 3 : p[0];
            } else {
                const uint16_t* p = RowOf<uint16_t>(s, y) + x * s.channels;
                v = s.channels == 3 ? (uint32_t(p[0]) + p[1] + p[2]) / 3 : p[0];
            }
            plane[size_t(i) * size_t(w) + size_t(j)] = uint16_t(v);
        }
    }
    return 1;
}

// `dst` must be a different plane from `src`, because neighbours are still read after a pixel is
// written. An even size reaches one pixel further than its number, 4 covering 5 columns, which is
// why the window is allocated with one extra each way.
int MedianFilterPlane(uint16_t* dst, const uint16_t* src, int32_t w, int32_t h, int32_t ww, int32_t wh) {
    if (!dst || !src || w <= 0 || h <= 0 || ww < 0 || wh < 0 || ww > 63 || wh > 63) return 0;
    std::vector<uint16_t> window(static_cast<size_t>(ww + 1) * static_cast<size_t>(wh + 1));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t count = 0;
            for (int32_t r = std::max(0, y - wh / 2); r <= std::min(h - 1, y + wh / 2); ++r)
                for (int32_t c = std::max(0, x - ww / 2); c <= std::min(w - 1, x + ww / 2); ++c)
                    window[size_t(count++)] = src[size_t(r) * size_t(w) + size_t(c)];
            SortAscending16(window.data(), count);
            // At the borders the window shrinks. Nine values give index 4, the true middle; the
            // four of a corner give index 1, the lower of the two middle ones.
            dst[size_t(y) * size_t(w) + size_t(x)] = window[size_t((count - 1) / 2)];
        }
    return 1;
}

// Like the median, this needs separate planes and shrinks its window at the borders; the mean is
// rounded down. With both sizes 0 it reports success without writing `dst`.
int MeanFilterPlane(uint16_t* dst, const uint16_t* src, int32_t w, int32_t h, int32_t ww, int32_t wh) {
    if (!dst || !src || w <= 0 || h <= 0) return 0;
    if (ww == 0 && wh == 0) return 1;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint64_t sum = 0, count = 0;
            for (int32_t r = std::max(0, y - wh / 2); r <= std::min(h - 1, y + wh / 2); ++r)
                for (int32_t c = std::max(0, x - ww / 2); c <= std::min(w - 1, x + ww / 2); ++c) {
                    sum += src[size_t(r) * size_t(w) + size_t(c)];
                    ++count;
                }
            dst[size_t(y) * size_t(w) + size_t(x)] = uint16_t(sum / count);
        }
    return 1;
}

int ComputeShadingSurface(SHADING_SURFACE* surface, double* secondResult, const IMAGE_BUFFER* source,
                          SHADING_PROGRESS callback, void* user) {
    if (!surface) return 0;
    SHADING_PROGRESS_STATE progress{-1, callback, user};
    // The first call goes straight to the callback, before the source is checked, so even an
    // unusable source is preceded by a report of 0.
    if (callback && !callback(user, 0, 0)) return 0;
    progress.last = 0;
    if (!SourceOk(source)) return 0;
    // The surface has y = 0 at the top of the picture, so reversed rows must be turned before the
    // plane is filled.
    Upright upright;
    if (!upright.Make(*source)) return 0;
    const IMAGE_BUFFER& s = upright.buffer;
    const int32_t w = s.width, h = s.height;
    std::vector<uint8_t> plane8;
    std::vector<uint16_t> plane16;
    try {
        if (s.bytesPerChannel == 1) plane8.resize(size_t(w) * size_t(h));
        else plane16.resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (s.bytesPerChannel == 1) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* p = RowOf<uint8_t>(s, y);
            for (int32_t x = 0; x < w; ++x)
                plane8[size_t(y) * size_t(w) + size_t(x)] =
                    s.channels == 3 ? uint8_t((uint32_t(p[3 * x]) + p[3 * x + 1] + p[3 * x + 2]) / 3) : p[x];
        }
    } else {
        // With the plane as large as the source, every sample maps to itself and only the
        // averaging of channels remains.
        MakeGrayPlane16(&s, plane16.data(), w, h);
    }
    if (!ReportProgress(&progress, 75)) return 0;
    if (s.bytesPerChannel == 1) FitShadingSurface8(surface, plane8.data(), w, h);
    else FitShadingSurface16(surface, plane16.data(), w, h);
    // A stop while 76 to 100 are reported returns 0 although the surface has already been written.
    if (!ReportProgress(&progress, 100)) return 0;
    if (secondResult) *secondResult = 0;
    // A second run from 0 to 100 after the work is done. The surface is complete by now, so a zero
    // answer ends only the run and the result is still 1.
    if (callback)
        for (int32_t p = 0; p <= 100; ++p)
            if (!callback(user, p, 0)) break;
    return 1;
}

int CorrectShadingBySurface(const IMAGE_BUFFER* destination, const IMAGE_BUFFER* source, const IMAGE_RECT* region,
                            const SHADING_SURFACE* surface, SHADING_PROGRESS callback, void* user) {
    if (!surface || !CorrectionChecks(destination, source, region)) return 0;
    SHADING_PROGRESS_STATE progress{-1, callback, user};
    if (!ReportProgress(&progress, 0)) return 0;
    // The surface's value at the middle of the whole source, not of the region, so different
    // regions of one picture are corrected to the same level.
    const double centre = ShadingSurfaceAt(surface, source->width / 2, Rows(*source) / 2);
    const double* c = surface->c;
    const Columns columns = ColumnsOf(*region, destination->width);
    // s(x, y) = (c0 + c2 y + c5 y^2) + (c1 + c3 y) x + c4 x^2, the row's terms worked out once.
    const auto rowGains = [&](int64_t y, double* gains) {
        const double a = c[0] + c[2] * double(y) + c[5] * double(y) * double(y);
        const double b = c[1] + c[3] * double(y);
        manager::shading::SurfaceGains(gains, columns.at.data(), columns.at.size(), a, b, c[4], centre);
    };
    Output output(*destination, *source, progress);
    const bool ok = destination->bytesPerChannel == 1
                        ? Correct<uint8_t>(output, *source, *region, columns, rowGains, &progress, true, nullptr)
                        : Correct<uint16_t>(output, *source, *region, columns, rowGains, &progress, true, nullptr);
    if (!ok) return 0;
    output.Finish();
    // The destination is already written, so the answer to this last report is ignored.
    ReportProgress(&progress, 100);
    return 1;
}

// The reference may have another size than the source: it is resampled to the source's size, so
// one plane row and column can be looked up directly for each source pixel.
int CorrectShadingByReference(const IMAGE_BUFFER* destination, const IMAGE_BUFFER* source,
                              const IMAGE_BUFFER* reference, const IMAGE_RECT* region, SHADING_PROGRESS callback,
                              void* user) {
    if (!CorrectionChecks(destination, source, region) || !IsValidImageBuffer(reference) || !SourceOk(reference)) return 0;
    Upright ref;
    if (!ref.Make(*reference)) return 0;
    SHADING_PROGRESS_STATE progress{-1, callback, user};
    if (!ReportProgress(&progress, 0)) return 0;
    const int32_t w = source->width, h = int32_t(Rows(*source));
    std::vector<uint16_t> plane, filtered;
    try {
        plane.resize(size_t(w) * size_t(h));
        filtered.resize(plane.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    MakeGrayPlane16(&ref.buffer, plane.data(), w, h);
    if (!ReportProgress(&progress, 1)) return 0;
    // The median takes out single specks before the mean smooths what is left. The two planes swap
    // roles, so the finished result is back in `plane`.
    MedianFilterPlane(filtered.data(), plane.data(), w, h, 3, 3);
    if (!ReportProgress(&progress, 42)) return 0;
    MeanFilterPlane(plane.data(), filtered.data(), w, h, 3, 3);
    if (!ReportProgress(&progress, 44)) return 0;
    // The middle of the plane; a one-row plane would otherwise index past its end.
    const size_t middle = std::min(size_t((int64_t(h) + 1) * w / 2), plane.size() - 1);
    const double referenceValue = plane[middle];
    if (!ReportProgress(&progress, 45)) return 0;
    int32_t next = 46;
    const Columns columns = ColumnsOf(*region, destination->width);
    const auto rowGains = [&](int64_t y, double* gains) {
        const uint16_t* row = plane.data() + size_t(y) * size_t(w);
        for (size_t k = 0; k < columns.x.size(); ++k) {
            const uint16_t t = row[columns.x[k]];
            // Where the plane reads 160 against 200 in the middle the ratio is 1.25; a zero would
            // divide by zero and counts as 1.
            gains[k] = (t == 0 ? 1.0 : referenceValue / t) * manager::shading::kGainHair;
        }
    };
    Output output(*destination, *source, progress);
    const bool ok = destination->bytesPerChannel == 1
                        ? Correct<uint8_t>(output, *source, *region, columns, rowGains, &progress, false, &next)
                        : Correct<uint16_t>(output, *source, *region, columns, rowGains, &progress, false, &next);
    // 99 is reported before Finish(), the last point where a stop still leaves the destination
    // untouched.
    if (!ok || !ReportProgress(&progress, 99)) return 0;
    output.Finish();
    ReportProgress(&progress, 100);
    return 1;
}

}  // extern "C"
