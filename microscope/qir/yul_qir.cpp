/*
 * Drives an inverted microscope by sending text commands to its frame and focus unit and caching
 * what comes back. Setters build a Line and hand it to Run with a packet number. Decode writes
 * incoming replies into the unit table and cached members, which getters read after their query.
 * Login has a fixed order: UNIT queries fill the unit table, LOG is sent, then ReplyToLOG pushes
 * the stored settings. Asynchronous commands finish in ReplyToCommand, which starts the follow-up
 * work by packet number. Cached focus distances are in units of kScale, so they are multiplied on
 * the way out and divided on the way in.
 */
#include "microscope/qir/yul_qir.h"

#include <chrono>
#include <cstring>
#include <new>

using namespace msproto;

namespace {

// Collects the outcome of a series of steps that should run to the end even if one fails. The
// first real failure sticks; kAbsent is passed over because a missing component is no error. For
// example, success, kAbsent, YUL_TIMEOUT, YUL_NOT_READY leaves YUL_TIMEOUT.
struct FirstFailure {
    tagYULRESULT result = YUL_SUCCESS;
    void operator()(tagYULRESULT step) {
        if (result == YUL_SUCCESS && step != YUL_SUCCESS && step != kAbsent) result = step;
    }
};

}  // namespace

CYulQirCore::CYulQirCore(int32_t transportKind)
    : CYulMsDevice(Series::Inverted, YUL_OBJECT_INVERTED_MICROSCOPE, transportKind) {
    // Held in units of kScale: ReplyToLOG multiplies entry 0 by kScale before sending it, then
    // overwrites it with the value read back.
    m_movement[0] = 70000;
    m_movement[1] = 300000;
    m_movement[2] = 250;
    m_focusInterval = 100;
}

CYulQirCore::~CYulQirCore() {
    // No polling pass may run into a device that is going away.
    BeforeTaskExit();
    StopPollingThread();
}

// ================================================================ login and units

tagYULRESULT CYulQirCore::QueryComponentCategory(int32_t* count, int32_t* values) {
    // The count and the zeroed array are written before any query, so they are set even when the
    // call fails. The caller's array must hold at least 12 entries.
    if (count) *count = 12;
    if (values) std::memset(values, 0, 12 * sizeof(int32_t));
    tagYULRESULT result = Run(Line{Query(kFrame, "UNIT"), qir::UNIT}, 136, kClassData, 0);
    if (result != YUL_SUCCESS) return result;
    // Units() reflects the UNIT reply only after Decode has stored it, so this test has to follow
    // the query above.
    if (!Units().frame) return kAbsent;
    if (FocusPresent()) {
        result = Run(Line{Query(kFocus, "UNIT"), qir::UNIT}, 136, kClassData, 0);
        if (result != YUL_SUCCESS) return result;
    }
    uint32_t word = 0;
    result = PeekMemory("D0003", &word);
    if (result != YUL_SUCCESS) return result;
    // The bit is inverted: 0x40 set means no disk, 0x40 clear means one is there. A word of 0x41
    // gives 0, a word of 0x01 gives 1.
    WithUnits([&](UnitTable& u) { u.confocalDisk = (word & 0x40) ? 0 : 1; });
    if (values) FillComponentCategories(Series::Inverted, Units(), values);
    return YUL_SUCCESS;
}

