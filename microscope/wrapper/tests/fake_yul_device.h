#pragma once
// A stateful stand-in for a microscope behind the `yul` functions: it keeps unit state, answers
// asynchronous commands with reply 1025 on its own callback thread, reports hand-switch presses
// and records every call.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "microscope/wrapper/yul_api.h"

class FakeYulDevice {
public:
    struct Call {
        std::string name;
        std::vector<int64_t> args;
    };

    FakeYulDevice();
    ~FakeYulDevice();

    // The function table; yulCreate hands out the device last made (or set with MakeCurrent).
    static const ZephYul::YulApi& Api();
    void MakeCurrent();

    // Frames: the 12 component categories of each kind.
    void SetUpright(int32_t illuminator, int32_t objectives = 6, int32_t cubes = 6, int32_t condenser = 8);
    void SetInverted(int32_t objectives = 6, int32_t cubes = 6, int32_t condenser = 5, int32_t filters = 6,
                     bool bottomPort = true);

    // Notifications as the plug-in reports them, on the callback thread.
    void Notify(uint32_t message, int32_t item, int32_t value);
    void Press(int32_t code) { Notify(1031, 104, code); }
    void Release(int32_t code) { Notify(1031, 105, code); }
    // Replies to asynchronous commands are held while set; DeliverHeld sends them.
    void HoldReplies(bool hold);
    void DeliverHeld();
    // Waits (bounded) until every queued notification was delivered.
    bool WaitIdle();

    // The next calls of `name` return `result` (`times` times, or always for -1).
    void Fail(const std::string& name, tagYULRESULT result, int times = -1);

    std::vector<Call> Calls();
    std::vector<Call> CallsOf(const std::string& name);
    int CountOf(const std::string& name);
    void ClearCalls();
    // Waits (bounded) until `name` was called at least `count` times in all.
    bool WaitForCalls(const std::string& name, int count);

    // Device state, read and set by tests under Lock().
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_lock); }
    int32_t objectType = 0;
    int32_t remote = 0;
    int32_t categories[12] = {};
    int32_t revolver = 1;
    int32_t cube = 1;
    int32_t condenser = 1;
    int32_t filter = 1;
    std::map<int32_t, int32_t> shutter{{30, 2}, {50, 2}};
    int32_t topLens = 100;
    int32_t prism = 12;
    int32_t bottomPort = 2;
    int32_t asLevel = 5000;
    int32_t asMinimum = 0;
    int32_t asMaximum = 20000;
    int32_t lampType = 30;
    std::map<int32_t, uint32_t> lampVoltage{{30, 6000}, {50, 7000}};
    uint32_t lampMinimum = 0;
    uint32_t lampMaximum = 12000;
    int64_t focus = 500000;
    int64_t nearLimit = 1000000;
    int64_t farLimit = 0;
    int64_t escapeDistance = 100000;
    int32_t jogStep = 0;
    int32_t fixedJogStep = 25;
    int32_t objectiveStep = 80;
    std::map<int32_t, int32_t> leds;
    std::vector<int32_t> buzzer;  // the three parameters, then 5 for each beep
    int busyRemote = 0;           // yulSetRemoteStatus answers 1025 this many times
    std::string lastFolder;
    std::vector<char> lastCubeName;

    // For the table's functions, with Lock() held: logs the call and gives its injected result.
    tagYULRESULT Record(const char* name, std::vector<int64_t> args);
    // Queues reply 1025 with `code` for an accepted asynchronous command.
    void ReplyIfAsync(int32_t async, int32_t code);
    FPYULCALLBACK callback = nullptr;
    void* callbackUser = nullptr;

private:
    void CallbackLoop();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::map<std::string, std::pair<tagYULRESULT, int>> m_failures;
    struct Note {
        uint32_t message;
        int32_t item;
        int32_t value;
    };
    std::deque<Note> m_queue;
    std::deque<Note> m_held;
    bool m_hold = false;
    bool m_delivering = false;
    bool m_stop = false;
    std::thread m_thread;
};
