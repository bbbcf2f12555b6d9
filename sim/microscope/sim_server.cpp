/*
 * Runs a simulated microscope behind a pseudo-terminal or a pair of local sockets. One thread,
 * started by Start or StartPipe, gathers received bytes into lines, lets m_instrument answer them
 * and passes the answers to Reply, which applies an injected fault before the bytes go out through
 * WriteRaw. Other threads may send unsolicited lines meanwhile; m_mutex keeps single writes apart
 * and guards the descriptors, the path and the fault. The connection is closed only on the serving
 * thread itself or after that thread has been joined. Port mappings are kept under two registry
 * keys, so that a later simulator can clear what an ended one left.
 */
#include "sim/microscope/sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"
#include "platform/registry.h"

namespace zephsim {

namespace {
// Port name -> device path, for example "COM7" -> "/dev/pts/4".
const char kSerialPortsKey[] = "Software\\ArventoMicro\\Zeph\\SerialPorts";
// The mappings a simulator made: port name -> "<process id> <device>".
const char kSimulatorPortsKey[] = "Software\\ArventoMicro\\Zeph\\SimulatorPorts";

// Takes a simulator's mapping away; the port's entry goes only while it still names `path`, so
// that a mapping someone made since is kept.
void ForgetMapping(const std::string& name, const std::string& path) {
    // If COM7 was mapped to /dev/pts/4 but now names /dev/ttyUSB0, the comparison fails and only
    // the simulator's own note below is deleted.
    const auto current = platform::registryGetString(platform::RegistryRoot::CurrentUser, kSerialPortsKey, name);
    if (current && *current == path) platform::registryDeleteValue(platform::RegistryRoot::CurrentUser, kSerialPortsKey, name);
    platform::registryDeleteValue(platform::RegistryRoot::CurrentUser, kSimulatorPortsKey, name);
}
// Sent with its terminating NUL, 24 bytes in all; Run compares only the 23 characters, so a peer
// may leave the NUL out.
const char kDisconnectText[] = "ARVENTO_PIPE_DISCONNECT";

// False for an empty path or one that does not fit. The NUL needs a place too, so with the 108
// bytes Linux gives sun_path the longest path has 107 characters.
bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel reports the peer's user, so the peer cannot state another one. A failed query counts
// as a foreign user.
bool PeerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
}

// A listening socket of this user only (mode 0600); a stale socket of this user is replaced.
int Listen(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, address)) return -1;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        // bind fails on a path that exists, so a leftover socket has to go first. Anything that is
        // not a socket, or belongs to another user, is left alone and the call fails; lstat looks
        // at a symbolic link itself, not at its target.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return -1;
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // The mode is set between bind and listen: nobody can connect before listen, so no connection
    // is made under the wider default mode.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits up to `ms` for a peer of this user on `listener`.
