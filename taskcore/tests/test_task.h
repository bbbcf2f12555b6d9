#pragma once
// A task object for the tests: handlers are scripted per id, and every call is recorded.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "taskcore/yul_task_core.h"

struct HandlerCall {
    int32_t handler;
    int32_t event;
    int32_t parameter;
    int32_t stateDuring;
    platform::ThreadId thread = 0;
};

class TestTask : public CYulTaskCore {
public:
    explicit TestTask(tagYUL_TASKCORE_BASE_PARAM param = defaults()) : param_(param) {}
    ~TestTask() override { Exit(); }

    static tagYUL_TASKCORE_BASE_PARAM defaults() {
        tagYUL_TASKCORE_BASE_PARAM p;
        GetDefaultMTBP(&p);
        return p;
    }

    tagYULRESULT Initialize(int32_t, int32_t*) override { return InitializeBaseClass(&param_); }
    tagYULRESULT Exit() override { return ExitBaseClass(); }

    // Handler id → result; id 99 is the barrier that tests wait for.
    std::map<int32_t, std::function<int32_t(int32_t event, int32_t parameter, void* data)>> handlers;

    int32_t ExecEventFunc(int32_t handler, int32_t event, int32_t parameter, void* data) override {
        int32_t state = 0;
        GetCurrentState(&state);
        int32_t result = YULN_STAY;
        auto it = handlers.find(handler);
        if (it != handlers.end()) result = it->second(event, parameter, data);
        record({handler, event, parameter, state, platform::currentThreadId()});
        return result;
    }
    void TerminateEvent(int32_t event, int32_t parameter, void*) override {
        int32_t state = 0;
        GetCurrentState(&state);
        record({-1, event, parameter, state});
    }
    std::function<void()> polling;
    void PollingFunc(void*) override {
        if (polling) polling();
    }

    // Sends an event that runs the barrier handler through the dense "no table" path or a row
    // named by the caller, and waits until it has run: every earlier event is then done.
    bool waitCalls(size_t count, int ms = 5000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return calls_.size() >= count; });
    }
    std::vector<HandlerCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int32_t state() {
        int32_t s = 0;
        GetCurrentState(&s);
        return s;
    }

    using CYulTaskCore::GetMessageQueue;
    using CYulTaskCore::RefusedRingWrites;
    using CYulTaskCore::SetMessageQueue;

private:
    void record(HandlerCall call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        changed_.notify_all();
    }
    tagYUL_TASKCORE_BASE_PARAM param_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HandlerCall> calls_;
};
