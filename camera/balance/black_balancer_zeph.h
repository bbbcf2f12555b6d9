#pragma once
// CBlackBalancerZeph: the black balancer of every model. Its lock (one_push_balancer.h) guards
// the offsets, the software mode and the tables given. The image processor's tables are read
// entry by entry with atomic loads, since its frame step rewrites them.
#include <cstdint>

#include "camera/balance/balance_region.h"
#include "camera/balance/balance_types.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/one_push_balancer.h"
#include "camera/core/part_board.h"

extern template class COnePushBalancer<CBlackBalancerCore>;

enum tagE_BB_CORRECTION : int32_t {
    E_BB_CORRECTION_OFF = 0,
    E_BB_CORRECTION_ON = 1,
};

class CBlackBalancerZeph : public COnePushBalancer<CBlackBalancerCore> {
public:
    explicit CBlackBalancerZeph(const tagBALANCE_PARTS& parts, int32_t acceptCount = 3,
                                const BalanceEnvironment& environment = {});

    int SetMode(int mode, tagCAM_BB_MODE balanceMode) override;
    int GetMode(int mode, tagCAM_BB_MODE* balanceMode) override;
    int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int SetRGBOffset(int mode, int16_t red, int16_t green, int16_t blue) override;
    int GetRGBOffset(int mode, int16_t* red, int16_t* green, int16_t* blue) override;
    int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;
    int SetRGBOffsetCorrection(int32_t correction) override;
    int CorrectCurrentRGBOffset(int mode, int32_t which) override;
    int SetLVBinningMode(int32_t binning) override;
    int SetSIABinningMode(int32_t binning) override;
    int SetSWBBMode(int on, const uint8_t* table8, uint32_t entries8, const int16_t* table16,
                    uint32_t entries16) override;
    int GetRGBHWOffset(int16_t* red, int16_t* green, int16_t* blue) override;
    int SelectLUT(int32_t table) override;
    int SetOBCorrection(int32_t correction) override;
    int SetCustomBWCoefficient(double red, double green, double blue) override;
    int SetBBCoefficientUse(int use) override;

    // 1 for every binning without correction; 1, 2, 4, 8 for binning modes 0 to 3 with it.
    static double GetOffsetCorrectionCoef(int32_t correction, int32_t binning);

    bool SoftwareMode();

protected:
    // Writes the offsets (zeros in software mode) and makes them the current and hardware ones.
    int SendRGBOffset(int32_t red, int32_t green, int32_t blue);
    // Sends the offsets divided by the binning's coefficient; the current ones stay as given.
    int SetCorrectedRGBOffset(int32_t red, int32_t green, int32_t blue, int32_t which);
    // The black averages over the region, with the software mode and the monochrome weights.
    int GetBBEvaluation(tagCAM_AREA_AVE_EX* averages);
    int Calibrate() override;

    tagCAM_BB_MODE m_mode = static_cast<tagCAM_BB_MODE>(0);
    CPartBoard m_board;
    CCoordinatesConverterZeph* m_converter;
    CBalanceRegion m_region;
    int16_t m_current[3] = {0, 0, 0};
    int16_t m_hardware[3] = {0, 0, 0};
    tagE_BB_CORRECTION m_correction = E_BB_CORRECTION_OFF;
    int32_t m_lvBinning = 0;
    int32_t m_siaBinning = 0;
    int32_t m_selectedTable = 1;
    const uint8_t* m_table8 = nullptr;
    const int16_t* m_table16 = nullptr;
    int32_t m_obCorrection = 0;
    bool m_softwareMode = false;
    double m_coefficient[3] = {0.299, 0.587, 0.114};
    bool m_coefficientUse = false;
};
