#pragma once
// The unit objects: each caches one motorised unit's state, refreshes it on the device's replies
// and offers the commands the hand-switch procedures need. `sync` true makes the call wait for
// the device and update the cache on success; false sends it and lets the reply refresh the unit.
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

#include "microscope/wrapper/microscope_unit.h"

namespace ZephYul::Unit {

// A unit with one cached 32-bit value refreshed by one reply code.
class CCachedUnit : public CMicroscopeUnit {
public:
    void Subscribe(CCallbackDispatcher* dispatcher) override;
    void OnEvent(const tagEVENT_RECORD* record) override;
    int32_t Cached() const { return m_value; }

protected:
    CCachedUnit(CMicroscopeContext* context, int32_t initial, int32_t replyCode)
        : CMicroscopeUnit(context), m_value(initial), m_replyCode(replyCode) {}
    virtual tagYULRESULT Read(int32_t* value) = 0;
    virtual tagYULRESULT Send(int32_t value, bool sync) = 0;
    // Sends always, or only when the value differs from the cache.
    bool SendValue(int32_t value, bool sync, bool always);

    std::atomic<int32_t> m_value;

private:
    int32_t m_replyCode;
};

class CRevolver : public CCachedUnit {
public:
    explicit CRevolver(CMicroscopeContext* context) : CCachedUnit(context, 0, kReplyRevolver) {}
    int32_t GetPosition() const { return Cached(); }
    bool SetPosition(int32_t position, bool sync) { return SendValue(position, sync, true); }

protected:
    tagYULRESULT Read(int32_t* value) override;
    tagYULRESULT Send(int32_t value, bool sync) override;
};

// Positions 1 to n with stepping that wraps around.
class CStepUnit : public CCachedUnit {
public:
    int32_t GetPosition() const { return Cached(); }
    bool SetPosition(int32_t position, bool sync) { return SendValue(position, sync, false); }
    bool Next(bool sync);
    bool Previous(bool sync);
    virtual int32_t Count() const = 0;

protected:
    using CCachedUnit::CCachedUnit;
};

class CMirror : public CStepUnit {
public:
    explicit CMirror(CMicroscopeContext* context) : CStepUnit(context, 0, kReplyMirror) {}
    int32_t Count() const override { return m_context->MirrorPositions(); }

protected:
    tagYULRESULT Read(int32_t* value) override;
    tagYULRESULT Send(int32_t value, bool sync) override;
};

class CCondenser : public CStepUnit {
public:
    explicit CCondenser(CMicroscopeContext* context) : CStepUnit(context, 0, kReplyCondenser) {}
    int32_t Count() const override { return m_context->CondenserPositions(); }

protected:
    tagYULRESULT Read(int32_t* value) override;
    tagYULRESULT Send(int32_t value, bool sync) override;
};

class CFilter : public CStepUnit {
public:
    CFilter(CMicroscopeContext* context, int32_t target) : CStepUnit(context, 0, kReplyFilter), m_target(target) {}
    int32_t Count() const override { return m_context->FilterPositions(m_target); }
    int32_t GetTarget() const { return m_target; }

protected:
    tagYULRESULT Read(int32_t* value) override;
    tagYULRESULT Send(int32_t value, bool sync) override;

private:
    int32_t m_target;
};

class CShutter : public CCachedUnit {
public:
    CShutter(CMicroscopeContext* context, int32_t target)
        : CCachedUnit(context, kStatusUnknown, kReplyShutter), m_target(target) {}
    bool SetOpen(bool open, bool sync) { return SendValue(open ? kStatusOpen : kStatusClosed, sync, false); }
    bool IsOpen() const { return Cached() == kStatusOpen; }
    int32_t GetTarget() const { return m_target; }

protected:
    tagYULRESULT Read(int32_t* value) override;
    tagYULRESULT Send(int32_t value, bool sync) override;

private:
    int32_t m_target;
};

class CBottomPort : public CCachedUnit {
public:
    explicit CBottomPort(CMicroscopeContext* context) : CCachedUnit(context, kStatusUnknown, kReplyBottomPort) {}
    bool SetOpen(bool open, bool sync) { return SendValue(open ? kStatusOpen : kStatusClosed, sync, true); }
    bool IsOpen() const { return Cached() == kStatusOpen; }

protected:
    tagYULRESULT Read(int32_t* value) override;
    tagYULRESULT Send(int32_t value, bool sync) override;
};

class CPrism : public CCachedUnit {
public:
    explicit CPrism(CMicroscopeContext* context) : CCachedUnit(context, kStatusUnknown, kReplyPrism) {}
    bool SetFirst(bool first, bool sync) { return SendValue(first ? kPrismFirst : kPrismSecond, sync, true); }
    bool IsFirst() const { return Cached() == kPrismFirst; }

protected:
    tagYULRESULT Read(int32_t* value) override;
    tagYULRESULT Send(int32_t value, bool sync) override;
};

class CTopLens : public CCachedUnit {
public:
    explicit CTopLens(CMicroscopeContext* context) : CCachedUnit(context, kTopLensUnknown, kReplyTopLens) {}
    bool SetIn(bool in, bool sync) { return SendValue(in ? kTopLensIn : kTopLensOut, sync, true); }
    bool IsIn() const { return Cached() == kTopLensIn; }

protected:
    tagYULRESULT Read(int32_t* value) override;
    tagYULRESULT Send(int32_t value, bool sync) override;
};

// The focus drive; positions are signed 64-bit.
class CFocus : public CMicroscopeUnit {
public:
    CFocus(CMicroscopeContext* context, CRevolver* revolver) : CMicroscopeUnit(context), m_revolver(revolver) {}
    void Subscribe(CCallbackDispatcher* dispatcher) override;
    void OnEvent(const tagEVENT_RECORD* record) override;

