/*
 * Runs a one-push calibration as a request that several threads move forward. CalibrateBalance
 * starts it, NotifyCalibrationRequestAcceptance counts frames, and ExecCalibrationProcess then
 * runs the derived Calibrate or reports the time-out. The step tells its caller through done that
 * the calibration ended; SignalCalibrationEnd is what releases a synchronous waiter, which picks
 * the result up from m_lastCalibrationResult.
 */
#include "camera/balance/one_push_balancer.h"


#include "camera/balance/balance_func_enable.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/part_clock.h"

template <class Core>
COnePushBalancer<Core>::COnePushBalancer(int32_t acceptCount, const BalanceEnvironment& environment,
                                         tagCAM_ERROR timeoutError)
    : m_timeoutError(timeoutError),
      m_environment(environment),
      m_request(acceptCount, PartClockOr(environment.clock)) {}

template <class Core>
int COnePushBalancer<Core>::Initialize(void*) {
    return 1;
}

template <class Core>
typename COnePushBalancer<Core>::Lock COnePushBalancer<Core>::TakeLock() {
    return TakePartLock(m_lock, m_environment.lockWaitMs, m_errors);
}

template <class Core>
bool COnePushBalancer<Core>::Allowed(Lock& lock, int32_t row, int mode) {
    if (!lock.owns_lock()) return false;
    if (!BalanceFuncEnable(row, m_request.Calibrating() ? E_BB_CALIBRATING : E_BB_IDLE)) {
        // Fail answers 0, which becomes false here, with the error already set for the caller.
        return Fail(CAM_ERROR_NOT_ENABLED);
    }
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    return true;
}

template <class Core>
int COnePushBalancer<Core>::GetLastError(tagCAM_ERROR* error) {
    return m_errors.Get(error);
}

template <class Core>
int COnePushBalancer<Core>::GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    return m_errors.GetDetail(error, detail);
}

template <class Core>
int COnePushBalancer<Core>::SetTimeout(uint32_t ms) {
    m_timeoutMs = ms;
    return 1;
}

// ---- calibration ----

template <class Core>
int COnePushBalancer<Core>::CalibrateBalance(int mode) {
    {
        Lock lock = TakeLock();
        if (!lock.owns_lock()) return 0;
        // Checked here rather than through Allowed, which accepts call mode 1 alone, while 0 is
        // valid here too.
        if (!BalanceFuncEnable(balance_func::CalibrateBalance, m_request.Calibrating() ? E_BB_CALIBRATING : E_BB_IDLE)) {
            return Fail(CAM_ERROR_NOT_ENABLED);
        }
        if (mode != 0 && mode != 1) return Fail(CAM_ERROR_BAD_CALL);
        // Cleared before the start, so that an end signalled for an earlier calibration cannot
        // release this wait.
        if (mode == 1) m_request.ResetEnd();
        m_request.Start(m_timeoutMs);
        if (mode == 0) return 1;
    }
    // Waiting without the lock: the task thread needs it to run the calibration step.
    if (!m_request.WaitForSynchronousEnd(m_timeoutMs, m_environment)) {
        // The caller gives up here, so the request must not stay running for the task thread to
        // carry out later.
        StopCalibration();
        return Fail(m_timeoutError);
    }
    // Ended by the calibration step: its result; still running (the caller is quitting): 1.
    return m_request.Calibrating() ? 1 : m_lastCalibrationResult.load();
}

template <class Core>
int COnePushBalancer<Core>::NotifyCalibrationRequestAcceptance() {
    m_request.NotifyFrame();
    return 1;
}

template <class Core>
int COnePushBalancer<Core>::ExecCalibrationProcess(int* done) {
    // An end of 0 with a result of 1 means there was nothing to do in this call: no request, or
    // one still counting frames.
    int ended = 0;
    int result = 1;
    {
        Lock lock = TakeLock();
        if (!lock.owns_lock()) return 0;
        if (m_request.Calibrating()) {
            // Tested first, so a request that is both late and ready fails instead of calibrating.
            if (m_request.TimedOut()) {
                result = Fail(m_timeoutError);
                ended = 1;
            } else if (m_request.ReadyToCalibrate()) {
                result = Calibrate();
                ended = 1;
            }
            if (ended) {
                m_request.Stop();
                // Stored before done is reported, so a waiter released after that finds this
                // calibration's result.
                m_lastCalibrationResult = result;
            }
        }
    }
    if (done) *done = ended;
    return result;
}

template <class Core>
int COnePushBalancer<Core>::StopCalibration() {
    Lock lock = TakeLock();
    m_request.Stop();
    return 1;
}

template <class Core>
bool COnePushBalancer<Core>::SignalCalibrationEnd() {
    return m_request.SignalEnd();
}

// The member bodies live in this source file, so another Core needs its own line here or its
// balancer will not link.
template class COnePushBalancer<CWhiteBalancerCore>;
template class COnePushBalancer<CBlackBalancerCore>;
