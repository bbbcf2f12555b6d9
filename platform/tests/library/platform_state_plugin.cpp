// A plug-in that the platform tests open with dlopen(RTLD_LOCAL), as the microscope front library
// opens a device plug-in. Each entry runs on the platform state the plug-in sees.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/kernel_objects.h"
#include "platform/message_queue.h"

extern "C" {

__attribute__((visibility("default"))) uint32_t probeCurrentThreadId() { return platform::currentThreadId(); }

__attribute__((visibility("default"))) int probePostThreadMessage(uint32_t thread, uint32_t message) {
    return platform::postThreadMessage(thread, message, 0, 0) ? 1 : 0;
}

__attribute__((visibility("default"))) int probeIsWindow(uint64_t window) { return platform::isWindow(window) ? 1 : 0; }

__attribute__((visibility("default"))) int probeOpenDevice(const char* name) {
    return platform::openDevice(name) != nullptr ? 1 : 0;
}

// Sets the named event the caller made; 0 when the plug-in cannot find it.
__attribute__((visibility("default"))) int probeSetNamedEvent(const char* name) {
    std::unique_ptr<platform::Event> event = platform::Event::open(name);
    return event && event->set() ? 1 : 0;
}

}  // extern "C"
