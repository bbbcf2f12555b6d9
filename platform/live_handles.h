#pragma once
// The handles a C interface has given out and not yet taken back, each with what it stands for.
// A handle that is not here (null, foreign, or already released) is refused by the interface and
// never dereferenced. Each library keeps its own table.
#include <cstddef>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

namespace platform {

template <class Value>
class LiveHandles {
public:
    // False when there is no memory for it (the handle is then not live).
    bool Add(const void* handle, Value value) {
        std::lock_guard lock(m_mutex);
        try {
            m_handles.insert_or_assign(handle, std::move(value));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // What a live handle stands for; nothing for a null or unknown one.
    std::optional<Value> Find(const void* handle) const {
        if (!handle) return std::nullopt;
        std::lock_guard lock(m_mutex);
        const auto it = m_handles.find(handle);
        if (it == m_handles.end()) return std::nullopt;
        return it->second;
    }
    // Forgets a live handle and gives back what it stood for; nothing when it was not live.
    std::optional<Value> Take(const void* handle) {
        if (!handle) return std::nullopt;
        std::lock_guard lock(m_mutex);
        const auto it = m_handles.find(handle);
        if (it == m_handles.end()) return std::nullopt;
        std::optional<Value> value(std::move(it->second));
        m_handles.erase(it);
        return value;
    }
    size_t Size() const {
        std::lock_guard lock(m_mutex);
        return m_handles.size();
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const void*, Value> m_handles;
};

}  // namespace platform
