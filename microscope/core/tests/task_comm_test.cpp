// The command task over a pseudo-terminal whose far end answers like an instrument. The test's
// owner callback matches replies to commands as a device plug-in does: a reply "R <command>
// <value>" sets the packet's result and removes the answered command, a refusal "E <command>
// <value>" removes the command's whole packet with that value.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "board/core/tests/stuck_thread_support.h"
#include "microscope/comm/tests/comm_test_support.h"
#include "microscope/comm/yul_pipe_comm.h"
#include "microscope/comm/yul_rs232c.h"
#include "microscope/core/task_comm.h"

namespace {

using commtest::Pty;

constexpr int kPort = 11;

// The instrument: reads command lines from the far end of the pseudo-terminal and answers each
// with what `answer` returns (nothing for an empty text).
class Instrument {
public:
    Instrument(Pty& pty, std::function<std::string(const std::string&)> answer)
        : m_pty(pty), m_answer(std::move(answer)), m_thread([this] { Run(); }) {}
    ~Instrument() {
        m_stop = true;
        m_thread.join();
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    void Run() {
        std::string pending;
        while (!m_stop) {
            pending += m_pty.Read(1, 20);
            size_t end;
            while ((end = pending.find("\r\n")) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (line == " ") continue;  // the blank that opens reception
                {
                    std::lock_guard lock(m_mutex);
                    m_lines.push_back(line);
                }
                const std::string reply = m_answer(line);
                if (!reply.empty()) m_pty.Write(reply + "\r\n");
            }
        }
    }
    Pty& m_pty;
    std::function<std::string(const std::string&)> m_answer;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Answers "C<id>" with "R <id> <id × 10>".
std::string Echo(const std::string& line) {
    if (line.size() < 2 || line[0] != 'C') return {};
    const int id = std::stoi(line.substr(1));
    return "R " + std::to_string(id) + " " + std::to_string(id * 10);
}

// The serial transport, which, once told to, returns from sending one line only after a given
// reply was handed on to the task: the task then meets that reply before it writes the packet's
// next command, the order a busy machine may give them in.
class ReplyFirstSerial : public CYulRs232c {
public:
    void HoldSendUntilReply(const std::string& text, const std::string& reply) {
        std::lock_guard lock(m_mutex);
        m_held = text;
        m_awaited = reply;
        m_replied = false;
    }
    tagYULRESULT SendStrings(const char* text, int32_t length, int32_t asynchronous) override {
        bool hold;
        {
            std::lock_guard lock(m_mutex);
            hold = text && !m_held.empty() && m_held == std::string(text, static_cast<size_t>(length));
        }
        const tagYULRESULT result = CYulRs232c::SendStrings(text, length, asynchronous);
        if (result == YUL_SUCCESS && hold) {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_replied; });
        }
        return result;
    }
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override {
        // Copied first: the task reuses the receive buffer once it has the line.
        const std::string line =
            message == YUL_MSG_LINE_RECEIVED && lparam ? reinterpret_cast<const char*>(lparam) : "";
        const tagYULRESULT result = CYulRs232c::HookCallback(message, wparam, lparam);
        std::lock_guard lock(m_mutex);
        if (!line.empty() && line == m_awaited) {
            m_replied = true;
            m_changed.notify_all();
        }
        return result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_held;
    std::string m_awaited;
    bool m_replied = false;
};

// The task with a short stop bound for its threads, keeping every thread it lets go.
class RecordingTask : public stucktest::LetGoRecorder<CTaskComm> {
public:
    RecordingTask(int32_t transportType, std::unique_ptr<CYulComm> transport)
        : LetGoRecorder(transportType, std::move(transport)) {}
    using CYulCore::SetThreadStopBound;
};

class TaskCommTest : public ::testing::Test {
protected:
    void Start(int32_t rxTimeoutUs = 3000000, int32_t mode = 1) {
        ASSERT_TRUE(pty.ok());
        // slot, buffer, tx, rx, port, EOS, baud, parity check, parity, stop, data, flow, mode
        int32_t settings[13] = {512, 512, 1000000, rxTimeoutUs, kPort, 1, 9600, 1, 0, 0, 8, 0, mode};
        task.RegisterCallback(&TaskCommTest::Owner, this);
        ASSERT_EQ(task.Initialize(13, settings), YUL_SUCCESS);
        ASSERT_EQ(task.ReplyWait(), rxTimeoutUs / 1000);
        ASSERT_EQ(task.EnableReceiving(), YUL_SUCCESS);  // as the plug-in does once it is up
    }
    void TearDown() override { task.Exit(); }

