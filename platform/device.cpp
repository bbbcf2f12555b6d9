// Devices served by providers registered in the process.
#include "platform/device.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/errors.h"
#include "platform/ticks.h"

namespace platform {

// A status without a case of its own becomes kErrorGenFailure, so a provider's private failure
// codes still reach the caller as an error.
uint32_t errorFromStatus(uint32_t status) {
    switch (status) {
    case kStatusSuccess: return kErrorSuccess;
    case kStatusPending: return kErrorIoPending;
    case kStatusUnsuccessful: return kErrorGenFailure;
    case kStatusInvalidParameter: return kErrorInvalidParameter;
    case kStatusNoSuchDevice: return kErrorFileNotFound;
    case kStatusInvalidDeviceRequest: return kErrorInvalidFunction;
    case kStatusBufferTooSmall: return kErrorInsufficientBuffer;
    case kStatusInsufficientResources: return kErrorNoSystemResources;
    case kStatusDeviceNotReady: return kErrorNotReady;
    case kStatusCancelled: return kErrorOperationAborted;
    default: return kErrorGenFailure;
    }
}

namespace detail {

std::string lowerDeviceName(const std::string& name) {
    std::string lowered = name;
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F may be.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

struct DeviceProviderEntry {
    int id;
    std::string prefix;  // lower case
    DeviceFactory factory;
    DeviceProviderInfo info;
};

struct DeviceRegistry {
    std::mutex mutex;
    std::vector<DeviceProviderEntry> providers;
    std::set<std::string> openExclusive;  // lower-case names
    int nextId = 1;

    // The provider with the longest prefix of `lowered`.
    const DeviceProviderEntry* find(const std::string& lowered) const {
        // The caller must hold the mutex for the search and for as long as it uses the result,
        // since a registration can move or erase the entries. With prefixes "ab" and "abc", the
        // name "abcd" finds "abc". Two matches of equal length cannot occur, because registration
        // replaces an entry with the same prefix.
        const DeviceProviderEntry* best = nullptr;
        for (const auto& entry : providers) {
            if (lowered.compare(0, entry.prefix.size(), entry.prefix) != 0) continue;
            if (!best || entry.prefix.size() > best->prefix.size()) best = &entry;
        }
        return best;
    }
};

// One registry per process: an external function, so every library reaches the same one.
DeviceRegistry& deviceRegistry() {
    // Allocated and never deleted, so that handles closed during static destruction still find a
    // live registry.
    static DeviceRegistry* const instance = new DeviceRegistry();
    return *instance;
}

class RequestImpl;

// Memory mapped for one handle; freed when the handle's state goes away, so that a provider still
// holding a request never writes into freed memory.
class MappingTable final : public DeviceMappings {
public:
    void* map(uint32_t bytes) override {
        if (bytes == 0) return nullptr;
        std::lock_guard lock(mutex_);
        if (closed_) return nullptr;
        auto block = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]());
        if (!block) return nullptr;
        void* address = block.get();
        blocks_[reinterpret_cast<uintptr_t>(address)] = Block{std::move(block), bytes};
        return address;
    }
    // Takes only the start address that map() returned; an address inside a block matches no key
    // and gives false.
    bool unmap(void* address) override {
        std::lock_guard lock(mutex_);
        return blocks_.erase(reinterpret_cast<uintptr_t>(address)) > 0;
    }
    void* find(uint64_t address, uint32_t bytes) override {
        std::lock_guard lock(mutex_);
        if (closed_ || blocks_.empty()) return nullptr;
        // upper_bound gives the first block that starts after the address, so the one before it is
        // the only candidate. For a block at 0x1000 of 0x100 bytes, address 0x10F0 has offset
        // 0xF0: a request for 0x10 bytes fits and one for 0x11 gives null. Comparing with the
        // bytes left, rather than adding offset and length, cannot overflow.
        auto it = blocks_.upper_bound(static_cast<uintptr_t>(address));
        if (it == blocks_.begin()) return nullptr;
        --it;
        const uint64_t start = it->first;
        const uint64_t offset = address - start;
        if (offset > it->second.bytes || bytes > it->second.bytes - offset) return nullptr;
        return it->second.data.get() + offset;
    }
    void close() {
        std::lock_guard lock(mutex_);
        // Only stops new maps and lookups. The blocks stay allocated until the table is destroyed
        // with its Impl, which each request keeps alive through handle_.
        closed_ = true;
    }

private:
    struct Block {
        std::unique_ptr<uint8_t[]> data;
        uint32_t bytes = 0;
    };
    std::mutex mutex_;
    std::map<uintptr_t, Block> blocks_;
    bool closed_ = false;
};

}  // namespace detail

