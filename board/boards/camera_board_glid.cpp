// The real camera board: start-up, notifications, the translate thread, scan wrappers, registers,
// versions and names.
#include "board/boards/camera_board_glid.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "board/boards/camera_board_tables.h"
#include "board/boards/command_lock.h"
#include "platform/version_record.h"

namespace {

// Starts and stops the board, routes its notifications and wraps scan, register and version calls
// for one device. HookCallback is the entry for notifications: a camera notification makes it
// fetch a code from the driver, which either wakes a waiting parameter read or write or becomes a
// board message. Other messages are posted to the translate thread, which passes them to the base
// class. Initialize has that thread running before it opens the base device, and Exit ends it
// before the device closes. Scan operations take the command mutex first and return YUL_IO_ERROR
// when they can't get it; register access does not take it here.
constexpr uint32_t kThreadStartBoundMs = 5000;
// The translate thread looks at its stop flag at least this often when idle, so it ends within
// about a second even if the quit message never arrives.
constexpr uint32_t kTranslateSliceMs = 1000;

}  // namespace

CCameraBoardGlid::CCameraBoardGlid() = default;

CCameraBoardGlid::~CCameraBoardGlid() {
    // The wait and translate threads call into this object: they end before it goes.
    StopTranslateThread();
    NoWaitEvents();
    // With both flags down, HookCallback no longer signals the acknowledge events.
    m_readWaiting = 0;
    m_writeWaiting = 0;
    if (m_referenced) {
        Release();
        m_referenced = false;
    }
}

// ---------------------------------------------------------------- start and stop

tagYULRESULT CCameraBoardGlid::Initialize(int32_t mode, int32_t* boardIndex) {
    if (!boardIndex) return YUL_INVALID_ARG;
    // A second start is refused while a translate thread or an open device exists, before any
    // member is changed.
    if (m_translateThread || DeviceOpen()) return YUL_FAILED;
    m_driverFileName = "Yul.sys";
    m_startService = 1;
    m_objectType = YUL_OBJECT_CAMERA_BOARD;
    // Holds at most one reference per object, however often Initialize runs; Exit or the
    // destructor gives it back, whichever comes first.
    if (!m_referenced) {
        AddRef();
        m_referenced = true;
    }
    m_offline = mode;
    m_timeOut.Reset();

    // These events exist before the base class starts because WriteWords and ReadWords return
    // YUL_NOT_READY without them, and the thread signals m_translateStarted as soon as it runs.
    m_getDone = platform::Event::create(false, false);
    m_setDone = platform::Event::create(false, false);
    m_translateStarted = platform::Event::create(false, false);
    if (!m_getDone || !m_setDone || !m_translateStarted) {
        ReleaseCameraResources();
        return m_startResult = YUL_NO_RESOURCES;
    }
    // Cleared before the thread starts; a flag still set would make its loop end before the first
    // message.
    m_translateStop = 0;
    m_translateThread = platform::Thread::start([this] { return TranslateThreadMain(); }, "YulTranslate");
    // Waits until the thread has its message queue, so notifications posted after this point have
    // somewhere to go. No signal within 5000 ms counts as a failed start.
    if (!m_translateThread ||
        platform::waitForSingleObject(*m_translateStarted, kThreadStartBoundMs) != platform::kWaitObject0) {
        StopTranslateThread();
        ReleaseCameraResources();
        return m_startResult = YUL_NO_RESOURCES;
    }

    // The base start comes last, when the thread that takes its notifications is already waiting.
    m_startResult = CYulAd::Initialize(1, boardIndex);
    if (m_startResult != YUL_SUCCESS) {
        // Nothing of a failed start stays behind.
        StopTranslateThread();
        ReleaseCameraResources();
    }
    return m_startResult;
}

// Empties the offline words, so a later offline read fails with YUL_FAILED until words are kept
// again.
void CCameraBoardGlid::ReleaseCameraResources() {
    std::lock_guard lock(m_keptMutex);
    m_keptWords.clear();
}

