#pragma once
// The movie description records that travel in the shared block, with their 32-bit layout.
#include <cstddef>
#include <cstdint>

namespace transfer {

#pragma pack(push, 1)

// The frame rectangle of the stream information: four 32-bit values, unlike the 16-bit one of the
// stream header stored in AVI files.
struct StreamInfoRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Stream information of a movie that the reader writes frame by frame (ANSI name).
struct AVISTREAMINFOA {
    uint32_t type;
    uint32_t handler;
    uint32_t flags;
    uint32_t caps;
    uint16_t priority;
    uint16_t language;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t initialFrames;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
    StreamInfoRect frame;
    uint32_t editCount;
    uint32_t formatChangeCount;
    char name[64];
};

// Compression options of that movie. The two address slots held pointers to format and
// parameter blocks in the writing process; an address means nothing in another process, so the
// slots and their sizes always travel as zero and only the scalar settings are carried.
struct AVICOMPRESSOPTIONS {
    uint32_t type;
    uint32_t handler;
    uint32_t keyFrameEvery;
    uint32_t quality;
    uint32_t bytesPerSecond;
    uint32_t flags;
    uint32_t formatAddress;       // always 0
    uint32_t formatSize;          // always 0
    uint32_t parametersAddress;   // always 0
    uint32_t parametersSize;      // always 0
    uint32_t interleaveEvery;
};

#pragma pack(pop)

static_assert(sizeof(StreamInfoRect) == 16);
static_assert(sizeof(AVISTREAMINFOA) == 140);
static_assert(offsetof(AVISTREAMINFOA, priority) == 16);
static_assert(offsetof(AVISTREAMINFOA, scale) == 20);
static_assert(offsetof(AVISTREAMINFOA, frame) == 52);
static_assert(offsetof(AVISTREAMINFOA, name) == 76);
static_assert(sizeof(AVICOMPRESSOPTIONS) == 44);
static_assert(offsetof(AVICOMPRESSOPTIONS, formatAddress) == 24);
static_assert(offsetof(AVICOMPRESSOPTIONS, parametersAddress) == 32);
static_assert(offsetof(AVICOMPRESSOPTIONS, interleaveEvery) == 40);

}  // namespace transfer
