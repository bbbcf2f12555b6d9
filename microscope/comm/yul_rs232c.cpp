/*
 * Opens a serial device, sets its line parameters and hands the descriptor to the base class's
 * worker threads as a shared stream. Initialize runs the stages in order and Teardown undoes them,
 * whether it is reached from a failed stage, Exit or the destructor. The stream pointer is the
 * state shared between threads, so it is read and swapped under m_streamMutex. Wait times are a
 * base plus an offset, kept from going negative, and reports leave either through the base
 * callback or as text to a window.
 */
#include "microscope/comm/yul_rs232c.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/registry.h"

namespace {

constexpr char kPortKey[] = "Software\\ArventoMicro\\Zeph\\SerialPorts";

// The process-wide reference count of serial transports.
std::atomic<uint32_t> g_serialReferences{0};

// termios takes symbolic speed codes rather than plain numbers, so a rate outside this table, such
// as 14400, gives nullopt and ApplyLineSettings answers YUL_NOT_SUPPORTED.
std::optional<speed_t> BaudConstant(int32_t baud) {
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return std::nullopt;
    }
}

}  // namespace

CYulRs232c::CYulRs232c() : CYulComm(YUL_OBJECT_RS232C) {}

CYulRs232c::~CYulRs232c() { Teardown(); }

std::string CYulRs232c::DevicePathForPort(int32_t port) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", port);
    // The user's entry wins over the machine's. An empty value counts as absent and the search
    // goes on.
    for (auto root : {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
        if (auto mapped = platform::registryGetString(root, kPortKey, name); mapped && !mapped->empty()) {
            return *mapped;
        }
    }
    // COM numbers start at 1 and ttyS numbers at 0, so port 3 without a mapping opens /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(port - 1);
}

tagYULRESULT CYulRs232c::Initialize(int32_t count, int32_t* settings) {
    if (!settings || count < 11) return YUL_INVALID_ARG;
    if (m_running) return YUL_FAILED;
    const int32_t port = settings[YUL_COMM_PORT];
    // The unsigned cast turns a negative port into a huge number, so this one comparison refuses
    // both ends.
    if (static_cast<uint32_t>(port) >= 1000u) return YUL_NOT_SUPPORTED;

    const std::string path = DevicePathForPort(port);
    // O_NONBLOCK keeps open from waiting for a carrier signal, and O_NOCTTY keeps the line from
    // becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Log("CYulRs232c: cannot open COM%d (%s)", port, path.c_str());
        return YUL_FAILED;
    }
    {
        std::lock_guard lock(m_streamMutex);
        // Stored before the checks below so that Teardown can find the stream and drop it on any
        // later failure.
        m_stream = std::make_shared<CommStream>(fd, true, false);
    }
    // Exclusive, as a COM port is: other openers are refused (TIOCEXCL), and so are other
    // transports of this user (the lock; TIOCEXCL does not bind a privileged user).
    if (!::isatty(fd) || ::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Teardown();
        return YUL_FAILED;
    }
    // An earlier Teardown leaves the flag at 1, so it has to be cleared before the threads start.
    m_stopFlag = 0;
    tagYULRESULT result = StartWorkers();
    if (result == YUL_SUCCESS) {
        // The first twelve values go to the base (a shorter array is taken as it is).
        int32_t copy[12] = {};
        for (int i = 0; i < 12 && i < count; ++i) copy[i] = settings[i];
        result = InitializeBaseClass(copy);
    }
    if (result == YUL_SUCCESS) result = ApplyLineSettings(count, settings);
    if (result == YUL_SUCCESS) {
        int bits = TIOCM_DTR;
        ::ioctl(fd, TIOCMBIS, &bits);  // a pseudo-terminal has no modem lines
        // Offsets from an earlier session are dropped before the sums are checked. The flush that
        // follows discards bytes that came in before the new line settings held.
        m_txOffset = 0;
        m_rxOffset = 0;
        SetTimeOut();
        ::tcflush(fd, TCIOFLUSH);
    }
    if (result != YUL_SUCCESS) {
        Teardown();
        return result;
    }
    // Set last, so Exit does nothing for a port that never came up fully.
    m_running = true;
    return YUL_SUCCESS;
}

