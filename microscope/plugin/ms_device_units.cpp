// The unit operations both series carry the same way: objective data and names kept for the
// application, the hand switch, LEDs, buzzer, sensors and DIP switches, the lamp selection, and
// the autofocus tables, limits and search range. Packet ids from 120 upwards are one lower on
// the upright series (Packet).
#include <cstring>

#include "microscope/plugin/ms_device.h"

using namespace msproto;

// Units() returns a copy, so the kind and the drive flag are tested on one and the same table even
// if a new one is decoded meanwhile.
bool CYulMsDevice::FocusPresent() const {
    const UnitTable u = Units();
    return u.focusKind > 0 && u.focusDrive;
}

// The series read the focus kind differently: the inverted one needs exactly 4, the upright one 2
// or more. Kind 3 with a drive therefore counts as autofocus on the upright series and as absent
// on the inverted series. FocusPresent is the weaker test and accepts every kind above 0.
bool CYulMsDevice::AFPresent() const {
    const UnitTable u = Units();
    return (m_series == Series::Inverted ? u.focusKind == 4 : u.focusKind >= 2) && u.focusDrive;
}

// -1 means "not known" in the caches and passes through unchanged in both directions. When
// m_focusScale equals kScale the value is stored as given. Otherwise it is divided down to steps
// and the remainder is lost, so a value read back can be smaller than the one that was set.
int64_t CYulMsDevice::StoredFromInterface(int64_t value) const {
    return value == -1 ? -1 : m_focusScale == kScale ? value : value / kScale;
}

// The factor is 1 when the series stores interface units, and kScale when m_focusScale is 1. The
// -1 test comes first because a scaled -1 would no longer be recognised as unknown.
int64_t CYulMsDevice::InterfaceFromStored(int64_t value) const {
    return value == -1 ? -1 : value * (kScale / m_focusScale);
}

// On entry *length is the number of characters wanted, on return the number copied. The terminator
// comes on top, so the buffer needs room for *length + 1 bytes. With *length 4, the name "ABCDEF"
// gives "ABCD", a zero at buffer[4] and a *length of 4.
tagYULRESULT CYulMsDevice::CopyName(const std::string& name, int32_t* length, char* buffer) {
    if (!length || !buffer || *length < 0) return YUL_INVALID_ARG;
    const size_t n = std::min<size_t>(name.size(), static_cast<size_t>(*length));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int32_t>(n);
    return YUL_SUCCESS;
}

// Takes the name up to its first zero byte, to length or to kNameLength, whichever comes first, so
// the source needs no terminator within length. Callers must refuse a null name and a negative
// length beforehand, because a negative length would turn into a huge size_t.
std::string CYulMsDevice::NameOf(const char* name, int32_t length) {
    return std::string(name, strnlen(name, static_cast<size_t>(std::min(length, kNameLength))));
}

// ---------------------------------------------------------------- objectives

