#pragma once
// Objective identities, autofocus parameter tables and the aperture-stop conversions of the
// microscope plug-ins. Pure data and arithmetic; every division is guarded.
#include <cstdint>
#include <string>

#include "board/core/yul_types.h"

namespace msoptics {

constexpr int kMagnificationClasses = 15;  // 15: not in the table
constexpr int32_t kSeriesUnknown = 58;
constexpr int32_t kSuffixUnknown = 25;
constexpr int kObservations = 19;    // triples 0 to 18
constexpr int kLensRows = 200;
constexpr int kPositions = 7;

// The class of a magnification in thousandths; 15 when it is not one of the known values.
int32_t MagnificationClass(int32_t magnification);
int32_t MagnificationOfClass(int32_t magnificationClass);

struct LensIdentity {
    int32_t series = kSeriesUnknown;
    int32_t suffix = kSuffixUnknown;
    int32_t magnificationClass = kMagnificationClasses;
    bool operator==(const LensIdentity&) const = default;
};

// "SERIES 10X OIL" → series text "SERIES", suffix text "OIL".
void DecodeLensName(const std::string& name, std::string* series, std::string* suffix);
LensIdentity DecodeLensData(bool upright, const std::string& series, const std::string& suffix,
                            int32_t magnification);

struct AFTriple {
    int32_t n = 0, h = 0, l = 0;
};
struct AFLensRow {
    LensIdentity identity;
    AFTriple values[kObservations];
};
// The configuration columns of the nine observation methods that carry autofocus values.
struct AFColumns {
    int32_t observation;
    const char* n;
    const char* h;
    const char* l;
};
extern const AFColumns kAFColumns[9];

// The autofocus value lookup: observation 1 to 18 and position 1 to 7, else 3; 1 when the value
// is 0.
tagYULRESULT GetAFParameter(const AFTriple (&positionTables)[kPositions][kObservations], int32_t observation,
                            int32_t position, int32_t* count, int32_t* value);

// ---- aperture stop ----
struct StopRow {
    int32_t pulse;
    int32_t radius;
};
int32_t PulseToRadius(int32_t pulse, const StopRow* table, int rows);
int32_t RadiusToPulse(int32_t radius, const StopRow* table, int rows);
int32_t ReflectedRadiusToPulse(int32_t radius, const StopRow* table, int rows);
// Rate ↔ radius. Each returns 4 (value untouched) where it would divide by zero, else 0.
tagYULRESULT TransmittedRadiusToRate(int32_t radius, int32_t na, int32_t factor, int32_t lastRadius, int32_t* rate);
tagYULRESULT TransmittedRateToRadius(int32_t rate, int32_t na, int32_t factor, int32_t lastRadius, int32_t* radius);
tagYULRESULT ReflectedRadiusToRate(int32_t radius, int32_t na, int32_t magnification, int32_t k, int32_t* rate);
tagYULRESULT ReflectedRateToRadius(int32_t rate, int32_t na, int32_t magnification, int32_t k, int32_t* radius);

}  // namespace msoptics
