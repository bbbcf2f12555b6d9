#pragma once
// Bus-master DMA of the simulated kernel framework.
//
// The bus gives a request's buffer 32-bit bus addresses, page by page, for the length of a
// transfer; a device's DMA engine writes through those addresses and never sees a host pointer.
// A DMA transaction splits a request into transfers of at most the enabler's maximum length; each
// transfer is handed to the driver's program-DMA callback as a scatter-gather list.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "driver/framework/request.h"

namespace zeph::kmdf {

struct SgElement {
    uint32_t address;  // bus address
    uint32_t length;
};

class Bus {
public:
    static constexpr uint32_t kPageBytes = 4096;

    // Maps [offset, offset + length) of the request's output buffer; the elements break at
    // page boundaries of a buffer that starts `pageOffset` bytes into its first page.
    std::vector<SgElement> Map(const RequestPtr& request, uint32_t offset, uint32_t length, uint32_t pageOffset);
    void Unmap(const std::vector<SgElement>& elements);
    // A device writes `bytes` at a bus address; false when no mapping holds the whole range or
    // the request has ended.
    bool Write(uint32_t address, const uint8_t* data, uint32_t bytes);
    size_t Mappings() const;

private:
    struct Region {
        uint32_t length;
        RequestPtr request;
        uint32_t offset;  // in the request's buffer
    };
    mutable std::mutex mutex_;
    std::map<uint32_t, Region> regions_;
    uint32_t next_ = 0x10000000u;
};

class DmaEnabler {
public:
    DmaEnabler(Bus& bus, uint32_t maximumLength) : bus_(bus), maximumLength_(maximumLength) {}
    Bus& GetBus() { return bus_; }
    uint32_t MaximumLength() const { return maximumLength_; }

private:
    Bus& bus_;
    uint32_t maximumLength_;
};

class DmaTransaction {
public:
    // Programs one transfer; false when the device could not be programmed.
    using ProgramDma = std::function<bool(const std::vector<SgElement>& list)>;

    explicit DmaTransaction(DmaEnabler& enabler) : enabler_(enabler) {}
    ~DmaTransaction() { Release(); }

    NTSTATUS Initialize(RequestPtr request, uint32_t offset, uint32_t length, ProgramDma program);
    // Maps and programs the first transfer.
    NTSTATUS Execute();
    // The device finished the current transfer. True when the transaction is complete; false when
    // the next transfer was programmed (`status` is STATUS_MORE_PROCESSING_REQUIRED) or failed.
    bool DmaCompleted(NTSTATUS& status);
    // Ends the transaction early with `bytes` moved.
    void DmaCompletedFinal(uint32_t bytes);
    uint32_t BytesTransferred() const { return transferred_; }
    bool Active() const { return request_ != nullptr; }
    void Release();

private:
    NTSTATUS ProgramNext();

    DmaEnabler& enabler_;
    RequestPtr request_;
    ProgramDma program_;
    uint32_t offset_ = 0;
    uint32_t length_ = 0;
    uint32_t transferred_ = 0;
    uint32_t current_ = 0;
    std::vector<SgElement> mapped_;
};

}  // namespace zeph::kmdf
