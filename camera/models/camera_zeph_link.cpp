// The newest head's serial link: frames are sent and received through windows of board memory,
// each step confirmed by the head. Frame lengths are bounded by the 16-bit count and the window,
// and a received frame never goes past the caller's buffer.
#include <chrono>
#include <thread>
#include <vector>

#include "board/boards/virtual_camera.h"
#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_zeph.h"

namespace {

constexpr uint32_t kSendWindow = 0x46000;
constexpr uint32_t kReceiveWindow = 0x41000;
constexpr tagE_INSID kInstructionOpen = 37;
constexpr tagE_INSID kInstructionSend = 39;
constexpr tagE_INSID kInstructionTaken = 41;
constexpr int32_t kParamLinkErrors = 77;
constexpr int32_t kParamLinkEnable = 76;
constexpr uint32_t kLinkSendTimeoutMs = 2000;
constexpr uint32_t kOpenWaitMs = 1000;
// The count travels as 16 bits in front of the frame, in a window of 8196 bytes.
constexpr uint32_t kMaxLinkFrame = 8194;
constexpr int32_t kLinkIdle = 1, kLinkSending = 2, kLinkReceiving = 3, kLinkFailed = 4;
constexpr int32_t kNewestType = 3;

uint32_t WordsFor(uint32_t length) { return (length + 2 + 3) / 4; }

}  // namespace

int CCameraZeph::LnkUartOpen(int mode) {
    if (CameraTypeOf(GetTypeID()) != kNewestType) return NotSupported();
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::LnkUartOpen)) return 0;
    if (!m_board) return 1;
    m_linkOpen = 0;
    tagYULRESULT result = m_board->InstructCamera(kInstructionOpen);
    if (result != YUL_SUCCESS) return FailBoard(result);
    // The head confirms on the task thread; the wait is bounded.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenWaitMs);
    while (!m_linkOpen.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!m_linkOpen.load()) return 0;
    uint16_t word = 0;
    if (!ReadCameraWord(kParamLinkErrors, &word)) return 0;
    if (!(word & 1)) return 0;
    if (!WriteCameraWord(kParamLinkEnable, 1) || !ReadCameraWord(kParamLinkEnable, &word)) return 0;
    if (!(word & 1)) return 0;
    LnkSetStatus(kLinkIdle);
    return 1;
}

int CCameraZeph::LnkSendFrame(int mode, uint8_t* data, uint32_t length) {
    if (CameraTypeOf(GetTypeID()) != kNewestType) return NotSupported();
    if (mode == 1) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::LnkSendFrame)) return 0;
    if (!data || length == 0 || m_linkStatus.load() != kLinkIdle) return 0;
    // A longer frame would wrap the 16-bit count and run past the send window.
    if (length > kMaxLinkFrame) return Fail(CAM_ERROR_REFUSED);
    if (!m_board) return 1;
    LnkSetStatus(kLinkSending);
    // The count and the frame, padded with zero bytes to whole words.
    std::vector<uint32_t> words(WordsFor(length), 0);
    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    bytes[0] = static_cast<uint8_t>(length & 0xFF);
    bytes[1] = static_cast<uint8_t>(length >> 8);
    std::copy_n(data, length, bytes + 2);
    if (!SetMemoryData(1, kSendWindow, static_cast<uint32_t>(words.size()), words.data())) {
        LnkSetStatus(kLinkFailed);
        return 0;
    }
    const uint32_t id = m_timers->Start(kLinkSendTimeoutMs, [this](uint32_t timerId) { LinkSendTimedOut(timerId); });
    if (id == 0) {
        LnkSetStatus(kLinkFailed);
        return Fail(CAM_ERROR_TIMER);
    }
    m_timers->Stop(m_linkTimerId.exchange(id));
    const tagYULRESULT result = m_board->InstructCamera(kInstructionSend);
    if (result != YUL_SUCCESS) {
        m_timers->Stop(m_linkTimerId.exchange(0));
        LnkSetStatus(kLinkFailed);
        return FailBoard(result);
    }
    return 1;
}

void CCameraZeph::LnkSetStatus(int32_t status) {
    if (status >= 0 && status < 5) m_linkStatus = status;
}

void CCameraZeph::LinkSendTimedOut(uint32_t timerId) {
    uint32_t expected = timerId;
    if (!m_linkTimerId.compare_exchange_strong(expected, 0)) return;
    LnkSetStatus(kLinkFailed);
    Fail(static_cast<tagCAM_ERROR>(150));
    RaiseReport(CAM_CB_LNK_FRAME_SENT, 0, static_cast<tagCAM_ERROR>(150));
}

int CCameraZeph::LnkSendFrameComplete() {
    if (CameraTypeOf(GetTypeID()) != kNewestType) return NotSupported();
    m_timers->Stop(m_linkTimerId.exchange(0));
    tagCAM_LNK_ERROR_STATUS status{};
    if (m_board && !LnkGetErrStatus(1, &status)) {
        LnkSetStatus(kLinkFailed);
        return 0;
    }
    LnkSetStatus(status == 0 ? kLinkIdle : kLinkFailed);
    return status == 0 ? 1 : 0;
}

// `*length` brings the buffer's capacity in bytes and takes the frame's length back.
int CCameraZeph::LnkReceiveFrame(int mode, uint8_t* data, uint32_t* length) {
    if (CameraTypeOf(GetTypeID()) != kNewestType) return NotSupported();
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::LnkReceiveFrame)) return 0;
    if (!data || !length || m_linkStatus.load() != kLinkIdle) return 0;
    const uint32_t capacity = *length;
    if (!m_board) return 1;
    LnkSetStatus(kLinkReceiving);
    uint32_t first = 0;
    if (!GetMemoryData(1, kReceiveWindow, 1, &first)) {
        LnkSetStatus(kLinkFailed);
        return 0;
    }
    const uint32_t count = first & 0xFFFF;
    // The count comes from the head: the frame must fit the window and the caller's buffer.
    if (count > kMaxLinkFrame || size_t(WordsFor(count)) * 4 > capacity) {
        LnkSetStatus(kLinkFailed);
        return Fail(CAM_ERROR_REFUSED);
    }
    std::vector<uint32_t> words(WordsFor(count), 0);
    if (!GetMemoryData(1, kReceiveWindow, static_cast<uint32_t>(words.size()), words.data())) {
        LnkSetStatus(kLinkFailed);
        return 0;
    }
    std::copy_n(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4, data);
    *length = count;
    const tagYULRESULT result = m_board->InstructCamera(kInstructionTaken);
    if (result != YUL_SUCCESS) {
        LnkSetStatus(kLinkFailed);
        return FailBoard(result);
    }
    LnkSetStatus(kLinkIdle);
    return 1;
}
