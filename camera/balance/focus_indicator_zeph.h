/*
 * Declares a focus indicator that scales a measure against a remembered base, and a variant fed by
 * the image information. The base class holds the values, the base, the watch and the flags; the
 * variant overrides ReadMeasure and AvePixels, so locking, scaling and re-basing stay common to
 * both. ReadMeasure is called with the lock held.
 */
#pragma once
// CFocusIndicatorZeph reads the focus measure from camera parameter 38; CFocusIndicatorTrel from
// the newest model's image information.
//
// Threads: the caller starts, stops and reads; the task thread calculates once per live frame.
// The running and waiting flags are atomic; a lock taken with a bound guards the values.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "camera/core/part_error.h"
#include "camera/balance/balance_region.h"
#include "camera/balance/balance_types.h"
#include "camera/balance/focus_indicator_core.h"
#include "camera/core/part_board.h"

struct CAM_IMAGE_INFO;

class CFocusIndicatorZeph : public CFocusIndicatorCore {
public:
    // What a measure equal to the base reads. The re-basing limits 20, 50 and 100 are on this
    // scale, so changing it shifts the drift they stand for.
    static constexpr int32_t kBaseValue = 80;
    // How long a value from 21 to 50 must stay within 5 of the watch reference before it is
    // re-based.
    static constexpr uint32_t kSmallChangeWatchMs = 5000;

    explicit CFocusIndicatorZeph(const tagBALANCE_PARTS& parts, const BalanceEnvironment& environment = {});
    CFocusIndicatorZeph(const CFocusIndicatorZeph&) = delete;
    CFocusIndicatorZeph& operator=(const CFocusIndicatorZeph&) = delete;

    int Initialize(void* reserved) override;
    int GetIndicatorValue(int mode, int32_t* value, int32_t* maximum, int32_t* measure,
                          int32_t* maximumMeasure) override;
    int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int Reset(int mode) override;
    int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;
    int CalculateIndicatorValue() override;
    int Start(int mode) override;
    int Stop(int mode) override;
    int CancelWaitingIndicatorCalculation() override;
    int GetLastError(tagCAM_ERROR* error) override;
    int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) override;

    bool Running() const { return m_running.load(); }
    bool Waiting() const { return m_waiting.load(); }

protected:
    using Lock = std::unique_lock<std::recursive_timed_mutex>;

    // The returned lock may not be owned when the bound runs out, so test owns_lock before
    // touching the values.
    Lock TakeLock();
    int Fail(tagCAM_ERROR error);
    // The three averages of the focus measure.
    virtual int ReadMeasure(tagCAM_AREA_AVE_EX* averages);

    void ResetIndicators();
    int32_t ConvertToIndicatorValue(int32_t measure);
    void ResetIndicatorValueProcess();
    void ResetIndicatorValueToBase();

    // A reference, so the clock must outlive the indicator.
    const CPartClock& m_clock;
    uint32_t m_lockWaitMs;
    CPartError m_errors;
    int32_t m_value = 0;
    int32_t m_maxValue = 0;
    CBalanceRegion m_region;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_waiting{false};
    // 0 means no base yet; Reset and Start leave it as it is.
    int32_t m_base = 0;
    int32_t m_measure = 0;
    int32_t m_maxMeasure = 0;
    bool m_watchOn = false;
    // This and the start time mean something only while m_watchOn is true.
    int32_t m_watchReference = 0;
    uint32_t m_watchStart = 0;
    // Must stay declared after m_errors, which the constructor hands to it: members are built in
    // declaration order.
    CPartBoard m_board;
    CCoordinatesConverterZeph* m_converter;
    std::recursive_timed_mutex m_lock;
};

class CFocusIndicatorTrel : public CFocusIndicatorZeph {
public:
    CFocusIndicatorTrel(const tagBALANCE_PARTS& parts, const CAM_IMAGE_INFO* information,
                        const BalanceEnvironment& environment = {});

    int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;

protected:
    int ReadMeasure(tagCAM_AREA_AVE_EX* averages) override;

private:
    // Not owned and read afresh for each measure, so it must outlive the indicator; null gives
    // zero averages.
    const CAM_IMAGE_INFO* m_information;
};
