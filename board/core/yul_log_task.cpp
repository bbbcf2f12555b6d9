/*
 * Callers put lines into a bounded queue in memory, and a background thread started by the first
 * acquire() moves them to the log file in batches. Both sides share one State guarded by one
 * mutex, which the writer lets go during normal file writes, so a slow disk does not hold up
 * callers. A line is accepted only while the writer runs, no stop is requested and the level is
 * not 0. Queuing does not wake the writer; its interval, flush(), waitWritten() or the last
 * release() does.
 */
#include "board/core/yul_log_task.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/paths.h"
#include "platform/thread.h"
#include "platform/user_message.h"

namespace {
constexpr int32_t kDefaultLines = 2048;
constexpr int32_t kDefaultCharacters = 256;
constexpr uint64_t kDefaultWrapBytes = 500000000ull;
constexpr int kFlushAfterLines = 41;
constexpr uint64_t kFlushAfterBytes = 1024;
constexpr uint32_t kStartBoundMs = 5000;
const char* const kDefaultFileName = ".\\YulTestLog.txt";
}  // namespace

struct YulLogTask::State {
    mutable std::mutex mutex;
    std::condition_variable wake;     // the writer's "log event"
    std::condition_variable written;  // the writer finished a batch
    std::deque<std::string> lines;
    int32_t capacity = kDefaultLines;
    int32_t lineLength = kDefaultCharacters;
    int32_t shares = 0;
    int32_t level = 0;
    uint32_t intervalMs = 5000;
    std::string fileName;
    bool running = false;
    bool stopRequested = false;
    bool flushRequested = false;
    uint64_t dropped = 0;
    // The part of dropped already taken up for a notice in the file: with dropped at 7 and this at
    // 4, the next notice reports 3 lines.
    uint64_t droppedReported = 0;
    uint64_t queuedSerial = 0;   // lines queued so far
    uint64_t writtenSerial = 0;  // lines written and flushed so far
    uint64_t wrapBytes = kDefaultWrapBytes;
    uint32_t stopWaitMs = 10000;
    std::unique_ptr<platform::Thread> thread;
};

namespace {

// Writes the queued lines until asked to stop. Owns a reference to the state, so a writer that
// misses its stop bound never touches freed memory.
uint32_t writerLoop(std::shared_ptr<YulLogTask::State> s, std::shared_ptr<platform::Event> started,
                    std::string fileName) {
    const std::string path = platform::nativePath(fileName);
    // "r+b" keeps the lines of earlier runs but cannot create a file; "w+b" can, but empties an
    // existing one, so it comes second.
    FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) file = std::fopen(path.c_str(), "w+b");
    if (!file) {
        platform::showUserMessage(platform::UserMessageKind::Information, "Warning",
                                  "Error: Log File Not Opened (" + fileName + ")");
        std::lock_guard lock(s->mutex);
        s->running = false;
        s->written.notify_all();
        // Signalled on failure too, so that acquire() need not sit out its 5000 ms; it tells
        // failure from success by running, which is therefore set before the event.
        started->set();
        return 1;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        std::lock_guard lock(s->mutex);
        s->running = false;
        started->set();
        return 1;
    }
    {
        std::lock_guard lock(s->mutex);
        s->running = true;
    }
    started->set();

