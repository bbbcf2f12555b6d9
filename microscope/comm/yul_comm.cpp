/*
 * Sends and receives lines or fixed-length frames over a socket or another descriptor. Each
 * request takes a numbered slot and is posted to the transmit or the receive thread, which ends it
 * through Finish: a synchronous caller is woken with the result, an asynchronous one gets a
 * callback. A send first tries to write from the caller's thread if nothing is queued. Received
 * bytes gather in one buffer that ScanLine cuts up. InitializeBaseClass has to size the buffers
 * before StartWorkers, and StopWorkers ends both threads and releases the requests still open.
 */
#include "microscope/comm/yul_comm.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/ticks.h"

namespace {

constexpr uint32_t kThreadStartBoundMs = 5000;
constexpr uint32_t kWorkerStopBoundMs = 5000;
// The ring holds kSlots slots of this size, so the limit also bounds one large allocation.
constexpr int32_t kMaxSlotSize = 1 << 20;
constexpr int32_t kMaxBufferSize = 1 << 24;

// Keeps -1 as it is, where the division would make it 0. Other values are cut to whole
// milliseconds: 1999 gives 1 and 999 gives 0.
int32_t MicrosecondsToMs(int32_t us) { return us == -1 ? -1 : us / 1000; }

}  // namespace

// ---------------------------------------------------------------- stream

CommStream::~CommStream() {
    // Users hold the stream through a shared pointer, so the descriptor closes only after the last
    // of them lets go and its number cannot be reused during a poll or read.
    if (m_ownsFd && m_fd >= 0) ::close(m_fd);
}

