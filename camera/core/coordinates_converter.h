#pragma once
// CCoordinatesConverterZeph: converts rectangles given in live-image coordinates (scaled by the
// live image size, zoomed and moved by the live zoom, binned and oriented) into sensor
// coordinates, still-image coordinates and other live conditions, and back. The camera keeps it
// up to date with its live and still geometry. Ids that index the coefficient tables are checked
// everywhere: an unknown id makes the operation answer 0.
#include <cstdint>

#include "camera/core/cam_types.h"

// Sensor pixels per live pixel, as whole-number fractions.
struct tagCAM_COORDINATESCONVERTCOEF {
    uint32_t xNumerator;
    uint32_t xDenominator;
    uint32_t yNumerator;
    uint32_t yDenominator;
};

// f: still pixels per live pixel; g: still pixels per sensor pixel.
struct tagCAM_TRIMMINGREGION_CONVERTCOEF {
    double f;
    double g;
};

// A rectangle with exclusive right and bottom edges.
struct tagLINE_REGION {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline constexpr int32_t kSensorWidth = 1360;
inline constexpr int32_t kSensorLines = 1024;

class CCoordinatesConverterZeph {
public:
    CCoordinatesConverterZeph() = default;
    virtual ~CCoordinatesConverterZeph() = default;

    // ---- virtual operations, in slot order ----
    virtual int GetCCDCoordinatesConv(int32_t sizeId, int32_t zoomId, int32_t binning,
                                      tagCAM_COORDINATESCONVERTCOEF* out) const;
    virtual int GetTrimmingRegionConv(int32_t zoomId, int32_t sizeId, int32_t stillSizeId,
                                      tagCAM_TRIMMINGREGION_CONVERTCOEF* out) const;
    virtual int32_t GetSIAWidth(int32_t stillSizeId) const;   // 0 for an unknown id
    virtual int32_t GetSIAHeight(int32_t stillSizeId) const;  // 0 for an unknown id
    virtual double GetLVImageSizeCoef(int32_t sizeId) const;  // 0 for an unknown id
    virtual double GetLVZoomRateCoef(int32_t zoomId) const;   // 0 for an unknown id
    // The zoom origin in the axes the live image runs along.
    virtual int ConvertCCDAxis(int32_t* x, int32_t* y, int32_t zoomId) const = 0;

    // ---- live and still geometry ----
    int SetLVImageSize(int32_t width, int32_t height, int32_t sizeId);
    int GetLVImageSize(int32_t* width, int32_t* height, int32_t* sizeId) const;
    int SetLVBinningMode(int32_t binning);
    int GetLVBinningMode(int32_t* binning) const;
    int SetLVZoom(int32_t originX, int32_t originY, int32_t zoomId);
    int GetLVZoom(int32_t* originX, int32_t* originY, int32_t* zoomId) const;
    int SetLVOrientation(int32_t orientation);
    int GetLVOrientation(int32_t* orientation) const;
    int SetSIAImageSize(int32_t stillSizeId);

    // ---- conversions ----
    static int ConvertPixelRegionToLineRegion(const tagCAM_RECTANGLE_EX& rectangle, tagLINE_REGION* out);
    static int ConvertLineRegionToPixelRegion(const tagLINE_REGION& region, tagCAM_RECTANGLE_EX* out);
    int GetCCDFullRegion(tagCAM_CCD_REGION* out) const;
    int GetMovieFullRegion(tagCAM_RECTANGLE_EX* out) const;
    static int CalcNonOrientedRegion(int32_t orientation, int32_t width, int32_t height,
                                     const tagCAM_RECTANGLE_EX& rectangle, tagCAM_CCD_REGION* out);
    static int CalcOrientedRegion(int32_t orientation, int32_t width, int32_t height, const tagCAM_CCD_REGION& region,
                                  tagCAM_RECTANGLE_EX* out);
    // 0 when the rectangle reaches outside the sensor.
    int ConvertToCCDCoordinates(const tagCAM_RECTANGLE_EX& rectangle, tagCAM_CCD_REGION* out) const;
    int ConvertToMovieCoordinates(const tagCAM_CCD_REGION& region, tagCAM_RECTANGLE_EX* out) const;
    int ConvertRegionInCurrentLVCondition(const tagCAM_LV_CONDITION& condition, const tagCAM_RECTANGLE_EX& rectangle,
                                          tagCAM_RECTANGLE_EX* out) const;
    // 0 when the result does not lie inside the still image, so that no caller crops past it.
    int ConvertTrimmingRegion(const tagCAM_RECTANGLE_EX& rectangle, tagCAM_RECTANGLE_EX* out, int preCapture) const;
    int ConvertTrimmingRegionForPreCaptureImage(const tagCAM_RECTANGLE_EX& rectangle, tagCAM_RECTANGLE_EX* out) const;

    static bool IsValidSizeId(int32_t sizeId) { return sizeId >= 0 && sizeId <= 3; }
    static bool IsValidZoomId(int32_t zoomId) { return zoomId >= 0 && zoomId <= 3; }
    static bool IsValidBinning(int32_t binning) { return binning >= 0 && binning <= 3; }
    static bool IsValidStillSizeId(int32_t stillSizeId) { return stillSizeId >= 0 && stillSizeId <= 7; }

protected:
    int32_t m_zoomId = 0;
    int32_t m_lvWidth = 680;
    int32_t m_lvHeight = 512;
    int32_t m_binning = 0;
    int32_t m_sizeId = 0;
    int32_t m_zoomX = 0;
    int32_t m_zoomY = 0;
    int32_t m_orientation = 0;
    int32_t m_stillSizeId = 1;
};

// Monochrome model: the sensor's axes run the other way.
class CCoordinatesConverterKelo : public CCoordinatesConverterZeph {
public:
    int ConvertCCDAxis(int32_t* x, int32_t* y, int32_t zoomId) const override;
};

// Colour models: the axes as they are.
class CCoordinatesConverterVorn : public CCoordinatesConverterZeph {
public:
    int ConvertCCDAxis(int32_t* x, int32_t* y, int32_t zoomId) const override;
};
