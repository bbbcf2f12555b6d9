// Every image routine timed on full frames (1920 x 1080 and 2592 x 1944, and the tone tables at
// the largest live size, 1360 x 1024, and at the smallest frames they share out to worker
// threads): against OpenCV's counterpart on the same images where one exists, and against
// memcpy of the same bytes, timed in the same run, for the routines without one and for the tone
// tables. The tone tables and the exposure histogram share large frames out to the band workers:
// they are timed as they run, on one thread ("one_thread"), and beside the one-thread memcpy and
// the same copy shared out in the same bands ("memcpy_bands"), each with the whole process's
// processor time beside the wall time. Names read "<routine>/<ours|opencv|memcpy|...>/<size>" so
// that ratios pair up. The vector level the routines ran at is in the output's context (ZEPH_SIMD
// sets it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_main.h"
#include "bench/support/run_order.h"
#include "imaging/block_copies.h"
#include "imaging/cpu/band_workers.h"
#include "imaging/histogram.h"
#include "imaging/orient_in_place.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"
#include "imaging/tone_tables.h"

#if defined(ZEPH_BENCH_WITH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct Size {
    int32_t w, h;
    std::string name() const { return std::to_string(w) + "x" + std::to_string(h); }
    size_t pixels() const { return static_cast<size_t>(w) * static_cast<size_t>(h); }
};

const Size kSizes[] = {{1920, 1080}, {2592, 1944}};

template <class T>
std::vector<T> noise(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<T> v(count);
    for (auto& x : v) {
        x = static_cast<T>(rng());
    }
    return v;
}

