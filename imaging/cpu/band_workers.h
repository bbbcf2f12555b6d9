#pragma once
// A few threads, started when first needed and kept for the life of the process, that share out
// bands of one routine's work with the calling thread. Starting threads per call costs more than a
// frame's histogram on some systems. A worker that has just finished a job looks for the next one
// for a short while before it sleeps, so that back-to-back jobs start on all threads within a few
// microseconds; only sleeping workers cost a wake-up, and every thread that joins a job sends the
// ones still due, so that workers still looking take them off the caller.
#include <chrono>
#include <cstdint>
#include <functional>

namespace imaging {

// Calls band(b) once for each b in [0, bands), on the calling thread and on the workers, and
// returns when all have returned. The calling thread takes bands too, so the work is done even
// when no worker is free: while another caller holds the workers, when called from inside a band,
// or when none could be started. `band` must not throw.
void runBands(int64_t bands, const std::function<void(int64_t)>& band);

// How many threads can work on bands at once, the caller included: the caller alone in a child made
// by fork().
int64_t bandThreads();

// Sets how many workers a job may use besides its caller, at most one fewer than the processors
// (and never more than a fixed few): for comparing pool sizes. Workers are started when first
// needed and kept; a job already running keeps the workers it was given.
void setBandHelpers(int64_t helpers);

// How long a worker goes on looking for the next job after its last before it sleeps (and a caller
// for its last workers to finish): for comparing the trade of processor time for start-up time.
void setBandPollWindow(std::chrono::microseconds window);
std::chrono::microseconds bandPollWindow();

// How many times a sleeping worker has been woken for a job since the process started: a worker
// still looking when its next job comes costs no wake-up.
int64_t bandWakeUps();

// How many of the workers a job may use sleep in the kernel now (none in a child made by fork()).
int64_t bandWorkersSleeping();

// The least work of a band, in pixels or samples, for a routine whose cost per pixel is about a
// histogram's: below it, handing a band over costs more than it saves.
constexpr int64_t kLeastPerBand = 64 * 1024;

// How many bands of whole rows to cut `rows` rows holding `work` pixels into: 1 when the work is
// under two bands' worth of `leastPerBand`, else several per thread (the same number for each where
// the rows and the work allow), taken as each thread comes free, so that a thread that wakes late
// or runs slowly holds up no one. No band is less than `leastPerBand`.
int64_t bandsFor(int64_t rows, int64_t work, int64_t leastPerBand = kLeastPerBand);

// Calls work(band, firstRow, endRow) over `bands` bands of rows that together cover [0, rows)
// once each, side by side on the band workers. Every band is done once, and done on the calling
// thread in one pass when no band job can be set up, so that routines working in place change
// each row exactly once.
template <class Work>
void forRowBands(int64_t rows, int64_t bands, const Work& work) {
    if (bands < 2) {
        work(int64_t{0}, int64_t{0}, rows);
        return;
    }
    struct Split {
        int64_t rows, bands;
        const Work* work;
    } split{rows, bands, &work};
    std::function<void(int64_t)> band;
    try {
        // One pointer captured: small enough to be held without allocating.
        band = [s = &split](int64_t b) { (*s->work)(b, s->rows * b / s->bands, s->rows * (b + 1) / s->bands); };
    } catch (...) {
        // Nothing done yet.
        for (int64_t b = 0; b < bands; ++b) {
            work(b, rows * b / bands, rows * (b + 1) / bands);
        }
        return;
    }
    runBands(bands, band);
}

}  // namespace imaging
