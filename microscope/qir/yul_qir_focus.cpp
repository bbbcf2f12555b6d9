// The focus, jog and autofocus operations of the inverted series: unit "2"; positions, limits
// and speeds are kept in the microscope's steps and scaled by 10000 at the interface.
#include <cstring>

#include "microscope/qir/yul_qir.h"

using namespace msproto;

// MOV is relative, so the target becomes a distance from the position just read: F towards smaller
// values, N towards larger ones, always with a positive count. From 1250000 to 1000000, from is
// 125, to is 100 and the argument is "F,25".
tagYULRESULT CYulQirCore::SetSamplePosition(int32_t asynchronous, tagYUL_AXIS axis, int64_t position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    int64_t current = -1;
    const tagYULRESULT read = GetSamplePosition(axis, &current);
    // Without a valid starting point the distance would be meaningless, so a failed read ends the
    // call before anything moves.
    if (read != YUL_SUCCESS) return read;
    const int64_t from = current / kScale, to = position / kScale;
    // Both values are cut to whole steps first, so targets less than a step apart can count as
    // equal. No MOV goes out then, and an asynchronous caller gets its item 7 event from here
    // instead.
    if (from == to) {
        if (asynchronous) Post(kClassAccepted, 7, 0);
        return YUL_SUCCESS;
    }
    const std::string argument = to < from ? "F," + Dec(from - to) : "N," + Dec(to - from);
    return Run(Line{Command(kFocus, "MOV", argument), qir::MOV, 10000}, 7, kClassAccepted, asynchronous);
}

// Does not read the position: the sign picks the letter and the magnitude follows, so -25000
// becomes -2 steps and "F,2". Less than one step truncates to 0 and succeeds without a command.
tagYULRESULT CYulQirCore::MoveSample(int32_t asynchronous, tagYUL_AXIS, int64_t distance) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    const int64_t steps = distance / kScale;
    if (steps == 0) return YUL_SUCCESS;
    const std::string argument = (steps < 0 ? "F," : "N,") + Dec(steps < 0 ? -steps : steps);
    const tagYULRESULT result = Run(Line{Command(kFocus, "MOV", argument), qir::MOV, 10000}, 8, kClassAccepted,
                                    asynchronous);
    // -1 marks an unknown position and has to stay -1; adding steps to it would give a number that
    // looks like a real position.
    if (result == YUL_SUCCESS && m_focusPosition.load() != -1) m_focusPosition += steps;
    return result;
}

tagYULRESULT CYulQirCore::SetSampleNearLimit(tagYUL_AXIS, int64_t limit) {
    if (!FocusPresent()) return kAbsent;
    // -1 is passed through unscaled, because -1 / kScale would truncate to 0 and become an
    // ordinary limit.
    const int64_t steps = limit == -1 ? -1 : limit / kScale;
    m_nearLimit = steps;
    // The member keeps the requested limit while the device gets a capped one: -1 and anything
    // above 2999999 steps go out as 3000000.
    const int64_t sent = steps == -1 || steps > 2999999 ? 3000000 : steps;
    return Run(Line{Command(kFocus, "NEARLMT", Dec(sent)), qir::NEARLMT}, 111, kClassAccepted, 0);
}

tagYULRESULT CYulQirCore::SetSampleFarLimit(tagYUL_AXIS, int64_t limit) {
    if (!FocusPresent()) return kAbsent;
    const int64_t steps = limit == -1 ? -1 : limit / kScale;
    m_farLimit = steps;
    // Mirror image of the near limit, with 100 steps as the floor. A limit of 500000 is kept as 50
    // steps but sent as 100, and -1 is sent as 100 too.
    const int64_t sent = steps == -1 || steps <= 100 ? 100 : steps;
    return Run(Line{Command(kFocus, "FARLMT", Dec(sent)), qir::FARLMT}, 112, kClassAccepted, 0);
}

// Parameter 3 is an interval and is sent unscaled. Parameters 0 to 2 share one maxspd command that
// takes all three values, so changing one sends the stored other two again; the new value is
// stored first so that it is part of the argument.
tagYULRESULT CYulQirCore::SetSampleMovementParameters(tagYUL_AXIS, int32_t parameter, int64_t value) {
    if (!FocusPresent()) return kAbsent;
    if (parameter < 0 || parameter > 3) return YUL_INVALID_ARG;
    if (parameter == 3) {
        m_focusInterval = value;
        return Run(Line{Command(kFocus, "fointvl", Dec(value)), qir::fointvl}, 139, kClassAccepted, 0);
    }
    m_movement[parameter] = value / kScale;
    const std::string argument =
        Dec(m_movement[0].load()) + "," + Dec(m_movement[1].load()) + "," + Dec(m_movement[2].load());
    return Run(Line{Command(kFocus, "maxspd", argument), qir::maxspd}, 139, kClassAccepted, 0);
}

tagYULRESULT CYulQirCore::SetFocusPolling(int32_t status, int32_t interval) {
    if (!FocusPresent()) return kAbsent;
    m_focusPolling = status;
    if (!OnPipe() && status == 1) Post(kClassUnclassified, interval, 0);
    return YUL_SUCCESS;
}

