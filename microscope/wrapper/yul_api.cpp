/*
 * Loads the front library, looks up each table entry by name and keeps the result for the whole
 * process. FrontLibraryApi runs Bind under a lock until one attempt succeeds, then hands out the
 * same table. Binding is all or nothing: one missing entry fails the attempt.
 */
#include "microscope/wrapper/yul_api.h"

#include <mutex>
#include <type_traits>

#include "microscope/front/yul_microscope.h"
#include "platform/library.h"

namespace ZephYul {
namespace {

// The functions the front library declares must have the table's types: the table is bound by
// name, so a mismatch would not be caught by the linker.
#define ZEPH_YUL_SAME_TYPE(name) \
    static_assert(std::is_same_v<decltype(YulApi::name), decltype(&::name)>, #name " differs from the front library");
// Only the names listed here are compared with the front header; a table entry without a line here
// is bound unchecked.
ZEPH_YUL_SAME_TYPE(yulCreate)
ZEPH_YUL_SAME_TYPE(yulInitialize)
ZEPH_YUL_SAME_TYPE(yulExit)
ZEPH_YUL_SAME_TYPE(yulRelease)
ZEPH_YUL_SAME_TYPE(yulRegisterCallback)
ZEPH_YUL_SAME_TYPE(yulReadConfigurationData)
ZEPH_YUL_SAME_TYPE(yulWriteConfigurationData)
ZEPH_YUL_SAME_TYPE(yulChangeOffsetTimeOut)
ZEPH_YUL_SAME_TYPE(yulQueryComponentCategory)
ZEPH_YUL_SAME_TYPE(yulSetRemoteStatus)
ZEPH_YUL_SAME_TYPE(yulGetRemoteStatus)
ZEPH_YUL_SAME_TYPE(yulSetRevolverPosition)
ZEPH_YUL_SAME_TYPE(yulGetRevolverPosition)
ZEPH_YUL_SAME_TYPE(yulSetObjectiveLensName)
ZEPH_YUL_SAME_TYPE(yulGetObjectiveLensName)
ZEPH_YUL_SAME_TYPE(yulSetCubePosition)
ZEPH_YUL_SAME_TYPE(yulGetCubePosition)
ZEPH_YUL_SAME_TYPE(yulSetCubeName)
ZEPH_YUL_SAME_TYPE(yulGetCubeName)
ZEPH_YUL_SAME_TYPE(yulSetShutterStatus)
ZEPH_YUL_SAME_TYPE(yulGetShutterStatus)
ZEPH_YUL_SAME_TYPE(yulSetSwitchLEDStatus)
#undef ZEPH_YUL_SAME_TYPE

struct Binding {
    // Usable only when bound is true; otherwise error holds the reason.
    YulApi api;
    bool bound = false;
    std::string error;
};

Binding Bind() {
    Binding binding;
    platform::LibraryHandle library = platform::loadLibrary("YulMicroscope");
    if (!library) {
        binding.error = "the front library YulMicroscope cannot be loaded: " + platform::lastLibraryError();
        return binding;
    }
// A missing entry returns a fresh Binding, because the pointers already collected lead into the
// library just freed.
#define ZEPH_YUL_BIND(name, parameters)                                                        \
    binding.api.name = reinterpret_cast<decltype(binding.api.name)>(platform::libraryEntry(library, #name)); \
    if (!binding.api.name) {                                                                   \
        platform::freeLibrary(library);                                                        \
        Binding failed;                                                                        \
        failed.error = "the front library has no entry " #name;                                \
        return failed;                                                                         \
    }
    ZEPH_YUL_WRAPPER_ENTRIES(ZEPH_YUL_BIND)
#undef ZEPH_YUL_BIND
    binding.bound = true;
    // The library handle is deliberately not kept or freed on success: the table's pointers stay
    // valid only while the library is loaded.
    return binding;
}

}  // namespace

const YulApi* FrontLibraryApi(std::string* error) {
    static std::mutex lock;
    static Binding binding;
    std::lock_guard<std::mutex> guard(lock);
    // A failed attempt is not remembered as final, so the next call tries again. Once bound, the
    // table is not written again, so the returned pointer stays good and can be read without the
    // lock.
    if (!binding.bound) binding = Bind();
    if (!binding.bound && error) *error = binding.error;
    return binding.bound ? &binding.api : nullptr;
}

}  // namespace ZephYul