// Shared by the DeviceHandle and its requests, so it can outlive the handle. The mutex guards
// file, closed and inFlight; the mappings have a lock of their own.
struct DeviceHandle::Impl {
    std::string name;
    std::string lowered;
    bool exclusive = true;
    std::unique_ptr<DeviceFile> file;
    std::mutex mutex;
    // Each request here also owns a reference to this Impl. The cycle is broken by forget() when
    // the request ends, so a request that never ends would keep both alive.
    std::set<std::shared_ptr<detail::RequestImpl>> inFlight;
    bool closed = false;
    detail::MappingTable mappings;

    void forget(const std::shared_ptr<detail::RequestImpl>& request) {
        std::lock_guard lock(mutex);
        inFlight.erase(request);
    }
};

namespace detail {

class RequestImpl;
// The request the calling thread is dispatching: a completion from inside that dispatch, on that
// thread, is a completion at once; any other is a completion of a pended request.
thread_local const RequestImpl* t_dispatching = nullptr;

class RequestImpl final : public DeviceRequest, public std::enable_shared_from_this<RequestImpl> {
public:
    RequestImpl(Kind kind, uint32_t code, const void* input, uint32_t inputBytes, void* output, uint32_t capacity,
                Overlapped* overlapped, std::shared_ptr<DeviceHandle::Impl> handle)
        : kind_(kind),
          code_(code),
          input_(static_cast<const uint8_t*>(input), static_cast<const uint8_t*>(input) + inputBytes),
          output_(static_cast<uint8_t*>(output)),
          capacity_(capacity),
          overlapped_(overlapped),
          handle_(std::move(handle)) {}

    using DeviceRequest::complete;
    Kind kind() const override { return kind_; }
    uint32_t code() const override { return code_; }
    std::span<const uint8_t> input() const override { return input_; }
    uint32_t outputCapacity() const override { return capacity_; }
    DeviceMappings& mappings() override { return handle_->mappings; }
    bool cancelled() const override {
        std::lock_guard lock(mutex_);
        return done_ && status_ == kStatusCancelled;
    }

    bool complete(const Filler& fill) override {
        {
            // The lock is held while fill writes, so cancel() cannot return, and the caller cannot
            // get its buffer back, in the middle of a write. For the same reason fill must not
            // call cancelled(), withOutput() or complete() on this request: the mutex is not
            // recursive.
            std::lock_guard lock(mutex_);
            if (done_) return false;
            uint32_t status = kStatusUnsuccessful;
            uint32_t bytes = 0;
            try {
                std::tie(status, bytes) = fill(std::span<uint8_t>(output_, output_ ? capacity_ : 0));
            } catch (...) {
                status = kStatusUnsuccessful;
                bytes = 0;
            }
            finishLocked(status, bytes);
        }
        // Called after the request's lock is released, so that it is not held while the handle's
        // lock is taken. The temporary shared pointer keeps this object alive even if the set held
        // the last other reference.
        handle_->forget(shared_from_this());
        return true;
    }

    bool withOutput(const std::function<void(std::span<uint8_t>)>& use) override {
        // Lends the output buffer without ending the request, under the same lock as a completion.
        // Once the request has ended the buffer may no longer exist, so use is not called.
        std::lock_guard lock(mutex_);
        if (done_) return false;
        try {
            use(std::span<uint8_t>(output_, output_ ? capacity_ : 0));
        } catch (...) {
            return false;
        }
        return true;
    }

    // Ends the request with STATUS_CANCELLED unless it already ended; waits for a fill in progress.
    void cancel() {
        {
            std::lock_guard lock(mutex_);
            // Whichever of complete() and cancel() takes the lock first decides the result; the
            // later one changes nothing.
            if (done_) return;
            finishLocked(kStatusCancelled, 0);
        }
        handle_->forget(shared_from_this());
    }

