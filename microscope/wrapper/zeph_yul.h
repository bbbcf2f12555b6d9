#pragma once
// CZephYul: the controller's one handle on a motorised microscope of either series. It forwards
// the controller's requests to the `yul` front library, finds the series' configuration folder,
// owns the unit model, the hand-switch procedures with their dispatch thread and the reply
// dispatcher, and filters the device's notifications before the controller sees them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "microscope/wrapper/yul_api.h"

namespace ZephYul {
class CCallbackDispatcher;
class CMicroscopeUnitManager;
class CSwProcFactory;
class CSwProcDispThread;
class IClock;

// What tests and embedders may choose; the defaults are the program's.
struct WrapperOptions {
    IClock* clock = nullptr;       // the system clock when null
    std::string settingsFile;      // "ZephYul.ini" in the program's folder when empty
    uint32_t replyWaitMs = 40000;  // bound of a hand-switch action's reply wait
};
}  // namespace ZephYul

class CZephYul {
public:
    enum FRAMETYPE : int32_t {
        FRAME_UNKNOWN = 0,
        FRAME_UPRIGHT_FIRST = 1,
        FRAME_UPRIGHT_SECOND = 2,
        FRAME_INVERTED = 3,
        FRAME_UPRIGHT_NO_ILLUMINATOR = 4,
    };

    using Options = ZephYul::WrapperOptions;

    // Binds the front library at ZephYulCreate.
    CZephYul();
    // Uses the given function table (which must outlive the object).
    explicit CZephYul(const ZephYul::YulApi& api, Options options = {});
    // Releases the companion objects, not the device object (see ZephYulRelease).
    virtual ~CZephYul();
    // The object owns threads and their objects: it is not copied.
    CZephYul(const CZephYul&) = delete;
    CZephYul& operator=(const CZephYul&) = delete;

    // Each operation with a trace argument writes into it, when it is not null, the front-library
    // call it made with its arguments.

    // Life cycle and callbacks.
    tagYULRESULT ZephYulCreate(int inverted, void** token, std::string* trace = nullptr);
    tagYULRESULT ZephYulInitialize(int32_t* arguments, int32_t count, std::string* trace = nullptr);
    tagYULRESULT ZephYulExit(std::string* trace = nullptr);
    tagYULRESULT ZephYulRelease(std::string* trace = nullptr);
    void ReleaseObject();
    tagYULRESULT ZephMyRegisterCallback(FPYULCALLBACK function, void* userData);
    int SetCallback(FPYULCALLBACK function, void* userData);
    tagYULRESULT ZephYulRegisterCallback(std::string* trace = nullptr);
    static tagYULRESULT PreCallbackMicroscope(uint32_t message, YUL_PARAM item, YUL_PARAM value, void* pointer1,
                                              void* pointer2, void* userData);
    tagYULRESULT CallbackMicroscope(uint32_t message, int32_t item, int32_t value, void* pointer1, void* pointer2);

    // Remote control, configuration, components.
    int SetRemoteStatus(int on);
    tagYULRESULT ZephYulSetRemoteStatus(int32_t status, std::string* trace = nullptr);
    tagYULRESULT ZephYulGetRemoteStatus(int32_t* status, std::string* trace = nullptr);
    tagYULRESULT ZephYulReadConfigurationData(int inverted, std::string* trace = nullptr);
    tagYULRESULT ZephYulWriteConfigurationData(int inverted, std::string* trace = nullptr);
    tagYULRESULT ZephYulQueryComponentCategory(int32_t* categories, int32_t* count, std::string* trace = nullptr);
    tagYULRESULT ZephYulChangeOffsetTimeOut(int32_t transmitUs, int32_t receiveUs, std::string* trace = nullptr);
    FRAMETYPE GetFrameType() const;
    // Reads a machine-wide or per-user registry value; false when the key or value is missing.
    static bool ReadRegistry(bool localMachine, const std::string& key, const std::string& valueName,
                             std::string& out);
    // The folder handed to the device's configuration read (with "DataPath") or write (without).
    static std::string ConfigurationFolder(bool inverted, bool withDataPath);

    // Objectives, mirror cubes, shutter, in the controller's numbering from 0.
    int SetRevolverPosition(int index);
    int SetCubePosition(int index);
    int SetShutterStatus(int open);
    tagYULRESULT ZephYulSetRevolverPosition(int index, std::string* trace = nullptr);
    tagYULRESULT ZephYulGetRevolverPosition(int* index, std::string* trace = nullptr);
    tagYULRESULT ZephYulSetCubePosition(int index, std::string* trace = nullptr);
    tagYULRESULT ZephYulGetCubePosition(int* index, std::string* trace = nullptr);
    tagYULRESULT ZephYulSetObjectiveLensName(int index, int32_t size, char* name, std::string* trace = nullptr);
    tagYULRESULT ZephYulGetObjectiveLensName(int index, int32_t* size, char* name, std::string* trace = nullptr);
    tagYULRESULT ZephYulSetObjLensMag(int index, uint32_t magnification, std::string* trace = nullptr);
    tagYULRESULT ZephYulGetObjLensMag(int index, uint32_t* magnification, std::string* trace = nullptr);
    // Passes the name's own size (with its terminator, at most 128).
    tagYULRESULT ZephYulSetCubeName(int index, char* name, std::string* trace = nullptr);
    tagYULRESULT ZephYulGetCubeName(int index, int32_t* size, char* name, std::string* trace = nullptr);
    tagYULRESULT ZephYulSetShutterStatus(int open, std::string* trace = nullptr);
    tagYULRESULT ZephYulGetShutterStatus(int* open, std::string* trace = nullptr);
    static int32_t TranslateYulRevolverPositionNum(int index);
    static int32_t TranslateYulCubePositionNum(int index);
    static int TranslateYulRevolverPositionNumForController(int32_t position);
    static int TranslateYulCubePositionNumForController(int32_t position);

    // Hand switches and aperture stop.
    tagYULRESULT SetEnableSW(int enable);
    tagYULRESULT GetEnableSW(int* enable);
    bool OnReceiveSwMessage(bool pressed, int32_t code);
    bool SetASLevel(int32_t level, bool synchronous);

    // For the tests of the model beneath.
    ZephYul::CMicroscopeUnitManager* UnitManager() const { return m_unitManager.get(); }
    ZephYul::CSwProcFactory* Factory() const { return m_factory.get(); }

private:
    const ZephYul::YulApi* Api();
    tagYULRESULT SendRemoteStatus(int32_t status);
    tagYULRESULT BuildModel();

    // The controller's notification function and its user data.
    FPYULCALLBACK m_callback = nullptr;
    void* m_userData = nullptr;
    void* m_device = nullptr;
    std::unique_ptr<ZephYul::CSwProcDispThread> m_dispatchThread;
    std::unique_ptr<ZephYul::CSwProcFactory> m_factory;
    std::unique_ptr<ZephYul::CMicroscopeUnitManager> m_unitManager;
    std::unique_ptr<ZephYul::CCallbackDispatcher> m_dispatcher;
    std::atomic<int32_t> m_enableSW{1};

    const ZephYul::YulApi* m_api = nullptr;
    bool m_bindFrontLibrary = false;
    Options m_options;
    // Kept per object: whether remote control was ever asked for, and whether the unit model
    // and the procedures were built (they are built until a build succeeds).
    bool m_remoteRequested = false;
    bool m_modelBuilt = false;
    // Held shared while a notification uses the companion objects, exclusively while they are
    // made or deleted; also guards the controller's callback.
    mutable std::shared_mutex m_companionLock;
};
