/*
 * Drives an upright microscope over text lines: methods check their arguments and the fitted
 * units, build a command or query, and hand it to Run with a packet id and a synchronous or
 * asynchronous flag. Replies come back through Decode, which fills the unit table and cached
 * positions that the getters read after Run returns. SetRemoteStatus logs in first and ReplyToLOG
 * then brings the caches in line with the hardware, so the unit table must be read before other
 * calls can tell fitted from absent units. Asynchronous completions arrive in ReplyToCommand,
 * which finishes login, autofocus, cube and nosepiece work. Lookup tables are guarded by
 * m_dataMutex, and the sensor sample ring by m_sensorMutex.
 */
#include "microscope/dov/yul_dov.h"

#include <climits>
#include <cstring>
#include <new>

using namespace msproto;

namespace {

// Keeps the first failure of a series of steps.
struct FirstFailure {
    tagYULRESULT result = YUL_SUCCESS;
    void operator()(tagYULRESULT step) {
        // kAbsent does not count as a failure, since a stand without some unit can still be ready.
        // Later failures do not replace the first.
        if (result == YUL_SUCCESS && step != YUL_SUCCESS && step != kAbsent) result = step;
    }
};

}  // namespace

CYulDov::CYulDov(int32_t transportKind)
    : CYulMsDevice(Series::Upright, YUL_OBJECT_UPRIGHT_MICROSCOPE, transportKind) {
    for (auto& row : m_observationRow) row = -1;
    for (auto& values : m_observationValues) {
        // In the first three slots -1 means "matches anything" to GetObservationNumber, so a row
        // that was not configured names neither cube nor condenser and is skipped there.
        for (int i = 0; i < 10; ++i) values[i] = i == 9 ? 0 : -1;
    }
    // A transmitted stop that is only known by its two ends until a table is read.
    m_transmittedStop[0] = {0, 0};
    m_transmittedStop[1] = {1000, 10000};
    m_transmittedRows = 2;
    m_reflectedStop[0] = {0, 0};
    m_reflectedStop[1] = {1000, 10000};
}

CYulDov::~CYulDov() = default;

// ================================================================ login and units

tagYULRESULT CYulDov::QueryComponentCategory(int32_t* count, int32_t* values) {
    // Both pointers are optional; login passes two nulls just to refresh the unit table. A values
    // buffer needs room for 12 entries and is zeroed first, so it holds zeros if a query fails.
    if (count) *count = 12;
    if (values) std::memset(values, 0, 12 * sizeof(int32_t));
    tagYULRESULT result = Run(Line{Query(kFrame, "UNIT"), dov::UNIT}, 135, kClassData, 0);
    if (result != YUL_SUCCESS) return result;
    // This is a snapshot. The focus reply below changes the table again, which is why Units() is
    // called afresh after it rather than reusing the copy.
    UnitTable units = Units();
    if (!units.frame) return kAbsent;
    if (units.focusKind > 0 && units.focusDrive) {
        result = Run(Line{Query(kFocus, "UNIT"), dov::UNIT}, 135, kClassData, 0);
        if (result != YUL_SUCCESS) return result;
        // Kind 5 is provisional until the sensor head is asked for. Head 2 turns it into kind 2,
        // head 3 leaves it at 5, and another head makes it 1, which the kind tests elsewhere treat
        // as having no autofocus.
        if (Units().focusKind == 5) {
            result = Run(Line{Query(kFocus, "UNITH"), dov::UNITH, 0, 0}, 143, kClassData, 0);
            if (result != YUL_SUCCESS) return result;
            WithUnits([](UnitTable& u) { u.focusKind = u.sensorHead == 2 ? 2 : u.sensorHead == 3 ? 5 : 1; });
        }
    }
    if (values) FillComponentCategories(Series::Upright, Units(), values);
    return YUL_SUCCESS;
}