// Logs in (status 1) or out (status 0). The frame is addressed synchronously in both modes; only
// the focus unit's LOG honours the asynchronous flag, since its completion ends the sequence.
tagYULRESULT CYulQirCore::SetRemoteStatus(int32_t asynchronous, tagYUL_MS_UNIT, tagYUL_MS_REMOTESTATUS status) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (status != 0 && status != 1) return YUL_INVALID_ARG;
    if (!Task()) return YUL_NOT_READY;
    if (Task()->EnableReceiving() != YUL_SUCCESS) {
        m_remoteStatus = 0;
        return kWriteFailed;
    }
    const bool login = status == 1;
    if (login) {
        tagYULRESULT result = Run(Line{Query(kFrame, "UNIT"), qir::UNIT}, 136, kClassData, 0);
        if (result != YUL_SUCCESS) return result;
        if (Units().focusKind > 0) {
            int32_t size = 0;
            GetJogStepSize(0, &size);
            if (FocusPresent()) {
                result = Run(Line{Query(kFocus, "UNIT"), qir::UNIT}, 136, kClassData, 0);
                if (result != YUL_SUCCESS) return result;
            }
        }
    } else {
        // Done before LOG OUT goes out, while the session is still open. The old m_remoteStatus is
        // what tells whether there was a login to wind down.
        if (m_remoteStatus.load() == 1 && AFPresent()) SetAFStatus2(0, 0);
        ReleaseDisk();
    }
    const char* argument = login ? "IN" : "OUT";
    tagYULRESULT result = Run(Line{Command(kFrame, "LOG", argument), qir::LOG}, 2, kClassAccepted, 0);
    if (result != YUL_SUCCESS) return result;
    // A frame that did not identify itself cannot be operated, so the login just made is taken
    // back. The outcome of that LOG OUT is ignored; the caller gets kAbsent either way.
    if (login && !Units().frame) {
        Run(Line{Command(kFrame, "LOG", "OUT"), qir::LOG}, 2, kClassAccepted, 0);
        return kAbsent;
    }
    if (FocusPresent()) {
        result = Run(Line{Command(kFocus, "LOG", argument), qir::LOG, 0, 0}, 2, kClassAccepted, asynchronous);
        if (result != YUL_SUCCESS) return result;
    } else if (asynchronous) {
        // Without a focus unit no asynchronous command was sent, so no completion would follow.
        // The accepted message for packet 2 is posted here in its place.
        Post(kClassAccepted, 2, 0);
    }
    // Must be stored before the direct ReplyToLOG call, which skips its setup unless the status is
    // 1.
    m_remoteStatus = status;
    if (asynchronous) return YUL_SUCCESS;
    return ReplyToLOG();
}

tagYULRESULT CYulQirCore::GetRemoteStatus(tagYUL_MS_UNIT, tagYUL_MS_REMOTESTATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    if (!Units().frame) return kAbsent;
    // The query's failure is reported, not hidden behind the cached status.
    return QueryRemoteStatus(Line{Query(kFrame, "LOG"), qir::LOG, 0, 0}, status);
}

// Brings the device in line with the cached settings after login. Individual failures are gathered
// and the remaining steps still run, but a failing D0003 peek or disk takeover ends it at once
// with its own code.
tagYULRESULT CYulQirCore::ReplyToLOG() {
    if (OnPipe()) {
        // On a pipe the unit table is filled with fixed values and nothing is sent, so the calls
        // below are skipped altogether.
        WithUnits([](UnitTable& u) {
            u.focusDrive = 1;
            u.nosepiece = 1;
            u.holes = 6;
            u.focusKind = 2;
            u.reflectedKind = 1;
            u.condenser = 0;
            u.filterWheel[0] = u.filterWheel[1] = u.filterWheel[2] = 6;
            u.handSwitch = 1;
            u.mirror = 1;
            u.mirrorPositions = 6;
        });
        return YUL_SUCCESS;
    }
    // A logout completes through here as well and needs no setup.
    if (m_remoteStatus.load() != 1) return YUL_SUCCESS;
    FirstFailure failure;
    // A snapshot: later WithUnits changes do not show in it.
    const UnitTable units = Units();
    failure(SetButtonNoticeStatus(0, 1));
    if (units.nosepiece) failure(SetNoticeRevolvingNosepiece(1));
    // -1 stands for an unknown position and survives if the query below is skipped or leaves it
    // untouched; the initialisation test further down relies on it.
    int64_t position = -1;
    if (FocusPresent()) {
        failure(SetSampleMovementParameters(kFocusAxis, 0, m_movement[0].load() * kScale));
        failure(SetJogStatus(0, m_jogStatus.load()));
        failure(GetSamplePosition(kFocusAxis, &position));
    }
    if (units.focusKind > 0) {
        uint32_t word = 0;
        const tagYULRESULT dip = GetDipSwitchInfo(1, &word);
        failure(dip);
        if (dip == YUL_SUCCESS) {
            // Bit 5 carries the button swap: 0x20 gives 1, 0x100 gives 0.
            m_buttonSwap = (word >> 5) & 1;
            // Initialises the focus axis only if bit 0x100 is clear and no position could be read.
            // With 0x100 set, or a known position, the axis is left alone.
            if (!(word & 0x100) && position == -1 && FocusPresent()) failure(InitializeSamplePosition(1, kFocusAxis));
        }
    }
    if (FocusPresent()) {
        failure(SetSampleNearLimit(kFocusAxis, m_nearLimit.load() * kScale));
        failure(SetSampleFarLimit(kFocusAxis, m_farLimit.load() * kScale));
        int64_t value = 0;
        // The device may hold another value than the one sent, so the cache takes what it reports.
        // If the read fails the cache keeps its value.
        if (GetSampleMovementParameters(kFocusAxis, 0, &value) == YUL_SUCCESS) m_movement[0] = value / kScale;
    }
    if (AFPresent()) {
        for (int32_t p = 1; p <= 7; ++p) SetAFTableData(p);
        // A negative limit means none has been set and is not sent; 0 is a valid limit and is.
        const int64_t near = m_afNear.load(), far = m_afFar.load();
        if (near >= 0) failure(SetAFNearLimit(near * kScale));
        if (far >= 0) failure(SetAFFarLimit(far * kScale));
    }
    int32_t value32 = 0;
    // The values read from here on are discarded; only the result of each query counts.
    failure(GetRevolverPosition(&value32));
    failure(GetLampType(&value32));
    if (units.condenser) failure(GetCondenserPosition(&value32));
    if (units.mirror) failure(GetCubePosition(&value32));
    if (units.focusKind > 0) {
        // Sizes below 11 select mode -1, in which SetRevolverPosition picks a new step for each
        // nosepiece position. A size of 9 gives -1, a size of 11 gives -2. An unset size of 0 also
        // gives -1 and is sent as 9 below.
        m_jogStepMode = m_jogStepSize.load() < 11 ? -1 : -2;
        if (FocusPresent()) failure(SetJogStepSize(1, m_jogStepSize.load() > 0 ? m_jogStepSize.load() : 9));
    }
    uint32_t word = 0;
    const tagYULRESULT peek = PeekMemory("D0003", &word);
    if (peek != YUL_SUCCESS) return peek;
    WithUnits([&](UnitTable& u) { u.confocalDisk = (word & 0x40) ? 0 : 1; });
    if (!(word & 0x40)) {
        const tagYULRESULT disk = TakeOverDisk();
        if (disk != YUL_SUCCESS) return disk;
    }
    if (failure.result != YUL_SUCCESS) SetLastErrorText(failure.result, true, "LoginInitError");
    return failure.result;
}