int AcceptOne(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    // The listener is nonblocking, so a client that gives up between poll and accept4 cannot hang
    // the serving thread here.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0 && !PeerIsThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connects to a socket of this user; -1 while it is not there.
int ConnectOne(const std::string& path) {
    sockaddr_un address;
    struct stat st{};
    if (!FillAddress(path, address) || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::geteuid()) {
        return -1;
    }
    // Left blocking until connect has returned, so that its result is final; O_NONBLOCK is set
    // afterwards for the serving loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !PeerIsThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}
}  // namespace

CSimServer::CSimServer(const InstrumentConfig& config) : m_instrument(config) {}

// Stop leaves m_path as it was, and UnmapPort needs it to recognise this server's own mapping.
CSimServer::~CSimServer() {
    Stop();
    UnmapPort();
}

// Publishes the new master and its device path together under the lock, and only once the terminal
// is fully set up; on an earlier failure the members stay unchanged.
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

// Ends the current connection but keeps the pipe listeners and m_path: the listeners let the next
// peer attach, the path is still needed to take the mapping away. Calling it with nothing open
// does no harm.
void CSimServer::CloseTerminal() {
    std::lock_guard lock(m_mutex);
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
    if (m_shut >= 0) ::close(m_shut);
    m_shut = -1;
    m_connected = false;
}

bool CSimServer::MakePipeListeners() {
    m_dataListener = Listen(m_dataPath);
    m_shutListener = m_dataListener >= 0 ? Listen(m_shutPath) : -1;
    if (m_shutListener >= 0) return true;
    // Removes only what this call made: if the second socket failed, the first is closed and
    // unlinked, while a path whose Listen failed is not touched.
    ClosePipe(true);
    return false;
}

// One attempt to get a peer, called repeatedly by Run. Both sockets must be had before either is
// published, so a peer counts as connected only with its disconnect pipe. Without a peer it
// returns after about 20 ms, which lets Run notice m_stop.
bool CSimServer::AttachPipePeer() {
    int data = -1;
    int shut = -1;
    if (m_role == PipeRole::Listen) {
        data = AcceptOne(m_dataListener, 20);
        if (data < 0) return false;
        // The program connects its disconnect pipe right after its line pipe.
        for (int i = 0; i < 100 && shut < 0 && !m_stop; ++i) shut = AcceptOne(m_shutListener, 20);
    } else {
        data = ConnectOne(m_dataPath);
        if (data < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the program has not listened yet
            return false;
        }
        // Up to 100 tries with 20 ms waits, about 2 s. If the second socket does not come, the
        // line socket is closed too and the next attempt starts afresh.
        for (int i = 0; i < 100 && shut < 0 && !m_stop; ++i) {
            shut = ConnectOne(m_shutPath);
            if (shut < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (shut < 0) {
        ::close(data);
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_master = data;
    m_shut = shut;
    m_connected = true;
    return true;
}

void CSimServer::ClosePipe(bool unlinkSockets) {
    CloseTerminal();
    // In the Connect role both listeners are -1, so the socket files, which belong to the program
    // there, are not unlinked.
    for (int* fd : {&m_dataListener, &m_shutListener}) {
        if (*fd < 0) continue;
        ::close(*fd);
        *fd = -1;
        if (unlinkSockets) ::unlink(fd == &m_dataListener ? m_dataPath.c_str() : m_shutPath.c_str());
    }
}

bool CSimServer::StartPipe(int number, PipeRole role) {
    if (m_thread.joinable()) return false;
    const std::string folder = platform::runtimeFolder();
    if (folder.empty()) return false;
    // Stays set after Stop, so Start and Reconnect go on in pipe mode.
    m_pipe = true;
    m_role = role;
    m_dataPath = folder + "/ArventoPipeName" + std::to_string(number);
    m_shutPath = folder + "/ArventoPipeNameShut" + std::to_string(number);
    {
        std::lock_guard lock(m_mutex);
        m_path = "\\\\.\\PIPE\\ArventoPipeName" + std::to_string(number);
    }
    // The sockets are made before the thread starts, so a client can connect as soon as this
    // returns true, even if Run has not yet begun to accept.
    if (role == PipeRole::Listen && !MakePipeListeners()) return false;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool CSimServer::WaitConnected(int ms) const {
    if (!m_pipe) return m_master >= 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_connected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_connected;
}

bool CSimServer::Start() {
    // A thread that has ended but was not joined, as after Fault::Disconnect, still counts as
    // running here; Reconnect therefore joins it before it calls Start.
    if (m_thread.joinable()) return true;
    if (m_pipe) {
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    if (m_master < 0 && !OpenTerminal()) return false;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSimServer::Stop() {
    m_stop = true;
    // Joined before the descriptors are closed, because Run polls and reads copies of them without
    // holding the lock.
    if (m_thread.joinable()) m_thread.join();  // the loop polls in 20 ms steps
    if (m_pipe) ClosePipe(true);
    else CloseTerminal();
}

std::string CSimServer::DevicePath() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

bool CSimServer::MapPort(int port) const {
    const std::string path = DevicePath();
    // Noted before the registry is written, so that UnmapPort also clears a mapping of which only
    // one entry was made. The port must be above 0, since UnmapPort takes 0 or less as no mapping.
    m_port = port;
    const std::string name = "COM" + std::to_string(port);
    return platform::registrySetString(platform::RegistryRoot::CurrentUser, kSerialPortsKey, name, path) &&
           platform::registrySetString(platform::RegistryRoot::CurrentUser, kSimulatorPortsKey, name,
                                       std::to_string(::getpid()) + " " + path);
}

void CSimServer::UnmapPort() const {
    if (m_port <= 0) return;
    const std::string name = "COM" + std::to_string(m_port);
    ForgetMapping(name, DevicePath());
    m_port = 0;
}

int RemoveStalePortMappings() {
    int removed = 0;
    for (const std::string& name : platform::registryValueNames(platform::RegistryRoot::CurrentUser, kSimulatorPortsKey)) {
        const std::string note =
            platform::registryGetString(platform::RegistryRoot::CurrentUser, kSimulatorPortsKey, name).value_or("");
        const size_t space = note.find(' ');
        // A note such as "1234 /dev/pts/4" splits at the first space. One without a space gives
        // process id 0 and an empty path, and so counts as stale.
        const long pid = space == std::string::npos ? 0 : std::strtol(note.c_str(), nullptr, 10);
        const std::string path = space == std::string::npos ? std::string() : note.substr(space + 1);
        // Signal 0 only tests whether the process exists; EPERM means that it does but belongs to
        // another user. The test for pid > 0 matters because kill takes 0 and negative numbers as
        // process groups.
        const bool alive = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        if (alive && !path.empty() && ::access(path.c_str(), F_OK) == 0) continue;
        ForgetMapping(name, path);
        ++removed;
    }
    return removed;
}

// Replaces a fault that is still pending, together with what is left of its count.
void CSimServer::InjectFault(Fault fault, int count, uint32_t delayMs) {
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_faultCount = count;
    m_faultDelay = delayMs;
}

bool CSimServer::Reconnect() {
    if (m_pipe) {
        // The same pipe: the program connects (or is connected to) again.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        // Only the connection is closed, not the listeners, so the program finds the same sockets
        // again.
        CloseTerminal();
        return Start();
    }
    Stop();
    if (!OpenTerminal()) return false;
    // The new terminal usually has another path, so both registry entries are overwritten with it.
    if (m_port > 0) MapPort(m_port);
    return Start();
}

void CSimServer::WriteRaw(const std::string& bytes) {
    // Held until the bytes are out, so that two threads cannot mix their lines. A reader that
    // takes nothing blocks the other users of the lock for about 2 s at most; the rest of the
    // bytes is then dropped.
    std::lock_guard lock(m_mutex);
    size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_master >= 0 && done < bytes.size() && std::chrono::steady_clock::now() < end) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end
        // the process.
        const ssize_t n = m_pipe ? ::send(m_master, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                 : ::write(m_master, bytes.data() + done, bytes.size() - done);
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
        // The fault is taken under the lock but carried out after its release: WriteRaw and
        // CloseTerminal lock the same non-recursive mutex, and a delay should not hold up other
        // threads.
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
        // The noise gets its own line end, so the true reply after it still starts on a fresh
        // line. The length is given because the bytes are data, not text.
        WriteRaw(std::string("\x01\xfe#*", 4) + "\r\n");
        Send(line);
        break;
    case Fault::Drop: break;
    case Fault::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        Send(line);
        break;
    case Fault::Cut: {
        // "1LOG OUT" has 8 characters: "1LOG" goes out first, then after the pause " OUT" with the
        // line end.
        const size_t half = line.size() / 2;
        WriteRaw(line.substr(0, half));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        WriteRaw(line.substr(half) + "\r\n");
        break;
    }
    case Fault::Disconnect:
        if (m_pipe) {
            // The inner block releases the lock before CloseTerminal takes it again.
            std::lock_guard lock(m_mutex);
            if (m_shut >= 0) ::send(m_shut, kDisconnectText, sizeof kDisconnectText, MSG_NOSIGNAL);
        }
        CloseTerminal();
        // Ends Run, including its loop over lines already received; serving resumes only through
        // Reconnect.
        m_stop = true;
        break;
    }
}

void CSimServer::Run() {
    std::string pending;
    while (!m_stop) {
        int master;
        int shut;
        {
            std::lock_guard lock(m_mutex);
            master = m_master;
            shut = m_shut;
        }
        if (master < 0 && m_pipe) {
            // A half line from the previous peer must not become the start of the new peer's first
            // command.
            if (AttachPipePeer()) pending.clear();
            continue;
        }
        if (master < 0) break;
        pollfd p[2] = {{master, POLLIN, 0}, {shut, POLLIN, 0}};
        // A terminal has no disconnect socket, so only the first entry is polled then. The 20 ms
        // limit bounds how long a stop request goes unnoticed here.
        if (::poll(p, m_pipe ? 2 : 1, 20) <= 0) continue;
        if (m_pipe && (p[1].revents != 0 || (p[0].revents & (POLLHUP | POLLERR)) != 0)) {
            // The disconnect text or a peer that went away: wait for the next one.
            char text[64];
            const ssize_t got = p[1].revents != 0 ? ::recv(shut, text, sizeof text, 0) : 0;
            if (got <= 0 || std::memcmp(text, kDisconnectText, sizeof kDisconnectText - 1) == 0) {
                CloseTerminal();
                continue;
            }
        }
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // On a stream socket a read of 0 bytes means that the peer has closed its end.
        if (n == 0 && m_pipe) {
            CloseTerminal();
            continue;
        }
        // Once a terminal's device side is closed, poll reports the hang-up at once each time, so
        // without the pause this loop would spin.
        if (n <= 0) {
            // The device side is not open (yet, or any more): wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        // Reads do not follow line ends: one may bring half a command or several. "1OB +" and
        // "1LOG?" arriving together are taken one by one; the first, an acknowledgement, gets no
        // reply and is not counted.
        while (!m_stop && (end = pending.find("\r\n")) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            const std::vector<std::string> replies = m_instrument.Answer(line);
            for (const std::string& reply : replies) Reply(reply);
            // Counts command lines, not replies, so a line whose reply was dropped by a fault is
            // counted as well.
            if (!replies.empty()) ++m_answered;
        }
        // Complete lines are already taken out here, so the limit applies only to an unfinished
        // remainder.
        if (pending.size() > 4096) pending.clear();  // no line end in sight: noise
    }
}

}  // namespace zephsim
