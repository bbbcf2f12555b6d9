/*
 * Gives a failing call a second channel beside its return value: it stores a code with
 * setLastError, and the caller fetches it with lastError on the same thread. Fetching does not
 * clear the code, so read it before another call can replace it.
 */
#pragma once
// Thread-local last-error codes with the numbers callers of the original compare against.
#include <cstdint>

namespace platform {

enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorBadLength = 24,
    kErrorGenFailure = 31,
    kErrorHandleEof = 38,
    kErrorNotSupported = 50,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorInsufficientBuffer = 122,
    kErrorModNotFound = 126,
    kErrorProcNotFound = 127,
    kErrorAlreadyExists = 183,
    kErrorNotOwner = 288,
    kErrorInvalidThreadId = 1444,
    kErrorNotEnoughQuota = 1816,
    kErrorIoIncomplete = 996,
    kErrorIoPending = 997,
    kErrorOperationAborted = 995,
    kErrorTimeout = 1460,
    kErrorResourceTypeNotFound = 1813,
    kErrorInvalidWindowHandle = 1400,
};

uint32_t lastError();
void setLastError(uint32_t code);

}  // namespace platform
