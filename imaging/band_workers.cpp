#include "imaging/internal/band_workers.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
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
        // No more workers woken than there are bands for them: a wake-up costs the waker too.
        const int64_t helpers = std::min(bands - 1, startWorkers(limit_.load(std::memory_order_relaxed)));
        if (helpers == 0) {
            runHere(bands, band);
            return;
        }
        // Never 0. Should the count come round to a worker's last post, that worker misses this one
        // and the others and the caller take its bands.
        generation_ = generation_ + 1 == 0 ? 1 : generation_ + 1;
        job_ = &band;
        bands_ = bands;
        next_.store(0, std::memory_order_relaxed);
        // Opening the gate publishes the job to every worker that enters it.
        gate_.store(kOpen, std::memory_order_release);
        for (int64_t i = 0; i < helpers; ++i) {
            workers_[static_cast<size_t>(i)]->post.store(generation_, std::memory_order_release);
            workers_[static_cast<size_t>(i)]->post.notify_one();
        }
        takeBands(band, bands);
        // Every band is taken. Shut the gate so that a worker waking late stays out, then wait for
        // those inside to finish theirs: after that no one touches `band` again.
        uint32_t gate = gate_.fetch_and(~kOpen, std::memory_order_acq_rel) & ~kOpen;
        while (gate != 0) {
            gate_.wait(gate, std::memory_order_acquire);
            gate = gate_.load(std::memory_order_acquire);
        }
        job_ = nullptr;
    }

private:
    // The gate word: whether the current job takes workers in, and how many are in it. A worker
    // woken for an earlier job that enters finds the current one, whose bands it may take as well.
    static constexpr uint32_t kOpen = uint32_t{1} << 31;

    // Each worker waits on its own word, so that a post wakes the one worker it is for.
    struct Worker {
        std::atomic<uint32_t> post{0};  // the generation of the job it is woken for
        std::thread thread;
    };

    // Starts workers up to `wanted`, once each, and answers how many of the first `wanted` run.
    // Called only by the caller that holds the workers, so workers_ grows under callers_; the
    // workers read only their own entry.
    int64_t startWorkers(int64_t wanted) {
        while (static_cast<int64_t>(workers_.size()) < wanted && !startFailed_.load(std::memory_order_relaxed)) {
            // The entry is in place before its thread starts: a running thread's handle is never
            // dropped, which would end the process.
            try {
                workers_.push_back(std::make_unique<Worker>());
            } catch (...) {
                startFailed_.store(true, std::memory_order_release);  // fewer workers; callers do the rest
                break;
            }
            Worker* self = workers_.back().get();
            try {
                self->thread = std::thread([this, self] { work(*self); });
            } catch (...) {
                workers_.pop_back();
                startFailed_.store(true, std::memory_order_release);
                break;
            }
            started_.store(static_cast<int64_t>(workers_.size()), std::memory_order_relaxed);
        }
        return std::min(wanted, static_cast<int64_t>(workers_.size()));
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
        if (gate_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            gate_.notify_one();  // the caller waits for the last one out of a shut gate
        }
    }

    void work(Worker& self) {
        t_inBand = true;
        uint32_t seen = 0;
        for (;;) {
            self.post.wait(seen, std::memory_order_acquire);
            const uint32_t generation = self.post.load(std::memory_order_acquire);
            seen = generation;
            if (enter()) {
                takeBands(*job_, bands_);
                leave();
            }
        }
    }

    std::mutex callers_;  // one job at a time; other callers work alone
    // The job, written by its caller before the gate opens and read by workers inside it.
    const std::function<void(int64_t)>* job_ = nullptr;
    int64_t bands_ = 0;
    std::atomic<int64_t> next_{0};
    std::atomic<uint32_t> gate_{0};
    uint32_t generation_ = 0;  // the caller's count of jobs, under callers_
    const pid_t owner_ = getpid();
    const int64_t ceiling_;
    std::atomic<int64_t> limit_;  // workers a job may use
    std::atomic<bool> startFailed_{false};
    std::atomic<int64_t> started_{0};  // workers running, for threads() once a start has failed
    std::vector<std::unique_ptr<Worker>> workers_;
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