// Logs the frame in or out first and waits for it even in an asynchronous call. Only the focus
// line carries the caller's flag, so its reply is the one that completes the request.
tagYULRESULT CYulDov::SendLogLines(int32_t asynchronous, bool login) {
    const char* argument = login ? "IN" : "OUT";
    tagYULRESULT result = Run(Line{Command(kFrame, "LOG", argument), dov::LOG}, 2, kClassAccepted, 0);
    if (result != YUL_SUCCESS) return result;
    if (login) {
        // The result is ignored because the table decides: if no frame shows up in it, the login
        // just made is taken back and kAbsent returned.
        QueryComponentCategory(nullptr, nullptr);
        if (!Units().frame) {
            Run(Line{Command(kFrame, "LOG", "OUT"), dov::LOG}, 2, kClassAccepted, 0);
            return kAbsent;
        }
    }
    // At login this test relies on the unit query above; asked earlier, it would use the table of
    // a previous session.
    if (FocusPresent()) {
        result = Run(Line{Command(kFocus, "LOG", argument), dov::LOG}, 2, kClassAccepted, asynchronous);
        if (result != YUL_SUCCESS) return result;
    } else if (asynchronous) {
        // With no focus unit there is no asynchronous line whose reply could complete the call, so
        // the completion with packet id 2 is posted here instead.
        Post(kClassAccepted, 2, 0);
    }
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::SetRemoteStatus(int32_t asynchronous, tagYUL_MS_UNIT, tagYUL_MS_REMOTESTATUS status) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (status != 0 && status != 1) return YUL_INVALID_ARG;
    if (!Task()) return YUL_NOT_READY;
    // Without reception no reply can arrive, so the connection counts as logged out before the
    // failure is returned.
    if (Task()->EnableReceiving() != YUL_SUCCESS) {
        m_remoteStatus = 0;
        return kWriteFailed;
    }
    // Autofocus is switched off while the microscope is still logged in, ahead of the LOG OUT
    // lines.
    if (status == 0 && m_remoteStatus.load() == 1 && AFPresent()) SetAFStatus2(0, 0);
    const tagYULRESULT result = SendLogLines(asynchronous, status == 1);
    if (result != YUL_SUCCESS) return result;
    // ReplyToLOG branches on this value, so it is stored before the synchronous call below. For an
    // asynchronous request, ReplyToCommand calls ReplyToLOG when packet 2 is accepted.
    m_remoteStatus = status;
    if (asynchronous) return YUL_SUCCESS;
    return ReplyToLOG();
}

tagYULRESULT CYulDov::GetRemoteStatus(tagYUL_MS_UNIT, tagYUL_MS_REMOTESTATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    return QueryRemoteStatus(Line{Query(kFrame, "LOG"), dov::LOG, 0, 0}, status);
}

tagYULRESULT CYulDov::ReplyToLOG() {
    // On a pipe the unit table gets fixed values and the method returns without querying, so later
    // calls see six nosepiece holes, three six-position wheels, a focus drive of kind 2 and no
    // condenser.
    if (OnPipe()) {
        WithUnits([](UnitTable& u) {
            u.holes = 6;
            u.filterWheel[0] = u.filterWheel[1] = u.filterWheel[2] = 6;
            u.mirror = 1;
            u.mirrorPositions = 6;
            u.focusDrive = 1;
            u.nosepiece = 1;
            u.focusKind = 2;
            u.reflectedKind = 1;
            u.condenser = 0;
            u.handSwitch = 1;
        });
        return YUL_SUCCESS;
    }
    // A logout ends here too: the top lens cache is cleared and nothing is queried.
    if (m_remoteStatus.load() != 1) {
        m_topLens = 0;
        return YUL_SUCCESS;
    }
    // Every step runs; the first failure is reported, so that a half-initialised microscope is
    // not taken for a ready one.
    FirstFailure failure;
    // This runs before the other steps because the snapshot below, and FocusPresent, decide which
    // of them apply.
    failure(QueryComponentCategory(nullptr, nullptr));
    const UnitTable units = Units();
    failure(SetButtonNoticeStatus(0, 1));
    if (units.nosepiece) failure(SetNoticeRevolvingNosepiece(0));
    // -1 stands for a position that is not known, and remains if there is no focus unit or the
    // query does not supply one.
    int64_t position = -1;
    if (FocusPresent()) {
        failure(SetJogStatus(0, m_jogStatus.load()));
        failure(GetSamplePosition(kFocusAxis, &position));
    }
    if (units.focusKind > 0) {
        uint32_t word = 0;
        const tagYULRESULT dip = GetDipSwitchInfo(1, &word);
        failure(dip);
        if (dip == YUL_SUCCESS) {
            // Bit 5 sets the button swap. With bit 8 clear and the position still unknown, the
            // axis is initialised. For example, 0x020 gives swap 1 and permits initialising, while
            // 0x120 gives swap 1 and skips it.
            m_buttonSwap = (word >> 5) & 1;
            if (!(word & 0x100) && position == -1 && FocusPresent()) failure(InitializeSamplePosition(1, kFocusAxis));
        }
    }
    if (FocusPresent()) {
        // The cached limits are sent down to the microscope, so values set before login take
        // effect now.
        failure(SetSampleNearLimit(kFocusAxis, m_nearLimit.load()));
        failure(SetSampleFarLimit(kFocusAxis, m_farLimit.load()));
        int64_t value = 0;
        for (int parameter = 0; parameter < 3; ++parameter) failure(GetSampleMovementParameters(kFocusAxis, parameter, &value));
    }
    if (units.focusKind > 1 && units.focusDrive) {
        // Results of the table transfers are not passed to failure, so a refused table does not
        // make the login fail.
        for (int32_t p = 1; p <= kPositions; ++p) SetAFTableData(p);
        const int64_t near = m_afNear.load(), far = m_afFar.load();
        if (near >= 0) failure(SetAFNearLimit(near));
        if (far >= 0) failure(SetAFFarLimit(far));
        if (near != -1 && far != -1) {
            // Larger positions are nearer the sample, so near minus far is the positive width.
            // Near 3000 and far 1000 give centre 2000 and half-width 1000; odd sums and
            // differences are cut to whole numbers.
            m_afCentre = (near + far) / 2;
            m_afZone = (near - far) / 2;
        }
    }
    int32_t value32 = 0;
    // From here on value32 is a throwaway: the queries are made for the caches they refresh and
    // for their results.
    if (units.condenser) failure(GetTopLensPosition(&value32));
    failure(GetRevolverPosition(&value32));
    failure(GetLampType(&value32));
    if (units.condenser) failure(GetCondenserPosition(&value32));
    if (units.reflectedKind > 0) failure(GetCubePosition(&value32));
    if (FocusPresent()) {
        int32_t size = 0;
        // The step size depends on the current objective, so this comes after the nosepiece
        // position has been queried.
        GetJogStepSizePerRevolver(0, m_nosepiece.load(), &size);
        failure(SetJogStepSize(0, size));
    }
    for (int i = 0; i < 3; ++i) {
        // The old position is dropped first, so a wheel that is not fitted or does not answer is
        // left at -1 rather than at a value from an earlier session.
        m_filterPosition[i] = -1;
        if (units.filterWheel[i] > 0) failure(GetLightFilterPosition(30 + i, &value32));
    }
    if (failure.result != YUL_SUCCESS) SetLastErrorText(failure.result, true, "LoginInitError");
    return failure.result;
}

