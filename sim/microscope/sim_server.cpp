#include "sim/microscope/sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/registry.h"

namespace zephsim {

namespace {
const char kSerialPortsKey[] = "Software\\ArventoMicro\\Zeph\\SerialPorts";
}

CSimServer::CSimServer(const InstrumentConfig& config) : m_instrument(config) {}

CSimServer::~CSimServer() { Stop(); }

bool CSimServer::OpenTerminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    termios settings{};
    if (::tcgetattr(master, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(master, TCSANOW, &settings);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::lock_guard lock(m_mutex);
    m_master = master;
    m_path = name;
    return true;
}

void CSimServer::CloseTerminal() {
    std::lock_guard lock(m_mutex);
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

bool CSimServer::Start() {
    if (m_thread.joinable()) return true;
    if (m_master < 0 && !OpenTerminal()) return false;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSimServer::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();  // the loop polls in 20 ms steps
    CloseTerminal();
}

std::string CSimServer::DevicePath() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

bool CSimServer::MapPort(int port) const {
    const std::string path = DevicePath();
    m_port = port;
    return platform::registrySetString(platform::RegistryRoot::CurrentUser, kSerialPortsKey,
                                       "COM" + std::to_string(port), path);
}

void CSimServer::InjectFault(Fault fault, int count, uint32_t delayMs) {
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_faultCount = count;
    m_faultDelay = delayMs;
}

bool CSimServer::Reconnect() {
    Stop();
    if (!OpenTerminal()) return false;
    if (m_port > 0) MapPort(m_port);
    return Start();
}

void CSimServer::WriteRaw(const std::string& bytes) {
    std::lock_guard lock(m_mutex);
    size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_master >= 0 && done < bytes.size() && std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 20);
        }
    }
}

void CSimServer::Send(const std::string& line) { WriteRaw(line + "\r\n"); }

void CSimServer::PressButton(int bit, bool pressed) {
    for (const std::string& line : m_instrument.PressButton(bit, pressed)) Send(line);
}

void CSimServer::TurnNosepieceByHand(int position) {
    for (const std::string& line : m_instrument.TurnNosepieceByHand(position)) Send(line);
}

void CSimServer::Reply(const std::string& line) {
    Fault fault = Fault::None;
    uint32_t delay = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_faultCount > 0) {
            fault = m_fault;
            delay = m_faultDelay;
            if (--m_faultCount == 0) m_fault = Fault::None;
        }
    }
    switch (fault) {
    case Fault::None: Send(line); break;
    case Fault::Garbage:
        WriteRaw(std::string("\x01\xfe#*", 4) + "\r\n");
        Send(line);
        break;
    case Fault::Drop: break;
    case Fault::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        Send(line);
        break;
    case Fault::Cut: {
        const size_t half = line.size() / 2;
        WriteRaw(line.substr(0, half));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        WriteRaw(line.substr(half) + "\r\n");
        break;
    }
    case Fault::Disconnect:
        CloseTerminal();
        m_stop = true;
        break;
    }
}

void CSimServer::Run() {
    std::string pending;
    while (!m_stop) {
        int master;
        {
            std::lock_guard lock(m_mutex);
            master = m_master;
        }
        if (master < 0) break;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            // The device side is not open (yet, or any more): wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while (!m_stop && (end = pending.find("\r\n")) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            const std::vector<std::string> replies = m_instrument.Answer(line);
            for (const std::string& reply : replies) Reply(reply);
            if (!replies.empty()) ++m_answered;
        }
        if (pending.size() > 4096) pending.clear();  // no line end in sight: noise
    }
}

}  // namespace zephsim
