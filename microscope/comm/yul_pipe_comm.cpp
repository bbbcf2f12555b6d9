/*
 * Carries the transport over two local stream sockets whose names are derived from Windows-style
 * pipe names: one for data, one for the disconnect handshake. Initialize builds the names, opens
 * the listeners if it is the server, then starts the worker threads and after them the connection
 * thread. That thread runs WaitEvents, which pairs up both sockets, publishes the data socket as
 * the current stream and stays in RunConnection until the peer leaves. The base class's requests
 * fetch the stream through CurrentStream, so m_streamMutex guards the pointer between the threads.
 * Teardown undoes all of it.
 */
#include "microscope/comm/yul_pipe_comm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/paths.h"

namespace {

// Pause between two connection attempts of a client; a wake-up to stop cuts it short.
constexpr uint32_t kClientRetryMs = 500;
// Includes the terminating NUL, so a full pipe name has at most 49 characters. The shutdown name
// has 27 fixed ones, which leaves 22 for host and number or suffix together.
constexpr size_t kPipeNameField = 50;
constexpr int kShutdownReadSize = 25;

// Fails when the path and its NUL do not fit sun_path. That field has 108 bytes on Linux, so 107
// characters is the longest path accepted.
bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file that only this user can reach: a socket, owned by this user, mode 0600.
bool IsPrivateSocket(const std::string& path) {
    struct stat st{};
    // lstat does not follow symbolic links, so a link to a socket fails the S_ISSOCK test below.
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0600;
}

// The credentials come from the kernel, not from anything the peer sends, so they hold whatever
// the peer writes on the socket.
bool PeerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::geteuid();
}

bool IsLocalHost(const std::string& host) {
    if (host.empty() || host == "." || host == "localhost") return true;
    // The buffer is zeroed and gethostname is offered one byte less, so the name is terminated
    // even if it was cut.
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

CYulPipeComm::CYulPipeComm() : CYulComm(YUL_OBJECT_NAMED_PIPE) {}

CYulPipeComm::~CYulPipeComm() { Teardown(); }

void CYulPipeComm::SetPipeTexts(const char* host, const char* suffix) {
    m_host = host ? host : "";
    m_suffix = suffix ? suffix : "";
}

// Keeps only what follows the last backslash and puts it in the runtime folder:
// \\.\PIPE\ArventoPipeName3 becomes ArventoPipeName3 there. The host part has no influence on the
// path. An empty result means there is no runtime folder.
std::string CYulPipeComm::SocketPath(const std::string& pipeName) {
    const size_t slash = pipeName.find_last_of('\\');
    const std::string folder = platform::runtimeFolder();
    if (folder.empty()) return {};
    return folder + "/" + (slash == std::string::npos ? pipeName : pipeName.substr(slash + 1));
}

// Number -1 selects the suffix text in place of a number and so needs a non-empty suffix. With
// number 3 and no host the names end in ArventoPipeName3 and ArventoPipeNameShut3. The members are
// assigned only after both names are known to fit.
tagYULRESULT CYulPipeComm::BuildNames(const int32_t* settings) {
    const int32_t number = settings[YUL_COMM_PORT];
    const bool server = settings[YUL_COMM_BAUD_RATE] == 1;
    const std::string host = server ? "." : (m_host.empty() ? "." : m_host);
    if (number == -1 && m_suffix.empty()) return YUL_INVALID_ARG;
    char data[kPipeNameField];
    char shut[kPipeNameField];
    int a, b;
    if (number == -1) {
        a = std::snprintf(data, sizeof data, "\\\\%s\\PIPE\\ArventoPipeName%s", host.c_str(), m_suffix.c_str());
        b = std::snprintf(shut, sizeof shut, "\\\\%s\\PIPE\\ArventoPipeNameShut%s", host.c_str(), m_suffix.c_str());
    } else {
        a = std::snprintf(data, sizeof data, "\\\\%s\\PIPE\\ArventoPipeName%d", host.c_str(), number);
        b = std::snprintf(shut, sizeof shut, "\\\\%s\\PIPE\\ArventoPipeNameShut%d", host.c_str(), number);
    }
    // snprintf returns the length the whole text would need, so a value of 50 or more means the
    // name was cut. A cut name could match that of another pipe, hence the refusal.
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= sizeof data || static_cast<size_t>(b) >= sizeof shut) {
        return YUL_INVALID_ARG;
    }
    m_dataName = data;
    m_shutName = shut;
    m_dataPath = SocketPath(m_dataName);
    m_shutPath = SocketPath(m_shutName);
    sockaddr_un probe;
    // Testing the shutdown path is enough: it is the data path plus the four letters "Shut", so if
    // it fits, the data path does too. ConnectPeer relies on this and does not look at
    // FillAddress's result.
    if (m_dataPath.empty() || !FillAddress(m_shutPath, probe)) return YUL_FAILED;
    return YUL_SUCCESS;
}