// One distance serves all axes and revolver positions, so the last call wins. It is kept in whole
// steps: 12345 is stored as 1 and read back as 10000.
tagYULRESULT CYulQirCore::SetSampleEscapeDistance(tagYUL_AXIS, tagYUL_MS_REVOLVERPOSITION, int64_t distance) {
    if (!FocusPresent()) return kAbsent;
    m_escapeDistance = distance / kScale;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::GetSampleEscapeDistance(tagYUL_AXIS, tagYUL_MS_REVOLVERPOSITION, int64_t* distance) {
    if (!distance) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    *distance = m_escapeDistance.load() * kScale;
    return YUL_SUCCESS;
}

// A count of zero or less succeeds and changes nothing; entries from count upwards keep their old
// values. The lock keeps a concurrent GetPerfocalPosition from seeing a half-written table.
tagYULRESULT CYulQirCore::SetPerfocalPosition(int32_t count, int64_t* positions) {
    if (count > kPositions || (count > 0 && !positions)) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    for (int32_t i = 0; i < count; ++i) m_parfocal[i] = positions[i] / kScale;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::GetPerfocalPosition(int32_t* count, int64_t* positions) {
    if (!count || !positions) return YUL_INVALID_ARG;
    // count is output only, so the caller's array needs room for kPositions entries. An
    // implausible number of holes, zero or above kPositions, falls back to the whole table.
    const int32_t holes = Units().holes;
    *count = holes > 0 && holes <= kPositions ? holes : kPositions;
    std::lock_guard lock(m_dataMutex);
    for (int32_t i = 0; i < *count; ++i) positions[i] = m_parfocal[i] * kScale;
    return YUL_SUCCESS;
}

// ================================================================ jog

tagYULRESULT CYulQirCore::SetJogStatus(int32_t, int32_t status) {
    if (status != 0 && status != 1) return YUL_INVALID_ARG;
    // The wish is stored before the presence and remote checks, so GetJogStatus returns it even
    // when no JOG command was sent.
    m_jogStatus = status;
    if (!FocusPresent()) return kAbsent;
    if (m_remoteStatus.load() != 1) return YUL_SUCCESS;
    return Run(Line{Command(kFocus, "JOG", status ? "ON" : "OFF"), qir::JOG}, 119, kClassAccepted, 0);
}

tagYULRESULT CYulQirCore::GetJogStatus(int32_t, int32_t* status) {
    if (!status) return YUL_INVALID_ARG;
    *status = m_jogStatus.load();
    return FocusPresent() ? YUL_SUCCESS : kAbsent;
}

// Sizes 1 to 11 go to the device as 0 to 10. The two negative values are modes that are first
// turned into a size: -1 takes the one stored for the current objective, -2 takes 11. A stored
// size of 4 is therefore sent as "3".
tagYULRESULT CYulQirCore::SetJogStepSize(int32_t jog, int32_t size) {
    if (!FocusPresent()) return kAbsent;
    if (size == -1) {
        m_jogStepMode = -1;
        // Position 1 is the fallback if the revolver read leaves the variable untouched.
        int32_t position = 1;
        GetRevolverPosition(&position);
        GetJogStepSizePerRevolver(jog, position, &size);
    } else if (size == -2) {
        m_jogStepMode = -2;
        size = 11;
    }
    // Also catches a table entry outside the range, since the size looked up for -1 passes through
    // here.
    if (size < 1 || size > 11) return YUL_INVALID_ARG;
    const tagYULRESULT result =
        Run(Line{Command(kFocus, "JOGSNS", Dec(size - 1)), qir::JOGSNS}, 121, kClassAccepted, 0);
    if (result == YUL_SUCCESS) m_jogStepSize = size;
    return result;
}

tagYULRESULT CYulQirCore::GetJogStepSize(int32_t, int32_t* size) {
    if (!size) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    const tagYULRESULT result = Run(Line{Query(kFocus, "JOGSNS"), qir::JOGSNS}, 121, kClassAccepted, 0);
    // A sensitivity of zero or less is not taken over. The caller receives the last stored size
    // even when the query failed, so the result code has to be checked as well.
    if (result == YUL_SUCCESS && m_jogSensitivity.load() > 0) m_jogStepSize = m_jogSensitivity.load();
    *size = m_jogStepSize.load();
    return result;
}

tagYULRESULT CYulQirCore::GetJogRange(int32_t, int32_t* minimum, int32_t* maximum) {
    // The lower bound covers the modes -1 and -2 of SetJogStepSize; 0 lies inside this range but
    // is refused there.
    if (minimum) *minimum = -2;
    if (maximum) *maximum = 11;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::SetJogStepSizePerRevolver(int32_t jog, int32_t position, int32_t size) {
    if (jog < 0 || jog > 1 || position < 1 || position > kPositions) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    // Revolver positions count from 1, the table from 0.
    m_jogTable[jog][position - 1] = size;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::SetControlJog(int32_t mode) {
    if (!FocusPresent()) return kAbsent;
    // Other modes are accepted without a command.
    if (mode != 1 && mode != 2) return YUL_SUCCESS;
    return Run(Line{Command(kFrame, "JOGSEL", mode == 1 ? "FRM" : "FH"), qir::JOGSEL}, 122, kClassAccepted, 0);
}

// ================================================================ autofocus (drift compensation)

tagYULRESULT CYulQirCore::SetAFStatus2(int32_t asynchronous, int32_t mode) {
    if (!AFPresent()) return kAbsent;
    // Only modes 0, 1 and 6 have a device word. Others are refused before m_afMode changes, so the
    // stored mode is one that can be sent.
    const char* argument = mode == 0 ? "OFF" : mode == 1 ? "REAL" : mode == 6 ? "SHOT" : nullptr;
    if (!argument) return YUL_INVALID_ARG;
    m_afMode = mode;
    const tagYULRESULT result =
        Run(Line{Command(kFocus, "AF", argument), qir::AF, 25000}, 12, kClassAccepted, asynchronous);
    // A synchronous call reports its own outcome as item 12, so listeners hear of it as well as
    // the caller.
    if (!asynchronous) ReplyToCommand(result == YUL_SUCCESS ? kClassAccepted : kClassRefused, 12);
    return result;
}

