#pragma once
// Requests and manual queues of the simulated kernel framework.
//
// A Request wraps one platform device request with the file object (open handle) that sent it.
// A ManualQueue keeps requests until the driver takes them: forwarding appends, requeueing puts a
// request back at the head, and requests of one file object can be taken out for a flush.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

#include "platform/device.h"

namespace zeph::kmdf {

using NTSTATUS = uint32_t;
inline constexpr NTSTATUS STATUS_SUCCESS = platform::kStatusSuccess;
inline constexpr NTSTATUS STATUS_PENDING = platform::kStatusPending;
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = 0xC0000016u;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = platform::kStatusUnsuccessful;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = platform::kStatusInvalidParameter;
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = platform::kStatusNoSuchDevice;
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = platform::kStatusInvalidDeviceRequest;
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = platform::kStatusBufferTooSmall;
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = platform::kStatusInsufficientResources;
inline constexpr NTSTATUS STATUS_CANCELLED = platform::kStatusCancelled;
inline constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = 0x8000001Au;
inline constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = 0xC0000182u;
inline constexpr NTSTATUS STATUS_DEVICE_DOES_NOT_EXIST = 0xC00000C0u;
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = 0xC00000B5u;
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = 0xC0000035u;

inline bool NT_SUCCESS(NTSTATUS status) { return status < 0x80000000u; }

using FileObject = uint64_t;  // one per open handle

class Request {
public:
    Request(std::shared_ptr<platform::DeviceRequest> request, FileObject file)
        : request_(std::move(request)), file_(file) {}

    bool IsRead() const { return request_->kind() == platform::DeviceRequest::Kind::Read; }
    uint32_t Code() const { return request_->code(); }
    std::span<const uint8_t> Input() const { return request_->input(); }
    uint32_t OutputLength() const { return request_->outputCapacity(); }
    FileObject File() const { return file_; }
    platform::DeviceMappings& Mappings() { return request_->mappings(); }
    // Cancelled by its caller (it has already ended then).
    bool Cancelled() const { return request_->cancelled(); }

    bool Complete(NTSTATUS status, uint32_t bytes = 0) { return request_->complete(status, bytes); }
    bool Complete(const platform::DeviceRequest::Filler& fill) { return request_->complete(fill); }
    // Completes with `bytes` of `data` copied to the output (STATUS_BUFFER_TOO_SMALL when it is shorter).
    bool CompleteWithData(const void* data, uint32_t bytes) {
        return request_->complete([&](std::span<uint8_t> out) -> std::pair<uint32_t, uint32_t> {
            if (out.size() < bytes) return {STATUS_BUFFER_TOO_SMALL, 0};
            std::memcpy(out.data(), data, bytes);
            return {STATUS_SUCCESS, bytes};
        });
    }
    // Touches the output buffer while the request stays pending (false once it ended).
    bool WithOutput(const std::function<void(std::span<uint8_t>)>& use) { return request_->withOutput(use); }

private:
    std::shared_ptr<platform::DeviceRequest> request_;
    FileObject file_;
};

using RequestPtr = std::shared_ptr<Request>;

class ManualQueue {
public:
    void Forward(RequestPtr request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    void Requeue(RequestPtr request) {
        std::lock_guard lock(mutex_);
        requests_.push_front(std::move(request));
    }
    // The request at the head; null (STATUS_NO_MORE_ENTRIES) when none waits.
    RequestPtr RetrieveNext() {
        std::lock_guard lock(mutex_);
        if (requests_.empty()) return nullptr;
        RequestPtr request = std::move(requests_.front());
        requests_.pop_front();
        return request;
    }
    RequestPtr RetrieveOfFile(FileObject file) {
        std::lock_guard lock(mutex_);
        for (auto it = requests_.begin(); it != requests_.end(); ++it) {
            if ((*it)->File() != file) continue;
            RequestPtr request = std::move(*it);
            requests_.erase(it);
            return request;
        }
        return nullptr;
    }
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<RequestPtr> requests_;
};

}  // namespace zeph::kmdf
