/*
 * Lets a test watch a camera manager that works on other threads. Host callbacks append to vectors
 * under one mutex and wake WaitUntil, where the test thread sleeps until its condition holds or
 * time runs out. LiveViewThread answers frame-ready signals: it reads the buffer the manager
 * names, counts the frame, clears the pending mark and signals the acknowledgement. Both are used
 * by reference or pointer, so the host must outlive the manager, and the view and manager must
 * outlive the thread.
 */
#pragma once
// A host that records what the manager tells the main window, and a live-view thread that plays
// the view's part of the three-buffer hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/core/camera_manager.h"

namespace coretest {

class RecordingHost : public controller::ICameraManagerHost {
public:
    struct Notice {
        int code;
        int32_t value;
    };
    void PostFrameNotice(int code, int32_t value) override { add([&] { notices.push_back({code, value}); }); }
    void PostMessageId(uint32_t id) override { add([&] { messageIds.push_back(id); }); }
    void ShowMessageText(const std::string& text) override { add([&] { texts.push_back(text); }); }
    void ControlCaptureProgress(int operation, int32_t value) override {
        add([&] { progress.push_back({operation, value}); });
    }
    void SetPreviewState(int live, int restart, int keepStopped) override {
        // Packs three flags into one number that is easy to compare: live 1, restart 0,
        // keepStopped 1 is stored as 101.
        add([&] { previewStates.push_back(live * 100 + restart * 10 + keepStopped); });
    }
    void NotifyLiveState(int) override {}
    void EnableMicroscopeHandSwitches(int enable) override { add([&] { handSwitches.push_back(enable); }); }
    void ExchangeLevelSets(int) override {}
    bool AskYesNo(uint32_t) override { return answerYes; }
    std::string FormatTimeStampText(int64_t) override { return timeStamp; }
    void ImprintOverlays(uint8_t*, int32_t width, int32_t height, int bits) override {
        // The size stays readable while the height is below 100000: 1920 by 1080 gives 192001080.
        // Widths above 21474 would overflow the int.
        add([&] { imprints.push_back({width * 100000 + height, bits}); });
    }
    std::vector<Notice> imprints;  // {width * 100000 + height, bits}

    // Waits for a condition that other threads change, looking again at every notice and at
    // least every 5 ms (some conditions change without a notice).
    template <class Predicate>
    bool WaitUntil(Predicate predicate, uint32_t ms = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The predicate runs with this mutex held, so it may read the vectors but must not lock
        // the mutex or call a recording method, which would deadlock.
        std::unique_lock lock(mutex);
        // The condition is tested before the deadline, so one that already holds succeeds even
        // with a wait of 0 ms.
        while (!predicate()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

    // Public so that a test can lock it when it reads the vectors outside WaitUntil.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Notice> notices;
    std::vector<uint32_t> messageIds;
    std::vector<std::string> texts;
    std::vector<Notice> progress;
    std::vector<int> previewStates;
    std::vector<int> handSwitches;
    // This and timeStamp are read without the lock, so set them before other threads can call the
    // host.
    bool answerYes = true;
    std::string timeStamp = "2026:12:17 10:11:12";

private:
    template <class F>
    void add(F f) {
        {
            std::lock_guard lock(mutex);
            f();
        }
        // Notifies after the lock is released, so a woken waiter does not run straight into a held
        // mutex.
        changed.notify_all();
    }
};

// The view's live-view thread: takes each frame the manager hands over, checks it, acknowledges.
class LiveViewThread {
public:
    LiveViewThread(controller::CZephControllerView& view, controller::CAbstractCameraManager& manager)
        : m_view(view), m_manager(manager) {
        // The events must exist before the thread starts, because run() waits on them at once.
        m_events.Create();
        m_thread = std::thread([this] { run(); });
    }
    ~LiveViewThread() {
        // The flag is set before the signal, and the join comes before Close so that run() never
        // waits on closed events.
        m_stop = true;
        m_events.Signal(controller::kLiveEnd);
        m_thread.join();
        m_events.Close();
    }
    int Frames() const { return m_frames; }
    int NonBlankFrames() const { return m_nonBlank; }
    void SetAcknowledge(bool on) { m_acknowledge = on; }

private:
    void run() {
        while (!m_stop) {
            if (!m_events.Wait(50, controller::kLiveFrameReady)) continue;
            m_view.drawing = 1;
            const uint8_t* pixels = m_view.Buffer(m_manager.GetLiveBufferIndex());
            bool blank = true;
            // Looks at every 97th byte and stops at the first that is not zero. As 97 is not a
            // multiple of 4, the samples move through the four bytes of a pixel: offsets 0, 97,
            // 194 and 291 are bytes 0, 1, 2 and 3.
            for (size_t i = 0; i < size_t(m_view.liveWidth) * m_view.liveHeight * 4 && blank; i += 97) blank = pixels[i] == 0;
            // Counted before m_frames, so a test that sees the new frame total also sees this one
            // up to date.
            if (!blank) ++m_nonBlank;
            ++m_frames;
            m_view.framePending = 0;
            m_view.drawing = 0;
            // With acknowledgement off the frame is still read and counted, which lets a test play
            // a view that does not answer.
            if (m_acknowledge) m_events.Signal(controller::kLiveFrameAck);
        }
    }
    controller::CZephControllerView& m_view;
    controller::CAbstractCameraManager& m_manager;
    controller::CLiveEvent m_events;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_acknowledge{true};
    std::atomic<int> m_frames{0};
    std::atomic<int> m_nonBlank{0};
    std::thread m_thread;
};

}  // namespace coretest
