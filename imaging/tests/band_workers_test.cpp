// The band workers: every band of every job done exactly once and none after its job returned,
// whatever the pool size, from several callers at once, and in a child made by fork().
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/internal/band_workers.h"
#include "platform/tests/support/child_process.h"

namespace {

// Sets the pool size for one test and puts the one before back.
class Helpers {
public:
    explicit Helpers(int64_t helpers) : before_(imaging::bandThreads() - 1) { imaging::setBandHelpers(helpers); }
    ~Helpers() { imaging::setBandHelpers(before_); }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

private:
    int64_t before_;
};

// One job's count of calls per band, kept after the job returned so that a late call shows.
struct Job {
    explicit Job(int64_t bands) : counts(static_cast<size_t>(bands)) {}
    std::vector<std::atomic<int>> counts;

    void run() {
        imaging::runBands(static_cast<int64_t>(counts.size()),
                          [this](int64_t b) { counts[static_cast<size_t>(b)].fetch_add(1, std::memory_order_relaxed); });
    }
    bool eachOnce() const {
        return std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.load() == 1; });
    }
};

// Many jobs one after another, of band counts around the pool's size: workers woken for one job
// meet the next, and jobs with fewer bands than workers leave some parked.
std::vector<std::unique_ptr<Job>> runJobs(int rounds) {
    std::vector<std::unique_ptr<Job>> jobs;
    for (int round = 0; round < rounds; ++round) {
        for (const int64_t bands : {2, 3, 7, 16, 61}) {
            jobs.push_back(std::make_unique<Job>(bands));
            jobs.back()->run();
        }
    }
    return jobs;
}

int64_t processors() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

TEST(BandWorkers, EveryBandOfEveryJobRunsOnceWhateverThePoolSize) {
    for (const int64_t helpers : {int64_t{0}, int64_t{1}, int64_t{3}, processors() - 1}) {
        SCOPED_TRACE(testing::Message() << helpers << " helpers");
        const Helpers pool(helpers);
        const auto jobs = runJobs(100);
        // Checked once all jobs are done, so that a band called after its job returned counts.
        for (size_t j = 0; j < jobs.size(); ++j) {
            ASSERT_TRUE(jobs[j]->eachOnce()) << "job " << j << " of " << jobs[j]->counts.size() << " bands";
        }
    }
}

TEST(BandWorkers, PoolSizeStaysWithinTheProcessors) {
    struct Case {
        int64_t asked, threads;
    };
    const int64_t most = std::min<int64_t>(processors(), 16);
    const Case cases[] = {{-5, 1}, {0, 1}, {1, std::min<int64_t>(2, most)}, {1000, most}};
    for (const Case& c : cases) {
        const Helpers pool(c.asked);
        EXPECT_EQ(c.threads, imaging::bandThreads()) << c.asked << " asked";
    }
}

TEST(BandWorkers, CallersAtOnceWithTheLargestPoolEachGetTheirBandsOnce) {
    const Helpers pool(processors() - 1);
    std::vector<std::vector<std::unique_ptr<Job>>> results(4);
    std::vector<std::thread> callers;
    for (auto& r : results) {
        callers.emplace_back([&r] { r = runJobs(40); });
    }
    for (auto& c : callers) {
        c.join();
    }
    for (const auto& jobs : results) {
        for (const auto& job : jobs) {
            ASSERT_TRUE(job->eachOnce());
        }
    }
}

TEST(BandWorkers, AForkedChildDoesItsBandsItself) {
    const Helpers pool(std::min<int64_t>(3, processors() - 1));
    Job started(16);
    started.run();  // the parent's workers are up
    ASSERT_TRUE(started.eachOnce());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const auto jobs = runJobs(5);
        _exit(std::all_of(jobs.begin(), jobs.end(), [](const auto& j) { return j->eachOnce(); }) ? 0 : 1);
    }
    // The child has none of the parent's threads: a wait for them would never end.
    auto child = testenv::ChildProcess::adopt(pid);
    const auto code = child->wait(10000);
    ASSERT_TRUE(code.has_value()) << "the child still waits after 10 s";
    EXPECT_EQ(0, *code);
}
