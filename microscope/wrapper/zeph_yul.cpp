/*
 * Turns the controller's calls into front-library calls and runs the device's notifications
 * through switch handling before they reach the controller's callback. Create makes the device
 * object and then the companions, each built on the one before it: unit manager, switch procedure
 * factory, dispatch thread. The first successful switch to remote control builds the units and
 * procedures, and subscribes the units to the reply dispatcher. Notifications can arrive while the
 * controller is calling in, so they use the companions under a shared lock, while creation and
 * release take it exclusively.
 */
#include "microscope/wrapper/zeph_yul.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "microscope/wrapper/callback_dispatcher.h"
#include "microscope/wrapper/sw_proc_disp_thread.h"
#include "microscope/wrapper/sw_proc_factory.h"
#include "microscope/wrapper/unit_manager.h"
#include "microscope/wrapper/wrapper_clock.h"
#include "platform/paths.h"

using namespace ZephYul;

namespace {

// These are message numbers, the first argument of a notification. kBusy below has the same value
// 1025 but is a result code returned by a library call, so the two must not be swapped or merged.
constexpr uint32_t kMessageAccepted = 1025;
constexpr uint32_t kMessageRefused = 1026;
constexpr uint32_t kMessageNotification = 1031;
constexpr int32_t kItemSwitchPressed = 104;
constexpr int32_t kItemSwitchReleased = 105;
constexpr int32_t kAllUnits = 100;
constexpr int32_t kBusy = 1025;
// With the pause below, a busy device is retried for about 30 x 100 ms = 3 s of waiting, plus the
// time of the calls themselves.
constexpr int kBusyRetries = 30;
constexpr uint32_t kBusyPauseMs = 100;
constexpr int32_t kRemoteOffsetUs = 27000000;
constexpr int32_t kRs232c = 202;

void Trace(std::string* trace, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats twice: the first pass measures the text and the second fills a string of exactly that
// length. The measuring pass uses up its argument list, so it gets a copy. The size + 1 in the
// second pass makes room for the terminator, which lands on the string's own. A null trace costs
// nothing, and a formatting error leaves an empty string.
void Trace(std::string* trace, const char* format, ...) {
    if (!trace) return;
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    trace->assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(trace->data(), trace->size() + 1, format, arguments);
    va_end(arguments);
}

std::string DefaultSettingsFile() {
    return platform::moduleSettingsFolder(reinterpret_cast<const void*>(&DefaultSettingsFile)) + "/ZephYul.ini";
}

}  // namespace

CZephYul::CZephYul() : m_bindFrontLibrary(true) {}

// The binding flag stays false here, so Api() hands out this table and does not load the front
// library.
CZephYul::CZephYul(const YulApi& api, Options options) : m_api(&api), m_options(std::move(options)) {}

CZephYul::~CZephYul() { ReleaseObject(); }

// Binds on first use and keeps the result. A failed binding leaves m_api null, so the next call
// tries again. Methods that have seen Api() return non-null go on to use m_api directly.
const YulApi* CZephYul::Api() {
    if (!m_api && m_bindFrontLibrary) {
        std::string error;
        m_api = FrontLibraryApi(&error);
        if (!m_api) std::fprintf(stderr, "ZephYul: %s\n", error.c_str());
    }
    return m_api;
}

// ---- life cycle ----

tagYULRESULT CZephYul::ZephYulCreate(int inverted, void** token, std::string* trace) {
    // Safe to call again: an existing device is kept and just the missing companions are made. The
    // trace is written when a device is really created, so a repeated call leaves it untouched.
    const YulApi* api = Api();
    if (!api) return YUL_FAILED;
    const int32_t objectType = inverted ? YUL_OBJECT_INVERTED_MICROSCOPE : YUL_OBJECT_UPRIGHT_MICROSCOPE;
    int32_t arguments[1] = {kRs232c};
    if (!m_device) {
        const tagYULRESULT result = api->yulCreate(&m_device, objectType, 1, arguments);
        if (result != YUL_SUCCESS) return result;
        Trace(trace, "yulCreate( Obj=0x%p, lObject=%d, 1, lComm=%d )", static_cast<void*>(&m_device), objectType,
              kRs232c);
    }
    // The token is the address of the m_device field, not the device handle itself, so it is valid
    // only as long as this object lives, and it reads null after a release.
    if (token) *token = &m_device;

    // Notifications look at the companions under the shared side of this lock, so none of them can
    // see a half-made set.
    std::unique_lock<std::shared_mutex> guard(m_companionLock);
    if (!m_options.clock) m_options.clock = &SystemClock();
    if (m_options.settingsFile.empty()) m_options.settingsFile = DefaultSettingsFile();
    if (!m_dispatcher) m_dispatcher.reset(new (std::nothrow) CCallbackDispatcher);
    if (m_dispatcher && !m_unitManager) {
        m_unitManager.reset(new (std::nothrow) CMicroscopeUnitManager(api, m_device, objectType, m_options.clock,
                                                                       m_options.settingsFile));
    }
    if (m_unitManager && !m_factory) m_factory.reset(new (std::nothrow) CSwProcFactory(m_unitManager.get()));
    if (m_factory && !m_dispatchThread) {
        m_dispatchThread.reset(new (std::nothrow) CSwProcDispThread(m_factory.get(), m_options.replyWaitMs));
        // A thread object whose thread did not start counts as missing, which leads to the
        // clean-up below.
        if (m_dispatchThread && !m_dispatchThread->Running()) m_dispatchThread.reset();
    }
    if (!m_dispatcher || !m_unitManager || !m_factory || !m_dispatchThread) {
        // ReleaseObject takes the same lock exclusively and a shared_mutex is not recursive, so
        // holding it here would deadlock. The device object stays, and a later create can reuse
        // it.
        guard.unlock();
        ReleaseObject();
        return YUL_NO_RESOURCES;
    }
    return YUL_SUCCESS;
}

tagYULRESULT CZephYul::ZephYulInitialize(int32_t* arguments, int32_t count, std::string* trace) {
    // Needs a device from ZephYulCreate; without one nothing is sent and the trace is not written.
    if (!m_device || !Api()) return YUL_FAILED;
    const tagYULRESULT result = m_api->yulInitialize(m_device, count, arguments);
    if (trace) {
        std::string text;
        Trace(&text, "yulInitialize( Obj=0x%p, %d", m_device, count);
        // Lists at most 13 values (indices 0 to 12). With count 2 and the values 3 and 7 the text
        // ends in "2, 3, 7 )".
        for (int32_t i = 0; arguments && i < count && i <= 12; ++i) text += ", " + std::to_string(arguments[i]);
        *trace = text + " )";
    }
    return result;
}

tagYULRESULT CZephYul::ZephYulExit(std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const tagYULRESULT result = m_api->yulExit(m_device);
    Trace(trace, "yulExit(Obj=0x%p)", m_device);
    return result;
}

tagYULRESULT CZephYul::ZephYulRelease(std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    // The handle is copied because the field is cleared before the trace is written, and the trace
    // must still show which device was released.
    void* device = m_device;
    const tagYULRESULT result = m_api->yulRelease(device, 0, 0);
    m_device = nullptr;
    Trace(trace, "yulRelease(Obj=0x%p, 0, 0)", device);
    if (result == YUL_SUCCESS) ReleaseObject();
    return result;
}

void CZephYul::ReleaseObject() {
    // Taken out of reach of the notifications first, then deleted without the lock, so that a
    // notification never waits for the dispatch thread to end.
    std::unique_ptr<CSwProcDispThread> dispatchThread;
    std::unique_ptr<CSwProcFactory> factory;
    std::unique_ptr<CMicroscopeUnitManager> unitManager;
    std::unique_ptr<CCallbackDispatcher> dispatcher;
    {
        // Taking the lock exclusively waits for notifications that are using the companions; later
        // ones find null pointers and skip them. A second call swaps empty pointers and does
        // nothing, so the destructor may follow an explicit release.
        std::unique_lock<std::shared_mutex> guard(m_companionLock);
        dispatchThread.swap(m_dispatchThread);
        factory.swap(m_factory);
        unitManager.swap(m_unitManager);
        dispatcher.swap(m_dispatcher);
    }
    // The order matters: the thread works on the factory and the factory on the unit manager, so
    // each user goes before what it uses. Left to scope exit, the locals would be destroyed in the
    // reverse order, with the thread last.
    dispatchThread.reset();
    factory.reset();
    unitManager.reset();
    dispatcher.reset();
}

tagYULRESULT CZephYul::ZephMyRegisterCallback(FPYULCALLBACK function, void* userData) {
    // A null function is refused, so a registered callback can be replaced but not removed.
    // Function and user data change together under the lock, so a notification cannot pair an old
    // function with new data.
    if (!function) return YUL_INVALID_ARG;
    std::unique_lock<std::shared_mutex> guard(m_companionLock);
    m_callback = function;
    m_userData = userData;
    return YUL_SUCCESS;
}

int CZephYul::SetCallback(FPYULCALLBACK function, void* userData) {
    return ZephMyRegisterCallback(function, userData) == YUL_SUCCESS ? 1 : 0;
}

tagYULRESULT CZephYul::ZephYulRegisterCallback(std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    // The device gets this object as user data, and PreCallbackMicroscope casts it back, so the
    // object must outlive the registration.
    const tagYULRESULT result = m_api->yulRegisterCallback(m_device, &CZephYul::PreCallbackMicroscope, this);
    if (result == YUL_SUCCESS) {
        Trace(trace, "yulRegisterCallback( Obj=0x%p, PreCallbackMicroscope, 0x%p )", m_device,
              static_cast<void*>(this));
    }
    return result;
}

tagYULRESULT CZephYul::PreCallbackMicroscope(uint32_t message, YUL_PARAM item, YUL_PARAM value, void* pointer1,
                                            void* pointer2, void* userData) {
    // Entry point for the device's notifications. Returning YUL_SUCCESS early means the message is
    // swallowed and the controller does not see it. For example, message 1031 with item 104 and
    // value 5 goes on if code 5 has a procedure, switches are enabled and the dispatch thread
    // accepts the press.
    if (!userData) return YUL_SUCCESS;
    CZephYul* self = static_cast<CZephYul*>(userData);
    const int32_t item32 = static_cast<int32_t>(item);
    const int32_t value32 = static_cast<int32_t>(value);
    {
        std::shared_lock<std::shared_mutex> guard(self->m_companionLock);
        if (message == kMessageNotification) {
            // Only switch codes with a procedure reach the controller.
            if (!self->m_factory || !self->m_factory->FindProcedure(value32)) return YUL_SUCCESS;
            if (item32 == kItemSwitchPressed || item32 == kItemSwitchReleased) {
                // Disabled switches, or a press or release the thread turns down, are dropped
                // without telling the controller.
                if (!self->m_enableSW || !self->m_dispatchThread) return YUL_SUCCESS;
                const bool accepted = item32 == kItemSwitchPressed ? self->m_dispatchThread->OnSwitchPressed(value32)
                                                                   : self->m_dispatchThread->OnSwitchReleased(value32);
                if (!accepted) return YUL_SUCCESS;
            }
        } else if (message == kMessageAccepted || message == kMessageRefused) {
            // Replies go to the dispatcher first and then to the dispatch thread. Unlike switch
            // messages they are not filtered, so the controller gets both accepted and refused
            // replies.
            const tagEVENT_RECORD record{item32, value32};
            if (self->m_dispatcher) self->m_dispatcher->Dispatch(&record);
            if (self->m_dispatchThread) self->m_dispatchThread->OnReply(item32);
        }
    }
    // Called after the shared lock is dropped: CallbackMicroscope locks again, and the same thread
    // must not lock a shared_mutex twice.
    return self->CallbackMicroscope(message, item32, value32, pointer1, pointer2);
}

tagYULRESULT CZephYul::CallbackMicroscope(uint32_t message, int32_t item, int32_t value, void*, void*) {
    FPYULCALLBACK callback = nullptr;
    void* userData = nullptr;
    {
        // The pair is copied under the lock and called without it, so the controller's function
        // may itself call methods that take the lock exclusively, such as ZephMyRegisterCallback.
        std::shared_lock<std::shared_mutex> guard(m_companionLock);
        callback = m_callback;
        userData = m_userData;
    }
    if (!callback) return YUL_SUCCESS;
    // The device's two pointers are not passed on; the controller gets null and this object in
    // their place.
    return callback(message, item, value, nullptr, this, userData);
}

// ---- remote control ----

int CZephYul::SetRemoteStatus(int on) {
    const int32_t want = on ? 1 : 0;
    // Returns 1 when the switch was made and 0 otherwise. Until remote control is first asked for,
    // the device's state is not queried: an off request returns 0 with nothing sent, and an on
    // request goes straight through. The flag is set before the calls that may fail, so a retry
    // after a failure does query the state.
    if (m_remoteRequested) {
        int32_t current = 0;
        if (ZephYulGetRemoteStatus(&current) != YUL_SUCCESS) return 0;
        // Nothing to do counts as failure: the controller's page relies on it.
        if (current == want) return 0;
    } else {
        if (!want) return 0;
        m_remoteRequested = true;
    }
    // The time-out offsets are raised to 27 s each before the status is sent; if that fails, no
    // status is sent.
    if (!Api() || m_api->yulChangeOffsetTimeOut(m_device, kRemoteOffsetUs, kRemoteOffsetUs) != YUL_SUCCESS) return 0;
    return ZephYulSetRemoteStatus(want) == YUL_SUCCESS ? 1 : 0;
}

tagYULRESULT CZephYul::SendRemoteStatus(int32_t status) {
    // The caller must have checked Api(). The status is sent at most 31 times, once plus 30
    // retries, and results other than busy end the loop at once. The system clock stands in when
    // no clock was set yet.
    IClock& clock = m_options.clock ? *m_options.clock : SystemClock();
    tagYULRESULT result = m_api->yulSetRemoteStatus(m_device, 0, kAllUnits, status);
    for (int retry = 0; retry < kBusyRetries && result == kBusy; ++retry) {
        clock.Sleep(kBusyPauseMs);
        result = m_api->yulSetRemoteStatus(m_device, 0, kAllUnits, status);
    }
    return result;
}

tagYULRESULT CZephYul::BuildModel() {
    // Notifications reach units only once they are subscribed, after a successful build.
    if (!m_unitManager || !m_factory) return YUL_NO_RESOURCES;
    // A failed earlier build may have left procedures on the old units.
    m_factory->Clear();
    // Units come before procedures, as the procedures are built on them. Either failure leaves the
    // factory cleared, and the caller then keeps m_modelBuilt false.
    if (const tagYULRESULT result = m_unitManager->BuildUnits(); result != YUL_SUCCESS) return result;
    const tagYULRESULT built = m_factory->BuildProcedures();
    // A partial set is not left to run: the next login builds the whole set again.
    if (built != YUL_SUCCESS) m_factory->Clear();
    return built;
}

tagYULRESULT CZephYul::ZephYulSetRemoteStatus(int32_t status, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    if (status == 0) {
        int32_t current = 0;
        // Settings are saved before leaving remote control, and only if the device reports that it
        // is in remote now. A failed save is logged but does not stop the change to local.
        if (m_api->yulGetRemoteStatus(m_device, kAllUnits, &current) == YUL_SUCCESS && current == 1 &&
            m_unitManager && !m_unitManager->SaveAll()) {
            std::fprintf(stderr, "ZephYul: the units' settings were not all saved\n");
        }
    }
    const tagYULRESULT result = SendRemoteStatus(status);
    Trace(trace, "yulSetRemoteStatus( Obj=0x%p, 0, 100, %s )", m_device, status ? "YUL_MS_REMOTE" : "YUL_MS_LOCAL");
    if (status == 1) {
        // The first successful switch to remote builds the model; later ones reuse it and just
        // subscribe the units again. If the build fails the flag stays false, so the next request
        // tries again, although the device itself is already in remote.
        if (!m_modelBuilt) {
            if (result != YUL_SUCCESS) return result;
            if (const tagYULRESULT built = BuildModel(); built != YUL_SUCCESS) return built;
            m_modelBuilt = true;
        }
        if (m_unitManager && m_dispatcher) m_unitManager->SubscribeAll(m_dispatcher.get());
    }
    return result;
}

tagYULRESULT CZephYul::ZephYulGetRemoteStatus(int32_t* status, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const tagYULRESULT result = m_api->yulGetRemoteStatus(m_device, kAllUnits, status);
    Trace(trace, "yulGetRemoteStatus( Obj=0x%p, 100, %s )", m_device,
          status && *status ? "YUL_MS_REMOTE" : "YUL_MS_LOCAL");
    return result;
}

tagYULRESULT CZephYul::ZephYulQueryComponentCategory(int32_t* categories, int32_t* count, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const tagYULRESULT result = m_api->yulQueryComponentCategory(m_device, count, categories);
    if (trace) {
        std::string text;
        Trace(&text, "yulQueryComponentCategory( Obj=0x%p, %d", m_device, count ? *count : 0);
        for (int i = 0; categories && i < 12; ++i) text += ", " + std::to_string(categories[i]);
        *trace = text + " )";
    }
    return result;
}

tagYULRESULT CZephYul::ZephYulChangeOffsetTimeOut(int32_t transmitUs, int32_t receiveUs, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const tagYULRESULT result = m_api->yulChangeOffsetTimeOut(m_device, transmitUs, receiveUs);
    Trace(trace, "yulChangeOffsetTimeOut( Obj=0x%p, %d, %d )", m_device, transmitUs, receiveUs);
    return result;
}

CZephYul::FRAMETYPE CZephYul::GetFrameType() const {
    std::shared_lock<std::shared_mutex> guard(m_companionLock);
    if (!m_unitManager) return FRAME_UNKNOWN;
    const int32_t type = m_unitManager->GetFrameType();
    // The range is checked before the cast, so a value such as 5 becomes FRAME_UNKNOWN and not an
    // enumerator that does not exist. The same answer is given before the unit manager is made.
    return type >= 1 && type <= 4 ? static_cast<FRAMETYPE>(type) : FRAME_UNKNOWN;
}

// ---- hand switches and aperture stop ----

tagYULRESULT CZephYul::SetEnableSW(int enable) {
    // Any non-zero value enables the switches, and GetEnableSW returns the stored number as it was
    // given. The field is atomic because notifications read it while the controller may be
    // changing it.
    m_enableSW = enable;
    return YUL_SUCCESS;
}

tagYULRESULT CZephYul::GetEnableSW(int* enable) {
    if (!enable) return YUL_INVALID_ARG;
    *enable = m_enableSW;
    return YUL_SUCCESS;
}

bool CZephYul::OnReceiveSwMessage(bool pressed, int32_t code) {
    if (!m_enableSW) return false;
    // The shared lock keeps the dispatch thread from being deleted during the call. Unlike a
    // device notification, the code is not looked up in the factory here first.
    std::shared_lock<std::shared_mutex> guard(m_companionLock);
    if (!m_dispatchThread) return false;
    return pressed ? m_dispatchThread->OnSwitchPressed(code) : m_dispatchThread->OnSwitchReleased(code);
}

bool CZephYul::SetASLevel(int32_t level, bool synchronous) {
    // Held until SetLevel returns, so a release waits for the call to finish. The result is false
    // when there is no unit manager or no aperture stop.
    std::shared_lock<std::shared_mutex> guard(m_companionLock);
    Unit::CApertureStop* stop = m_unitManager ? m_unitManager->GetApertureStop() : nullptr;
    return stop && stop->SetLevel(level, synchronous);
}
