/*
 * Identifies an objective from its name and magnification, reads autofocus table values, and
 * converts stop settings between pulse, radius and rate. DecodeLensName splits a name into the
 * series and suffix that DecodeLensData turns into ids by prefix tables. The pulse functions work
 * on a row table from the caller, and the rate functions relate a radius to lens data, so a pulse
 * reaches a rate by way of the radius.
 */
#include "microscope/plugin/optics.h"

#include <climits>
#include <cstring>

namespace msoptics {

namespace {

// The position is the class number (1000 is 0, 500 is 1), so reordering changes the classes, and a
// search cannot assume ascending values.
const int32_t kMagnifications[kMagnificationClasses] = {1000,  500,   1250,  2000,  2500,   4000,   5000,  10000,
                                                       20000, 40000, 50000, 60000, 100000, 150000, 250000};

struct NameRow {
    const char* text;
    int32_t id;
};

// Objective series and suffix names. A longer name stands before every shorter name that begins
// it, since the first row that begins the text wins.
const NameRow kSeriesNames[] = {
    {"SPLANAPO", 1}, {"PLANAPON", 2}, {"PLANAPO", 3}, {"PLANFLN", 4}, {"PLANFL", 5}, {"PLANACH", 6},
    {"PLANN", 7},    {"PLAN", 8},     {"LWDPLAN", 9}, {"LCACH", 10},  {"ACHN", 11},  {"ACH", 12},
    {"FLUOR", 13},   {"APOW", 14},    {"APO", 15},    {"MPLAN", 16},  {"SLWD", 17},
};
const NameRow kSeriesNamesUprightOnly[] = {{"MPLANAPO", 18}, {"LMPLAN", 19}, {"BDPLAN", 20}};
const NameRow kSuffixNames[] = {
    {"OIL", 1}, {"O", 1}, {"W", 2}, {"PH1", 3}, {"PH2", 4}, {"PH3", 5}, {"PH", 3}, {"DIC", 6}, {"BD", 7}, {"IR", 8},
};

// "PLANFLUOR" misses PLANFLN and stops at PLANFL, id 5. Text shorter than a row's name does not
// match it, so empty text gives none.
template <size_t N>
int32_t Lookup(const NameRow (&rows)[N], const std::string& text, int32_t none) {
    for (const NameRow& row : rows) {
        if (text.compare(0, std::strlen(row.text), row.text) == 0) return row.id;
    }
    return none;
}

}  // namespace

const AFColumns kAFColumns[9] = {
    {1, "AF-TBLDIABF-N", "AF-TBLDIABF-H", "AF-TBLDIABF-L"},
    {2, "AF-TBLEPIBF-N", "AF-TBLEPIBF-H", "AF-TBLEPIBF-L"},
    {3, "AF-TBLDIADF-N", "AF-TBLDIADF-H", "AF-TBLDIADF-L"},
    {4, "AF-TBLEPIDF-N", "AF-TBLEPIDF-H", "AF-TBLEPIDF-L"},
    {5, "AF-TBLDIADIC-N", "AF-TBLDIADIC-H", "AF-TBLDIADIC-L"},
    {6, "AF-TBLEPIDIC-N", "AF-TBLEPIDIC-H", "AF-TBLEPIDIC-L"},
    {9, "AF-TBLDIAKPO-N", "AF-TBLDIAKPO-H", "AF-TBLDIAKPO-L"},
    {10, "AF-TBLEPIKPO-N", "AF-TBLEPIKPO-H", "AF-TBLEPIKPO-L"},
    {11, "AF-TBLEPIFL-N", "AF-TBLEPIFL-H", "AF-TBLEPIFL-L"},
};

// A value not listed gives kMagnificationClasses, one past the last class, which
// MagnificationOfClass turns into 0.
int32_t MagnificationClass(int32_t magnification) {
    for (int i = 0; i < kMagnificationClasses; ++i) {
        if (kMagnifications[i] == magnification) return i;
    }
    return kMagnificationClasses;
}

int32_t MagnificationOfClass(int32_t magnificationClass) {
    return magnificationClass >= 0 && magnificationClass < kMagnificationClasses ? kMagnifications[magnificationClass]
                                                                                   : 0;
}

// "PLANAPO 60X OIL" gives "PLANAPO" and "OIL"; the character right after the X is dropped as a
// separator. Both outputs are cleared before name is read, so neither may be the same string as
// name.
void DecodeLensName(const std::string& name, std::string* series, std::string* suffix) {
    series->clear();
    suffix->clear();
    const size_t blank = name.find(' ');
    if (blank == std::string::npos) {
        *series = name;
        return;
    }
    *series = name.substr(0, blank);
    const std::string rest = name.substr(blank + 1);
    const size_t x = rest.find('X');
    if (x == std::string::npos) return;
    const std::string after = rest.substr(x + 1);
    if (after.size() >= 2) *suffix = after.substr(1);
}

LensIdentity DecodeLensData(bool upright, const std::string& series, const std::string& suffix,
                            int32_t magnification) {
    LensIdentity identity;
    identity.suffix = Lookup(kSuffixNames, suffix, kSuffixUnknown);
    identity.series = Lookup(kSeriesNames, series, kSeriesUnknown);
    if (upright && identity.series == kSeriesUnknown) identity.series = Lookup(kSeriesNamesUprightOnly, series, kSeriesUnknown);
    identity.magnificationClass = MagnificationClass(magnification);
    return identity;
}

// Position is shifted to a zero-based index, but observation is used as it stands, so slot 0 is
// never read. An n of 0 returns YUL_FAILED after count and value are written; invalid arguments
// leave them untouched.
tagYULRESULT GetAFParameter(const AFTriple (&tables)[kPositions][kObservations], int32_t observation,
                            int32_t position, int32_t* count, int32_t* value) {
    // Observation 19 would read past the 19 triples (0 to 18).
    if (observation < 1 || observation >= kObservations || position < 1 || position > kPositions) {
        return YUL_INVALID_ARG;
    }
    if (count) *count = 1;
    const int32_t n = tables[position - 1][observation].n;
    if (value) *value = n;
    return n == 0 ? YUL_FAILED : YUL_SUCCESS;
}

// Rows must ascend by pulse; beyond either end the end radius holds. With pulses 100 and 200 at
// radii 10 and 30, pulse 150 gives 10 + 20 * 50 / 100 = 20.
int32_t PulseToRadius(int32_t pulse, const StopRow* t, int rows) {
    if (rows <= 0) return 0;
    if (pulse <= t[0].pulse) return t[0].radius;
    if (pulse >= t[rows - 1].pulse) return t[rows - 1].radius;
    for (int i = 1; i < rows; ++i) {
        if (t[i].pulse < pulse) continue;
        const int64_t span = static_cast<int64_t>(t[i].pulse) - t[i - 1].pulse;
        if (span == 0) return t[i].radius;  // a repeated row: no slope to follow
        return static_cast<int32_t>(t[i - 1].radius +
                                    (static_cast<int64_t>(t[i].radius) - t[i - 1].radius) *
                                        (static_cast<int64_t>(pulse) - t[i - 1].pulse) / span);
    }
    return t[rows - 1].radius;
}

// Picks a row instead of interpolating: with those same rows, radius 20 gives pulse 100 and radius
// 21 gives 200. So it does not undo PulseToRadius, where pulse 150 gave 20.
int32_t RadiusToPulse(int32_t radius, const StopRow* t, int rows) {
    if (rows <= 0) return 0;
    if (radius <= t[0].radius) return t[0].pulse;
    if (radius >= t[rows - 1].radius) return t[rows - 1].pulse;
    for (int i = 0; i + 1 < rows; ++i) {
        const int64_t midpoint = (static_cast<int64_t>(t[i].radius) + t[i + 1].radius) / 2;
        if (midpoint >= radius) return t[i].pulse;
    }
    return t[rows - 1].pulse;
}

// Interpolates, unlike RadiusToPulse: with the same rows, radius 15 gives 100 + 100 * 5 / 20 =
// 125. Radii must ascend.
int32_t ReflectedRadiusToPulse(int32_t radius, const StopRow* t, int rows) {
    if (rows <= 0) return 0;
    if (radius <= t[0].radius) return t[0].pulse;
    if (radius >= t[rows - 1].radius) return t[rows - 1].pulse;
    for (int i = 1; i < rows; ++i) {
        if (t[i].radius < radius) continue;
        const int64_t span = static_cast<int64_t>(t[i].radius) - t[i - 1].radius;
        if (span == 0) return t[i].pulse;
        return static_cast<int32_t>(t[i - 1].pulse + (static_cast<int64_t>(t[i].pulse) - t[i - 1].pulse) *
                                                         (static_cast<int64_t>(radius) - t[i - 1].radius) / span);
    }
    return t[rows - 1].pulse;
}

namespace {

// Converting an out-of-range double to int32_t is undefined, so the limits are tested first. NaN
// would pass both tests, so callers must refuse zero divisors beforehand.
int32_t Clamp(double value) {
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Clamp saturates to these same values, so a saturated rate comes back as the same extreme radius
// instead of being scaled.
bool Unconverted(int32_t rate) { return rate == INT32_MAX || rate == INT32_MIN; }

}  // namespace

// With na 1400 and factor 2000, pupil is 5600, so radius 2800 gives rate 50000. Without a positive
// factor, lastRadius takes the place of pupil. On YUL_NOT_READY the rate is not written.
tagYULRESULT TransmittedRadiusToRate(int32_t radius, int32_t na, int32_t factor, int32_t lastRadius, int32_t* rate) {
    if (factor > 0) {
        const double pupil = 2.0 * na * factor / 1000.0;
        if (pupil == 0.0) return YUL_NOT_READY;
        *rate = Clamp(radius * 100000.0 / pupil);
        return YUL_SUCCESS;
    }
    if (lastRadius == 0) return YUL_NOT_READY;
    *rate = Clamp(radius * 100000.0 / lastRadius);
    return YUL_SUCCESS;
}

tagYULRESULT TransmittedRateToRadius(int32_t rate, int32_t na, int32_t factor, int32_t lastRadius, int32_t* radius) {
    if (Unconverted(rate)) {
        *radius = rate;
        return YUL_SUCCESS;
    }
    // Fractions are cut in both directions, so a round trip can lose one: with lastRadius 3,
    // radius 1 becomes rate 33333 and returns as 0.
    if (factor > 0) *radius = Clamp(static_cast<double>(rate) * 2.0 * na * factor / 100000000.0);
    else *radius = Clamp(static_cast<double>(lastRadius) * rate / 100000.0);
    return YUL_SUCCESS;
}

// With na * k = 1000 and magnification 10, radius 100 gives 100 * 10 / 1000 * 50000 = 50000.
tagYULRESULT ReflectedRadiusToRate(int32_t radius, int32_t na, int32_t magnification, int32_t k, int32_t* rate) {
    const double divisor = static_cast<double>(na) * k;
    if (divisor == 0.0) return YUL_NOT_READY;
    *rate = Clamp(static_cast<double>(radius) * magnification / divisor * 50000.0);
    return YUL_SUCCESS;
}

tagYULRESULT ReflectedRateToRadius(int32_t rate, int32_t na, int32_t magnification, int32_t k, int32_t* radius) {
    if (Unconverted(rate)) {
        *radius = rate;
        return YUL_SUCCESS;
    }
    // Tested after the unconverted rates, which therefore pass even with magnification 0. A zero
    // na or k gives radius 0 here, though ReflectedRadiusToRate refuses it.
    if (magnification == 0) return YUL_NOT_READY;
    *radius = Clamp(static_cast<double>(na) * k / 50000.0 * rate / magnification);
    return YUL_SUCCESS;
}

}  // namespace msoptics
