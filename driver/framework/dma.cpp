// Bus-master DMA of the simulated kernel framework.
#include "driver/framework/dma.h"

#include <algorithm>
#include <cstring>

#include "platform/copy_past_caches.h"

namespace zeph::kmdf {

std::vector<SgElement> Bus::Map(const RequestPtr& request, uint32_t offset, uint32_t length, uint32_t pageOffset) {
    std::vector<SgElement> list;
    if (!request || length == 0) return list;
    std::lock_guard lock(mutex_);
    // One bus range for the whole transfer, placed where nothing else is mapped.
    const uint64_t span = (uint64_t(length) + kPageBytes * 2) & ~uint64_t(kPageBytes - 1);
    if (span > 0x80000000ull) return list;
    uint32_t base = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (uint64_t(next_) + span > 0xFFFFF000ull) next_ = 0x10000000u;
        const uint32_t candidate = next_;
        auto after = regions_.lower_bound(candidate);
        const bool clearAfter = after == regions_.end() || after->first >= candidate + span;
        bool clearBefore = true;
        if (after != regions_.begin()) {
            auto before = std::prev(after);
            clearBefore = uint64_t(before->first) + before->second.length <= candidate;
        }
        next_ = static_cast<uint32_t>(candidate + span);
        if (clearAfter && clearBefore) {
            base = candidate;
            break;
        }
    }
    if (base == 0) return list;
    const uint32_t start = base + (pageOffset + offset) % kPageBytes;
    regions_[start] = Region{length, request, offset};
    list.reserve(length / kPageBytes + 2);
    uint32_t done = 0;
    while (done < length) {
        const uint32_t address = start + done;
        const uint32_t toPageEnd = kPageBytes - address % kPageBytes;
        const uint32_t piece = std::min(toPageEnd, length - done);
        list.push_back({address, piece});
        done += piece;
    }
    return list;
}

void Bus::Unmap(const std::vector<SgElement>& elements) {
    if (elements.empty()) return;
    std::lock_guard lock(mutex_);
    regions_.erase(elements.front().address);
}

bool Bus::Write(uint32_t address, const uint8_t* data, uint32_t bytes) {
    RequestPtr request;
    uint32_t offset = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = regions_.upper_bound(address);
        if (it == regions_.begin()) return false;
        --it;
        const uint64_t into = uint64_t(address) - it->first;
        if (into + bytes > it->second.length) return false;
        request = it->second.request;
        offset = static_cast<uint32_t>(it->second.offset + into);
    }
    bool fits = false;
    // A bus master writes memory, not a processor's cache: a block too large for the caches to
    // hold beside what the threads work on goes past them (the platform's rule), which also spares
    // reading in each line of the caller's buffer before it is written. A smaller one is copied
    // plainly, where the caller finds it in cache: stores past the caches cost more processor time
    // than the library's copy on some machines, which moves large blocks without reading the
    // destination either.
    const bool pending = request->WithOutput([&](std::span<uint8_t> out) {
        if (uint64_t(offset) + bytes > out.size()) return;
        if (platform::copyPastCachesPays(bytes)) {
            platform::copyPastCaches(out.data() + offset, data, bytes);
            platform::storesDone();
        } else {
            std::memcpy(out.data() + offset, data, bytes);
        }
        fits = true;
    });
    return pending && fits;
}

size_t Bus::Mappings() const {
    std::lock_guard lock(mutex_);
    return regions_.size();
}

// ---------------------------------------------------------------- transactions

NTSTATUS DmaTransaction::Initialize(RequestPtr request, uint32_t offset, uint32_t length, ProgramDma program) {
    if (request_) return STATUS_UNSUCCESSFUL;
    if (!request || length == 0 || uint64_t(offset) + length > request->OutputLength()) {
        return STATUS_INVALID_PARAMETER;
    }
    request_ = std::move(request);
    program_ = std::move(program);
    offset_ = offset;
    length_ = length;
    transferred_ = 0;
    current_ = 0;
    return STATUS_SUCCESS;
}

NTSTATUS DmaTransaction::ProgramNext() {
    enabler_.GetBus().Unmap(mapped_);
    mapped_.clear();
    current_ = std::min(length_ - transferred_, enabler_.MaximumLength());
    mapped_ = enabler_.GetBus().Map(request_, offset_ + transferred_, current_, 0);
    if (mapped_.empty()) return STATUS_INSUFFICIENT_RESOURCES;
    if (!program_(mapped_)) return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}

NTSTATUS DmaTransaction::Execute() {
    if (!request_) return STATUS_UNSUCCESSFUL;
    return ProgramNext();
}

bool DmaTransaction::DmaCompleted(NTSTATUS& status) {
    if (!request_) {
        status = STATUS_UNSUCCESSFUL;
        return false;
    }
    transferred_ += current_;
    current_ = 0;
    if (transferred_ >= length_) {
        status = STATUS_SUCCESS;
        return true;
    }
    status = ProgramNext();
    if (NT_SUCCESS(status)) status = STATUS_MORE_PROCESSING_REQUIRED;
    return false;
}

void DmaTransaction::DmaCompletedFinal(uint32_t bytes) {
    transferred_ = std::min(bytes, length_);
    current_ = 0;
}

void DmaTransaction::Release() {
    enabler_.GetBus().Unmap(mapped_);
    mapped_.clear();
    request_.reset();
    program_ = nullptr;
    current_ = 0;
}

}  // namespace zeph::kmdf
