#include "microscope/wrapper/yul_api.h"

#include <mutex>

#include "platform/library.h"

namespace ZephYul {
namespace {

struct Binding {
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
    return binding;
}

}  // namespace

const YulApi* FrontLibraryApi(std::string* error) {
    static std::mutex lock;
    static Binding binding;
    std::lock_guard<std::mutex> guard(lock);
    if (!binding.bound) binding = Bind();
    if (!binding.bound && error) *error = binding.error;
    return binding.bound ? &binding.api : nullptr;
}

}  // namespace ZephYul