    const Overlapped* overlapped() const { return overlapped_; }
    bool done() const {
        std::lock_guard lock(mutex_);
        return done_;
    }
    bool completedAtOnce() const {
        // A completion by another thread does not count, even if it arrives while dispatch is
        // still running. submit() then treats the request as pended: an overlapped caller is told
        // kErrorIoPending, and a synchronous one finds the wait already over.
        std::lock_guard lock(mutex_);
        return done_ && atOnce_;
    }
    // Waits up to `timeoutMs` for the end; true when ended.
    bool waitDone(uint32_t timeoutMs) {
        std::unique_lock lock(mutex_);
        return doneCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
    }
    std::pair<uint32_t, uint32_t> result() const {
        std::lock_guard lock(mutex_);
        return {status_, bytes_};
    }

private:
    // Requires mutex_ held and done_ still false. The byte count is cut to the buffer's capacity,
    // so 40 reported for a 16-byte buffer becomes 16. Statuses from 0xC0000000 up are failures and
    // lose their count, except kStatusBufferTooSmall, which keeps it.
    void finishLocked(uint32_t status, uint32_t bytes) {
        if (status == kStatusPending) status = kStatusUnsuccessful;  // a completion is final
        bytes = std::min(bytes, capacity_);
        if (status >= 0xC0000000u && status != kStatusBufferTooSmall) bytes = 0;
        status_ = status;
        bytes_ = bytes;
        done_ = true;
        // t_dispatching is thread-local, so this compares against what the completing thread is
        // dispatching, not the submitting one.
        atOnce_ = t_dispatching == this;
        if (overlapped_) {
            // The order matters to getOverlappedResult(): it reads status and bytes once pending
            // is false, so they are written first, and pending is cleared before the event is set
            // so that a woken waiter finds the request finished.
            overlapped_->status = status;
            overlapped_->bytes = bytes;
            overlapped_->pending = false;
            if (overlapped_->event) overlapped_->event->set();
        }
        doneCv_.notify_all();
    }

    const Kind kind_;
    const uint32_t code_;
    // A copy made at construction, so the caller may reuse its input buffer as soon as submit()
    // returns, even while the request is pending.
    const std::vector<uint8_t> input_;
    // The caller's own memory, not a copy: for an overlapped request it must stay valid until the
    // request ends.
    uint8_t* const output_;
    const uint32_t capacity_;
    Overlapped* const overlapped_;
    const std::shared_ptr<DeviceHandle::Impl> handle_;
    mutable std::mutex mutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
    bool atOnce_ = false;
    uint32_t status_ = kStatusPending;
    uint32_t bytes_ = 0;
};

namespace {

bool submit(DeviceHandle& device, DeviceRequest::Kind kind, uint32_t code, const void* input, uint32_t inputBytes,
            void* output, uint32_t outputBytes, uint32_t* bytesDone, Overlapped* overlapped) {
    if (bytesDone) *bytesDone = 0;
    if ((inputBytes > 0 && !input) || (outputBytes > 0 && !output)) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    DeviceHandle::Impl& impl = device.impl();
    std::shared_ptr<RequestImpl> request;
    try {
        request = std::make_shared<RequestImpl>(kind, code, input, inputBytes, output, outputBytes, overlapped,
                                                device.sharedImpl());
    } catch (...) {
        setLastError(kErrorNotEnoughMemory);
        return false;
    }
    if (overlapped) {
        // Prepared before the request can be seen by a provider, which may complete it inside
        // dispatch. Resetting the event or setting pending any later would wipe out that
        // completion.
        overlapped->status = kStatusPending;
        overlapped->bytes = 0;
        overlapped->pending = true;
        if (overlapped->event) overlapped->event->reset();
    }
    {
        std::lock_guard lock(impl.mutex);
        if (impl.closed || !impl.file) {
            if (overlapped) overlapped->pending = false;
            setLastError(kErrorInvalidHandle);
            return false;
        }
        // Inserted before dispatch, so that cancelIoOf() can find it from the start. Inserting
        // afterwards could add a request that has already ended and been forgotten, and it would
        // then stay in the set and keep the Impl alive.
        impl.inFlight.insert(request);
    }
    // A dispatch may itself submit a request on this thread, so the outer one is remembered and
    // put back afterwards.
    const RequestImpl* const outer = t_dispatching;
    t_dispatching = request.get();
    try {
        impl.file->dispatch(request);
    } catch (...) {
        // Has no effect if the provider completed the request before throwing: the first result
        // stands.
        request->complete(kStatusUnsuccessful);
    }
    t_dispatching = outer;

    if (!request->completedAtOnce()) {
        if (overlapped) {
            setLastError(kErrorIoPending);
            return false;
        }
        // A synchronous caller takes its buffer back on return, so a request that outlasts the
        // bound is ended first. If the provider completes it between the time-out and cancel(),
        // the status is not kStatusCancelled and that result is reported below as usual. A
        // cancellation from elsewhere within the bound ends the wait early and goes through
        // errorFromStatus() instead of giving kErrorTimeout.
        if (!request->waitDone(kSynchronousRequestBoundMs)) {
            request->cancel();
            if (request->result().first == kStatusCancelled) {
                setLastError(kErrorTimeout);
                return false;
            }
        }
    }
    const auto [status, bytes] = request->result();
    // Anything below 0xC0000000 counts as success, including informational and warning statuses.
    if (status >= 0xC0000000u) {
        setLastError(errorFromStatus(status));
        return false;
    }
    if (bytesDone) *bytesDone = bytes;
    setLastError(kErrorSuccess);
    return true;
}

}  // namespace
}  // namespace detail

