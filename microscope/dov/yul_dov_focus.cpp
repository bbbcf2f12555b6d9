// The focus, jog and autofocus operations of the upright series: unit "2", positions kept in
// interface units (the microscope's step × 10000).
#include <cstring>

#include "microscope/dov/yul_dov.h"

using namespace msproto;

namespace {

// A move of whole steps: toward the sample (N) or away from it (F).
std::string Direction(int64_t steps) { return (steps < 0 ? "F," : "N,") + Dec(steps < 0 ? -steps : steps); }

}  // namespace

// An absolute target is reached by a relative move: the current position is read, both values are
// cut to whole steps, and the difference is sent with its direction. With a scale of 10000, target
// 1234567 and current 1200000 give 123 - 120 = 3, sent as "N,3"; the reverse gives "F,3". If the
// read fails nothing is sent, as the distance would be unknown.
tagYULRESULT CYulDov::SetSamplePosition(int32_t asynchronous, tagYUL_AXIS axis, int64_t position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    int64_t current = -1;
    const tagYULRESULT read = GetSamplePosition(axis, &current);
    if (read != YUL_SUCCESS) return read;
    // The instrument moves in whole steps: a target within the current step needs no move.
    const int64_t steps = position / kScale - current / kScale;
    if (steps == 0) {
        // An asynchronous caller expects a notification even when nothing moves, so one is posted
        // with the same 7 that a real move passes to Run.
        if (asynchronous) Post(kClassAccepted, 7, 0);
        return YUL_SUCCESS;
    }
    return Run(Line{Command(kFocus, "MOV", Direction(steps)), dov::MOV, 10000}, 7, kClassAccepted, asynchronous);
}

// The distance is cut toward zero: -15000 becomes one step, "F,1", while 9999 becomes no step and
// returns success without sending anything.
tagYULRESULT CYulDov::MoveSample(int32_t asynchronous, tagYUL_AXIS, int64_t distance) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    const int64_t steps = distance / kScale;
    if (steps == 0) return YUL_SUCCESS;
    const tagYULRESULT result =
        Run(Line{Command(kFocus, "MOV", Direction(steps)), dov::MOV, 10000}, 8, kClassAccepted, asynchronous);
    // -1 marks a position that is not known, and adding to it would turn it into a believable but
    // false one. What is added is the steps sent, not the distance asked for: 25000 adds 20000.
    if (result == YUL_SUCCESS && m_focusPosition.load() != -1) m_focusPosition += steps * kScale;
    return result;
}

tagYULRESULT CYulDov::SetSampleNearLimit(tagYUL_AXIS, int64_t limit) {
    if (!FocusPresent()) return kAbsent;
    // The caller's value is kept as given, -1 included, and before the command is sent, so it
    // stays even if the command is refused.
    m_nearLimit = limit;
    // -1 asks for the widest limit, and larger values are held to the same 3000000 steps.
    // 29999990000 is still sent as 2999999, while 30000000000 and above are sent as 3000000.
    const int64_t steps = limit == -1 || limit / kScale > 2999999 ? 3000000 : limit / kScale;
    return Run(Line{Command(kFocus, "NEARLMT", Dec(steps)), dov::NEARLMT}, 111, kClassAccepted, 0);
}

tagYULRESULT CYulDov::SetSampleFarLimit(tagYUL_AXIS, int64_t limit) {
    if (!FocusPresent()) return kAbsent;
    m_farLimit = limit;
    // The smallest limit sent is 1 step, used for -1 and for anything up to one step: 5000 gives
    // 1, 25000 gives 2.
    const int64_t steps = limit == -1 || limit <= kScale ? 1 : limit / kScale;
    return Run(Line{Command(kFocus, "FARLMT", Dec(steps)), dov::FARLMT}, 112, kClassAccepted, 0);
}

// Uses the same "NEARLMT" command and the same field as SetSampleNearLimit, but under number 109,
// without clamping or a special meaning for -1, and the field changes only when the command
// succeeds.
tagYULRESULT CYulDov::SetSampleUpperLimit(tagYUL_AXIS, int64_t limit) {
    if (!FocusPresent()) return kAbsent;
    const tagYULRESULT result =
        Run(Line{Command(kFocus, "NEARLMT", Dec(limit / kScale)), dov::NEARLMT}, 109, kClassAccepted, 0);
    if (result == YUL_SUCCESS) m_nearLimit = limit;
    return result;
}

