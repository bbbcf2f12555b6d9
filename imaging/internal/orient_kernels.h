#pragma once
// Row kernels of the orientation routines: reversing pixel sequences and swapping rows, with
// vector paths that give the same bytes as moving one pixel at a time.
#include <cstddef>
#include <cstdint>

namespace imaging {

// dst[i] = src[count - 1 - i]; dst and src do not overlap.
void reverseCopy32(uint32_t* dst, const uint32_t* src, size_t count);
void reverseCopy16(uint16_t* dst, const uint16_t* src, size_t count);
void reverseCopy8(uint8_t* dst, const uint8_t* src, size_t count);

// Swaps a[k] with b[count - 1 - k] for k < pairs: with a == b and pairs = count / 2 this reverses
// one sequence in place; with two rows and pairs = count it exchanges them reversed. Pixels of
// 1, 4, 3 (bytes) and 6 (three 16-bit words) bytes.
void swapReversed8(uint8_t* a, uint8_t* b, size_t count, size_t pairs);
void swapReversed32(uint32_t* a, uint32_t* b, size_t count, size_t pairs);
void swapReversed24(uint8_t* a, uint8_t* b, size_t count, size_t pairs);
void swapReversed48(uint16_t* a, uint16_t* b, size_t count, size_t pairs);

// Exchanges n bytes of two regions that do not overlap.
void swapBytes(uint8_t* a, uint8_t* b, size_t n);

}  // namespace imaging