// Registers one timed body; `bytes` is what one call writes, for the throughput column.
benchmark::internal::Benchmark* add(const std::string& name, size_t bytes, std::function<void()> body) {
    return benchmark::RegisterBenchmark(name.c_str(), [body = std::move(body), bytes](benchmark::State& state) {
        zephbench::MarkRunOrder(state);
        for (auto _ : state) {
            body();
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    })->Unit(benchmark::kMicrosecond);
}

// memcpy of the bytes a routine writes: the floor every routine without a counterpart is held to.
// It copies between the routine's own buffers, so that both meet the same cache state: the same
// bytes, warm to the same level (L3 for the tone-table frames, memory for the largest frames)
// after the first of many iterations. A routine working in place on `to` is held to a copy into
// it from a second buffer of the same size (`from` a twin made here when none is given).
template <class To, class From = std::vector<uint8_t>>
benchmark::internal::Benchmark* addMemcpy(const std::string& group, const Size& s, size_t bytes, std::shared_ptr<To> to,
               std::shared_ptr<From> from = nullptr) {
    if (!from) {
        from = std::make_shared<From>(noise<typename From::value_type>(bytes / sizeof(typename From::value_type) + 1, 99));
    }
    if (to->size() * sizeof(typename To::value_type) < bytes || from->size() * sizeof(typename From::value_type) < bytes) {
        std::abort();  // a yardstick must not copy more than its buffers hold
    }
    return add(group + "/memcpy/" + s.name(), bytes, [from, to, bytes] { std::memcpy(to->data(), from->data(), bytes); });
}

// For routines that share large frames out to worker threads (the tone tables) and their
// yardsticks: iterations by wall-clock time, and the processor time column the whole process's,
// so that it shows what the threads cost together.
void wallAndProcess(benchmark::internal::Benchmark* b) { b->UseRealTime()->MeasureProcessCPUTime(); }

void check(int result) {
    if (result != 1) {
        std::abort();  // a refused call would time nothing
    }
}

// ---- 32-bit colour frames ----

void register32(const Size& s) {
    const size_t n = s.pixels();
    const size_t bytes = n * 4;
    auto src = std::make_shared<std::vector<uint32_t>>(noise<uint32_t>(n, 1));
    auto dst = std::make_shared<std::vector<uint32_t>>(noise<uint32_t>(n, 2));
    const std::string sz = s.name();
    const int32_t w = s.w, h = s.h;

    const auto region = [=](const char* group, int32_t op) {
        add(std::string(group) + "/ours/" + sz, bytes, [=] {
            check(RegionOperation32(dst->data(), bytes, w, 0, 0, src->data(), bytes, w, 0, 0, w, h, op, 3));
        });
    };
    region("region_copy32", REGION_OP_COPY);
    region("region_add32", REGION_OP_ADD);
    region("region_subtract32", REGION_OP_SUBTRACT);
    region("region_average32", REGION_OP_AVERAGE);
    addMemcpy("region_average32", s, bytes, dst, src);
    region("region_running_mean32", REGION_OP_RUNNING_MEAN);
    addMemcpy("region_running_mean32", s, bytes, dst, src);

    // Doubling a quarter frame fills the whole frame.
    add("region_double32/ours/" + sz, bytes, [=] {
        check(RegionOperation32(dst->data(), bytes, w, 0, 0, src->data(), bytes, w, 0, 0, w / 2, h / 2, REGION_OP_DOUBLE, 0));
    });
    addMemcpy("region_double32", s, bytes, dst, src);

    auto lutR = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(256, 3));
    auto lutG = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(256, 4));
    auto lutB = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(256, 5));
    wallAndProcess(add("lut_rgb32/ours/" + sz, bytes, [=] {
        check(ApplyLUTRGB32(dst->data(), bytes, w, h, lutR->data(), lutG->data(), lutB->data()));
    }));
    wallAndProcess(addMemcpy("lut_rgb32", s, bytes, dst));

    const auto hist = [=](const char* group, int32_t step) {
        add(std::string(group) + "/ours/" + sz, bytes, [=] {
            std::array<uint32_t, 256> r{}, g{}, b{};
            int32_t pr = 0, pg = 0, pb = 0, first = 0, last = 0;
            check(HistogramRGB32(r.data(), &pr, g.data(), &pg, b.data(), &pb, &first, &last, w, h, 32,
                                 reinterpret_cast<const uint8_t*>(src->data()), bytes, step, step));
            benchmark::DoNotOptimize(r);
        });
    };
    hist("histogram_rgb32", 1);
    hist("histogram_rgb32_step2", 2);
    addMemcpy("histogram_rgb32_step2", s, bytes, dst, src);
    add("histogram_rgb32_region/ours/" + sz, bytes, [=] {
        std::array<uint32_t, 256> hh[3]{};
        int32_t f[3], l[3], p[3];
        check(HistogramRGB32InRegion(hh[0].data(), &f[0], &l[0], &p[0], hh[1].data(), &f[1], &l[1], &p[1], hh[2].data(),
                                     &f[2], &l[2], &p[2], w, h, 32, reinterpret_cast<const uint8_t*>(src->data()), bytes,
                                     0, 0, w, h, 1, 1));
        benchmark::DoNotOptimize(hh);
    });
    addMemcpy("histogram_rgb32_region", s, bytes, dst, src);

    const auto orientCopy = [=](const char* group, int (*fn)(int32_t, uint32_t*, size_t, const uint32_t*, size_t, int32_t)) {
        add(std::string(group) + "/ours/" + sz, bytes, [=] { check(fn(w, dst->data(), bytes, src->data(), bytes, h)); });
    };
    orientCopy("mirror_copy32", MirrorCopy32);
    orientCopy("flip_copy32", FlipCopy32);
    orientCopy("rotate180_copy32", Rotate180Copy32);

    const auto inPlace = [=](const char* group, int32_t code) {
        add(std::string(group) + "/ours/" + sz, bytes, [=] { check(OrientInPlace32(dst->data(), bytes, w, h, code)); });
    };
    inPlace("mirror_in_place32", IMAGE_ORIENT_MIRROR);
    inPlace("flip_in_place32", IMAGE_ORIENT_FLIP);
    inPlace("rotate180_in_place32", IMAGE_ORIENT_ROTATE180);

    // Live-view scaling: half size, and the display size.
    for (const Size target : {Size{s.w / 2, s.h / 2}, Size{1360, 1024}}) {
        const size_t outBytes = target.pixels() * 4;
        auto out = std::make_shared<std::vector<uint32_t>>(target.pixels());
        const std::string tag = sz + "_to_" + target.name();
        add("resize_orient32/ours/" + tag, outBytes, [=] {
            check(ResizeOrient32(out->data(), outBytes, target.w, target.h, src->data(), bytes, w, h, 0));
        });
        add("resize_orient32_rotate180/ours/" + tag, outBytes, [=] {
            check(ResizeOrient32(out->data(), outBytes, target.w, target.h, src->data(), bytes, w, h, 12));
        });
        add("resize_nearest_rgbx8/ours/" + tag, outBytes, [=] {
            const IMAGE_BUFFER d{out->data(), target.w, target.h, 4, 1, target.w * 4, outBytes};
            const IMAGE_BUFFER sb{src->data(), w, h, 4, 1, w * 4, bytes};
            check(ResizeNearest(&d, &sb));
        });
#if defined(ZEPH_BENCH_WITH_OPENCV)
        auto cvOut = std::make_shared<cv::Mat>(target.h, target.w, CV_8UC4);
        const cv::Mat cvIn(h, w, CV_8UC4, src->data());
        for (const char* group : {"resize_orient32", "resize_nearest_rgbx8"}) {
            add(std::string(group) + "/opencv/" + tag, outBytes,
                [=] { cv::resize(cvIn, *cvOut, cvOut->size(), 0, 0, cv::INTER_NEAREST); });
        }
        // One pass, like ours: every destination pixel fetched from its rotated source position
        // through a map made once.
        auto rotateMap = std::make_shared<cv::Mat>(target.h, target.w, CV_16SC2);
        for (int y = 0; y < target.h; ++y) {
            for (int x = 0; x < target.w; ++x) {
                const auto sx = static_cast<int16_t>(static_cast<int64_t>(target.w - 1 - x) * w / target.w);
                const auto sy = static_cast<int16_t>(static_cast<int64_t>(target.h - 1 - y) * h / target.h);
                rotateMap->at<cv::Vec2s>(y, x) = cv::Vec2s(sx, sy);
            }
        }
        add("resize_orient32_rotate180/opencv/" + tag, outBytes,
            [=] { cv::remap(cvIn, *cvOut, *rotateMap, cv::noArray(), cv::INTER_NEAREST); });
#endif
    }

    // Frame-data moves without a counterpart.
    add("copy_bytes64/ours/" + sz, bytes, [=] { check(CopyBytes64(dst->data(), src->data(), bytes)); });
    addMemcpy("copy_bytes64", s, bytes, dst, src);
    add("put_block32/ours/" + sz, bytes, [=] { check(PutBlock32(dst->data(), bytes, 0, 0, w, src->data(), bytes, w, h)); });
    addMemcpy("put_block32", s, bytes, dst, src);
    add("unpack12_to16/ours/" + sz, n * 2, [=] {
        check(Unpack12To16(reinterpret_cast<uint16_t*>(dst->data()), bytes, 0, 0, w, src->data(), bytes, w, h));
    });
    addMemcpy("unpack12_to16", s, n * 2, dst, src);
    auto grey = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(n, 6));
    add("expand_gray8_to_rgb32/ours/" + sz, bytes, [=] {
        check(ExpandGray8ToRGB32(dst->data(), bytes, grey->data(), n, w, h));
    });
    auto lut0 = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(1024, 7));
    wallAndProcess(add("lut30/ours/" + sz, bytes,
                       [=] { check(ApplyLUT30(dst->data(), bytes, w, h, lut0->data(), lut0->data(), lut0->data())); }));
    wallAndProcess(addMemcpy("lut30", s, bytes, dst));

    const size_t rgb24Bytes = static_cast<size_t>(Rgb24RowBytes(w)) * static_cast<size_t>(h);
    auto rgb24 = std::make_shared<std::vector<uint8_t>>(rgb24Bytes);
    const auto to24 = [=](const char* group, int32_t op) {
        add(std::string(group) + "/ours/" + sz, rgb24Bytes, [=] {
            check(RegionOperation32To24(rgb24->data(), rgb24Bytes, w, 0, 0, src->data(), bytes, w, 0, 0, w, h, op, 2));
        });
    };
    to24("region_copy32_to24", REGION_OP_COPY);
    to24("region_add32_to24", REGION_OP_ADD);
    addMemcpy("region_add32_to24", s, rgb24Bytes, rgb24, src);
    to24("region_gain32_to24", REGION_OP_GAIN);
    addMemcpy("region_gain32_to24", s, rgb24Bytes, rgb24, src);

    const size_t bytes48 = n * 6;
    auto rgb48 = std::make_shared<std::vector<uint16_t>>(n * 3);
    const auto to48 = [=](const char* group, int32_t op, int32_t shift, int32_t count) {
        add(std::string(group) + "/ours/" + sz, bytes48, [=] {
            check(RegionOperation30To48(rgb48->data(), bytes48, w, 0, 0, src->data(), bytes, w, 0, 0, w, h, op, shift, count));
        });
        addMemcpy(group, s, bytes48, rgb48);
    };
    to48("region_copy30_to48", REGION_OP_COPY, 6, 0);
    to48("region_add30_to48", REGION_OP_ADD, 6, 0);
    to48("region_running_mean_int30", REGION_OP_RUNNING_MEAN, 0, 3);
    to48("region_running_mean30", REGION_OP_RUNNING_MEAN_SHIFT, 6, 3);

