#pragma once
// Copies with stores that bypass the processor's caches, as a bus master writes memory.
//
// For large blocks that the copying thread will not read again: the destination's lines are not
// read in before they are written, and the caches keep what the threads work on. A store fence
// (storesDone) must follow before the bytes are handed to another thread.
#include <cstddef>
#include <cstdint>

namespace platform {

void copyPastCaches(uint8_t* to, const uint8_t* from, size_t bytes);
void storesDone();

// From how many bytes a block is large enough for copyPastCaches to pay: a quarter of the
// processor's largest cache, within 4 MB and 64 MB (8 MB when the cache size is unknown). Below
// it the block fits beside what the threads work on, and a plain copy is faster.
uint64_t copyPastCachesFromBytes();
inline bool copyPastCachesPays(size_t bytes) { return bytes >= copyPastCachesFromBytes(); }

}  // namespace platform