// ================================================================ replies

void CYulQirCore::Decode(const ReceivedLine& line, bool) {
    const std::string& v = line.value;
    switch (line.commandId) {
    case qir::UNIT:
        // Frame and focus unit answer under the same command id, so the sending unit decides which
        // decoder fills the table.
        if (line.unit == kFocus) WithUnits([&](UnitTable& u) { DecodeFocusUnitReply(Series::Inverted, v, u); });
        else WithUnits([&](UnitTable& u) { DecodeFrameUnitReply(Series::Inverted, v, u); });
        return;
    case qir::BPORT:
        // Codes: 11 not determinable, 2 closed, 3 open. Text that matches none of them leaves the
        // cached state as it was.
        if (v == "X") m_bottomPort = 11;
        else if (StartsWith(v, "CLOSE")) m_bottomPort = 2;
        else if (StartsWith(v, "OPEN")) m_bottomPort = 3;
        return;
    case qir::PRISM:
        if (v == "X") m_prism = 11;
        else if (StartsWith(v, "1")) m_prism = 12;
        else if (StartsWith(v, "2")) m_prism = 13;
        return;
    case qir::peekb: {
        // Every peek reply releases its waiter, also the legitimate value 0.
        const uint32_t value = static_cast<uint32_t>(HexPrefix(v));
        {
            // Value and flag change under one lock, so a waiter that sees the flag also sees the
            // matching value. The inner scope frees the lock before notify_all, letting the woken
            // thread take it at once.
            std::lock_guard lock(m_peekStateMutex);
            m_peekValue = value;
            m_peekArrived = true;
        }
        m_peekDone.notify_all();
        Notify(line.unit, line.commandId, m_items.peek, value);
        return;
    }
    case qir::DAS:
    case qir::EAS:
    case qir::CDTOP:
    case qir::APOS:
    case qir::AMOV:
    case qir::afdat:
        return;  // the data reply completes its command; nothing is kept
    default: {
        bool handled = false;
        DecodeCommon(line, &handled);
        return;
    }
    }
}

