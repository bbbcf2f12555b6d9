// The front library's forwarding functions and plug-in bindings. This file defines every entry
// point with one pointer-wide integer per argument word: all arguments of the interface are
// integers or pointers, which the calling convention passes in integer registers and 8-byte
// stack slots, so the plug-in receives them unchanged. It does not include yul_microscope.h,
// whose declarations carry the real argument types.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "board/core/yul_types.h"
#include "microscope/front/yul_front_binding.h"
#include "platform/library.h"
#include "platform/live_handles.h"

namespace yulfront {

namespace {

struct EntryName {
    const char* name;
    bool required;
};

const EntryName kEntries[] = {
#define YUL_ENTRY(name, words, route, required) {#name, (required) != 0},
#include "microscope/front/yul_entries.inc"
#undef YUL_ENTRY
};
static_assert(sizeof kEntries / sizeof kEntries[0] == kEntryCount);

platform::LiveHandles<std::shared_ptr<Binding>>& Devices() {
    static platform::LiveHandles<std::shared_ptr<Binding>> devices;
    return devices;
}

constexpr uint32_t kDefaultReleaseWaitMs = 30000;
std::atomic<uint32_t> g_releaseWaitMs{kDefaultReleaseWaitMs};

// Loads and unloads are serialised; forwarded calls only look their handle up and hold its
// call lock shared.
std::mutex g_loadMutex;

const char* PluginFile(int32_t objectType) {
    switch (objectType) {
    case YUL_OBJECT_UPRIGHT_MICROSCOPE: return "YulDov.dll";
    case YUL_OBJECT_INVERTED_MICROSCOPE: return "YulQir.dll";
    case YUL_OBJECT_CONTROL_BOX: return "YulPelm.dll";
    default: return nullptr;
    }
}

}  // namespace

Binding::~Binding() {
    if (library) platform::freeLibrary(library);
}

std::shared_ptr<Binding> FindDevice(void* handle) { return Devices().Find(handle).value_or(nullptr); }

std::shared_ptr<Binding> LoadPlugin(int32_t objectType) {
    const char* file = PluginFile(objectType);
    if (!file) return nullptr;
    auto binding = std::make_shared<Binding>();
    binding->objectType = objectType;
    binding->library = platform::loadLibrary(file);
    if (!binding->library) return nullptr;
    for (int i = 0; i < kEntryCount; ++i) {
        binding->entries[i] = platform::libraryEntry(binding->library, kEntries[i].name);
        if (!binding->entries[i] && kEntries[i].required) return nullptr;  // the library is freed with it
    }
    return binding;
}

size_t DeviceCount() { return Devices().Size(); }

void SetReleaseWaitMs(uint32_t ms) { g_releaseWaitMs = ms; }

}  // namespace yulfront

using yulfront::Binding;
using yulfront::FindDevice;

#define YUL_PARAMS_1 void* handle
#define YUL_PARAMS_2 YUL_PARAMS_1, intptr_t a1
#define YUL_PARAMS_3 YUL_PARAMS_2, intptr_t a2
#define YUL_PARAMS_4 YUL_PARAMS_3, intptr_t a3
#define YUL_PARAMS_5 YUL_PARAMS_4, intptr_t a4
#define YUL_PARAMS_6 YUL_PARAMS_5, intptr_t a5
#define YUL_PARAMS_7 YUL_PARAMS_6, intptr_t a6
#define YUL_VALUES_1 handle
#define YUL_VALUES_2 YUL_VALUES_1, a1
#define YUL_VALUES_3 YUL_VALUES_2, a2
#define YUL_VALUES_4 YUL_VALUES_3, a3
#define YUL_VALUES_5 YUL_VALUES_4, a4
#define YUL_VALUES_6 YUL_VALUES_5, a5
#define YUL_VALUES_7 YUL_VALUES_6, a6