#if defined(ZEPH_BENCH_WITH_OPENCV)
    const cv::Mat a(h, w, CV_8UC4, src->data());
    auto b = std::make_shared<cv::Mat>(h, w, CV_8UC4, dst->data());
    add("region_copy32/opencv/" + sz, bytes, [=] { a.copyTo(*b); });
    add("region_add32/opencv/" + sz, bytes, [=] { cv::add(*b, a, *b); });
    add("region_subtract32/opencv/" + sz, bytes, [=] { cv::subtract(*b, a, *b); });
    auto lut = std::make_shared<cv::Mat>(1, 256, CV_8UC4);
    for (int v = 0; v < 256; ++v) {
        lut->at<cv::Vec4b>(0, v) = cv::Vec4b((*lutB)[v], (*lutG)[v], (*lutR)[v], static_cast<uint8_t>(v));
    }
    wallAndProcess(add("lut_rgb32/opencv/" + sz, bytes, [=] { cv::LUT(*b, *lut, *b); }));
    add("histogram_rgb32/opencv/" + sz, bytes, [=] {
        cv::Mat out;
        const int histSize[] = {256};
        const float range[] = {0, 256};
        const float* ranges[] = {range};
        for (int channel = 0; channel < 3; ++channel) {
            cv::calcHist(&a, 1, &channel, cv::Mat(), out, 1, histSize, ranges);
        }
        benchmark::DoNotOptimize(out.data);
    });
    add("mirror_copy32/opencv/" + sz, bytes, [=] { cv::flip(a, *b, 1); });
    add("flip_copy32/opencv/" + sz, bytes, [=] { cv::flip(a, *b, 0); });
    add("rotate180_copy32/opencv/" + sz, bytes, [=] { cv::flip(a, *b, -1); });
    add("mirror_in_place32/opencv/" + sz, bytes, [=] { cv::flip(*b, *b, 1); });
    add("flip_in_place32/opencv/" + sz, bytes, [=] { cv::flip(*b, *b, 0); });
    add("rotate180_in_place32/opencv/" + sz, bytes, [=] { cv::flip(*b, *b, -1); });
    add("expand_gray8_to_rgb32/opencv/" + sz, bytes, [=] {
        cv::Mat g(h, w, CV_8UC1, grey->data());
        cv::cvtColor(g, *b, cv::COLOR_GRAY2BGRA);
    });
    auto cv24 = std::make_shared<cv::Mat>(h, w, CV_8UC3, rgb24->data());
    add("region_copy32_to24/opencv/" + sz, rgb24Bytes, [=] { cv::cvtColor(a, *cv24, cv::COLOR_BGRA2BGR); });