// Runs the work that has to wait for a command's completion: login setup for packet 2, the focus
// return for packet 4, the buzzer for packet 12. Failures of the follow-up moves and buzzer calls
// are not passed on; only ReplyToLOG's result is.
tagYULRESULT CYulQirCore::ReplyToCommand(uint32_t message, int32_t packetId) {
    if (packetId == 2 && message == kClassAccepted) return ReplyToLOG();
    if (packetId == 4 && message == kClassAccepted && !OnPipe()) {
        // The exchange takes the target and clears it in one step, so a second acceptance of
        // packet 4 cannot move the focus again.
        const int64_t target = m_pendingTarget.exchange(-1);
        if (target != -1 && (m_escapeStatus.load() == 1 || m_parfocalStatus.load() == 1))
            SetSamplePosition(0, kFocusAxis, target * kScale);
    }
    if (packetId == 12 && AFPresent()) {
        const int32_t mode = m_afMode.load();
        if (message == kClassRefused) {
            m_buzzer[0] = 3;
            SetBuzzerStatus(5);
        } else if (message == kClassAccepted && (mode == 1 || mode == 5 || mode == 6)) {
            m_buzzer[0] = 1;
            SetBuzzerStatus(5);
        }
    }
    return YUL_SUCCESS;
}

// ================================================================ nosepiece and objectives

tagYULRESULT CYulQirCore::SetRevolverPosition(int32_t asynchronous, tagYUL_MS_REVOLVERPOSITION position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (position < 1 || position > 7) return YUL_INVALID_ARG;
    const UnitTable units = Units();
    // With no driven nosepiece but a known number of holes, the position is only recorded and
    // nothing is sent. An asynchronous caller still gets its notice.
    if (!units.nosepiece) {
        if (units.holes == 0) return kAbsent;
        m_nosepiece = position;
        if (asynchronous) Post(kClassNotice, 4, position);
        return YUL_SUCCESS;
    }
    if (AFPresent() && m_afStatus.load() != 0 && m_afStatus.load() != 15) SetAFStatus2(0, 0);
    // Read before the store below; otherwise the change test and the parfocal difference would
    // compare the position with itself.
    const int32_t old = m_nosepiece.load();
    m_nosepiece = position;
    if (m_jogStepMode.load() == -1 && FocusPresent()) {
        int32_t size = 0;
        GetJogStepSizePerRevolver(0, position, &size);
        SetJogStepSize(0, size);
    }
    int64_t target = -1;
    const bool change = position != old;
    if (FocusPresent() && change && (m_escapeStatus.load() == 1 || m_parfocalStatus.load() == 1)) {
        int64_t z = -1;
        if (GetSamplePosition(kFocusAxis, &z) == YUL_SUCCESS && z != -1) {
            target = z / kScale;
            // Positions up to 7 are accepted, so both indexes are checked against kPositions
            // before the table is used. Example: with z / kScale at 5000 and offsets 100 for the
            // old and 120 for the new position, the target is 5020.
            if (m_parfocalStatus.load() == 1 && position <= kPositions && old >= 1 && old <= kPositions) {
                std::lock_guard lock(m_dataMutex);
                target += m_parfocal[position - 1] - m_parfocal[old - 1];
            }
            // Comes after the position was read, so the target is based on the height before
            // backing off. The move is synchronous and is issued before the nosepiece command.
            if (m_escapeStatus.load() == 1) MoveSample(0, kFocusAxis, -m_escapeDistance.load() * kScale);
        }
    }
    // Stored before sending, so the target is in place when the acceptance arrives. Storing -1
    // also drops a target left from an earlier call.
    if (asynchronous) m_pendingTarget = target;
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "OB", Dec(position)), qir::OB, 10000}, 4, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS && !asynchronous && target != -1) SetSamplePosition(0, kFocusAxis, target * kScale);
    return result;
}

// ================================================================ mirror unit, condenser, lamp

tagYULRESULT CYulQirCore::SetCubePosition(int32_t asynchronous, tagYUL_MS_CUBEPOSITION position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!Units().mirror) {
        m_cube = position;
        return kAbsent;
    }
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "MU", Dec(position)), qir::MU}, 5, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_cube = position;
    return result;
}

// The cached position is handed out even when the query fails, so the result must be checked
// before the value is relied on. With no mirror unit the output is not touched.
tagYULRESULT CYulQirCore::GetCubePosition(tagYUL_MS_CUBEPOSITION* position) {
    if (!position) return YUL_INVALID_ARG;
    if (!Units().mirror) return kAbsent;
    const tagYULRESULT result = Run(Line{Query(kFrame, "MU"), qir::MU, 0, 0}, 5, kClassAccepted, 0);
    *position = m_cube.load();
    return result;
}