namespace {

// A listening socket of this user, mode 0600. A stale socket file of this user is replaced.
int MakeListener(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, address)) return -1;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a socket of this user may be removed. Any other file at the path is left alone and
        // makes the call fail.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return -1;
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // The runtime folder is this user's alone (0700), so nobody else meets the socket before
    // its mode is narrowed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

tagYULRESULT CYulPipeComm::Initialize(int32_t count, int32_t* settings) {
    // Seven entries are needed because the role is read from index 6.
    if (!settings || count < 7) return YUL_INVALID_ARG;
    if (m_running) return YUL_FAILED;
    m_role = settings[YUL_COMM_BAUD_RATE];
    // The host matters to a client only; a server uses "." in its names whatever was set.
    if (m_role != 1 && !IsLocalHost(m_host)) {
        Log("CYulPipeComm: host \"%s\" refused: only local peers are served", m_host.c_str());
        return YUL_FAILED;
    }
    tagYULRESULT result = BuildNames(settings);
    if (result != YUL_SUCCESS) return result;

    if (m_role == 1) {
        m_dataListener = MakeListener(m_dataPath);
        // The second listener is tried only if the first exists, so one test of m_shutListener
        // covers both failures. Teardown then removes whichever was made.
        m_shutListener = m_dataListener >= 0 ? MakeListener(m_shutPath) : -1;
        if (m_shutListener < 0) {
            Log("CYulPipeComm: cannot create %s", m_dataName.c_str());
            Teardown();
            return YUL_FAILED;
        }
    } else {
        // A missing pipe is not an error (the connection thread keeps trying); a socket that is
        // not this user's private one is.
        struct stat st{};
        if (::lstat(m_dataPath.c_str(), &st) == 0 && !IsPrivateSocket(m_dataPath)) {
            Log("CYulPipeComm: %s is not this user's private socket", m_dataName.c_str());
            return YUL_FAILED;
        }
    }

    m_connected = false;
    // Must be cleared before any thread starts, since the loops of the connection thread end as
    // soon as Stopping() is true.
    m_stopFlag = 0;
    // The workers come first because StartWorkers creates the wake descriptor, which the
    // connection thread started by InitializeBaseClass waits on.
    result = StartWorkers();
    if (result == YUL_SUCCESS) {
        // The copy lets the port be changed without touching the caller's array. Entries beyond
        // `count` stay 0: with a count of 8, copy[8] is 0.
        int32_t copy[9] = {};
        for (int i = 0; i < 9 && i < count; ++i) copy[i] = settings[i];
        if (copy[YUL_COMM_PORT] == -1) copy[YUL_COMM_PORT] = 0;  // messages then carry pipe number 0
        result = InitializeBaseClass(copy);
    }
    if (result != YUL_SUCCESS) {
        Teardown();
        return result;
    }
    m_running = true;
    return YUL_SUCCESS;
}

tagYULRESULT CYulPipeComm::Exit() {
    if (!m_running) return YUL_SUCCESS;
    Teardown();
    return YUL_SUCCESS;
}

// The order matters. The stop signal has to come first to free threads from unbounded waits. The
// connection thread must end before StopWorkers closes the wake descriptor it polls, and before
// the listeners it accepts on are closed. The destructor, Exit and a failed Initialize all come
// through here; closed listeners are marked -1, so a repeated call skips them.
void CYulPipeComm::Teardown() {
    SignalStop();
    ExitBaseClass();  // the connection thread
    StopWorkers();
    {
        std::lock_guard lock(m_streamMutex);
        m_stream.reset();
    }
    // The server's socket files go with its listeners.
    if (m_dataListener >= 0) ::unlink(m_dataPath.c_str());
    if (m_shutListener >= 0) ::unlink(m_shutPath.c_str());
    for (int* fd : {&m_dataListener, &m_shutListener}) {
        if (*fd < 0) continue;
        ::close(*fd);
        *fd = -1;
    }
    m_connected = false;
    m_running = false;
}

// Returns a counted reference, so a request can finish with its stream even if the connection
// thread drops m_stream meanwhile.
std::shared_ptr<CommStream> CYulPipeComm::CurrentStream() {
    std::lock_guard lock(m_streamMutex);
    return m_stream;
}

bool CYulPipeComm::AcceptPeer(int listener, int* out) {
    for (;;) {
        const int events = WaitFd(listener, POLLIN, platform::kInfinite);
        if (events < 0 || Stopping()) return false;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The listener is non-blocking, so a peer that vanished between the wait and the accept
        // leads back to the wait instead of blocking the thread.
        if (fd < 0) continue;
        if (!PeerIsThisUser(fd)) {
            Log("CYulPipeComm: a peer of another user was refused on %s", m_dataName.c_str());
            ::close(fd);
            continue;
        }
        *out = fd;
        return true;
    }
}

