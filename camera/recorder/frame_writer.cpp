/*
 * Moves one channel between idle, recording and stopping, with the owner's calls on one side and a
 * writer thread on the other. Both share a mutex, a condition variable and the pending flags: the
 * owner changes state or flags and wakes the thread, which then discards, writes a frame or
 * finishes. A live recording needs StartThread, CreateCoder and Open, then a FrameCommitted after
 * a queued frame, and RequestStop before Finish. WriteBuffered instead goes straight to stopping
 * and empties the queue into a new file. A limit or coder error met while writing starts the same
 * finish without the owner.
 */
#include "camera/recorder/frame_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "camera/recorder/recorder_types.h"
#include "platform/disk_space.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kDefaultSlots = 32;
constexpr int32_t kMaxDelayMs = 1000;  // a debugging pause; larger values would stall stops
// The largest value, so a reserve test made before any disk query has succeeded does not stop the
// recording.
constexpr uint64_t kUnknownFreeSpace = ~uint64_t{0};

int32_t ReadDelay() {
    const int32_t delay = platform::profileInt("SERVE", "DELAY", 0, ".\\DOviru.ini");
    // An ini value of 5000 becomes 1000 and -3 becomes 0, so the later cast to unsigned is in
    // range.
    return std::clamp(delay, 0, kMaxDelayMs);
}

}  // namespace

struct CDOviru::Core {
    explicit Core(Settings s) : settings(std::move(s)), queue(settings.clock) {}

    // Thread body.
    uint32_t Run();
    // The caller holds the mutex, because the pending flags are plain bools.
    bool HasWorkLocked() const;
    bool WritesNow() const;
    void Step();
    void WriteOneFrame();
    void UpdateDiskInfo();
    void DoFinish();
    void Raise(int32_t code) {
        if (settings.events) settings.events->Raise(code, settings.channel);
    }

    // Declared before queue, since the constructor builds the queue from this clock.
    Settings settings;
    uint32_t delayMs = 0;

    // Fixed while recording.
    uint32_t startTime = 0;
    // Milliseconds between frames; 0 takes each frame's time from its queue stamp.
    uint32_t interval = 0;
    uint32_t coderFrameSize = 0;
    uint32_t colorDepth = 24;
    uint32_t frameRate = 0;
    // 0 turns the limit off.
    uint32_t movieTimeLimit = kMovieTimeLimitMs;
    std::string path;
    std::string folder;  // with its trailing separator; empty: no disk checks
    // Bytes to keep free on the disk; 0 turns the check off.
    uint64_t diskReserve = 0;
    int32_t recordMode = kRecordModeWriteThrough;
    uint8_t* callerBuffer = nullptr;
    uint32_t callerBufferSize = 0;
    CVQueue queue;
    std::unique_ptr<CVCoder> coder;

    // The writer thread's own.
    uint64_t fileSize = 0;
    uint64_t freeSpace = kUnknownFreeSpace;

    std::atomic<int32_t> state{kWriterIdle};
    // Holds either a limit's reason or the coder's last error; anything but kStopReasonNone ends
    // the writing.
    std::atomic<uint32_t> stopReason{kStopReasonNone};
    std::atomic<uint32_t> framesWritten{0};

    std::mutex mutex;
    std::condition_variable wake;
    // Besides asking for the close, this flag is what permits writing in buffered mode.
    bool finishPending = false;
    bool discardPending = false;
    bool quit = false;
};

// ---- the writer thread ----

uint32_t CDOviru::Core::Run() {
    for (;;) {
        {
            std::unique_lock lock(mutex);
            // The condition is tested under the lock before sleeping, so a wake sent earlier is
            // not lost. A set quit ends the thread even with frames queued.
            wake.wait(lock, [&] { return quit || HasWorkLocked(); });
            if (quit) return 0;
        }
        // Runs without the lock, so a slow encode or disk write does not block the owner's calls.
        Step();
    }
}

// Frames are written as they come in write-through mode, and only after the stop in buffered
// mode; nothing is written once a stop reason is set.
bool CDOviru::Core::WritesNow() const {
    return state.load() != kWriterIdle && stopReason.load() == kStopReasonNone && queue.CanRead() &&
           (recordMode == kRecordModeWriteThrough || finishPending);
}