tagYULRESULT CYulQirCore::SetCondenserPosition(int32_t asynchronous, int32_t position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!Units().condenser) {
        m_condenser = position;
        return kAbsent;
    }
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "CD", Dec(position)), qir::CD}, 101, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_condenser = position;
    return result;
}

// Unlike GetCubePosition, this writes 0 to the output when the unit is absent.
tagYULRESULT CYulQirCore::GetCondenserPosition(int32_t* position) {
    if (!position) return YUL_INVALID_ARG;
    if (!Units().condenser) {
        *position = 0;
        return kAbsent;
    }
    const tagYULRESULT result = Run(Line{Query(kFrame, "CD"), qir::CD}, 101, kClassAccepted, 0);
    *position = m_condenser.load();
    return result;
}

// ================================================================ shutters, filters, switches

tagYULRESULT CYulQirCore::SetShutterStatus(int32_t asynchronous, tagYUL_IOTARGET target, tagYUL_STATUS status) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (target != 30 && target != 50) return kAbsent;
    if (status != 2 && status != 3) return YUL_INVALID_ARG;
    const bool first = target == 30;
    const tagYULRESULT result = Run(Line{Command(kFrame, first ? "SHUT1" : "SHUT2", status == 2 ? "IN" : "OUT"),
                                         first ? qir::SHUT1 : qir::SHUT2},
                                    6, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_shutter[first ? 1 : 2] = status;
    return result;
}

tagYULRESULT CYulQirCore::GetShutterStatus(tagYUL_IOTARGET target, tagYUL_STATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    if (target != 30 && target != 50) return kAbsent;
    const bool first = target == 30;
    const tagYULRESULT result =
        Run(Line{Query(kFrame, first ? "SHUT1" : "SHUT2"), first ? qir::SHUT1 : qir::SHUT2}, 6, kClassAccepted, 0);
    *status = m_shutter[first ? 1 : 2].load();
    return result;
}

// One entry point for three devices: 30 and 50 go to the mirror unit, 31 and 51 to the condenser,
// 32 to the filter wheel. The first two leave argument checks to the method they call.
tagYULRESULT CYulQirCore::SetLightFilterPosition(int32_t asynchronous, tagYUL_IOTARGET target, int32_t position) {
    if (target == 30 || target == 50) return SetCubePosition(asynchronous, position);
    if (target == 31 || target == 51) return SetCondenserPosition(asynchronous, position);
    if (target != 32) return YUL_INVALID_ARG;
    // filterWheel[2] is the number of positions: with 6, position 7 is refused. With no wheel it
    // is 0, which refuses every positive position.
    if (position > Units().filterWheel[2]) return kAbsent;
    // The send's failure is reported and the cache left as it was.
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "FW", Dec(position)), qir::FW}, 14, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_filterPosition[2] = position;
    return result;
}

tagYULRESULT CYulQirCore::GetLightFilterPosition(tagYUL_IOTARGET target, int32_t* position) {
    if (target == 30 || target == 50) return GetCubePosition(position);
    if (target == 31 || target == 51) return GetCondenserPosition(position);
    if (target != 32 || !position) return YUL_INVALID_ARG;
    if (Units().filterWheel[2] == 0) return kAbsent;
    const tagYULRESULT result = Run(Line{Query(kFrame, "FW"), qir::FW}, 14, kClassAccepted, 0);
    *position = m_filterPosition[2].load();
    return result;
}

tagYULRESULT CYulQirCore::SetPrismStatus(int32_t asynchronous, tagYUL_STATUS position) {
    // State 11 can be read back but not commanded, so only 12 (sent as 1) and 13 (sent as 2) pass.
    if (position != 12 && position != 13) return YUL_INVALID_ARG;
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "PRISM", position == 12 ? "1" : "2"), qir::PRISM}, 16, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_prism = position;
    return result;
}

tagYULRESULT CYulQirCore::GetPrismStatus(tagYUL_STATUS* position) {
    if (!position) return YUL_INVALID_ARG;
    const tagYULRESULT result = Run(Line{Query(kFrame, "PRISM"), qir::PRISM, 0, 0}, 16, kClassAccepted, 0);
    // "Not determinable" is a state (11), not a busy microscope to be asked again.
    *position = m_prism.load();
    return result;
}

