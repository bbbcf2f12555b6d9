#pragma once
// Function-enable tables: one row per operation, one column per state; 1 allows the operation in
// that state, 0 refuses it. Rows and states outside the table refuse.
#include <cstddef>
#include <cstdint>

template <typename Entry, size_t Rows, size_t States>
int32_t EnableEntry(const Entry (&table)[Rows][States], int32_t row, int32_t state) {
    if (row < 0 || state < 0 || static_cast<size_t>(row) >= Rows || static_cast<size_t>(state) >= States) return 0;
    return static_cast<int32_t>(table[row][state]);
}
