#pragma once
// Events, mutexes and waits with the semantics of the original system's kernel objects.
//
// An object is unnamed (this process only) or named. Named objects live in POSIX shared memory
// under a per-user prefix (plus ZEPH_OBJECT_PREFIX when set), mode 0600, so separate processes
// meet by name. A named object lives while any process holds a handle to it: the last close,
// or the death of the last holder, removes it, and the next create starts afresh.
//
// Events: auto-reset events release exactly one waiter and stay set until a waiter takes the
// signal; manual-reset events release every waiter until reset.
// Mutexes: recursive for the owning thread; a mutex whose owning thread or process ended
// without releasing it is handed to the next waiter with kWaitAbandoned0, and that waiter
// then owns it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

inline constexpr uint32_t kWaitObject0 = 0x00000000u;
inline constexpr uint32_t kWaitAbandoned0 = 0x00000080u;
inline constexpr uint32_t kWaitTimeout = 0x00000102u;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr uint32_t kMaximumWaitObjects = 64;

// Anything a thread can wait for: events, mutexes, threads.
class Waitable {
public:
    virtual ~Waitable() = default;
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

    // Implementation hooks for the wait functions; callers use waitForSingleObject().
    struct State;
    virtual State& waitState() = 0;
};

class Event : public Waitable {
public:
    // Creates a named event, or opens it when it already exists (then kErrorAlreadyExists is
    // the last error and `manualReset`/`initialState` are ignored). Null name: unnamed.
    // Returns null on failure with the last error set.
    static std::unique_ptr<Event> create(bool manualReset, bool initialState, const char* name = nullptr);
    // Opens an existing named event; null with kErrorFileNotFound when there is none.
    static std::unique_ptr<Event> open(const char* name);

    virtual bool set() = 0;
    virtual bool reset() = 0;
    // True while signalled (for tests and diagnostics; racy by nature).
    virtual bool isSet() const = 0;
};

class Mutex : public Waitable {
public:
    static std::unique_ptr<Mutex> create(bool initialOwner, const char* name = nullptr);
    static std::unique_ptr<Mutex> open(const char* name);

    // Releases one level of ownership; false with kErrorNotOwner when the caller does not own it.
    virtual bool release() = 0;
};

// Waits for one object. Returns kWaitObject0, kWaitAbandoned0 (mutex), kWaitTimeout or
// kWaitFailed. An auto-reset event is taken (reset) by the wait that returns it; a mutex is
// owned by the thread that returns from the wait.
uint32_t waitForSingleObject(Waitable& object, uint32_t timeoutMs);

// Waits until any one of the objects is signalled (the lowest index wins when several are).
// Returns kWaitObject0 + i, kWaitAbandoned0 + i, kWaitTimeout or kWaitFailed; only the
// returned object is taken.
uint32_t waitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeoutMs);

// The shared-memory name a kernel-object name maps to (for diagnostics and tests).
std::string sharedObjectName(const char* name);

}  // namespace platform
