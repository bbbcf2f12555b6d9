// The image classes on 5 MP pictures (2592 x 1944) against the bare codec calls on the same
// files in the same run, and the level, shading and composition routines (one thread each)
// against cv::LUT or memcpy. Names read "<topic>/<ours|bare|opencv|memcpy>" so that ratios pair
// up; every figure carries the whole process's processor time beside the wall time. The memcpy
// yardsticks copy between the routine's own source and destination, so both meet the same cache
// state (5 MP frames: from memory, warm in no cache).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bare_codecs.h"
#include "bench/bench_files.h"
#include "bench/support/run_order.h"
#include "manager/image/composition.h"
#include "manager/image/file_formats.h"
#include "manager/image/level_lut.h"
#include "manager/image/shading.h"
#include "manager/image/tiff16_image.h"

#if defined(ZEPH_BENCH_WITH_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

using namespace manager;

// One frame is 2592 x 1944 = 5,038,848 pixels: 15,116,544 bytes at 24 bits and 30,233,088 at 48. A
// 24-bit row takes 7776 bytes, a multiple of four, which is why the packed buffers below can stand
// in for bitmap rows. Other widths may need padding and would break that.
constexpr int kWidth = 2592, kHeight = 1944;

std::string Folder() { return benchfiles::ScratchFolder(); }