// Wakes threads that wait on the socket while the descriptor stays open for them. For anything but
// a socket it does nothing.
void CommStream::Hangup() {
    if (m_isSocket && m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

// ---------------------------------------------------------------- construction

CYulComm::CYulComm(tagYUL_OBJECTTYPE type) { m_objectType = type; }

CYulComm::~CYulComm() {
    // The worker threads use this object's members, so they are stopped before the members are
    // destroyed.
    StopWorkers();
}

// Checks and takes over the settings and sizes the buffers, but starts no thread. The array must
// reach at least to the highest YUL_COMM index read here.
tagYULRESULT CYulComm::InitializeBaseClass(void* settingsArgument) {
    const auto* settings = static_cast<const int32_t*>(settingsArgument);
    if (!settings) return YUL_INVALID_ARG;
    const int32_t slotSize = settings[YUL_COMM_SLOT_SIZE];
    const int32_t bufferSize = settings[YUL_COMM_BUFFER_SIZE];
    // Two bytes are the least that hold one character and its NUL.
    if (slotSize < 2 || bufferSize < 2 || slotSize > kMaxSlotSize || bufferSize > kMaxBufferSize) {
        return YUL_INVALID_ARG;
    }
    m_txSlotSize = slotSize;
    m_rxBufferSize = bufferSize;
    m_txTimeout = MicrosecondsToMs(settings[YUL_COMM_TX_TIMEOUT]);
    m_rxTimeout = MicrosecondsToMs(settings[YUL_COMM_RX_TIMEOUT]);
    m_portNumber = settings[YUL_COMM_PORT];
    try {
        // One block serves all slots, slot i starting at i * slotSize: with 512-byte slots, slot 3
        // starts at 1536.
        m_txRing.assign(static_cast<size_t>(kSlots) * static_cast<size_t>(slotSize), 0);
        m_rxBuffer.assign(static_cast<size_t>(bufferSize), 0);
    } catch (const std::bad_alloc&) {
        // Both are emptied, because SendStrings and ReceiveStrings take an empty buffer as the
        // sign that the object is not ready.
        m_txRing = {};
        m_rxBuffer = {};
        return YUL_NO_RESOURCES;
    }
    m_buffered = 0;
    m_discarding = false;
    // With no stream remembered, the first one that Receive meets counts as new.
    m_bufferedFrom.reset();
    ChangeEOS(settings[YUL_COMM_EOS_MODE]);
    return InitializeYulCore(1, 1, 0, 0, this);
}

tagYULRESULT CYulComm::ExitBaseClass() {
    ExitYulCore();
    return YUL_SUCCESS;
}

// Sets what a send appends and which byte ends a received line. With CR LF only LF is searched
// for, and ScanLine strips the CR. Mode 4 sends one byte of the text just zeroed, which is its
// NUL.
void CYulComm::ChangeEOS(int32_t mode) {
    m_eosMode = mode;
    std::memset(m_eosText, 0, sizeof m_eosText);
    switch (mode) {
    case 1:
        m_eosText[0] = '\r';
        m_eosText[1] = '\n';
        m_eosLength = 2;
        m_triggerChar = '\n';
        break;
    case 2:
        m_eosText[0] = '\r';
        m_eosLength = 1;
        m_triggerChar = '\r';
        break;
    case 3:
        m_eosText[0] = '\n';
        m_eosLength = 1;
        m_triggerChar = '\n';
        break;
    case 4:  // the text's own NUL ends the line
        m_eosLength = 1;
        m_triggerChar = '\0';
        break;
    default:  // fixed-length frames
        m_eosLength = 0;
        m_triggerChar = '\0';
        break;
    }
}

// Negative values become 0 here, also -1, which the initial settings keep. The offsets are reset
// because they belonged to the old time-outs.
tagYULRESULT CYulComm::ChangeTimeOut(int32_t transmitUs, int32_t receiveUs) {
    m_txTimeout = transmitUs < 0 ? 0 : transmitUs / 1000;
    m_rxTimeout = receiveUs < 0 ? 0 : receiveUs / 1000;
    return ChangeOffsetTimeOut(0, 0) != YUL_SUCCESS ? YUL_FAILED : YUL_SUCCESS;
}

// The offsets are stored apart from the base time-outs; TransmitWaitMs and ReceiveWaitMs below use
// the base alone.
tagYULRESULT CYulComm::ChangeOffsetTimeOut(int32_t transmitUs, int32_t receiveUs) {
    m_txOffset = transmitUs / 1000;
    m_rxOffset = receiveUs / 1000;
    return YUL_SUCCESS;
}

// A negative time-out, also the -1 kept at initialisation, counts as no wait.
uint32_t CYulComm::TransmitWaitMs() const {
    const int32_t ms = m_txTimeout.load();
    return ms < 0 ? 0 : static_cast<uint32_t>(ms);
}

uint32_t CYulComm::ReceiveWaitMs() const {
    const int32_t ms = m_rxTimeout.load();
    return ms < 0 ? 0 : static_cast<uint32_t>(ms);
}

// ---------------------------------------------------------------- requests

tagYULRESULT CYulComm::SendStrings(const char* text, int32_t length, int32_t asynchronous) {
    if (!text || length <= 0) return YUL_INVALID_ARG;
    // Held until the call returns, for a synchronous send until its result is in. This puts
    // senders in a row, so one line cannot start inside another.
    std::lock_guard sendLock(m_txLock);
    const platform::ThreadId thread = m_txThreadId.load();
    // The thread id is 0 before StartWorkers and after StopWorkers.
    if (!thread || m_txRing.empty()) return YUL_FAILED;
    // The text, the EOS characters and a terminating NUL must fit one slot.
    if (static_cast<int64_t>(length) + m_eosLength + 1 > m_txSlotSize) return YUL_NO_RESOURCES;
    uint32_t sequence;
    int slot;
    {
        std::lock_guard lock(m_slotMutex);
        sequence = ++m_txCounter;
        // The mask works because kSlots is a power of two: with 256 slots, sequence 259 uses slot
        // 3. Requests 256 apart share a slot, so the slot also stores the full sequence.
        slot = static_cast<int>(sequence & (kSlots - 1));
        Slot& s = m_txSlots[slot];
        if (s.pending) return YUL_NO_RESOURCES;  // 256 requests still in flight
        char* data = &m_txRing[static_cast<size_t>(slot) * static_cast<size_t>(m_txSlotSize)];
        std::memcpy(data, text, static_cast<size_t>(length));
        std::memcpy(data + length, m_eosText, static_cast<size_t>(m_eosLength));
        data[length + m_eosLength] = '\0';
        // The length includes the line end but not the NUL, which is not sent.
        s = Slot{sequence, true, false, 0, asynchronous, length + m_eosLength, nullptr, 0};
    }
    // With nothing queued for the transmit thread the bytes go out from here at once, which spares
    // every command the transmit thread's wake-up. What the line does not take at once, failures,
    // and the report of an asynchronous send are left to the transmit thread as before.
    if (m_txQueued.load() == 0) {
        if (const std::shared_ptr<CommStream> stream = CurrentStream()) {
            const char* data = &m_txRing[static_cast<size_t>(slot) * static_cast<size_t>(m_txSlotSize)];
            const int32_t written = WriteNow(*stream, data, length + m_eosLength);
            if (written == length + m_eosLength && !asynchronous) {
                // Message 0, because a synchronous caller gets its result as the return value.
                Finish(m_txSlots, sequence, slot, YUL_SUCCESS, 0, 0, 0, true);
                return YUL_SUCCESS;
            }
            std::lock_guard lock(m_slotMutex);
            // Stored before the post, so that Transmit goes on from there: if 2 of 5 bytes went
            // out, it starts at the third.
            m_txSlots[slot].written = written;
        }
    }
    // Counted before the post, since the transmit thread could otherwise take the request off the
    // count before it was added.
    ++m_txQueued;
    if (!platform::postThreadMessage(thread, YUL_MSG_TRANSMIT_REQUEST, sequence, slot)) {
        --m_txQueued;
        std::lock_guard lock(m_slotMutex);
        m_txSlots[slot].pending = false;
        return YUL_FAILED;
    }
    if (asynchronous) return YUL_SUCCESS;
    // The slack on top of the transmit time gives the thread room to report its own time-out
    // before this wait ends.
    return WaitSlot(m_txSlots, sequence, slot, TransmitWaitMs() + SyncSendSlackMs());
}

// Writes what the line takes at once and returns that number, from 0 to length. Sockets are told
// not to wait; other descriptors have to be non-blocking already, or the sender would hang here.
int32_t CYulComm::WriteNow(const CommStream& stream, const char* data, int32_t length) {
    int32_t written = 0;
    while (written < length) {
        const size_t left = static_cast<size_t>(length - written);
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end
        // the process.
        const ssize_t n = stream.isSocket() ? ::send(stream.fd(), data + written, left, MSG_NOSIGNAL | MSG_DONTWAIT)
                                            : ::write(stream.fd(), data + written, left);
        if (n > 0) {
            written += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // the line is full or failed: the transmit thread goes on or reports it
    }
    return written;
}

// The destination must stay valid until the request ends, for an asynchronous one until its
// report. In line mode length is the room including the NUL, in fixed-length mode the exact frame
// size.
tagYULRESULT CYulComm::ReceiveStrings(char* destination, int32_t length, int32_t asynchronous) {
    if (!destination || length <= 0) return YUL_INVALID_ARG;
    std::lock_guard receiveLock(m_rxLock);
    const platform::ThreadId thread = m_rxThreadId.load();
    if (!thread || m_rxBuffer.empty()) return YUL_FAILED;
    // A fixed-length frame must fit the receive buffer.
    if (m_eosLength == 0 && length > m_rxBufferSize - 1) return YUL_INVALID_ARG;
    uint32_t sequence;
    int slot;
    {
        std::lock_guard lock(m_slotMutex);
        sequence = ++m_rxCounter;
        slot = static_cast<int>(sequence & (kSlots - 1));
        Slot& s = m_rxSlots[slot];
        if (s.pending) return YUL_NO_RESOURCES;
        // Takes the place of the slot's last request, whose late end Finish then recognises by its
        // sequence and ignores.
        s = Slot{sequence, true, false, 0, asynchronous, length, destination};
    }
    if (!platform::postThreadMessage(thread, YUL_MSG_RECEIVE_REQUEST, sequence, slot)) {
        std::lock_guard lock(m_slotMutex);
        m_rxSlots[slot].pending = false;
        return YUL_FAILED;
    }
    if (asynchronous) return YUL_SUCCESS;
    return WaitSlot(m_rxSlots, sequence, slot, ReceiveWaitMs() + SyncSendSlackMs());
}

// Waits for the slot to be done. If a newer request has taken the slot, its result belongs to that
// one, so this caller gets YUL_TIMEOUT.
tagYULRESULT CYulComm::WaitSlot(Slot* slots, uint32_t sequence, int slot, uint32_t ms) {
    std::unique_lock lock(m_slotMutex);
    const bool ended = m_slotDone.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return slots[slot].sequence != sequence || slots[slot].done;
    });
    if (!ended || slots[slot].sequence != sequence) return YUL_TIMEOUT;
    return static_cast<tagYULRESULT>(slots[slot].result);
}

// Frees the slot and passes on the outcome: through the slot for a synchronous request, through
// the callback for an asynchronous one. A call whose sequence no longer matches does nothing.
void CYulComm::Finish(Slot* slots, uint32_t sequence, int slot, int32_t result, uint32_t message, YUL_PARAM wparam,
                      YUL_PARAM lparam, bool wakeSync) {
    int32_t asynchronous;
    {
        std::lock_guard lock(m_slotMutex);
        Slot& s = slots[slot];
        if (s.sequence != sequence) return;
        s.pending = false;
        // Copied under the lock, because once pending is false a new request may overwrite the
        // slot.
        asynchronous = s.asynchronous;
        if (!asynchronous && wakeSync) {
            s.done = true;
            s.result = result;
        }
    }
    if (!asynchronous) {
        if (wakeSync) m_slotDone.notify_all();
        return;
    }
    // 1196 goes out only for a slot whose flag is exactly 1.
    if (message == YUL_MSG_SEND_COMPLETED && asynchronous != 1) return;
    // Called without the slot mutex, so that a callback can post its next request without a
    // deadlock.
    if (message) HookCallback(message, wparam, lparam);
}

// ---------------------------------------------------------------- threads

tagYULRESULT CYulComm::StartWorkers() {
    // Requests left unhandled by an earlier run were never counted down, and a count above zero
    // would keep SendStrings from writing directly.
    m_txQueued = 0;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) return YUL_NO_RESOURCES;
    m_txStarted = platform::Event::create(true, false);
    m_rxStarted = platform::Event::create(true, false);
    // A failing return from here on leaves what was already made in place; StopWorkers takes it
    // down.
    if (!m_txStarted || !m_rxStarted) return YUL_NO_RESOURCES;
    m_txThread = platform::Thread::start([this] { return TransmitLoop(); }, "YulCommTx");
    if (!m_txThread) return YUL_NO_RESOURCES;
    m_txThreadId = m_txThread->id();
    m_rxThread = platform::Thread::start([this] { return ReceiveLoop(); }, "YulCommRx");
    if (!m_rxThread) return YUL_NO_RESOURCES;
    m_rxThreadId = m_rxThread->id();
    // The threads set these events after creating their message queues, so a request posted after
    // this point has a queue to go to.
    if (platform::waitForSingleObject(*m_txStarted, kThreadStartBoundMs) != platform::kWaitObject0 ||
        platform::waitForSingleObject(*m_rxStarted, kThreadStartBoundMs) != platform::kWaitObject0) {
        return YUL_TIMEOUT;
    }
    return YUL_SUCCESS;
}