// ================================================================ replies

void CYulDov::Decode(const ReceivedLine& line, bool) {
    // Each branch handles one command id and returns; what is left goes to DecodeCommon. Caches
    // are written before Notify, so a listener that reads them sees the new value.
    const std::string& v = line.value;
    const std::string& w = line.word;
    if (line.commandId == dov::UNIT) {
        // The frame and the focus unit answer the same UNIT word with different layouts, so the
        // sending unit picks the decoder.
        if (line.unit == kFocus) WithUnits([&](UnitTable& u) { DecodeFocusUnitReply(Series::Upright, v, u); });
        else WithUnits([&](UnitTable& u) { DecodeFrameUnitReply(Series::Upright, v, u); });
        return;
    }
    if (line.commandId == dov::UNITH) {
        int32_t head = 1;
        DecodeSensorHeadReply(v, &head);
        WithUnits([&](UnitTable& u) { u.sensorHead = head; });
        return;
    }
    if (line.commandId == dov::CDTOP) {
        // 100 is in, 101 is out, and 102 covers a reply that says neither. SetTopLensPosition
        // compares against these same codes.
        m_topLens = StartsWith(v, "IN") ? 100 : StartsWith(v, "OUT") ? 101 : 102;
        Notify(line.unit, line.commandId, 100, m_topLens.load());
        return;
    }
    if (line.commandId == dov::DAS || line.commandId == dov::EAS) {
        const bool transmitted = line.commandId == dov::DAS;
        int32_t radius = 0;
        if (v != "X") {
            // The stop table is shared, so the conversion holds the lock, which is released again
            // before Notify runs. A reply of X skips the conversion and reports radius 0.
            std::lock_guard lock(m_dataMutex);
            const int32_t pulse = static_cast<int32_t>(DecimalPrefix(v));
            radius = transmitted ? msoptics::PulseToRadius(pulse, m_transmittedStop, m_transmittedRows)
                                 : msoptics::PulseToRadius(pulse, m_reflectedStop, 2);
        }
        // Slot 0 is the transmitted stop and slot 1 the reflected one; the notice names them by
        // target number, 30 and 50.
        m_asRadius[transmitted ? 0 : 1] = radius;
        Notify(line.unit, line.commandId, 10, transmitted ? 30 : 50);
        return;
    }
    if (line.commandId == dov::afdat) {
        DecodeSensorSample(v);
        Notify(line.unit, line.commandId, m_items.afSensor, 0);
        return;
    }
    if (line.commandId == dov::APOS) {
        m_aberPosition = v == "X" ? -1 : static_cast<int32_t>(DecimalPrefix(v));
        Notify(line.unit, line.commandId, 103, 0);
        return;
    }
    if (line.commandId == dov::AMOV) {
        // A direction, a comma and a step count.
        const size_t comma = v.find(',');
        const std::string steps = comma == std::string::npos ? std::string() : v.substr(comma + 1);
        if (steps == "X") m_aberPosition = -1;
        else if (const int32_t n = static_cast<int32_t>(DecimalPrefix(steps)); n != 0) {
            // The reply is relative, so it is applied to the cached position: from 5, "I,3" gives
            // 8 and "O,3" gives 2. The inward result is held at 1 or above, so an unknown -1 plus
            // one step becomes 1 and not 0.
            if (StartsWith(v, "I")) m_aberPosition = std::max(m_aberPosition.load() + n, 1);
            else if (StartsWith(v, "O")) m_aberPosition = m_aberPosition.load() - n;
        }
        Notify(line.unit, line.commandId, 103, 0);
        return;
    }
    bool handled = false;
    DecodeCommon(line, &handled);
    if (!handled) {
        // Words without a decoder keep their line as the free command's reply.
        (void)w;
    }
}

