#pragma once
// The simulated machine that the YulAd driver runs on: its bus, its boards, the driver object
// with its device numbering, and the calls the plug-and-play and power managers make. It serves
// "\\.\YulAd0" ... "\\.\YulAd9" to the platform's device calls while it exists.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/board/sim_pci_board.h"
#include "driver/yulad/yulad_device.h"

namespace zeph::driver {

class YulAdSystem {
public:
    static constexpr int kMaxDevices = 10;

    YulAdSystem();
    ~YulAdSystem();
    YulAdSystem(const YulAdSystem&) = delete;
    YulAdSystem& operator=(const YulAdSystem&) = delete;

    // Adds a board for every present device of the device list whose driver is YulAd; its
    // "Board" entry names the board ("Glid", "Kelo", "Xalo" or any other text for a generic A/D
    // board). Returns how many boards started.
    int AddListedBoards();

    // A board is found: device add, hardware preparation, power-up and self-managed I/O start.
    // `number` receives the device number.
    NTSTATUS AddBoard(const SimPciBoard::Options& options, int* number = nullptr);
    SimPciBoard& Board(int number);
    YulAdDevice& Device(int number);
    kmdf::Bus& Bus() { return *bus_; }

    NTSTATUS QueryRemove(int number);
    NTSTATUS QueryStop(int number);
    NTSTATUS QueryPower(int number);
    void Suspend(int number);
    NTSTATUS Resume(int number);
    // Surprise or orderly removal: flush, release the hardware, free the names.
    void Remove(int number);

    // The object names in use ("\Device\YULAD0", "\DosDevices\YULAD0", ...).
    std::vector<std::string> ObjectNames() const;

    // A device whose release let a thread go inside one of its routines stays, with its board and
    // bus, at least until every such thread has ended; it is freed by the next sweep after that
    // (each release, each board added, the start and stop of the simulation) or by this call.
    // Frees those whose threads ended; answers how many devices of the process are still kept.
    static size_t FreeDevicesOfEndedRoutines();
    // How many devices are kept now, freeing none (tests).
    static size_t KeptDeviceCount();

    // Waits (bounded) until `done` holds, checked again each time a request has been through a
    // device's dispatch (answered, queued or parked there); true when it holds.
    bool WaitDispatch(const std::function<bool()>& done, uint32_t timeoutMs);

    class File;

private:
    struct Slot {
        std::shared_ptr<kmdf::Bus> bus;      // declared first: board and device use it
        std::shared_ptr<SimPciBoard> board;  // it outlives its device
        std::shared_ptr<YulAdDevice> device;
    };
    // Releases the slot's hardware; a device that still has a routine running is kept.
    static void Release(Slot slot);
    // Adds the board with the system locked; a board that failed to start comes back in `failed`.
    NTSTATUS AddBoardLocked(const SimPciBoard::Options& options, int* number, Slot& failed);
    // The device and its board for a user name; null device when refused.
    Slot Open(const std::string& name, uint32_t& error, kmdf::FileObject& file);
    Slot* Find(int number);

    std::shared_ptr<kmdf::Bus> bus_ = std::make_shared<kmdf::Bus>();
    struct Dispatches {
        std::mutex mutex;
        std::condition_variable done;
        std::atomic<int> waiters{0};  // dispatches wake only while someone waits
    };
    std::shared_ptr<Dispatches> dispatches_ = std::make_shared<Dispatches>();
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    int deviceCount_ = 0;
    kmdf::FileObject nextFile_ = 1;
    int providerId_ = 0;
};

}  // namespace zeph::driver
