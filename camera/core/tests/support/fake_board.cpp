/*
 * Keeps a camera's parameters in memory so that tests can run camera code without hardware. The
 * setter overloads all end in Store and the getter overloads in Answer; both work on one value
 * map, so what is written, or preset by the test, is what later reads return. Preset failures are
 * looked up before anything else is done with the data. One non-recursive mutex guards the state,
 * and the write hook runs after it is released.
 */
#include "camera/core/tests/support/fake_board.h"

#include <algorithm>
#include <cstring>

namespace camera_test {

// Replaces the whole stored value without adding to the write log; a later write to the same
// parameter replaces it in turn.
void FakeBoard::SetValue(int32_t parameter, std::vector<uint16_t> words) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[parameter] = std::move(words);
}

// Takes no lock here because SetValue takes it, and locking the same std::mutex twice on one
// thread would deadlock.
void FakeBoard::SetAverages(int32_t parameter, int red, int green, int blue) {
    // Red 10 and green 20 give 10 + 20 * 256 = 5130 (0x140A); blue 30 goes alone into the second
    // word. Each colour must lie in 0 to 255, or red would spill into green's bits.
    SetValue(parameter, {static_cast<uint16_t>(red | (green << 8)), static_cast<uint16_t>(blue)});
}

void FakeBoard::FailWrites(int32_t parameter, tagYULRESULT result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failWrites[parameter] = result;
}

void FakeBoard::FailReads(int32_t parameter, tagYULRESULT result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failReads[parameter] = result;
}

void FakeBoard::SetCameraError(int32_t code, tagYULRESULT result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cameraError = code;
    m_cameraErrorResult = result;
}

void FakeBoard::SetFpgaStatus(tagE_CONFIGSTATUS status, tagYULRESULT result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fpga = status;
    m_fpgaResult = result;
}

void FakeBoard::OnWrite(std::function<void(int32_t, const std::vector<uint16_t>&)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onWrite = std::move(hook);
}

// Returns a copy taken under the lock, so a test can walk it while other threads go on writing.
std::vector<FakeBoard::Write> FakeBoard::Writes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

std::vector<FakeBoard::Write> FakeBoard::WritesOf(int32_t parameter) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Write> found;
    for (const Write& w : m_writes) {
        if (w.parameter == parameter) found.push_back(w);
    }
    return found;
}

std::optional<std::vector<uint16_t>> FakeBoard::LastWrite(int32_t parameter) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The log is in order of arrival, so the first match from the back is the newest.
    for (auto it = m_writes.rbegin(); it != m_writes.rend(); ++it) {
        if (it->parameter == parameter) return it->words;
    }
    return std::nullopt;
}

// Empties the log alone: stored values, read counts and preset failures stay, so reads still
// return what was written before.
void FakeBoard::ClearWrites() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writes.clear();
}

int FakeBoard::CameraErrorReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameraErrorReads;
}

int FakeBoard::Reads(int32_t parameter) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_reads.find(parameter);
    // Looks up with find because operator[] would insert an entry and cannot be used in a const
    // method.
    return found == m_reads.end() ? 0 : found->second;
}

tagYULRESULT FakeBoard::Store(int32_t parameter, const uint16_t* words, int32_t bytes) {
    std::function<void(int32_t, const std::vector<uint16_t>&)> hook;
    std::vector<uint16_t> copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto failure = m_failWrites.find(parameter);
        // A write told to fail leaves no trace: no log entry, no changed value and no hook call.
        if (failure != m_failWrites.end()) return failure->second;
        if (bytes < 0 || (bytes > 0 && !words)) return YUL_INVALID_ARG;
        // Rounds an odd length up to whole words: 3 bytes copy (3 + 1) / 2 = 2 words, so the
        // caller's buffer must hold 4 bytes. Zero bytes record an empty value.
        copy.assign(words, words + (bytes + 1) / 2);
        m_writes.push_back({parameter, copy});
        m_values[parameter] = copy;
        hook = m_onWrite;
    }
    // Called on a copy and outside the lock, because a hook may call SetValue or another locking
    // method of this board. It runs before the write returns, so the values it sets are there for
    // the writer's next read.
    if (hook) hook(parameter, copy);
    return YUL_SUCCESS;
}

tagYULRESULT FakeBoard::Answer(int32_t parameter, uint16_t* out, int32_t* bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted before the failure and argument checks, so refused reads count too.
    ++m_reads[parameter];
    auto failure = m_failReads.find(parameter);
    if (failure != m_failReads.end()) return failure->second;
    if (!out || !bytes || *bytes < 0) return YUL_INVALID_ARG;
    const size_t words = static_cast<size_t>(*bytes + 1) / 2;
    // Clears the whole request first: a parameter never set reads as zeros with success, and a
    // 6-byte read of a 2-word value gets those two words and then 0.
    std::memset(out, 0, words * 2);
    auto value = m_values.find(parameter);
    if (value != m_values.end()) {
        std::memcpy(out, value->second.data(), std::min(words, value->second.size()) * 2);
    }
    return YUL_SUCCESS;
}

tagYULRESULT FakeBoard::SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes, uint16_t) {
    return Store(id, words, bytes);
}
tagYULRESULT FakeBoard::SetCameraParam(uint32_t number, const uint16_t* words, int32_t bytes) {
    return Store(static_cast<int32_t>(number), words, bytes);
}
tagYULRESULT FakeBoard::SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes) {
    return Store(id, words, bytes);
}
tagYULRESULT FakeBoard::GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes, uint16_t) {
    return Answer(id, out, bytes);
}
tagYULRESULT FakeBoard::GetCameraParam(uint32_t number, uint16_t* out, int32_t* bytes) {
    return Answer(static_cast<int32_t>(number), out, bytes);
}
tagYULRESULT FakeBoard::GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) {
    return Answer(id, out, bytes);
}

tagYULRESULT FakeBoard::GetCameraError(int32_t* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts the query even when it is about to fail; on failure *error is left as it was.
    ++m_cameraErrorReads;
    if (m_cameraErrorResult != YUL_SUCCESS) return m_cameraErrorResult;
    *error = m_cameraError;
    return YUL_SUCCESS;
}

tagYULRESULT FakeBoard::GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fpgaResult != YUL_SUCCESS) return m_fpgaResult;
    *status = m_fpga;
    return YUL_SUCCESS;
}

tagYULRESULT FakeBoard::GetVersion(char* text, uint32_t size) const {
    if (!text || size == 0) return YUL_INVALID_ARG;
    std::strncpy(text, "fake board", size - 1);
    // strncpy adds no terminator when the text fills the space, so the last byte is set here; with
    // size 1 the result is an empty string.
    text[size - 1] = '\0';
    return YUL_SUCCESS;
}

tagYULRESULT FakeBoard::GetSysVersion(char* text, uint32_t size) { return GetVersion(text, size); }

tagYULRESULT FakeBoard::GetTimeOut(int32_t* ms) {
    if (!ms) return YUL_INVALID_ARG;
    *ms = 1000;
    return YUL_SUCCESS;
}

int FakeBoard::GetVirtualName(char* buffer, uint32_t size) const {
    static const char kName[] = "FakeBoard";
    // sizeof counts the terminator, so 10 bytes are needed; a smaller buffer is left untouched and
    // gets 0, not a cut name.
    if (!buffer || size < sizeof(kName)) return 0;
    std::memcpy(buffer, kName, sizeof(kName));
    return 1;
}

}  // namespace camera_test
