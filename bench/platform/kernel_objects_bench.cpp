// Round trips between two processes: a pair of named auto-reset events against a pair of pipes.
// The program starts a copy of itself as the echoing partner.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/run_order.h"
#include "platform/kernel_objects.h"

// Measures how long a signal takes to reach another process and come back, by named events and by
// pipes. The program runs itself again with a special argument, and main sends that copy straight
// into an echo loop. In both cases the parent sets up the channel before spawning, trades one
// signal per iteration, then tells the partner to end and waits for it. The environment is passed
// on so that both processes use the same object prefix.
extern char** environ;

namespace {

using namespace platform;

constexpr uint32_t kBoundMs = 10000;
constexpr char kPing[] = "bench-ping";
constexpr char kPong[] = "bench-pong";
constexpr char kStop[] = "bench-stop";

// Returns the child's process id, or -1 if the program's path can't be read or the spawn fails.
pid_t spawnSelf(std::vector<std::string> args, const posix_spawn_file_actions_t* actions = nullptr) {
    // readlink adds no terminating zero; the cleared array and the one byte held back supply it.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return -1;
    args.insert(args.begin(), self);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change from here until the
    // spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, self, actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Partner: answers every ping with a pong until told to stop.
int echoEvents() {
    auto ping = Event::open(kPing);
    auto pong = Event::open(kPong);
    auto stop = Event::open(kStop);
    if (!ping || !pong || !stop) return 1;
    // BM_NamedEventPingPong waits for this first pong before timing, which also uses it up, so it
    // can't pass for the answer to the first ping.
    pong->set();  // ready
    for (;;) {
        // The stop comes with a last ping.
        if (waitForSingleObject(*ping, kBoundMs) != kWaitObject0) return 2;
        if (stop->isSet()) return 0;
        pong->set();
    }
}

int echoPipe(int in, int out) {
    char byte = 0;
    // The loop ends when the parent closes its writing end and read returns 0.
    while (read(in, &byte, 1) == 1) {
        if (write(out, &byte, 1) != 1) return 1;
    }
    return 0;
}

void BM_NamedEventPingPong(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    auto ping = Event::create(false, false, kPing);
    auto pong = Event::create(false, false, kPong);
    auto stop = Event::create(true, false, kStop);
    const pid_t child = spawnSelf({"--echo-events"});
    if (!ping || !pong || !stop || child < 0 || waitForSingleObject(*pong, kBoundMs) != kWaitObject0) {
        state.SkipWithError("cannot start the partner");
        return;
    }
    for (auto _ : state) {
        ping->set();
        if (waitForSingleObject(*pong, kBoundMs) != kWaitObject0) {
            state.SkipWithError("partner stopped answering");
            break;
        }
    }
    // Stop must be set before the ping. The other way round, the partner could wake, find no stop,
    // answer, and then wait out the full 10 seconds for another ping.
    stop->set();
    ping->set();
    waitpid(child, nullptr, 0);
}
BENCHMARK(BM_NamedEventPingPong)->UseRealTime();

void BM_PipePingPong(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the original descriptors out of the child, which gets copies as 3 and 4.
    // If it inherited the writing end of toChild, it would never see the end of its input.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 4);
    const pid_t child = spawnSelf({"--echo-pipe"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so that its read reports end of file if the partner dies.
    close(toChild[0]);
    close(fromChild[1]);
    char byte = 'x';
    for (auto _ : state) {
        if (child < 0 || write(toChild[1], &byte, 1) != 1 || read(fromChild[0], &byte, 1) != 1) {
            state.SkipWithError("partner stopped answering");
            break;
        }
    }
    close(toChild[1]);
    close(fromChild[0]);
    // The test matters because waitpid with -1 would wait for any child.
    if (child > 0) waitpid(child, nullptr, 0);
}
BENCHMARK(BM_PipePingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Handled before the prefix is set, so a partner keeps the inherited one.
    if (argc > 1 && std::strcmp(argv[1], "--echo-events") == 0) return echoEvents();
    if (argc > 1 && std::strcmp(argv[1], "--echo-pipe") == 0) return echoPipe(3, 4);
    // Keep the benchmark's objects apart from anything else running under the same user.
    if (!std::getenv("ZEPH_OBJECT_PREFIX")) {
        // Process 1234 would get "bench1234_".
        setenv("ZEPH_OBJECT_PREFIX", ("bench" + std::to_string(getpid()) + "_").c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