    // The plug-in's side: match each reply to its command.
    static tagYULRESULT Owner(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void*, void*, void* user) {
        auto* self = static_cast<TaskCommTest*>(user);
        if (message == TASKCOMM_MSG_LINE) {
            char line[CTaskComm::kReplySize];
            self->task.GetReceivedCommands(line);
            if (self->onLine) self->onLine(line);
            int command = 0, value = 0;
            if (std::sscanf(line, "R %d %d", &command, &value) == 2) {
                int32_t packet = 0;
                if (self->task.GetPacketIdForCmdInRcvQue(command, &packet) == YUL_SUCCESS) {
                    self->task.SetPacketResult(packet, value);
                    self->task.RemoveNodeForCmdInRcvQue(command);
                }
            } else if (std::sscanf(line, "E %d %d", &command, &value) == 2) {
                int32_t packet = 0;
                if (self->task.GetPacketIdForCmdInRcvQue(command, &packet) == YUL_SUCCESS) {
                    self->task.RemovePacketInRcvQue(packet, value);
                }
            }
        }
        if (message == TASKCOMM_MSG_FAULT && self->onFault) self->onFault(wparam, lparam);
        if (message == TASKCOMM_MSG_PACKET_DONE && self->onPacketDone) self->onPacketDone();
        std::lock_guard lock(self->mutex);
        self->reports.push_back({message, wparam, lparam});
        self->changed.notify_all();
        return YUL_SUCCESS;
    }
    bool WaitReport(uint32_t message, YUL_PARAM wparam, int ms = 5000, YUL_PARAM* lparam = nullptr) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (const auto& r : reports) {
                if (r.message == message && r.wparam == wparam) {
                    if (lparam) *lparam = r.lparam;
                    return true;
                }
            }
            return false;
        });
    }

    struct Seen {
        uint32_t message;
        YUL_PARAM wparam;
        YUL_PARAM lparam;
    };
    std::unique_ptr<CYulComm> MakeSerial() {
        auto transport = std::make_unique<ReplyFirstSerial>();
        serial = transport.get();
        return transport;
    }

    Pty pty{kPort};
    ReplyFirstSerial* serial = nullptr;
    std::function<void(const std::string&)> onLine;  // set before Start; runs on the task thread
    std::function<void(YUL_PARAM, YUL_PARAM)> onFault;  // (kind, value); as onLine
    std::function<void()> onPacketDone;                  // as onLine
    RecordingTask task{YUL_OBJECT_RS232C, MakeSerial()};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> reports;
};

TEST_F(TaskCommTest, APacketOfTwoCompletesAfterItsSecondReply) {
    std::atomic<int> answered{0};
    Instrument instrument(pty, [&](const std::string& line) {
        // The first command is answered at once, the second only once the test allows it.
        if (line == "C1") return Echo(line);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (answered.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return Echo(line);
    });
    Start();
    ASSERT_EQ(task.AddInQueue("C1", 1, 7, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.AddInQueue("C2", 2, 7, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(7, 2, 1025, 1, 1), YUL_SUCCESS);
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_LINE, 0));
    EXPECT_FALSE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 7, 200)) << "one reply of two";
    answered = 1;
    YUL_PARAM result = 0;
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 7, 5000, &result));
    EXPECT_EQ(result, 20) << "the result the last reply set";
    EXPECT_EQ(task.GetNumberOfRcvQue(), 0);
    EXPECT_EQ(instrument.Lines(), (std::vector<std::string>{"C1", "C2"}));
}

// The reply to a packet's first command is matched while its second command and its marker still
// wait in the send queue (on a fresh task, so that no earlier send event goes first): the reply
// counts, and the result it sets stays with the packet.
struct EarlyReplyCase {
    int expected;  // replies the packet awaits
    int result;    // the result it completes with
};

class TaskCommEarlyReplyTest : public TaskCommTest, public ::testing::WithParamInterface<EarlyReplyCase> {};

TEST_P(TaskCommEarlyReplyTest, AReplyMatchedBeforeItsPacketIsAllSentStillCounts) {
    Instrument instrument(pty, Echo);
    Start();
    serial->HoldSendUntilReply("C1", Echo("C1"));
    ASSERT_EQ(task.AddInQueue("C1", 1, 7, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.AddInQueue("C2", 2, 7, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(7, GetParam().expected, 1025, 1, 1), YUL_SUCCESS);
    YUL_PARAM result = 0;
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 7, 5000, &result));
    EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Packets, TaskCommEarlyReplyTest, ::testing::Values(EarlyReplyCase{2, 20}, EarlyReplyCase{1, 10}));

