/*
 * Stands in for the device library: a table of entry points that log each call, return an injected
 * failure if one is set, and otherwise read or change the state of one fake object under its lock.
 * A setter called with async 1 also queues a reply, which the fake's own thread hands to the
 * registered callback with the lock released. Tests steer this by holding replies, injecting
 * messages and waiting on the same lock and condition variable. The handle given out by yulCreate
 * is the fake object itself.
 */
#include "microscope/wrapper/tests/fake_yul_device.h"

#include <chrono>
#include <cstring>

namespace {

// The fake that yulCreate hands out. The most recently constructed one takes this place until
// MakeCurrent picks another, so with two fakes alive the choice must be made before a wrapper is
// created.
FakeYulDevice* g_current = nullptr;

FakeYulDevice* Dev(void* handle) { return static_cast<FakeYulDevice*>(handle); }

// Opens a fake entry point: the device, its lock, the call logged, an injected failure returned.
#define FAKE_ENTRY(name, ...)                                   \
    if (!h) return YUL_NOT_SUPPORTED;                           \
    FakeYulDevice* d = Dev(h);                                  \
    auto guard = d->Lock();                                     \
    if (tagYULRESULT fakeResult = d->Record(#name, {__VA_ARGS__})) \
        return fakeResult;

// Writes a getter's result. A null target is refused with YUL_INVALID_ARG, though the call is in
// the log by then.
template <class T>
tagYULRESULT Out(T* out, T value) {
    if (!out) return YUL_INVALID_ARG;
    *out = value;
    return YUL_SUCCESS;
}

// Each entry opens with FAKE_ENTRY, which declares d and a guard that keeps the lock until the
// entry returns. The call is logged before its body runs, so an injected failure shows up in the
// log but changes no state and queues no reply. A null handle is turned away before anything is
// logged. The macro relies on the parameter being named h and on success being zero.
ZephYul::YulApi MakeApi() {
    ZephYul::YulApi api;
    api.yulCreate = [](void** out, int32_t type, int32_t count, int32_t* args) -> tagYULRESULT {
        if (!out || !g_current) return YUL_FAILED;
        // Types other than 11 and 12 are refused ahead of the log, with the caller's handle set to
        // null.
        if (type != 11 && type != 12) {
            *out = nullptr;
            return YUL_INVALID_ARG;
        }
        // There is no handle parameter yet, so the current fake takes the name the macro expects.
        // An injected failure returns before the caller's handle is written.
        void* h = g_current;
        FAKE_ENTRY(yulCreate, type, count, args ? args[0] : -1);
        d->objectType = type;
        *out = d;
        return YUL_SUCCESS;
    };
    api.yulInitialize = [](void* h, int32_t count, int32_t*) -> tagYULRESULT {
        FAKE_ENTRY(yulInitialize, count);
        // Fewer than 12 arguments are refused; the values themselves are not looked at.
        return count < 12 ? YUL_INVALID_ARG : YUL_SUCCESS;
    };
    api.yulExit = [](void* h) -> tagYULRESULT {
        FAKE_ENTRY(yulExit);
        return YUL_SUCCESS;
    };
    api.yulRelease = [](void* h, int32_t a, int32_t b) -> tagYULRESULT {
        FAKE_ENTRY(yulRelease, a, b);
        // Notes still in the queue are then taken off and dropped. A delivery already under way
        // has copied the pointer and continues, because the lock is not held while the callback
        // runs.
        d->callback = nullptr;
        return YUL_SUCCESS;
    };
    api.yulRegisterCallback = [](void* h, FPYULCALLBACK callback, void* user) -> tagYULRESULT {
        FAKE_ENTRY(yulRegisterCallback);
        // The thread reads both fields under the lock for each note, so a new callback and its
        // user pointer take effect together, from the next note on.
        d->callback = callback;
        d->callbackUser = user;
        return YUL_SUCCESS;
    };
    api.yulReadConfigurationData = [](void* h, int32_t unit, int32_t reserved, const char* folder) -> tagYULRESULT {
        FAKE_ENTRY(yulReadConfigurationData, unit, reserved);
        // A null folder is stored as an empty string, so a test cannot tell the two apart.
        d->lastFolder = folder ? folder : "";
        return YUL_SUCCESS;
    };
    api.yulWriteConfigurationData = [](void* h, int32_t unit, int32_t reserved, const char* folder) -> tagYULRESULT {
        FAKE_ENTRY(yulWriteConfigurationData, unit, reserved);
        d->lastFolder = folder ? folder : "";
        return YUL_SUCCESS;
    };
    api.yulChangeOffsetTimeOut = [](void* h, int32_t transmit, int32_t receive) -> tagYULRESULT {
        FAKE_ENTRY(yulChangeOffsetTimeOut, transmit, receive);
        return YUL_SUCCESS;
    };
    api.yulQueryComponentCategory = [](void* h, int32_t* count, int32_t* categories) -> tagYULRESULT {
        FAKE_ENTRY(yulQueryComponentCategory, count ? *count : -1);
        // The count works both ways: the caller passes its capacity, which must be at least 12,
        // and gets back the number written. The log keeps the capacity, as it is recorded before
        // the overwrite.
        if (!count || !categories || *count < 12) return YUL_INVALID_ARG;
        *count = 12;
        std::memcpy(categories, d->categories, sizeof d->categories);
        return YUL_SUCCESS;
    };
    api.yulSetRemoteStatus = [](void* h, int32_t async, int32_t unit, int32_t status) -> tagYULRESULT {
        FAKE_ENTRY(yulSetRemoteStatus, async, unit, status);
        // Imitates a device that is busy for a number of attempts. With busyRemote at 2, two calls
        // return 1025 and leave the status alone, and the third succeeds. Here 1025 is a result
        // code, unrelated to the message number that replies carry.
        if (d->busyRemote > 0) {
            --d->busyRemote;
            return static_cast<tagYULRESULT>(1025);
        }
        d->remote = status;
        return YUL_SUCCESS;
    };
    api.yulGetRemoteStatus = [](void* h, int32_t unit, int32_t* status) -> tagYULRESULT {
        FAKE_ENTRY(yulGetRemoteStatus, unit);
        return Out(status, d->remote);
    };
    // The pattern of the asynchronous setters: the state changes at once and only the reply is
    // delayed. A getter called in between therefore reports the new position before the reply
    // arrives. Setting position 2 with async 1 logs {1, 2} and queues the reply with item 4.
    api.yulSetRevolverPosition = [](void* h, int32_t async, int32_t position) -> tagYULRESULT {
        FAKE_ENTRY(yulSetRevolverPosition, async, position);
        d->revolver = position;
        d->ReplyIfAsync(async, 4);
        return YUL_SUCCESS;
    };
    api.yulGetRevolverPosition = [](void* h, int32_t* position) -> tagYULRESULT {
        FAKE_ENTRY(yulGetRevolverPosition);
        return Out(position, d->revolver);
    };
    api.yulSetObjectiveLensName = [](void* h, int32_t position, int32_t size, const char*) -> tagYULRESULT {
        FAKE_ENTRY(yulSetObjectiveLensName, position, size);
        return YUL_SUCCESS;
    };
    api.yulGetObjectiveLensName = [](void* h, int32_t position, int32_t* size, char* name) -> tagYULRESULT {
        FAKE_ENTRY(yulGetObjectiveLensName, position, size ? *size : -1);
        // Gives each position a distinct name, such as "Objective 3", cut to the caller's buffer
        // with its terminator. A null pointer or a size of 0 writes nothing and still succeeds,
        // and the size is not updated.
        if (name && size && *size > 0) std::snprintf(name, static_cast<size_t>(*size), "Objective %d", position);
        return YUL_SUCCESS;
    };
    api.yulSetObjectiveLensMagnification = [](void* h, int32_t position, uint32_t magnification) -> tagYULRESULT {
        FAKE_ENTRY(yulSetObjectiveLensMagnification, position, magnification);
        return YUL_SUCCESS;
    };
    api.yulGetObjectiveLensMagnification = [](void* h, int32_t position, uint32_t* magnification) -> tagYULRESULT {
        FAKE_ENTRY(yulGetObjectiveLensMagnification, position);
        // Position 2 reports 20000, so a test can tell which position a magnification was read
        // from.
        return Out(magnification, static_cast<uint32_t>(position * 10000));
    };
    api.yulSetCubePosition = [](void* h, int32_t async, int32_t position) -> tagYULRESULT {
        FAKE_ENTRY(yulSetCubePosition, async, position);
        d->cube = position;
        d->ReplyIfAsync(async, 5);
        return YUL_SUCCESS;
    };
    api.yulGetCubePosition = [](void* h, int32_t* position) -> tagYULRESULT {
        FAKE_ENTRY(yulGetCubePosition);
        return Out(position, d->cube);
    };
    // The stored string keeps embedded zeros and whatever follows them, so its length equals the
    // size passed in; a size of 0 or less stores an empty string.
    api.yulSetCubeName = [](void* h, int32_t position, int32_t size, const char* name) -> tagYULRESULT {
        FAKE_ENTRY(yulSetCubeName, position, size);
        // Reads the whole buffer it was told about, as a plug-in copying the name would.
        d->lastCubeName.assign(name, name + (size > 0 ? size : 0));
        return YUL_SUCCESS;
    };
    api.yulGetCubeName = [](void* h, int32_t position, int32_t* size, char* name) -> tagYULRESULT {
        FAKE_ENTRY(yulGetCubeName, position, size ? *size : -1);
        if (name && size && *size > 0) std::snprintf(name, static_cast<size_t>(*size), "Cube %d", position);
        return YUL_SUCCESS;
    };
    api.yulSetShutterStatus = [](void* h, int32_t async, int32_t target, int32_t status) -> tagYULRESULT {
        FAKE_ENTRY(yulSetShutterStatus, async, target, status);
        // Other targets get result 8 after the call is logged, but no state changes and no reply
        // follows.
        if (target != 30 && target != 50) return static_cast<tagYULRESULT>(8);
        d->shutter[target] = status;
        d->ReplyIfAsync(async, 6);
        return YUL_SUCCESS;
    };
    api.yulGetShutterStatus = [](void* h, int32_t target, int32_t* status) -> tagYULRESULT {
        FAKE_ENTRY(yulGetShutterStatus, target);
        return Out(status, d->shutter[target]);
    };
    api.yulSetCondenserPosition = [](void* h, int32_t async, int32_t position) -> tagYULRESULT {
        FAKE_ENTRY(yulSetCondenserPosition, async, position);
        d->condenser = position;
        d->ReplyIfAsync(async, 101);
        return YUL_SUCCESS;
    };
    api.yulGetCondenserPosition = [](void* h, int32_t* position) -> tagYULRESULT {
        FAKE_ENTRY(yulGetCondenserPosition);
        return Out(position, d->condenser);
    };
    // The target is logged but not used to store the position: one filter position serves all
    // targets, and the getter reads the same value.
    api.yulSetLightFilterPosition = [](void* h, int32_t async, int32_t target, int32_t position) -> tagYULRESULT {
        FAKE_ENTRY(yulSetLightFilterPosition, async, target, position);
        d->filter = position;
        d->ReplyIfAsync(async, 14);
        return YUL_SUCCESS;
    };
    api.yulGetLightFilterPosition = [](void* h, int32_t target, int32_t* position) -> tagYULRESULT {
        FAKE_ENTRY(yulGetLightFilterPosition, target);
        return Out(position, d->filter);
    };
    api.yulSetTopLensPosition = [](void* h, int32_t async, int32_t position) -> tagYULRESULT {
        FAKE_ENTRY(yulSetTopLensPosition, async, position);
        d->topLens = position;
        d->ReplyIfAsync(async, 100);
        return YUL_SUCCESS;
    };
    api.yulGetTopLensPosition = [](void* h, int32_t* position) -> tagYULRESULT {
        FAKE_ENTRY(yulGetTopLensPosition);
        return Out(position, d->topLens);
    };
    api.yulSetPrismStatus = [](void* h, int32_t async, int32_t status) -> tagYULRESULT {
        FAKE_ENTRY(yulSetPrismStatus, async, status);
        d->prism = status;
        d->ReplyIfAsync(async, 16);
        return YUL_SUCCESS;
    };
    api.yulGetPrismStatus = [](void* h, int32_t* status) -> tagYULRESULT {
        FAKE_ENTRY(yulGetPrismStatus);
        return Out(status, d->prism);
    };
    api.yulSetBottomPortStatus = [](void* h, int32_t async, int32_t status) -> tagYULRESULT {
        FAKE_ENTRY(yulSetBottomPortStatus, async, status);
        d->bottomPort = status;
        d->ReplyIfAsync(async, 15);
        return YUL_SUCCESS;
    };
    api.yulGetBottomPortStatus = [](void* h, int32_t* status) -> tagYULRESULT {
        FAKE_ENTRY(yulGetBottomPortStatus);
        return Out(status, d->bottomPort);
    };
    api.yulSetASLevel = [](void* h, int32_t async, int32_t target, int32_t level) -> tagYULRESULT {
        FAKE_ENTRY(yulSetASLevel, async, target, level);
        // The level is stored as given, with no check against the range that yulGetASRange
        // reports. A level out of range thus reaches the log and the state unchanged, where a test
        // can see that the caller failed to limit it.
        d->asLevel = level;
        d->ReplyIfAsync(async, 10);
        return YUL_SUCCESS;
    };
    api.yulGetASLevel = [](void* h, int32_t target, int32_t* level) -> tagYULRESULT {
        FAKE_ENTRY(yulGetASLevel, target);
        return Out(level, d->asLevel);
    };
    api.yulGetASRange = [](void* h, int32_t target, int32_t* minimum, int32_t* maximum) -> tagYULRESULT {
        FAKE_ENTRY(yulGetASRange, target);
        if (!minimum || !maximum) return YUL_INVALID_ARG;
        *minimum = d->asMinimum;
        *maximum = d->asMaximum;
        return YUL_SUCCESS;
    };
    // The lamp type has no asynchronous form and sends no reply, which fits CLampTypeCtrlProc,
    // whose press awaits none.
    api.yulSetLampType = [](void* h, int32_t type) -> tagYULRESULT {
        FAKE_ENTRY(yulSetLampType, type);
        if (type != 30 && type != 50) return YUL_INVALID_ARG;
        d->lampType = type;
        return YUL_SUCCESS;
    };
    api.yulGetLampType = [](void* h, int32_t* type) -> tagYULRESULT {
        FAKE_ENTRY(yulGetLampType);
        return Out(type, d->lampType);
    };
    api.yulSetLampVoltage = [](void* h, int32_t async, int32_t target, uint32_t voltage) -> tagYULRESULT {
        FAKE_ENTRY(yulSetLampVoltage, async, target, voltage);
        // Unlike the filter and the aperture, the voltage is kept per target, so the two lamps can
        // hold different values.
        d->lampVoltage[target] = voltage;
        d->ReplyIfAsync(async, 13);
        return YUL_SUCCESS;
    };
    api.yulGetLampVoltage = [](void* h, int32_t target, uint32_t* voltage) -> tagYULRESULT {
        FAKE_ENTRY(yulGetLampVoltage, target);
        return Out(voltage, d->lampVoltage[target]);
    };
    api.yulGetLampVoltageRange = [](void* h, int32_t target, uint32_t* minimum, uint32_t* maximum) -> tagYULRESULT {
        FAKE_ENTRY(yulGetLampVoltageRange, target);
        if (!minimum || !maximum) return YUL_INVALID_ARG;
        *minimum = d->lampMinimum;
        *maximum = d->lampMaximum;
        return YUL_SUCCESS;
    };
    api.yulSetSamplePosition = [](void* h, int32_t async, int32_t axis, int64_t position) -> tagYULRESULT {
        FAKE_ENTRY(yulSetSamplePosition, async, axis, position);
        // The move is complete as soon as the call returns, and one position serves all axes.
        d->focus = position;
        d->ReplyIfAsync(async, 7);
        return YUL_SUCCESS;
    };
    api.yulGetSamplePosition = [](void* h, int32_t axis, int64_t* position) -> tagYULRESULT {
        FAKE_ENTRY(yulGetSamplePosition, axis);
        return Out(position, d->focus);
    };
    api.yulStopMovingSample = [](void* h, int32_t async, int32_t axis) -> tagYULRESULT {
        FAKE_ENTRY(yulStopMovingSample, async, axis);
        // Stopping replies with item 8, not the 7 of a move, and leaves the position alone, since
        // no motion is ever in progress here.
        d->ReplyIfAsync(async, 8);
        return YUL_SUCCESS;
    };
    api.yulGetSampleNearLimit = [](void* h, int32_t axis, int64_t* limit) -> tagYULRESULT {
        FAKE_ENTRY(yulGetSampleNearLimit, axis);
        return Out(limit, d->nearLimit);
    };
    api.yulGetSampleFarLimit = [](void* h, int32_t axis, int64_t* limit) -> tagYULRESULT {
        FAKE_ENTRY(yulGetSampleFarLimit, axis);
        return Out(limit, d->farLimit);
    };
    api.yulGetSampleEscapeDistance = [](void* h, int32_t axis, int32_t revolver, int64_t* distance) -> tagYULRESULT {
        FAKE_ENTRY(yulGetSampleEscapeDistance, axis, revolver);
        // The revolver position is only logged; the same distance is returned for each.
        return Out(distance, d->escapeDistance);
    };
    api.yulSetJogStatus = [](void* h, int32_t jog, int32_t on) -> tagYULRESULT {
        FAKE_ENTRY(yulSetJogStatus, jog, on);
        return YUL_SUCCESS;
    };
    api.yulSetJogStepSize = [](void* h, int32_t jog, int32_t size) -> tagYULRESULT {
        FAKE_ENTRY(yulSetJogStepSize, jog, size);
        // The sizes -2 and -1 are requests rather than steps: -2 picks the fixed step and -1 the
        // objective's step, while any other value is taken literally. The getter returns the
        // resolved step, so after setting -1 it reports objectiveStep, not -1.
        d->jogStep = size == -2 ? d->fixedJogStep : size == -1 ? d->objectiveStep : size;
        return YUL_SUCCESS;
    };
    api.yulGetJogStepSize = [](void* h, int32_t jog, int32_t* size) -> tagYULRESULT {
        FAKE_ENTRY(yulGetJogStepSize, jog);
        return Out(size, d->jogStep);
    };
    api.yulSetSwitchLEDStatus = [](void* h, int32_t led, int32_t on) -> tagYULRESULT {
        FAKE_ENTRY(yulSetSwitchLEDStatus, led, on);
        d->leds[led] = on;
        return YUL_SUCCESS;
    };
    api.yulSetBuzzerParameters = [](void* h, int32_t index, int32_t value) -> tagYULRESULT {
        FAKE_ENTRY(yulSetBuzzerParameters, index, value);
        // Parameters and status go into one list, so a test can check that the values were set
        // before the buzzer was switched. The parameter's index is found only in the call log.
        d->buzzer.push_back(value);
        return YUL_SUCCESS;
    };
    api.yulSetBuzzerStatus = [](void* h, int32_t status) -> tagYULRESULT {
        FAKE_ENTRY(yulSetBuzzerStatus, status);
        d->buzzer.push_back(status);
        return YUL_SUCCESS;
    };
    return api;
}

}  // namespace

// The thread starts while the members are still being initialised, so whatever CallbackLoop uses
// must be declared ahead of m_thread in the class.
FakeYulDevice::FakeYulDevice() : m_thread([this] { CallbackLoop(); }) { g_current = this; }

FakeYulDevice::~FakeYulDevice() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock so that the thread cannot check the flag, miss the change and then
        // sleep through the notification.
        m_stop = true;
    }
    m_changed.notify_all();
    // Waits for a callback that is still running. Notes left in the queue are not delivered, as
    // the loop looks at the stop flag first.
    m_thread.join();
    if (g_current == this) g_current = nullptr;
}