// The flag ends the request loops, and the event descriptor wakes a thread that is polling in
// WaitFd.
void CYulComm::SignalStop() {
    m_stopFlag = 1;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        // Nothing here reads the descriptor back, so it stays readable and both threads see the
        // stop, even one that starts to poll later.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void CYulComm::StopWorkers() {
    SignalStop();
    for (auto* thread : {&m_txThread, &m_rxThread}) {
        // A thread waiting for its next message does not poll the event descriptor and needs a
        // message to wake up.
        if (*thread) platform::postThreadMessage((*thread)->id(), YUL_MSG_THREAD_QUIT, 0, 0);
    }
    JoinThreadBounded(m_txThread, "transmit thread", kWorkerStopBoundMs);
    JoinThreadBounded(m_rxThread, "receive thread", kWorkerStopBoundMs);
    m_txThreadId = 0;
    m_rxThreadId = 0;
    // Closed after the joins, because WaitFd polls this descriptor.
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    // Synchronous callers still waiting learn at once that nothing will come.
    {
        std::lock_guard lock(m_slotMutex);
        for (Slot* slots : {m_txSlots, m_rxSlots}) {
            for (int i = 0; i < kSlots; ++i) {
                // This also covers requests that Transmit and Receive dropped when they saw the
                // stop. Asynchronous ones are released without a report.
                if (!slots[i].pending) continue;
                slots[i].pending = false;
                slots[i].done = true;
                slots[i].result = YUL_FAILED;
            }
        }
    }
    m_slotDone.notify_all();
}