bool CDOviru::Core::HasWorkLocked() const {
    // Flags alone do not wake an idle writer; the state must have left idle too.
    return state.load() != kWriterIdle && (finishPending || discardPending || WritesNow());
}

// One pass handles at most one frame, so a quit, discard or stop request is noticed between
// frames. With three frames queued and Finish(false) called, three passes write one frame each,
// and the third also closes the file.
void CDOviru::Core::Step() {
    bool discard = false;
    bool writes = false;
    {
        std::lock_guard lock(mutex);
        discard = discardPending;
        discardPending = false;
        // A discard takes precedence: no frame is written in the pass that drops the queue.
        writes = !discard && WritesNow();
    }
    // The consumer drops the frames itself, so no read commit of this thread can be lost.
    if (discard) queue.Discard();

    if (writes) {
        WriteOneFrame();
        const uint32_t reason = stopReason.load();
        if (reason != kStopReasonNone) {
            // Reported whenever it arises, also while the recording is already stopping.
            switch (reason) {
            case kStopReasonMovieTime: Raise(kRecordEventMovieTime); break;
            case kStopReasonDiskReserve: Raise(kRecordEventDiskReserve); break;
            case kStopReasonFileSize: Raise(kRecordEventFileSize); break;
            default: Raise(kRecordEventCoderFailed); break;
            }
            std::lock_guard lock(mutex);
            int32_t recording = kWriterRecording;
            // Succeeds only if the owner has not asked for the stop yet. Otherwise the state is
            // already stopping, and the owner's Finish sets the pending flag.
            if (state.compare_exchange_strong(recording, kWriterStopping)) finishPending = true;
        }
    }

    bool finish = false;
    {
        std::lock_guard lock(mutex);
        // A stop reason makes this false even with frames queued, so they are left unwritten and
        // the finish goes ahead.
        if (WritesNow()) {
            // More frames to write first; the finish waits until the queue is empty.
        } else if (finishPending) {
            finishPending = false;
            finish = true;
        }
    }
    if (finish) {
        DoFinish();
        return;
    }
    if (delayMs > 0) {
        std::unique_lock lock(mutex);
        // Only quit ends this pause early; a wake for a new frame does not.
        wake.wait_for(lock, std::chrono::milliseconds(delayMs), [&] { return quit; });
    }
}

void CDOviru::Core::WriteOneFrame() {
    const uint32_t written = framesWritten.load();
    // With startTime 1000 and interval 40 the first frame gets 1040 and the third 1120, whatever
    // their stamps say.
    const uint32_t t = interval != 0 ? startTime + interval * (written + 1) : queue.ReadStamp();
    coder->SetFrameTime(t);
    const int ok = coder->WriteFrame(queue.ReadSlot());
    stopReason.store(coder->GetLastError());
    // Comes after the stamp and the frame have been used, since the producer may refill the slot
    // from here on. A frame the coder rejected is consumed as well and not retried.
    queue.CommitRead();
    if (!ok) return;
    framesWritten.store(written + 1);
    // The unsigned difference survives a wrap of the clock: start 4294967000 and t 704 give 1000
    // ms. The frame that passes the limit is already in the file.
    if (movieTimeLimit != 0 && t - startTime > movieTimeLimit) {
        stopReason.store(kStopReasonMovieTime);
    }
    if (!folder.empty()) {
        UpdateDiskInfo();
        if (fileSize > kMovieFileSizeLimit) stopReason.store(kStopReasonFileSize);
    }
    // The last matching test wins, so the disk reserve overrides the file size, which overrides
    // the movie time.
    if (diskReserve != 0 && diskReserve >= freeSpace) stopReason.store(kStopReasonDiskReserve);
}

