// The simulated machine of the YulAd driver and the device provider it registers.
#include "driver/yulad/yulad_system.h"

#include <cctype>
#include <stdexcept>
#include <strings.h>

#include "platform/device.h"
#include "platform/errors.h"
#include "platform/profile.h"

namespace zeph::driver {

namespace {
constexpr const char* kUserPrefix = "\\\\.\\YulAd";
}  // namespace

// An open handle keeps its device and board even when the system goes first.
class YulAdSystem::File final : public platform::DeviceFile {
public:
    File(std::shared_ptr<SimPciBoard> board, std::shared_ptr<YulAdDevice> device, kmdf::FileObject file)
        : board_(std::move(board)), device_(std::move(device)), file_(file) {}
    void dispatch(std::shared_ptr<platform::DeviceRequest> request) override {
        auto wrapped = std::make_shared<kmdf::Request>(std::move(request), file_);
        if (wrapped->IsRead()) {
            device_->Read(wrapped);
        } else {
            device_->IoControl(wrapped);
        }
    }
    void close() override {
        if (!closed_) device_->FileCleanup(file_);
        closed_ = true;
    }
    ~File() override { close(); }

private:
    std::shared_ptr<SimPciBoard> board_;
    std::shared_ptr<YulAdDevice> device_;
    kmdf::FileObject file_;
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
            return std::make_unique<File>(std::move(slot.board), std::move(slot.device), file);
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
        slot.device->ReleaseHardware();
        slot.device.reset();
        slot.board.reset();
    }
}

NTSTATUS YulAdSystem::AddBoard(const SimPciBoard::Options& options, int* number) {
    std::lock_guard lock(mutex_);
    if (deviceCount_ >= kMaxDevices) return kmdf::STATUS_UNSUCCESSFUL;
    int chosen = -1;
    for (int n = 0; n < kMaxDevices && chosen < 0; ++n) {
        bool taken = false;
        for (const Slot& slot : slots_) taken = taken || slot.device->Number() == n;
        if (!taken) chosen = n;
    }
    if (chosen < 0) return kmdf::STATUS_OBJECT_NAME_COLLISION;
    Slot slot;
    slot.board = std::make_shared<SimPciBoard>(bus_, options);
    slot.device = std::make_shared<YulAdDevice>(chosen, *slot.board, bus_);
    NTSTATUS status = slot.device->PrepareHardware();
    if (kmdf::NT_SUCCESS(status)) status = slot.device->D0Entry();
    if (!kmdf::NT_SUCCESS(status)) {
        slot.device->ReleaseHardware();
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
    removed.device->ReleaseHardware();
    // An open handle still holds the device and its board; they go when it closes.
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
    std::lock_guard lock(g_systemMutex);
    g_system.reset();
}