// Only registers; the body runs later, from RunSpecifiedBenchmarks, so whatever it captures by
// reference or names directly must outlive the registering function. The run order is marked
// before the loop and stays out of the timing. ClobberMemory makes the compiler treat stored
// results as used, so that a plain memcpy body is not dropped.
void Add(const std::string& name, std::function<void()> body) {
    benchmark::RegisterBenchmark(name.c_str(), [body = std::move(body)](benchmark::State& state) {
        zephbench::MarkRunOrder(state);
        for (auto _ : state) {
            body();
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

// A smooth picture with some noise, as a microscope gives them (JPEG sizes stay realistic).
std::unique_ptr<CLeadImage> Picture() {
    // The negative height marks the rows as top-down, so y = 0 in the loop below is the first row
    // in memory.
    BITMAPINFOHEADER header{40, kWidth, -kHeight, 1, 24, 0, 0, 0, 0, 0, 0};
    const uint32_t stride = Bitmap::RowBytes(kWidth, 24);
    auto* bits = new uint8_t[size_t(stride) * kHeight];
    // The fixed seed gives the same picture in each run, which keeps file sizes and codec work
    // comparable between runs.
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = bits + size_t(y) * stride + 3 * size_t(x);
            // One noise value from 0 to 8 is shared by the three channels of a pixel, so it
            // changes brightness more than colour.
            const int noise = int(rng() % 9);
            // The divisors keep the ramps below 256 at this picture size: 2591 / 11 + 8 = 243
            // here, 1943 / 8 + 8 = 250 and 4534 / 19 + 8 = 246 below. A larger picture would wrap
            // and put hard edges into the JPEG.
            p[0] = uint8_t((x / 11 + noise) & 0xFF);
            p[1] = uint8_t((y / 8 + noise) & 0xFF);
            p[2] = uint8_t(((x + y) / 19 + noise) & 0xFF);
        }
    auto image = std::make_unique<CLeadImage>();
    image->CreateFromDib(&header, bits);
    return image;
}

// The 48-bit counterpart of Picture(): three 16-bit samples per pixel, rows of 15,552 bytes
// without padding.
std::unique_ptr<CTiff16Image> Picture16() {
    BITMAPINFOHEADER header{40, kWidth, -kHeight, 1, 48, 0, 0, 0, 0, 0, 0};
    auto* bits = new uint8_t[size_t(kWidth) * kHeight * 6];
    auto* s = reinterpret_cast<uint16_t*>(bits);
    // The product is formed in size_t and bits 20 to 35 are kept, a repeatable pattern without a
    // generator. With a 64-bit size_t, sample 1 becomes 2531 and sample 2 becomes 5062; sample 26
    // gives 65,818, which the cast cuts to 282.
    for (size_t i = 0; i < size_t(kWidth) * kHeight * 3; ++i) s[i] = uint16_t(i * 2654435761u >> 20);
    auto image = std::make_unique<CTiff16Image>();
    image->CreateFromDib(&header, bits);
    return image;
}

// ---- bare codec calls ----

void BareJpegLoad(const std::string& path, std::vector<uint8_t>& pixels) {
    FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    // The error handler has to be in place before jpeg_create_decompress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Set between the two calls on purpose: jpeg_read_header fills in the default output format,
    // and jpeg_start_decompress fixes it. BGR is the byte order of the 24-bit bitmaps, so the
    // decoder delivers it without a second pass.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * 3;
    // The callers pass a fresh vector on each pass, so allocating and zero-filling it belongs to
    // the measured time.
    pixels.resize(stride * info.output_height);
    // The library advances output_scanline itself; the row address is taken from it before the
    // call, so each row lands in its own place.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
}

void BareTiffLoad(const std::string& path, std::vector<uint8_t>& pixels) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    // The scanline size comes from the file, so the same function reads 8-bit rows (7776 bytes)
    // and 16-bit rows (15,552 bytes).
    const size_t line = size_t(TIFFScanlineSize(tiff));
    pixels.resize(line * h);
    for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(tiff, pixels.data() + line * y, y, 0);
    TIFFClose(tiff);
}

void RegisterCodecs() {
    // The pictures and raw copies are static because the registered bodies name them without
    // capturing them and run after this function has returned. The path strings are locals and are
    // therefore captured by value.
    static std::shared_ptr<CLeadImage> picture = Picture();
    static std::shared_ptr<CTiff16Image> picture16 = Picture16();
    const std::string jpeg = Folder() + "/five.jpg", tiff8 = Folder() + "/five8.tif", tiff16 = Folder() + "/five16.tif";
    // The input files are written here, during registration, so they exist before a load benchmark
    // runs and both sides of a pair read the same file.
    picture->Save(jpeg, kFormatJpeg, 24, 0);
    picture->Save(tiff8, kFormatTiff, 24, 0);
    picture16->Save(tiff16, kFormatTiff, 48, 0);
    // The bare calls write the very same pixels (rows of 2592 x 3 bytes need no padding).
    static std::vector<uint8_t> raw8(picture->GetBitmap().Bits().begin(), picture->GetBitmap().Bits().end());
    static std::vector<uint8_t> raw16(picture16->LockBits(), picture16->LockBits() + size_t(kWidth) * kHeight * 6);

    // The image is built and destroyed inside the body, so its allocation and release count, as
    // the vector's do on the bare side.
    Add("jpeg_load/ours", [jpeg] { CLeadImage image; image.Load(jpeg); });
    Add("jpeg_load/bare", [jpeg] { std::vector<uint8_t> p; BareJpegLoad(jpeg, p); });
    Add("jpeg_save/ours", [] { picture->Save(Folder() + "/out.jpg", kFormatJpeg, 24, 0); });
    // Save above gets the quality value 0; JpegQualityOf turns the same 0 into the library's
    // quality, so both sides encode at one setting. Change the two together.
    Add("jpeg_save/bare", [] { benchcodecs::BareJpegSave(Folder() + "/bare.jpg", raw8, kWidth, kHeight, JpegQualityOf(0)); });
    Add("tiff8_load/ours", [tiff8] { CLeadImage image; image.Load(tiff8); });
    Add("tiff8_load/bare", [tiff8] { std::vector<uint8_t> p; BareTiffLoad(tiff8, p); });
    Add("tiff8_save/ours", [] { picture->Save(Folder() + "/out8.tif", kFormatTiff, 24, 0); });
    Add("tiff8_save/bare", [] { benchcodecs::BareTiffSave(Folder() + "/bare8.tif", raw8, kWidth, kHeight, 8); });
    Add("tiff16_load/ours", [tiff16] { CTiff16Image image; image.Load(tiff16); });
    Add("tiff16_load/bare", [tiff16] { std::vector<uint8_t> p; BareTiffLoad(tiff16, p); });
    Add("tiff16_save/ours", [] { picture16->Save(Folder() + "/out16.tif", kFormatTiff, 48, 0); });
    Add("tiff16_save/bare", [] { benchcodecs::BareTiffSave(Folder() + "/bare16.tif", raw16, kWidth, kHeight, 16); });
}

// Twelve samples are four pixels, or three 8-byte words: on a little-endian machine u holds r g b
// r, v holds g b r g and w holds b r g b, lowest bits first. Indices run up to 0xFFFF, so each
// table needs 65,536 entries. A remainder under twelve samples is skipped; the 15,116,544 samples
// used here divide evenly. The sums may wrap, since only their being used matters.
uint32_t SumOfLookUps(const std::vector<uint16_t>& samples, const LEVEL_LUT* lut) {
    const auto* r = static_cast<const uint16_t*>(lut->tables[1]);
    const auto* g = static_cast<const uint16_t*>(lut->tables[2]);
    const auto* b = static_cast<const uint16_t*>(lut->tables[3]);
    uint32_t x = 0, y = 0;
    for (size_t i = 0; i + 12 <= samples.size(); i += 12) {
        uint64_t u, v, w;
        // memcpy reads the word without breaking alignment or aliasing rules and compiles to a
        // single load.
        std::memcpy(&u, samples.data() + i, 8);
        std::memcpy(&v, samples.data() + i + 4, 8);
        std::memcpy(&w, samples.data() + i + 8, 8);
        x += r[u & 0xFFFF] + g[u >> 16 & 0xFFFF] + b[u >> 32 & 0xFFFF] + r[u >> 48] + g[v & 0xFFFF] + b[v >> 16 & 0xFFFF];
        y += r[v >> 32 & 0xFFFF] + g[v >> 48] + b[w & 0xFFFF] + r[w >> 16 & 0xFFFF] + g[w >> 32 & 0xFFFF] + b[w >> 48];
        asm volatile("" : "+r"(x), "+r"(y));  // plain loads: keeps the loop out of vector code
    }
    return x + y;
}

void RegisterRoutines() {
    const size_t pixels = size_t(kWidth) * kHeight;
    // Static for the same reason as the pictures. The buffer descriptions below keep raw pointers
    // into these vectors, so none may be resized after this. Several benchmarks share dst8 as
    // output, and none reads it as input.
    static std::vector<uint8_t> src8(pixels * 3), dst8(pixels * 3), src8b(pixels * 3);
    static std::vector<uint16_t> src16(pixels * 3), dst16(pixels * 3);
    std::mt19937 rng(3);
    for (auto& v : src8) v = uint8_t(rng());
    for (auto& v : src8b) v = uint8_t(rng());
    // 16-bit samples as a camera gives them: smooth, with a little noise.
    for (size_t i = 0; i < src16.size(); ++i) {
        // i / 3 is the pixel and i % 3 the channel. The largest value is 2591 * 9 + 1943 * 13 +
        // 10,000 + 63 = 58,641, so the ramp does not wrap at 65,536.
        const size_t x = (i / 3) % kWidth, y = (i / 3) / kWidth;
        src16[i] = uint16_t((x * 9 + y * 13 + (i % 3) * 5000 + rng() % 64) & 0xFFFF);
    }
    static LEVEL_LUT* lut8 = CreateLevelLut(3, 1);
    static LEVEL_LUT* lut16 = CreateLevelLut(3, 2);
    const LEVEL_PARAM params[4] = {{10, 240, 0.8, 0, 255}, {0, 255, 1.2, 0, 255}, {5, 250, 1, 0, 255}, {0, 200, 1, 0, 255}};
    // The tables must be built before the OpenCV table below is copied from them.
    BuildLevelLut(lut8, params);
    const LEVEL_PARAM params16[4] = {{10, 60000, 0.8, 0, 65535}, {0, 65535, 1.2, 0, 65535}, {5, 65000, 1, 0, 65535}, {0, 50000, 1, 0, 65535}};
    BuildLevelLut(lut16, params16);
    // Row steps and total sizes are in bytes, hence kWidth * 6 and size() * 2 for the 16-bit
    // buffers.
    static const IMAGE_BUFFER s8{src8.data(), kWidth, kHeight, 3, 1, kWidth * 3, src8.size()};
    static const IMAGE_BUFFER d8{dst8.data(), kWidth, kHeight, 3, 1, kWidth * 3, dst8.size()};
    static const IMAGE_BUFFER s16{src16.data(), kWidth, kHeight, 3, 2, kWidth * 6, src16.size() * 2};
    static const IMAGE_BUFFER d16{dst16.data(), kWidth, kHeight, 3, 2, kWidth * 6, dst16.size() * 2};
    // Used as both source and destination rectangle, so ApplyLutScaled maps pixels one to one and
    // compares fairly with a plain look-up.
    static const IMAGE_RECT whole{0, 0, kWidth, kHeight};
    Add("level8/ours", [] { ApplyLutScaled(&d8, &whole, &s8, &whole, lut8); });
#if defined(ZEPH_BENCH_WITH_OPENCV)
    // Holds cv::LUT to one thread, like the routine it is compared with.
    cv::setNumThreads(1);
    static cv::Mat table(1, 256, CV_8UC3);
    // Channel 0 of the 8-bit pixels takes tables[3] and channel 2 takes tables[1], so the table
    // order is reversed here.
    for (int v = 0; v < 256; ++v)
        table.at<cv::Vec3b>(0, v) = cv::Vec3b(static_cast<const uint8_t*>(lut8->tables[3])[v],
                                              static_cast<const uint8_t*>(lut8->tables[2])[v],
                                              static_cast<const uint8_t*>(lut8->tables[1])[v]);
    // Both matrices wrap the existing buffers without copying. As out already has the right size
    // and type, cv::LUT writes straight into dst8.
    static cv::Mat in(kHeight, kWidth, CV_8UC3, src8.data()), out(kHeight, kWidth, CV_8UC3, dst8.data());
    Add("level8/opencv", [] { cv::LUT(in, table, out); });
#endif
    Add("level16/ours", [] { ApplyLutScaled(&d16, &whole, &s16, &whole, lut16); });
    Add("level16/memcpy", [] { std::memcpy(dst16.data(), src16.data(), src16.size() * 2); });
    // The floor: only the table look-ups, one per sample, read as the routine reads them (four
    // pixels from three 8-byte words), summed so that none is optimised away; nothing stored.
    Add("level16/table_loads", [] { benchmark::DoNotOptimize(SumOfLookUps(src16, lut16)); });
    static const SHADING_SURFACE surface{{200, 0.01, 0.02, 1e-6, -2e-5, -3e-5}};
    Add("shading8/ours", [] { CorrectShadingBySurface(&d8, &s8, &whole, &surface, nullptr, nullptr); });
    static const IMAGE_BUFFER s8b{src8b.data(), kWidth, kHeight, 3, 1, kWidth * 3, src8b.size()};
    // Both rectangles cover the whole frame, so the two sources overlap at each pixel and the
    // blending work is at its fullest.
    Add("compose8x2/ours", [] {
        const IMAGE_BUFFER* sources[2] = {&s8, &s8b};
        const IMAGE_RECT rects[2] = {whole, whole};
        const int32_t intensities[2] = {100, 80};
        ComposeImages(&d8, nullptr, intensities, sources, rects, 2, COMPOSE_KEEP_COLORS);
    });
    // Each routine's yardstick under its own name: a memcpy of the 24-bit result, one thread.
    for (const char* topic : {"shading8", "compose8x2"})
        Add(std::string(topic) + "/memcpy", [] { std::memcpy(dst8.data(), src8.data(), src8.size()); });
}

}  // namespace

// Registration comes first and also does the set-up, so the pictures and files are made even when
// a filter then selects few benchmarks.
int main(int argc, char** argv) {
    RegisterCodecs();
    RegisterRoutines();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
