// Callback delivery through a device object's message thread, against a bare condition-variable
// hand-off of the same payload to a worker thread. Both are measured as round trips: the caller
// hands over a message and waits until the receiving thread has run the callback.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

#include "board/core/tests/test_yul_object.h"

namespace {

struct Payload {
    uint32_t message;
    YUL_PARAM wparam;
    YUL_PARAM lparam;
};

struct Ack {
    std::binary_semaphore done{0};
    int64_t sum = 0;
};

tagYULRESULT ackCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void*, void*, void* user) {
    auto* ack = static_cast<Ack*>(user);
    ack->sum += message + wparam + lparam;
    ack->done.release();
    return YUL_SUCCESS;
}

void BM_YulMessageThreadDelivery(benchmark::State& state) {
    // No indirect-call thread and no log share: the message thread alone.
    TestYulObject object(TestYulObject::Options{0, 0});
    object.Initialize(0, nullptr);
    Ack ack;
    object.RegisterCallback(&ackCallback, &ack);
    uint32_t i = 0;
    for (auto _ : state) {
        object.SendYulMessage(7, ++i, 3);
        ack.done.acquire();
    }
    benchmark::DoNotOptimize(ack.sum);
}
BENCHMARK(BM_YulMessageThreadDelivery)->UseRealTime();

void BM_ConditionVariableHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Payload> queue;
    bool stop = false;
    Ack ack;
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
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            queue.push_back({7, ++i, 3});
        }
        ready.notify_one();
        ack.done.acquire();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    ready.notify_one();
    worker.join();
    benchmark::DoNotOptimize(ack.sum);
}
BENCHMARK(BM_ConditionVariableHandOff)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
