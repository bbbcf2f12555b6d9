#pragma once
// The constant rows behind the shutter-speed tables.
#include <cstdint>
#include <span>

// A stored time numerator / denominator in seconds, not necessarily in lowest terms.
struct KelomoTimeRow {
    uint32_t numerator;
    uint32_t denominator;
};

// Reference, firmware and application forms, and the times of compensation steps -6 to +6.
struct VornTimeRow {
    uint32_t reference;
    uint32_t fwNumerator;
    uint32_t fwDenominator;
    uint32_t appNumerator;
    uint32_t appDenominator;
    uint32_t steps[13][2];
};
static_assert(sizeof(VornTimeRow) == 31 * 4);

std::span<const KelomoTimeRow> KelomoTimeTable();  // 711 rows
std::span<const VornTimeRow> VornTimeTable();      // 401 rows