// Keeps the last n samples in a ring and turns their averages into one state code, which the
// polling timer passes on.
void CYulDov::DecodeSensorSample(const std::string& value) {
    std::lock_guard lock(m_sensorMutex);
    const int32_t n = m_sensorCount;
    if (n <= 0) return;
    // Fields missing from the line stay at -1, and an X line stores -1 in all three. After the
    // colon, "12,3,4" fills n, h and l in that order, while "12,3" leaves l at -1.
    msoptics::AFTriple sample{-1, -1, -1};
    if (!StartsWith(value, "X")) {
        const size_t colon = value.find(':');
        if (colon == std::string::npos) return;  // no sample in the line: dropped
        std::string rest = value.substr(colon + 1);
        int32_t* fields[3] = {&sample.n, &sample.h, &sample.l};
        for (int i = 0; i < 3; ++i) {
            *fields[i] = static_cast<int32_t>(DecimalPrefix(rest));
            const size_t comma = rest.find(',');
            if (comma == std::string::npos) break;
            rest = rest.substr(comma + 1);
        }
    }
    // The running count modulo n picks the slot, so the oldest sample is overwritten: with n = 4
    // the fifth sample lands in slot 0.
    m_sensorRing[static_cast<size_t>(m_sensorSamples % n)] = sample;
    ++m_sensorSamples;
    // State 8 means there is no average yet. With n = 4 the first four samples give 8, and the
    // fifth is the first to be averaged.
    if (m_sensorSamples <= n) {
        m_sensorState = 8;
        return;
    }
    float a = 0, b = 0, c = 0;
    for (int i = 0; i < n; ++i) {
        a += static_cast<float>(m_sensorRing[static_cast<size_t>(i)].n) / static_cast<float>(n);
        b += static_cast<float>(m_sensorRing[static_cast<size_t>(i)].h) / static_cast<float>(n);
        c += static_cast<float>(m_sensorRing[static_cast<size_t>(i)].l) / static_cast<float>(n);
    }
    int32_t t[5];
    {
        // m_dataMutex is taken while m_sensorMutex is held. Code that needs both must keep this
        // order, or two threads can deadlock. The thresholds are copied so that the comparison
        // uses one consistent set.
        std::lock_guard data(m_dataMutex);
        std::memcpy(t, m_sensorThreshold, sizeof t);
    }
    int32_t state;
    // The order matters: the l average is tested against its lower and upper bounds, then n
    // against its minimum, and only then does h decide. With thresholds {10, 2, 5, 20, 200}, n =
    // 50 and l = 100, an h of 1 gives state 3, 3 gives 4, 9 gives 5, -3 gives 6 and -9 gives 7.
    if (c < static_cast<float>(t[3])) state = 0;
    else if (c > static_cast<float>(t[4])) state = 1;
    else if (a < static_cast<float>(t[0])) state = 2;
    else if (b > 0) state = b <= static_cast<float>(t[1]) ? 3 : b <= static_cast<float>(t[2]) ? 4 : 5;
    else state = -b <= static_cast<float>(t[1]) ? 3 : -b <= static_cast<float>(t[2]) ? 6 : 7;
    m_sensorState = state;
}