#define YUL_FORWARD(name, words, boxOnly)                                                          \
    extern "C" __attribute__((visibility("default"))) tagYULRESULT name(YUL_PARAMS_##words) {      \
        const std::shared_ptr<Binding> binding = FindDevice(handle);                               \
        if (!binding) return YUL_NOT_SUPPORTED;                                                     \
        if ((boxOnly) && binding->objectType != YUL_OBJECT_CONTROL_BOX) return YUL_NOT_SUPPORTED;   \
        using Entry = tagYULRESULT (*)(YUL_PARAMS_##words);                                         \
        auto entry = reinterpret_cast<Entry>(binding->entries[yulfront::kEntry_##name]);            \
        if (!entry) return YUL_NOT_SUPPORTED;                                                       \
        /* A device being released takes no more calls. */                                         \
        const std::shared_lock call(binding->calls, std::try_to_lock);                              \
        if (!call.owns_lock() || binding->released) return YUL_NOT_SUPPORTED;                       \
        return entry(YUL_VALUES_##words);                                                           \
    }

#define YUL_DEFINE_YUL_ROUTE_ALL(name, words) YUL_FORWARD(name, words, false)
#define YUL_DEFINE_YUL_ROUTE_BOX(name, words) YUL_FORWARD(name, words, true)
#define YUL_DEFINE_YUL_ROUTE_LIFE(name, words)
#define YUL_TYPES_3 void*, intptr_t, intptr_t
#define YUL_DEFINE_YUL_ROUTE_NONE(name, words) \
    extern "C" __attribute__((visibility("default"))) tagYULRESULT name(YUL_TYPES_##words) { return YUL_NOT_SUPPORTED; }

#define YUL_ENTRY(name, words, route, required) YUL_DEFINE_##route(name, words)
#include "microscope/front/yul_entries.inc"
#undef YUL_ENTRY

extern "C" __attribute__((visibility("default"))) tagYULRESULT yulCreate(void** device, intptr_t objectType,
                                                                          intptr_t count, intptr_t arguments) {
    const int32_t type = static_cast<int32_t>(objectType);
    if (type != YUL_OBJECT_UPRIGHT_MICROSCOPE && type != YUL_OBJECT_INVERTED_MICROSCOPE &&
        type != YUL_OBJECT_CONTROL_BOX) {
        if (device) *device = nullptr;
        return YUL_INVALID_ARG;
    }
    std::lock_guard load(yulfront::g_loadMutex);
    std::shared_ptr<Binding> binding = yulfront::LoadPlugin(type);
    if (!binding) return YUL_FAILED;
    using Create = tagYULRESULT (*)(void**, intptr_t, intptr_t, intptr_t);
    auto create = reinterpret_cast<Create>(binding->entries[yulfront::kEntry_yulCreate]);
    const tagYULRESULT result = create(device, objectType, count, arguments);
    if (result == YUL_SUCCESS && device && *device && !yulfront::Devices().Add(*device, binding)) {
        using Release = tagYULRESULT (*)(void*, intptr_t, intptr_t);
        reinterpret_cast<Release>(binding->entries[yulfront::kEntry_yulRelease])(*device, 0, 0);
        *device = nullptr;
        return YUL_NO_RESOURCES;
    }
    return result;
}

extern "C" __attribute__((visibility("default"))) tagYULRESULT yulRelease(void* handle, intptr_t argument1,
                                                                           intptr_t argument2) {
    std::optional<std::shared_ptr<Binding>> taken = yulfront::Devices().Take(handle);
    if (!taken || !*taken) return YUL_NOT_SUPPORTED;
    std::shared_ptr<Binding> binding = std::move(*taken);
    // New calls are refused from here on; those already inside the device end first.
    std::unique_lock calls(binding->calls, std::defer_lock);
    if (!calls.try_lock_for(std::chrono::milliseconds(yulfront::g_releaseWaitMs.load()))) {
        // Still the caller's device: it may try again once its calls have ended.
        yulfront::Devices().Add(handle, std::move(binding));
        return YUL_TIMEOUT;
    }
    std::lock_guard load(yulfront::g_loadMutex);
    using Release = tagYULRESULT (*)(void*, intptr_t, intptr_t);
    auto release = reinterpret_cast<Release>(binding->entries[yulfront::kEntry_yulRelease]);
    const tagYULRESULT result = release(handle, argument1, argument2);
    binding->released = true;  // for a call that found the handle just before it went
    calls.unlock();
    binding.reset();  // frees the library unless another device still uses it
    return result;
}
