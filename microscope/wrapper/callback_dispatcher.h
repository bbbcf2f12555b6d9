#pragma once
// Spreads each device reply to the units that subscribed for its item code.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace ZephYul {

// One device reply: the item code and the value of the callback. Receivers must not keep it.
struct tagEVENT_RECORD {
    int32_t item;
    int32_t value;
};

class CCallbackDispatcher;

class ICallbackReceiver {
public:
    virtual ~ICallbackReceiver() = default;
    virtual void Subscribe(CCallbackDispatcher* dispatcher) = 0;
    // A reply, or null: refresh everything from the device.
    virtual void OnEvent(const tagEVENT_RECORD* record) = 0;
    // Keeps what the receiver remembers from one use of the microscope to the next; false when
    // that failed.
    virtual bool SaveSettings() = 0;
};

class IObserver {
public:
    virtual ~IObserver() = default;
    virtual void Update() = 0;
};

// Register runs on the controller's thread while replies may already be dispatched on the
// device's callback thread, so the map has a lock. Receivers are called outside it.
class CCallbackDispatcher {
public:
    virtual ~CCallbackDispatcher() = default;

    // False for a code below 1 and for a receiver already registered for the code.
    bool Register(int32_t code, ICallbackReceiver* receiver);
    void Dispatch(const tagEVENT_RECORD* record);

private:
    std::mutex m_lock;
    std::map<int32_t, std::set<ICallbackReceiver*>> m_receivers;
};

}  // namespace ZephYul
