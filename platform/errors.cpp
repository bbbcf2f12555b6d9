/*
 * Keeps one last-error code per thread, so threads never overwrite each other's.
 */
#include "platform/errors.h"

namespace platform {
namespace {
thread_local uint32_t t_lastError = kErrorSuccess;
}

uint32_t lastError() { return t_lastError; }
void setLastError(uint32_t code) { t_lastError = code; }

}  // namespace platform
