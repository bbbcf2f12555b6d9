// What a reader pays for copying out of the shared block through the guarded reads (the block's
// size checked, a fault turned into a failed read) against a plain memcpy of the same bytes from
// the same mapping: a header field and whole images.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transfer/zeph_shared_memory.h"

using namespace transfer;

namespace {

// The block of this run, closed (and so removed) when the program ends.
struct Block {
    Block() {
        if (!std::getenv("ZEPH_OBJECT_PREFIX")) {
            const std::string prefix = "bench" + std::to_string(getpid()) + "_";
            setenv("ZEPH_OBJECT_PREFIX", prefix.c_str(), 1);
        }
        if (memory.Create(0)) std::memset(memory.GetDataPointer(), 3, memory.DataSize());  // every page mapped
    }
    ~Block() { memory.Close(); }
    CZephSharedMemory memory;
};

CZephSharedMemory& block() {
    static Block instance;
    return instance.memory;
}

void BM_BlockRead_ours(benchmark::State& state) {
    CZephSharedMemory& memory = block();
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> copy(bytes, 1);
    for (auto _ : state) {
        if (!memory.ReadData(0, copy.data(), bytes)) {
            state.SkipWithError("read refused");
            break;
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_BlockRead_memcpy(benchmark::State& state) {
    CZephSharedMemory& memory = block();
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> copy(bytes, 1);
    const uint8_t* data = memory.GetDataPointer();
    for (auto _ : state) {
        std::memcpy(copy.data(), data, bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// 40 bytes (a bitmap header), 1360 x 1024 x 3 bytes, and the whole data area.
void sizes(benchmark::internal::Benchmark* b) { b->Arg(40)->Arg(4'177'920)->Arg(kDefaultDataSize); }

BENCHMARK(BM_BlockRead_ours)->Name("BlockRead/ours")->Apply(sizes)->UseRealTime();
BENCHMARK(BM_BlockRead_memcpy)->Name("BlockRead/memcpy")->Apply(sizes)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
