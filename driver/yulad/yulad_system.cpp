// The simulated machine of the YulAd driver and the device provider it registers.
#include "driver/yulad/yulad_system.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <strings.h>

#include "platform/device.h"
#include "platform/errors.h"
#include "platform/profile.h"

namespace zeph::driver {

namespace {
constexpr const char* kUserPrefix = "\\\\.\\YulAd";
}  // namespace

// An open handle keeps its device, board and bus even when the system goes first.
class YulAdSystem::File final : public platform::DeviceFile {
public:
    File(std::shared_ptr<kmdf::Bus> bus, std::shared_ptr<SimPciBoard> board, std::shared_ptr<YulAdDevice> device,
         kmdf::FileObject file, std::shared_ptr<Dispatches> dispatches)
        : bus_(std::move(bus)),
          board_(std::move(board)),
          device_(std::move(device)),
          file_(file),
          dispatches_(std::move(dispatches)) {}
    void dispatch(std::shared_ptr<platform::DeviceRequest> request) override {
        auto wrapped = std::make_shared<kmdf::Request>(std::move(request), file_);
        if (wrapped->IsRead()) {
            device_->Read(wrapped);
        } else {
            device_->IoControl(wrapped);
        }
        // Only a test waits here: no lock and no wake-up for a call with no one waiting. The fence
        // pairs with the waiter's count: either it is seen here or the waiter sees this dispatch.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (dispatches_->waiters.load() > 0) {
            { std::lock_guard lock(dispatches_->mutex); }  // a waiter checks again after this
            dispatches_->done.notify_all();
        }
    }
    void close() override {
        if (!closed_) device_->FileCleanup(file_);
        closed_ = true;
    }
    ~File() override { close(); }

private:
    std::shared_ptr<kmdf::Bus> bus_;
    std::shared_ptr<SimPciBoard> board_;
    std::shared_ptr<YulAdDevice> device_;
    kmdf::FileObject file_;
    std::shared_ptr<Dispatches> dispatches_;
    bool closed_ = false;
};

YulAdSystem::YulAdSystem() {
    platform::DeviceProviderInfo info;
    info.exclusive = true;
    info.driverFile = "libYulAd.so";
    providerId_ = platform::registerDeviceProvider(
        kUserPrefix,
        [this](const std::string& name, uint32_t& error) -> std::unique_ptr<platform::DeviceFile> {
            kmdf::FileObject file = 0;
            Slot slot = Open(name, error, file);
            if (!slot.device) return nullptr;
            return std::make_unique<File>(std::move(slot.bus), std::move(slot.board), std::move(slot.device), file,
                                          dispatches_);
        },
        info);
}

YulAdSystem::~YulAdSystem() {
    platform::unregisterDeviceProvider(providerId_);
    std::vector<Slot> slots;
    {
        std::lock_guard lock(mutex_);
        slots.swap(slots_);
    }
    for (Slot& slot : slots) {
        slot.device->SelfManagedIoFlush();
        Release(std::move(slot));
    }
}

