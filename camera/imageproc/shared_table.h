#pragma once
// Tables that one thread rewrites while another reads single entries from them. The writer
// stores each entry atomically and readers load each entry atomically, so a reader sees every
// entry either before or after an update, never a torn one. The writer's own thread reads the
// tables plainly.
#include <atomic>
#include <cstddef>

template <typename T>
void PublishSharedEntries(T* destination, const T* source, size_t count) {
    for (size_t i = 0; i < count; ++i) std::atomic_ref<T>(destination[i]).store(source[i], std::memory_order_relaxed);
}

template <typename T>
T ReadSharedEntry(const T* table, size_t index) {
    // The tables are never const objects; only the reader's view is.
    return std::atomic_ref<T>(const_cast<T&>(table[index])).load(std::memory_order_relaxed);
}
