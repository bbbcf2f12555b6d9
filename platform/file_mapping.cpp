/*
 * Presents a shared segment as a FileMapping. Both create and open check their arguments and then
 * go through makeMapping, which obtains the segment, hands its ownership to the mapping object and
 * sets the last error.
 */
#include "platform/file_mapping.h"

#include "platform/detail/kernel_objects_segment.h"
#include "platform/errors.h"

namespace platform {
namespace {

using detail::SharedSegment;

class FileMappingImpl final : public FileMapping {
public:
    explicit FileMappingImpl(std::unique_ptr<SharedSegment> segment) : segment_(std::move(segment)) {}
    void* data() override { return segment_->payload(); }
    size_t size() const override { return segment_->payloadSize(); }
    bool intact() const override { return segment_->backingWhole(); }

private:
    std::unique_ptr<SharedSegment> segment_;
};

std::unique_ptr<FileMapping> makeMapping(size_t size, const char* name, bool mayCreate) {
    // New segments come zero-filled from the kernel: nothing to initialise.
    const detail::SegmentRequest request{detail::ObjectType::FileMapping, size, mayCreate, nullptr};
    // Stays true for an unnamed segment, because only openNamed receives the pointer.
    bool created = true;
    std::unique_ptr<SharedSegment> segment =
        name ? SharedSegment::openNamed(name, request, &created) : SharedSegment::makeUnnamed(request);
    // Leaves before setLastError below, so a code set by the failed segment call is not
    // overwritten.
    if (!segment) return nullptr;
    auto mapping = std::make_unique<FileMappingImpl>(std::move(segment));
    // Finding an existing segment is news only to create; for open it is plain success.
    setLastError(created || !mayCreate ? kErrorSuccess : kErrorAlreadyExists);
    return mapping;
}

}  // namespace

std::unique_ptr<FileMapping> FileMapping::create(size_t size, const char* name) {
    // An empty name counts as no name here, whereas open refuses it.
    if (name && !*name) name = nullptr;
    if (size == 0) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    return makeMapping(size, name, true);
}

std::unique_ptr<FileMapping> FileMapping::open(const char* name) {
    if (!name || !*name) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    return makeMapping(0, name, false);
}

}  // namespace platform
