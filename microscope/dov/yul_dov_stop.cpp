// The aperture stops of the upright series: the transmitted-light stop ("DAS") of the universal
// condenser and the reflected-light stop ("EAS"), set and read as a rate of the objective's pupil.
#include "microscope/dov/yul_dov.h"

using namespace msproto;

// Collects what the rate conversions need and decides whether they can be done. It takes
// m_dataMutex itself, so callers must call it before taking that lock. The outputs may be filled
// in even when the result is an error, so they count only after YUL_SUCCESS.
tagYULRESULT CYulDov::StopParameters(tagYUL_IOTARGET target, int32_t topLens, int32_t position, int32_t* na,
                                     int32_t* factor, int32_t* magnification) {
    if (position <= 0 || position > kPositions) return YUL_INVALID_ARG;
    const UnitTable units = Units();
    std::lock_guard lock(m_dataMutex);
    *na = m_numericalAperture[position - 1];
    *magnification = m_magnification[position - 1];
    if (target == 30) {
        if (!units.condenser) return kAbsent;
        *factor = topLens == 100 ? (m_topLensType == 1 ? m_topLensFactor[0] : m_topLensType == 2 ? m_topLensFactor[1] : 0)
                                 : 0;
        // For target 30 either value is enough: an aperture of 0 is accepted when topLens is 100
        // and its factor is not 0. The factor is 0 for any other topLens or lens type. Target 50
        // below needs all three values.
        if (*na == 0 && (topLens != 100 || *factor == 0)) return YUL_NOT_READY;
        return YUL_SUCCESS;
    }
    if (target == 50) {
        if (units.reflectedKind != 2) return kAbsent;
        *factor = m_reflectedFactor;
        if (*na == 0 || *magnification == 0 || *factor == 0) return YUL_NOT_READY;
        return YUL_SUCCESS;
    }
    return YUL_INVALID_ARG;
}

// The rate is turned into a radius from the optical values, and the radius into motor pulses from
// the stop's table. Both steps run under the lock because they read the tables, and the lock is
// released before Run talks to the microscope.
tagYULRESULT CYulDov::SetASLevel2(int32_t asynchronous, tagYUL_IOTARGET target, int32_t topLens, int32_t position,
                                  int32_t rate) {
    int32_t na = 0, factor = 0, magnification = 0;
    const tagYULRESULT ready = StopParameters(target, topLens, position, &na, &factor, &magnification);
    if (ready != YUL_SUCCESS) return ready;
    int32_t radius = 0, pulses = 0;
    {
        std::lock_guard lock(m_dataMutex);
        if (target == 30) {
            // The radius in the last row in use serves as the full opening, so m_transmittedRows
            // must be at least 1.
            const tagYULRESULT converted = msoptics::TransmittedRateToRadius(
                rate, na, factor, m_transmittedStop[m_transmittedRows - 1].radius, &radius);
            if (converted != YUL_SUCCESS) return converted;
            pulses = msoptics::RadiusToPulse(radius, m_transmittedStop, m_transmittedRows);
        } else {
            const tagYULRESULT converted = msoptics::ReflectedRateToRadius(rate, na, magnification, factor, &radius);
            if (converted != YUL_SUCCESS) return converted;
            pulses = msoptics::ReflectedRadiusToPulse(radius, m_reflectedStop, 2);
        }
    }
    const char* word = target == 30 ? "DAS" : "EAS";
    const tagYULRESULT result =
        Run(Line{Command(kFrame, word, std::to_string(pulses)), Id(word)}, 10, kClassAccepted, asynchronous);
    // The radius is kept, not the rate, because the same opening means another rate with another
    // objective. Slot 0 belongs to target 30, slot 1 to target 50.
    if (result == YUL_SUCCESS) m_asRadius[target == 30 ? 0 : 1] = radius;
    return result;
}

tagYULRESULT CYulDov::GetASLevel2(tagYUL_IOTARGET target, int32_t topLens, int32_t position, int32_t* rate) {
    if (!rate) return YUL_INVALID_ARG;
    *rate = 0;
    int32_t na = 0, factor = 0, magnification = 0;
    const tagYULRESULT ready = StopParameters(target, topLens, position, &na, &factor, &magnification);
    if (ready != YUL_SUCCESS) return ready;
    const char* word = target == 30 ? "DAS" : "EAS";
    const tagYULRESULT result = Run(Line{Query(kFrame, word), Id(word)}, 10, kClassData, 0);
    if (result != YUL_SUCCESS) return result;
    // Run returns only a result, so the measured radius is taken from the slot for this target and
    // converted with the values of the position asked for. If an earlier step fails, the rate
    // stays 0.
    const int32_t radius = m_asRadius[target == 30 ? 0 : 1].load();
    std::lock_guard lock(m_dataMutex);
    if (target == 30) {
        return msoptics::TransmittedRadiusToRate(radius, na, factor, m_transmittedStop[m_transmittedRows - 1].radius,
                                                 rate);
    }
    return msoptics::ReflectedRadiusToRate(radius, na, magnification, factor, rate);
}

tagYULRESULT CYulDov::GetASRange2(tagYUL_IOTARGET target, int32_t topLens, int32_t position, int32_t* minimum,
                                  int32_t* maximum) {
    if (!minimum || !maximum) return YUL_INVALID_ARG;
    // An unknown target still gets 0 to 100000 written as its range, although the result is an
    // error.
    if (target != 30 && target != 50) {
        *minimum = 0;
        *maximum = 100000;
        return YUL_INVALID_ARG;
    }
    int32_t na = 0, factor = 0, magnification = 0;
    const tagYULRESULT ready = StopParameters(target, topLens, position, &na, &factor, &magnification);
    if (ready != YUL_SUCCESS) return ready;
    std::lock_guard lock(m_dataMutex);
    if (target == 30) {
        const int32_t last = m_transmittedStop[m_transmittedRows - 1].radius;
        // The ends of the range are the first and last radius of the table, expressed as rates for
        // this objective, so they differ between positions. If the lower end fails, its error is
        // returned and the upper one is not computed.
        const tagYULRESULT low = msoptics::TransmittedRadiusToRate(m_transmittedStop[0].radius, na, factor, last, minimum);
        return low != YUL_SUCCESS ? low : msoptics::TransmittedRadiusToRate(last, na, factor, last, maximum);
    }
    // The reflected stop's table has two rows, which are its two ends.
    const tagYULRESULT low = msoptics::ReflectedRadiusToRate(m_reflectedStop[0].radius, na, magnification, factor, minimum);
    return low != YUL_SUCCESS ? low
                              : msoptics::ReflectedRadiusToRate(m_reflectedStop[1].radius, na, magnification, factor, maximum);
}

// Uses the present top lens and nosepiece position. While the nosepiece position is 0 or below,
// StopParameters answers YUL_INVALID_ARG and nothing is sent.
tagYULRESULT CYulDov::SetASLevel(int32_t asynchronous, tagYUL_IOTARGET target, int32_t rate) {
    return SetASLevel2(asynchronous, target, m_topLens.load(), m_nosepiece.load(), rate);
}

tagYULRESULT CYulDov::GetASLevel(tagYUL_IOTARGET target, int32_t* rate) {
    return GetASLevel2(target, m_topLens.load(), m_nosepiece.load(), rate);
}

tagYULRESULT CYulDov::GetASRange(tagYUL_IOTARGET target, int32_t* minimum, int32_t* maximum) {
    return GetASRange2(target, m_topLens.load(), m_nosepiece.load(), minimum, maximum);
}
