#pragma once
// The tone tables' scalar loops, used at every level without a vector kernel for the layout.
#include <cstddef>
#include <cstdint>

#include "imaging/internal/tone_kernels.h"

namespace imaging {

// 16-bit pixels through a table of 4096 entries already masked to twelve bits and shifted up by
// four: v becomes shifted[v >> 4] | (v & 0xF). Frames of kFullTableLeast pixels or more take
// mono16Full with the whole-value table instead (the caller chooses, once a frame).
void mono16Plain(uint16_t* pixels, size_t count, const uint16_t* shifted);

// Runs of at least this many 16-bit pixels look each pixel up whole in a table of every 16-bit
// value's result, made from the twelve-bit table (and kept while it stays the same): as many
// pixels as the table has entries pay for making it.
constexpr size_t kFullTableLeast = 65536;

// The table of every 16-bit value's result for the shifted twelve-bit table, kept by the calling
// thread and made again only when that table changes; null when there is no memory for it. A frame
// shared out in bands has it made once, by its caller, for every band: made on each thread, it
// would cost each about as much as its band.
const uint16_t* mono16FullTable(const uint16_t* shifted);

// 16-bit pixels through a table from mono16FullTable.
void mono16Full(uint16_t* pixels, size_t count, const uint16_t* full);

// The least pixels of a band when a frame is shared out to the band workers, from each loop's cost
// per pixel: handing a band over must cost less than it saves. A 16-bit band of 64K pixels looks
// each pixel up whole in its caller's table and takes some 30-40 us on one thread, against 1-3 us
// for a worker still looking for its next job to take it: a 1360 x 1024 frame gets two bands per
// thread instead of one band for each of five threads. The packed 10-bit and the plain or AVX2
// colour loops cost more a pixel, and took their frames in some 0.85-0.95 of the time with bands
// of 64K pixels than with 128K, after an idle pause as well as back to back.
constexpr int64_t kMono16LeastPerBand = 64 * 1024;
constexpr int64_t kPacked30LeastPerBand = 64 * 1024;
constexpr int64_t kRgb32LeastPerBand = 64 * 1024;

void packed30Plain(uint32_t* pixels, size_t count, const Packed30Fields& fields);

// Frames of at least this many pixels look blue and green up together in one table of 64K pairs
// (two look-ups a pixel instead of three); smaller ones would spend more on making the table.
constexpr size_t kPairTableLeast = 32768;

void rgb32Plain(uint32_t* pixels, size_t count, const uint8_t* lutR, const uint8_t* lutG, const uint8_t* lutB);

}  // namespace imaging