tagYULRESULT CCameraBoardGlid::Exit() {
    ReleaseCameraResources();
    // The events stay until destruction: an operation still waiting on one wakes by its bound.
    StopTranslateThread();
    tagYULRESULT exited = YUL_SUCCESS;
    // m_startResult is YUL_FAILED until a start has been tried, so a board that was never started
    // skips the base exit.
    if (m_startResult != YUL_FAILED && DeviceOpen()) exited = CYulAd::Exit();
    if (m_referenced) {
        m_referenced = false;
        // A count still above zero after the release replaces the result of the base exit with
        // YUL_IO_ERROR. The flag goes down first, so the destructor does not release a second
        // time.
        if (static_cast<int32_t>(Release()) > 0) return YUL_IO_ERROR;  // other boards still use the driver
    }
    return exited;
}

// ---------------------------------------------------------------- notifications

tagYULRESULT CCameraBoardGlid::HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    // Only the camera notification is handled on the calling thread. The rest is posted, and the
    // caller gets YUL_SUCCESS even when the post fails; the log line is then the only trace.
    if (message != YUL_MSG_CAMERA_NOTIFICATION) {
        const platform::ThreadId translate = m_translateThread ? m_translateThread->id() : 0;
        if (!translate || !platform::postThreadMessage(translate, message, static_cast<uintptr_t>(wparam), lparam)) {
            Log("CCameraBoardGlid: notification %u could not reach the translate thread", message);
        }
        return YUL_SUCCESS;
    }
    uint16_t code = 0;
    // The message itself carries no camera code, so it is fetched from the driver. If the driver
    // refuses, neither waiting operation is woken and no board message goes out.
    if (!SendIoControl(IOCTL_YULAD_GET_INTRFACTOR_FROM_LOCAL, nullptr, 0, &code, sizeof code)) return RefusalResult();
    if (code == kCodeReadDone) {
        // The event is set only while SendWordStep has its waiting flag up. A read acknowledge
        // with no read under way is dropped here and does not become a board message.
        if (m_readWaiting.load() && m_getDone) m_getDone->set();
        return YUL_SUCCESS;
    }
    if (code == kCodeWriteDone) {
        if (m_writeWaiting.load() && m_setDone) m_setDone->set();
        return YUL_SUCCESS;
    }
    const int boardMessage = BoardMessageForCode(code);
    // A negative result means the code has no board message. Zero is a real message, so the test
    // has to be >= 0.
    if (boardMessage >= 0) CallbackFunc(static_cast<uint32_t>(boardMessage), 0, 0, nullptr, this);
    return YUL_SUCCESS;
}

// Creates the message queue before signalling m_translateStarted, because Initialize goes on as
// soon as that event is set and messages may then be posted to this thread.
uint32_t CCameraBoardGlid::TranslateThreadMain() {
    platform::ensureMessageQueue();
    m_translateStarted->set();
    platform::Message message;
    while (!m_translateStop.load()) {
        const int got = platform::getMessageTimeout(message, kTranslateSliceMs);
        // A result of 2 brings no message and leads back to the stop check. Zero, a negative
        // result or the quit message ends the loop.
        if (got == 2) continue;
        if (got <= 0 || message.message == YUL_MSG_THREAD_QUIT) break;
        // The qualified call goes straight to the base handler. An unqualified one would reach
        // this class's HookCallback, which would post the message back to this thread.
        CYulAd::HookCallback(message.message, static_cast<YUL_PARAM>(message.wparam), message.lparam);
    }
    return 1;
}

void CCameraBoardGlid::StopTranslateThread() {
    if (!m_translateThread) return;
    // Its own stop flag: the object's shared flag would also end the wait thread.
    m_translateStop = 1;
    // Wakes the thread out of its message wait, so a stop need not last until the current slice
    // runs out. The flag is already up by then.
    platform::postThreadMessage(m_translateThread->id(), YUL_MSG_THREAD_QUIT, 0, 0);
    JoinThreadBounded(m_translateThread, "translate thread", ThreadStopBound());
    m_translateStop = 0;
}

