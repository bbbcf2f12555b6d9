#pragma once
// The processor's small lookup tables: pairs of key and value, closed by the key 4.
#include <cstdint>
#include <span>

struct KeyValue {
    int32_t key;
    int32_t value;
};

inline constexpr int32_t kKeyTableEnd = 4;

// The value of `key`; false when the table does not hold it before its closing row.
inline bool FindKey(std::span<const KeyValue> table, int32_t key, int32_t* value) {
    for (const KeyValue& row : table) {
        if (row.key == kKeyTableEnd) break;
        if (row.key == key) {
            *value = row.value;
            return true;
        }
    }
    return false;
}
