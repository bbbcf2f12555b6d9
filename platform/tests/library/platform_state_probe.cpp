/*
 * Forwards each call straight into the platform layer, so the caller sees the thread ids, queues,
 * windows and devices that this library's own link to that layer reaches; openDevice reports only
 * whether it got a non-null result.
 */
#include "platform/tests/library/platform_state_probe.h"

#include "platform/device.h"
#include "platform/message_queue.h"
#include "platform/user_message.h"

namespace platform_probe {

uint32_t currentThreadId() { return platform::currentThreadId(); }

bool postThreadMessage(uint32_t thread, uint32_t message) {
    return platform::postThreadMessage(thread, message, 0, 0);
}

bool isWindow(uint64_t window) { return platform::isWindow(window); }

void showUserMessage(const std::string& text) {
    platform::showUserMessage(platform::UserMessageKind::Information, "Probe", text);
}

bool openDevice(const std::string& name) { return platform::openDevice(name) != nullptr; }

}  // namespace platform_probe
