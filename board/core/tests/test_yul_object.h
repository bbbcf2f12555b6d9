/*
 * Turns the abstract base class into an object that tests can create, start and stop. Initialize
 * and Exit go through the base-class pair to InitializeYulCore and ExitYulCore, using the options
 * given at construction, and the other device methods are stubs.
 */
#pragma once
// A minimal concrete device object for the tests of the base class.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/core/tests/stuck_thread_support.h"
#include "board/core/yul_core.h"

class TestYulObject : public stucktest::LetGoRecorder<CYulCore> {
public:
    // An indirect value of 0 leaves out the indirect-call thread. The logInterval is the log
    // writer's sleep in milliseconds.
    struct Options {
        int32_t indirect = 1;
        uint32_t logInterval = 0;
    };
    TestYulObject() = default;
    explicit TestYulObject(Options options) : options_(options) {}
    // Stops the threads while this class is still whole; from a base destructor, virtual calls
    // would no longer reach the overrides here.
    ~TestYulObject() override { Exit(); }

    tagYULRESULT Initialize(int32_t, int32_t*) override { return InitializeBaseClass(nullptr); }
    tagYULRESULT Exit() override { return ExitBaseClass(); }
    tagYULRESULT Reset() override { return YUL_SUCCESS; }
    tagYULRESULT SetDefaultState() override { return YUL_SUCCESS; }
    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }
    tagYULRESULT QueryComponentVersion(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override {
        return YUL_NOT_SUPPORTED;
    }
    tagYULRESULT InitializeBaseClass(void*) override {
        return InitializeYulCore(options_.indirect, 1, 0, options_.logInterval, this);
    }
    tagYULRESULT ExitBaseClass() override { return ExitYulCore(); }

    void ReportThreadStall(const char* what, uint32_t waitedMs) override {
        {
            // The lock covers only the list and is released before the base class gets the report.
            std::lock_guard lock(stallMutex_);
            stalls_.push_back(what);
        }
        CYulCore::ReportThreadStall(what, waitedMs);
    }
    std::vector<std::string> stalls() const {
        std::lock_guard lock(stallMutex_);
        return stalls_;
    }

    using CYulCore::NoLog;
    using CYulCore::RegisterOwnCallback;
    using CYulCore::SetLastYulErr;
    using CYulCore::SetThreadStopBound;

private:
    mutable std::mutex stallMutex_;
    std::vector<std::string> stalls_;
    Options options_;
};