// Tries until both ends agree or the transport is stopped; a server that is not there yet is
// simply awaited. The file's owner and mode are checked before connecting and the peer's user
// after it. False means stopped, and `out` is then unset.
bool CYulPipeComm::ConnectPeer(const std::string& path, int* out) {
    sockaddr_un address;
    FillAddress(path, address);
    while (!Stopping()) {
        if (IsPrivateSocket(path)) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                PeerIsThisUser(fd)) {
                // Done only after the connect, so that connect itself runs in blocking mode. From
                // here the socket behaves like those from AcceptPeer, which are non-blocking from
                // the start.
                SetNonBlocking(fd);
                *out = fd;
                return true;
            }
            if (fd >= 0) ::close(fd);
        }
        pollfd wake{WakeFd(), POLLIN, 0};
        // Serves as the retry pause: 0 after 500 ms means try again, a positive result means the
        // wake descriptor fired.
        if (::poll(&wake, 1, static_cast<int>(kClientRetryMs)) > 0) return false;
    }
    return false;
}

// Both roles take the data socket first and the shutdown socket second; a change of order on one
// side would leave the two waiting on different sockets. If the second is not obtained, the first
// is closed here because no stream owns it yet.
int CYulPipeComm::WaitEvents() {
    while (!Stopping()) {
        int data = -1;
        int shut = -1;
        if (m_role == 1) {
            if (!AcceptPeer(m_dataListener, &data)) break;
            if (!AcceptPeer(m_shutListener, &shut)) {
                ::close(data);
                break;
            }
        } else if (m_role == 0) {
            if (!ConnectPeer(m_dataPath, &data)) break;
            if (!ConnectPeer(m_shutPath, &shut)) {
                ::close(data);
                break;
            }
        } else {
            // Other roles are not served: the thread only waits to be stopped.
            pollfd wake{WakeFd(), POLLIN, 0};
            while (!Stopping() && ::poll(&wake, 1, -1) <= 0) {
            }
            break;
        }
        {
            std::lock_guard lock(m_streamMutex);
            // From here the stream owns the data descriptor and closes it when the last reference
            // goes. The shutdown descriptor stays with this loop.
            m_stream = std::make_shared<CommStream>(data, true, true);
        }
        // True means the peer left, and the loop goes on to the next connection; false means the
        // transport is stopping.
        const bool again = RunConnection(shut);
        ::close(shut);
        if (!again) break;
    }
    std::shared_ptr<CommStream> stream;
    {
        std::lock_guard lock(m_streamMutex);
        // After a stop during a connection the stream is still published. It is taken out under
        // the lock and hung up outside it, so waiting requests wake up while CurrentStream already
        // gives null.
        stream.swap(m_stream);
    }
    if (stream) stream->Hangup();
    m_connected = false;
    return 1;
}

// Serves one connection by watching its shutdown socket. Any text other than the disconnect text
// is answered with the disconnect text, after which 1201 is reported again and the wait resumes.
bool CYulPipeComm::RunConnection(int shutdownFd) {
    m_connected = true;
    for (;;) {
        HookCallback(YUL_MSG_PIPE_CONNECTED, m_portNumber, 0);
        // One byte more than is read and zeroed for every round, so the text is terminated even
        // after a full 25-byte read.
        char text[kShutdownReadSize + 1] = {};
        ssize_t n;
        for (;;) {
            const int events = WaitFd(shutdownFd, POLLIN, platform::kInfinite);
            if (events < 0) return false;  // stopping
            n = ::read(shutdownFd, text, kShutdownReadSize);
            // Nothing to read yet, or a signal came in between: neither says anything about the
            // peer, so the wait is repeated.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            break;
        }
        // The disconnect text (with or without its NUL), or a peer that went away.
        if (n <= 0 || std::memcmp(text, kYulPipeDisconnectText, sizeof kYulPipeDisconnectText) == 0) {
            std::shared_ptr<CommStream> stream;
            {
                std::lock_guard lock(m_streamMutex);
                // The stream is withdrawn and hung up before 1202 is reported, so a callback that
                // reacts to 1202 no longer finds the old stream.
                stream.swap(m_stream);
            }
            if (stream) stream->Hangup();
            m_connected = false;
            HookCallback(YUL_MSG_PIPE_DISCONNECTED, m_portNumber, 0);
            return true;
        }
        ::send(shutdownFd, kYulPipeDisconnectText, sizeof kYulPipeDisconnectText - 1, MSG_NOSIGNAL);
    }
}
