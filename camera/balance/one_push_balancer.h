#pragma once
// What the white and the black balancer share, written once over either interface: the error
// pair, the lock over the settings, the function-enable check by calibration state, and the
// one-push calibration around the balancer's own step (a request that lets frames pass, a
// time-out, and a synchronous caller's bounded wait).
//
// Threads: setters run on callers' threads, NotifyCalibrationRequestAcceptance on the live-frame
// thread, ExecCalibrationProcess on the task thread. A recursive lock taken with a bound guards
// the settings; the calibration flags are atomic.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "camera/balance/balance_types.h"
#include "camera/balance/calibration_request.h"
#include "camera/core/part_error.h"

template <class Core>
class COnePushBalancer : public Core {
public:
    COnePushBalancer(const COnePushBalancer&) = delete;
    COnePushBalancer& operator=(const COnePushBalancer&) = delete;

    int Initialize(void* reserved) override;
    // 0: start and return; 1: start and wait for the end.
    int CalibrateBalance(int mode) override;
    int NotifyCalibrationRequestAcceptance() override;
    int ExecCalibrationProcess(int* done) override;
    int StopCalibration() override;
    int SetTimeout(uint32_t ms) override;
    int GetLastError(tagCAM_ERROR* error) override;
    int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
    bool SignalCalibrationEnd() override;

    bool Calibrating() const override { return m_request.Calibrating(); }

protected:
    using Lock = std::unique_lock<std::recursive_timed_mutex>;

    // timeoutError: what a calibration that timed out, or whose synchronous wait failed, reports.
    COnePushBalancer(int32_t acceptCount, const BalanceEnvironment& environment, tagCAM_ERROR timeoutError);

    // Takes the lock with a bound; on time-out the error pair says so and the lock is not owned.
    Lock TakeLock();
    // The lock, the enable row for the calibration state (4) and the call mode (7).
    bool Allowed(Lock& lock, int32_t row, int mode);
    int Fail(tagCAM_ERROR error) { return m_errors.Fail(error); }
    // The balancer's own calibration once the request is accepted; runs with the lock held.
    virtual int Calibrate() = 0;

    CPartError m_errors;

private:
    const tagCAM_ERROR m_timeoutError;
    const BalanceEnvironment m_environment;
    CCalibrationRequest m_request;
    std::atomic<uint32_t> m_timeoutMs{0};
    std::atomic<int> m_lastCalibrationResult{1};
    std::recursive_timed_mutex m_lock;
};
