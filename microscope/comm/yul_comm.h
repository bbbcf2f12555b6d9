#pragma once
// CYulComm: the line transport between the microscope software and a microscope. A caller hands
// it a text without line end; the transport appends the end-of-string (EOS) characters and writes
// it on its transmit thread. Its receive thread collects bytes until a whole line is there. Each
// request is synchronous (the caller waits, bounded) or asynchronous (reported through the
// object's first callback: 1196 sent, 1197 line received, 1198/1199 time-out or line error, 1200
// failed at once). CYulRs232c drives a serial line, CYulPipeComm a pair of local stream sockets.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "board/core/yul_core.h"
#include "microscope/comm/yul_comm_types.h"

// One open byte stream (a serial line, or one connection of a pipe transport). Requests take a
// reference for their run, so a stream that goes away under them closes only when they let go.
class CommStream {
public:
    CommStream(int fd, bool ownsFd, bool isSocket) : m_fd(fd), m_ownsFd(ownsFd), m_isSocket(isSocket) {}
    ~CommStream();
    CommStream(const CommStream&) = delete;
    CommStream& operator=(const CommStream&) = delete;
    int fd() const { return m_fd; }
    bool isSocket() const { return m_isSocket; }
    // Wakes every thread waiting on the stream (it then reads end-of-stream).
    void Hangup();

private:
    int m_fd;
    bool m_ownsFd;
    bool m_isSocket;
};

class CYulComm : public CYulCore {
public:
    static constexpr int kSlots = 256;

    explicit CYulComm(tagYUL_OBJECTTYPE type);
    ~CYulComm() override;