// ---------------------------------------------------------------- scan operations

tagYULRESULT CCameraBoardGlid::PrepareToScan(uint32_t message, uint32_t packetBytes, int32_t noWaitRead,
                                             int32_t firstFlag, int32_t useDriverMemory, int32_t packetsPerTransfer,
                                             int secondFlag) {
    Log("yulPrepareToScan(%d, %d, %d, %d, %d, %d, %d, %d)", LogNumber(this), message, packetBytes, noWaitRead,
        firstFlag, useDriverMemory, packetsPerTransfer, secondFlag);
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;
    if (packetsPerTransfer < 0) return YUL_INVALID_ARG;
    int32_t linesPerPacket = 0;
    const tagYULRESULT lines = LinesPerPacketFor(packetBytes, linesPerPacket);
    if (lines != YUL_SUCCESS) return lines;
    // Kind 0 is for one packet per transfer whatever secondFlag says; otherwise secondFlag 1 gives
    // 2 and other values give 1. So (1, 1) gives 0, (4, 1) gives 2 and (4, 0) gives 1.
    const int32_t averagingKind = packetsPerTransfer == 1 ? 0 : secondFlag == 1 ? 2 : 1;
    const tagYULRESULT prepared =
        PrepareTransfer(packetBytes, noWaitRead, firstFlag, packetsPerTransfer, secondFlag, linesPerPacket,
                        static_cast<uint32_t>(linesPerPacket), averagingKind);
    if (prepared != YUL_SUCCESS) return prepared;
    // The driver buffer is replaced only after the transfer was prepared. Lack of resources is
    // passed on as it is, and other failures become YUL_IO_ERROR.
    if (useDriverMemory) {
        const tagYULRESULT buffer = ReplaceDriverBuffer(packetBytes);
        if (buffer != YUL_SUCCESS) return buffer == YUL_NO_RESOURCES ? YUL_NO_RESOURCES : YUL_IO_ERROR;
    }
    return YUL_SUCCESS;
}

tagYULRESULT CCameraBoardGlid::StartScan(tagYUL_STARTSTOPMODES mode) {
    Log("yulStartScan(%d, %d)", LogNumber(this), mode);
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;
    m_stopped = 0;
    const uint32_t value = static_cast<uint32_t>(mode);
    return SendIoControl(IOCTL_YULAD_START_SCAN, &value, sizeof value) ? YUL_SUCCESS : YUL_IO_ERROR;
}

// This and the wrappers below hold the command mutex for the whole base call and don't touch the
// device if the lock fails.
tagYULRESULT CCameraBoardGlid::SetActiveExtent(tagYUL_AXIS axis, int32_t extent, int32_t margin) {
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    return lock ? CYulAd::SetActiveExtent(axis, extent, margin) : YUL_IO_ERROR;
}

tagYULRESULT CCameraBoardGlid::SetSamplingMode(tagYUL_SAMPLINGMODE mode) {
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    return lock ? CYulAd::SetSamplingMode(mode) : YUL_IO_ERROR;
}

tagYULRESULT CCameraBoardGlid::SetXYZSynchronous(tagYUL_SCANSYNCHRONOUSMODE mode) {
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    return lock ? CYulAd::SetXYZSynchronous(mode) : YUL_IO_ERROR;
}

tagYULRESULT CCameraBoardGlid::SetNumberOfChannels(tagYUL_CHANNEL count) {
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    return lock ? CYulAd::SetNumberOfChannels(count) : YUL_IO_ERROR;
}

tagYULRESULT CCameraBoardGlid::SetBitsPerSample(uint32_t bits) {
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    return lock ? CYulAd::SetBitsPerSample(bits) : YUL_IO_ERROR;
}