namespace {
// Devices left to routines that still run on them, each with the threads it waits for. Never
// destroyed: such a thread may still run when the process ends.
struct KeptDevices {
    struct Entry {
        std::vector<std::weak_ptr<const void>> threads;
        std::shared_ptr<const void> keep;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
};

KeptDevices& keptDevices() {
    static KeptDevices* const kept = new KeptDevices;
    return *kept;
}

bool Ended(const std::vector<std::weak_ptr<const void>>& threads) {
    for (const auto& thread : threads) {
        if (!thread.expired()) return false;
    }
    return true;
}
}  // namespace

size_t YulAdSystem::FreeDevicesOfEndedRoutines() {
    KeptDevices& kept = keptDevices();
    std::vector<KeptDevices::Entry> ended;
    size_t left = 0;
    {
        std::lock_guard lock(kept.mutex);
        auto& entries = kept.entries;
        for (auto it = entries.begin(); it != entries.end();) {
            if (Ended(it->threads)) {
                ended.push_back(std::move(*it));
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        left = entries.size();
    }
    return left;  // `ended` goes here, outside the lock
}

size_t YulAdSystem::KeptDeviceCount() {
    KeptDevices& kept = keptDevices();
    std::lock_guard lock(kept.mutex);
    return kept.entries.size();
}

void YulAdSystem::Release(Slot slot) {
    const NTSTATUS released = slot.device->ReleaseHardware();
    if (!kmdf::NT_SUCCESS(released)) {
        std::fprintf(stderr, "YulAd%d: the release of the hardware failed (0x%08X)\n", slot.device->Number(),
                     static_cast<unsigned>(released));
    }
    std::vector<std::weak_ptr<const void>> threads = slot.device->ThreadsLetGo();
    if (!threads.empty()) {
        std::fprintf(stderr, "YulAd%d: a routine still runs after the release; the device stays until it ends\n",
                     slot.device->Number());
        KeptDevices& kept = keptDevices();
        std::lock_guard lock(kept.mutex);
        kept.entries.push_back({std::move(threads), std::make_shared<Slot>(std::move(slot))});
    }
    FreeDevicesOfEndedRoutines();
}

NTSTATUS YulAdSystem::AddBoard(const SimPciBoard::Options& options, int* number) {
    FreeDevicesOfEndedRoutines();
    Slot failed;  // released once the system is free again: the release may wait its bounds
    NTSTATUS status = kmdf::STATUS_SUCCESS;
    {
        std::lock_guard lock(mutex_);
        status = AddBoardLocked(options, number, failed);
    }
    if (failed.device) Release(std::move(failed));
    return status;
}

NTSTATUS YulAdSystem::AddBoardLocked(const SimPciBoard::Options& options, int* number, Slot& failed) {
    if (deviceCount_ >= kMaxDevices) return kmdf::STATUS_UNSUCCESSFUL;
    int chosen = -1;
    for (int n = 0; n < kMaxDevices && chosen < 0; ++n) {
        bool taken = false;
        for (const Slot& slot : slots_) taken = taken || slot.device->Number() == n;
        if (!taken) chosen = n;
    }
    if (chosen < 0) return kmdf::STATUS_OBJECT_NAME_COLLISION;
    Slot slot;
    slot.bus = bus_;
    slot.board = std::make_shared<SimPciBoard>(*bus_, options);
    slot.device = std::make_shared<YulAdDevice>(chosen, *slot.board, *bus_);
    NTSTATUS status = slot.device->PrepareHardware();
    if (kmdf::NT_SUCCESS(status)) status = slot.device->D0Entry();
    if (!kmdf::NT_SUCCESS(status)) {
        failed = std::move(slot);
        return status;
    }
    slot.device->SelfManagedIoInit();
    std::weak_ptr<YulAdDevice> paced = slot.device;
    slot.board->SetPacing([paced] {
        if (auto device = paced.lock()) device->WaitDpcIdle(1000);
    });
    deviceCount_ = chosen + 1;
    slots_.push_back(std::move(slot));
    if (number) *number = chosen;
    return kmdf::STATUS_SUCCESS;
}

int YulAdSystem::AddListedBoards() {
    const std::string file = platform::deviceListPath();
    int started = 0;
    for (const std::string& section : platform::profileSectionNames(file)) {
        if (platform::profileInt(section, "Present", 1, file) == 0) continue;
        if (strcasecmp(platform::profileString(section, "Driver", "", file).c_str(), "YulAd") != 0) continue;
        const std::string name = platform::profileString(section, "Board", "Glid", file);
        SimPciBoard::Options options;
        options.identification = 0;
        for (size_t i = 0; i < 4; ++i) {
            options.identification = (options.identification << 8) | uint8_t(i < name.size() ? name[i] : ' ');
        }
        if (kmdf::NT_SUCCESS(AddBoard(options))) ++started;
    }
    return started;
}

YulAdSystem::Slot* YulAdSystem::Find(int number) {
    for (Slot& slot : slots_) {
        if (slot.device->Number() == number) return &slot;
    }
    return nullptr;
}

SimPciBoard& YulAdSystem::Board(int number) {
    std::lock_guard lock(mutex_);
    Slot* slot = Find(number);
    if (!slot) throw std::out_of_range("no such board");
    return *slot->board;
}

YulAdDevice& YulAdSystem::Device(int number) {
    std::lock_guard lock(mutex_);
    Slot* slot = Find(number);
    if (!slot) throw std::out_of_range("no such device");
    return *slot->device;
}

YulAdSystem::Slot YulAdSystem::Open(const std::string& name, uint32_t& error, kmdf::FileObject& file) {
    // "\\.\YulAdN" reaches the device whose link is "\DosDevices\YULADN", compared without case.
    const std::string link = "\\DosDevices\\YULAD" + name.substr(std::string(kUserPrefix).size());
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
        if (strcasecmp(slot.device->LinkName().c_str(), link.c_str()) != 0) continue;
        file = nextFile_++;
        // Never waits with the system locked: a device whose last close is still held up by a
        // stuck routine refuses at once, and the caller may try again.
        if (!kmdf::NT_SUCCESS(slot.device->FileCreate(file))) {
            error = platform::kErrorGenFailure;
            return {};
        }
        return slot;
    }
    error = platform::kErrorFileNotFound;
    return {};
}

NTSTATUS YulAdSystem::QueryRemove(int number) { return Device(number).QueryStopRemove(); }
NTSTATUS YulAdSystem::QueryStop(int number) { return Device(number).QueryStopRemove(); }
NTSTATUS YulAdSystem::QueryPower(int number) { return Device(number).QueryPower(); }
void YulAdSystem::Suspend(int number) { Device(number).SelfManagedIoSuspend(); }

NTSTATUS YulAdSystem::Resume(int number) {
    YulAdDevice& device = Device(number);
    const NTSTATUS status = device.D0Entry();
    if (kmdf::NT_SUCCESS(status)) device.SelfManagedIoInit();
    return status;
}

void YulAdSystem::Remove(int number) {
    Slot removed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = slots_.begin(); it != slots_.end(); ++it) {
            if (it->device->Number() != number) continue;
            removed = std::move(*it);
            slots_.erase(it);
            break;
        }
        int highest = -1;
        for (const Slot& slot : slots_) highest = std::max(highest, slot.device->Number());
        deviceCount_ = highest + 1;
    }
    if (!removed.device) return;
    removed.device->SelfManagedIoFlush();
    // An open handle still holds the device and its board; they go when it closes.
    Release(std::move(removed));
}