// Waits for fd or the stop signal. Returns -1 when stopping, 0 on a time-out, and otherwise the
// events of fd.
int CYulComm::WaitFd(int fd, short events, uint32_t ms) const {
    const uint64_t deadline = platform::tickCount64() + ms;
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {m_wakeFd, POLLIN, 0}};
        int timeout = -1;
        if (ms != platform::kInfinite) {
            const uint64_t now = platform::tickCount64();
            // Worked out again after each interruption: a wait of 1000 ms interrupted after 300
            // goes on for 700, not for another 1000.
            timeout = now >= deadline ? 0 : static_cast<int>(deadline - now);
        }
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno == EINTR) continue;
        // Callers look for POLLIN or POLLOUT, so a failed poll reaches them as a failed line.
        if (n < 0) return POLLERR;
        // Checked before the events of fd, so that a line with steady traffic cannot hold up the
        // stop.
        if (fds[1].revents) return -1;
        if (n == 0) return 0;
        return fds[0].revents;
    }
}

uint32_t CYulComm::TransmitLoop() { return RequestLoop(*m_txStarted, YUL_MSG_TRANSMIT_REQUEST, &CYulComm::Transmit); }

uint32_t CYulComm::ReceiveLoop() { return RequestLoop(*m_rxStarted, YUL_MSG_RECEIVE_REQUEST, &CYulComm::Receive); }

