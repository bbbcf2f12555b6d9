#pragma once
// CYulRs232c (object type 202): the transport over a serial line. Port n opens /dev/ttyS(n-1)
// unless the settings entry "COM<n>" under HKEY_CURRENT_USER (else HKEY_LOCAL_MACHINE)
// "Software\ArventoMicro\Zeph\SerialPorts" names another device (a USB adapter, a pseudo-terminal).
#include <string>

#include "microscope/comm/yul_comm.h"

class CYulRs232c : public CYulComm {
public:
    CYulRs232c();
    ~CYulRs232c() override;

    // (count, settings): opens and configures the port and starts the threads. 0; 1 when the port
    // cannot be opened or set up; 2 for a port number of 1000 or more or a line setting the system
    // cannot give (1.5 stop bits, an unknown baud rate, parity or data-bit count); 3 for bad sizes;
    // 6 or 7 when threads cannot be started. A failure leaves nothing open.
    tagYULRESULT Initialize(int32_t count, int32_t* settings) override;
    tagYULRESULT Exit() override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override;
    tagYULRESULT ChangeOffsetTimeOut(int32_t transmitUs, int32_t receiveUs) override;

    // Reports go to the window as text ("%d,%d,%s" for 1197, "%d,%d,%d" otherwise), bounded by
    // the receive buffer size. A null window turns the text form off.
    tagYULRESULT RegisterCallbackhWnd(platform::WindowHandle window);
    // Raise or lower RTS: non-zero on success, 0 when the line refuses (a pseudo-terminal has no
    // modem lines).
    int SetRts();
    int ClrRts();
    tagYULRESULT SetStringTerminus(int32_t) { return YUL_SUCCESS; }
    tagYULRESULT SetReceiveTerminus(int32_t) { return YUL_SUCCESS; }

    // The device file port n opens.
    static std::string DevicePathForPort(int32_t port);

protected:
    std::shared_ptr<CommStream> CurrentStream() override;
    uint32_t TransmitWaitMs() const override;
    uint32_t ReceiveWaitMs() const override;
    uint32_t SyncSendSlackMs() const override { return 10; }
    YUL_PARAM ErrorWparam(uint32_t lineErrors) const override { return static_cast<YUL_PARAM>(lineErrors); }
    YUL_PARAM ErrorLparam(uint32_t flag) const override { return static_cast<YUL_PARAM>(flag); }

private:
    // Applies the line settings; 0 or 2.
    tagYULRESULT ApplyLineSettings(int32_t count, const int32_t* settings);
    // Keeps the time-out sums non-negative (a negative sum becomes 0 and its offset minus the base).
    void SetTimeOut();
    void Teardown();

    std::mutex m_streamMutex;
    std::shared_ptr<CommStream> m_stream;
    bool m_running = false;
    std::atomic<platform::WindowHandle> m_textWindow{0};
};