tagYULRESULT CYulDov::ReplyToCommand(uint32_t message, int32_t packetId) {
    if (packetId == 2 && message == kClassAccepted) return ReplyToLOG();
    if (packetId == 12) AfterAutofocus(message);
    // Autofocus that was suspended for an asynchronous cube or nosepiece change is turned back on
    // here. The exchange clears the flag as it reads it, so one suspension leads to one restart,
    // and it happens only once packet id and message match.
    if (packetId == 5 && message == kClassAccepted && m_afWasOn.exchange(0)) SetAFStatus(0, 1);
    if (packetId == 4 && message == kClassAccepted && m_afWasOn.exchange(0)) SetAFStatus2(0, 1);
    return YUL_SUCCESS;
}

void CYulDov::AfterAutofocus(uint32_t message) {
    if (!AFPresent()) return;
    const int32_t mode = m_afMode.load();
    // A one-shot run on the sensor-type unit opened the aperture stop: its level comes back
    // whether the run was accepted or not.
    const bool restoreStop = mode == 6 && m_stopKept.exchange(false);
    if (message == kClassRefused) {
        if (restoreStop) SetASLevel(0, LampTarget(), m_keptASLevel.load());
        // The buzzer slot is filled before SetBuzzerStatus is called: 3 for a refused run, 1 for
        // an accepted one-shot run.
        m_buzzer[0] = 3;
        SetBuzzerStatus(5);
    } else if (message == kClassAccepted && mode == 0) {
        // The flag is cleared on reading, so later accepted replies in mode 0 do not send the
        // offset again.
        if (m_aberRestore.exchange(false)) {
            const int32_t position = m_nosepiece.load();
            if (position >= 1 && position <= kPositions) {
                int32_t offset;
                {
                    // The offset is copied out in its own scope, so the command below is not sent
                    // with m_dataMutex held.
                    std::lock_guard lock(m_dataMutex);
                    offset = m_aberOffset[position - 1];
                }
                SetAberLensPosition(0, offset);
            }
        }
    } else if (message == kClassAccepted && (mode == 1 || mode == 5 || mode == 6)) {
        if (restoreStop) SetASLevel(0, LampTarget(), m_keptASLevel.load());
        m_buzzer[0] = 1;
        SetBuzzerStatus(5);
    }
}

void CYulDov::OnTimer(int32_t timerId) {
    // The zero check keeps a ticker whose id is 0 from claiming a timer event. Other timers go to
    // the base class.
    if (timerId != 0 && timerId == m_afTicker.Id()) {
        // Clearing m_sensorPolling is enough to end polling: the next tick sees it and stops the
        // ticker.
        if (m_sensorPolling.load() != 1) {
            m_afTicker.Stop();
            return;
        }
        int32_t state = 8;
        const tagYULRESULT result = GetAFSensorData(&state);
        // A failed read is reported as an error with whatever state is held. State 8 is passed
        // over, so listeners hear nothing until the ring has filled.
        if (result != YUL_SUCCESS) CallbackFunc(kClassUnawaitedError, 108, state, nullptr, this);
        else if (state != 8) CallbackFunc(kClassNotice, 108, state, nullptr, this);
        return;
    }
    CYulMsDevice::OnTimer(timerId);
}

// ================================================================ nosepiece and objectives