tagYULRESULT CYulRs232c::ApplyLineSettings(int32_t count, const int32_t* settings) {
    // Changes are collected in this local copy and written by one tcsetattr near the end, so a
    // refused value returns with the device's settings untouched.
    termios tio{};
    if (::tcgetattr(m_stream->fd(), &tio) != 0) return YUL_NOT_SUPPORTED;
    ::cfmakeraw(&tio);
    const auto speed = BaudConstant(settings[YUL_COMM_BAUD_RATE]);
    if (!speed) return YUL_NOT_SUPPORTED;
    ::cfsetispeed(&tio, *speed);
    ::cfsetospeed(&tio, *speed);
    // CLOCAL ignores the modem status lines, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    if (settings[YUL_COMM_PARITY_CHECK] & 1) tio.c_iflag |= INPCK;

    // The size is a bit field that cfmakeraw has set to CS8. Without clearing it, OR-ing in CS7
    // would still leave eight bits.
    tio.c_cflag &= ~CSIZE;
    switch (settings[YUL_COMM_DATA_BITS] & 0xFF) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return YUL_NOT_SUPPORTED;
    }
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (settings[YUL_COMM_PARITY] & 0xFF) {
    case 0: break;                                            // none
    case 1: tio.c_cflag |= PARENB | PARODD; break;            // odd
    case 2: tio.c_cflag |= PARENB; break;                     // even
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;   // mark
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;            // space
    default: return YUL_NOT_SUPPORTED;
    }
    switch (settings[YUL_COMM_STOP_BITS] & 0xFF) {
    case 0: tio.c_cflag &= ~CSTOPB; break;
    case 2: tio.c_cflag |= CSTOPB; break;
    default:  // 1.5 stop bits have no counterpart here
        Log("CYulRs232c: stop-bit code %d is not supported", settings[YUL_COMM_STOP_BITS] & 0xFF);
        return YUL_NOT_SUPPORTED;
    }

    // Flow control: only read from a twelfth value; without one the hardware handshake applies.
    const int32_t flow = count > 11 ? (settings[YUL_COMM_FLOW_CONTROL] & 0xFF) : 1;
    // Both kinds of flow control are cleared first, so that whatever the device used before does
    // not survive beside the chosen one. Values other than 1 and 2 mean no flow control, with RTS
    // held high.
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    bool raiseRts = false;
    if (flow == 1) {
        tio.c_cflag |= CRTSCTS;
    } else if (flow == 2) {
        tio.c_iflag |= IXON | IXOFF;
        tio.c_cc[VSTART] = 0x11;
        tio.c_cc[VSTOP] = 0x13;
    } else {
        raiseRts = true;
    }
    // With both at zero a read returns at once with what has arrived, possibly nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(m_stream->fd(), TCSANOW, &tio) != 0) return YUL_NOT_SUPPORTED;
    // RTS is moved only after the new mode is in force. With the hardware handshake it is left to
    // the driver. The result is ignored, so a line without modem signals still initializes.
    if (raiseRts) SetRts();
    else if (flow == 2) ClrRts();
    return YUL_SUCCESS;
}

void CYulRs232c::SetTimeOut() {
    // A negative sum waits 0 ms, and its offset is set to minus the base.
    if (m_rxTimeout + m_rxOffset < 0) m_rxOffset = -m_rxTimeout.load();
    // For example, a base of 100 with an offset of -150 sums to -50, so the offset becomes -100
    // and the wait 0.
    if (m_txTimeout + m_txOffset < 0) m_txOffset = -m_txTimeout.load();
}

uint32_t CYulRs232c::TransmitWaitMs() const {
    // Added in 64 bits because two large int32 values could overflow. Base and offset are separate
    // atomics, so a reader may meet a pair that SetTimeOut has not corrected yet, hence the second
    // check for a negative sum.
    const int64_t sum = static_cast<int64_t>(m_txTimeout.load()) + m_txOffset.load();
    return sum < 0 ? 0 : static_cast<uint32_t>(sum);
}