tagYULRESULT CYulDov::GetSampleUpperLimit(tagYUL_AXIS axis, int64_t* limit) { return GetSampleNearLimit(axis, limit); }

// The counterpart for "FARLMT": the value is sent unclamped under number 110, and m_farLimit is
// updated only on success.
tagYULRESULT CYulDov::SetSampleLowerLimit(tagYUL_AXIS, int64_t limit) {
    if (!FocusPresent()) return kAbsent;
    const tagYULRESULT result =
        Run(Line{Command(kFocus, "FARLMT", Dec(limit / kScale)), dov::FARLMT}, 110, kClassAccepted, 0);
    if (result == YUL_SUCCESS) m_farLimit = limit;
    return result;
}

tagYULRESULT CYulDov::GetSampleLowerLimit(tagYUL_AXIS axis, int64_t* limit) { return GetSampleFarLimit(axis, limit); }

tagYULRESULT CYulDov::SetSampleMovementParameters(tagYUL_AXIS, int32_t parameter, int64_t value) {
    if (!FocusPresent()) return kAbsent;
    // This check also protects the index into m_movement, which is used for parameters 0 to 2.
    if (parameter < 0 || parameter > 3) return YUL_INVALID_ARG;
    if (parameter == 3) {
        m_focusInterval = value;
        return Run(Line{Command(kFocus, "fointvl", Dec(value)), dov::fointvl}, 138, kClassAccepted, 0);
    }
    // The instrument takes these three values in a single command, so the new one is stored first
    // and the argument is then built from all three. With 50000, 20000 and 10000 stored, setting
    // parameter 1 to 30000 sends "5,3,1". Parameter 3 has its own command and goes out unscaled.
    m_movement[parameter] = value;
    const std::string argument = Dec(m_movement[0].load() / kScale) + "," + Dec(m_movement[1].load() / kScale) + "," +
                                 Dec(m_movement[2].load() / kScale);
    return Run(Line{Command(kFocus, "maxspd", argument), dov::maxspd}, 138, kClassAccepted, 0);
}