// The refusal of a packet's first command is met while its second command and its marker still
// wait in the send queue: the whole packet goes, completes once with the refusal, and nothing more
// of it is sent. Asynchronous and synchronous senders.
class TaskCommEarlyRefusalTest : public TaskCommTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TaskCommEarlyRefusalTest, RemovesThePacketFromBothQueuesAndCompletesItOnce) {
    const int32_t asynchronous = GetParam();
    Instrument instrument(pty, [](const std::string& line) { return line == "C1" ? "E 1 5" : Echo(line); });
    Start();
    serial->HoldSendUntilReply("C1", "E 1 5");
    ASSERT_EQ(task.AddInQueue("C1", 1, 7, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.AddInQueue("C2", 2, 7, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(7, 2, 1025, 1, asynchronous), YUL_SUCCESS);
    YUL_PARAM result = 0;
    if (asynchronous) {
        ASSERT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 7, 5000, &result));
    } else {
        int32_t value = 0;
        task.GetPacketResult(7, &value);
        result = value;
    }
    EXPECT_EQ(result, 5);
    // A later packet goes out behind whatever is still queued, and completes after it.
    ASSERT_EQ(task.AddInQueue("C3", 3, 8, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(8, 1, 1025, 1, 0), YUL_SUCCESS);
    EXPECT_EQ(instrument.Lines(), (std::vector<std::string>{"C1", "C3"}));
    EXPECT_EQ(task.GetNumberOfSndQue() + task.GetNumberOfRcvQue(), 0);
    std::lock_guard lock(mutex);
    int done = 0;
    for (const Seen& r : reports) done += r.message == TASKCOMM_MSG_PACKET_DONE && r.wparam == 7;
    EXPECT_EQ(done, asynchronous);
}

INSTANTIATE_TEST_SUITE_P(Senders, TaskCommEarlyRefusalTest, ::testing::Values(1, 0));

// A synchronous sender gives up while the task is busy elsewhere (its owner still handling a
// line), and withdraws the packet as a plug-in does. Whichever queue it names, the packet leaves
// both, completes once with the sender's value as a synchronous packet (no report to the owner),
// and nothing more of it is sent.
struct WithdrawCase {
    const char* held;  // the command during whose sending the line comes: C1 is the packet's first
    bool sendQueue;    // RemovePacketInSndQue called
    bool receiveQueue;  // then RemovePacketInRcvQue
    std::vector<std::string> lines;  // what the instrument gets
};

class TaskCommWithdrawTest : public TaskCommTest, public ::testing::WithParamInterface<WithdrawCase> {};

TEST_P(TaskCommWithdrawTest, AWithdrawnPacketLeavesBothQueuesAndCompletesOnce) {
    const WithdrawCase& c = GetParam();
    constexpr int32_t kWithdrawn = 1027 << 16;
    // Shared with the task thread, which may outlive this body on a failed assertion.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    onLine = [gate](const std::string& line) {
        if (line != "N 1") return;
        std::unique_lock lock(gate->mutex);
        gate->changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate->open; });
    };
    Instrument instrument(pty, [&](const std::string& line) {
        if (line == c.held) return std::string("N 1");
        return line == "C3" ? Echo(line) : std::string();
    });
    Start(200000);
    serial->HoldSendUntilReply(c.held, "N 1");
    ASSERT_EQ(task.AddInQueue("C0", 0, 0, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.AddInQueue("C1", 1, 7, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.AddInQueue("C2", 2, 7, 1000, 0, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(task.SendCommands(7, 2, 1025, 1, 0), YUL_TIMEOUT);
    EXPECT_EQ(task.CheckCommandInSndQueue(2), 1) << "the packet's second command is still to be sent";
    if (c.sendQueue) {
        EXPECT_EQ(task.RemovePacketInSndQue(7, kWithdrawn), YUL_SUCCESS);
    }
    if (c.receiveQueue) {
        EXPECT_EQ(task.RemovePacketInRcvQue(7, kWithdrawn), YUL_SUCCESS);
    }
    EXPECT_EQ(task.GetNumberOfSndQue() + task.GetNumberOfRcvQue(), 0);
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // The synchronous completion, read on a thread that sent nothing.
    int32_t completed = 0;
    std::thread reader([&] {
        for (int i = 0; i < 500 && completed == 0; ++i) {
            task.GetPacketResult(7, &completed);
            if (completed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    reader.join();
    EXPECT_EQ(completed, kWithdrawn);
    // A later packet completes behind everything the withdrawal posted.
    ASSERT_EQ(task.AddInQueue("C3", 3, 8, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.ChangeTimeOut(1000000, 5000000), YUL_SUCCESS);
    EXPECT_EQ(task.SendCommands(8, 1, 1025, 1, 0), YUL_SUCCESS);
    EXPECT_EQ(instrument.Lines(), c.lines);
    EXPECT_EQ(task.GetNumberOfSndQue() + task.GetNumberOfRcvQue(), 0);
    std::lock_guard lock(mutex);
    for (const Seen& r : reports) EXPECT_NE(r.message, TASKCOMM_MSG_PACKET_DONE) << "packet " << r.wparam;
}

INSTANTIATE_TEST_SUITE_P(
    Callers, TaskCommWithdrawTest,
    ::testing::Values(WithdrawCase{"C1", true, true, {"C0", "C1", "C3"}},  // the plug-in's time-out
                      WithdrawCase{"C1", true, false, {"C0", "C1", "C3"}},
                      WithdrawCase{"C1", false, true, {"C0", "C1", "C3"}},
                      WithdrawCase{"C0", false, true, {"C0", "C3"}}));  // nothing of it sent yet

// A thread let go while the application handles an asynchronous packet's completion frees the
// completion record as it unwinds (LeakSanitizer reports the record otherwise).
TEST_F(TaskCommTest, AThreadLetGoInAPacketsCompletionLeavesNothingBehind) {
    auto gate = std::make_shared<stucktest::Gate>();
    onPacketDone = [gate] { gate->Hold(); };
    Instrument instrument(pty, Echo);
    Start();
    ASSERT_EQ(task.AddInQueue("C1", 1, 9, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(9, 1, 1025, 1, 1), YUL_SUCCESS);
    ASSERT_TRUE(gate->WaitEntered());
    task.SetThreadStopBound(50);
    task.Exit();
    const auto letGo = task.threadsLetGo();
    EXPECT_FALSE(letGo.empty()) << "the thread in the application's callback was waited for";
    gate->release->set();
    EXPECT_TRUE(stucktest::letGoThreadsEnded(letGo));
}

// Commands outside any packet are each on their own: the refusal of one that went out, met
// while another still waits to be sent, does not take that other one with it.
TEST_F(TaskCommTest, ARefusalOutsideAPacketLeavesTheCommandsStillToBeSent) {
    Instrument instrument(pty, [](const std::string& line) { return line == "C1" ? "E 1 5" : std::string(); });
    Start();
    serial->HoldSendUntilReply("C1", "E 1 5");
    ASSERT_EQ(task.AddInQueue("C1", 1, 0, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.AddInQueue("C2", 0, 0, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(0, 0, 0, 0, 1), YUL_SUCCESS);
    YUL_PARAM result = 0;
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 0, 5000, &result));
    EXPECT_EQ(result, 5);
    for (int i = 0; i < 500 && instrument.Lines().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(instrument.Lines(), (std::vector<std::string>{"C1", "C2"}));
}

TEST_F(TaskCommTest, ASynchronousPacketWithoutReplyTimesOutAndStaysQueued) {
    Instrument instrument(pty, [](const std::string&) { return std::string(); });
    Start(300000);
    ASSERT_EQ(task.AddInQueue("C5", 5, 9, 1000, 0, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(task.SendCommands(9, 1, 1025, 1, 0), YUL_TIMEOUT);
    EXPECT_EQ(task.CheckCommandInRcvQueue(5), 1);
    EXPECT_EQ(task.AddInQueue("C5", 5, 10, 1000, 0, 1, 0), YUL_FAILED) << "unique: one is awaited already";
    EXPECT_EQ(task.AddInQueue("C6", 6, 10, 1000, 0, 1, 0), YUL_SUCCESS);
    int32_t packet = 0;
    EXPECT_EQ(task.GetPacketIdForCmdInRcvQue(5, &packet), YUL_SUCCESS);
    EXPECT_EQ(packet, 9);
    EXPECT_EQ(task.GetPacketIdForCmdInRcvQue(77, &packet), YUL_INVALID_ARG);
}

TEST_F(TaskCommTest, ALateReplyNeverWakesALaterSenderOnTheSameSlot) {
    Instrument instrument(pty, [&](const std::string& line) {
        if (line == "C1") return std::string();  // answered late, below
        // The first packet's late reply comes while the second packet's sender waits.
        if (line == "C3") return std::string("R 1 111\r\nR 3 30");
        return Echo(line);
    });
    Start(400000);
    ASSERT_EQ(task.AddInQueue("C1", 1, 100, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(100, 1, 1025, 1, 0), YUL_TIMEOUT);
    // 63 packets that await nothing bring the slot counter round to the first packet's slot.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(task.SendCommands(200 + i, 0, 1025, 1, 1), YUL_SUCCESS);

    ASSERT_EQ(task.ChangeTimeOut(1000000, 5000000), YUL_SUCCESS);
    ASSERT_EQ(task.AddInQueue("C3", 3, 300, 1000, 0, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(task.SendCommands(300, 1, 1025, 1, 0), YUL_SUCCESS);
    int32_t result = 0;
    task.GetPacketResult(0, &result);
    EXPECT_EQ(result, 30) << "the second packet's own result, not the late one";
    EXPECT_EQ(task.GetNumberOfRcvQue(), 0) << "the late reply still completed the first packet";
}

TEST_F(TaskCommTest, ConcurrentSynchronousSendersEachGetTheirOwnResult) {
    Instrument instrument(pty, Echo);
    Start();
    constexpr int kThreads = 4, kPackets = 10;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPackets; ++i) {
                const int command = 100 + t * kPackets + i;
                const std::string text = "C" + std::to_string(command);
                if (task.AddInQueue(text.c_str(), command, command, 1000, 0, 0, 0) != YUL_SUCCESS ||
                    task.SendCommands(command, 1, 1025, 1, 0) != YUL_SUCCESS) {
                    ++wrong;
                    continue;
                }
                int32_t result = 0;
                task.GetPacketResult(command, &result);
                if (result != command * 10) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(task.GetNumberOfRcvQue(), 0);
    EXPECT_EQ(task.GetNumberOfSndQue(), 0);
}

TEST_F(TaskCommTest, ThreeOverdueRepliesAreEachReportedAndNoneResent) {
    Instrument instrument(pty, [](const std::string&) { return std::string(); });
    Start();
    // A time-out of -4900 ms makes a command overdue 100 ms after it was sent.
    for (int command = 1; command <= 3; ++command) {
        const std::string text = "C" + std::to_string(command);
        ASSERT_EQ(task.AddInQueue(text.c_str(), command, 50, -4900, 0, 0, 3), YUL_SUCCESS);
    }
    ASSERT_EQ(task.SendCommands(50, 3, 1025, 1, 1), YUL_SUCCESS);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(8), [&] {
            size_t n = 0;
            for (const auto& r : reports) n += r.message == TASKCOMM_MSG_FAULT && r.wparam == 4;
            return n >= 3;
        }));
    }
    YUL_PARAM packet = 0;
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_FAULT, 4, 100, &packet));
    EXPECT_EQ(packet, 50);
    EXPECT_EQ(instrument.Lines().size(), 3u) << "nothing was sent again";
    EXPECT_EQ(task.GetNumberOfRcvQue(), 4) << "the owner decides what to do with them";
    EXPECT_TRUE(task.TimerRunning());
    EXPECT_EQ(task.RemovePacketInRcvQue(50, 0), YUL_SUCCESS);
}

TEST_F(TaskCommTest, APacketGoesOutOnlyOnceClosedSoEveryReplyCounts) {
    Instrument instrument(pty, Echo);
    Start();
    ASSERT_EQ(task.AddInQueue("C4", 4, 5, 1000, 0, 0, 0), YUL_SUCCESS);
    // Something else starts sending while the packet is still open.
    ASSERT_EQ(task.SendCommands(0, 0, 0, 0, 1), YUL_SUCCESS);
    for (int i = 0; i < 30 && instrument.Lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(instrument.Lines().empty()) << "an open packet waits";
    ASSERT_EQ(task.SendCommands(5, 1, 1025, 1, 0), YUL_SUCCESS) << "its reply completes it";
    int32_t result = 0;
    task.GetPacketResult(5, &result);
    EXPECT_EQ(result, 40);
}

TEST_F(TaskCommTest, ATransportRefusalIsReportedWithThePacket) {
    Instrument instrument(pty, Echo);
    Start();
    const std::string tooLong(600, 'C');  // does not fit a 512-byte transmit slot
    ASSERT_EQ(task.AddInQueue(tooLong.c_str(), 9, 61, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(61, 1, 1025, 1, 1), YUL_SUCCESS);
    YUL_PARAM packet = 0;
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_FAULT, 2, 5000, &packet));
    EXPECT_EQ(packet, 61);
    EXPECT_EQ(task.CheckCommandInSndQueue(9), 1) << "it stays at the head of the send queue";
    EXPECT_EQ(task.RemovePacketInSndQue(61, 5), YUL_SUCCESS);
    EXPECT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 61));
    EXPECT_EQ(task.GetNumberOfSndQue(), 0);
}

// The owner withdraws what the transport refuses, as a plug-in does. A command outside a packet
// cannot be withdrawn: it must not stay at the head to be refused again at every completion, but go
// once reported, and what follows it must still go out.
TEST_F(TaskCommTest, ARefusedCommandOutsideAPacketIsReportedOnceAndDropped) {
    constexpr int32_t kSendFailure = 1033 << 16;
    onFault = [this](YUL_PARAM kind, YUL_PARAM packet) {
        if (kind == 2) task.RemovePacketInSndQue(static_cast<int32_t>(packet), kSendFailure);
    };
    Instrument instrument(pty, Echo);
    Start(1000000);
    const std::string tooLong(600, 'C');  // does not fit a 512-byte transmit slot
    ASSERT_EQ(task.AddInQueue(tooLong.c_str(), 0, 0, 0, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(0, 1, 1031, 1, 1), YUL_SUCCESS);
    ASSERT_EQ(task.AddInQueue("C3", 3, 8, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(8, 1, 1025, 1, 0), YUL_SUCCESS) << "the command behind it went out";
    int32_t result = 0;
    task.GetPacketResult(8, &result);
    EXPECT_EQ(result, 30);
    YUL_PARAM value = 0;
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 0, 5000, &value));
    EXPECT_EQ(value, kSendFailure);
    // Anything of a loop would have posted its next round behind this packet's completion.
    ASSERT_EQ(task.AddInQueue("C4", 4, 9, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(9, 1, 1025, 1, 0), YUL_SUCCESS);
    EXPECT_EQ(instrument.Lines(), (std::vector<std::string>{"C3", "C4"}));
    EXPECT_EQ(task.GetNumberOfSndQue() + task.GetNumberOfRcvQue(), 0);
    std::lock_guard lock(mutex);
    int refusals = 0, completions = 0;
    for (const Seen& r : reports) {
        refusals += r.message == TASKCOMM_MSG_FAULT && r.wparam == 2;
        completions += r.message == TASKCOMM_MSG_PACKET_DONE && r.wparam == 0;
    }
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(TaskCommTest, EnableReceivingSendsABlankAndListens) {
    Start();
    EXPECT_EQ(pty.Read(3), " \r\n");
    pty.Write("NOTICE 1\r\n");
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_LINE, 0));
    char line[64];
    task.GetReceivedCommands(line, sizeof line);
    EXPECT_STREQ(line, "NOTICE 1");
}

TEST_F(TaskCommTest, PacketBookkeeping) {
    Instrument instrument(pty, [](const std::string&) { return std::string(); });
    Start();
    ASSERT_EQ(task.AddInQueue("C9", 9, 12, 1000, 0, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(task.SetPacketResult(12, 5), YUL_FAILED) << "no marker queued yet";
    ASSERT_EQ(task.SendCommands(12, 1, 1025, 1, 1), YUL_SUCCESS);
    int32_t number = 0, command = 0, packet = 0, expected = -1;
    for (int i = 0; i < 200 && task.GetNodeNoForCmdInRcvQue(9, &number) != YUL_SUCCESS; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(task.GetNodeDataInRcvQue(number, &command, &packet, &expected), YUL_SUCCESS);
    EXPECT_EQ(command, 9);
    EXPECT_EQ(packet, 12);
    EXPECT_EQ(task.GetNodeDataInRcvQue(9999, &command, &packet, &expected), YUL_FAILED);
    EXPECT_EQ(task.SetPacketResult(12, 5), YUL_SUCCESS);
    EXPECT_EQ(task.CancelPacket(12, 1), YUL_SUCCESS);
    EXPECT_EQ(task.CheckCommandInRcvQueue(9), 1) << "cancelling is for the other mode";
    EXPECT_EQ(task.RemovePacketInSndQue(0, 9), YUL_SUCCESS);
    EXPECT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 0));
    ASSERT_EQ(task.RemoveNodeForCmdInRcvQue(9), YUL_SUCCESS);
    YUL_PARAM result = 0;
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 12, 5000, &result));
    EXPECT_EQ(result, 5);
    EXPECT_EQ(task.RemoveNodeForCmdInRcvQue(9), YUL_FAILED);
}

TEST(TaskCommQueue, CallersRacingForAUniqueCommandQueueItOnce) {
    CTaskComm task(YUL_OBJECT_RS232C);
    constexpr int kCallers = 8;
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> ready{0};
        std::atomic<int> queued{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i) {
            callers.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < kCallers) std::this_thread::yield();
                if (task.AddInQueue("C4", 4, 0, 1000, 0, 1, 0) == YUL_SUCCESS) queued.fetch_add(1);
            });
        }
        for (std::thread& caller : callers) caller.join();
        ASSERT_EQ(queued.load(), 1) << "round " << round;
        ASSERT_EQ(task.CheckCommandInSndQueue(4), 1);
        int32_t number = 0;
        ASSERT_EQ(task.GetNodeNoForCmdInSndQue(4, &number), YUL_SUCCESS);
        ASSERT_EQ(task.WithdrawUnsent(number), YUL_SUCCESS);
    }
}

TEST_F(TaskCommTest, ModeZeroCancelsAPacket) {
    Instrument instrument(pty, [](const std::string&) { return std::string(); });
    Start(3000000, 0);
    ASSERT_EQ(task.AddInQueue("C9", 9, 12, 1000, 0, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(task.SendCommands(12, 1, 1025, 1, 1), YUL_SUCCESS);
    EXPECT_EQ(task.CancelPacket(12, 5), YUL_SUCCESS);
    YUL_PARAM result = 0;
    ASSERT_TRUE(WaitReport(TASKCOMM_MSG_PACKET_DONE, 12, 5000, &result));
    EXPECT_EQ(result, 5 << 16);
    EXPECT_EQ(task.GetNumberOfRcvQue() + task.GetNumberOfSndQue(), 0);
}

// A client of the task's pipe server: the data and shutdown sockets of pipe `number`.
class PipeClient {
public:
    ~PipeClient() { Close(); }
    bool Connect(int number) {
        data = Open("ArventoPipeName" + std::to_string(number));
        shut = Open("ArventoPipeNameShut" + std::to_string(number));
        return data >= 0 && shut >= 0;
    }
    void Close() {
        for (int* fd : {&data, &shut}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
    // One line, waiting at most `ms`.
    std::string ReadLine(int ms = 5000) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (line.find("\r\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{data, POLLIN, 0};
            char c;
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 || ::read(data, &c, 1) != 1) break;
            line += c;
        }
        return line;
    }
    void Write(const std::string& text) { ASSERT_EQ(::write(data, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    int data = -1;
    int shut = -1;

private:
    static int Open(const std::string& name) {
        const std::string path = CYulPipeComm::SocketPath(name);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }
};

// A pipe transport that holds each failure report of a read (on the receive thread) until the
// test lets one go, which it does once the next connection has been reported: the order a busy
// machine may give them in.
class LateFailurePipe : public CYulPipeComm {
public:
    void LetAFailureGo() {
        std::lock_guard lock(m_mutex);
        ++m_permits;
        m_changed.notify_all();
    }
    bool WaitConnections(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_connections >= count; });
    }
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override {
        if (message == YUL_MSG_IO_FAILED && platform::currentThreadId() == ReceiveThreadId()) {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_permits > 0 || m_stopping; });
            if (m_permits > 0) --m_permits;
        }
        const tagYULRESULT result = CYulPipeComm::HookCallback(message, wparam, lparam);
        if (message == YUL_MSG_PIPE_CONNECTED) {
            std::lock_guard lock(m_mutex);
            ++m_connections;
            m_changed.notify_all();
        }
        return result;
    }
    tagYULRESULT Exit() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        return CYulPipeComm::Exit();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connections = 0;
    int m_permits = 0;
    bool m_stopping = false;
};

// The command task as a pipe server; the owner matches replies as in the serial tests.
class TaskCommPipeTest : public ::testing::Test {
protected:
    void Start(int number) {
        task.RegisterCallback(&TaskCommPipeTest::Match, &task);
        int32_t settings[10] = {512, 512, 1000000, 2000000, number, 1, 1, 0, 0, 1};
        ASSERT_EQ(task.Initialize(10, settings), YUL_SUCCESS);
    }
    void TearDown() override { task.Exit(); }

    bool WaitConnected(bool connected) {
        auto* pipe = static_cast<CYulPipeComm*>(task.Transport());
        for (int i = 0; i < 2500 && pipe->Connected() != connected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pipe->Connected() == connected;
    }
    // Sends command `id` synchronously in packet `id`; the client answers with id × 10.
    void Exchange(PipeClient& client, int id) {
        int32_t result = 0;
        tagYULRESULT sent = YUL_FAILED;
        ASSERT_EQ(task.AddInQueue(("C" + std::to_string(id)).c_str(), id, id, 1000, 0, 0, 0), YUL_SUCCESS);
        std::thread sender([&] {
            sent = task.SendCommands(id, 1, 1025, 1, 0);
            task.GetPacketResult(id, &result);
        });
        EXPECT_EQ(client.ReadLine(), "C" + std::to_string(id) + "\r\n");
        client.Write("R " + std::to_string(id) + " " + std::to_string(id * 10) + "\r\n");
        sender.join();
        EXPECT_EQ(sent, YUL_SUCCESS) << "command " << id;
        EXPECT_EQ(result, id * 10) << "command " << id;
    }

    static tagYULRESULT Match(uint32_t message, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
        auto* t = static_cast<CTaskComm*>(user);
        char line[CTaskComm::kReplySize];
        int command = 0, value = 0;
        if (message == TASKCOMM_MSG_LINE && t->GetReceivedCommands(line) == YUL_SUCCESS &&
            std::sscanf(line, "R %d %d", &command, &value) == 2) {
            int32_t packet = 0;
            t->GetPacketIdForCmdInRcvQue(command, &packet);
            t->SetPacketResult(packet, value);
            t->RemoveNodeForCmdInRcvQue(command);
        }
        return YUL_SUCCESS;
    }

    CTaskComm task{YUL_OBJECT_NAMED_PIPE, std::make_unique<LateFailurePipe>()};
};

TEST_F(TaskCommPipeTest, ACommandAndItsReplyOverThePipe) {
    Start(6);
    PipeClient client;
    ASSERT_TRUE(client.Connect(6));
    ASSERT_TRUE(WaitConnected(true));
    Exchange(client, 3);
    client.Close();
    EXPECT_EQ(task.Exit(), YUL_SUCCESS);
}

// A peer that drops and comes back: the read of the old connection fails only after the new
// connection was reported, and replies are still taken on the new one.
TEST_F(TaskCommPipeTest, RepliesAreTakenAgainAfterThePeerReconnects) {
    Start(9);
    auto* pipe = static_cast<LateFailurePipe*>(task.Transport());
    for (int round = 1; round <= 4; ++round) {
        PipeClient client;
        ASSERT_TRUE(client.Connect(9)) << round;
        ASSERT_TRUE(pipe->WaitConnections(round)) << round;
        if (round > 1) pipe->LetAFailureGo();  // the failed read of the connection before reports now
        Exchange(client, round);
        if (HasFailure()) return;
        client.Close();
        ASSERT_TRUE(WaitConnected(false)) << round;
    }
}

// A pipe's synchronous senders wait the receive time-out they were given, as a serial line's do.
TEST(TaskCommPipe, WaitsItsReceiveTimeOutAndKeepsItsRole) {
    CTaskComm task(YUL_OBJECT_NAMED_PIPE);
    int32_t settings[10] = {512, 512, 1000000, 2000000, 4, 1, 1, 0, 0, 1};
    ASSERT_EQ(task.Initialize(10, settings), YUL_SUCCESS);
    EXPECT_EQ(task.ReplyWait(), 2000);
    int32_t role = -1;
    EXPECT_EQ(task.GetCommunicationType(&role), 1);
    EXPECT_EQ(role, 1);
    ASSERT_NE(task.Transport(), nullptr);
    EXPECT_EQ(task.Transport()->ObjectType(), YUL_OBJECT_NAMED_PIPE);
    EXPECT_EQ(task.Exit(), YUL_SUCCESS);
}

TEST(TaskCommSetup, AFailedTransportLeavesNothingRunning) {
    CTaskComm task(YUL_OBJECT_RS232C);
    int32_t settings[13] = {512, 512, 1000000, 2000000, 998, 1, 9600, 1, 0, 0, 8, 0, 1};
    EXPECT_EQ(task.Initialize(13, settings), YUL_FAILED);
    EXPECT_EQ(task.WaitEventsThreadId(), 0u);
    CTaskComm none(0);
    EXPECT_EQ(none.Transport(), nullptr);
    EXPECT_EQ(none.ChangeTimeOut(1, 1), YUL_SUCCESS);
}

}  // namespace