    tagYULRESULT Reset() override { return YUL_SUCCESS; }
    tagYULRESULT SetDefaultState() override { return YUL_SUCCESS; }
    tagYULRESULT SetLoggingLevel(tagYUL_LOGGINGLEVEL) override { return YUL_SUCCESS; }
    tagYULRESULT QueryComponentCategory(int32_t*, int32_t*) override { return YUL_SUCCESS; }
    tagYULRESULT QueryComponentVersion(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override {
        return YUL_SUCCESS;
    }
    // Stores the settings array (slot size, buffer size, time-outs, port, EOS mode), allocates the
    // transmit ring and receive buffer and starts the base threads.
    tagYULRESULT InitializeBaseClass(void* settings) override;
    tagYULRESULT ExitBaseClass() override;

    // ---- transport operations, in slot order after the base's ----
    virtual tagYULRESULT SendStrings(const char* text, int32_t length, int32_t asynchronous);
    // Text mode: a line longer than `length` - 1 characters is consumed and refused (1199
    // asynchronously, 1 synchronously); the destination never receives more than `length` bytes.
    virtual tagYULRESULT ReceiveStrings(char* destination, int32_t length, int32_t asynchronous);
    virtual tagYULRESULT ChangeTimeOut(int32_t transmitUs, int32_t receiveUs);
    virtual tagYULRESULT ChangeOffsetTimeOut(int32_t transmitUs, int32_t receiveUs);

    // Sets the EOS text, its length and the trigger character for an EOS mode.
    void ChangeEOS(int32_t mode);

    int32_t EosMode() const { return m_eosMode; }
    int32_t EosLength() const { return m_eosLength; }
    int32_t TransmitTimeOut() const { return m_txTimeout; }
    int32_t ReceiveTimeOut() const { return m_rxTimeout; }
    int32_t TransmitOffset() const { return m_txOffset; }
    int32_t ReceiveOffset() const { return m_rxOffset; }
    int32_t PortNumber() const { return m_portNumber; }
    // The thread that reports receive completions (1197, 1199, and 1200 of a failed read).
    platform::ThreadId ReceiveThreadId() const { return m_rxThreadId.load(); }

protected:
    // The stream requests use now; null while there is none.
    virtual std::shared_ptr<CommStream> CurrentStream() = 0;
    // How long one transmit or receive may take, in ms.
    virtual uint32_t TransmitWaitMs() const;
    virtual uint32_t ReceiveWaitMs() const;
    // Extra time a synchronous sender waits beyond the transmit wait.
    virtual uint32_t SyncSendSlackMs() const { return 0; }
    // wparam of 1198 and 1199: line-error bits (serial) or the pipe number.
    virtual YUL_PARAM ErrorWparam(uint32_t lineErrors) const = 0;
    // lparam of 1199: the line-error flag (serial) or 0.
    virtual YUL_PARAM ErrorLparam(uint32_t lineErrorFlag) const = 0;

    // Creates the wake descriptor and starts the transmit and receive threads; waits up to
    // 5000 ms for both to run. 0, 6 (no descriptor or thread), or 7.
    tagYULRESULT StartWorkers();
    // Wakes every blocking wait of the transport's threads for good (until StopWorkers).
    void SignalStop();
    // Stops the transmit and receive threads (bounded) and closes the wake descriptor; safe when
    // they never ran.
    void StopWorkers();
    // Readable once the transport is told to stop: every blocking wait of its threads includes it.
    int WakeFd() const { return m_wakeFd; }
    // Waits until `fd` has `events` or the wake descriptor fires or `ms` pass (kInfinite: no bound).
    // Returns the poll events of `fd`, 0 on time-out, -1 when woken to stop.
    int WaitFd(int fd, short events, uint32_t ms) const;
    bool Stopping() const { return m_stopFlag.load() != 0; }

    int32_t m_txSlotSize = 0;
    int32_t m_rxBufferSize = 0;
    std::atomic<int32_t> m_txTimeout{0};
    std::atomic<int32_t> m_rxTimeout{0};
    int32_t m_portNumber = 0;
    int32_t m_eosMode = 0;
    char m_eosText[3] = {0, 0, 0};
    char m_triggerChar = 0;
    int32_t m_eosLength = 0;
    std::atomic<int32_t> m_txOffset{0};
    std::atomic<int32_t> m_rxOffset{0};

private:
    struct Slot {
        uint32_t sequence = 0;  // request that owns the slot now
        bool pending = false;   // handed to a thread, not finished
        bool done = false;
        int32_t result = 0;
        int32_t asynchronous = 0;
        int32_t length = 0;     // transmit: bytes to write; receive: requested length
        char* destination = nullptr;
        int32_t written = 0;    // transmit: bytes the sender already wrote itself
    };
    enum class ScanResult { NeedMore, Complete, TooLong };

    uint32_t TransmitLoop();
    uint32_t ReceiveLoop();
    // Signals `started`, then runs each `request` message through `handle` until told to stop.
    uint32_t RequestLoop(platform::Event& started, uint32_t request, void (CYulComm::*handle)(uint32_t, int));
    void Transmit(uint32_t sequence, int slot);
    // Writes what the line takes at once without waiting; the bytes written.
    int32_t WriteNow(const CommStream& stream, const char* data, int32_t length);
    void Receive(uint32_t sequence, int slot);
    ScanResult ScanLine(Slot& request, int32_t* delivered);
    void Consume(int32_t count);
    // Called before the first read from a stream other than the one the buffered bytes came from.
    void BeginStream(const std::shared_ptr<CommStream>& stream);
    // Ends a request: an asynchronous one reports `message` (when not 0), a synchronous one is woken
    // with `result` (when `wakeSync`).
    void Finish(Slot* slots, uint32_t sequence, int slot, int32_t result, uint32_t message, YUL_PARAM wparam,
                YUL_PARAM lparam, bool wakeSync);
    tagYULRESULT WaitSlot(Slot* slots, uint32_t sequence, int slot, uint32_t ms);

    std::mutex m_txLock;  // serialises senders
    std::mutex m_rxLock;  // serialises receivers
    std::mutex m_slotMutex;
    std::condition_variable m_slotDone;
    Slot m_txSlots[kSlots];
    Slot m_rxSlots[kSlots];
    uint32_t m_txCounter = 0;
    std::atomic<int32_t> m_txQueued{0};  // transmit requests handed to the transmit thread, unfinished
    uint32_t m_rxCounter = 0;

    std::vector<char> m_txRing;  // kSlots × slot size
    std::vector<char> m_rxBuffer;
    int32_t m_buffered = 0;      // receive thread only
    bool m_discarding = false;   // receive thread only: dropping the rest of an over-long line
    std::weak_ptr<CommStream> m_bufferedFrom;  // receive thread only: the stream last read

    int m_wakeFd = -1;
    std::unique_ptr<platform::Thread> m_txThread;
    std::unique_ptr<platform::Thread> m_rxThread;
    std::atomic<platform::ThreadId> m_txThreadId{0};
    std::atomic<platform::ThreadId> m_rxThreadId{0};
    std::unique_ptr<platform::Event> m_txStarted;
    std::unique_ptr<platform::Event> m_rxStarted;
};
