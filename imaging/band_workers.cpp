#include "imaging/internal/band_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace imaging {
namespace {

// Three workers besides the caller: enough for a frame, few on a shared machine.
constexpr unsigned kMostWorkers = 3;
constexpr int64_t kBandsPerThread = 4;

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
    BandWorkers() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned wanted = std::min(kMostWorkers, cores - 1);
        for (unsigned i = 0; i < wanted; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (...) {
                break;  // fewer workers; the callers do the rest
            }
        }
    }

    // Workers are parked or finishing a bounded band when the process ends.
    ~BandWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) {
            t.join();
        }
    }

    int64_t threads() const { return static_cast<int64_t>(threads_.size()) + 1; }

    void run(int64_t bands, const std::function<void(int64_t)>& band) {
        if (t_inBand) {
            runHere(bands, band);
            return;
        }
        InBand here;
        std::unique_lock callerLock(callers_, std::try_to_lock);
        // A child made by fork() has none of the workers.
        if (!callerLock.owns_lock() || threads_.empty() || bands < 2 || getpid() != owner_) {
            runHere(bands, band);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            job_ = &band;
            bands_ = bands;
            next_.store(0);
            finished_ = 0;
            ++generation_;
        }
        // No more workers woken than there are bands for them: a wake-up costs the waker too.
        const int64_t helpers = std::min<int64_t>(bands - 1, static_cast<int64_t>(threads_.size()));
        if (helpers == static_cast<int64_t>(threads_.size())) {
            wake_.notify_all();
        } else {
            for (int64_t i = 0; i < helpers; ++i) {
                wake_.notify_one();
            }
        }
        const int64_t mine = takeBands(band, bands);
        std::unique_lock lock(mutex_);
        finished_ += mine;
        // Every band done and every worker out of this job before the next can be posted.
        done_.wait(lock, [&] { return finished_ == bands_ && active_ == 0; });
        job_ = nullptr;
    }

private:
    static void runHere(int64_t bands, const std::function<void(int64_t)>& band) {
        for (int64_t b = 0; b < bands; ++b) {
            band(b);
        }
    }

    int64_t takeBands(const std::function<void(int64_t)>& band, int64_t bands) {
        int64_t count = 0;
        for (int64_t b = next_.fetch_add(1); b < bands; b = next_.fetch_add(1)) {
            band(b);
            ++count;
        }
        return count;
    }

    void work() {
        t_inBand = true;
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && job_ != nullptr); });
            if (stopping_) {
                return;
            }
            seen = generation_;
            const auto* job = job_;
            const int64_t bands = bands_;
            ++active_;
            lock.unlock();
            const int64_t count = takeBands(*job, bands);
            lock.lock();
            finished_ += count;
            --active_;
            if (finished_ == bands_ && active_ == 0) {
                done_.notify_one();
            }
        }
    }

    std::mutex callers_;  // one job at a time; other callers work alone
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int64_t)>* job_ = nullptr;
    int64_t bands_ = 0;
    std::atomic<int64_t> next_{0};
    int64_t finished_ = 0;
    int64_t active_ = 0;  // workers inside the current job
    uint64_t generation_ = 0;
    const pid_t owner_ = getpid();
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

BandWorkers& workers() {
    static BandWorkers instance;
    return instance;
}

}  // namespace

void runBands(int64_t bands, const std::function<void(int64_t)>& band) { workers().run(bands, band); }

int64_t bandThreads() { return workers().threads(); }

int64_t bandsFor(int64_t rows, int64_t work, int64_t leastPerBand) {
    if (work < 2 * leastPerBand || rows < 2) {
        return 1;
    }
    return std::min({bandThreads() * kBandsPerThread, rows, work / leastPerBand});
}

}  // namespace imaging
