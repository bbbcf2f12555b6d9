// Camera notifications, the translate thread and the echo-back thread.
#include <algorithm>
#include <cstring>

#include "board/boards/camera_board_glid.h"
#include "board/sim/camera_board_zeph_simulator.h"
#include "platform/message_queue.h"

namespace {

// The board message a camera notification code raises; -1 when it raises none. The simulated head
// sends five codes beyond the real board's table.
int BoardMessageForCode(uint16_t code) {
    // The cases here are looked at before the real board's table, so they win for codes 8, 10, 11,
    // 13 and 14. Code 13, for instance, raises message 15 whatever the table holds for it.
    switch (code) {
    case 10: return 11;
    case 8: return 12;
    case 11: return 13;
    case 14: return 14;
    case 13: return 15;
    default: return CCameraBoardGlid::BoardMessageForCode(code);
    }
}

constexpr uint16_t kLinkSendDone = 13;
constexpr uint8_t kEchoOn = 9;
constexpr uint32_t kEchoPeriodMs = 50;

}  // namespace

// Keeps the code before delivering it, because HookCallback repeats the last notification from
// m_lastNotification when it is asked for one without a code.
void CCameraBoardZephSimulator::RaiseNotification(uint16_t code) {
    m_lastNotification = code;
    DeliverNotification(code);
}

// Calls the application back on the calling thread. A code without a board message is dropped
// before the echo is considered.
void CCameraBoardZephSimulator::DeliverNotification(uint16_t code) {
    const int message = BoardMessageForCode(code);
    if (message < 0) return;
    CallbackFunc(static_cast<uint32_t>(message), 0, 0, nullptr, this);
    // A finished link send with echo on also books a later message 14 on the echo thread. The
    // delay in milliseconds is low byte 2 and high byte 3 of the link control: 0x2C and 0x01 give
    // 300.
    if (code == kLinkSendDone && m_registers.Byte(simreg::kLinkControl, 0) == kEchoOn) {
        const intptr_t delay = (intptr_t{m_registers.Byte(simreg::kLinkControl, 3)} << 8) |
                               m_registers.Byte(simreg::kLinkControl, 2);
        const platform::ThreadId echo = m_echoId.load();
        if (echo) platform::postThreadMessage(echo, kMsgEchoBack, 14, delay);
    }
}

tagYULRESULT CCameraBoardZephSimulator::HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    if (message == YUL_MSG_CAMERA_NOTIFICATION) {
        DeliverNotification(m_lastNotification.load());
        return YUL_SUCCESS;
    }
    // Success means only that the message was queued; TranslateOne handles it later on the
    // translate thread.
    return PostTranslate(message, static_cast<uintptr_t>(wparam), lparam) ? YUL_SUCCESS : YUL_FAILED;
}

bool CCameraBoardZephSimulator::PostTranslate(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const platform::ThreadId translate = m_translateId.load();
    if (!translate || Stopping()) return false;
    return platform::postThreadMessage(translate, message, wparam, lparam);
}

// Returns early once the simulator is stopping, which is why callers test Stopping() again before
// they touch registers or notify.
void CCameraBoardZephSimulator::Sleep(uint32_t ms) {
    m_clock->WaitFor(ms, [this] { return Stopping(); });
}

// Messages are handled one at a time, so a 100 ms wait in TranslateOne also holds back those
// queued behind it.
uint32_t CCameraBoardZephSimulator::TranslateMessageProc() {
    platform::Message message;
    while (!Stopping()) {
        if (platform::getMessage(message) <= 0) break;
        if (message.message == YUL_MSG_THREAD_QUIT || Stopping()) break;
        TranslateOne(message.message, message.wparam, message.lparam);
    }
    return 1;
}

void CCameraBoardZephSimulator::TranslateOne(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    using namespace simreg;
    switch (message) {
    case kMsgInitialize:
        InitializeZephBoard();
        if (Stopping()) return;
        m_registers.OrByte(kStatus, 0, 0x68);
        RaiseNotification(1);
        break;
    case kMsgShutterRelease:
        Sleep(100);
        if (Stopping()) return;
        // The count goes up before the notification, so a callback that reads it already finds
        // this release included.
        m_registers.AddU32(kShutterCount, 1);
        RaiseNotification(6);
        break;
    case kMsgUpdateModeOn:
        Sleep(100);
        if (Stopping()) return;
        m_registers.OrByte(kStatus, 1, 0x01);
        RaiseNotification(1);
        break;
    case kMsgUpdateModeOff:
        Sleep(100);
        if (Stopping()) return;
        m_registers.AndByte(kStatus, 1, static_cast<uint8_t>(~0x01));
        RaiseNotification(1);
        break;
    case kMsg100A:
        m_registers.OrByte(kStatus, 0, 0x68);
        RaiseNotification(10);
        break;
    case kMsg1008:
        RaiseNotification(8);
        break;
    case kMsgLinkReset:
        m_registers.SetByte(kLinkStatus, 0, 1);
        m_registers.SetByte(kLinkStatus, 2, 0);
        // A link reset also ends the quiet state that link control word 256 sets; otherwise later
        // sends would stay without their notification.
        m_linkQuiet = 0;
        RaiseNotification(11);
        break;
    case kMsg1731:
        RaiseNotification(14);
        break;
    case kMsgLinkSend:
        // The echo is copied before the notification, so the data is in place when the application
        // hears of the send.
        if (m_registers.Byte(kLinkControl, 0) == kEchoOn) LinkEcho();
        if (!m_linkQuiet) RaiseNotification(kLinkSendDone);
        break;
    default:
        // Data packets and the rest go the way the A/D front sends them.
        CYulAd::HookCallback(message, static_cast<YUL_PARAM>(wparam), lparam);
        break;
    }
}