tagYULRESULT CCameraBoardGlid::ReadData(void* buffer, void** out, uint32_t flag) {
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    return lock ? CYulAd::ReadData(buffer, out, flag) : YUL_IO_ERROR;
}

tagYULRESULT CCameraBoardGlid::StopScan(tagYUL_STARTSTOPMODES mode) {
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    return lock ? CYulAd::StopScan(mode) : YUL_IO_ERROR;
}

// ---------------------------------------------------------------- registers, time-outs

tagYULRESULT CCameraBoardGlid::ReadRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, uint32_t* values) {
    Log("yulReadRegister(%d,%d,%d,%d,%d)", LogNumber(this), space, offset, count, LogNumber(values));
    return ReadRegisterWords(space, offset, count, values);
}

tagYULRESULT CCameraBoardGlid::WriteRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count,
                                             const uint32_t* values) {
    Log("yulWriteRegister(%d,%d,%d,%d,%d)", LogNumber(this), space, offset, count, LogNumber(values));
    return WriteRegisterWords(space, offset, count, values);
}

// Bit 17 of the bridge word at 0x6C decides: 0x00020000 gives configured, 0x0001FFFF does not. The
// status is written even when the read fails, so callers must check the result before using it.
tagYULRESULT CCameraBoardGlid::GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    uint32_t value = 0;
    const tagYULRESULT read = ReadRegisterWords(YUL_SPACE_BRIDGE, 0x6C, 1, &value);
    *status = (value >> 17) & 1u ? E_FPGA_CONFIGURED : E_FPGA_NOT_CONFIGURED;
    return read;
}

tagYULRESULT CCameraBoardGlid::SetTimeOut(int32_t ms) { return m_timeOut.Set(ms); }

tagYULRESULT CCameraBoardGlid::GetTimeOut(int32_t* ms) { return m_timeOut.Get(ms); }

// ---------------------------------------------------------------- versions and names

tagYULRESULT CCameraBoardGlid::GetVersion(char* text, uint32_t size) const { return LibraryVersionText(text, size); }

tagYULRESULT CCameraBoardGlid::GetSysVersion(char* text, uint32_t size) {
    if (!text || size == 0) return YUL_INVALID_ARG;
    // From here on a failure leaves an empty string, not the caller's old text.
    text[0] = '\0';
    const std::string file = DriverFile();
    if (file.empty()) return YUL_FAILED;
    std::optional<platform::VersionRecord> record;
    // Exceptions from the version reader stop here and become YUL_NO_RESOURCES, so callers see
    // only result codes.
    try {
        record = platform::readVersionRecord(file);
    } catch (...) {
        return YUL_NO_RESOURCES;
    }
    if (!record) return YUL_INVALID_ARG;
    char language[16];
    std::snprintf(language, sizeof language, "%04X04B0", platform::userDefaultLanguage());
    // Tries the user's language first, then the neutral block, then US English. Language 0x0407
    // gives "040704B0". The names are compared without regard to case, since version records spell
    // the hex digits either way.
    for (const char* block : {static_cast<const char*>(language), "000004B0", "040904b0"}) {
        for (const auto& [name, strings] : record->stringTables) {
            if (strcasecmp(name.c_str(), block) != 0) continue;
            const auto found = strings.find("FileVersion");
            // A matching table without FileVersion does not end the search; later tables and
            // blocks are still tried.
            if (found == strings.end()) continue;
            std::snprintf(text, size, "%s", found->second.c_str());
            return YUL_SUCCESS;
        }
    }
    return YUL_FAILED;
}

tagE_INTERNAL_VIRTUAL_LEVEL CCameraBoardGlid::GetVirtualLevel() const { return E_VIRTUAL_REAL_BOARD; }

int CCameraBoardGlid::GetVirtualName(char* buffer, uint32_t size) const {
    return CopyVirtualName("CCameraBoardGlid", buffer, size);
}
