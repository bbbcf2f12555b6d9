#pragma once
// The acknowledge time-out of a board's camera link. SetTimeOut sets the read and the write
// time-out together and GetTimeOut reads them back, so both directions share one value: at most
// 30000 ms, 500 until set.
#include <atomic>
#include <cstdint>

#include "board/core/yul_types.h"

class CameraLinkTimeOut {
public:
    static constexpr int32_t kDefaultMs = 500;
    static constexpr int32_t kMaxMs = 30000;

    // 3 for a value above 30000 or below 0, which changes nothing.
    tagYULRESULT Set(int32_t ms) {
        if (ms < 0 || ms > kMaxMs) return YUL_INVALID_ARG;
        m_ms = ms;
        return YUL_SUCCESS;
    }
    tagYULRESULT Get(int32_t* ms) const {
        if (!ms) return YUL_INVALID_ARG;
        *ms = m_ms.load();
        return YUL_SUCCESS;
    }
    int32_t Ms() const { return m_ms.load(); }
    void Reset() { m_ms = kDefaultMs; }

private:
    std::atomic<int32_t> m_ms{kDefaultMs};
};