tagYULRESULT CYulDov::SetRevolverPosition(int32_t asynchronous, tagYUL_MS_REVOLVERPOSITION position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (position < 1 || position > kPositions) return YUL_INVALID_ARG;
    const UnitTable units = Units();
    // A nosepiece that is not motorised cannot be turned from here, so the position is just
    // recorded and, if asked for, announced. With no holes there is nothing to record.
    if (!units.nosepiece) {
        if (units.holes == 0) return kAbsent;
        m_nosepiece = position;
        if (asynchronous) Post(kClassNotice, 4, position);
        return YUL_SUCCESS;
    }
    // The old position is needed for the parfocal reference and for the "really changed" tests,
    // and m_nosepiece is overwritten before the turn.
    const int32_t old = m_nosepiece.load();
    // Active autofocus is suspended so that it does not drive the focus during the change. The
    // flag tells the code after the turn, or ReplyToCommand, to restart it.
    if (AFPresent() && (units.focusKind == 2 || units.focusKind == 5) && m_afStatus.load() != 0 &&
        m_afStatus.load() != 15) {
        SetAFStatus2(0, 0);
        m_afWasOn = 1;
    }
    // In mode -1 the jog step follows the objective, so it is looked up for the new position
    // rather than the current one.
    if (m_jogStepMode.load() == -1 && FocusPresent()) {
        int32_t size = 0;
        GetJogStepSizePerRevolver(0, position, &size);
        SetJogStepSize(0, size);
    }
    // Focus steps around the change: escape away from the sample and the parfocal correction.
    int64_t z = -1, target = -1;
    const bool focusSteps = FocusPresent() && (m_escapeStatus.load() == 1 || m_parfocalStatus.load() == 1);
    if (focusSteps && GetSamplePosition(kFocusAxis, &z) == YUL_SUCCESS && z != -1) {
        target = z;
        if (m_parfocalStatus.load() == 1) {
            std::lock_guard lock(m_dataMutex);
            // The correction shifts focus by the difference between the two objectives: with
            // reference 500, a new value of 450 and z = 2000, the target is 1950. With no
            // reference yet, the old objective's value becomes it and the target stays at z.
            if (m_parfocalReference.load() == -1) m_parfocalReference = m_parfocal[old - 1];
            else target = m_parfocal[position - 1] + z - m_parfocalReference.load();
        }
        if (m_escapeStatus.load() != 1) {
            // A target farther from the sample is reached before the turn, to give the new
            // objective room; a nearer one waits until afterwards. The reference follows only
            // after a successful move, so after a failed one the next correction still starts from
            // the right value.
            if (target < z && SetSamplePosition(0, kFocusAxis, target) == YUL_SUCCESS) {
                std::lock_guard lock(m_dataMutex);
                m_parfocalReference = m_parfocal[position - 1];
            }
        } else if (position != old) {
            // The escape is a relative move away from the sample, and target keeps the height to
            // return to.
            MoveSample(0, kFocusAxis, -m_escapeDistance.load());
        }
    }
    m_nosepiece = position;
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "OB", Dec(position)), dov::OB, 10000}, 4, kClassAccepted, asynchronous);
    // When the call has waited for the turn, focus goes to the target first and autofocus is
    // restarted last, so the two do not compete for the drive.
    if (result == YUL_SUCCESS && !asynchronous) {
        if (target != -1 && position != old && SetSamplePosition(0, kFocusAxis, target) == YUL_SUCCESS) {
            std::lock_guard lock(m_dataMutex);
            m_parfocalReference = m_parfocal[position - 1];
        }
        if (m_afWasOn.exchange(0)) SetAFStatus2(0, 1);
    }
    return result;
}

tagYULRESULT CYulDov::NoticeManualRevoChange(int32_t position) {
    // Packet id 0 matches no case in ReplyToCommand, so the reply to this line triggers no further
    // work.
    return Run(Line{Command(kFrame, "OBM", Dec(position)), 0, 0, 0}, 0, kClassAccepted, 1);
}

msoptics::LensIdentity CYulDov::PositionIdentity(int32_t position) const {
    std::lock_guard lock(m_dataMutex);
    // Returns a copy made under the lock; a position out of range gives a default identity rather
    // than an error.
    return position >= 1 && position <= kPositions ? m_identity[position - 1] : msoptics::LensIdentity{};
}

