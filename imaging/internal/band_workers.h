#pragma once
// A few threads, started once and kept for the life of the process, that share out bands of one
// routine's work with the calling thread. Starting threads per call costs more than a frame's
// histogram on some systems; waking parked ones costs little.
#include <cstdint>
#include <functional>

namespace imaging {

// Calls band(b) once for each b in [0, bands), on the calling thread and on the workers, and
// returns when all have returned. The calling thread takes bands too, so the work is done even
// when no worker is free: while another caller holds the workers, or when none could be started.
// `band` must not throw.
void runBands(int64_t bands, const std::function<void(int64_t)>& band);

// How many threads can work on bands at once, the caller included.
int64_t bandThreads();

}  // namespace imaging
