// Construction, settings at start-up, board memory, threads, Initialize and Exit.
#include <cstdio>
#include <cstring>

#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/sim_register_defaults.h"
#include "platform/kernel_objects.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace {

// Any address inside this library: it finds the library's folder.
const int kModuleAnchor = 0;

// A board name is cut to one character less than this, 127.
constexpr size_t kMaxBoardName = 128;

std::string DefaultSettingsFile() {
    return platform::moduleSettingsFolder(static_cast<const void*>(&kModuleAnchor)) + "/Camstack.ini";
}

}  // namespace

CCameraBoardZephSimulator::CCameraBoardZephSimulator() : CCameraBoardZephSimulator(SimulatorOptions{}) {}

// Empty options fall back to the settings file beside the library, the current folder for data and
// the system clock. No thread starts here; that is left to Initialize.
CCameraBoardZephSimulator::CCameraBoardZephSimulator(const SimulatorOptions& options)
    : m_settings(options.settingsFile.empty() ? DefaultSettingsFile() : options.settingsFile),
      m_dataFolder(options.dataFolder.empty() ? std::string(".") : options.dataFolder),
      m_clock(options.clock ? options.clock : std::make_shared<CSystemSimClock>()) {
    m_objectType = YUL_OBJECT_CAMERA_BOARD;
    for (auto& table : m_toneTables) {
        // Until the camera writes its tables they change nothing.
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i);
    }
    LoadSettingsAtConstruction();
    LoadBoardMemory();
}

// The threads run on this object's members, so they are stopped before those go. The shutter count
// and board memory are not saved here; Exit does that.
CCameraBoardZephSimulator::~CCameraBoardZephSimulator() { StopThreads(); }

std::string CCameraBoardZephSimulator::DataPath(const char* name) const { return m_dataFolder + "/" + name; }

// Settles the model first, since the default registers depend on it, then writes the keys back. A
// key that was missing gets its default text, and the board and image choices keep what was read.
void CCameraBoardZephSimulator::LoadSettingsAtConstruction() {
    std::string board = m_settings.ReadText("Board", "Vorn");
    if (board.size() >= kMaxBoardName) board.resize(kMaxBoardName - 1);
    m_model = SimModelFromBoardName(board);

    int32_t shutterCount = 0;
    const std::string shutterText = m_settings.ReadText("ShutterCount", "0");
    // Bad text is logged and counted as 0, and the write-back below then replaces it in the file.
    if (!ParseSettingInteger(shutterText, shutterCount)) {
        Log("Simulator: [Simulator] ShutterCount=\"%s\" in %s is not a number; the count starts at 0",
            shutterText.c_str(), m_settings.File().c_str());
        shutterCount = 0;
    }
    FillDefaultRegisters(m_registers, m_model, static_cast<uint32_t>(shutterCount));

    const std::string live = m_settings.ReadText("LiveImage", "0");
    const std::string still = m_settings.ReadText("StillImage", "2");
    // The keys are written so that a tester finds them all in the file.
    char count[16];
    std::snprintf(count, sizeof count, "%ld", static_cast<long>(shutterCount));
    // Trigger and error requests left from an earlier run are cleared, so they are not raised when
    // the capture thread starts. The chain stops at the first failed write, leaving the later keys
    // unwritten.
    const bool written = m_settings.Write("Board", board) && m_settings.Write("ShutterCount", count) &&
                         m_settings.Write("ExternalTrigger", "0") && m_settings.Write("Error", "0") &&
                         m_settings.Write("LiveImage", live) && m_settings.Write("StillImage", still);
    if (!written) Log("Simulator: could not write the [Simulator] keys to %s", m_settings.File().c_str());
}

// The memory is zeroed before the file is tried, so each early return leaves it at full size and
// empty.
void CCameraBoardZephSimulator::LoadBoardMemory() {
    std::lock_guard lock(m_memoryMutex);
    m_boardMemory.assign(kBoardMemoryBytes, 0);
    const std::string path = DataPath("_PCIMemory.mem");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file is an ordinary first start and is not logged.
    if (!file) return;
    // The extra byte exposes a file that is too long: it reads as one byte more than
    // kBoardMemoryBytes and is refused, where an exact buffer would take its beginning.
    std::vector<uint8_t> content(kBoardMemoryBytes + 1);
    const size_t read = std::fread(content.data(), 1, content.size(), file);
    std::fclose(file);
    if (read != kBoardMemoryBytes) {
        Log("Simulator: %s holds %zu bytes, not %zu; the board memory starts empty", path.c_str(), read,
            kBoardMemoryBytes);
        return;
    }
    std::memcpy(m_boardMemory.data(), content.data(), kBoardMemoryBytes);
}