tagYULRESULT CYulDov::SetObjectiveLensType(int32_t position, int32_t type) {
    if (position < 1 || position > kPositions) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    m_objectiveType[position - 1] = type;
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::GetObjectiveLensType(int32_t position, int32_t* type) {
    if (position < 1 || position > kPositions || !type) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    *type = m_objectiveType[position - 1];
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::SetObservationConfiguration(int32_t row, int32_t observation, int32_t count,
                                                  const int32_t* values) {
    if (row < 1 || row > 20 || (count > 0 && !values)) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    m_observationRow[row - 1] = observation;
    // Values beyond the tenth are ignored, and slots past count keep what they held before. A
    // count of 0 changes just the observation number, and values may then be null.
    for (int32_t i = 0; i < count && i < 10; ++i) m_observationValues[row - 1][i] = values[i];
    return YUL_SUCCESS;
}

// Queries lamp, cube and condenser, then returns the 1-based number of the first row that fits. If
// none fits, row stays -1 and the call fails.
tagYULRESULT CYulDov::GetObservationNumber(int32_t* row) {
    if (!row) return YUL_INVALID_ARG;
    *row = -1;
    // What is in use now; an absent unit (8) keeps its cached value.
    tagYUL_IOTARGET lamp = 0;
    int32_t cube = 0, condenser = 0;
    // The list is built before the loop starts, so all three queries are sent in this order even
    // if the first one fails.
    for (const tagYULRESULT result : {GetLampType(&lamp), GetCubePosition(&cube), GetCondenserPosition(&condenser)}) {
        if (result != YUL_SUCCESS && result != kAbsent) return result;
    }
    const int32_t now[3] = {lamp, cube, condenser};
    std::lock_guard lock(m_dataMutex);
    for (int r = 0; r < 20; ++r) {
        const int32_t* v = m_observationValues[r];
        if (v[1] == -1 && v[2] == -1) continue;  // a row must name the cube or the condenser
        bool match = true;
        // With lamp 1, cube 3 and condenser 2 in use, a row {-1, 3, -1} matches and {1, 3, 4} does
        // not. The lowest row wins, so a general row placed early hides a more specific one after
        // it.
        for (int i = 0; i < 3 && match; ++i) match = v[i] == -1 || v[i] == now[i];
        if (match) {
            *row = r + 1;
            return YUL_SUCCESS;
        }
    }
    return YUL_FAILED;
}

tagYULRESULT CYulDov::GetObservationConfiguration(int32_t row, int32_t* observation, int32_t* count,
                                                  int32_t* values) {
    if (row < 1 || row > 20 || !observation || !count || !values) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    *observation = m_observationRow[row - 1];
    *count = 10;
    // Ten values are copied whatever count held on entry, so the caller's buffer must have room
    // for ten.
    std::memcpy(values, m_observationValues[row - 1], sizeof m_observationValues[0]);
    return YUL_SUCCESS;
}

// ================================================================ cube, condenser, lamp

tagYULRESULT CYulDov::SetCubePosition(int32_t asynchronous, tagYUL_MS_CUBEPOSITION position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    // Without a motorised turret the position is remembered, yet kAbsent tells the caller that
    // nothing moved.
    if (Units().reflectedKind <= 0) {
        m_cube = position;
        return kAbsent;
    }
    const int32_t kind = Units().focusKind;
    bool wasOn = false;
    if ((kind == 2 || kind == 5) && FocusPresent() && m_afStatus.load() != 0 && m_afStatus.load() != 15) {
        SetAFStatus2(0, 0);
        wasOn = true;
        // A synchronous call restarts autofocus itself through wasOn. The shared flag is set just
        // for the asynchronous case, where ReplyToCommand does it once packet 5 is accepted.
        if (asynchronous) m_afWasOn = 1;
    }
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "CUBE", Dec(position)), dov::CUBE}, 5, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) {
        m_cube = position;
        if (!asynchronous && wasOn) SetAFStatus(0, 1);
    }
    return result;
}

tagYULRESULT CYulDov::GetCubePosition(tagYUL_MS_CUBEPOSITION* position) {
    if (!position) return YUL_INVALID_ARG;
    if (Units().reflectedKind <= 0) return kAbsent;
    // The reply is decoded into the cache during Run, so m_cube is read afterwards. If the query
    // fails, the caller receives the last cached position along with the error.
    const tagYULRESULT result = Run(Line{Query(kFrame, "CUBE"), dov::CUBE, 0, 0}, 5, kClassAccepted, 0);
    *position = m_cube.load();
    return result;
}

tagYULRESULT CYulDov::SetCondenserPosition(int32_t asynchronous, int32_t position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!Units().condenser) {
        m_condenser = position;
        return kAbsent;
    }
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "TURRET", Dec(position)), dov::TURRET}, 101, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS && asynchronous) m_condenser = position;
    return result;
}

tagYULRESULT CYulDov::GetCondenserPosition(int32_t* position) {
    if (!position) return YUL_INVALID_ARG;
    if (!Units().condenser) {
        *position = 0;
        return kAbsent;
    }
    const tagYULRESULT result = Run(Line{Query(kFrame, "TURRET"), dov::TURRET}, 101, kClassAccepted, 0);
    *position = m_condenser.load();
    return result;
}

// ================================================================ shutters, filters, switches

tagYULRESULT CYulDov::SetShutterStatus(int32_t asynchronous, tagYUL_IOTARGET target, tagYUL_STATUS status) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    // Target 50 is the one shutter handled here. This test comes before the status check, so
    // another target gives kAbsent even with an invalid status.
    if (target != 50 || Units().reflectedKind <= 0) return kAbsent;
    if (status != 2 && status != 3) return YUL_INVALID_ARG;
    const tagYULRESULT result = Run(Line{Command(kFrame, "SHUTTER", status == 2 ? "IN" : "OUT"), dov::SHUTTER}, 6,
                                    kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_shutter[0] = status;
    return result;
}

tagYULRESULT CYulDov::GetShutterStatus(tagYUL_IOTARGET target, tagYUL_STATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    if (target != 50 || Units().reflectedKind <= 0) return kAbsent;
    const tagYULRESULT result = Run(Line{Query(kFrame, "SHUTTER"), dov::SHUTTER}, 6, kClassAccepted, 0);
    *status = m_shutter[0].load();
    return result;
}