#else
    for (const char* group : {"region_copy32", "region_add32", "region_subtract32", "histogram_rgb32",
                              "mirror_copy32", "flip_copy32", "rotate180_copy32", "mirror_in_place32",
                              "flip_in_place32", "rotate180_in_place32", "expand_gray8_to_rgb32", "region_copy32_to24"}) {
        if (std::string(group) == "region_copy32_to24") {
            addMemcpy(group, s, rgb24Bytes, rgb24, src);
        } else {
            addMemcpy(group, s, bytes, dst, src);
        }
    }
#endif
}

// ---- 8-bit planes ----

void register8(const Size& s) {
    const size_t n = s.pixels();
    auto src = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(n * 3, 11));
    auto dst = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(n * 3, 12));
    const std::string sz = s.name();
    const int32_t w = s.w, h = s.h;
    add("region_copy8/ours/" + sz, n, [=] {
        check(RegionOperation8(dst->data(), n, w, 0, 0, src->data(), n, w, 0, 0, w, h, REGION_OP_COPY, 0));
    });
    add("region_add8/ours/" + sz, n, [=] {
        check(RegionOperation8(dst->data(), n, w, 0, 0, src->data(), n, w, 0, 0, w, h, REGION_OP_ADD, 0));
    });
    add("region_running_mean8/ours/" + sz, n, [=] {
        check(RegionOperation8(dst->data(), n, w, 0, 0, src->data(), n, w, 0, 0, w, h, REGION_OP_RUNNING_MEAN, 3));
    });
    addMemcpy("region_running_mean8", s, n, dst, src);

    // 24-bit colour frames in place (rows of 1920 and 2592 pixels need no padding).
    const size_t bytes24 = n * 3;
    for (const auto& [group, code] : {std::pair{"mirror_in_place24", IMAGE_ORIENT_MIRROR},
                                      std::pair{"flip_in_place24", IMAGE_ORIENT_FLIP},
                                      std::pair{"rotate180_in_place24", IMAGE_ORIENT_ROTATE180}}) {
        add(std::string(group) + "/ours/" + sz, bytes24, [=, c = code] { check(OrientInPlace24(dst->data(), bytes24, w, h, c)); });
    }
    for (const Size target : {Size{s.w / 2, s.h / 2}, Size{1360, 1024}}) {
        const std::string tag = sz + "_to_" + target.name();
        const size_t outBytes = target.pixels() * 3;
        auto out = std::make_shared<std::vector<uint8_t>>(outBytes);
        add("resize_nearest_rgb8/ours/" + tag, outBytes, [=] {
            const IMAGE_BUFFER d{out->data(), target.w, target.h, 3, 1, target.w * 3, outBytes};
            const IMAGE_BUFFER sb{src->data(), w, h, 3, 1, w * 3, bytes24};
            check(ResizeNearest(&d, &sb));
        });
#if defined(ZEPH_BENCH_WITH_OPENCV)
        auto cvOut = std::make_shared<cv::Mat>(target.h, target.w, CV_8UC3, out->data());
        const cv::Mat cvIn(h, w, CV_8UC3, src->data());
        add("resize_nearest_rgb8/opencv/" + tag, outBytes,
            [=] { cv::resize(cvIn, *cvOut, cvOut->size(), 0, 0, cv::INTER_NEAREST); });
#endif
    }