// One table serves all fakes: it holds no state of its own, because each entry finds its fake
// through the handle.
const ZephYul::YulApi& FakeYulDevice::Api() {
    static const ZephYul::YulApi api = MakeApi();
    return api;
}

void FakeYulDevice::MakeCurrent() { g_current = this; }

// Fills the category array in the upright layout. SetUpright(1, 6, 6, 8) gives 1, 1, 6, 1, 1, 1,
// 0, 0, 0, 6, 1, 8. It must run before the units are built from these numbers, and the object must
// then be created as type 11.
void FakeYulDevice::SetUpright(int32_t illuminator, int32_t objectives, int32_t cubes, int32_t condenserPositions) {
    auto guard = Lock();
    // Clears the slots this layout leaves unset, which an earlier setup may have filled.
    std::memset(categories, 0, sizeof categories);
    categories[0] = 1;
    categories[1] = 1;
    categories[2] = objectives;
    categories[3] = 1;
    categories[4] = illuminator;
    categories[5] = condenserPositions > 0;
    categories[9] = cubes;
    categories[10] = 1;
    categories[11] = condenserPositions;
}

// The inverted layout gives the same slots other meanings: slot 4 is the number of condenser
// positions here but the illuminator on an upright frame, and the cubes move from slot 9 to slot
// 6. SetInverted(6, 6, 5, 6, true) gives 1, 1, 6, 1, 5, 6, 6, 1, 1 and three zeros.
void FakeYulDevice::SetInverted(int32_t objectives, int32_t cubes, int32_t condenserPositions, int32_t filters,
                                bool bottomPort) {
    auto guard = Lock();
    std::memset(categories, 0, sizeof categories);
    categories[0] = 1;
    categories[1] = 1;
    categories[2] = objectives;
    categories[3] = 1;
    categories[4] = condenserPositions;
    categories[5] = filters;
    categories[6] = cubes;
    categories[7] = 1;
    categories[8] = bottomPort ? 1 : 0;
}

