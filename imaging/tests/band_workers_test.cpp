// The band workers: every band of every job done exactly once and none after its job returned,
// whatever the pool size and however long workers look for the next job before they sleep, from
// several callers at once, and in a child made by fork(); every worker of a job joins it whether it
// slept or was still looking, and only sleeping ones cost a wake-up.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/cpu/band_workers.h"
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

// Sets how long workers look for their next job for one test and puts the one before back.
class PollWindow {
public:
    explicit PollWindow(std::chrono::microseconds window) : before_(imaging::bandPollWindow()) {
        imaging::setBandPollWindow(window);
    }
    ~PollWindow() { imaging::setBandPollWindow(before_); }
    PollWindow(const PollWindow&) = delete;
    PollWindow& operator=(const PollWindow&) = delete;

private:
    std::chrono::microseconds before_;
};

// Windows in which workers sleep at once after a job, look for the pool's own time, and never
// sleep while a test runs.
constexpr std::chrono::microseconds kSleepAtOnce{0};
constexpr std::chrono::microseconds kNeverSleep = std::chrono::hours(1);

// One job's count of calls per band and of calls made after runBands returned. The job's function
// lives as long as the Job, so that a late call lands here and shows.
struct Job {
    explicit Job(int64_t bands) : counts(static_cast<size_t>(bands)) {}
    std::vector<std::atomic<int>> counts;
    std::atomic<bool> returned{false};
    std::atomic<int> late{0};
    const std::function<void(int64_t)> band = [this](int64_t b) {
        if (returned.load(std::memory_order_acquire)) {
            late.fetch_add(1, std::memory_order_relaxed);
        }
        counts[static_cast<size_t>(b)].fetch_add(1, std::memory_order_relaxed);
    };

    void run() {
        imaging::runBands(static_cast<int64_t>(counts.size()), band);
        returned.store(true, std::memory_order_release);
    }
    bool eachOnce() const {
        return late.load() == 0 &&
               std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.load() == 1; });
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

bool allDoneOnce(const std::vector<std::unique_ptr<Job>>& jobs) {
    return std::all_of(jobs.begin(), jobs.end(), [](const auto& j) { return j->eachOnce(); });
}

cpu_set_t allowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        CPU_SET(0, &allowed);
    }
    return allowed;
}

int64_t processors() {
    const cpu_set_t allowed = allowedCores();
    return CPU_COUNT(&allowed);
}

// Runs this test program again with only RunsTheChildCaseItIsGiven, which does `childCase`, and
// answers its exit code; nothing if it has not ended within 10 s.
std::optional<int> runChildCase(const std::string& childCase, std::vector<std::string> environment = {}) {
    testenv::ChildProcess::Options options;
    options.environment = std::move(environment);
    options.environment.push_back("ZEPH_BAND_CHILD=" + childCase);
    auto child = testenv::ChildProcess::start("imaging_tests", {"--gtest_filter=BandWorkers.RunsTheChildCaseItIsGiven"},
                                              options);
    if (child == nullptr) {
        ADD_FAILURE() << "imaging_tests could not be started";
        return std::nullopt;
    }
    return child->wait(10000);
}

}  // namespace

TEST(BandWorkers, EveryBandOfEveryJobRunsOnceWhateverThePoolSize) {
    for (const auto window : {kSleepAtOnce, imaging::bandPollWindow(), kNeverSleep}) {
        const PollWindow polling(window);
        for (const int64_t helpers : {int64_t{0}, int64_t{1}, int64_t{3}, processors() - 1}) {
            SCOPED_TRACE(testing::Message() << helpers << " helpers, looking " << window.count() << " us");
            const Helpers pool(helpers);
            const auto jobs = runJobs(100);
            // Checked once all jobs are done, so that a band called after its job returned counts.
            for (size_t j = 0; j < jobs.size(); ++j) {
                ASSERT_TRUE(jobs[j]->eachOnce()) << "job " << j << " of " << jobs[j]->counts.size() << " bands";
            }
        }
    }
}