#if defined(ZEPH_BENCH_WITH_OPENCV)
    const cv::Mat a(h, w, CV_8UC1, src->data());
    auto b = std::make_shared<cv::Mat>(h, w, CV_8UC1, dst->data());
    add("region_copy8/opencv/" + sz, n, [=] { a.copyTo(*b); });
    add("region_add8/opencv/" + sz, n, [=] { cv::add(*b, a, *b); });
    auto m24 = std::make_shared<cv::Mat>(h, w, CV_8UC3, dst->data());
    add("mirror_in_place24/opencv/" + sz, bytes24, [=] { cv::flip(*m24, *m24, 1); });
    add("flip_in_place24/opencv/" + sz, bytes24, [=] { cv::flip(*m24, *m24, 0); });
    add("rotate180_in_place24/opencv/" + sz, bytes24, [=] { cv::flip(*m24, *m24, -1); });
#endif
}

// ---- 16-bit grey and 48-bit colour ----

void register16(const Size& s) {
    const size_t n = s.pixels();
    const size_t bytes = n * 2;
    auto src = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(n * 3, 21));
    auto dst = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(n * 3, 22));
    const std::string sz = s.name();
    const int32_t w = s.w, h = s.h;

    const auto orientCopy = [=](const char* group, int (*fn)(int32_t, uint16_t*, size_t, const uint16_t*, size_t, int32_t)) {
        add(std::string(group) + "/ours/" + sz, bytes, [=] { check(fn(w, dst->data(), bytes, src->data(), bytes, h)); });
    };
    orientCopy("mirror_copy16", MirrorCopy16);
    orientCopy("flip_copy16", FlipCopy16);
    orientCopy("rotate180_copy16", Rotate180Copy16);

    const auto region12 = [=](const char* group, int32_t op, int32_t shift) {
        add(std::string(group) + "/ours/" + sz, bytes, [=] {
            check(RegionOperation12To16(dst->data(), bytes, w, 0, 0, src->data(), bytes, w, 0, 0, w, h, op, shift, 3));
        });
        addMemcpy(group, s, bytes, dst, src);
    };
    region12("region_copy12_to16", REGION_OP_COPY, 4);
    region12("region_add12_to16", REGION_OP_ADD, 4);
    region12("region_running_mean12", REGION_OP_RUNNING_MEAN_SHIFT, 4);

    auto lut12 = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(4096, 23));
    wallAndProcess(add("lut16/ours/" + sz, bytes, [=] { check(ApplyLUT16(dst->data(), bytes, w, h, lut12->data())); }));
    wallAndProcess(addMemcpy("lut16", s, bytes, dst));

    for (const Size target : {Size{s.w / 2, s.h / 2}, Size{1360, 1024}}) {
        const std::string tag = sz + "_to_" + target.name();
        const size_t outBytes = target.pixels() * 2;
        auto out = std::make_shared<std::vector<uint16_t>>(target.pixels());
        add("resize_orient16/ours/" + tag, outBytes, [=] {
            check(ResizeOrient16(out->data(), outBytes, target.w, target.h, src->data(), bytes, w, h, 0));
        });
        add("resize_nearest_gray16/ours/" + tag, outBytes, [=] {
            const IMAGE_BUFFER d{out->data(), target.w, target.h, 1, 2, target.w * 2, outBytes};
            const IMAGE_BUFFER sb{src->data(), w, h, 1, 2, w * 2, bytes};
            check(ResizeNearest(&d, &sb));
        });
#if defined(ZEPH_BENCH_WITH_OPENCV)
        auto cvOut = std::make_shared<cv::Mat>(target.h, target.w, CV_16UC1, out->data());
        const cv::Mat cvIn(h, w, CV_16UC1, src->data());
        for (const char* group : {"resize_orient16", "resize_nearest_gray16"}) {
            add(std::string(group) + "/opencv/" + tag, outBytes,
                [=] { cv::resize(cvIn, *cvOut, cvOut->size(), 0, 0, cv::INTER_NEAREST); });
        }
#endif
    }

    const size_t bytes48 = n * 6;
    for (const auto& [group, code] : {std::pair{"mirror_in_place48", IMAGE_ORIENT_MIRROR},
                                      std::pair{"flip_in_place48", IMAGE_ORIENT_FLIP},
                                      std::pair{"rotate180_in_place48", IMAGE_ORIENT_ROTATE180}}) {
        add(std::string(group) + "/ours/" + sz, bytes48, [=, c = code] { check(OrientInPlace48(dst->data(), bytes48, w, h, c)); });
    }
