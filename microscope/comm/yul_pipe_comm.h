#pragma once
// CYulPipeComm (object type 203): the transport over a pair of local stream sockets standing in
// for the named pipes "ArventoPipeName<n>" (lines) and "ArventoPipeNameShut<n>" (the disconnect
// protocol). The sockets live in the per-user runtime folder with mode 0600; a server accepts only
// peers of its own user, and a client connects only to a socket of its own user with mode 0600
// whose listener runs as that user. Remote hosts are not served.
#include <string>

#include "microscope/comm/yul_comm.h"

inline constexpr char kYulPipeDisconnectText[] = "ARVENTO_PIPE_DISCONNECT";  // 23 characters

class CYulPipeComm : public CYulComm {
public:
    CYulPipeComm();
    ~CYulPipeComm() override;

    // The host (settings index 7) and name suffix (index 8) texts, which a 32-bit settings array
    // cannot carry here. Host null, "", ".", "localhost" or this machine's name means local; any
    // other host is refused by Initialize. The suffix is used when index 4 is -1.
    void SetPipeTexts(const char* host, const char* suffix);

    // (count, settings): role 1 creates the sockets and waits for a client; role 0 connects,
    // retrying every 500 ms until the server is there. 0; 1 when the sockets cannot be made, the
    // host is not local or an existing socket is not this user's private one; 3 for bad settings;
    // 6 or 7 when threads cannot be started.
    tagYULRESULT Initialize(int32_t count, int32_t* settings) override;
    tagYULRESULT Exit() override;
    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }
    // The connection protocol (runs on the base's message thread).
    int WaitEvents() override;

    const std::string& NameSuffix() const { return m_suffix; }
    bool Connected() const { return m_connected.load(); }
    const std::string& DataPipeName() const { return m_dataName; }
    const std::string& ShutdownPipeName() const { return m_shutName; }
    // The socket file a pipe name maps to.
    static std::string SocketPath(const std::string& pipeName);

protected:
    std::shared_ptr<CommStream> CurrentStream() override;
    YUL_PARAM ErrorWparam(uint32_t) const override { return m_portNumber; }
    YUL_PARAM ErrorLparam(uint32_t) const override { return 0; }

private:
    tagYULRESULT BuildNames(const int32_t* settings);
    bool AcceptPeer(int listener, int* out);
    bool ConnectPeer(const std::string& path, int* out);
    // Runs one connection until the peer disconnects (true) or the transport stops (false).
    bool RunConnection(int shutdownFd);
    void Teardown();

    std::string m_host;
    std::string m_suffix;
    std::string m_dataName;
    std::string m_shutName;
    std::string m_dataPath;
    std::string m_shutPath;
    int32_t m_role = 0;
    int m_dataListener = -1;
    int m_shutListener = -1;
    bool m_running = false;
    std::atomic<bool> m_connected{false};
    std::mutex m_streamMutex;
    std::shared_ptr<CommStream> m_stream;
};
