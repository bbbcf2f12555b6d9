#pragma once
// Serves a simulated microscope on the far end of a pseudo-terminal or of a pipe: reads command
// lines ended by CR LF, answers them through CSimInstrument and writes unsolicited lines on
// request. A pipe is the pair of local stream sockets "ArventoPipeName<n>" (lines) and
// "ArventoPipeNameShut<n>" (the disconnect text) in the per-user runtime folder: the server
// either listens on them (the program connects) or, in peer mode, where the program listens,
// connects to them. Faults
// can be injected into the next replies: garbage bytes before a reply, a dropped reply, a
// delayed reply, a reply cut in two writes, and a disconnect (the terminal is closed; Reconnect
// opens a new one).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/microscope/sim_instrument.h"

namespace zephsim {

enum class Fault { None, Garbage, Drop, Delay, Cut, Disconnect };

// How a pipe is met: Listen makes the sockets and waits for the program; Connect (peer mode)
// connects to the sockets the program made, retrying until they are there.
enum class PipeRole { Listen, Connect };

// Takes away the port mappings that simulators which have ended left behind (their process is
// gone or their device no longer exists); the number taken away.
int RemoveStalePortMappings();

class CSimServer {
public:
    explicit CSimServer(const InstrumentConfig& config);
    ~CSimServer();
    CSimServer(const CSimServer&) = delete;
    CSimServer& operator=(const CSimServer&) = delete;

    // Opens the pseudo-terminal and starts serving; false when no terminal can be had.
    bool Start();
    // Serves pipe number `number` instead; false when the sockets cannot be made.
    bool StartPipe(int number, PipeRole role);
    void Stop();
    // True once a pipe peer is connected (always true for a terminal).
    bool WaitConnected(int ms) const;
    // The device path a serial transport opens, or the pipe's name.
    std::string DevicePath() const;
    // Maps serial port `port` (COM n) to the device in the user's settings, and notes the
    // mapping as this process's, so that it can be taken away again.
    bool MapPort(int port) const;
    // Takes the mapping away again (only while it still names this server's device).
    void UnmapPort() const;

    // The fault applies to the next `count` replies; `delayMs` is the delay of Fault::Delay and
    // the pause between the halves of Fault::Cut.
    void InjectFault(Fault fault, int count = 1, uint32_t delayMs = 200);
    // After a disconnect: a new terminal (a new device path), mapped again to the same port.
    bool Reconnect();

    // Writes an unsolicited line.
    void Send(const std::string& line);
    void PressButton(int bit, bool pressed);
    void TurnNosepieceByHand(int position);

    CSimInstrument& Instrument() { return m_instrument; }
    // Command lines answered so far.
    size_t Answered() const { return m_answered.load(); }

private:
    void Run();
    void WriteRaw(const std::string& bytes);
    void Reply(const std::string& line);
    bool OpenTerminal();
    void CloseTerminal();
    // Pipe: the listeners, the peer connection, the disconnect text.
    bool MakePipeListeners();
    bool AttachPipePeer();
    void ClosePipe(bool unlinkSockets);

    bool m_pipe = false;
    PipeRole m_role = PipeRole::Listen;
    std::string m_shutPath;
    std::string m_dataPath;
    int m_dataListener = -1;
    int m_shutListener = -1;
    int m_shut = -1;
    std::atomic<bool> m_connected{false};

    CSimInstrument m_instrument;
    mutable std::mutex m_mutex;  // the terminal, the faults and the mapped port
    int m_master = -1;  // the terminal's master side or the pipe's line socket
    std::string m_path;
    mutable int m_port = 0;
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    uint32_t m_faultDelay = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_answered{0};
    std::thread m_thread;
};

}  // namespace zephsim