void CCameraBoardZephSimulator::SaveBoardMemory() {
    std::lock_guard lock(m_memoryMutex);
    // Anything but a full-size memory is not written, so an existing file is not replaced by one
    // that LoadBoardMemory would refuse.
    if (m_boardMemory.size() != kBoardMemoryBytes) return;
    const std::string path = DataPath("_PCIMemory.mem");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Log("Simulator: could not write %s", path.c_str());
        return;
    }
    const bool written = std::fwrite(m_boardMemory.data(), 1, m_boardMemory.size(), file) == m_boardMemory.size();
    // Buffered data may reach the disk only at the close, so a failed close counts as a failed
    // write. fclose stands first in the condition so that the file is closed in either case.
    if (std::fclose(file) != 0 || !written) Log("Simulator: could not write %s", path.c_str());
}

// Starts `body` on a new thread and returns true once that thread has signalled that it runs.
// After a time-out `thread` still holds the started thread, so the caller has to stop it, as
// Initialize does through StopThreads.
bool CCameraBoardZephSimulator::StartThread(std::unique_ptr<platform::Thread>& thread, const char* name,
                                            uint32_t (CCameraBoardZephSimulator::*body)()) {
    // Shared with the thread: if the wait below times out and this function returns, the late
    // thread can still set the event.
    std::shared_ptr<platform::Event> started(platform::Event::create(true, false).release());
    if (!started) return false;
    thread = platform::Thread::start(
        [this, body, started]() -> uint32_t {
            // Made before the event is set, so that whoever posts to the thread after StartThread
            // returns finds its queue there.
            platform::ensureMessageQueue();
            started->set();
            try {
                return (this->*body)();
            } catch (const platform::ThreadLetGo&) {
                // Let go while in a callback: the board may be gone, so the thread ends untouched.
                throw;
            } catch (...) {
                // Nothing may leave the thread; the board simply stops producing.
                Log("Simulator: a thread ended on an unexpected error");
                return 1;
            }
        },
        name);
    if (!thread) return false;
    if (platform::waitForSingleObject(*started, 5000) != platform::kWaitObject0) {
        Log("Simulator: the %s did not start within 5000 ms", name);
        return false;
    }
    return true;
}

// Starts the three threads, or none: if one fails, those already started are stopped again and
// YUL_NO_RESOURCES is returned.
tagYULRESULT CCameraBoardZephSimulator::Initialize(int32_t mode, int32_t* boardIndex) {
    Log("yulInitialize(%d, %d, %d)", LogNumber(this), mode, boardIndex ? *boardIndex : 0);
    // The mode and the time-out are renewed even when the threads already run, so a second call
    // can switch echo mode without a restart.
    m_echoMode = mode;
    m_timeOut.Reset();
    if (m_running) return YUL_SUCCESS;
    // Has to be cleared before the threads start; a flag left by an earlier StopThreads would end
    // the capture loop at once.
    m_stopping = 0;
    if (!StartThread(m_translateThread, "translate thread", &CCameraBoardZephSimulator::TranslateMessageProc) ||
        !StartThread(m_captureThread, "capture thread", &CCameraBoardZephSimulator::ImageCaptureProc) ||
        !StartThread(m_echoThread, "echo-back thread", &CCameraBoardZephSimulator::EchoBackMessageProc)) {
        StopThreads();
        return YUL_NO_RESOURCES;
    }
    // The ids are set only after all three threads have started, and StopThreads sets them back to
    // 0.
    m_translateId = m_translateThread->id();
    m_echoId = m_echoThread->id();
    m_running = true;
    return YUL_SUCCESS;
}

// Shared by Exit, the destructor and a failed Initialize, so it has to cope with threads that were
// not all started.
void CCameraBoardZephSimulator::StopThreads() {
    m_stopping = 1;
    m_translateId = 0;
    m_echoId = 0;
    // Comes after the flag is set: a waiter woken earlier would find no stop requested and go on
    // waiting.
    m_clock->Notify();
    StopThread(m_translateThread, "translate thread", true);
    StopThread(m_captureThread, "capture thread", false);
    StopThread(m_echoThread, "echo-back thread", true);
    m_running = false;
}

// Ends the session but keeps the object, so Initialize can start it again. The threads go first,
// so none of them is still at work while the counter and board memory are saved and the flash is
// freed.
tagYULRESULT CCameraBoardZephSimulator::Exit() {
    Log("yulExit(%d)", LogNumber(this));
    {
        std::lock_guard lock(m_echoMutex);
        m_echoWords.clear();
    }
    StopThreads();
    // The counter itself is kept: the next session goes on from where this one ended.
    char count[16];
    // Written as a signed number: a count of 4294967295 becomes -1, which the cast to unsigned in
    // LoadSettingsAtConstruction turns back into the same count.
    std::snprintf(count, sizeof count, "%ld", static_cast<long>(static_cast<int32_t>(
                                                  m_registers.U32(simreg::kShutterCount, 0))));
    // A failed write is only logged; the board memory is still saved and Exit still succeeds.
    if (!m_settings.Write("ShutterCount", count)) {
        Log("Simulator: could not write ShutterCount to %s", m_settings.File().c_str());
    }
    SaveBoardMemory();
    m_flash.Free();
    m_updateMode = false;
    return YUL_SUCCESS;
}