// Body of both threads. It handles one request at a time, with the sequence in wparam and the slot
// in lparam.
uint32_t CYulComm::RequestLoop(platform::Event& started, uint32_t request, void (CYulComm::*handle)(uint32_t, int)) {
    // The queue has to exist before the event is set, as StartWorkers lets requests in after that.
    platform::ensureMessageQueue();
    started.set();
    platform::Message msg;
    while (!Stopping()) {
        const int got = platform::getMessage(msg);
        if (got <= 0 || msg.message == YUL_MSG_THREAD_QUIT) break;
        if (msg.message == request) (this->*handle)(static_cast<uint32_t>(msg.wparam), static_cast<int>(msg.lparam));
    }
    return 0;
}

void CYulComm::Transmit(uint32_t sequence, int slot) {
    // However it ends, the request is no longer queued: senders may write themselves again.
    struct Dequeue {
        std::atomic<int32_t>& queued;
        // Runs after Finish has woken a synchronous caller. If that caller sends again before the
        // count drops, its text simply goes through the queue.
        ~Dequeue() { --queued; }
    } dequeue{m_txQueued};
    int32_t length, written;
    {
        std::lock_guard lock(m_slotMutex);
        if (m_txSlots[slot].sequence != sequence) return;
        length = m_txSlots[slot].length;
        written = m_txSlots[slot].written;
    }
    // Holding the pointer keeps the descriptor open for the whole request, even if the stream is
    // replaced meanwhile.
    const std::shared_ptr<CommStream> stream = CurrentStream();
    if (!stream) {
        Finish(m_txSlots, sequence, slot, YUL_FAILED, YUL_MSG_IO_FAILED, 0, 0, true);
        return;
    }
    const char* data = &m_txRing[static_cast<size_t>(slot) * static_cast<size_t>(m_txSlotSize)];
    // One deadline covers the whole text and starts when the thread takes up the request, so time
    // spent in the queue does not count.
    const uint64_t deadline = platform::tickCount64() + TransmitWaitMs();
    while (written < length) {
        const size_t left = static_cast<size_t>(length - written);
        const ssize_t n = stream->isSocket() ? ::send(stream->fd(), data + written, left, MSG_NOSIGNAL | MSG_DONTWAIT)
                                             : ::write(stream->fd(), data + written, left);
        if (n > 0) {
            written += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            const uint64_t now = platform::tickCount64();
            const int events = now >= deadline ? 0 : WaitFd(stream->fd(), POLLOUT, static_cast<uint32_t>(deadline - now));
            // Returns without Finish; StopWorkers then fails the slot and wakes its caller.
            if (events < 0) return;  // stopping
            if (events == 0) {
                Finish(m_txSlots, sequence, slot, YUL_TIMEOUT, YUL_MSG_TRANSMIT_TIMEOUT, ErrorWparam(0), 0, true);
                return;
            }
            // With POLLOUT set the write is tried again, and a broken line shows up as its error.
            if (events & POLLOUT) continue;
        }
        Finish(m_txSlots, sequence, slot, YUL_FAILED, YUL_MSG_IO_FAILED, 0, 0, true);
        return;
    }
    Finish(m_txSlots, sequence, slot, YUL_SUCCESS, YUL_MSG_SEND_COMPLETED, 0, 0, true);
}

