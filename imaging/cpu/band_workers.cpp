#include "imaging/cpu/band_workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace imaging {
namespace {

// Workers a job may use besides its caller unless told otherwise, and the most there can ever be.
// Seven took a 1360 x 1024 frame's tone table or histogram in about 0.8-0.9 of three's time for
// about an eighth more processor time; fifteen gained little more for up to half again as much.
constexpr int64_t kDefaultHelpers = 7;
constexpr int64_t kMostWorkers = 15;
constexpr int64_t kBandsPerThread = 4;

// The processors this thread may run on: fewer than the machine's when the process is confined to
// some of them.
int64_t allowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::max(1, CPU_COUNT(&allowed));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// No more workers than other processors: a worker waiting for a core holds up its whole job.
int64_t mostWorkers() { return std::min(kMostWorkers, allowedCores() - 1); }

// Set on the workers and on a caller while it runs bands: a band that calls a routine which cuts
// its own work into bands does that work itself rather than wait on threads that are busy with it.
thread_local bool t_inBand = false;

class InBand {
public:
    InBand() : previous_(t_inBand) { t_inBand = true; }
    ~InBand() { t_inBand = previous_; }
    InBand(const InBand&) = delete;
    InBand& operator=(const InBand&) = delete;

private:
    bool previous_;
};

// How long a worker that has finished its bands, or a caller waiting for the last of them, keeps
// looking for the next event before it sleeps in the kernel. Waking a sleeping thread costs the
// waker a system call and the sleeper its way back onto a core: on a virtual machine about 12-14 us
// and 20-100 us, against 1-3 us for a thread that is still looking. Routines that share out their
// work often come back to back (a frame's histogram, tone table and orientation), so the window
// spans such a gap; it is short because a looking thread keeps its core busy: at most the helpers
// times the window of processor time after each job that no next job follows.
constexpr std::chrono::microseconds kDefaultPollWindow{100};

// Sleeps while *word holds `value` (or until woken for nothing: callers look again), and wakes one
// thread sleeping on `word`. Plain futexes: the pool itself decides when a system call is due.
void sleepWhile(std::atomic<uint32_t>& word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wakeSleeper(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Calls done() until it answers true or `window` has passed, pausing between calls; answers the last
// answer. The window is read again at each look at the clock, so that a shorter one set meanwhile
// holds at once.
template <class Done>
bool pollFor(const std::atomic<int64_t>& windowMicroseconds, const Done& done) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 1;; ++spins) {
        if (done()) {
            return true;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (spins % 16 == 0 && std::chrono::steady_clock::now() - start >=
                                   std::chrono::microseconds(windowMicroseconds.load(std::memory_order_relaxed))) {
            return done();
        }
    }
}

class BandWorkers {
public:
    BandWorkers() : ceiling_(mostWorkers()), limit_(std::min(kDefaultHelpers, ceiling_)) {}

    // Never destroyed (see workers()): threads that outlive main may still be running jobs.
    ~BandWorkers() = delete;

    // The threads a job gets: the caller alone in a child made by fork(), and no more workers than
    // could be started.
    int64_t threads() const {
        if (getpid() != owner_) {
            return 1;
        }
        int64_t helpers = limit_.load(std::memory_order_relaxed);
        if (startFailed_.load(std::memory_order_acquire)) {
            helpers = std::min(helpers, started_.load(std::memory_order_relaxed));
        }
        return helpers + 1;
    }

    void setHelperLimit(int64_t helpers) {
        limit_.store(std::clamp<int64_t>(helpers, 0, ceiling_), std::memory_order_relaxed);
    }

    void setPollWindow(std::chrono::microseconds window) {
        pollWindow_.store(std::max<int64_t>(0, window.count()), std::memory_order_relaxed);
    }

    std::chrono::microseconds pollWindow() const {
        return std::chrono::microseconds(pollWindow_.load(std::memory_order_relaxed));
    }

    int64_t wakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }

    int64_t sleeping() const {
        if (getpid() != owner_) {
            return 0;
        }
        const int64_t used = std::min(limit_.load(std::memory_order_relaxed), started_.load(std::memory_order_relaxed));
        int64_t count = 0;
        for (int64_t i = 0; i < used; ++i) {
            count += (workers_[static_cast<size_t>(i)].post.load(std::memory_order_relaxed) & Worker::kSleeps) != 0;
        }
        return count;
    }

    void run(int64_t bands, const std::function<void(int64_t)>& band) {
        if (t_inBand) {
            runHere(bands, band);
            return;
        }
        InBand here;
        std::unique_lock callerLock(callers_, std::try_to_lock);
        // A child made by fork() has none of the workers.
        if (!callerLock.owns_lock() || bands < 2 || getpid() != owner_) {
            runHere(bands, band);
            return;
        }
        // No more workers posted than there are bands for them: a wake-up costs the waker too.
        const int64_t helpers = std::min(bands - 1, startWorkers(limit_.load(std::memory_order_relaxed)));
        if (helpers == 0) {
            runHere(bands, band);
            return;
        }
        // Never 0, and 30 bits. Should the count come round to a worker's last post, that worker
        // misses this one and the others and the caller take its bands.
        generation_ = generation_ + 1 >= kGenerations ? 1 : generation_ + 1;
        job_ = &band;
        bands_ = bands;
        next_.store(0, std::memory_order_relaxed);
        // Opening the gate publishes the job to every worker that enters it.
        gate_.store(kOpen, std::memory_order_release);
        bool anySleeps = false;
        for (int64_t i = 0; i < helpers; ++i) {
            anySleeps |= workers_[static_cast<size_t>(i)].postJob(generation_);
        }
        // Back-to-back jobs usually find every worker still looking: then no thread scans the
        // others' words, which would cost each a round of cache misses before its first band. A
        // worker reading a stale answer only scans for nothing or leaves the wake-ups to the caller.
        wakesDue_.store(anySleeps, std::memory_order_relaxed);
        if (anySleeps) {
            wakeSleepers(generation_);
        }
        takeBands(band, bands);
        // Every band is taken. Shut the gate so that a worker waking late stays out, then wait for
        // those inside to finish theirs: after that no one touches `band` again.
        const uint32_t gate = gate_.fetch_and(~kOpen, std::memory_order_acq_rel) & ~kOpen;
        if (gate != 0) {
            waitForWorkersInside();
        }
        job_ = nullptr;
    }

private:
    // The gate word: whether the current job takes workers in, whether its caller sleeps until the
    // last is out, and how many are in it. A worker woken for an earlier job that enters finds the
    // current one, whose bands it may take as well.
    static constexpr uint32_t kOpen = uint32_t{1} << 31;
    static constexpr uint32_t kCallerSleeps = uint32_t{1} << 30;
    static constexpr uint32_t kInside = kCallerSleeps - 1;
    static constexpr uint32_t kGenerations = uint32_t{1} << 30;

    // Each worker waits on its own word, so that a wake-up is for the one worker it is meant for.
    // The word holds the generation of the last job posted to it, shifted up by two, whether the
    // worker sleeps in the kernel, and whether a job was posted to it since it went to sleep and no
    // one has woken it yet: only such a worker costs a system call. On a cache line of its own, as
    // the worker reads it while it looks.
    struct alignas(64) Worker {
        static constexpr uint32_t kSleeps = 1;
        static constexpr uint32_t kWakeDue = 2;
        static constexpr uint32_t kMarks = kSleeps | kWakeDue;
        std::atomic<uint32_t> post{0};
        std::thread thread;

        // Posts job `generation`; answers whether the worker sleeps and needs waking.
        bool postJob(uint32_t generation) {
            uint32_t was = post.load(std::memory_order_relaxed);
            while (!post.compare_exchange_weak(was, generation << 2 | ((was & kSleeps) != 0 ? kMarks : 0),
                                               std::memory_order_acq_rel, std::memory_order_relaxed)) {
            }
            return (was & kSleeps) != 0;
        }

        // Wakes the worker if it sleeps with job `generation` posted and no one has woken it yet;
        // answers whether this call did.
        bool wakeFor(uint32_t generation) {
            uint32_t expected = generation << 2 | kMarks;
            if (post.load(std::memory_order_relaxed) != expected ||
                !post.compare_exchange_strong(expected, generation << 2, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
                return false;
            }
            wakeSleeper(post);
            return true;
        }
    };

    // Starts workers up to `wanted`, once each, and answers how many of the first `wanted` run.
    // Called only by the caller that holds the workers; the workers read only the words.
    int64_t startWorkers(int64_t wanted) {
        int64_t started = started_.load(std::memory_order_relaxed);
        while (started < wanted && !startFailed_.load(std::memory_order_relaxed)) {
            Worker* self = &workers_[static_cast<size_t>(started)];
            try {
                self->thread = std::thread([this, self] { work(*self); });
            } catch (...) {
                startFailed_.store(true, std::memory_order_release);  // fewer workers; callers do the rest
                break;
            }
            started_.store(++started, std::memory_order_relaxed);
        }
        return std::min(wanted, started);
    }

    static void runHere(int64_t bands, const std::function<void(int64_t)>& band) {
        for (int64_t b = 0; b < bands; ++b) {
            band(b);
        }
    }

    void takeBands(const std::function<void(int64_t)>& band, int64_t bands) {
        for (int64_t b = next_.fetch_add(1, std::memory_order_relaxed); b < bands;
             b = next_.fetch_add(1, std::memory_order_relaxed)) {
            band(b);
        }
    }

    // Wakes every worker still sleeping with job `generation` posted and not yet woken by another.
    // Every thread that joins a job does this first, the caller included: a worker still looking
    // when the job came joins at once and takes the wake-ups off the caller, and a sleeping one
    // has its wake-up sent as early as any thread can.
    void wakeSleepers(uint32_t generation) {
        const int64_t started = started_.load(std::memory_order_relaxed);
        for (int64_t i = 0; i < started; ++i) {
            if (workers_[static_cast<size_t>(i)].wakeFor(generation)) {
                wakeUps_.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

    // Enters the gate if it is open.
    bool enter() {
        uint32_t gate = gate_.load(std::memory_order_acquire);
        while ((gate & kOpen) != 0) {
            if (gate_.compare_exchange_weak(gate, gate + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                return true;
            }
        }
        return false;
    }

    void leave() {
        const uint32_t was = gate_.fetch_sub(1, std::memory_order_acq_rel);
        if ((was & kInside) == 1 && (was & kCallerSleeps) != 0) {
            wakeSleeper(gate_);  // the caller sleeps until the last one is out of a shut gate
        }
    }

    // The caller's wait for the workers still inside a shut gate: they are finishing a band each,
    // so it looks for a while before it sleeps.
    void waitForWorkersInside() {
        if (pollFor(pollWindow_, [this] { return (gate_.load(std::memory_order_acquire) & kInside) == 0; })) {
            return;
        }
        uint32_t gate = gate_.load(std::memory_order_acquire);
        while ((gate & kInside) != 0) {
            if ((gate & kCallerSleeps) != 0 ||
                gate_.compare_exchange_weak(gate, gate | kCallerSleeps, std::memory_order_acq_rel, std::memory_order_acquire)) {
                sleepWhile(gate_, gate | kCallerSleeps);
                gate = gate_.load(std::memory_order_acquire);
            }
        }
    }

    struct Awaited {
        uint32_t generation;
        bool slept;  // whether the worker slept in the kernel for it
    };

    // Waits for a job after `seen`: looks for the poll window (unless `sleepAtOnce`), then sleeps
    // until woken. Answers the job's generation and whether it slept.
    Awaited awaitJob(Worker& self, uint32_t seen, bool sleepAtOnce) {
        const uint32_t idle = seen << 2;
        uint32_t now = idle;
        if (!sleepAtOnce &&
            pollFor(pollWindow_, [&] { return (now = self.post.load(std::memory_order_acquire)) != idle; })) {
            return {now >> 2, false};
        }
        // Marked as sleeping before it sleeps: a caller posting from now on sees the mark and wakes
        // it, and one that posted already made this exchange fail.
        const uint32_t asleep = idle | Worker::kSleeps;
        if (!self.post.compare_exchange_strong(now, asleep, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return {now >> 2, false};
        }
        while ((now = self.post.load(std::memory_order_acquire)) == asleep) {
            sleepWhile(self.post, asleep);
        }
        // Up without being woken (a signal, say): take the marks away so that no one spends a
        // wake-up on it.
        if ((now & Worker::kMarks) != 0) {
            self.post.compare_exchange_strong(now, now & ~Worker::kMarks, std::memory_order_acq_rel,
                                              std::memory_order_acquire);
        }
        return {now >> 2, true};
    }

    void work(Worker& self) {
        t_inBand = true;
        uint32_t seen = 0;
        bool sleepAtOnce = false;
        for (;;) {
            const Awaited job = awaitJob(self, seen, sleepAtOnce);
            seen = job.generation;
            // Outside the gate, so that a caller whose bands are all done never waits on it.
            if ((gate_.load(std::memory_order_relaxed) & kOpen) != 0 && wakesDue_.load(std::memory_order_relaxed)) {
                wakeSleepers(seen);
            }
            const bool joined = enter();
            if (joined) {
                takeBands(*job_, bands_);
                leave();
            }
            // Woken for a job that was over by the time it came up (a woken thread takes 50-400 us
            // here): no job is near, so looking for one would only spend a window of processor time.
            sleepAtOnce = job.slept && !joined;
        }
    }

    std::mutex callers_;  // one job at a time; other callers work alone
    // The job, written by its caller before the gate opens and read by workers inside it.
    const std::function<void(int64_t)>* job_ = nullptr;
    int64_t bands_ = 0;
    std::atomic<int64_t> next_{0};
    std::atomic<uint32_t> gate_{0};
    std::atomic<bool> wakesDue_{false};  // whether the current job found any worker asleep
    uint32_t generation_ = 0;  // the caller's count of jobs, under callers_
    const pid_t owner_ = getpid();
    const int64_t ceiling_;
    std::atomic<int64_t> limit_;  // workers a job may use
    std::atomic<int64_t> pollWindow_{kDefaultPollWindow.count()};  // microseconds
    std::atomic<int64_t> wakeUps_{0};
    std::atomic<bool> startFailed_{false};
    std::atomic<int64_t> started_{0};  // workers running, the first ones of workers_
    // Fixed in place, so that any worker may read any other's word while the caller starts more.
    std::array<Worker, kMostWorkers> workers_;
};

// Kept to the end of the process and never destroyed: a thread still running a job while the
// process exits (a live view, say) would otherwise meet a destroyed pool, and a child made by
// fork() would wait for its parent's threads. The parked workers end with the process.
BandWorkers& workers() {
    static BandWorkers& instance = *new BandWorkers;
    return instance;
}

}  // namespace

void runBands(int64_t bands, const std::function<void(int64_t)>& band) { workers().run(bands, band); }

int64_t bandThreads() { return workers().threads(); }

void setBandHelpers(int64_t helpers) { workers().setHelperLimit(helpers); }

void setBandPollWindow(std::chrono::microseconds window) { workers().setPollWindow(window); }

std::chrono::microseconds bandPollWindow() { return workers().pollWindow(); }

int64_t bandWakeUps() { return workers().wakeUps(); }

int64_t bandWorkersSleeping() { return workers().sleeping(); }

int64_t bandsFor(int64_t rows, int64_t work, int64_t leastPerBand) {
    if (work < 2 * leastPerBand || rows < 2) {
        return 1;
    }
    const int64_t threads = bandThreads();
    const int64_t bands = std::min({threads * kBandsPerThread, rows, work / leastPerBand});
    // A whole number of bands per thread where there are enough, so that no thread is left with
    // one band more than the others while they wait; fewer bands keep each at least its least.
    return bands < threads ? bands : bands - bands % threads;
}

}  // namespace imaging
