#pragma once
// The white balancers of every model: CWhiteBalancerZeph keeps the error pair and the calibration
// request with its completion event; CWhiteBalancerVorn (the colour models) does the balancing
// with the averages of camera parameter 25; CWhiteBalancerTrel takes the averages from the
// newest model's image information; CWhiteBalancerKelo (the monochrome model) has no white
// balance and refuses every balancing operation.
//
// Threads: setters run on callers' threads, NotifyCalibrationRequestAcceptance on the live-frame
// thread, ExecCalibrationProcess on the task thread. A recursive lock taken with a bound guards
// the settings; the calibration flags are atomic.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "camera/core/part_error.h"
#include "board/core/yul_types.h"
#include "camera/balance/balance_region.h"
#include "camera/balance/balance_types.h"
#include "camera/balance/calibration_request.h"
#include "camera/balance/white_balancer_core.h"

struct CAM_IMAGE_INFO;

class CWhiteBalancerZeph : public CWhiteBalancerCore {
public:
    CWhiteBalancerZeph(int32_t acceptCount, const BalanceEnvironment& environment);
    CWhiteBalancerZeph(const CWhiteBalancerZeph&) = delete;
    CWhiteBalancerZeph& operator=(const CWhiteBalancerZeph&) = delete;

    int Initialize(void* reserved) override;
    int GetLastError(tagCAM_ERROR* error) override;
    int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
    bool SignalCalibrationEnd() override;

protected:
    int Fail(tagCAM_ERROR error);
    int FailPair(tagCAM_ERROR error, tagCAM_ERROR detail);

    const CBalanceClock& m_clock;
    BalanceEnvironment m_environment;
    CCalibrationRequest m_request;
    CPartError m_errors;
};

class CWhiteBalancerVorn : public CWhiteBalancerZeph {
public:
    explicit CWhiteBalancerVorn(const tagBALANCE_PARTS& parts, int32_t acceptCount = 3,
                                const BalanceEnvironment& environment = {});

    int CalibrateBalance(int mode) override;
    int SetMode(int mode, tagCAM_WB_MODE balanceMode) override;
    int GetMode(int mode, tagCAM_WB_MODE* balanceMode) override;
    int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int SetRGBGain(int mode, double red, double green, double blue) override;
    int GetRGBGain(int mode, double* red, double* green, double* blue) override;
    int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;
    int NotifyCalibrationRequestAcceptance() override;
    int ExecCalibrationProcess(int* done) override;
    int StopCalibration() override;
    int SetTimeout(uint32_t ms) override;

    bool Calibrating() const { return m_request.Calibrating(); }

protected:
    using Lock = std::unique_lock<std::recursive_timed_mutex>;

    Lock TakeLock();
    // The lock, the enable row for the calibration state (4) and the call mode (7).
    bool Allowed(Lock& lock, int32_t row, int mode);
    int FailBoard(tagYULRESULT result);
    // Where the averages come from; without a source the steps that need them are skipped.
    virtual bool HasAverageSource() const { return m_board != nullptr; }
    virtual int ReadAverages(tagCAM_AREA_AVE_EX* averages);
    // Encodes, writes and keeps the gains as the camera reads them back; no enable check.
    int WriteGains(double red, double green, double blue);
    int Calibrate();

    CVirtualCamera* m_board;
    CCoordinatesConverterZeph* m_converter;
    CErrorConverterZeph* m_errorConverter;
    tagCAM_WB_MODE m_mode = static_cast<tagCAM_WB_MODE>(2);
    CBalanceRegion m_region;
    double m_gain[3] = {1.0, 1.0, 1.0};
    std::atomic<uint32_t> m_timeoutMs{0};
    std::atomic<int> m_lastCalibrationResult{1};
    std::recursive_timed_mutex m_lock;
};

class CWhiteBalancerTrel : public CWhiteBalancerVorn {
public:
    CWhiteBalancerTrel(const tagBALANCE_PARTS& parts, const CAM_IMAGE_INFO* information, int32_t acceptCount = 3,
                       const BalanceEnvironment& environment = {});

    int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;

protected:
    bool HasAverageSource() const override { return m_information != nullptr; }
    int ReadAverages(tagCAM_AREA_AVE_EX* averages) override;

private:
    const CAM_IMAGE_INFO* m_information;
};

class CWhiteBalancerKelo : public CWhiteBalancerZeph {
public:
    explicit CWhiteBalancerKelo(int32_t acceptCount = 3, const BalanceEnvironment& environment = {});

    int CalibrateBalance(int mode) override;
    int SetMode(int mode, tagCAM_WB_MODE balanceMode) override;
    int GetMode(int mode, tagCAM_WB_MODE* balanceMode) override;
    int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int SetRGBGain(int mode, double red, double green, double blue) override;
    int GetRGBGain(int mode, double* red, double* green, double* blue) override;
    int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;
    int NotifyCalibrationRequestAcceptance() override;
    int ExecCalibrationProcess(int* done) override;
    int StopCalibration() override;
    int SetTimeout(uint32_t ms) override;
};