// A job of one band per thread whose bands each wait, within a bound, until every thread of the
// job is in one: it completes only if every worker posted joined it. Answers whether they all did.
bool everyThreadJoins(int64_t threads) {
    std::mutex m;
    std::condition_variable arrived;
    std::set<std::thread::id> in;
    bool all = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    imaging::runBands(threads, [&](int64_t) {
        std::unique_lock lock(m);
        in.insert(std::this_thread::get_id());
        arrived.notify_all();
        if (!arrived.wait_until(lock, until, [&] { return static_cast<int64_t>(in.size()) == threads; })) {
            all = false;
        }
    });
    return all && static_cast<int64_t>(in.size()) == threads;
}

// Waits, within a bound, until `count` workers sleep; answers whether they do.
bool waitUntilSleeping(int64_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (imaging::bandWorkersSleeping() < count) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(BandWorkers, SleepingWorkersAreWokenOnceEachAndLookingOnesJoinWithoutAWakeUp) {
    const int64_t helpers = std::min<int64_t>(7, processors() - 1);
    if (helpers < 1) {
        GTEST_SKIP() << "needs two processors for a worker";
    }
    const Helpers pool(helpers);
    {
        // Each job finds every worker asleep: each joins, woken at most once (one marked asleep
        // but not yet in the kernel may catch its post itself).
        const PollWindow polling(kSleepAtOnce);
        ASSERT_TRUE(everyThreadJoins(helpers + 1));  // the workers are up
        const int64_t first = imaging::bandWakeUps();
        for (int round = 0; round < 20; ++round) {
            ASSERT_TRUE(waitUntilSleeping(helpers)) << "round " << round;
            const int64_t before = imaging::bandWakeUps();
            ASSERT_TRUE(everyThreadJoins(helpers + 1)) << "round " << round;
            EXPECT_LE(imaging::bandWakeUps() - before, helpers) << "round " << round;
        }
        // Most of them are woken by a wake-up: only a worker caught between its mark and the
        // kernel sees its post without one.
        EXPECT_GE(imaging::bandWakeUps() - first, 20 * helpers / 2);
    }
    {
        // Workers that never stop looking take every job without a wake-up.
        const PollWindow polling(kNeverSleep);
        ASSERT_TRUE(everyThreadJoins(helpers + 1));  // wakes any still asleep from before
        const int64_t before = imaging::bandWakeUps();
        for (int round = 0; round < 20; ++round) {
            ASSERT_TRUE(everyThreadJoins(helpers + 1)) << "round " << round;
        }
        EXPECT_EQ(before, imaging::bandWakeUps());
        EXPECT_EQ(0, imaging::bandWorkersSleeping());
    }
    // A shorter window holds at once for workers looking in a longer one: they go to sleep.
    EXPECT_TRUE(waitUntilSleeping(helpers));
}

// The caller's own sleep: its band done, it finds a worker still in a band, looks for no time and
// sleeps until the worker leaving wakes it. A lost wake-up there hangs the caller, so the job runs
// on another thread and is given a bound.
TEST(BandWorkers, ACallerSleepingForItsLastWorkerIsWokenWhenItLeaves) {
    if (processors() < 2) {
        GTEST_SKIP() << "needs two processors for a worker";
    }
    const Helpers pool(1);
    const PollWindow polling(kSleepAtOnce);
    auto counts = std::make_shared<std::array<std::atomic<int>, 2>>();
    auto job = std::async(std::launch::async, [counts] {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> workerIn{false};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        imaging::runBands(2, [&](int64_t b) {
            if (std::this_thread::get_id() == caller) {
                // Holds its band until the worker has the other, so that the caller waits for it.
                while (!workerIn.load() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::yield();
                }
            } else {
                workerIn.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // long enough for the caller to sleep
            }
            (*counts)[static_cast<size_t>(b)].fetch_add(1);
        });
    });
    if (job.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Left running: waiting for it in the future's destructor would hang this program.
        new std::future<void>(std::move(job));
        FAIL() << "the caller was not woken when its last worker left";
    }
    EXPECT_EQ(1, (*counts)[0].load());
    EXPECT_EQ(1, (*counts)[1].load());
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

TEST(BandWorkers, BandsAreAWholeNumberPerThreadAndNeverUnderTheirLeast) {
    if (processors() < 4) {
        GTEST_SKIP() << "needs four processors for a pool of four threads";
    }
    const Helpers pool(3);
    ASSERT_EQ(4, imaging::bandThreads());
    struct Case {
        int64_t rows, work, bands;
    };
    constexpr int64_t kLeast = 100;
    const Case cases[] = {
        {100, 199, 1},      // under two bands' worth
        {100, 300, 3},      // fewer bands than threads: as many as the work allows
        {100, 599, 4},      // five bands' worth: one per thread, none under its least
        {100, 100000, 16},  // four per thread
        {7, 100000, 4},     // seven rows: one per thread
        {1, 100000, 1},     // one row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bands, imaging::bandsFor(c.rows, c.work, kLeast)) << c.rows << " rows, " << c.work << " pixels";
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
        // Bands are cut for the one thread there is.
        const bool alone = imaging::bandThreads() == 1;
        _exit(alone && allDoneOnce(runJobs(5)) ? 0 : 1);
    }
    // The child has none of the parent's threads: a wait for them would never end.
    auto child = testenv::ChildProcess::adopt(pid);
    const auto code = child->wait(10000);
    ASSERT_TRUE(code.has_value()) << "the child still waits after 10 s";
    EXPECT_EQ(0, *code);
}

// The child cases of the tests below, run in a process of their own so that the pool starts there
// as they need it and the process can end as they say. Does nothing in a plain run.
TEST(BandWorkers, RunsTheChildCaseItIsGiven) {
    const char* given = std::getenv("ZEPH_BAND_CHILD");
    const std::string childCase = given != nullptr ? given : "";
    if (childCase == "exit") {
        // Another thread runs jobs on the workers while this one ends the process.
        std::promise<void> firstDone;
        std::thread([&firstDone] {
            for (bool first = true;; first = false) {
                if (!allDoneOnce(runJobs(1))) {
                    _exit(3);
                }
                if (first) {
                    firstDone.set_value();
                }
            }
        }).detach();
        firstDone.get_future().wait();
        std::exit(0);
    } else if (childCase == "fork-exit") {
        imaging::setBandHelpers(std::min<int64_t>(3, processors() - 1));
        Job started(16);
        started.run();
        ASSERT_TRUE(started.eachOnce());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::exit(allDoneOnce(runJobs(5)) ? 0 : 1);  // with everything exit() does at the end
        }
        // Within the bound the test waits for this process.
        auto child = testenv::ChildProcess::adopt(pid);
        EXPECT_EQ(std::optional<int>(0), child->wait(5000));
    } else if (childCase == "two-cores") {
        // Confined before the pool starts, as by the process's owner.
        const cpu_set_t allowed = allowedCores();
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &two);
            }
        }
        ASSERT_EQ(0, sched_setaffinity(0, sizeof two, &two));
        imaging::setBandHelpers(1000);
        EXPECT_EQ(2, imaging::bandThreads());
        EXPECT_TRUE(allDoneOnce(runJobs(5)));
    }
}

TEST(BandWorkers, ExitEndsTheProcessWhileAnotherThreadRunsJobs) {
    // The race between the end of the process and a running job is short: several tries.
    for (int attempt = 0; attempt < 10; ++attempt) {
        ASSERT_EQ(std::optional<int>(0), runChildCase("exit")) << "attempt " << attempt;
    }
}

TEST(BandWorkers, AForkedChildExitsWithoutWaitingForItsParentsWorkers) {
    // The leak check at exit would wait for an allocator lock the fork copied from another thread.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0";
    EXPECT_EQ(std::optional<int>(0), runChildCase("fork-exit", {noLeakCheck}));
}

TEST(BandWorkers, APoolConfinedToTwoCoresTakesOneHelper) {
    if (processors() < 3) {
        GTEST_SKIP() << "needs more than two processors to tell";
    }
    EXPECT_EQ(std::optional<int>(0), runChildCase("two-cores"));
}