    bool MoveTo(int64_t target, bool sync);
    bool StopMoving(bool sync);
    int64_t GetLimit(bool limitA) const { return limitA ? m_limitA.load() : m_limitB.load(); }
    int64_t GetPosition() const { return m_position; }
    bool Escape(bool escape, bool sync);
    bool IsEscaped() const { return m_escaped; }

private:
    bool Refresh();
    void Beep(int32_t count, int32_t onMs, int32_t offMs);

    CRevolver* m_revolver;
    std::atomic<int64_t> m_position{-1};
    std::atomic<int64_t> m_limitA{30000000000000LL};
    std::atomic<int64_t> m_limitB{1000};
    std::atomic<int64_t> m_saved{0};
    std::atomic<bool> m_escaped{false};
};

// Voltages of one lamp.
struct tagLAMP_VOLTAGE {
    uint32_t maximum;
    uint32_t minimum;
    uint32_t normal;
    uint32_t preset;
};

class CLamp : public CMicroscopeUnit {
public:
    explicit CLamp(CMicroscopeContext* context) : CMicroscopeUnit(context) {}
    void Subscribe(CCallbackDispatcher* dispatcher) override;
    void OnEvent(const tagEVENT_RECORD* record) override;

    // The record of the current lamp type (30 transmitted, any other reflected).
    tagLAMP_VOLTAGE GetVoltageRecord() const;
    uint32_t GetActiveVoltage() const;
    bool SetVoltage(uint32_t voltage, bool sync);
    bool SetPreset(bool preset);
    bool IsPreset() const { return m_preset; }
    bool SetLampOn(bool on);
    bool IsLampOn() const { return m_lampOn; }
    int32_t GetLampType() const { return m_type; }

private:
    struct Record {
        std::atomic<uint32_t> maximum{0};
        std::atomic<uint32_t> minimum{0};
        std::atomic<uint32_t> normal{0};
        std::atomic<uint32_t> preset{0};
    };
    Record& RecordOf(int32_t type) { return type == kTargetTransmitted ? m_transmitted : m_reflected; }
    const Record& RecordOf(int32_t type) const { return type == kTargetTransmitted ? m_transmitted : m_reflected; }
    uint32_t Active(const Record& record) const { return m_preset ? record.preset.load() : record.normal.load(); }
    void SetActive(Record& record, uint32_t voltage) { (m_preset ? record.preset : record.normal) = voltage; }
    bool ReadType();
    bool SendActiveSync(int32_t type);
    bool ApplyBoth();

    Record m_transmitted;
    Record m_reflected;
    std::atomic<int32_t> m_type{-1};
    std::atomic<bool> m_preset{false};
    std::atomic<uint32_t> m_savedTransmitted{0};
    std::atomic<uint32_t> m_savedReflected{0};
    std::atomic<bool> m_lampOn{true};
};

// The aperture stop, with one level per objective kept in the settings file.
class CApertureStop : public CMicroscopeUnit {
public:
    CApertureStop(CMicroscopeContext* context, int32_t target);
    void Subscribe(CCallbackDispatcher* dispatcher) override;
    void OnEvent(const tagEVENT_RECORD* record) override;
    // Writes every objective's level in one write of the settings file; false when it failed.
    bool SaveSettings() override;

    bool SetLevel(int32_t level, bool sync);
    int32_t GetLevel() const { return m_level; }
    int32_t GetMinimum() const { return m_minimum; }
    int32_t GetMaximum() const { return m_maximum; }
    int32_t GetTarget() const { return m_target; }
    // The level kept for a device revolver position; the default outside the table.
    int32_t LevelForPosition(int32_t position) const;

private:
    // The table slot of the objective in place, or -1 (no table, unreadable, out of range).
    int32_t CurrentSlot();
    void StoreForCurrent(int32_t level);
    void LoadTable();
    void ApplyForObjective();
    void Refresh();

    int32_t m_target;
    std::atomic<int32_t> m_level{-1};
    int32_t m_positions = 0;
    std::unique_ptr<std::atomic<int32_t>[]> m_table;
    int32_t m_default = 100000;
    std::atomic<int32_t> m_minimum{INT_MIN};
    std::atomic<int32_t> m_maximum{INT_MAX};
};

class CJog : public CMicroscopeUnit {
public:
    // Talks to the device: selects the fixed step and reads it.
    explicit CJog(CMicroscopeContext* context);
    void Subscribe(CCallbackDispatcher*) override {}
    void OnEvent(const tagEVENT_RECORD* record) override;
    bool ToggleStepMode();
    bool InStepMode() const { return m_stepMode; }

private:
    static constexpr int32_t kJog = 1;
    std::atomic<bool> m_stepMode{false};
};

}  // namespace ZephYul::Unit