tagYULRESULT CYulQirCore::SetBottomPortStatus(int32_t asynchronous, tagYUL_STATUS state) {
    if (!Units().bottomPort) return kAbsent;
    if (state != 2 && state != 3) return YUL_INVALID_ARG;
    const tagYULRESULT result = Run(Line{Command(kFrame, "BPORT", state == 2 ? "CLOSE" : "OPEN"), qir::BPORT}, 15,
                                    kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_bottomPort = state;
    return result;
}

tagYULRESULT CYulQirCore::GetBottomPortStatus(tagYUL_STATUS* state) {
    if (!state) return YUL_INVALID_ARG;
    if (!Units().bottomPort) return kAbsent;
    const tagYULRESULT result = Run(Line{Query(kFrame, "BPORT"), qir::BPORT, 0, 0}, 15, kClassAccepted, 0);
    *state = m_bottomPort.load();
    return result;
}

// Reads a word from the frame's memory. Run's success is not enough, as the value arrives through
// Decode, so the call then waits up to 5000 ms for it.
tagYULRESULT CYulQirCore::PeekMemory(const char* address, uint32_t* value) {
    if (!address || !value) return YUL_INVALID_ARG;
    // There is a single slot for the value and its flag, so one peek must finish before the next
    // begins. Decode takes only m_peekStateMutex and is therefore not held up by this lock.
    std::lock_guard serial(m_peekMutex);
    {
        std::lock_guard lock(m_peekStateMutex);
        // Cleared before sending: clearing it afterwards could wipe out a reply that had already
        // arrived and leave the wait to time out.
        m_peekArrived = false;
    }
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "peekb", address), qir::peekb}, 143, kClassData, 0);
    if (result != YUL_SUCCESS) return result;
    std::unique_lock lock(m_peekStateMutex);
    // The predicate covers a reply that came before the wait began, as well as spurious wakeups.
    if (!m_peekDone.wait_for(lock, std::chrono::milliseconds(5000), [this] { return m_peekArrived; })) {
        return YUL_TIMEOUT;
    }
    *value = m_peekValue;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::PokeMemory(const char* address, int32_t value) {
    if (!address) return YUL_INVALID_ARG;
    // Address and value travel as one argument joined by a comma: D0003 and 64 become D0003,64.
    return Run(Line{Command(kFrame, "pokeb", std::string(address) + "," + Dec(value)), qir::pokeb}, 144, kClassData,
               0);
}

// ================================================================ escape status of the Tarn frame

tagYULRESULT CYulQir::SetSampleEscapeStatus(tagYUL_AXIS, tagYUL_STATUS status) {
    m_escapeStatus = status;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQir::GetSampleEscapeStatus(tagYUL_AXIS, tagYUL_STATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    *status = m_escapeStatus.load();
    return YUL_SUCCESS;
}

// Does its own escape around the core method. As the core sees no position change, it neither
// backs off a second time nor applies a parfocal offset.
tagYULRESULT CYulQir::SetRevolverPosition_Tarn(int32_t asynchronous, int32_t position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (position < 1) return YUL_INVALID_ARG;  // never stored
    const int32_t holes = Units().holes;
    if (position > holes) {
        // With no hole count known the position is remembered but kAbsent is still returned. If
        // holes is 6, position 7 is refused and not stored.
        if (holes == 0) m_nosepiece = position;
        return kAbsent;
    }
    // The new position is stored first, so the nosepiece command itself sees no change and
    // leaves the focus to this variant.
    const int32_t old = m_nosepiece.exchange(position);
    const bool escape = m_escapeStatus.load() == 1 && position != old;
    // Stays in the device's own units, so it is passed back below without kScale. The value -1
    // means there is no height to return to.
    int64_t z = -1;
    if (escape && GetSamplePosition(kFocusAxis, &z) == YUL_SUCCESS) {
        MoveSample(0, kFocusAxis, -m_escapeDistance.load() * kScale);
    }
    const tagYULRESULT result = CYulQirCore::SetRevolverPosition(asynchronous, position);
    // The focus goes back to the height read earlier whether or not the nosepiece command
    // succeeded.
    if (escape && z != -1) SetSamplePosition(0, kFocusAxis, z);
    // A nosepiece that did not move is reported, not taken for success.
    return result;
}