uint32_t CYulRs232c::ReceiveWaitMs() const {
    const int64_t sum = static_cast<int64_t>(m_rxTimeout.load()) + m_rxOffset.load();
    return sum < 0 ? 0 : static_cast<uint32_t>(sum);
}

tagYULRESULT CYulRs232c::ChangeOffsetTimeOut(int32_t transmitUs, int32_t receiveUs) {
    CYulComm::ChangeOffsetTimeOut(transmitUs, receiveUs);
    SetTimeOut();
    return YUL_SUCCESS;
}

// Returns a counted copy, so a caller can go on using the stream while Teardown takes it out of
// the member.
std::shared_ptr<CommStream> CYulRs232c::CurrentStream() {
    std::lock_guard lock(m_streamMutex);
    return m_stream;
}

tagYULRESULT CYulRs232c::Exit() {
    if (!m_running) return YUL_SUCCESS;
    Teardown();
    return YUL_SUCCESS;
}

// The threads are told to stop and are stopped before the stream is taken away. It can run with
// nothing open, as when the destructor follows Exit.
void CYulRs232c::Teardown() {
    m_stopFlag = 1;
    StopWorkers();
    ExitBaseClass();
    std::shared_ptr<CommStream> stream;
    {
        std::lock_guard lock(m_streamMutex);
        // Swapped out under the lock but released after it, so the stream's destructor does not
        // run with m_streamMutex held.
        stream.swap(m_stream);
    }
    if (stream) ::tcflush(stream->fd(), TCIFLUSH);
    m_running = false;
}

uint32_t CYulRs232c::AddRef() { return ++g_serialReferences; }

uint32_t CYulRs232c::Release() {
    uint32_t current = g_serialReferences.load();
    // A failed exchange reloads current, so the loop retries with the fresh count. The count stops
    // at 0 instead of wrapping, and reaching 0 does not destroy the object.
    while (current != 0 && !g_serialReferences.compare_exchange_weak(current, current - 1)) {
    }
    return current == 0 ? 0 : current - 1;
}

tagYULRESULT CYulRs232c::RegisterCallbackhWnd(platform::WindowHandle window) {
    m_textWindow = window;
    return YUL_SUCCESS;
}

tagYULRESULT CYulRs232c::HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    const platform::WindowHandle window = m_textWindow.load();
    if (!window) return CallbackFunc(message, wparam, lparam, nullptr, this);
    // At least 64 bytes, enough for three full-length integers with their commas. A longer
    // received line is cut by snprintf.
    std::vector<char> text(static_cast<size_t>(m_rxBufferSize > 64 ? m_rxBufferSize : 64));
    if (message == YUL_MSG_LINE_RECEIVED) {
        // For this message lparam carries the address of a zero-terminated string; for the others
        // it is printed as a number.
        std::snprintf(text.data(), text.size(), "%d,%d,%s", static_cast<int>(message), static_cast<int>(wparam),
                      reinterpret_cast<const char*>(lparam));
    } else {
        std::snprintf(text.data(), text.size(), "%d,%d,%d", static_cast<int>(message), static_cast<int>(wparam),
                      static_cast<int>(lparam));
    }
    // The text lives in a local buffer, so the receiver must copy what it needs before this call
    // returns.
    platform::sendMessage(window, platform::kMsgSetText, 0, reinterpret_cast<intptr_t>(text.data()));
    return YUL_SUCCESS;
}

int CYulRs232c::SetRts() {
    auto stream = CurrentStream();
    int bits = TIOCM_RTS;
    return stream && ::ioctl(stream->fd(), TIOCMBIS, &bits) == 0 ? 1 : 0;
}

int CYulRs232c::ClrRts() {
    auto stream = CurrentStream();
    int bits = TIOCM_RTS;
    return stream && ::ioctl(stream->fd(), TIOCMBIC, &bits) == 0 ? 1 : 0;
}
