// Callback delivery through a device object's message thread, against a bare condition-variable
// hand-off of the same payload to a worker thread. Both are measured as round trips: the caller
// hands over a message and waits until the receiving thread has run the callback.
//
// A round trip is mostly the time the system takes to wake the receiving thread, which swings with
// where the scheduler puts the two threads. Each is therefore run twice: unpinned (pinned:0), as
// an application runs, and with the caller and the receiver pinned to two fixed processors
// (pinned:1), which gives the steadier ratio.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/run_order.h"
#include "board/core/tests/test_yul_object.h"

namespace {

struct Payload {
    uint32_t message;
    YUL_PARAM wparam;
    YUL_PARAM lparam;
};

// The first two processors this process may run on (the same one twice when it has only one).
std::pair<int, int> twoProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
            if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
        }
    }
    if (cpus.empty()) return {-1, -1};
    return {cpus.front(), cpus.back()};
}

void pinThisThread(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// Pins the calling (benchmark) thread for one run and restores its processors afterwards.
class CallerPin {
public:
    explicit CallerPin(int cpu) {
        saved_ok_ = pthread_getaffinity_np(pthread_self(), sizeof(saved_), &saved_) == 0;
        pinThisThread(cpu);
    }
    ~CallerPin() {
        if (saved_ok_) pthread_setaffinity_np(pthread_self(), sizeof(saved_), &saved_);
    }

private:
    cpu_set_t saved_{};
    bool saved_ok_ = false;
};

struct Ack {
    std::binary_semaphore done{0};
    int64_t sum = 0;
    int pinReceiverTo = -1;  // the receiving thread pins itself on its first callback
    bool receiverPinned = false;
};

tagYULRESULT ackCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void*, void*, void* user) {
    auto* ack = static_cast<Ack*>(user);
    if (ack->pinReceiverTo >= 0 && !ack->receiverPinned) {
        pinThisThread(ack->pinReceiverTo);
        ack->receiverPinned = true;
    }
    ack->sum += message + wparam + lparam;
    ack->done.release();
    return YUL_SUCCESS;
}

// Processors for a run: none when unpinned.
std::pair<int, int> processorsFor(const benchmark::State& state) {
    return state.range(0) != 0 ? twoProcessors() : std::pair<int, int>{-1, -1};
}

void BM_YulMessageThreadDelivery(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    // No indirect-call thread and no log share: the message thread alone.
    const auto [callerCpu, receiverCpu] = processorsFor(state);
    CallerPin pin(callerCpu);
    TestYulObject object(TestYulObject::Options{0, 0});
    object.Initialize(0, nullptr);
    Ack ack;
    ack.pinReceiverTo = receiverCpu;
    object.RegisterCallback(&ackCallback, &ack);
    uint32_t i = 0;
    object.SendYulMessage(7, ++i, 3);  // the receiver settles (and pins itself) before timing
    ack.done.acquire();
    for (auto _ : state) {
        object.SendYulMessage(7, ++i, 3);
        ack.done.acquire();
    }
    benchmark::DoNotOptimize(ack.sum);
}
BENCHMARK(BM_YulMessageThreadDelivery)->ArgName("pinned")->Arg(0)->Arg(1)->UseRealTime();

void BM_ConditionVariableHandOff(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const auto [callerCpu, receiverCpu] = processorsFor(state);
    CallerPin pin(callerCpu);
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Payload> queue;
    bool stop = false;
    Ack ack;
    ack.pinReceiverTo = receiverCpu;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [&] { return stop || !queue.empty(); });
            if (stop) return;
            Payload p = queue.front();
            queue.pop_front();
            lock.unlock();
            ackCallback(p.message, p.wparam, p.lparam, nullptr, nullptr, &ack);
            lock.lock();
        }
    });
    uint32_t i = 0;
    const auto roundTrip = [&] {
        {
            std::lock_guard lock(mutex);
            queue.push_back({7, ++i, 3});
        }
        ready.notify_one();
        ack.done.acquire();
    };
    roundTrip();  // the receiver settles (and pins itself) before timing
    for (auto _ : state) {
        roundTrip();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    ready.notify_one();
    worker.join();
    benchmark::DoNotOptimize(ack.sum);
}
BENCHMARK(BM_ConditionVariableHandOff)->ArgName("pinned")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
