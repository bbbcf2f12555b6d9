// The aberration-correction lens of the active autofocus units, the top-lens type of the
// universal condenser and the sensor parameters of the sensor-type autofocus unit.
#include <cstring>

#include "microscope/dov/yul_dov.h"

using namespace msproto;

namespace {

// Values past `limit` are dropped, and a short list leaves the rest of `target` as it was. A count
// of 0 succeeds even with a null pointer and changes nothing. The callers below hold m_dataMutex
// around the call.
tagYULRESULT CopyValues(int32_t count, const int32_t* values, int32_t* target, int limit) {
    if (count < 0 || (count > 0 && !values)) return YUL_INVALID_ARG;
    for (int32_t i = 0; i < count && i < limit; ++i) target[i] = values[i];
    return YUL_SUCCESS;
}

}  // namespace

// Only parameter 5 is accepted and the top lens number is ignored, so one type serves every top
// lens. SaveData stores it under "BRELL-TopLens".
tagYULRESULT CYulDov::SetTopLensParameters(int32_t, int32_t parameter, int32_t type) {
    if (parameter != 5) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    m_topLensType = type;
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::GetTopLensParameters(int32_t, int32_t parameter, int32_t* type) {
    if (parameter != 5 || !type) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    *type = m_topLensType;
    return YUL_SUCCESS;
}

// Asks the unit synchronously and then answers from m_aberPosition. After a failed query
// `*position` still receives the last known value, so callers must check the result before using
// it.
tagYULRESULT CYulDov::GetAberLensPosition(int32_t* position) {
    if (!position) return YUL_INVALID_ARG;
    const UnitTable units = Units();
    if ((units.focusKind != 2 && units.focusKind != 5) || !units.focusDrive) return kAbsent;
    // A failed query is reported rather than answered with the old position.
    const tagYULRESULT result = Run(Line{Query(kFocus, "APOS"), dov::APOS}, 103, kClassData, 0);
    *position = m_aberPosition.load();
    return result;
}

tagYULRESULT CYulDov::SetAberLensPosition(int32_t asynchronous, int32_t position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    int32_t current = 0;
    const tagYULRESULT read = GetAberLensPosition(&current);
    if (read != YUL_SUCCESS) return read;
    // AMOV takes a direction and a distance, which is why the current position is read first. From
    // 100 to 40 the argument is "F,60", from 40 to 100 it is "N,60", and an unchanged position
    // gives "N,0".
    const std::string argument =
        position < current ? "F," + Dec(current - position) : "N," + Dec(static_cast<int64_t>(position) - current);
    const tagYULRESULT result =
        Run(Line{Command(kFocus, "AMOV", argument), dov::AMOV}, 103, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_aberPosition = position;
    // A synchronous caller gets the reply for packet 103 raised here, accepted or refused
    // according to the result.
    if (!asynchronous) ReplyToCommand(result == YUL_SUCCESS ? kClassAccepted : kClassRefused, 103);
    return result;
}

// Position 3 resets index 2 alone and 0 resets all seven; a number outside 0 to 7 matches no entry
// and changes nothing.
void CYulDov::ResetAberOffsets(int32_t position) {
    std::lock_guard lock(m_dataMutex);
    for (int p = 0; p < kPositions; ++p) {
        if (position == 0 || position == p + 1) m_aberOffset[p] = m_aberDefault[p];
    }
}

tagYULRESULT CYulDov::SetAberLensDefault(int32_t count, const int32_t* values) {
    std::lock_guard lock(m_dataMutex);
    return CopyValues(count, values, m_aberDefault, kPositions);
}

// `*count` is output only, so the buffer must have room for up to seven values. With 5 holes five
// values are copied; with 0 or 9 the count falls back to seven.
tagYULRESULT CYulDov::GetAberLensDefault(int32_t* count, int32_t* values) {
    if (!count || !values) return YUL_INVALID_ARG;
    const int32_t holes = Units().holes;
    *count = holes > 0 && holes <= kPositions ? holes : kPositions;
    std::lock_guard lock(m_dataMutex);
    std::memcpy(values, m_aberDefault, sizeof(int32_t) * static_cast<size_t>(*count));
    return YUL_SUCCESS;
}

// Changes the working offsets only. The defaults stay, so ResetAberOffsets can bring them back.
tagYULRESULT CYulDov::SetAberLensOffset(int32_t count, const int32_t* values) {
    std::lock_guard lock(m_dataMutex);
    return CopyValues(count, values, m_aberOffset, kPositions);
}

tagYULRESULT CYulDov::GetAberLensOffset(int32_t* count, int32_t* values) {
    if (!count || !values) return YUL_INVALID_ARG;
    const int32_t holes = Units().holes;
    *count = holes > 0 && holes <= kPositions ? holes : kPositions;
    std::lock_guard lock(m_dataMutex);
    std::memcpy(values, m_aberOffset, sizeof(int32_t) * static_cast<size_t>(*count));
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::SetAberLensStepSize(int32_t position, int32_t step) {
    if (position < 1 || position > kPositions || step <= 0) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    const int32_t magnification = m_magnification[position - 1];
    const int32_t magnificationClass = msoptics::MagnificationClass(magnification);
    // Class 0 (1x) has no row; an unknown magnification neither.
    if (magnificationClass == 0 || magnificationClass >= msoptics::kMagnificationClasses) return YUL_SUCCESS;
    // The row index is the magnification class less one, so class 3 uses row 2, and two positions
    // of the same class share a row.
    m_aberSteps[magnificationClass - 1] = {magnification, step};
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::GetAberLensStepSize(int32_t position, int32_t* step) {
    if (position < 1 || position > kPositions || !step) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    *step = 0;
    for (const msoptics::StopRow& row : m_aberSteps) {
        // The search goes by exact magnification, not by class; without a match the step is 0. The
        // zero test keeps an unset row from matching a position that has no magnification.
        if (row.pulse == m_magnification[position - 1] && row.pulse != 0) {
            *step = row.radius;
            break;
        }
    }
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::PrepareAFAdjustment() {
    const UnitTable units = Units();
    if (units.focusKind != 3 || !units.focusDrive) return kAbsent;
    std::string argument;
    {
        // The lock covers only the joining of the five parameters and is released before Run waits
        // for the unit.
        std::lock_guard lock(m_dataMutex);
        for (int i = 0; i < 5; ++i) {
            if (i) argument += ',';
            argument += Dec(m_sensorParameter[i]);
        }
    }
    // A failed send is reported.
    return Run(Line{Command(kFocus, "afoutprm", argument), dov::afoutprm}, 131, kClassAccepted, 0);
}

tagYULRESULT CYulDov::GetAFSensorData(int32_t* classification) {
    if (!classification) return YUL_INVALID_ARG;
    const UnitTable units = Units();
    if (units.focusKind < 2 || !units.focusDrive) return kAbsent;
    const tagYULRESULT result = Run(Line{Query(kFocus, "afdat"), dov::afdat, 0, 0}, 139, kClassData, 0);
    // 8 is also the state's initial value, so a failed read puts the stored classification back to
    // its starting state.
    if (result != YUL_SUCCESS) m_sensorState = 8;
    *classification = m_sensorState.load();
    return result;
}
