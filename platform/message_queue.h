#pragma once
// Per-thread message queues and window-like message targets.
//
// Every thread may own one queue; it is created by the thread's first call to
// ensureMessageQueue(), peekMessage() or getMessage() and dropped (with the
// messages still in it) when the thread ends. Posting to a thread without a
// queue fails with kErrorInvalidThreadId, as it did on the original system.
//
// A window is a message target bound to the thread that created it: posted
// window messages wait in that thread's queue and reach the window procedure
// through dispatchMessage(); sent messages run on the owner thread while the
// sender waits. The owner runs sent messages inside getMessage(),
// peekMessage() and waitForMessage(), so it must keep pumping.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

using ThreadId = uint32_t;     // 0 is never a valid thread id
using WindowHandle = uint64_t; // 0 is never a valid window

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Message numbers of the original that the platform itself gives meaning to.
enum : uint32_t {
    kMsgNull = 0x0000,
    kMsgSetText = 0x000C,  // lparam: const char* text
    kMsgQuit = 0x0012,
    kMsgUser = 0x0400,
    kMsgApp = 0x8000,
};

struct Message {
    WindowHandle window = 0;  // 0 for a thread message
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// The calling thread's id: small, unique in the process, stable for the thread's life.
ThreadId currentThreadId();

// Creates the calling thread's queue when it has none. Always succeeds unless memory is short.
bool ensureMessageQueue();

// Posts a thread message (window 0). False with kErrorInvalidThreadId when the thread has
// no queue, kErrorNotEnoughQuota when its queue holds 10000 messages.
bool postThreadMessage(ThreadId thread, uint32_t message, uintptr_t wparam, intptr_t lparam);

// For an owner that gives up a thread which missed its stop bound: closes that thread's queue to
// further posts and hands back the thread messages still waiting in it, so that the owner can
// free what they carry. Empty when the thread has no queue.
std::vector<Message> closeThreadQueue(ThreadId thread);
// Posts kMsgQuit with the exit code to the calling thread's own queue. It is delivered after
// every message posted before it.
void postQuitMessage(int exitCode);

// Blocks until a posted message arrives, running sent messages meanwhile.
// Returns 1 for a message, 0 for kMsgQuit (message filled with the quit), -1 on failure.
int getMessage(Message& out);

// Like getMessage, but gives up after `timeoutMs`: returns 1, 0 (quit), -1 failure, or 2 on time-out.
int getMessageTimeout(Message& out, uint32_t timeoutMs);

// Non-blocking: runs sent messages, then returns true and fills `out` when a posted message is
// waiting (removing it when `remove`), false otherwise.
bool peekMessage(Message& out, bool remove);

// Waits until the queue has a posted message or the time-out passes, running sent messages.
// True when a message is waiting.
bool waitForMessage(uint32_t timeoutMs);

// A descriptor that becomes readable whenever the calling thread's queue receives a posted or
// sent message, so an outside event loop (Qt's) can pump the queue. Read-cleared by peekMessage
// and getMessage. -1 on failure.
int messageQueueNotifyFd();

// ---- windows ----

using WindowProc = std::function<intptr_t(WindowHandle, uint32_t message, uintptr_t wparam, intptr_t lparam)>;

// Creates a window owned by the calling thread (its queue is created if needed). 0 on failure.
WindowHandle createWindow(WindowProc procedure);

// Destroys a window; later sends and posts to it fail. Any thread may call it.
bool destroyWindow(WindowHandle window);

bool isWindow(WindowHandle window);
ThreadId windowThreadId(WindowHandle window);

// Posts a window message into the owner thread's queue. False for a destroyed window.
bool postMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Runs the window procedure on the owner thread and returns its result; when the caller is the
// owner the procedure is called directly. The caller keeps running messages sent to its own
// thread while it waits. 0 for a destroyed window or one whose owner thread has ended.
intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// As sendMessage with a bound: false on time-out or failure, true with the result otherwise.
bool sendMessageTimeout(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                        uint32_t timeoutMs, intptr_t* result);

// Calls the window procedure of a posted window message; returns its result (0 for thread messages).
intptr_t dispatchMessage(const Message& msg);

}  // namespace platform