// Copies a frame within the board memory together with its leading length word, low byte first. A
// word of 0x0010 means 16 bytes follow, so 18 are copied.
void CCameraBoardZephSimulator::LinkEcho() {
    std::lock_guard lock(m_memoryMutex);
    if (m_boardMemory.size() < kEchoSourceOffset + 2) return;
    // The first word counts the frame's bytes that follow it, as the camera writes its frames.
    const size_t length = m_boardMemory[kEchoSourceOffset] | (size_t{m_boardMemory[kEchoSourceOffset + 1]} << 8);
    // The length comes from memory the camera wrote: keep it inside the memory. The areas overlap.
    const size_t count = std::min(length + 2, m_boardMemory.size() - kEchoSourceOffset);
    std::memmove(m_boardMemory.data() + kEchoTargetOffset, m_boardMemory.data() + kEchoSourceOffset, count);
}

uint32_t CCameraBoardZephSimulator::EchoBackMessageProc() {
    platform::Message message;
    while (!Stopping()) {
        if (platform::getMessage(message) <= 0) break;
        if (message.message == YUL_MSG_THREAD_QUIT || Stopping()) break;
        // Messages other than an echo are discarded after one 50 ms pause.
        if (message.message != kMsgEchoBack) {
            Sleep(kEchoPeriodMs);
            continue;
        }
        // The delay is cut down to whole 50 ms periods: 120 gives 2 periods and waits 100 ms,
        // while a negative delay or one below 50 does not wait at all.
        const uint64_t periods = static_cast<uint64_t>(std::max<intptr_t>(message.lparam, 0)) / kEchoPeriodMs;
        const bool cut = m_clock->WaitFor(static_cast<uint32_t>(periods * kEchoPeriodMs),
                                          [this] { return m_echoAbort.load() != 0 || Stopping(); });
        if (Stopping()) break;
        if (cut) {
            // The abort is used up by the echo it cancels; left set, it would cancel the next one
            // too.
            m_echoAbort = 0;
            continue;
        }
        CallbackFunc(static_cast<uint32_t>(message.wparam), 0, 0, nullptr, this);
    }
    return 1;
}

void CCameraBoardZephSimulator::EchoBackMessageStop() {
    // The flag must be set before the wake-up, since the waiting thread tests it again when
    // notified.
    m_echoAbort = 1;
    m_clock->Notify();
}

// Code 0 sets both status bytes afresh; the other codes change single bits and add up until the
// next 0. From 0xEB, code 33 gives 0xEA, code 82 gives 0xAB, and an unlisted code gives 0xEF.
void CCameraBoardZephSimulator::SetCameraStatus(int32_t code) {
    using namespace simreg;
    switch (code) {
    case 0:
        m_registers.SetByte(kStatus, 0, 0xEB);
        m_registers.SetByte(kStatus, 1, 0);
        break;
    case 33: m_registers.AndByte(kStatus, 0, static_cast<uint8_t>(~0x01)); break;
    case 78:
    case 82: m_registers.AndByte(kStatus, 0, static_cast<uint8_t>(~0x40)); break;
    case 83: m_registers.AndByte(kStatus, 0, static_cast<uint8_t>(~0x80)); break;
    case 86:
    case 87: m_registers.OrByte(kStatus, 1, 0x02); break;
    default: m_registers.OrByte(kStatus, 0, 0x0C); break;
    }
}

void CCameraBoardZephSimulator::InitializeZephBoard() {}
void CCameraBoardZephSimulator::WaitSIAExposureTime(uint16_t) {}
void CCameraBoardZephSimulator::WaitLVExposureTime(uint16_t) {}

void CCameraBoardZephSimulator::WaitExposure(uint64_t ms) {
    // Clamped rather than just cast: 2^32 + 5 ms would otherwise shrink to 5 ms.
    const uint32_t bounded = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
    m_clock->WaitFor(bounded, [this] { return m_exposureAbort.load() != 0 || Stopping(); });
    // Cleared after the wait so that a stop meant for this exposure does not cut the next one
    // short.
    m_exposureAbort = 0;
}
