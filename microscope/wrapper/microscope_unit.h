#pragma once
// The wrapper's model of the microscope: the context the units share and their base class.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "microscope/wrapper/callback_dispatcher.h"
#include "microscope/wrapper/yul_api.h"

namespace ZephYul {

class IClock;

// Frame types reported by the wrapper.
enum : int32_t {
    kFrameUnknown = 0,
    kFrameUprightFirstIlluminator = 1,
    kFrameUprightSecondIlluminator = 2,
    kFrameInverted = 3,
    kFrameUprightNoIlluminator = 4,
};

// I/O targets and status values of the device interface.
enum : int32_t {
    kTargetTransmitted = 30,
    kTargetReflected = 50,
    kTargetFilterWheel = 32,
    kStatusClosed = 2,
    kStatusOpen = 3,
    kStatusUnknown = 11,
    kPrismFirst = 12,
    kPrismSecond = 13,
    kTopLensIn = 100,
    kTopLensOut = 101,
    kTopLensUnknown = 102,
    kFocusAxis = 2,
};

// Item codes of the device's replies.
enum : int32_t {
    kReplyRevolver = 4,
    kReplyMirror = 5,
    kReplyShutter = 6,
    kReplyFocus = 7,
    kReplyFocusStop = 8,
    kReplyApertureStop = 10,
    kReplyLampVoltage = 13,
    kReplyFilter = 14,
    kReplyBottomPort = 15,
    kReplyPrism = 16,
    kReplyTopLens = 100,
    kReplyCondenser = 101,
    kReplyLampType = 132,
};

class CMicroscopeContext {
public:
    CMicroscopeContext(const YulApi* api, void* device, IClock* clock, std::string settingsFile)
        : api(api), device(device), clock(clock), settingsFile(std::move(settingsFile)) {}
    virtual ~CMicroscopeContext() = default;

    int32_t RevolverPositions() const;
    int32_t CondenserPositions() const;
    int32_t MirrorPositions() const;
    int32_t FilterPositions(int32_t target) const;
    bool ReflectedShutterPresent() const;
    bool BottomPortPresent() const;

    const YulApi* api;
    void* device;
    IClock* clock;
    // The aperture-stop levels per objective are kept here ("ZephYul.ini").
    std::string settingsFile;
    std::atomic<int32_t> frameType{kFrameUnknown};
    // As yulQueryComponentCategory reports them; written while the units are built.
    std::array<int32_t, 12> categories{};
    // The jog's fixed fine step, read when the jog unit is made.
    std::atomic<int32_t> fixedJogStep{0};
};

// Base of every unit. Caches are atomics: the callback, dispatch, ramp and controller threads
// all use the units.
class CMicroscopeUnit : public ICallbackReceiver {
public:
    explicit CMicroscopeUnit(CMicroscopeContext* context) : m_context(context) {}

    void AddObserver(IObserver* observer);
    void RemoveObserver(IObserver* observer);
    void SetChanged(bool changed) { m_changed = changed; }
    // Calls every observer once when the state changed; the change stays pending while there
    // are none.
    void NotifyObservers();
    // A negative LED number means no LED: false, nothing sent.
    bool SetSwitchLED(int32_t led, bool on);
    bool SaveSettings() override { return true; }
    CMicroscopeContext* Context() const { return m_context; }

protected:
    const YulApi& Api() const { return *m_context->api; }
    void* Device() const { return m_context->device; }
    // Stores a value read from the device, marking a change.
    template <class T>
    void Store(std::atomic<T>& cache, T value) {
        if (cache.exchange(value) != value) m_changed = true;
    }

    CMicroscopeContext* m_context;

private:
    std::mutex m_observerLock;  // held while observers run, so none is removed meanwhile
    std::vector<IObserver*> m_observers;
    std::atomic<bool> m_changed{false};
};

}  // namespace ZephYul
