#pragma once
// Access to memory that another process can take away. A shared-memory object of the same user
// may be cut short by that user's other processes while it is mapped here; the kernel answers a
// touch of a page past the object's new end with SIGBUS. Inside a guarded access that signal
// becomes a failed access instead of the end of the process.
//
// The handler is installed once, on the first guarded access, and hands every fault it does not
// own (another address, another thread, a signal sent by a process) to the handler that was
// there before, or to the default action.
#include <cstddef>
#include <type_traits>

namespace platform {

// Runs `access(context)` and answers true; or false, with `access` abandoned where it stood,
// when it touched a page of [begin, begin + size) that has no memory behind it any more. Since
// it may be abandoned midway, `access` must only read and write memory: no lock, no allocation,
// nothing to undo.
bool guardedAccess(const void* begin, size_t size, void (*access)(void*), void* context);

template <typename Access>
bool guardedAccess(const void* begin, size_t size, Access&& access) {
    using Callable = std::remove_reference_t<Access>;
    return guardedAccess(begin, size, [](void* callable) { (*static_cast<Callable*>(callable))(); },
                         const_cast<std::remove_const_t<Callable>*>(&access));
}

// memcpy that answers false instead of faulting when [region, region + regionSize), which holds
// `from` or `to`, lost its memory during the copy.
bool guardedCopy(void* to, const void* from, size_t bytes, const void* region, size_t regionSize);

}  // namespace platform