void CYulComm::Receive(uint32_t sequence, int slot) {
    Slot request;
    {
        std::lock_guard lock(m_slotMutex);
        if (m_rxSlots[slot].sequence != sequence) return;
        // Works on a copy, so the destination is filled without holding the slot mutex.
        request = m_rxSlots[slot];
    }
    // The deadline covers the whole line; single bytes trickling in do not extend it.
    const uint64_t deadline = platform::tickCount64() + ReceiveWaitMs();
    for (;;) {
        int32_t delivered = 0;
        // The buffer is scanned before the stream is looked at, so a line already received is
        // delivered even if the connection has gone.
        switch (ScanLine(request, &delivered)) {
        case ScanResult::Complete:
            Finish(m_rxSlots, sequence, slot, YUL_SUCCESS, YUL_MSG_LINE_RECEIVED, delivered,
                   reinterpret_cast<YUL_PARAM>(request.destination), true);
            return;
        case ScanResult::TooLong:
            Finish(m_rxSlots, sequence, slot, YUL_FAILED, YUL_MSG_RECEIVE_ERROR, ErrorWparam(YUL_CE_RXOVER),
                   ErrorLparam(0), true);
            return;
        case ScanResult::NeedMore:
            break;
        }
        const std::shared_ptr<CommStream> stream = CurrentStream();
        if (!stream) {
            Finish(m_rxSlots, sequence, slot, YUL_FAILED, YUL_MSG_IO_FAILED, 0, 0, true);
            return;
        }
        // Compares the owners: if either orders before the other, they are different streams.
        if (m_bufferedFrom.owner_before(stream) || stream.owner_before(m_bufferedFrom)) BeginStream(stream);
        const uint64_t now = platform::tickCount64();
        const int events = now >= deadline ? 0 : WaitFd(stream->fd(), POLLIN, static_cast<uint32_t>(deadline - now));
        if (events < 0) return;  // stopping
        if (events == 0) {
            // Bytes of an unfinished line stay in the buffer, and the next request goes on with
            // them.
            Finish(m_rxSlots, sequence, slot, YUL_TIMEOUT, YUL_MSG_RECEIVE_ERROR, ErrorWparam(0), ErrorLparam(0), true);
            return;
        }
        if (events & POLLIN) {
            // One byte is kept for the NUL. The space is at least 1, because ScanLine asks for
            // more only while fewer than m_rxBufferSize - 1 bytes are held; a read of 0 bytes
            // would look like the end of the stream.
            const int32_t space = m_rxBufferSize - m_buffered - 1;
            const ssize_t n = ::read(stream->fd(), m_rxBuffer.data() + m_buffered, static_cast<size_t>(space));
            if (n > 0) {
                m_buffered += static_cast<int32_t>(n);
                m_rxBuffer[static_cast<size_t>(m_buffered)] = '\0';
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        }
        // End of stream or a failed line: the peer went away. Reported as a failed read, so that
        // a receiver that re-arms on time-outs does not spin on a dead line.
        Finish(m_rxSlots, sequence, slot, YUL_FAILED, YUL_MSG_IO_FAILED, 0, 0, true);
        return;
    }
}

// Tries to complete the request from the buffer alone. It removes what it delivers or drops and
// leaves later bytes for the next request.
CYulComm::ScanResult CYulComm::ScanLine(Slot& request, int32_t* delivered) {
    char* buffer = m_rxBuffer.data();
    if (m_eosLength == 0) {
        if (m_buffered < request.length) return ScanResult::NeedMore;
        // Copied without a NUL: the caller knows the frame size, and the reported length is 0.
        std::memcpy(request.destination, buffer, static_cast<size_t>(request.length));
        Consume(request.length);
        *delivered = 0;
        return ScanResult::Complete;
    }
    for (;;) {
        const void* found = std::memchr(buffer, m_triggerChar, static_cast<size_t>(m_buffered));
        if (!found) {
            if (m_discarding) {
                // Still inside the over-long line: all of it goes, and the state stays until a
                // line end comes.
                Consume(m_buffered);
                return ScanResult::NeedMore;
            }
            if (m_buffered < m_rxBufferSize - 1) return ScanResult::NeedMore;
            // A line longer than the buffer: drop it up to its end.
            Consume(m_buffered);
            // The line is reported once, and later calls drop the rest. With a 16-byte buffer and
            // 40 characters, 15 go now and the other 25 with the line end before the next line.
            m_discarding = true;
            return ScanResult::TooLong;
        }
        const int32_t position = static_cast<int32_t>(static_cast<const char*>(found) - buffer);
        if (m_discarding) {
            Consume(position + 1);
            m_discarding = false;
            continue;
        }
        int32_t lineLength = position;
        // For "one" with CR LF the LF is at 4, and the CR before it brings the length to 3. A line
        // ending in LF alone keeps its last character.
        if (m_eosLength == 2 && position > 0 && buffer[position - 1] == m_eosText[0]) --lineLength;
        // The NUL needs room too, so a request of 4 takes at most 3 characters. A line that does
        // not fit is removed, or it would fail the following requests as well.
        if (lineLength + 1 > request.length) {
            Consume(position + 1);
            return ScanResult::TooLong;
        }
        std::memcpy(request.destination, buffer, static_cast<size_t>(lineLength));
        request.destination[lineLength] = '\0';
        Consume(position + 1);
        *delivered = lineLength;
        return ScanResult::Complete;
    }
}

// A pipe's peer may go and another come. The complete lines of the stream that went stay to be
// read; what it left unfinished (half a line, the rest of an over-long line being dropped) ends
// with it, so that it is never glued to the first line of the new stream. Fixed-length frames
// cannot be told whole by the buffer, so nothing of the old stream is kept for them.
void CYulComm::BeginStream(const std::shared_ptr<CommStream>& stream) {
    char* buffer = m_rxBuffer.data();
    int32_t keep = 0;
    if (m_eosLength != 0) {
        // Goes back to just behind the last line end: of "OLD", CR LF, "HALF", the first 5 of 9
        // bytes stay.
        keep = m_buffered;
        while (keep > 0 && buffer[keep - 1] != m_triggerChar) --keep;
    }
    std::memset(buffer + keep, 0, static_cast<size_t>(m_buffered - keep));
    m_buffered = keep;
    m_discarding = false;
    // Remembered so that the cut is made once for each new stream and not before every read.
    m_bufferedFrom = stream;
}

// Removes count bytes from the front and zeroes the room this frees. With 10 bytes held and 5
// consumed, bytes 5 to 9 move to the front and their old places are cleared.
void CYulComm::Consume(int32_t count) {
    char* buffer = m_rxBuffer.data();
    const int32_t rest = m_buffered - count;
    // memmove, because the two ranges can overlap.
    if (rest > 0) std::memmove(buffer, buffer + count, static_cast<size_t>(rest));
    std::memset(buffer + (rest > 0 ? rest : 0), 0, static_cast<size_t>(m_buffered - (rest > 0 ? rest : 0)));
    m_buffered = rest > 0 ? rest : 0;
}
