// The manager's reports reach the window until it cuts them off, and never after: a report
// already inside the window is waited for, one made later is dropped.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/core/guarded_host.h"
#include "platform/kernel_objects.h"

namespace controller {
namespace {

// Names each call it gets; a call can be held inside until released.
class NamingHost : public ICameraManagerHost {
public:
    void PostFrameNotice(int, int32_t) override { note("PostFrameNotice"); }
    void PostMessageId(uint32_t) override { note("PostMessageId"); }
    void ShowMessageText(const std::string&) override { note("ShowMessageText"); }
    void ControlCaptureProgress(int, int32_t) override { note("ControlCaptureProgress"); }
    void SetPreviewState(int, int, int) override { note("SetPreviewState"); }
    void NotifyLiveState(int) override { note("NotifyLiveState"); }
    void EnableMicroscopeHandSwitches(int) override { note("EnableMicroscopeHandSwitches"); }
    void ExchangeLevelSets(int) override { note("ExchangeLevelSets"); }
    // Answers Yes so that a forwarded question differs from the No that GuardedHost gives once it
    // is cut off or has no target.
    bool AskYesNo(uint32_t) override {
        note("AskYesNo");
        return true;
    }
    void ImprintOverlays(uint8_t*, int32_t, int32_t, int) override { note("ImprintOverlays"); }
    std::string FormatTimeStampText(int64_t) override {
        note("FormatTimeStampText");
        return "stamp";
    }

    // Returns a copy taken under the lock, because a report may be adding its name from another
    // thread.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Set it before any reporting thread starts: note() reads it without taking the mutex.
    std::function<void()> inside;  // runs within every call

private:
    // Records the name first and runs the hook after releasing the mutex. A report held inside is
    // therefore already listed, and Calls() does not block while it is held.
    void note(const char* name) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(name);
        }
        if (inside) inside();
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The name must match the text NamingHost notes for the same call, since the test compares the two
// lists.
struct Report {
    const char* name;
    std::function<void(ICameraManagerHost&)> make;
};
const std::vector<Report>& everyReport() {
    static const std::vector<Report> reports{
        {"PostFrameNotice", [](ICameraManagerHost& h) { h.PostFrameNotice(2, 0); }},
        {"PostMessageId", [](ICameraManagerHost& h) { h.PostMessageId(61470); }},
        {"ShowMessageText", [](ICameraManagerHost& h) { h.ShowMessageText("text"); }},
        {"ControlCaptureProgress", [](ICameraManagerHost& h) { h.ControlCaptureProgress(kProgressClose, 0); }},
        {"SetPreviewState", [](ICameraManagerHost& h) { h.SetPreviewState(0, 0, 0); }},
        {"NotifyLiveState", [](ICameraManagerHost& h) { h.NotifyLiveState(0); }},
        {"EnableMicroscopeHandSwitches", [](ICameraManagerHost& h) { h.EnableMicroscopeHandSwitches(1); }},
        {"ExchangeLevelSets", [](ICameraManagerHost& h) { h.ExchangeLevelSets(1); }},
        {"AskYesNo", [](ICameraManagerHost& h) { EXPECT_EQ(h.AskYesNo(61000), true); }},
        {"ImprintOverlays", [](ICameraManagerHost& h) { h.ImprintOverlays(nullptr, 1, 1, 24); }},
        {"FormatTimeStampText", [](ICameraManagerHost& h) { EXPECT_EQ(h.FormatTimeStampText(0), "stamp"); }},
    };
    return reports;
}

// Makes each report once and compares names in order, so a call forwarded to the wrong method
// fails as surely as a lost one.
TEST(GuardedHost, EveryReportReachesTheTargetUntilItIsCutOffAndNoneAfter) {
    NamingHost window;
    GuardedHost guarded(&window);
    std::vector<std::string> expected;
    for (const Report& report : everyReport()) {
        report.make(guarded);
        expected.push_back(report.name);
    }
    EXPECT_EQ(window.Calls(), expected);

    // With no report inside, a zero wait is enough for the cut-off to succeed.
    EXPECT_TRUE(guarded.CutOff(0));
    guarded.PostFrameNotice(2, 0);
    guarded.ShowMessageText("late");
    EXPECT_FALSE(guarded.AskYesNo(61000)) << "a question nobody sees is answered No";
    EXPECT_EQ(guarded.FormatTimeStampText(0), "");
    EXPECT_EQ(window.Calls(), expected) << "a report reached the window after the cut-off";

    // The two reports left out of the loop carry expectations of the window's own answers, true
    // and "stamp", which a guard without a target cannot give.
    GuardedHost none(nullptr);  // a manager made without a host
    for (const Report& report : everyReport())
        if (std::string(report.name) != "AskYesNo" && std::string(report.name) != "FormatTimeStampText")
            report.make(none);
    EXPECT_FALSE(none.AskYesNo(61000));
}

TEST(GuardedHost, TheCutOffWaitsForAReportAlreadyInsideTheTarget) {
    NamingHost window;
    GuardedHost guarded(&window);
    auto entered = platform::Event::create(true, false);
    auto release = platform::Event::create(true, false);
    window.inside = [&] {
        entered->set();
        // The wait is bounded, so a failed test does not leave the reporter thread blocked
        // forever.
        platform::waitForSingleObject(*release, 15000);
    };
    std::thread reporter([&] { guarded.PostFrameNotice(6, 1); });
    // The report must be inside before the cut-off is made; otherwise it could be dropped and
    // CutOff(0) would return true.
    ASSERT_EQ(platform::waitForSingleObject(*entered, 15000), platform::kWaitObject0);
    // False means only that the wait ran out: the cut-off itself already holds, as the next call
    // shows.
    EXPECT_FALSE(guarded.CutOff(0)) << "the report is still inside the window";
    guarded.SetPreviewState(1, 1, 0);  // made after the cut-off: dropped, even while one is inside
    release->set();
    // A repeated cut-off waits again for the same report, which can now leave.
    EXPECT_TRUE(guarded.CutOff(15000));
    reporter.join();
    EXPECT_EQ(window.Calls(), std::vector<std::string>{"PostFrameNotice"});
}

TEST(GuardedHost, ACutOffFromWithinAReportDoesNotWaitForItself) {
    NamingHost window;
    GuardedHost guarded(&window);
    // Written by the hook on this same thread, within AskYesNo, so it needs no lock.
    bool cutOff = false;
    // The window closes from a nested event loop while it handles a report (a question box).
    window.inside = [&] { cutOff = guarded.CutOff(15000); };
    // The cut-off comes while the question is open, yet the answer true still gets through; only
    // reports begun later are dropped.
    EXPECT_TRUE(guarded.AskYesNo(61000)) << "the answer given inside the window";
    EXPECT_TRUE(cutOff);
    // The hook is still set, but a dropped report never reaches note(), so only AskYesNo is
    // listed.
    guarded.PostFrameNotice(2, 0);
    EXPECT_EQ(window.Calls(), std::vector<std::string>{"AskYesNo"});
}

}  // namespace
}  // namespace controller