#if defined(ZEPH_BENCH_WITH_OPENCV)
    const cv::Mat a(h, w, CV_16UC1, src->data());
    auto b = std::make_shared<cv::Mat>(h, w, CV_16UC1, dst->data());
    add("mirror_copy16/opencv/" + sz, bytes, [=] { cv::flip(a, *b, 1); });
    add("flip_copy16/opencv/" + sz, bytes, [=] { cv::flip(a, *b, 0); });
    add("rotate180_copy16/opencv/" + sz, bytes, [=] { cv::flip(a, *b, -1); });
    auto m48 = std::make_shared<cv::Mat>(h, w, CV_16UC3, dst->data());
    add("mirror_in_place48/opencv/" + sz, bytes48, [=] { cv::flip(*m48, *m48, 1); });
    add("flip_in_place48/opencv/" + sz, bytes48, [=] { cv::flip(*m48, *m48, 0); });
    add("rotate180_in_place48/opencv/" + sz, bytes48, [=] { cv::flip(*m48, *m48, -1); });
#endif
}

// ---- tone tables at the largest live size and at the smallest frame split into bands, each
// beside a memcpy of its frame ----

// Keeps the compiler from turning a floor loop into vector code: the floors time plain loads.
inline void kept(uint32_t& a, uint32_t& b) { asm volatile("" : "+r"(a), "+r"(b)); }

// memcpy of `bytes` from `from` to `to` shared out in bands of rows to the band workers, as the
// tone tables and the histogram share a frame of `rows` rows out: the same bytes on as many
// threads, so that the processor time of the whole process compares like with like.
template <class To, class From>
benchmark::internal::Benchmark* addMemcpyBands(const std::string& group, const Size& s, size_t bytes,
                                               std::shared_ptr<To> to, std::shared_ptr<From> from) {
    const int64_t rows = s.h, bands = imaging::bandsFor(rows, static_cast<int64_t>(s.pixels()));
    return add(group + "/memcpy_bands/" + s.name(), bytes, [=] {
        imaging::forRowBands(rows, bands, [&](int64_t, int64_t first, int64_t end) {
            const size_t row = bytes / static_cast<size_t>(rows);
            std::memcpy(reinterpret_cast<uint8_t*>(to->data()) + static_cast<size_t>(first) * row,
                        reinterpret_cast<const uint8_t*>(from->data()) + static_cast<size_t>(first) * row,
                        static_cast<size_t>(end - first) * row);
        });
    });
}

// The same call made from inside a band of the band workers, where a routine that would share its
// frame out maps it on its own thread instead: the one-thread figure, beside the shared one.
std::function<void()> oneThread(std::function<void()> body) {
    return [body = std::move(body)] { imaging::runBands(1, [&body](int64_t) { body(); }); };
}

// The same call with jobs allowed `helpers` workers besides the caller, the pool's own size put
// back after each call: pool sizes compared side by side in one run.
std::function<void()> withHelpers(int64_t helpers, std::function<void()> body) {
    return [helpers, body = std::move(body)] {
        const int64_t before = imaging::bandThreads() - 1;
        imaging::setBandHelpers(helpers);
        body();
        imaging::setBandHelpers(before);
    };
}