bool YulAdSystem::WaitDispatch(const std::function<bool()>& done, uint32_t timeoutMs) {
    ++dispatches_->waiters;  // counted before the first look at `done`
    struct Uncount {
        std::atomic<int>& waiters;
        ~Uncount() { --waiters; }  // also when `done` throws
    } uncount{dispatches_->waiters};
    std::unique_lock lock(dispatches_->mutex);
    return dispatches_->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

std::vector<std::string> YulAdSystem::ObjectNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Slot& slot : slots_) {
        names.push_back(slot.device->DeviceName());
        names.push_back(slot.device->LinkName());
    }
    return names;
}

}  // namespace zeph::driver

namespace {
std::mutex g_systemMutex;
std::unique_ptr<zeph::driver::YulAdSystem> g_system;
}  // namespace

// The simulated machine of a process: started from the device list, so that "\\.\YulAd0" and
// the rest answer; the number of boards, or -1 when it runs already.
extern "C" __attribute__((visibility("default"))) int YulAdStartSimulation() {
    zeph::driver::YulAdSystem::FreeDevicesOfEndedRoutines();
    std::lock_guard lock(g_systemMutex);
    if (g_system) return -1;
    try {
        g_system = std::make_unique<zeph::driver::YulAdSystem>();
        return g_system->AddListedBoards();
    } catch (...) {
        g_system.reset();
        return -1;
    }
}

extern "C" __attribute__((visibility("default"))) void YulAdStopSimulation() {
    {
        std::lock_guard lock(g_systemMutex);
        g_system.reset();
    }
    zeph::driver::YulAdSystem::FreeDevicesOfEndedRoutines();
}