// ---------------------------------------------------------------- handles

DeviceHandle::DeviceHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Closing goes in a fixed order. New submissions are refused first, then the provider is told to
// close, and what it leaves unfinished is cancelled. Only then is the file destroyed, and the
// exclusive name is given back last, so that a new open of the name cannot overlap with the old
// file.
DeviceHandle::~DeviceHandle() {
    std::unique_ptr<DeviceFile> file;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->closed = true;
        file = std::move(impl_->file);
    }
    if (file) {
        try {
            file->close();
        } catch (...) {
        }
    }
    cancelIoOf(*impl_);
    impl_->mappings.close();
    file.reset();
    if (impl_->exclusive) {
        auto& registry = detail::deviceRegistry();
        std::lock_guard lock(registry.mutex);
        registry.openExclusive.erase(impl_->lowered);
    }
}

const std::string& DeviceHandle::name() const { return impl_->name; }

std::shared_ptr<DeviceHandle::Impl> DeviceHandle::sharedImpl() const { return impl_; }

void DeviceHandle::cancelIoOf(Impl& impl, const Overlapped* only) {
    // The matches are copied out because cancel() calls forget(), which locks the same mutex and
    // erases from the set being walked. Synchronous requests have no Overlapped, so only a null
    // `only` reaches them.
    std::vector<std::shared_ptr<detail::RequestImpl>> pending;
    {
        std::lock_guard lock(impl.mutex);
        for (const auto& request : impl.inFlight) {
            if (!only || request->overlapped() == only) pending.push_back(request);
        }
    }
    for (auto& request : pending) request->cancel();
}

// ---------------------------------------------------------------- caller side

