#pragma once
// The white balancers of every model: CWhiteBalancerZeph keeps the error pair and the calibration
// request with its completion event (shared with the black balancer); CWhiteBalancerVorn (the
// colour models) does the balancing with the averages of camera parameter 25; CWhiteBalancerTrel
// takes the averages from the newest model's image information; CWhiteBalancerKelo (the
// monochrome model) has no white balance and refuses every balancing operation.
#include <cstdint>

#include "camera/balance/balance_region.h"
#include "camera/balance/balance_types.h"
#include "camera/balance/one_push_balancer.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/part_board.h"

struct CAM_IMAGE_INFO;

extern template class COnePushBalancer<CWhiteBalancerCore>;

class CWhiteBalancerZeph : public COnePushBalancer<CWhiteBalancerCore> {
public:
    CWhiteBalancerZeph(int32_t acceptCount, const BalanceEnvironment& environment)
        : COnePushBalancer(acceptCount, environment, CAM_ERROR_WB_TIMEOUT) {}
};

class CWhiteBalancerVorn : public CWhiteBalancerZeph {
public:
    explicit CWhiteBalancerVorn(const tagBALANCE_PARTS& parts, int32_t acceptCount = 3,
                                const BalanceEnvironment& environment = {});

    int SetMode(int mode, tagCAM_WB_MODE balanceMode) override;
    int GetMode(int mode, tagCAM_WB_MODE* balanceMode) override;
    int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int SetRGBGain(int mode, double red, double green, double blue) override;
    int GetRGBGain(int mode, double* red, double* green, double* blue) override;
    int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;

protected:
    // Where the averages come from; without a source the steps that need them are skipped.
    virtual bool HasAverageSource() const { return m_board.Present(); }
    virtual int ReadAverages(tagCAM_AREA_AVE_EX* averages);
    // Encodes, writes and keeps the gains as the camera reads them back; no enable check.
    int WriteGains(double red, double green, double blue);
    int Calibrate() override;

    CPartBoard m_board;
    CCoordinatesConverterZeph* m_converter;
    tagCAM_WB_MODE m_mode = static_cast<tagCAM_WB_MODE>(2);
    CBalanceRegion m_region;
    double m_gain[3] = {1.0, 1.0, 1.0};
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

protected:
    int Calibrate() override;  // never reached: CalibrateBalance is refused
};