// Logs a call and returns the failure injected for it, or success. The caller must hold the lock.
// The notification is for WaitForCalls, which thus counts failed calls too.
tagYULRESULT FakeYulDevice::Record(const char* name, std::vector<int64_t> args) {
    m_calls.push_back({name, std::move(args)});
    m_changed.notify_all();
    auto failure = m_failures.find(name);
    if (failure == m_failures.end()) return YUL_SUCCESS;
    const tagYULRESULT result = failure->second.first;
    // With a count of 2, two calls fail and the entry is then erased, so the third succeeds. A
    // count of 0 or less is never used up, and the failure stays until it is replaced. The result
    // is copied beforehand because erasing destroys the entry.
    if (failure->second.second > 0 && --failure->second.second == 0) m_failures.erase(failure);
    return result;
}

// Queues the reply of a command, or sets it aside while replies are held. The caller must hold the
// lock. Any async value other than 1 means a synchronous call, which gets no reply.
void FakeYulDevice::ReplyIfAsync(int32_t async, int32_t code) {
    if (async != 1) return;
    (m_hold ? m_held : m_queue).push_back({1025, code, 0});
    m_changed.notify_all();
}

// Puts a message straight into the queue, even while replies are held, so button presses still
// arrive when a command's reply does not. It takes the lock itself and so must not be called with
// the lock held.
void FakeYulDevice::Notify(uint32_t message, int32_t item, int32_t value) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back({message, item, value});
    }
    m_changed.notify_all();
}

