/*
 * Keeps a voltage record for the transmitted and the reflected lamp and sends the active voltage
 * of each to the device. Switching the lamps off, or changing the preset mode, changes the records
 * first and then sends both through ApplyBoth. Replies run the other way: the voltage is read back
 * and stored in the record of the lamp in use.
 */
#include "microscope/wrapper/units.h"

namespace ZephYul::Unit {

void CLamp::Subscribe(CCallbackDispatcher* dispatcher) {
    dispatcher->Register(kReplyLampVoltage, this);
    dispatcher->Register(kReplyLampType, this);
}

tagLAMP_VOLTAGE CLamp::GetVoltageRecord() const {
    const Record& record = RecordOf(m_type);
    return {record.maximum, record.minimum, record.normal, record.preset};
}

uint32_t CLamp::GetActiveVoltage() const { return Active(RecordOf(m_type)); }

bool CLamp::SetVoltage(uint32_t voltage, bool sync) {
    // The type is read once, so the voltage is stored for the lamp it was sent to even if a reply
    // changes m_type meanwhile.
    const int32_t type = m_type;
    if (Api().yulSetLampVoltage(Device(), !sync, type, voltage) != YUL_SUCCESS) return false;
    if (sync) SetActive(RecordOf(type), voltage);
    return true;
}

bool CLamp::SendActiveSync(int32_t type) {
    Record& record = RecordOf(type);
    const uint32_t voltage = Active(record);
    if (Api().yulSetLampVoltage(Device(), 0, type, voltage) != YUL_SUCCESS) return false;
    SetActive(record, voltage);
    return true;
}

// Any type other than transmitted counts as reflected. The result covers only the lamp in use, and
// for that one only that the command was accepted.
bool CLamp::ApplyBoth() {
    // The lamp not in use first and synchronously; the one in use last, so that its reply (13)
    // is what a waiting procedure waits for.
    const int32_t current = m_type == kTargetTransmitted ? kTargetTransmitted : kTargetReflected;
    const int32_t other = current == kTargetTransmitted ? kTargetReflected : kTargetTransmitted;
    SendActiveSync(other);
    return Api().yulSetLampVoltage(Device(), 1, current, Active(RecordOf(current))) == YUL_SUCCESS;
}

bool CLamp::SetPreset(bool preset) {
    if (preset != m_preset) {
        m_preset = preset;
        ApplyBoth();
    }
    return true;
}

bool CLamp::SetLampOn(bool on) {
    // More than a shortcut: a second switch-off would save the zeros over the voltages to be
    // restored. With 5000 active, off saves 5000 and sends 0, and on brings 5000 back.
    if (on == m_lampOn) return true;
    if (!on) {
        m_savedTransmitted = Active(m_transmitted);
        m_savedReflected = Active(m_reflected);
        SetActive(m_transmitted, 0);
        SetActive(m_reflected, 0);
    } else {
        SetActive(m_transmitted, m_savedTransmitted);
        SetActive(m_reflected, m_savedReflected);
    }
    m_lampOn = on;
    ApplyBoth();
    return true;
}

bool CLamp::ReadType() {
    int32_t type = 0;
    if (Api().yulGetLampType(Device(), &type) != YUL_SUCCESS) return false;
    Store(m_type, type);
    return true;
}

void CLamp::OnEvent(const tagEVENT_RECORD* record) {
    if (!record) {
        ReadType();
        uint32_t voltage = 0;
        // Each voltage is stored only if its read succeeded, so a failure leaves the earlier value
        // in place.
        if (Api().yulGetLampVoltage(Device(), kTargetReflected, &voltage) == YUL_SUCCESS) m_reflected.normal = voltage;
        if (Api().yulGetLampVoltage(Device(), kTargetTransmitted, &voltage) == YUL_SUCCESS) {
            m_transmitted.normal = voltage;
        }
        for (int32_t target : {kTargetTransmitted, kTargetReflected}) {
            uint32_t minimum = 0;
            uint32_t maximum = 0;
            if (Api().yulGetLampVoltageRange(Device(), target, &minimum, &maximum) == YUL_SUCCESS) {
                RecordOf(target).minimum = minimum;
                RecordOf(target).maximum = maximum;
            }
        }
        // Every full refresh puts both presets back to 9000, discarding changes made since.
        m_transmitted.preset = 9000;
        m_reflected.preset = 9000;
        NotifyObservers();
        return;
    }
    if (record->item == kReplyLampType) {
        // The lamp now in use gets its own remembered voltage, but only when the new type could be
        // read; otherwise m_type may still name the previous lamp.
        if (ReadType()) SendActiveSync(m_type);
        NotifyObservers();
        return;
    }
    // A voltage command finished: read the lamp in use back into its active slot.
    const int32_t type = m_type;
    uint32_t voltage = 0;
    if (Api().yulGetLampVoltage(Device(), type, &voltage) == YUL_SUCCESS) SetActive(RecordOf(type), voltage);
}

}  // namespace ZephYul::Unit
