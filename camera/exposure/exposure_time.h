#pragma once
// Shutter-speed tables. A model's table maps an index (0 at the shortest time, ascending) to the
// time as the application sees it and as the camera firmware takes it (camera parameter 19), to
// an integer reference for fast searching, and to the time a compensation step gives. Every
// shutter time the camera library accepts, reports or writes is one entry of its model's table.
// The tables are constant data; the objects hold no state of their own.
#include <cstdint>

#include "camera/core/cam_types.h"

class CExposureTime {
public:
    virtual ~CExposureTime() = default;

    // ---- virtual operations, in slot order; indexes outside the table are clamped into it ----
    virtual uint32_t GetAppDenominator(int32_t index) const = 0;              // 1
    virtual uint32_t GetAppNumerator(int32_t index) const = 0;                // 2
    virtual double GetAdjustment(int32_t index, int32_t step) const = 0;      // 3: seconds, step clamped to -6..6
    virtual uint32_t GetFWDenominator(int32_t index) const = 0;               // 4
    virtual uint32_t GetFWNumerator(int32_t index) const = 0;                 // 5
    virtual int32_t GetMaxIndex() const = 0;                                  // 6
    virtual int32_t GetMinIndex() const = 0;                                  // 7
    virtual int32_t GetReference(int32_t index) const = 0;                    // 8

    // The application time in seconds.
    double GetApp(int32_t index) const;
    tagCAM_RATIONAL GetAppRational(int32_t index) const;

    // trunc(seconds x 100000 + 0.5): the search key of a time.
    static int32_t ReferenceOf(uint32_t numerator, uint32_t denominator);
    static int32_t ClampStep(int32_t step) { return step < -6 ? -6 : (step > 6 ? 6 : step); }

protected:
    int32_t ClampIndex(int32_t index) const;
};

// Monochrome model: 711 times from 1/44000 s to 600 s; the application and firmware forms are the
// stored pair reduced, and compensation is computed.
class CExposureTimeKelomo : public CExposureTime {
public:
    uint32_t GetAppDenominator(int32_t index) const override;
    uint32_t GetAppNumerator(int32_t index) const override;
    double GetAdjustment(int32_t index, int32_t step) const override;
    uint32_t GetFWDenominator(int32_t index) const override;
    uint32_t GetFWNumerator(int32_t index) const override;
    int32_t GetMaxIndex() const override { return 710; }
    int32_t GetMinIndex() const override { return 0; }
    int32_t GetReference(int32_t index) const override;
};

// Colour models: 401 times from 1/44000 s to 60 s with a stored reference, firmware form,
// application form and one stored time per compensation step.
class CExposureTimeVorn : public CExposureTime {
public:
    uint32_t GetAppDenominator(int32_t index) const override;
    uint32_t GetAppNumerator(int32_t index) const override;
    double GetAdjustment(int32_t index, int32_t step) const override;
    uint32_t GetFWDenominator(int32_t index) const override;
    uint32_t GetFWNumerator(int32_t index) const override;
    int32_t GetMaxIndex() const override { return 400; }
    int32_t GetMinIndex() const override { return 0; }
    int32_t GetReference(int32_t index) const override;
};