std::unique_ptr<DeviceHandle> openDevice(const std::string& name) {
    auto& registry = detail::deviceRegistry();
    const std::string lowered = detail::lowerDeviceName(name);
    DeviceFactory factory;
    DeviceProviderInfo info;
    {
        std::lock_guard lock(registry.mutex);
        const detail::DeviceProviderEntry* entry = registry.find(lowered);
        if (!entry) {
            setLastError(kErrorFileNotFound);
            return nullptr;
        }
        // Copied so that the factory can run without the registry lock: it may take long or open
        // another device, and the entry may be replaced meanwhile.
        factory = entry->factory;
        info = entry->info;
        if (info.exclusive) {
            if (registry.openExclusive.count(lowered)) {
                setLastError(kErrorAccessDenied);
                return nullptr;
            }
            // The name is reserved before the factory runs, so that two simultaneous opens cannot
            // both succeed. Every failure from here on must call release(), or the name stays
            // taken.
            registry.openExclusive.insert(lowered);
        }
    }
    auto release = [&] {
        if (!info.exclusive) return;
        std::lock_guard lock(registry.mutex);
        registry.openExclusive.erase(lowered);
    };

    // Stands when the factory returns null without giving a reason; a null file with kErrorSuccess
    // is reported the same way.
    uint32_t error = kErrorFileNotFound;
    std::unique_ptr<DeviceFile> file;
    try {
        file = factory(name, error);
    } catch (...) {
        error = kErrorGenFailure;
    }
    if (!file) {
        release();
        setLastError(error == kErrorSuccess ? kErrorFileNotFound : error);
        return nullptr;
    }
    try {
        auto impl = std::make_shared<DeviceHandle::Impl>();
        impl->name = name;
        impl->lowered = lowered;
        impl->exclusive = info.exclusive;
        impl->file = std::move(file);
        auto handle = std::make_unique<DeviceHandle>(std::move(impl));
        setLastError(kErrorSuccess);
        return handle;
    } catch (...) {
        release();
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
}

bool deviceIoControl(DeviceHandle& device, uint32_t code, const void* input, uint32_t inputBytes, void* output,
                     uint32_t outputBytes, uint32_t* bytesReturned, Overlapped* overlapped) {
    return detail::submit(device, DeviceRequest::Kind::IoControl, code, input, inputBytes, output, outputBytes,
                          bytesReturned, overlapped);
}

bool readDevice(DeviceHandle& device, void* buffer, uint32_t length, uint32_t* bytesRead, Overlapped* overlapped) {
    // A read carries code 0 and an empty input; the provider tells it apart by its kind.
    return detail::submit(device, DeviceRequest::Kind::Read, 0, nullptr, 0, buffer, length, bytesRead, overlapped);
}

bool getOverlappedResult(DeviceHandle& /*device*/, Overlapped& overlapped, uint32_t* bytes, uint32_t timeoutMs) {
    // Everything is read from the Overlapped, so the handle is not consulted. A time-out of 0 only
    // polls: a pending request gives kErrorIoIncomplete at once. A pending request without an
    // event cannot be waited for and is refused.
    if (bytes) *bytes = 0;
    if (overlapped.pending.load()) {
        if (!overlapped.event) {
            setLastError(kErrorInvalidParameter);
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (overlapped.pending.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            // The cast to milliseconds rounds down, so 2.7 ms left gives 2 and waits 3. Without
            // the extra one, the last fraction of a millisecond would be spent in waits of 0.
            const uint32_t waited = waitForSingleObject(*overlapped.event, static_cast<uint32_t>(left) + 1);
            if (waited == kWaitFailed) break;
            // An auto-reset event was taken by this wait: give the signal back for other waiters.
            if (waited == kWaitObject0 && !overlapped.pending.load()) overlapped.event->set();
            // Set by someone else while the request still runs: do not spin on it.
            if (waited == kWaitObject0 && overlapped.pending.load()) sleepMs(1);
        }
        if (overlapped.pending.load()) {
            setLastError(kErrorIoIncomplete);
            return false;
        }
    }
    const uint32_t status = overlapped.status.load();
    if (status >= 0xC0000000u) {
        setLastError(errorFromStatus(status));
        return false;
    }
    if (bytes) *bytes = overlapped.bytes.load();
    setLastError(kErrorSuccess);
    return true;
}

bool cancelIo(DeviceHandle& device) {
    DeviceHandle::cancelIoOf(device.impl());
    return true;
}

bool cancelIoEx(DeviceHandle& device, Overlapped* overlapped) {
    // A null overlapped selects every request, as in cancelIo(). The result is true even when
    // nothing was pending.
    DeviceHandle::cancelIoOf(device.impl(), overlapped);
    return true;
}

// ---------------------------------------------------------------- providers

int registerDeviceProvider(const std::string& prefix, DeviceFactory factory, DeviceProviderInfo info) {
    auto& registry = detail::deviceRegistry();
    std::lock_guard lock(registry.mutex);
    const std::string lowered = detail::lowerDeviceName(prefix);
    // Registering a prefix again replaces its provider. Ids are not reused, so unregistering with
    // the replaced id removes nothing.
    std::erase_if(registry.providers, [&](const auto& entry) { return entry.prefix == lowered; });
    const int id = registry.nextId++;
    registry.providers.push_back({id, lowered, std::move(factory), std::move(info)});
    return id;
}

void unregisterDeviceProvider(int id) {
    auto& registry = detail::deviceRegistry();
    std::lock_guard lock(registry.mutex);
    // Affects later opens only: a handle already open owns its DeviceFile and does not refer to
    // the entry.
    std::erase_if(registry.providers, [&](const auto& entry) { return entry.id == id; });
}

std::string deviceDriverFile(const std::string& name) {
    auto& registry = detail::deviceRegistry();
    std::lock_guard lock(registry.mutex);
    // Chooses the provider by the same longest-prefix rule as openDevice(), but opens nothing. The
    // string is copied under the lock, and is empty when no provider matches.
    const detail::DeviceProviderEntry* entry = registry.find(detail::lowerDeviceName(name));
    return entry ? entry->info.driverFile : std::string();
}

}  // namespace platform
