// Hands a 75,202,560-byte image from this process (the writer) to a reader process through the
// shared block: pixels and header written, command, the reader copies the image out under the
// mutex, status, acknowledgement. The baseline is two memcpy of the same size in this process,
// the least any hand-over between two processes' private buffers must cost.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/run_order.h"
#include "transfer/command_link.h"
#include "transfer/image_layout.h"
#include "transfer/tests/support/pixel_pattern.h"
#include "transfer/zeph_shared_memory.h"

extern char** environ;

using namespace transfer;

namespace {

// 4080 * 3072 pixels of 6 bytes are the 75,202,560 bytes handed over. The header is built from
// these values while the pixels come from a buffer of kDefaultDataSize, so the two must agree.
constexpr int32_t kWidth = 4080;
constexpr int32_t kHeight = 3072;
constexpr uint16_t kBits = 48;
constexpr uint32_t kReaderWaitMs = 30'000;

std::vector<uint8_t> makeImage() { return transfertest::makePattern(kDefaultDataSize, 1); }

// The reader process: copies every image out of the block until the post-check command.
int runReader() {
    CZephSharedMemory memory;
    if (!memory.Open()) return 1;
    std::vector<uint8_t> copy(memory.DataSize(), 1);  // touched before the first hand-over
    // Signalled only once the block is open and the copy buffer filled, so the reader's start-up
    // stays out of the timings.
    memory.Signal(kEventStartAck);
    bool done = false;
    while (!done) {
        // The time limit also ends a reader whose writer has gone away.
        if (!memory.Wait(kReaderWaitMs, kEventRequest)) return 1;
        ServeReaderRequest(memory, [&](const ReaderRequest& request, CZephSharedMemory& block) -> uint8_t {
            // Here the post-check command serves as the order to stop. The loop tests done only
            // after ServeReaderRequest has returned.
            if (request.command == kCommandPostCheck) {
                done = true;
                return kStatusDone;
            }
            const auto layout = ReadImageLayout(block);
            if (!layout) return kStatusManagerFailed;
            if (!ReadImagePixels(block, *layout, copy.data())) return kStatusManagerFailed;
            benchmark::DoNotOptimize(copy.data());
            return kStatusDone;
        });
    }
    return 0;
}

struct Link {
    CZephSharedMemory memory;
    pid_t reader = -1;
    std::vector<uint8_t> image;
};

// Benchmark functions receive only their state, so main leaves the link here before running them.
Link* g_link = nullptr;

// The block must exist before the reader starts, because the reader only opens it. The event is
// reset before the spawn: a later reset could wipe out the reader's own signal.
bool startLink(Link& link, const char* self) {
    if (!link.memory.Create(0) || link.memory.DataSize() < kDefaultDataSize) return false;
    link.image = makeImage();
    std::memset(link.memory.GetDataPointer(), 0, link.memory.DataSize());  // map every page once
    link.memory.ResetEvent(kEventStartAck);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--reader"), nullptr};
    // Passing environ on gives the reader the same ZEPH_OBJECT_PREFIX, and so the same named
    // objects.
    if (posix_spawn(&link.reader, self, nullptr, nullptr, argv, environ) != 0) return false;
    return link.memory.Wait(kReaderWaitMs, kEventStartAck) == 1;
}

// Does nothing if no reader was started. A reader that does not answer the stop command is killed,
// so that waitpid cannot wait forever.
void stopLink(Link& link) {
    if (link.reader <= 0) return;
    if (!sendSucceeded(SendReaderCommand(link.memory, kCommandPostCheck, false))) kill(link.reader, SIGKILL);
    int status = 0;
    waitpid(link.reader, &status, 0);
}

void BM_TwoMemcpy(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const std::vector<uint8_t> source = makeImage();
    std::vector<uint8_t> middle(kDefaultDataSize, 1);
    std::vector<uint8_t> target(kDefaultDataSize, 1);
    for (auto _ : state) {
        std::memcpy(middle.data(), source.data(), source.size());
        // Makes the compiler assume that middle is read and changed here, so it cannot merge the
        // two copies into one.
        benchmark::ClobberMemory();
        std::memcpy(target.data(), middle.data(), middle.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDefaultDataSize);
}
BENCHMARK(BM_TwoMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlockHandOver(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    Link& link = *g_link;
    const SharedBitmapInfoHeader header = transfertest::bitmapHeader(kWidth, kHeight, kBits);
    const uint8_t autoLevel = 0;
    for (auto _ : state) {
        // The short-circuit order matters: pixels, header and field must be in the block before
        // the command tells the reader to look. Waiting for the acknowledgement puts the reader's
        // copy inside the measured time.
        if (!WriteImage(link.memory, header, link.image.data()) ||
            !link.memory.SetField(kFieldAutoLevel, &autoLevel) ||
            SendReaderCommand(link.memory, kCommandImageFirst, false) != SendResult::Acknowledged) {
            state.SkipWithError("hand-over failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDefaultDataSize);
}
BENCHMARK(BM_BlockHandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The program is its own reader. This test comes before the benchmark flags are parsed, and
    // the child uses the prefix it inherited.
    if (argc > 1 && std::strcmp(argv[1], "--reader") == 0) return runReader();

    // Named objects of this run meet nobody else's.
    if (!std::getenv("ZEPH_OBJECT_PREFIX")) {
        const std::string prefix = "bench" + std::to_string(getpid()) + "_";
        setenv("ZEPH_OBJECT_PREFIX", prefix.c_str(), 1);
    }
    Link link;
    g_link = &link;
    // This path names the running program whatever argv[0] or the current folder is.
    if (!startLink(link, "/proc/self/exe")) {
        std::fprintf(stderr, "transfer_bench: the reader process could not be started\n");
        // The reader may have been spawned and then failed to report in time, so it is stopped
        // here too.
        stopLink(link);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopLink(link);
    return 0;
}