    uint64_t total = 0;
    int linesSinceFlush = 0;
    uint64_t bytesSinceFlush = 0;
    std::deque<std::string> batch;
    std::unique_lock lock(s->mutex);
    for (;;) {
        // The mutex is free during this wait. Queued lines are not part of the condition, so
        // without a flush or stop a line can wait up to intervalMs.
        s->wake.wait_for(lock, std::chrono::milliseconds(s->intervalMs),
                         [&] { return s->flushRequested || s->stopRequested; });
        batch.swap(s->lines);
        // Read under the same lock as the swap, so it covers exactly the lines taken so far; lines
        // queued during the writing get higher numbers and are not reported as written.
        const uint64_t serial = s->queuedSerial;
        const bool flushNow = s->flushRequested || s->stopRequested;
        s->flushRequested = false;
        const uint64_t newlyDropped = s->dropped - s->droppedReported;
        s->droppedReported = s->dropped;
        const uint64_t wrapBytes = s->wrapBytes;
        lock.unlock();

        auto writeLine = [&](const std::string& text) {
            std::string out = text;
            out += "\r\n";
            // Checked before the write: with a limit of 10, two lines of 3 characters fit (5 bytes
            // each with the line end) and the third starts the file again.
            if (total + out.size() > wrapBytes) {
                // Start the file again from empty, so no stale tail of older lines remains.
                std::fflush(file);
                // Cutting the file does not move the write position; without the seek the next
                // line would land at the old offset, behind a gap of zero bytes.
                if (ftruncate(fileno(file), 0) == 0) std::fseek(file, 0, SEEK_SET);
                total = 0;
            }
            std::fwrite(out.data(), 1, out.size(), file);
            total += out.size();
            ++linesSinceFlush;
            bytesSinceFlush += out.size();
            if (linesSinceFlush > kFlushAfterLines || bytesSinceFlush > kFlushAfterBytes) {
                std::fflush(file);
                linesSinceFlush = 0;
                bytesSinceFlush = 0;
            }
        };
        if (newlyDropped > 0) {
            writeLine("(log: " + std::to_string(newlyDropped) + " lines dropped, the writer fell behind)");
        }
        for (const std::string& text : batch) writeLine(text);
        batch.clear();
        // fflush() only hands the bytes to the system; fdatasync() waits for the storage. Idle
        // priority is then restored because flush() raises it.
        if (flushNow) {
            std::fflush(file);
            fdatasync(fileno(file));
            linesSinceFlush = 0;
            bytesSinceFlush = 0;
            platform::setCurrentThreadPriority(platform::ThreadPriority::Idle);
        }

        lock.lock();
        if (flushNow) {
            s->writtenSerial = serial;
            s->written.notify_all();
        }
        // Lines queued between the swap and the stop request are still in the queue, so another
        // pass writes them. queueLine() refuses new ones after the request, so the queue does run
        // empty.
        if (s->stopRequested && s->lines.empty()) break;
    }
    s->running = false;
    s->written.notify_all();
    lock.unlock();
    std::fclose(file);
    return 1;
}

}  // namespace

YulLogTask::YulLogTask() : state_(std::make_shared<State>()) { state_->fileName = kDefaultFileName; }

YulLogTask& YulLogTask::instance() {
    // Never destroyed: objects may log while static destructors run.
    static YulLogTask* task = new YulLogTask();
    return *task;
}

bool YulLogTask::acquire(uint32_t intervalMs) {
    std::unique_lock lock(state_->mutex);
    // The share counts even if the start fails, so a false result still needs its release(). Later
    // calls do not retry; the count must first return to 0.
    if (++state_->shares > 1) return state_->running;
    state_->intervalMs = intervalMs;
    state_->stopRequested = false;
    state_->flushRequested = false;
    state_->lines.clear();
    // Shared with the writer, which may still signal the event after this call has timed out and
    // returned.
    auto started = std::shared_ptr<platform::Event>(platform::Event::create(false, false).release());
    if (!started) return false;
    std::string fileName = state_->fileName.empty() ? kDefaultFileName : state_->fileName;
    auto s = state_;
    state_->thread = platform::Thread::start([s, started, fileName] { return writerLoop(s, started, fileName); },
                                             "YulLog", platform::ThreadPriority::Idle);
    if (!state_->thread) return false;
    // The writer needs the mutex to set running before it signals; waiting with the lock held
    // would always time out.
    lock.unlock();
    if (platform::waitForSingleObject(*started, kStartBoundMs) != platform::kWaitObject0) {
        std::fprintf(stderr, "YulLog: the log writer did not start within %u ms\n", kStartBoundMs);
        return false;
    }
    lock.lock();
    return state_->running;
}

void YulLogTask::release() {
    std::unique_lock lock(state_->mutex);
    if (state_->shares <= 0) {
        state_->shares = 0;
        return;
    }
    if (--state_->shares > 0) return;
    // Taken out under the lock, so flush() finds no thread from here on. The join runs unlocked
    // because the writer needs the mutex to finish; with the default 10000 ms, 12 tries wait up to
    // 120 seconds.
    std::unique_ptr<platform::Thread> thread = std::move(state_->thread);
    if (!thread) return;
    state_->stopRequested = true;
    state_->wake.notify_all();
    const uint32_t waitMs = state_->stopWaitMs;
    lock.unlock();
    for (int i = 0; i < 12; ++i) {
        if (thread->join(waitMs)) return;
    }
    std::fprintf(stderr, "YulLog: the log writer did not end in time and was left to finish\n");
}