// The same call made after the band workers have gone to sleep, as a live frame's first shared-out
// routine finds them: each call follows an idle pause well past the window in which workers look
// for their next job, and only the call is timed. Back-to-back calls ("ours") meet workers still
// looking; this shows the cost of waking sleeping ones beside it. The processor time column is the
// whole process's over the whole iteration, pause included, so that it holds what looking for the
// next job costs; "wakeups" counts the workers woken per call.
void addAfterIdle(const std::string& routine, const std::string& sz, size_t bytes, std::function<void()> body) {
    const std::string name = routine + "/after_idle/" + sz;
    benchmark::RegisterBenchmark(name.c_str(), [body = std::move(body), bytes](benchmark::State& state) {
        zephbench::MarkRunOrder(state);
        const auto idle = std::max<std::chrono::microseconds>(std::chrono::milliseconds(1), 4 * imaging::bandPollWindow());
        const int64_t wakeUps = imaging::bandWakeUps();
        for (auto _ : state) {
            std::this_thread::sleep_for(idle);
            const auto start = std::chrono::steady_clock::now();
            body();
            benchmark::ClobberMemory();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
        state.counters["wakeups"] = benchmark::Counter(static_cast<double>(imaging::bandWakeUps() - wakeUps),
                                                       benchmark::Counter::kAvgIterations);
    })->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
}

// Pool sizes to compare with the pool's own: the processors less one, and a few between.
std::vector<int64_t> helperCounts() {
    const int64_t most = std::max(1u, std::thread::hardware_concurrency()) - 1;
    std::vector<int64_t> counts;
    for (const int64_t c : {3, 5, 7, 11, 15}) {
        if (c <= most) {
            counts.push_back(c);
        }
    }
    return counts;
}

// Each routine with each pool size, named "<routine>/helpers<N>/<size>" so that its ratio to the
// pool's own size ("ours") is printed beside the others.
void addHelperVariants(const std::string& routine, const std::string& sz, size_t bytes, const std::function<void()>& body) {
    for (const int64_t c : helperCounts()) {
        wallAndProcess(add(routine + "/helpers" + std::to_string(c) + "/" + sz, bytes, withHelpers(c, body)));
    }
}

void registerTones(const Size& s, bool withFloors) {
    const size_t n = s.pixels();
    const std::string sz = s.name();
    const int32_t w = s.w, h = s.h;
    auto frame32 = std::make_shared<std::vector<uint32_t>>(noise<uint32_t>(n, 31));
    auto frame16 = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(n, 32));
    auto lutR = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(256, 33));
    auto lutG = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(256, 36));
    auto lutB = std::make_shared<std::vector<uint8_t>>(noise<uint8_t>(256, 37));
    auto lut10 = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(1024, 34));
    auto lut12 = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(4096, 35));
    const auto rgb32 = [=] {
        check(ApplyLUTRGB32(frame32->data(), n * 4, w, h, lutR->data(), lutG->data(), lutB->data()));
    };
    const auto packed30 = [=] { check(ApplyLUT30(frame32->data(), n * 4, w, h, lut10->data(), lut10->data(), lut10->data())); };
    const auto mono16 = [=] { check(ApplyLUT16(frame16->data(), n * 2, w, h, lut12->data())); };
    wallAndProcess(add("lut_rgb32/ours/" + sz, n * 4, rgb32));
    wallAndProcess(add("lut_rgb32/one_thread/" + sz, n * 4, oneThread(rgb32)));
    wallAndProcess(addMemcpy("lut_rgb32", s, n * 4, frame32));
    wallAndProcess(add("lut30/ours/" + sz, n * 4, packed30));
    wallAndProcess(add("lut30/one_thread/" + sz, n * 4, oneThread(packed30)));
    wallAndProcess(addMemcpy("lut30", s, n * 4, frame32));
    wallAndProcess(add("lut16/ours/" + sz, n * 2, mono16));
    wallAndProcess(add("lut16/one_thread/" + sz, n * 2, oneThread(mono16)));
    wallAndProcess(addMemcpy("lut16", s, n * 2, frame16));
    auto copy32 = std::make_shared<std::vector<uint32_t>>(n);
    auto copy16 = std::make_shared<std::vector<uint16_t>>(n);
    wallAndProcess(addMemcpyBands("lut_rgb32", s, n * 4, copy32, frame32));
    wallAndProcess(addMemcpyBands("lut30", s, n * 4, copy32, frame32));
    wallAndProcess(addMemcpyBands("lut16", s, n * 2, copy16, frame16));
    addHelperVariants("lut_rgb32", sz, n * 4, rgb32);
    addHelperVariants("lut30", sz, n * 4, packed30);
    addHelperVariants("lut16", sz, n * 2, mono16);
    addAfterIdle("lut_rgb32", sz, n * 4, rgb32);
    addAfterIdle("lut30", sz, n * 4, packed30);
    addAfterIdle("lut16", sz, n * 2, mono16);

    if (!withFloors) {
        return;
    }
    // A table that changes every frame, as while a curve is dragged: the 16-bit table's kept table of
    // every value's result is made again on each thread that maps a band.
    auto otherLut12 = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(4096, 41));
    auto useOther = std::make_shared<bool>(false);
    wallAndProcess(add("lut16/new_table/" + sz, n * 2, [=] {
        *useOther = !*useOther;
        check(ApplyLUT16(frame16->data(), n * 2, w, h, (*useOther ? otherLut12 : lut12)->data()));
    }));
    // The floors of the look-up loops: only the table loads each cannot avoid, one per value (blue
    // and green as one load from a table of pairs), summed so that none is optimised away, no
    // stores. A loop of table loads comes no closer to memcpy than its floor; the colour table's
    // byte-shuffle kernels (AVX2 and up) load no table per value and are not bound by theirs.
    auto table16 = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(4096, 38));
    wallAndProcess(add("lut16/table_loads/" + sz, n * 2, [=] {
        const uint16_t* t = table16->data();
        const uint16_t* p = frame16->data();
        uint32_t a = 0, b = 0;
        for (size_t i = 0; i + 8 <= n; i += 8) {
            uint64_t u, v;
            std::memcpy(&u, p + i, 8);
            std::memcpy(&v, p + i + 4, 8);
            a += t[(u >> 4) & 0xFFF] + t[(u >> 20) & 0xFFF] + t[(u >> 36) & 0xFFF] + t[u >> 52];
            b += t[(v >> 4) & 0xFFF] + t[(v >> 20) & 0xFFF] + t[(v >> 36) & 0xFFF] + t[v >> 52];
            kept(a, b);
        }
        benchmark::DoNotOptimize(a + b);
    }));
    auto table10 = std::make_shared<std::vector<uint32_t>>(noise<uint32_t>(3 * 1024, 39));
    wallAndProcess(add("lut30/table_loads/" + sz, n * 4, [=] {
        const uint32_t* t = table10->data();
        const uint32_t* p = frame32->data();
        uint32_t a = 0, b = 0;
        for (size_t i = 0; i + 2 <= n; i += 2) {
            a += t[p[i] & 0x3FF] + t[1024 + ((p[i] >> 10) & 0x3FF)] + t[2048 + ((p[i] >> 20) & 0x3FF)];
            b += t[p[i + 1] & 0x3FF] + t[1024 + ((p[i + 1] >> 10) & 0x3FF)] + t[2048 + ((p[i + 1] >> 20) & 0x3FF)];
            kept(a, b);
        }
        benchmark::DoNotOptimize(a + b);
    }));
    auto pairs = std::make_shared<std::vector<uint16_t>>(noise<uint16_t>(65536, 40));
    wallAndProcess(add("lut_rgb32/table_loads/" + sz, n * 4, [=] {
        const uint16_t* t = pairs->data();
        const uint8_t* r = lutR->data();
        const uint32_t* p = frame32->data();
        uint32_t a = 0, b = 0;
        for (size_t i = 0; i + 2 <= n; i += 2) {
            a += t[p[i] & 0xFFFF] + r[(p[i] >> 16) & 0xFF];
            b += t[p[i + 1] & 0xFFFF] + r[(p[i + 1] >> 16) & 0xFF];
            kept(a, b);
        }
        benchmark::DoNotOptimize(a + b);
    }));
}

