#pragma once
// A fuzz target of a file reader: one function that takes any bytes and must neither crash, nor
// take more than kFuzzAllocationLimit in one allocation or in all at once, nor hang.
//
// Each target is written once with ZEPH_FUZZ_TARGET and runs two ways: built with ZEPH_FUZZ (clang,
// libFuzzer) it is a fuzzing program of its own (build-fuzz/fuzz/<name>_fuzzer); in the test
// programs it runs over its corpus kept in the tree (<folder>/fuzz/corpus/<name>/) and a fixed
// number of deterministic mutations of each corpus file (zephfuzz::ReplayCorpus).
#include <cstddef>
#include <cstdint>
#include <string>

namespace zephfuzz {

inline constexpr size_t kFuzzAllocationLimit = size_t(256) << 20;

using Target = int (*)(const uint8_t* data, size_t size);

// Makes a target known to the replay by name; true.
bool Register(const char* name, Target target);

// Writes the bytes to a file of this process (one per extension, rewritten on each call) for
// readers that take a path; the file's path.
std::string InputFile(const uint8_t* data, size_t size, const char* extension);

struct ReplayResult {
    size_t inputs = 0;          // corpus files and mutations run
    size_t largestAllocation = 0;  // bytes; measured only under AddressSanitizer
    size_t largestInUse = 0;       // bytes in use at once by the reader, likewise
    double slowestSeconds = 0;     // the longest time one input took
    std::string worstInput;        // which input took the most memory
    bool measured = false;         // whether allocations were measured
};

// Runs the named target over every file of `corpusFolder`/`name` and `mutations` mutations of
// each. false (with a reason) when the target is unknown or the corpus folder is empty.
bool ReplayCorpus(const std::string& name, const std::string& corpusFolder, size_t mutations, ReplayResult& result,
                  std::string& error);

}  // namespace zephfuzz

#if defined(ZEPH_LIBFUZZER)
#define ZEPH_FUZZ_TARGET(name)                                                       \
    static int ZephFuzz_##name(const uint8_t* data, size_t size);                    \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {        \
        return ZephFuzz_##name(data, size);                                          \
    }                                                                                \
    static int ZephFuzz_##name(const uint8_t* data, size_t size)
#else
#define ZEPH_FUZZ_TARGET(name)                                                       \
    static int ZephFuzz_##name(const uint8_t* data, size_t size);                    \
    [[maybe_unused]] static const bool kRegistered_##name =                          \
        zephfuzz::Register(#name, ZephFuzz_##name);                                  \
    static int ZephFuzz_##name(const uint8_t* data, size_t size)
#endif
