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

}  // namespace platform