// ---- the auto-exposure measure at the largest live size: a whole-frame region histogram, shared
// out to the band workers, beside the same call on one thread and a memcpy of the frame. The
// processor time of the whole process against the one-thread figure shows what the bands' own
// counters, their summing and the hand-over cost. ----

void registerExposureHistogram(const Size& s) {
    const size_t n = s.pixels();
    const std::string sz = s.name();
    const int32_t w = s.w, h = s.h;
    auto frame = std::make_shared<std::vector<uint32_t>>(noise<uint32_t>(n, 41));
    auto copy = std::make_shared<std::vector<uint32_t>>(n);
    const auto measure = [=] {
        std::array<uint32_t, 256> hh[3]{};
        int32_t f[3], l[3], p[3];
        check(HistogramRGB32InRegion(hh[0].data(), &f[0], &l[0], &p[0], hh[1].data(), &f[1], &l[1], &p[1], hh[2].data(),
                                     &f[2], &l[2], &p[2], w, h, 32, reinterpret_cast<const uint8_t*>(frame->data()),
                                     n * 4, 0, 0, w, h, 1, 1));
        benchmark::DoNotOptimize(hh);
    };
    wallAndProcess(add("exposure_histogram/ours/" + sz, n * 4, measure));
    wallAndProcess(add("exposure_histogram/one_thread/" + sz, n * 4, oneThread(measure)));
    wallAndProcess(addMemcpy("exposure_histogram", s, n * 4, copy, frame));
    wallAndProcess(addMemcpyBands("exposure_histogram", s, n * 4, copy, frame));
    addHelperVariants("exposure_histogram", sz, n * 4, measure);
    addAfterIdle("exposure_histogram", sz, n * 4, measure);
}

// ---- the band workers' start-up: a job of eight bands of the same fixed work (some 50 us each on
// one core here), back to back ("ours", workers still looking) and after the workers have gone to
// sleep, beside the eight bands on one thread. Wall time over one band's is the start-up and
// hand-over; the processor time column holds what looking for the next job costs. ----

void registerBandStartup() {
    const auto job = [] {
        imaging::runBands(8, [](int64_t b) {
            uint64_t x = static_cast<uint64_t>(b) + 1;
            for (int i = 0; i < 40000; ++i) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;  // a chain of multiplies: fixed time
            }
            benchmark::DoNotOptimize(x);
        });
    };
    wallAndProcess(add("band_startup/ours/8_bands", 0, job));
    wallAndProcess(add("band_startup/one_thread/8_bands", 0, oneThread(job)));
    addAfterIdle("band_startup", "8_bands", 0, job);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(ZEPH_BENCH_WITH_OPENCV)
    cv::setNumThreads(1);  // both sides single-threaded
#endif
    for (const Size& s : kSizes) {
        register32(s);
        register8(s);
        register16(s);
    }
    registerTones(Size{1360, 1024}, true);
    registerExposureHistogram(Size{1360, 1024});
    registerBandStartup();
    // Smaller frames, where sharing gains least: the tables share out frames from 128K pixels, the
    // colour table's AVX-512 kernel from 2M.
    for (const Size s : {Size{512, 512}, Size{1024, 512}, Size{2048, 1024}}) {
        registerTones(s, false);
    }
    return zephbench::runBenchmarks(argc, argv);
}
