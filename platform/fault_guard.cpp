#include "platform/fault_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// One guarded access of the calling thread; nested guards link outwards.
struct GuardFrame {
    sigjmp_buf jump;
    uintptr_t begin;
    uintptr_t end;
    GuardFrame* outer;
};

// Initial-exec, so that the handler reads it without the lazy allocation a dynamic thread-local
// access may make on a thread that never guarded anything.
thread_local GuardFrame* t_frame __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction g_previous {};
std::atomic<bool> g_installed{false};

bool raisedByAFault(const siginfo_t* info) { return info && info->si_code > 0; }

void restoreDefault(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

// What would have happened without us: the previous handler, or the default action. A fault
// runs its access again once the handler returns, so with the default restored the process
// ends as it would have; a signal sent by a process is raised again, to be delivered on return.
void passOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previous;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler == SIG_IGN) {
        if (!raisedByAFault(info)) return;
    } else if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(signal);
        return;
    }
    restoreDefault(signal);
    if (!raisedByAFault(info)) raise(signal);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    if (raisedByAFault(info)) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        for (GuardFrame* frame = t_frame; frame; frame = frame->outer) {
            if (address >= frame->begin && address < frame->end) siglongjmp(frame->jump, 1);
        }
    }
    passOn(signal, info, context);
}

bool installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, nullptr, &g_previous) != 0) return;
        g_installed = sigaction(SIGBUS, &action, nullptr) == 0;
    });
    return g_installed.load();
}

// The handler ran with SIGBUS blocked and was left by a jump that keeps the signal mask as it
// was (saving and restoring the mask on every guarded access would cost two system calls).
void unblockBusError() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

bool guardedAccess(const void* begin, size_t size, void (*access)(void*), void* context) {
    if (!installOnce()) {
        // Without the handler a fault ends the process, as it would have anyway.
        access(context);
        return true;
    }
    GuardFrame frame;
    frame.begin = reinterpret_cast<uintptr_t>(begin);
    frame.end = frame.begin + size;
    frame.outer = t_frame;
    if (sigsetjmp(frame.jump, 0) != 0) {
        t_frame = frame.outer;
        unblockBusError();
        return false;
    }
    t_frame = &frame;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    access(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_frame = frame.outer;
    return true;
}

bool guardedCopy(void* to, const void* from, size_t bytes, const void* region, size_t regionSize) {
    return guardedAccess(region, regionSize, [&] { std::memcpy(to, from, bytes); });
}

}  // namespace platform