// Only the status is stored. The interval is used just for the post made off the pipe with status
// 1.
tagYULRESULT CYulDov::SetFocusPolling(int32_t status, int32_t interval) {
    m_focusPolling = status;
    if (!OnPipe() && status == 1) Post(kClassUnclassified, interval, 0);
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::SetSampleEscapeStatus(tagYUL_AXIS, tagYUL_STATUS status) {
    m_escapeStatus = status;
    return YUL_SUCCESS;
}
tagYULRESULT CYulDov::GetSampleEscapeStatus(tagYUL_AXIS, tagYUL_STATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    *status = m_escapeStatus.load();
    return YUL_SUCCESS;
}
// The escape settings live in this object and no command is sent here. One distance serves all
// axes and revolver positions, so the last value set replaces the earlier one whatever position it
// was given for.
tagYULRESULT CYulDov::SetSampleEscapeDistance(tagYUL_AXIS, tagYUL_MS_REVOLVERPOSITION, int64_t distance) {
    m_escapeDistance = distance;
    return YUL_SUCCESS;
}
tagYULRESULT CYulDov::GetSampleEscapeDistance(tagYUL_AXIS, tagYUL_MS_REVOLVERPOSITION, int64_t* distance) {
    if (!distance) return YUL_INVALID_ARG;
    *distance = m_escapeDistance.load();
    return YUL_SUCCESS;
}

// Entries beyond kPositions are ignored, and a count below it leaves the remaining positions as
// they were. The reference is reset under the same lock, so nobody holding that lock sees a new
// table beside an old reference.
tagYULRESULT CYulDov::SetPerfocalPosition(int32_t count, int64_t* positions) {
    if (count > 0 && !positions) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    for (int32_t i = 0; i < count && i < kPositions; ++i) m_parfocal[i] = positions[i];
    m_parfocalReference = -1;
    return YUL_SUCCESS;
}

// The incoming count is not read, so the buffer must have room for kPositions values. The count
// returned is the number of holes when that lies in 1 to kPositions, and kPositions otherwise.
tagYULRESULT CYulDov::GetPerfocalPosition(int32_t* count, int64_t* positions) {
    if (!count || !positions) return YUL_INVALID_ARG;
    const int32_t holes = Units().holes;
    *count = holes > 0 && holes <= kPositions ? holes : kPositions;
    std::lock_guard lock(m_dataMutex);
    for (int32_t i = 0; i < *count; ++i) positions[i] = m_parfocal[i];
    return YUL_SUCCESS;
}

// ================================================================ jog

tagYULRESULT CYulDov::SetJogStatus(int32_t, int32_t status) {
    if (!FocusPresent() || m_remoteStatus.load() != 1) return kAbsent;
    if (status != 0 && status != 1) return YUL_INVALID_ARG;
    const tagYULRESULT result = Run(Line{Command(kFocus, "JOG", status ? "ON" : "OFF"), dov::JOG}, 119, kClassAccepted, 0);
    m_jogStatus = status;
    return result;
}

tagYULRESULT CYulDov::GetJogStatus(int32_t, int32_t* status) {
    if (!status) return YUL_INVALID_ARG;
    *status = m_jogStatus.load();
    return YUL_SUCCESS;
}

// Sizes run from 1 to 11 and are sent one lower, so 1 goes out as "0" and 11 as "10". Two special
// values pick the size: -1 takes the one stored for the current revolver position, -2 takes 11.
// Both also set m_jogStepMode, which stays set even if the size is then refused.
tagYULRESULT CYulDov::SetJogStepSize(int32_t jog, int32_t size) {
    if (!FocusPresent()) return kAbsent;
    if (size == -1) {
        m_jogStepMode = -1;
        // The result is not checked: if the call leaves size alone, it is still -1 and the range
        // check below rejects it.
        GetJogStepSizePerRevolver(jog, m_nosepiece.load(), &size);
    } else if (size == -2) {
        m_jogStepMode = -2;
        size = 11;
    }
    // A size of 0 would send a negative sensitivity.
    if (size < 1 || size > 11) return YUL_INVALID_ARG;
    const tagYULRESULT result =
        Run(Line{Command(kFocus, "JOGSNS", Dec(size - 1)), dov::JOGSNS}, 120, kClassAccepted, 0);
    if (result == YUL_SUCCESS) m_jogStepSize = size;
    return result;
}

tagYULRESULT CYulDov::GetJogStepSize(int32_t, int32_t* size) {
    if (!size) return YUL_INVALID_ARG;
    const tagYULRESULT result = Run(Line{Query(kFocus, "JOGSNS"), dov::JOGSNS}, 120, kClassAccepted, 0);
    // The answer to the query is picked up from m_jogSensitivity. If that is not above 0, or the
    // query failed, the caller gets the last known size, along with the result of the query.
    if (result == YUL_SUCCESS && m_jogSensitivity.load() > 0) m_jogStepSize = m_jogSensitivity.load();
    *size = m_jogStepSize.load();
    return result;
}

tagYULRESULT CYulDov::GetJogRange(int32_t, int32_t* minimum, int32_t* maximum) {
    if (minimum) *minimum = 1;
    if (maximum) *maximum = 11;
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::SetJogStepSizePerRevolver(int32_t jog, int32_t position, int32_t size) {
    if (jog < 0 || jog > 1 || position < 1 || position > kPositions) return YUL_INVALID_ARG;
    {
        // The lock covers the table write alone and is gone before SetJogStepSize runs a command.
        // The size is sent at once only if it belongs to the position now in use; otherwise it
        // just waits in the table.
        std::lock_guard lock(m_dataMutex);
        m_jogTable[jog][position - 1] = size;
    }
    if (m_remoteStatus.load() == 1 && position == m_nosepiece.load()) return SetJogStepSize(jog, size);
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::SetControlJog(int32_t mode) {
    if (!FocusPresent()) return kAbsent;
    if (mode != 1 && mode != 2) return YUL_INVALID_ARG;
    return Run(Line{Command(kFrame, "JOGSEL", mode == 1 ? "FRM" : "FH"), dov::JOGSEL}, 121, kClassAccepted, 0);
}

// ================================================================ autofocus

tagYUL_IOTARGET CYulDov::LampTarget() {
    // The preset 30 remains if GetLampType writes nothing, and any answer other than 50 becomes
    // 30, so the result is one of the two targets that StopParameters knows.
    tagYUL_IOTARGET lamp = 30;
    GetLampType(&lamp);
    return lamp == 50 ? 50 : 30;
}

tagYULRESULT CYulDov::SetAFStatus(int32_t asynchronous, tagYUL_MS_AFSTATUS mode) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    if (mode == 0) {
        // Off: the offsets go back to their defaults and the lens follows once "OFF" is accepted.
        ResetAberOffsets(0);
        // Raised before the command, because a synchronous SetAFStatus2 already handles the answer
        // before it returns.
        m_aberRestore = true;
        return SetAFStatus2(asynchronous, 0);
    }
    if (mode == 5) ResetAberOffsets(m_nosepiece.load());
    if (mode == 6) ResetAberOffsets(0);
    // Between the table value and "AF": the one-shot run's aperture stop, the lens's offset.
    m_aberBeforeAF = true;
    const tagYULRESULT result = CYulMsDevice::SetAFStatus(asynchronous, mode);
    // SetAFStatus2 clears the flag when it uses it. This clears it too if the base call returned
    // without getting there, so that a later direct SetAFStatus2 does not repeat the preparation.
    m_aberBeforeAF = false;
    return result;
}

tagYULRESULT CYulDov::SetAFStatus2(int32_t asynchronous, int32_t mode) {
    if (!AFPresent()) return kAbsent;
    const char* argument = mode == 0 ? "OFF" : (mode == 1 || mode == 5) ? "REAL" : mode == 6 ? "SHOT" : nullptr;
    if (!argument) return YUL_INVALID_ARG;
    // The exchange reads and clears the flag in one step, so the preparation runs once per
    // SetAFStatus and not when SetAFStatus2 is called alone. The stop and lens calls inside pass
    // 0, to be finished before "AF" is sent.
    if (mode != 0 && m_aberBeforeAF.exchange(false)) {
        const int32_t kind = Units().focusKind;
        if (mode == 6 && kind == 3) {
            // A one-shot run on the sensor-type unit needs the aperture stop open; its level is
            // set again when the run is answered.
            const tagYUL_IOTARGET lamp = LampTarget();
            int32_t level = 0;
            // The stop is opened only if its present level could be read, since otherwise there
            // would be nothing to set back. The level is stored before m_stopKept announces it.
            if (GetASLevel(lamp, &level) == YUL_SUCCESS) {
                m_keptASLevel = level;
                m_stopKept = true;
                SetASLevel(0, lamp, 2147483647);
            }
        }
        const int32_t position = m_nosepiece.load();
        // The position is checked because it indexes m_aberOffset; a position of 0 would read
        // before the array.
        if ((kind == 2 || kind == 5) && position >= 1 && position <= kPositions) {
            int32_t offset;
            {
                std::lock_guard lock(m_dataMutex);
                offset = m_aberOffset[position - 1];
            }
            SetAberLensPosition(0, offset);
        }
    }
    m_afMode = mode;
    const tagYULRESULT result =
        Run(Line{Command(kFocus, "AF", argument), dov::AF, 25000}, 12, kClassAccepted, asynchronous);
    // A synchronous run has its answer by now, so the follow-up is done here. An asynchronous one
    // has only been started, and its outcome is not yet known.
    if (!asynchronous) AfterAutofocus(result == YUL_SUCCESS ? kClassAccepted : kClassRefused);
    return result;
}

tagYULRESULT CYulDov::SetAFSensorPolling(int32_t status, int32_t interval, int32_t count) {
    const UnitTable units = Units();
    if (units.focusKind != 3 || !units.focusDrive) return kAbsent;
    if (!OnPipe() && status != 0) {
        if (status != 1) return YUL_INVALID_ARG;
        // The samples are averaged over the count: 0 would divide by zero.
        if (count < 1 || count > static_cast<int32_t>(m_sensorRing.size())) return YUL_INVALID_ARG;
        {
            // Count and sample counter change together under the lock, so samples gathered for an
            // old count are not averaged with the new one. This is done before polling is switched
            // on.
            std::lock_guard lock(m_sensorMutex);
            m_sensorCount = count;
            m_sensorSamples = 0;
        }
        m_sensorPolling = 1;
        // A ticker that already runs is left alone: a second call changes the count but keeps the
        // first interval. Switching off lowers the flag only and does not stop the ticker here.
        if (!m_afTicker.Id()) m_afTicker.Start(this, kTimerAFSensor, static_cast<uint32_t>(interval));
        return YUL_SUCCESS;
    }
    m_sensorPolling = status;
    return YUL_SUCCESS;
}