void FakeYulDevice::HoldReplies(bool hold) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Lifting the hold does not send what was held; that takes DeliverHeld.
    m_hold = hold;
}

void FakeYulDevice::DeliverHeld() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Held replies keep their order and join the queue behind the notes already waiting.
        for (const Note& note : m_held) m_queue.push_back(note);
        m_held.clear();
    }
    m_changed.notify_all();
}

// True once the queue is empty and no callback is running, false after ten seconds. Held replies
// do not count as pending, nor does work that a callback passed on to another thread.
bool FakeYulDevice::WaitIdle() {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_queue.empty() && !m_delivering; });
}

void FakeYulDevice::Fail(const std::string& name, tagYULRESULT result, int times) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Replaces an earlier failure for the same entry point, including its remaining count.
    m_failures[name] = {result, times};
}

// Returns a copy, so a test can go through the log while other threads add to it.
std::vector<FakeYulDevice::Call> FakeYulDevice::Calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

std::vector<FakeYulDevice::Call> FakeYulDevice::CallsOf(const std::string& name) {
    std::vector<Call> found;
    for (const Call& call : Calls()) {
        if (call.name == name) found.push_back(call);
    }
    return found;
}

int FakeYulDevice::CountOf(const std::string& name) { return static_cast<int>(CallsOf(name).size()); }

// Empties the log only; device state, injected failures and queued replies stay as they are.
void FakeYulDevice::ClearCalls() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
}

// Waits up to ten seconds for at least this many calls by that name since the log was last
// cleared; calls already logged count, so it may return at once.
bool FakeYulDevice::WaitForCalls(const std::string& name, int count) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(10), [&] {
        int seen = 0;
        for (const Call& call : m_calls) seen += call.name == name;
        return seen >= count;
    });
}

void FakeYulDevice::CallbackLoop() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        const Note note = m_queue.front();
        m_queue.pop_front();
        // Set under the same lock that covers the removal, so WaitIdle cannot find the queue empty
        // while the last note is still to be delivered.
        m_delivering = true;
        FPYULCALLBACK function = callback;
        void* user = callbackUser;
        // The callback may call entry points of this fake or wait for a thread that does. They
        // take the same lock, so holding it here would deadlock.
        guard.unlock();
        // Without a registered callback the note is dropped.
        if (function) function(note.message, note.item, note.value, nullptr, nullptr, user);
        guard.lock();
        m_delivering = false;
        // Wakes WaitIdle, whose condition can become true only now that the delivery has ended.
        m_changed.notify_all();
    }
}