void CDOviru::Core::UpdateDiskInfo() {
    struct stat info {};
    const bool found = ::stat(path.c_str(), &info) == 0;
    // A failed stat keeps the last known size, and below it the free space too.
    fileSize = found ? static_cast<uint64_t>(info.st_size) : fileSize;
    // The coder's estimate counts when it is ahead of what the file system reports.
    fileSize = std::max(fileSize, coder->GetFileSize());
    if (!found) return;
    freeSpace = platform::freeDiskBytes(folder).value_or(kUnknownFreeSpace);
}

void CDOviru::Core::DoFinish() {
    const uint32_t before = coder->GetLastError();
    coder->Close();
    const uint32_t after = coder->GetLastError();
    stopReason.store(after);
    // Only an error that arose in the close is raised here; an earlier one was reported by Step.
    if (after != before && after != 0) Raise(kRecordEventCoderFailed);
    // Set after the close, because idle hands the coder back to the owner, and before the event,
    // so a listener already sees idle.
    state.store(kWriterIdle);
    Raise(kRecordEventClosed);
}

// ---- the owner ----

CDOviru::CDOviru(Settings settings) : m_core(std::make_shared<Core>(std::move(settings))) {
    // Open and WriteBuffered call this clock directly, so it must not be empty.
    if (!m_core->settings.clock) m_core->settings.clock = DefaultRecorderClock();
}

CDOviru::~CDOviru() { StopThread(); }

bool CDOviru::StartThread() {
    if (m_thread) return true;
    m_core->delayMs = m_core->settings.delayMs >= 0 ? static_cast<uint32_t>(std::min(m_core->settings.delayMs, kMaxDelayMs))
                                                    : static_cast<uint32_t>(ReadDelay());
    std::shared_ptr<Core> core = m_core;
    m_thread = platform::Thread::start([core] { return core->Run(); }, "Recorder writer");
    return m_thread != nullptr;
}

bool CDOviru::StopThread() {
    if (!m_thread) return true;
    {
        std::lock_guard lock(m_core->mutex);
        // Set under the lock so it cannot slip between the thread's test and its sleep, which
        // would lose the wake.
        m_core->quit = true;
    }
    m_core->wake.notify_all();
    const bool ended = m_thread->join(m_core->settings.stopTimeoutMs);
    if (!ended) {
        std::fprintf(stderr, "Recorder: writer of channel %u did not end within %u ms; left to end on its own\n",
                     m_core->settings.channel, m_core->settings.stopTimeoutMs);
    }
    // A thread still running keeps the core through its own reference.
    m_thread.reset();
    return ended;
}

// Takes effect at the next CreateCoder, which also replaces it by the rate the coder accepted.
void CDOviru::SetFrameRate(uint32_t rate) { m_core->frameRate = rate; }
void CDOviru::SetColorDepth(uint32_t depth) { m_core->colorDepth = depth; }
uint32_t CDOviru::GetCoderFrameSize() const { return m_core->coderFrameSize; }
void CDOviru::SetMovieTimeLimit(uint32_t ms) { m_core->movieTimeLimit = ms; }
void CDOviru::SetDiskReserve(uint64_t bytes) { m_core->diskReserve = bytes; }
void CDOviru::SetInterval(uint32_t ms) { m_core->interval = ms; }
void CDOviru::SetRecordMode(int32_t mode) { m_core->recordMode = mode; }
int32_t CDOviru::GetState() const { return m_core->state.load(); }
CVQueue& CDOviru::Queue() { return m_core->queue; }
void CDOviru::SetNextStamp(uint32_t time) { m_core->queue.SetNextStamp(time); }
uint32_t CDOviru::GetFramesWritten() const { return m_core->framesWritten.load(); }

void CDOviru::SetCallerBuffer(uint8_t* buffer, uint32_t size) {
    m_core->callerBuffer = buffer;
    m_core->callerBufferSize = buffer ? size : 0;
}

bool CDOviru::CreateCoder(uint32_t format, CoderSize size, uint32_t bitRate) {
    Core& c = *m_core;
    // Dropped first, so an unknown format leaves no coder and Open then refuses.
    c.coder.reset();
    c.coderFrameSize = 0;
    if (c.settings.coders) c.coder = c.settings.coders(format, bitRate);
    if (!c.coder) return false;
    c.frameRate = c.coder->SetFrameRate(c.frameRate);
    c.coder->SetBitCount(c.colorDepth);
    c.coderFrameSize = c.coder->SetImageSize(size);
    return true;
}