tagYULRESULT CYulMsDevice::SetObjectiveLensName(int32_t position, int32_t length, const char* name) {
    if (position < 1 || position > m_positions || !name || length < 0) return YUL_INVALID_ARG;
    {
        // The block ends the lock before SetAFTableData runs, which takes m_dataMutex itself; the
        // mutex is not recursive, so calling it inside the block would deadlock.
        std::lock_guard lock(m_dataMutex);
        m_objectiveName[position - 1] = NameOf(name, length);
        DecodeIdentity(position);
        // Only the upright series derives the objective type from the name; on the inverted series
        // this call leaves the type as it is.
        if (m_series == Series::Upright) m_objectiveType[position - 1] = m_identity[position - 1].series;
    }
    // The lens identity may have changed, so the autofocus values of this position are looked up
    // again.
    if (m_series == Series::Upright || AFPresent()) SetAFTableData(position);
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetObjectiveLensName(int32_t position, int32_t* length, char* name) {
    if (position < 1 || position > m_positions) return YUL_INVALID_ARG;
    // CopyName checks the length and buffer pointers. The lock is held over the copy so that a
    // concurrent rename cannot change the string while it is read.
    std::lock_guard lock(m_dataMutex);
    return CopyName(m_objectiveName[position - 1], length, name);
}

tagYULRESULT CYulMsDevice::SetObjectiveLensMagnification(int32_t position, int32_t magnification) {
    if (position < 1 || position > m_positions) return YUL_INVALID_ARG;
    {
        std::lock_guard lock(m_dataMutex);
        m_magnification[position - 1] = magnification;
        // A new magnification changes only its class within the identity; the parts decoded from
        // the name stay. The table lookup below compares whole identities, so it has to follow
        // this step, and outside the lock.
        m_identity[position - 1].magnificationClass = msoptics::MagnificationClass(magnification);
    }
    SetAFTableData(position);
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetObjectiveLensMagnification(int32_t position, int32_t* magnification) {
    if (position < 1 || position > m_positions || !magnification) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    *magnification = m_magnification[position - 1];
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::SetObjectiveLensParameters(int32_t position, int32_t parameter, int32_t value) {
    // Parameter 0 is the magnification and goes through its own setter, because that one also
    // refreshes the identity and the autofocus table. Parameter 1, the aperture, is only stored.
    if (parameter == 0) return SetObjectiveLensMagnification(position, value);
    if (parameter != 1 || position < 1 || position > m_positions) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    m_numericalAperture[position - 1] = value;
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetObjectiveLensParameters(int32_t position, int32_t parameter, int32_t* value) {
    if (parameter == 0) return GetObjectiveLensMagnification(position, value);
    if (parameter != 1 || position < 1 || position > m_positions || !value) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    *value = m_numericalAperture[position - 1];
    return YUL_SUCCESS;
}

// The caller holds m_dataMutex. The identity is replaced as a whole from the stored name and the
// stored magnification, so the name must be in place before the call.
void CYulMsDevice::DecodeIdentity(int32_t position) {
    std::string series, suffix;
    msoptics::DecodeLensName(m_objectiveName[position - 1], &series, &suffix);
    m_identity[position - 1] =
        msoptics::DecodeLensData(m_series == Series::Upright, series, suffix, m_magnification[position - 1]);
}

// Nothing is sent: the value is kept here and later selects the column of the autofocus table in
// SetAFStatus.
tagYULRESULT CYulMsDevice::SetObservation(int32_t, tagYUL_MS_OBSERVATION observation) {
    m_observation = observation;
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetObservation(tagYUL_MS_OBSERVATION* observation) {
    if (!observation) return YUL_INVALID_ARG;
    *observation = m_observation.load();
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- names

tagYULRESULT CYulMsDevice::SetCubeName(int32_t position, int32_t length, const char* name) {
    // Cube, condenser and filter names have kNames (8) places each, whatever the number of
    // objective positions, and stay in this object without being sent.
    if (position < 1 || position > kNames || !name || length < 0) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    m_cubeName[position - 1] = NameOf(name, length);
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetCubeName(int32_t position, int32_t* length, char* name) {
    if (position < 1 || position > kNames) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    return CopyName(m_cubeName[position - 1], length, name);
}

tagYULRESULT CYulMsDevice::SetCondenserOpticalInsertName(int32_t position, int32_t length, const char* name) {
    if (position < 1 || position > kNames || !name || length < 0) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    m_condenserName[position - 1] = NameOf(name, length);
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetCondenserOpticalInsertName(int32_t position, int32_t* length, char* name) {
    if (position < 1 || position > kNames) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    return CopyName(m_condenserName[position - 1], length, name);
}

tagYULRESULT CYulMsDevice::SetLightFilterName(tagYUL_IOTARGET target, int32_t index, int32_t length,
                                              const char* name) {
    // Another target: the upright series refuses it, the inverted series ignores it.
    if (target < 30 || target > 32) return m_series == Series::Upright ? YUL_INVALID_ARG : YUL_SUCCESS;
    if (index < 1 || index > kNames || !name || length < 0) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    // Targets 30 to 32 map to rows 0 to 2 and the one-based index to a zero-based column: target
    // 31 with index 3 is stored in m_filterName[1][2].
    m_filterName[target - 30][index - 1] = NameOf(name, length);
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetLightFilterName(tagYUL_IOTARGET target, int32_t index, int32_t* length, char* name) {
    // For another target the inverted series reports success and writes neither the name nor the
    // length.
    if (target < 30 || target > 32) return m_series == Series::Upright ? YUL_INVALID_ARG : YUL_SUCCESS;
    if (index < 1 || index > kNames) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    return CopyName(m_filterName[target - 30][index - 1], length, name);
}

// ---------------------------------------------------------------- lamp, switches, sensors

tagYULRESULT CYulMsDevice::SetLampType(tagYUL_IOTARGET target) {
    // Only 30 (sent as DIA) and 50 (sent as EPI) can be selected. The command runs synchronously,
    // so its result is known before the cache is touched. Packet(133) gives 133 on the inverted
    // series and 132 on the upright one.
    if (target != 30 && target != 50) return YUL_INVALID_ARG;
    // A failed send is reported and the cache keeps the type the microscope has.
    const tagYULRESULT result =
        Run(Line{Command(kFrame, "LMPSEL", target == 30 ? "DIA" : "EPI"), Id("LMPSEL")}, Packet(133), kClassAccepted, 0);
    if (result == YUL_SUCCESS) m_lampType = target;
    return result;
}

tagYULRESULT CYulMsDevice::GetLampType(tagYUL_IOTARGET* target) {
    if (!target) return YUL_INVALID_ARG;
    // The pattern of the queries here: send, wait for the packet to end, then read the cached
    // member that the reply decoders keep. This one writes *target even when the query fails, so
    // the caller must look at the result to know whether the value is fresh.
    const tagYULRESULT result = Run(Line{Query(kFrame, "LMPSEL"), Id("LMPSEL")}, Packet(133), kClassAccepted, 0);
    *target = m_lampType.load();
    return result;
}

// The range is the same for every target and matches the limit of 120 units of 100 that
// SetLampVoltage applies.
tagYULRESULT CYulMsDevice::GetLampVoltageRange(tagYUL_IOTARGET, uint32_t* minimum, uint32_t* maximum) {
    if (minimum) *minimum = 0;
    if (maximum) *maximum = 12000;
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::SetButtonNoticeStatus(int32_t, int32_t status) {
    if (status != 0 && status != 1) return YUL_INVALID_ARG;
    return Run(Line{Command(kFrame, "SW", status ? "ON" : "OFF"), Id("SW")}, Packet(138), kClassAccepted, 0);
}

tagYULRESULT CYulMsDevice::SetSwitchLEDStatus(int32_t bit, int32_t state) {
    // A bit outside the 24 LEDs would switch every LED off.
    if (bit < 0 || bit > 23 || (state != 0 && state != 1)) return YUL_INVALID_ARG;
    // The command carries the whole LED word, so the other LEDs are sent again from the cache.
    // With 5 cached, switching bit 1 on sends 7, and switching bit 0 off sends 4.
    const int32_t bits = state ? (m_ledBits.load() | (1 << bit)) : (m_ledBits.load() & ~(1 << bit));
    const tagYULRESULT result = Run(Line{Command(kFrame, "LED", HexText(static_cast<uint32_t>(bits))), Id("LED")},
                                    m_items.led, kClassAccepted, 0);
    // Kept only after an accepted command; otherwise the next change would be built on a pattern
    // that the microscope never took.
    if (result == YUL_SUCCESS) m_ledBits = bits;
    return result;
}

tagYULRESULT CYulMsDevice::SetBuzzerParameters(int32_t parameter, int32_t value) {
    if (parameter < 0 || parameter > 2) return YUL_NOT_SUPPORTED;
    // The value is only stored. It takes effect with the next SetBuzzerStatus(5).
    m_buzzer[parameter] = value;
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::SetBuzzerStatus(int32_t status) {
    // Status 0 and 1 send OFF and ON; status 5 sends the three stored parameters, the last two
    // divided by 50. The starting values 1, 100 and 50 give "1,2,1", and a value from 0 to 49
    // becomes 0. Any other status succeeds without sending.
    if (!Units().focusDrive) return kAbsent;
    std::string argument;
    if (status == 0) argument = "OFF";
    else if (status == 1) argument = "ON";
    else if (status == 5)
        argument = Dec(m_buzzer[0].load()) + "," + Dec(m_buzzer[1].load() / 50) + "," + Dec(m_buzzer[2].load() / 50);
    else return YUL_SUCCESS;
    return Run(Line{Command(kFrame, "BUZ", argument), Id("BUZ")}, Packet(135), kClassAccepted, 0);
}

tagYULRESULT CYulMsDevice::GetPMTMirrorSensorStatus(int32_t, int32_t* state) {
    if (!state) return YUL_INVALID_ARG;
    const tagYULRESULT result = Run(Line{Query(kFrame, "sm"), Id("sm")}, m_items.mirrorSensor, kClassAccepted, 0);
    // Unlike GetLampType, a failed query leaves the caller's variable untouched.
    if (result != YUL_SUCCESS) return result;
    *state = m_mirrorSensor.load();
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetDipSwitchInfo(int32_t unit, uint32_t* word) {
    if ((unit != 0 && unit != 1) || !word) return YUL_INVALID_ARG;
    // On the named pipe no query is sent and the cached word is the answer. On other transports a
    // failed query returns before *word is written.
    if (!OnPipe()) {
        const tagYULRESULT result = Run(Line{Query(unit, "dipsw"), Id("dipsw")}, 17, kClassAccepted, 0);
        if (result != YUL_SUCCESS) return result;
    }
    *word = m_dipSwitch.load();
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- autofocus tables and range

tagYULRESULT CYulMsDevice::GetAFParameterTables(int32_t observation, int32_t position, int32_t* count,
                                               int32_t* value) {
    std::lock_guard lock(m_dataMutex);
    return msoptics::GetAFParameter(m_positionAF, observation, position, count, value);
}

void CYulMsDevice::SetAFLensRow(int row, const msoptics::AFLensRow& data) {
    // Without a lens table there is nothing to fill, so the row is dropped silently.
    if (row < 0 || row >= msoptics::kLensRows || !m_lensRows) return;
    {
        std::lock_guard lock(m_dataMutex);
        m_lensRows[row] = data;
    }
    // Any position may carry a lens that matches the changed row, so all of them are looked up
    // again. This happens after the lock is released, since SetAFTableData locks for itself.
    for (int32_t p = 1; p <= msoptics::kPositions; ++p) SetAFTableData(p);
}

// Rebuilds the autofocus values of one position from the lens rows. It must be called without
// m_dataMutex held, and after the identity of the position is up to date.
void CYulMsDevice::SetAFTableData(int32_t position) {
    if (position < 1 || position > msoptics::kPositions) return;
    std::lock_guard lock(m_dataMutex);
    // The reference keeps the array type, so sizeof table below covers the triples of all
    // observations; a plain auto would decay to a pointer and copy only its size.
    auto& table = m_positionAF[position - 1];
    // Cleared before the search, so a lens that matches no row ends with zeros and not with the
    // values of the lens that was there before.
    for (auto& triple : table) triple = {};
    if (!m_lensRows || position > m_positions) return;
    for (int i = 0; i < msoptics::kLensRows; ++i) {
        // The first row with an equal identity wins; later duplicates are not reached.
        if (m_lensRows[i].identity == m_identity[position - 1]) {
            std::memcpy(table, m_lensRows[i].values, sizeof table);
            return;
        }
    }
}

tagYULRESULT CYulMsDevice::GetAFStatus(tagYUL_MS_AFSTATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    // The cached status is written even after a failed query. SetAFStatus relies on this and does
    // not look at the result.
    const tagYULRESULT result = Run(Line{Query(kFocus, "AFSTS"), Id("AFSTS")}, 12, kClassAccepted, 0);
    *status = m_afStatus.load();
    return result;
}

tagYULRESULT CYulMsDevice::SetAFParameters(int32_t count, const int32_t* values) {
    // Only the first value goes to the microscope; count is merely checked to be at least 1.
    if (count < 1 || !values) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    return Run(Line{Command(kFocus, "AFTBL", Dec(values[0])), Id("AFTBL")}, Packet(131), kClassAccepted, 0);
}

// The two limit lines go as two packets one after the other: the command task can miss the
// first reply of a two-line packet when it comes before the packet's closing entry is awaited.
tagYULRESULT CYulMsDevice::SendAFRange(int64_t centre, int64_t zone, int32_t packetId) {
    // The near limit is centre plus zone, the far limit centre minus zone, both in stored units
    // and divided down to steps for the command. With a scale of 1, centre 5000 and zone 200 send
    // 5200 as near and 4800 as far. If the near limit fails, the far one is not sent.
    const tagYULRESULT near =
        Run(Line{Command(kFocus, "AFNLMT", Dec((centre + zone) / m_focusScale)), Id("AFNLMT")}, packetId, kClassAccepted, 0);
    if (near != YUL_SUCCESS) return near;
    return Run(Line{Command(kFocus, "AFFLMT", Dec((centre - zone) / m_focusScale)), Id("AFFLMT")}, packetId,
               kClassAccepted, 0);
}

// Asks for both limits, again as two packets. The getters of centre and zone share it and each
// read their own cached member afterwards.
tagYULRESULT CYulMsDevice::QueryAFRange(int32_t packetId) {
    const tagYULRESULT near = Run(Line{Query(kFocus, "AFNLMT"), Id("AFNLMT"), 0, 0}, packetId, kClassData, 0);
    if (near != YUL_SUCCESS) return near;
    return Run(Line{Query(kFocus, "AFFLMT"), Id("AFFLMT"), 0, 0}, packetId, kClassData, 0);
}

tagYULRESULT CYulMsDevice::SetAFSearchCenterPosition(int64_t centre) {
    if (centre <= 0) return YUL_INVALID_ARG;
    // The two limits need both centre and zone, so SetAFSearchZone has to come first. The zone
    // starts at -1, and until it is set this call answers YUL_NOT_READY.
    if (m_afZone.load() < 0) return YUL_NOT_READY;
    if (!AFPresent()) return kAbsent;
    const int64_t stored = StoredFromInterface(centre);
    const tagYULRESULT result = SendAFRange(stored, m_afZone.load(), Packet(127));
    if (result == YUL_SUCCESS) m_afCentre = stored;
    return result;
}

tagYULRESULT CYulMsDevice::GetAFSearchCenterPosition(int64_t* centre) {
    if (!centre) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    const tagYULRESULT result = QueryAFRange(Packet(127));
    *centre = InterfaceFromStored(m_afCentre.load());
    return result;
}

tagYULRESULT CYulMsDevice::SetAFSearchZone(int64_t zone) {
    if (zone <= 0) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    const int64_t stored = StoredFromInterface(zone);
    // With no centre known yet the limits cannot be computed, so the zone is only remembered and
    // the call succeeds. SetAFSearchCenterPosition then sends both limits with it.
    if (m_afCentre.load() < 0) {
        m_afZone = stored;
        return YUL_SUCCESS;
    }
    const tagYULRESULT result = SendAFRange(m_afCentre.load(), stored, Packet(128));
    // Written after both lines were accepted, so a failed send leaves the previous zone in the
    // cache.
    if (result == YUL_SUCCESS) m_afZone = stored;
    return result;
}

tagYULRESULT CYulMsDevice::GetAFSearchZone(int64_t* zone) {
    if (!zone) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    const tagYULRESULT result = QueryAFRange(Packet(128));
    *zone = InterfaceFromStored(m_afZone.load());
    return result;
}

tagYULRESULT CYulMsDevice::SetAFLimit(bool near, int64_t limit) {
    if (limit <= 0) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    // A limit below one step sends one step.
    const int64_t stored = StoredFromInterface(limit < kScale ? kScale : limit);
    const char* word = near ? "AFNLMT" : "AFFLMT";
    // The stored value is divided down to whole steps: a limit of two and a half times kScale is
    // sent as 2 in either storage form. The raise to kScale above keeps a small positive limit
    // from being sent as 0.
    const tagYULRESULT result = Run(Line{Command(kFocus, word, Dec(stored / m_focusScale)), Id(word)},
                                    near ? m_items.afNear : m_items.afFar, kClassAccepted, 0);
    // The conditional picks the atomic itself, so the one assignment writes either the near or the
    // far cache.
    if (result == YUL_SUCCESS) (near ? m_afNear : m_afFar) = stored;
    return result;
}

tagYULRESULT CYulMsDevice::GetAFLimit(bool near, int64_t* limit) {
    if (!limit) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    const char* word = near ? "AFNLMT" : "AFFLMT";
    const tagYULRESULT result =
        Run(Line{Query(kFocus, word), Id(word), 0, 0}, near ? m_items.afNear : m_items.afFar, kClassData, 0);
    *limit = InterfaceFromStored((near ? m_afNear : m_afFar).load());
    return result;
}

// ---------------------------------------------------------------- lamp voltage, focus, jog

tagYULRESULT CYulMsDevice::SetLampVoltage(int32_t asynchronous, tagYUL_IOTARGET target, uint32_t voltage) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    // A voltage applies to the selected lamp, so another target is selected first. That step waits
    // for its reply even in an asynchronous call, and a target other than 30 or 50 ends here with
    // SetLampType's error.
    if (target != m_lampType.load()) {
        const tagYULRESULT type = SetLampType(target);
        if (type != YUL_SUCCESS) return type;
    }
    // The command counts in hundreds and stops at 120: 650 is sent as 6, and 12345 is cut from 123
    // to 120.
    const int64_t v = std::min<int64_t>(voltage / 100, 120);
    const tagYULRESULT result = Run(Line{Command(kFrame, "LMP", Dec(v)), Id("LMP")}, 13, kClassAccepted, asynchronous);
    // For 650 the upright series stores 600 and the inverted series 6. For an asynchronous call
    // success means only that the packet was sent, so the cache then holds the requested value
    // before the microscope has answered.
    if (result == YUL_SUCCESS) m_lampVoltage = static_cast<int32_t>(v * LampScale());
    return result;
}

tagYULRESULT CYulMsDevice::GetLampVoltage(tagYUL_IOTARGET target, uint32_t* voltage) {
    if (!voltage) return YUL_INVALID_ARG;
    // Only the selected lamp has a voltage; any other target reads as 0 without a query.
    if (target != m_lampType.load()) {
        *voltage = 0;
        return YUL_SUCCESS;
    }
    const tagYULRESULT result = Run(Line{Query(kFrame, "LMP"), Id("LMP")}, 13, kClassAccepted, 0);
    // Undoes the storage scale: the upright series multiplies by 1 and the inverted series by 100,
    // so 600 and 6 both give 600. The starting value -1 is reported as 0, because the result is
    // unsigned.
    const int32_t stored = m_lampVoltage.load();
    *voltage = stored < 0 ? 0u : static_cast<uint32_t>(stored) * static_cast<uint32_t>(100 / LampScale());
    return result;
}

tagYULRESULT CYulMsDevice::GetStroke(tagYUL_AXIS axis, int64_t* stroke) {
    if (!stroke) return YUL_INVALID_ARG;
    *stroke = 0;
    // Only axis 2 has a stroke. The result was set to 0 beforehand, so every later error return
    // leaves 0 there.
    if (axis != 2) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    uint32_t word = 0;
    // An unknown switch word gives no stroke.
    const tagYULRESULT result = GetDipSwitchInfo(1, &word);
    if (result != YUL_SUCCESS) return result;
    *stroke = (word & 0x800) ? 25000000000LL : 15000000000LL;
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetFocusStatus(int32_t* status) {
    if (!status) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    // On the named pipe nothing is asked and *status keeps what the caller put there, so it should
    // be preset.
    if (OnPipe()) return YUL_SUCCESS;
    const tagYULRESULT result = Run(Line{Query(kFocus, "LMTSTS"), Id("LMTSTS")}, 116, kClassData, 0);
    *status = m_focusStatus.load();
    return result;
}

tagYULRESULT CYulMsDevice::SetPerfocalStatus(tagYUL_STATUS status) {
    // Kept for the application only; no command goes out.
    m_parfocalStatus = status;
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetPerfocalStatus(tagYUL_STATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    *status = m_parfocalStatus.load();
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetJogStepSizePerRevolver(int32_t jog, int32_t position, int32_t* size) {
    if (jog < 0 || jog > 1 || position < 1 || position > m_positions || !size) return YUL_INVALID_ARG;
    std::lock_guard lock(m_dataMutex);
    *size = m_jogTable[jog][position - 1];
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::SetJogLimitStatus(int32_t, int32_t status) {
    if (status != 0 && status != 1) return YUL_INVALID_ARG;
    // Stored before the checks, so the wish is kept even if the focus is absent or the command is
    // not sent. The command goes out only while the cached remote status is 1.
    m_jogLimitStatus = status;
    if (!FocusPresent()) return kAbsent;
    if (m_remoteStatus.load() != 1) return YUL_SUCCESS;
    return Run(Line{Command(kFocus, "joglmt", status ? "ON" : "OFF"), Id("joglmt")}, m_items.jogLimit, kClassAccepted,
               0);
}

tagYULRESULT CYulMsDevice::GetJogLimitStatus(int32_t, int32_t* status) {
    if (!status) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    // With any other remote status no query is sent and *status is left as the caller set it.
    if (m_remoteStatus.load() != 1) return YUL_SUCCESS;
    const tagYULRESULT result = Run(Line{Query(kFocus, "joglmt"), Id("joglmt")}, m_items.jogLimit, kClassAccepted, 0);
    *status = m_jogLimitStatus.load();
    return result;
}

// ---------------------------------------------------------------- nosepiece and focus queries

tagYULRESULT CYulMsDevice::GetRevolverPosition(tagYUL_MS_REVOLVERPOSITION* position) {
    if (!position) return YUL_INVALID_ARG;
    // Without a nosepiece unit there is nobody to ask, so the cached position, which starts at 1,
    // is the answer.
    if (!Units().nosepiece) {
        *position = m_nosepiece.load();
        return YUL_SUCCESS;
    }
    const tagYULRESULT result = Run(Line{Query(kFrame, "OB"), Id("OB")}, 4, kClassAccepted, 0);
    *position = m_nosepiece.load();
    return result;
}

tagYULRESULT CYulMsDevice::SetNoticeRevolvingNosepiece(int32_t status) {
    if (!Units().nosepiece) return kAbsent;
    if (status != 0 && status != 1) return YUL_INVALID_ARG;
    return Run(Line{Command(kFrame, "SNDOB", status ? "ON" : "OFF"), Id("SNDOB")}, Packet(137), kClassAccepted, 0);
}

tagYULRESULT CYulMsDevice::InitializeSamplePosition(int32_t asynchronous, tagYUL_AXIS) {
    if (!FocusPresent()) return kAbsent;
    // INITORG takes no argument, so the line is put together from the unit address directly. The
    // 35000 goes into extraMs of the line, because this command is given far more time than the
    // others here.
    const tagYULRESULT result = Run(Line{std::string(UnitAddress(kFocus)) + "INITORG", Id("INITORG"), 35000}, 9,
                                    kClassAccepted, asynchronous);
    // Only an asynchronous start sets the cached position to 1 here; a synchronous run leaves the
    // cache alone.
    if (result == YUL_SUCCESS && asynchronous) m_focusPosition = 1;
    return result;
}

tagYULRESULT CYulMsDevice::GetSamplePosition(tagYUL_AXIS, int64_t* position) {
    if (!position) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    // This is the only query here that asks for retries (2). If it still fails, the last cached
    // position is returned with the error, and -1 stands for a position not yet known.
    const tagYULRESULT result = Run(Line{Query(kFocus, "POS"), Id("POS"), -2500, 1, 2}, 114, kClassData, 0);
    *position = InterfaceFromStored(m_focusPosition.load());
    return result;
}

tagYULRESULT CYulMsDevice::StopMovingSample(int32_t asynchronous, tagYUL_AXIS) {
    if (!FocusPresent()) return kAbsent;
    return Run(Line{std::string(UnitAddress(kFocus)) + "STOP", Id("STOP")}, 102, kClassAccepted, asynchronous);
}

tagYULRESULT CYulMsDevice::GetFocusLimit(bool near, int64_t* limit) {
    if (!limit) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    const char* word = near ? "NEARLMT" : "FARLMT";
    // On the named pipe the cached limit is returned with success. Otherwise near and far use
    // packets 111 and 112, and the cached limit is written even if the query fails.
    const tagYULRESULT result =
        OnPipe() ? YUL_SUCCESS : Run(Line{Query(kFocus, word), Id(word), 0, 0}, near ? 111 : 112, kClassData, 0);
    *limit = InterfaceFromStored((near ? m_nearLimit : m_farLimit).load());
    return result;
}

tagYULRESULT CYulMsDevice::GetSampleMovementParameters(tagYUL_AXIS, int32_t parameter, int64_t* value) {
    if (!value) return YUL_INVALID_ARG;
    if (!FocusPresent()) return kAbsent;
    // This check also protects the index into m_movement below, which has three entries for
    // parameters 0 to 2.
    if (parameter < 0 || parameter > 3) return YUL_NOT_SUPPORTED;
    if (!OnPipe()) {
        // Parameters 0 to 2 share the single maxspd query and are converted to interface units;
        // parameter 3 has its own query and is returned as stored.
        const char* word = parameter == 3 ? "fointvl" : "maxspd";
        const tagYULRESULT result = Run(Line{Query(kFocus, word), Id(word), -2500, 0}, Packet(139), kClassData, 0);
        if (result != YUL_SUCCESS) return result;  // nothing written for a failed query
    }
    *value = parameter == 3 ? m_focusInterval.load() : InterfaceFromStored(m_movement[parameter].load());
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::GetMotorExcitation(int32_t, int32_t* state) {
    if (!state) return YUL_INVALID_ARG;
    // The upright series needs only a focus kind above 0, while the inverted series also needs the
    // drive flag. SetMotorExcitation makes the same distinction.
    if (m_series == Series::Upright ? Units().focusKind <= 0 : !FocusPresent()) return kAbsent;
    const tagYULRESULT result = Run(Line{Query(kFocus, "zex"), Id("zex")}, 117, kClassAccepted, 0);
    if (result != YUL_SUCCESS) return result;
    *state = m_motorExcitation.load();
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::SetMotorExcitation(int32_t, int32_t state) {
    if (m_series == Series::Upright ? Units().focusKind <= 0 : !FocusPresent()) return kAbsent;
    if (state != 0 && state != 1) return YUL_INVALID_ARG;
    const tagYULRESULT result = Run(Line{Command(kFocus, "zex", state ? "ON" : "OFF"), Id("zex")}, 117, kClassAccepted, 0);
    if (result == YUL_SUCCESS) m_motorExcitation = state;
    return result;
}

// ---------------------------------------------------------------- switching the autofocus on

tagYULRESULT CYulMsDevice::SetAFStatus(int32_t asynchronous, tagYUL_MS_AFSTATUS mode) {
    // Switching on goes in a fixed order: read the present status, find the table value for the
    // objective, switch off if running, load the value, then send the mode. Mode 0 skips all this.
    // Modes 1 and 6 are accepted by both series, mode 5 by the upright one only.
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    if (!AFPresent()) return kAbsent;
    if (mode == 0) return SetAFStatus2(asynchronous, 0);
    const bool upright = m_series == Series::Upright;
    if (mode != 1 && mode != 6 && !(upright && mode == 5)) return YUL_NOT_SUPPORTED;
    int32_t status = 15;
    // The result is ignored on purpose of the flow: after a failed query status holds the cached
    // value, and if it was not written at all the preset 15 counts as off, like 0.
    GetAFStatus(&status);
    const bool on = status != 0 && status != 15;
    int32_t count = 0, value = 0;
    // Without a table value for this objective and observation the autofocus cannot run.
    if (GetAFParameterTables(m_observation.load(), m_nosepiece.load(), &count, &value) != YUL_SUCCESS) {
        // A running autofocus is stopped, since it would go on with the value of another lens. An
        // asynchronous caller also gets the refusal as a message, because no packet will report
        // it.
        if (on) SetAFStatus2(0, 0);
        if (asynchronous) Post(kClassRefused, 12, 2130);
        return YUL_INVALID_ARG;
    }
    // Already running: nothing is sent, but an asynchronous caller still waits for a completion
    // message, so one is posted under number 12.
    if (mode == 1 && on) {
        if (asynchronous) Post(kClassAccepted, 12, 0);
        return YUL_SUCCESS;
    }
    // Modes 5 and 6 stop a running autofocus first. This step and the table value are sent
    // synchronously, so both have ended before the mode command goes out; only that last command
    // follows the asynchronous flag.
    if (on) SetAFStatus2(0, 0);
    const tagYULRESULT table = SetAFParameters(1, &value);
    // If the value is refused the mode is not sent, and an autofocus that was switched off above
    // is not switched on again.
    if (table != YUL_SUCCESS) return table;
    return SetAFStatus2(asynchronous, mode);
}
