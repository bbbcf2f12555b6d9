#pragma once
// Shared pieces of the wrapper tests: a clock the test controls, a unit model over the fake
// device, and a connected wrapper with a recorded application callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "microscope/wrapper/tests/fake_yul_device.h"
#include "microscope/wrapper/unit_manager.h"
#include "microscope/wrapper/wrapper_clock.h"
#include "microscope/wrapper/zeph_yul.h"
#include "platform/tests/support/test_env.h"

// Time passes only when the code under test sleeps. A sleep that would reach `holdAt` stops
// there and waits (bounded) for its wake event, like a button held until the test lets go.
class FakeClock final : public ZephYul::IClock {
public:
    explicit FakeClock(uint32_t holdAt = UINT32_MAX) : m_holdAt(holdAt) {}
    uint32_t Now() override { return m_now; }
    void Sleep(uint32_t ms) override {
        m_now += ms;
        m_slept += ms;
    }
    void SleepUnless(MTL::CEvent& wake, uint32_t ms) override {
        if (m_now + ms < m_holdAt) {
            m_now += ms;
            return;
        }
        m_now = m_holdAt.load();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_reached = true;
        }
        m_changed.notify_all();
        wake.Wait(10000);
    }
    void HoldAt(uint32_t ms) { m_holdAt = ms; }
    // Waits until a ramp stands at the hold time.
    bool WaitHeld() {
        std::unique_lock<std::mutex> guard(m_lock);
        const bool reached = m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_reached; });
        m_reached = false;
        return reached;
    }
    uint32_t Slept() const { return m_slept; }

private:
    std::atomic<uint32_t> m_now{0};
    std::atomic<uint32_t> m_holdAt;
    std::atomic<uint32_t> m_slept{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
};

// Polls a condition that another thread makes true, with a bound.
inline bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A unit model over the fake device, built by the test.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { settingsFile = testenv::makeTempFolder("wrapper") + "/ZephYul.ini"; }
    ZephYul::CMicroscopeUnitManager& Build(int32_t objectType) {
        units = std::make_unique<ZephYul::CMicroscopeUnitManager>(&FakeYulDevice::Api(), &device, objectType, &clock,
                                                                  settingsFile);
        EXPECT_EQ(units->BuildUnits(), YUL_SUCCESS);
        return *units;
    }
    ZephYul::CMicroscopeUnitManager& BuildAndRefresh(int32_t objectType) {
        Build(objectType);
        units->SubscribeAll(&dispatcher);
        return *units;
    }
    // The (led, on) pairs sent since the calls were last cleared.
    std::vector<std::pair<int64_t, int64_t>> Leds() {
        std::vector<std::pair<int64_t, int64_t>> leds;
        for (const auto& call : device.CallsOf("yulSetSwitchLEDStatus")) leds.emplace_back(call.args[0], call.args[1]);
        return leds;
    }

    FakeYulDevice device;
    FakeClock clock;
    std::string settingsFile;
    ZephYul::CCallbackDispatcher dispatcher;
    std::unique_ptr<ZephYul::CMicroscopeUnitManager> units;
};

// What the application callback received.
struct Notification {
    uint32_t message;
    int32_t item;
    int32_t value;
    bool operator==(const Notification&) const = default;
};

class AppRecorder {
public:
    static tagYULRESULT Callback(uint32_t message, YUL_PARAM item, YUL_PARAM value, void* pointer1, void* wrapper,
                                 void* user) {
        auto* self = static_cast<AppRecorder*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_seen.push_back({message, static_cast<int32_t>(item), static_cast<int32_t>(value)});
        self->m_nullPointer = self->m_nullPointer && pointer1 == nullptr;
        self->m_wrapper = wrapper;
        self->m_changed.notify_all();
        return YUL_SUCCESS;
    }
    std::vector<Notification> Seen() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }
    bool Saw(const Notification& wanted) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] {
            for (const Notification& seen : m_seen)
                if (seen == wanted) return true;
            return false;
        });
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.clear();
    }
    void* Wrapper() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_wrapper;
    }
    bool PointersClean() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nullPointer;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Notification> m_seen;
    void* m_wrapper = nullptr;
    bool m_nullPointer = true;
};

// A wrapper over the fake device, connected as the controller's page connects it.
class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        options.clock = &clock;
        options.settingsFile = testenv::makeTempFolder("wrapper") + "/ZephYul.ini";
        device.SetUpright(1);
    }
    void TearDown() override {
        if (wrapper) Disconnect();
    }
    CZephYul& Make() {
        device.MakeCurrent();
        wrapper = std::make_unique<CZephYul>(FakeYulDevice::Api(), options);
        return *wrapper;
    }
    // Creation to login; false when a step failed.
    void Connect(int inverted = 0) {
        Make();
        void* token = nullptr;
        ASSERT_EQ(wrapper->ZephYulCreate(inverted, &token), YUL_SUCCESS);
        ASSERT_NE(token, nullptr);
        int32_t arguments[13] = {512, 512, 3000000, 3000000, 1, 0, 9600, 1, 0, 0, 8, 0, 0};
        ASSERT_EQ(wrapper->ZephYulInitialize(arguments, 13), YUL_SUCCESS);
        ASSERT_EQ(wrapper->ZephMyRegisterCallback(&AppRecorder::Callback, &app), YUL_SUCCESS);
        ASSERT_EQ(wrapper->ZephYulRegisterCallback(), YUL_SUCCESS);
        ASSERT_EQ(wrapper->ZephYulReadConfigurationData(inverted), YUL_SUCCESS);
    }
    void Login() { ASSERT_EQ(wrapper->SetRemoteStatus(1), 1); }
    void Disconnect() {
        device.WaitIdle();
        wrapper->ZephYulExit();
        wrapper->ZephYulRelease();
        wrapper.reset();
    }

    FakeYulDevice device;
    FakeClock clock;
    CZephYul::Options options;
    AppRecorder app;
    std::unique_ptr<CZephYul> wrapper;
};
