#pragma once
// A shared library that links the platform layer, as YulCore, YulDriver, Boardlink and Camstack do.
// Each call must reach the process's one copy of the platform state.
#include <cstdint>
#include <string>

namespace platform_probe {

uint32_t currentThreadId();
bool postThreadMessage(uint32_t thread, uint32_t message);
bool isWindow(uint64_t window);
void showUserMessage(const std::string& text);
bool openDevice(const std::string& name);

}  // namespace platform_probe
