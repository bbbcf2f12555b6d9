/*
 * Runs registered reader functions over stored inputs and repeatable mutations of them, keeping
 * the largest allocation, the peak of memory in use and the slowest run. Targets enter a map by
 * name, usually while static objects are initialized; a replay looks one up and brackets each call
 * between starting and stopping the measurement. The counters belong to the whole process, so two
 * replays must not run at the same time. Without AddressSanitizer only the times and the input
 * count are real, and the memory figures stay zero.
 */
#include "media/fuzz/fuzz_target.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPH_FUZZ_MEASURES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEPH_FUZZ_MEASURES 1
#endif

#if defined(ZEPH_FUZZ_MEASURES)
// The address checker's own allocation hooks: every allocation of the process, whoever makes it
// (the reader or the libraries it calls), passes through them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace zephfuzz {

namespace {

// A static inside the function exists from the first call on, so targets registered by static
// initializers of other source files find the map built, whatever order those run in.
std::map<std::string, Target>& Targets() {
    static std::map<std::string, Target> targets;
    return targets;
}

#if defined(ZEPH_FUZZ_MEASURES)
std::atomic<bool> g_recording{false};
std::atomic<size_t> g_largest{0};
// Signed, because blocks allocated before recording began may be freed during it: freeing such a
// block of 100 bytes takes the total to -100.
std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_peak{0};

void OnMalloc(const volatile void*, size_t size) {
    if (!g_recording.load(std::memory_order_relaxed)) return;
    size_t largest = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads `largest`, so the loop ends once this size is stored or another
    // thread has stored one at least as large.
    while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
    }
    const int64_t now = g_inUse.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void OnFree(const volatile void* pointer) {
    if (!pointer || !g_recording.load(std::memory_order_relaxed)) return;
    g_inUse.fetch_sub(int64_t(__sanitizer_get_allocated_size(pointer)));
}

void StartMeasuring() {
    static std::once_flag once;
    // Each installation adds another pair of hooks, so a second one would count every allocation
    // twice.
    std::call_once(once, [] { __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree); });
    g_largest = 0;
    g_inUse = 0;
    g_peak = 0;
    g_recording = true;
}

void StopMeasuring(size_t& largest, size_t& inUse) {
    g_recording = false;
    largest = g_largest.load();
    inUse = size_t(std::max<int64_t>(0, g_peak.load()));
}
#else
void StartMeasuring() {}
void StopMeasuring(size_t& largest, size_t& inUse) { largest = inUse = 0; }
#endif

// A deterministic mutation of `input`: one to three of the changes fuzzers make first (bits,
// bytes and words set to edge values, the data cut, cut into, stretched or repeated).
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& input, std::mt19937& random) {
    std::vector<uint8_t> out = input;
    const auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
    static const uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    static const uint32_t kWords[] = {0, 1, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000};
    const int changes = 1 + int(random() % 3);
    for (int c = 0; c < changes; ++c) {
        switch (random() % 7) {
        case 0:
            if (!out.empty()) out[pick(out.size())] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            if (!out.empty()) out[pick(out.size())] = kBytes[pick(std::size(kBytes))];
            break;
        case 2: {
            if (out.size() < 4) break;
            const uint32_t word = kWords[pick(std::size(kWords))];
            // The last possible start leaves room for four bytes: with 10 bytes, `at` runs from 0
            // to 6.
            const size_t at = pick(out.size() - 3);
            const bool bigEndian = random() % 2;
            for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(word >> (8 * (bigEndian ? 3 - i : i)));
            break;
        }
        case 3:
            out.resize(pick(out.size() + 1));
            break;
        case 4: {
            const size_t at = pick(out.size() + 1);
            // `at` may equal the size, which erases nothing, and the end is held to the size: with
            // 10 bytes, `at` 8 and a length of 6, the last two go.
            out.erase(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(std::min(out.size(), at + 1 + pick(16))));
            break;
        }
        case 5: {
            const size_t at = pick(out.size() + 1);
            std::vector<uint8_t> bytes(1 + pick(16));
            for (uint8_t& b : bytes) b = uint8_t(random());
            out.insert(out.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
            break;
        }
        default: {
            if (out.size() < 2) break;
            const size_t from = pick(out.size()), length = 1 + pick(std::min<size_t>(64, out.size() - from));
            // Copied first, because a vector must not be given a range of its own elements to
            // insert.
            const std::vector<uint8_t> chunk(out.begin() + std::ptrdiff_t(from), out.begin() + std::ptrdiff_t(from + length));
            out.insert(out.begin() + std::ptrdiff_t(pick(out.size() + 1)), chunk.begin(), chunk.end());
            break;
        }
        }
    }
    return out;
}

}  // namespace

bool Register(const char* name, Target target) {
    Targets()[name] = target;
    return true;
}

std::string InputFile(const uint8_t* data, size_t size, const char* extension) {
    // The process number keeps test programs that run side by side from overwriting each other's
    // input.
    static const std::string stem = (std::filesystem::temp_directory_path() / ("zeph-fuzz-" + std::to_string(::getpid()))).string();
    const std::string path = stem + extension;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

bool ReplayCorpus(const std::string& name, const std::string& corpusFolder, size_t mutations, ReplayResult& result,
                  std::string& error) {
    const auto found = Targets().find(name);
    if (found == Targets().end()) {
        error = "no fuzz target \"" + name + "\"";
        return false;
    }
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    // A folder that cannot be opened gives an empty iteration, so it ends in the same error as an
    // empty one.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(corpusFolder) / name, ignored))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory order is unspecified, and a file's position goes into its seed below.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        error = "the corpus of \"" + name + "\" in " + corpusFolder + " is empty";
        return false;
    }
    result = ReplayResult{};
#if defined(ZEPH_FUZZ_MEASURES)
    result.measured = true;
#endif
    const auto run = [&](const std::vector<uint8_t>& input, const std::string& what) {
        StartMeasuring();
        const auto begin = std::chrono::steady_clock::now();
        // An empty vector may hand over a null pointer, so a target must accept null with size 0.
        found->second(input.data(), input.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        size_t largest = 0, inUse = 0;
        StopMeasuring(largest, inUse);
        ++result.inputs;
        result.slowestSeconds = std::max(result.slowestSeconds, seconds);
        // Compared before the maxima are raised, and by the larger of the two figures: with 100
        // and 300 on record, an input that takes 200 and 250 raises the largest allocation but
        // does not become the worst input.
        if (std::max(largest, inUse) > std::max(result.largestAllocation, result.largestInUse)) result.worstInput = what;
        result.largestAllocation = std::max(result.largestAllocation, largest);
        result.largestInUse = std::max(result.largestInUse, inUse);
    };
    for (size_t f = 0; f < files.size(); ++f) {
        std::ifstream in(files[f], std::ios::binary);
        const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        run(input, files[f].filename().string());
        uint32_t seed = 2166136261u;  // FNV-1a of the name: the same mutations on every run
        for (const char c : name) seed = (seed ^ uint8_t(c)) * 16777619u;
        std::mt19937 random(seed + uint32_t(f * 7919));
        // One generator serves all mutations of a file, so a larger count adds new ones at the end
        // and leaves the earlier ones as they were.
        for (size_t m = 0; m < mutations; ++m) {
            run(Mutate(input, random), files[f].filename().string() + ", mutation " + std::to_string(m));
        }
    }
    return true;
}

}  // namespace zephfuzz