bool CDOviru::SetPath(const char* name) {
    Core& c = *m_core;
    if (!name || name[0] == '\0') return false;
    const std::string given(name);
    if (given.size() >= kMoviePathChars) return false;
    c.path = platform::nativePath(given);
    const size_t separator = c.path.rfind('/');
    // "a/b/x.mpg" gives "a/b/", while a bare "x.mpg" gives an empty folder.
    c.folder = separator == std::string::npos ? std::string() : c.path.substr(0, separator + 1);
    return true;
}

bool CDOviru::Open(const char* name) {
    Core& c = *m_core;
    if (!c.coder || !name) return false;
    const uint32_t slotSize = c.coderFrameSize != 0 ? c.coderFrameSize + CVQueue::kStampSize : 0;
    uint32_t slots = kDefaultSlots;
    // A zero slot size is ruled out before the division. For 115200-byte frames a slot takes
    // 115204 bytes: a caller buffer of 1000000 holds 8 slots, while 200000 holds just one and
    // owned memory is used.
    if (c.callerBuffer && slotSize != 0 && c.callerBufferSize / slotSize >= 2) {
        slots = c.callerBufferSize / slotSize;
        c.queue.SetCallerMemory(c.callerBuffer, c.callerBufferSize);
    } else {
        c.queue.SetCallerMemory(nullptr, 0);
    }
    if (!c.queue.Allocate(c.coderFrameSize, slots)) return false;
    if (!c.coder->Open(name)) return false;
    c.fileSize = 0;
    c.freeSpace = kUnknownFreeSpace;
    c.stopReason.store(kStopReasonNone);
    c.framesWritten.store(0);
    c.startTime = c.settings.clock();
    {
        std::lock_guard lock(c.mutex);
        c.finishPending = false;
        c.discardPending = false;
        // Comes last, once queue, coder and counters are ready, because the thread ignores the
        // channel while it is idle.
        c.state.store(kWriterRecording);
    }
    return true;
}

bool CDOviru::WriteBuffered(const char* name) {
    Core& c = *m_core;
    // The queue keeps its frames from the buffered recording, so it is not allocated again here.
    if (c.state.load() != kWriterIdle || !c.coder || !m_thread || !c.queue.CanRead()) return false;
    if (!SetPath(name)) return false;
    if (!c.coder->Open(name)) return false;
    c.startTime = c.settings.clock();
    if (c.interval == 0) {
        c.startTime = c.queue.ReadStamp();
        // Must follow the coder's Open, which sets a start time of its own. Time then counts from
        // the oldest queued frame.
        c.coder->SetStartTime(c.startTime);
    }
    c.fileSize = 0;
    c.freeSpace = kUnknownFreeSpace;
    c.stopReason.store(kStopReasonNone);
    c.framesWritten.store(0);
    {
        std::lock_guard lock(c.mutex);
        // Stopping with a pending finish lets the thread write in buffered mode too, then close
        // once the queue is empty.
        c.state.store(kWriterStopping);
        c.finishPending = true;
        c.discardPending = false;
    }
    c.wake.notify_all();
    return true;
}

bool CDOviru::RequestStop() {
    std::lock_guard lock(m_core->mutex);
    int32_t recording = kWriterRecording;
    // In write-through mode the thread goes on writing queued frames after this, but the file
    // stays open until Finish.
    return m_core->state.compare_exchange_strong(recording, kWriterStopping);
}

void CDOviru::Finish(bool discard) {
    {
        std::lock_guard lock(m_core->mutex);
        // Ignored when idle or recording, so no stale finish can hit the next recording.
        if (m_core->state.load() != kWriterStopping) return;
        m_core->finishPending = true;
        if (discard) m_core->discardPending = true;
    }
    m_core->wake.notify_all();
}

void CDOviru::FrameCommitted() {
    // Taking the lock orders the commit before the thread's next look at the queue.
    { std::lock_guard lock(m_core->mutex); }
    m_core->wake.notify_all();
}