tagYULRESULT CYulDov::SetLightFilterPosition(int32_t asynchronous, tagYUL_IOTARGET target, int32_t position) {
    if (target < 30 || target > 32) return YUL_INVALID_ARG;
    // Targets 30 to 32 become indexes 0 to 2, and the same index is added to dov::FW1, so the
    // three command ids must stay consecutive. Target 31, for example, sends FW2.
    const int wheel = target - 30;
    // A wheel that is not fitted has a count of 0, so every position from 1 up is answered with
    // kAbsent.
    if (position > Units().filterWheel[wheel]) return kAbsent;
    const char* words[3] = {"FW1", "FW2", "FW3"};
    // The send's failure is reported and the cache left as it was.
    const tagYULRESULT result =
        Run(Line{Command(kFrame, words[wheel], Dec(position)), dov::FW1 + wheel}, 14, kClassAccepted, asynchronous);
    if (result == YUL_SUCCESS) m_filterPosition[wheel] = position;
    return result;
}

tagYULRESULT CYulDov::GetLightFilterPosition(tagYUL_IOTARGET target, int32_t* position) {
    if (!position || target < 30 || target > 32) return YUL_INVALID_ARG;
    const int wheel = target - 30;
    if (Units().filterWheel[wheel] == 0) return kAbsent;
    const char* words[3] = {"FW1", "FW2", "FW3"};
    const tagYULRESULT result = Run(Line{Query(kFrame, words[wheel]), dov::FW1 + wheel}, 14, kClassAccepted, 0);
    *position = m_filterPosition[wheel].load();
    return result;
}

tagYULRESULT CYulDov::SetLightFilterType(tagYUL_IOTARGET target, int32_t filter, int32_t type) {
    if (target < 30 || target > 32 || filter < 1 || filter > kNames) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    // The type is a label kept in memory; nothing is sent to the microscope. Filters are numbered
    // from 1 to kNames.
    m_filterType[target - 30][filter - 1] = type;
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::GetLightFilterType(tagYUL_IOTARGET target, int32_t filter, int32_t* type) {
    if (target < 30 || target > 32 || filter < 1 || filter > kNames || !type) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    *type = m_filterType[target - 30][filter - 1];
    return YUL_SUCCESS;
}

tagYULRESULT CYulDov::SetLightFilterStatus(int32_t asynchronous, tagYUL_IOTARGET target, int32_t filter,
                                           tagYUL_STATUS status) {
    if (target < 30 || target > 32) return YUL_INVALID_ARG;
    // Choosing a filter is a turn of the wheel to it, so status 1 is the one that sends a line.
    // Other values succeed without doing anything.
    if (status != 1) return YUL_SUCCESS;
    const char* words[3] = {"FW1", "FW2", "FW3"};
    const int wheel = target - 30;
    return Run(Line{Command(kFrame, words[wheel], Dec(filter)), dov::FW1 + wheel}, 14, kClassAccepted, asynchronous);
}

tagYULRESULT CYulDov::GetMicroscopeSensorStatus(int32_t unit, int32_t sensor, int32_t* state) {
    if (unit != 6) return YUL_INVALID_ARG;
    return GetPMTMirrorSensorStatus(sensor, state);
}

tagYULRESULT CYulDov::SetTopLensPosition(int32_t asynchronous, int32_t position) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!Units().condenser) {
        m_topLens = position;
        return kAbsent;
    }
    const char* argument = nullptr;
    if (position == 1 || position == 100) argument = "IN";
    else if (position == 0 || position == 101) argument = "OUT";
    else return YUL_INVALID_ARG;  // nothing to send for another position
    // The cache holds 100 or 101 after a reply, so asking for 100 while the lens is in sends
    // nothing, whereas the short form 1 is still sent. The posted completion gives an asynchronous
    // caller its usual answer.
    if (position == m_topLens.load()) {
        if (asynchronous) Post(kClassAccepted, 100, 0);
        return YUL_SUCCESS;
    }
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "CDTOP", argument), dov::CDTOP}, 100, kClassAccepted, asynchronous);
    // Both accepted forms are stored as 100 or 101, matching what Decode writes, so the comparison
    // above works on the next call.
    if (result == YUL_SUCCESS) m_topLens = argument[0] == 'I' ? 100 : 101;
    return result;
}

tagYULRESULT CYulDov::GetTopLensPosition(int32_t* position) {
    if (!position) return YUL_INVALID_ARG;
    if (!Units().condenser) return kAbsent;
    const tagYULRESULT result = Run(Line{Query(kFrame, "CDTOP"), dov::CDTOP}, 100, kClassAccepted, 0);
    *position = m_topLens.load();
    return result;
}