int32_t YulLogTask::shares() const {
    std::lock_guard lock(state_->mutex);
    return state_->shares;
}

bool YulLogTask::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running && !state_->stopRequested;
}

void YulLogTask::setLevel(int32_t level) {
    std::lock_guard lock(state_->mutex);
    state_->level = level;
}

int32_t YulLogTask::level() const {
    std::lock_guard lock(state_->mutex);
    return state_->level;
}

void YulLogTask::setFileName(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->fileName = name;
}

std::string YulLogTask::fileName() const {
    std::lock_guard lock(state_->mutex);
    return state_->fileName;
}

int32_t YulLogTask::setBufferSize(int32_t lines, int32_t characters) {
    // queueLine() subtracts 3 from the length as an unsigned number, so a smaller value would wrap
    // to a huge one. At exactly 3, lines are queued empty.
    if (lines <= 0 || characters < 3) return 3;
    std::lock_guard lock(state_->mutex);
    state_->capacity = lines;
    state_->lineLength = characters;
    return 0;
}

int32_t YulLogTask::lineLength() const {
    std::lock_guard lock(state_->mutex);
    return state_->lineLength;
}

int32_t YulLogTask::lineCapacity() const {
    std::lock_guard lock(state_->mutex);
    return state_->capacity;
}

bool YulLogTask::queueLine(const char* text) {
    if (!text) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->running || state_->stopRequested || state_->level == 0) return false;
    const size_t limit = static_cast<size_t>(state_->lineLength);
    size_t length = strnlen(text, limit);
    // With a line length of 256, a text of 253 characters stays whole (254 is not above 254), and
    // one of 254 or more is cut to 253.
    if (length + 1 > limit - 2) length = limit - 3;
    if (state_->lines.size() >= static_cast<size_t>(state_->capacity)) {
        ++state_->dropped;
        return false;
    }
    state_->lines.emplace_back(text, length);
    ++state_->queuedSerial;
    return true;
}

void YulLogTask::flush() {
    std::lock_guard lock(state_->mutex);
    if (!state_->thread) return;
    // Best effort: a process may not raise a thread above normal on this system.
    state_->thread->setPriority(platform::ThreadPriority::TimeCritical);
    state_->flushRequested = true;
    state_->wake.notify_all();
}

bool YulLogTask::waitWritten(uint32_t timeoutMs) {
    std::unique_lock lock(state_->mutex);
    if (!state_->running) return state_->lines.empty();
    // Fixed at the call, so lines queued later do not prolong the wait. The flush request is
    // needed because writtenSerial advances only on a flushing pass.
    const uint64_t target = state_->queuedSerial;
    state_->flushRequested = true;
    state_->wake.notify_all();
    return state_->written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return state_->writtenSerial >= target || !state_->running; });
}

uint64_t YulLogTask::droppedLines() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

void YulLogTask::setWrapSize(uint64_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->wrapBytes = bytes == 0 ? kDefaultWrapBytes : bytes;
}

void YulLogTask::setStopWaitMs(uint32_t ms) {
    std::lock_guard lock(state_->mutex);
    state_->stopWaitMs = ms;
}

bool YulLogTask::restoreDefaults() {
    std::lock_guard lock(state_->mutex);
    if (state_->shares > 0) return false;
    // The defaults come from the member initializers of State, except the file name, which is
    // empty there and is set separately.
    const State fresh;
    state_->capacity = fresh.capacity;
    state_->lineLength = fresh.lineLength;
    state_->level = fresh.level;
    state_->intervalMs = fresh.intervalMs;
    state_->fileName = kDefaultFileName;
    state_->dropped = 0;
    state_->droppedReported = 0;
    state_->wrapBytes = fresh.wrapBytes;
    state_->stopWaitMs = fresh.stopWaitMs;
    return true;
}
