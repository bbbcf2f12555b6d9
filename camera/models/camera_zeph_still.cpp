// Still capture: start, exposure completion, the single-image and shifted transfers, accumulation,
// stop, the time-out, and the still size, binning, trimming and accumulation settings.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "board/boards/virtual_camera.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_zeph.h"
#include "camera/models/record_region_scaling.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"

namespace {

// These are parameter numbers on the head, written through WriteCameraWord or SetCameraParam.
// kParamPreCapture is written from two sides: SetSIAPreCaptureMode sends the application's choice,
// and a capture may switch it off for a time and back on, with m_param66Flag recording that it
// did.
constexpr int32_t kParamStillSize = 61;
constexpr int32_t kParamStillBinning = 62;
constexpr int32_t kParamStillBytes = 64;
constexpr int32_t kParamPreCapture = 66;
constexpr int32_t kParamSingleType = 69;
constexpr int32_t kParamShiftType = 70;
constexpr int32_t kParamStillCCDType = 79;

constexpr tagE_INSID kInstructionExpose = 16;
constexpr tagE_INSID kInstructionStopExposure = 17;
constexpr tagE_INSID kInstructionReadImage = 18;
constexpr tagE_INSID kInstructionTransferShift = 19;
constexpr tagE_INSID kInstructionStopTransfer = 20;
// The head is told after a part that the next one may come. Single parts are answered with
// kInstructionNextSingle, the last one included; shifted parts are answered with
// kInstructionNextShift until the last, which gets kInstructionShiftDone instead.
constexpr tagE_INSID kInstructionNextSingle = 21;
constexpr tagE_INSID kInstructionNextShift = 22;
constexpr tagE_INSID kInstructionShiftDone = 23;

constexpr tagCAM_ERROR kErrorAccumulateMode = static_cast<tagCAM_ERROR>(81);
constexpr tagCAM_ERROR kErrorAccumulateTimes = static_cast<tagCAM_ERROR>(82);
constexpr tagCAM_ERROR kErrorStillBytes = static_cast<tagCAM_ERROR>(83);
constexpr tagCAM_ERROR kErrorShiftBits = static_cast<tagCAM_ERROR>(84);
constexpr tagCAM_ERROR kErrorStillSize = static_cast<tagCAM_ERROR>(85);
constexpr tagCAM_ERROR kErrorStillSizeBinning = static_cast<tagCAM_ERROR>(86);
constexpr tagCAM_ERROR kErrorStillBinning = static_cast<tagCAM_ERROR>(87);
constexpr tagCAM_ERROR kErrorStillBinningSize = static_cast<tagCAM_ERROR>(88);
constexpr tagCAM_ERROR kErrorTrimming = static_cast<tagCAM_ERROR>(89);
constexpr tagCAM_ERROR kErrorStillCCDType = static_cast<tagCAM_ERROR>(93);
constexpr tagCAM_ERROR kErrorStillTransfer = static_cast<tagCAM_ERROR>(94);
constexpr tagCAM_ERROR kErrorStillTimeout = static_cast<tagCAM_ERROR>(95);

// Number of pixels between two inclusive edges, given in either order: Extent(10, 4) is 7, and
// equal edges give 1.
int32_t Extent(int32_t a, int32_t b) { return std::abs(b - a) + 1; }

// `area` of a `width` x `height` image turned by orientation code `turn` (10 mirrored, 11 flipped,
// 12 both), where it lies in the image before the turn.
tagCAM_RECTANGLE_EX UnturnedArea(const tagCAM_RECTANGLE_EX& area, int32_t turn, int32_t width, int32_t height) {
    // Corners may come in either order, so they are sorted first. The result always has left <=
    // right and top <= bottom, even for a turn code that moves nothing.
    tagCAM_RECTANGLE_EX unturned{std::min(area.left, area.right), std::min(area.top, area.bottom),
                                 std::max(area.left, area.right), std::max(area.top, area.bottom)};
    if (turn == 10 || turn == 12) {
        // Mirroring maps column x to width - 1 - x, so the old right edge becomes the new left
        // one. In a 1360 wide image, columns 100 to 299 become 1060 to 1259, still 200 wide.
        unturned = {width - 1 - unturned.right, unturned.top, width - 1 - unturned.left, unturned.bottom};
    }
    if (turn == 11 || turn == 12) {
        unturned = {unturned.left, height - 1 - unturned.bottom, unturned.right, height - 1 - unturned.top};
    }
    return unturned;
}

}  // namespace

// ---------------------------------------------------------------- helpers

uint32_t CCameraZeph::StillDestinationBytes() const { return StillBytesFor(m_still.destWidth, m_still.destHeight); }

uint32_t CCameraZeph::StillBytesFor(int32_t width, int32_t height) const {
    // A CCD readout keeps the head's 32-bit words.
    if (m_siaCCDImageType != 0) return static_cast<uint32_t>(uint64_t(width) * height * 4);
    // Two bytes a channel take 6 bytes a pixel with no padding. One byte a channel takes 3 bytes a
    // pixel, with the row rounded up to a multiple of 4: 1362 pixels need 4086 bytes and occupy
    // 4088. The product is formed in 64 bits and narrowed on return.
    const uint64_t row = m_siaBytesPerChannel == 2 ? uint64_t(width) * 6 : (uint64_t(width) * 3 + 3) / 4 * 4;
    return static_cast<uint32_t>(row * uint64_t(height));
}

// Sets the size the copy writes to. A CCD readout of types 1 to 6 has a fixed size that ignores
// both the still size and the trimming; otherwise it is the size of the image the capture writes
// first.
void CCameraZeph::DetermineSIADestinationSizeForCopy() {
    switch (m_siaCCDImageType) {
    case 1:
    case 3: m_still.destWidth = 1434, m_still.destHeight = 1050; return;
    case 2: m_still.destWidth = 4302, m_still.destHeight = 3150; return;
    case 4: m_still.destWidth = 1434, m_still.destHeight = 525; return;
    case 5: m_still.destWidth = 1434, m_still.destHeight = 262; return;
    case 6: m_still.destWidth = 1434, m_still.destHeight = 131; return;
    default: break;
    }
    // With a pre-capture image ahead, this is that image's size. StartSIACaptureShiftImage later
    // replaces it with the still's own, when the second destination is in use.
    StillImageSize(PreCaptureImageFirst(), &m_still.destWidth, &m_still.destHeight);
}

// The answer comes from the size id rather than from m_shiftFlag, because CaptureSIA asks for the
// destination size before it renews that flag, and GetSIACaptureImageSize may ask when no capture
// has been started.
bool CCameraZeph::PreCaptureImageFirst() const {
    return m_preCaptureMode == 1 && (m_siaSizeId == 3 || m_siaSizeId == 4 || m_siaSizeId == 6 || m_siaSizeId == 7);
}

void CCameraZeph::UntrimmedImageSize(bool preCapture, int32_t* width, int32_t* height) const {
    // The head sends the pre-capture image at 1360 x 1024 whatever the still's size.
    *width = preCapture ? 1360 : m_siaWidth;
    *height = preCapture ? 1024 : m_siaHeight;
}

// The image a capture writes: the still, or the pre-capture image ahead of a shifted still; where
// trimming is set, the trimmed area of either, as the copy places it.
void CCameraZeph::StillImageSize(bool preCapture, int32_t* width, int32_t* height) const {
    UntrimmedImageSize(preCapture, width, height);
    tagCAM_RECTANGLE_EX trimmed{};
    // The two images convert the same stored region through different converter calls. When the
    // conversion fails, the untrimmed size set above stands.
    if (m_trimmingSet && (preCapture ? m_converter->ConvertTrimmingRegionForPreCaptureImage(m_trimming, &trimmed)
                                     : m_converter->ConvertTrimmingRegion(m_trimming, &trimmed, 0))) {
        *width = Extent(trimmed.left, trimmed.right);
        *height = Extent(trimmed.top, trimmed.bottom);
    }
}

// The lock belongs to the caller and is released when the caller's `lock` goes out of scope. A
// std::timed_mutex is not recursive, so helpers that run under it, such as EndStillCapture and
// StartSIACaptureShiftImage, must not take it again.
bool CCameraZeph::ExclusiveSIAStart(std::unique_lock<std::timed_mutex>& lock) {
    if (m_still.Lock(lock)) return true;
    Fail(CAM_ERROR_INTERNAL);
    return false;
}

// The callback passes its timer id on to ExecSIACaptureMmTimeOutProc, which hands it to Take and
// leaves without touching the capture when Take refuses it. Returns 0 when no timer could be
// started.
int CCameraZeph::StartStillTimer() {
    return m_still.Timeout().Start(*m_timers, m_timeoutMs.load(),
                                   [this](uint32_t timerId) { ExecSIACaptureMmTimeOutProc(timerId); });
}

void CCameraZeph::StopStillTimer() { m_still.Timeout().Stop(*m_timers); }

void CCameraZeph::StartSIACaptureProgressTime() { m_captureProgress.Start(NowMs(), 0, 1); }

void CCameraZeph::EndSIACaptureProgressTime() { m_captureProgress.End(NowMs()); }

// Sleeps on the calling thread, or returns at once when the settle time is 0. StopSIA calls it
// twice while it holds the still lock, so a long settle time also delays the handlers that wait
// for that lock.
void CCameraZeph::SIAStopWait() {
    if (m_environment.settleMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_environment.settleMs));
}

// Chooses how a part is combined with what the destination already holds. Done() counts finished
// exposures and rises after the copy, so the parts of one exposure get the same answer. A mode
// outside 0 to 2 is treated as 0, a plain copy.
void CCameraZeph::DetermineMMXOperationForSIACopy(int32_t accumulateMode, int32_t* operation, int32_t* count) const {
    static constexpr int32_t kNormal[3] = {REGION_OP_COPY, REGION_OP_ADD, REGION_OP_RUNNING_MEAN};
    // The pre-capture image comes once in an accumulated capture, so there is nothing to add it
    // to. In mode 1 it gets the accumulation count as a gain instead: with m_accumulateTimes at 8,
    // the count is 8.
    static constexpr int32_t kPreCapture[3] = {REGION_OP_COPY, REGION_OP_GAIN, REGION_OP_COPY};
    const int32_t mode = accumulateMode >= 0 && accumulateMode <= 2 ? accumulateMode : 0;
    int32_t op = CopyingPreCaptureImage() ? kPreCapture[mode] : kNormal[mode];
    int32_t n = 1;
    const int32_t accumulated = m_captureProgress.Done();
    if (op == REGION_OP_RUNNING_MEAN) {
        // The first exposure has to be copied, because the destination holds nothing of this
        // capture yet. After that the count includes the exposure being placed: with three done,
        // the fourth is averaged with a count of 4. The sum below follows the same rule for its
        // first exposure.
        if (accumulated == 0) {
            op = REGION_OP_COPY;
        } else {
            n = accumulated + 1;
        }
    } else if (op == REGION_OP_ADD && accumulated == 0) {
        op = REGION_OP_COPY;
    } else if (op == REGION_OP_GAIN) {
        n = m_accumulateTimes;
    }
    // Of the operations chosen here, just the running mean has a separate form for two bytes a
    // channel; the others keep their code for both depths.
    if (m_siaBytesPerChannel == 2 && op == REGION_OP_RUNNING_MEAN) op = REGION_OP_RUNNING_MEAN_SHIFT;
    *operation = op;
    *count = n;
}

// Places packet `m_still.transfers` (1-based) of `type` into the destination, trimmed where set.
int CCameraZeph::CopySIAImageData(int32_t type) {
    return CopySIAPacket(type, m_transferBuffer.data(), m_transferBuffer.size());
}

// Works out where the packet lies in the untrimmed image, cuts it down to the trimmed area where
// one is set, and places the rest. A 0 means that nothing usable was written or that the area was
// not filled at the last part; the read-complete handlers then end the capture.
int CCameraZeph::CopySIAPacket(int32_t type, const uint8_t* data, size_t dataBytes) {
    const CameraTransferGeometry geometry = SIAGeometry(type);
    if (!geometry.Valid() || !m_still.destination) return 0;
    const int32_t n = std::max(m_still.transfers, 1);
    // A packet is c pixels wide and b lines high, one 32-bit word a pixel. The check below makes
    // sure the given data holds that many bytes before it is read.
    const int32_t c = geometry.words * geometry.pixelFactor;
    const int32_t b = geometry.lines;
    const size_t sourceBytes = size_t(c) * size_t(b) * 4;
    if (sourceBytes > dataBytes) return 0;
    const auto* source = reinterpret_cast<const uint32_t*>(data);
    const uint32_t known = m_still.Capacity();
    // A capacity of 0 means the destination's size was not declared, and the computed image size
    // is then the bound. Otherwise the smaller of the two is the limit given to the region
    // operations.
    const size_t destinationBytes = known ? std::min<size_t>(known, StillDestinationBytes()) : StillDestinationBytes();
    if (m_siaCCDImageType != 0) {
        // q is the packet column and r the first row, counted down and then across. With 525-line
        // packets in a 1050-line image, packet 1 lands at row 0, packet 2 at row 525, and packet 3
        // at row 0 again, c pixels to the right. A packet is not split between columns.
        const int32_t q = b * (n - 1) / m_still.destHeight;
        const int32_t r = (b * (n - 1)) % m_still.destHeight;
        // The readout's words go to the destination unchanged: the calibration jigs read raw sensor
        // values from them.
        return RegionCopy32(reinterpret_cast<uint32_t*>(m_still.destination), destinationBytes, m_still.destWidth,
                            c * q, r, source, sourceBytes, c, 0, 0, c, b);
    }
    int32_t operation = REGION_OP_COPY, count = 1;
    DetermineMMXOperationForSIACopy(m_accumulateMode, &operation, &count);
    // 1 byte per channel: 32-bit pixels into 24-bit rows; 2 bytes: three 10-bit fields a word into
    // three 16-bit channels, moved up by the still shift bits.
    const auto place = [&](int32_t dstStride, int32_t dstX, int32_t dstY, int32_t srcX, int32_t srcY, int32_t width,
                           int32_t height) {
        if (m_siaBytesPerChannel == 2) {
            return RegionOperation30To48(reinterpret_cast<uint16_t*>(m_still.destination), destinationBytes, dstStride,
                                         dstX, dstY, source, sourceBytes, c, srcX, srcY, width, height, operation,
                                         m_siaShiftBits, count);
        }
        return RegionOperation32To24(m_still.destination, destinationBytes, dstStride, dstX, dstY, source, sourceBytes,
                                     c, srcX, srcY, width, height, operation, count);
    };
    // Parts follow each other down the image, then across: the untrimmed image's own height places
    // them, the pre-capture image's where its parts are in transfer.
    const bool preCapture = CopyingPreCaptureImage();
    int32_t imageWidth = 0, imageHeight = 0;
    UntrimmedImageSize(preCapture, &imageWidth, &imageHeight);
    // Packets are located in the untrimmed image. Dividing by a trimmed height would move them to
    // the wrong place: with an area of 100 rows, the second 256-line packet would land in column 2
    // instead of at row 256 of column 0.
    const int32_t H = m_trimmingSet ? imageHeight : m_still.destHeight;
    const int32_t q = b * (n - 1) / H;
    const int32_t r = (b * (n - 1)) % H;
    if (!m_trimmingSet) return place(m_still.destWidth, c * q, r, 0, 0, c, b);
    tagCAM_RECTANGLE_EX trimmed{};
    const bool converted = preCapture ? m_converter->ConvertTrimmingRegionForPreCaptureImage(m_trimming, &trimmed)
                                      : m_converter->ConvertTrimmingRegion(m_trimming, &trimmed, 0);
    if (!converted) return 0;
    // The area is where the application sees it in the turned still. When the still is turned
    // after the copy, the packets hold the picture as the head sends it: the area is taken from
    // its place there and turned with the rest.
    if (const int32_t turn = StillTurnAfterCopy(); turn != 0) {
        trimmed = UnturnedArea(trimmed, turn, imageWidth, imageHeight);
    }
    // The packet's place in the untrimmed image, with inclusive edges. The area below is its
    // overlap with the trimmed region, in the same coordinates; an edge pair in the wrong order
    // there means that they do not meet.
    const tagCAM_RECTANGLE_EX packet{c * q, r, c * q + c - 1, r + b - 1};
    const tagCAM_RECTANGLE_EX area{std::max(std::min(trimmed.left, trimmed.right), packet.left),
                                   std::max(std::min(trimmed.top, trimmed.bottom), packet.top),
                                   std::min(std::max(trimmed.left, trimmed.right), packet.right),
                                   std::min(std::max(trimmed.top, trimmed.bottom), packet.bottom)};
    // Starts the placement again at the first part of an image, so that a repeated exposure or the
    // shifted image after a pre-capture image begins at the top left. It has to come before the
    // return for parts outside the area, since the first part may be one of those.
    if (n == 1) m_still.trimColumn = m_still.trimRow = 0, m_still.trimPlaced = 0;
    const int32_t trimmedWidth = Extent(trimmed.left, trimmed.right);
    const int32_t trimmedHeight = Extent(trimmed.top, trimmed.bottom);
    // The last part fails the capture unless the parts have filled the whole area: a destination
    // left partly unwritten is no image.
    const bool last = n >= geometry.transfers;
    const auto complete = [&] { return m_still.trimPlaced == int64_t(trimmedWidth) * trimmedHeight; };
    // A part outside the area has nothing to place; the capture goes on with the next.
    if (area.right < area.left || area.bottom < area.top) return last ? int(complete()) : 1;
    const int32_t width = area.right - area.left + 1;
    const int32_t height = area.bottom - area.top + 1;
    // The position is taken before the cursor moves on. For area rows 200 to 299 and 256-line
    // packets, the first packet gives 56 rows at row 0 and the second 44 rows at row 56. The
    // column is then full, so the row returns to 0 and the column moves right by the width just
    // placed. This relies on parts arriving in order.
    const int32_t column = m_still.trimColumn, row = m_still.trimRow;
    m_still.trimRow += height;
    if (m_still.trimRow >= trimmedHeight) {
        m_still.trimRow = 0;
        m_still.trimColumn += width;
        if (m_still.trimColumn >= trimmedWidth) m_still.trimColumn = 0;
    }
    if (!place(trimmedWidth, column, row, area.left - packet.left, area.top - packet.top, width, height)) return 0;
    // Pixels are counted after the placement has succeeded, and complete() compares the total with
    // the area of the trimmed region. An area of 300 by 100 needs 30000 before the last part may
    // return 1.
    m_still.trimPlaced += int64_t(width) * height;
    return last ? int(complete()) : 1;
}

void CCameraZeph::ApplySIAToneCurve(uint8_t* data, size_t bytes, int32_t type) {
    const CameraTransferGeometry geometry = SIAGeometry(type);
    m_imageProcessor->ExecLUTProcess(data, bytes, m_siaBytesPerChannel == 2 ? 1 : 0,
                                     geometry.words * geometry.pixelFactor, geometry.lines);
}

// Resizes the packet in the transfer buffer from one transfer type's geometry to another's. The
// source is first copied to m_decodeBuffer, because the result is written back over the transfer
// buffer. The caller must go on with the returned type, whose geometry now describes the buffer.
int32_t CCameraZeph::ShrinkSIAImage(int32_t from, int32_t to) {
    const CameraTransferGeometry source = SIAGeometry(from);
    const CameraTransferGeometry target = SIAGeometry(to);
    const int32_t width = source.words * source.pixelFactor;
    const size_t bytes = size_t(width) * size_t(source.lines) * 4;
    // The work buffer grows when needed and is not made smaller, so later images of the same size
    // reuse it.
    if (m_decodeBuffer.size() < bytes) m_decodeBuffer.resize(bytes);
    std::memcpy(m_decodeBuffer.data(), m_transferBuffer.data(), bytes);
    ResizeOrient32(reinterpret_cast<uint32_t*>(m_transferBuffer.data()), m_transferBuffer.size(),
                   target.words * target.pixelFactor, target.lines,
                   reinterpret_cast<const uint32_t*>(m_decodeBuffer.data()), bytes, width, source.lines, 0);
    return to;
}

// Blanks edge lines of the image in the transfer buffer; how many depends on the type and the
// binning. Type 0 at binning 2 loses 3 lines at the top and 3 at the bottom, while type 1 at
// binning 2 is left as it is. Types outside the three tables are not changed, nor are CCD
// readouts.
void CCameraZeph::ModifySIAImageData(int32_t type) {
    if (m_siaCCDImageType != 0) return;
    const int32_t binning = std::clamp(m_siaBinning, 0, 3);
    static constexpr int32_t kTypes0[4] = {0, 1, 3, 3};
    static constexpr int32_t kTypes1[4] = {0, 1, 0, 0};
    static constexpr int32_t kTypes7[4] = {0, 1, 2, 4};
    int32_t lines = 0;
    if (type == 0 || type == 10) lines = kTypes0[binning];
    else if (type == 1 || type == 9) lines = kTypes1[binning];
    else if (type == 7 || type == 11) lines = kTypes7[binning];
    if (lines <= 0) return;
    const CameraTransferGeometry geometry = SIAGeometry(type);
    int32_t width = geometry.words * geometry.pixelFactor;
    // For these types a row in the buffer is twice as long as the geometry says, and the mask
    // needs the real row length to reach the bottom lines.
    if (type >= 8 && type <= 11) width *= 2;
    MaskTopAndBottomOfSIAImageData(m_transferBuffer.data(), width, geometry.lines, lines);
}

// The width is in 32-bit pixels. The line count is held to the height, which keeps the start of
// the bottom band inside the buffer; on a very low image the two bands may overlap, and the image
// is then blank throughout.
void CCameraZeph::MaskTopAndBottomOfSIAImageData(uint8_t* buffer, int32_t width, int32_t height, int32_t lines) {
    const size_t row = size_t(width) * 4;
    lines = std::min(lines, height);
    std::fill_n(buffer, row * lines, uint8_t{0});
    std::fill_n(buffer + row * (height - lines), row * lines, uint8_t{0});
}

// Arms a still transfer of `type` into the transfer buffer.
tagYULRESULT CCameraZeph::ArmStillTransfer(int32_t type, bool prepare) {
    const CameraTransferGeometry geometry = SIAGeometry(type);
    tagYULRESULT sum = YUL_SUCCESS;
    // The extents and the packet size are set for the first part of an image and hold for the
    // parts that follow, which pass false. Results are added up and a failure does not skip the
    // later steps, so the caller tests one sum for the whole sequence.
    if (prepare) {
        sum = static_cast<tagYULRESULT>(sum + m_board->SetActiveExtent(YUL_AXIS_HORIZONTAL, geometry.words, 0));
        sum = static_cast<tagYULRESULT>(sum + m_board->SetActiveExtent(YUL_AXIS_VERTICAL, geometry.lines, 0));
        sum = static_cast<tagYULRESULT>(sum + m_board->PrepareToScan(0, geometry.packetBytes, 1, 0, 0, 1, 0));
    }
    // The board gets its buffer before the scan starts, so that data has somewhere to go.
    // readArmed is set before StartScan, which means that a later stop or failure also calls
    // StopScan when the start itself went wrong.
    sum = static_cast<tagYULRESULT>(sum + m_board->ReadData(m_transferBuffer.data(), nullptr, 0));
    m_still.readArmed = 1;
    sum = static_cast<tagYULRESULT>(sum + m_board->StartScan(0));
    ++m_expectedCounter;
    return sum;
}

// ---------------------------------------------------------------- start

int CCameraZeph::CaptureSIA(int mode, void* buffer) {
    // Start and continue accept only mode 0, while StopSIA and the settings refuse it.
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    {
        // The inner scope gives the callback mutex back before the still lock is taken, so this
        // method does not hold the two together. The check is made at the start because the image
        // is finished later, on other threads.
        std::lock_guard lock(m_callbackMutex);
        if (!m_callback) return Fail(CAM_ERROR_NO_CALLBACK);
    }
    if (!Enabled(66)) return 0;
    if (!CheckSIANoiseReductionAndAccumulateMode() || !CheckSIAColor()) return 0;
    // This path leaves before the buffer check: a dark image alone needs no destination from the
    // application.
    if (IsCaptureDarkImageOnly()) return CaptureDarkImageOnly();
    if (!buffer) return Fail(CAM_ERROR_BAD_CALL);

    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return 0;
    if (m_board) {
        // The pointer is kept and the read-complete handlers write through it after this call has
        // returned. The application must keep the buffer alive until the capture has ended or
        // ContinueSIACapture has replaced it.
        m_still.destination = static_cast<uint8_t*>(buffer);
        DetermineSIADestinationSizeForCopy();
        const uint32_t capacity = m_still.Capacity();
        if (capacity != 0 && StillDestinationBytes() > capacity) return Fail(CAM_ERROR_REFUSED);
        m_captureProgress.ResetDone();
        // Set while this capture has pre-capture switched off on the head and still has to switch
        // it back on. A value left over from an earlier capture would cause a needless write at
        // the end.
        m_param66Flag = 0;
        // These are the two conditions that StartSIACaptureShiftImage waits for. Clearing them
        // keeps a request or completion of an earlier capture from starting this one's shifted
        // transfer too early.
        m_still.nextRequested = m_still.nextComplete = 0;
        m_still.transfers = 0;
        m_shiftFlag = IsSIAShiftImage(m_siaSizeId, m_siaCCDImageType);
        // Only choosing a shifted type marks a pre-capture image ahead; a mark left by a capture
        // stopped or timed out at its pre-capture image would misplace this one.
        m_processedShift = 0;
        // A plain still needs the single type, a shifted still the shift type, and a shifted still
        // with pre-capture needs both: the single type then carries the pre-capture image.
        const bool needSingle = !m_shiftFlag || m_preCaptureMode == 1;
        if (needSingle) {
            if (!SelectSIASingleImageTypeID(&m_singleImageType)) return Fail(kErrorStillSize);
            if (!WriteCameraWord(kParamSingleType, GetSIAImageTypeValueFW(m_singleImageType))) return 0;
        }
        if (m_shiftFlag) {
            if (!SelectSIAShiftImageTypeID(&m_shiftImageType)) return Fail(kErrorStillSize);
            if (!WriteCameraWord(kParamShiftType, GetSIAImageTypeValueFW(m_shiftImageType))) return 0;
        }
        if (!ExecSIAPatchProcessInCaptureStart()) return 0;
        // The time-out starts before the exposure, so it also covers a head that does not answer.
        // Its handler takes the still lock, which is held here, and so cannot act on a capture
        // that is half set up.
        if (!StartStillTimer()) return Fail(CAM_ERROR_TIMER);
        StartSIACaptureProgressTime();
        // Pre-capture only precedes shifted images. At a plain still size the head would send a
        // full-sensor pre-capture image the single transfer does not expect, so it is switched off
        // for this capture and switched back on when the capture ends.
        if (m_preCaptureMode == 1 && !m_shiftFlag) {
            if (!WriteCameraWord(kParamPreCapture, 0)) {
                // A failure from here on has to undo the timer and the start-up patch, because no
                // handler will end a capture that has not begun.
                StopStillTimer();
                ExecSIAPatchProcessInCaptureStop();
                return 0;
            }
            m_param66Flag = 1;
        }
        if (m_boardKind == E_VIRTUAL_SIMULATOR || m_boardKind == E_VIRTUAL_EMULATOR) {
            // The simulated head writes as soon as it exposes: the first transfer's geometry and
            // destination are in place before the exposure starts.
            const int32_t first = needSingle ? m_singleImageType : m_shiftImageType;
            const CameraTransferGeometry geometry = SIAGeometry(first);
            m_board->SetActiveExtent(YUL_AXIS_HORIZONTAL, geometry.words, 0);
            m_board->SetActiveExtent(YUL_AXIS_VERTICAL, geometry.lines, 0);
            m_board->PrepareToScan(0, geometry.packetBytes, 1, 0, 0, 1, 0);
            m_board->ReadData(m_transferBuffer.data(), nullptr, 0);
        }
        m_still.MarkStopped(false);
        m_still.readArmed = 0;
        m_state = E_CAMSTATE_STILL;
        // The sub-state is set before the instruction goes out, since the exposure-complete
        // handlers start a transfer from E_SIA_EXPOSING and drop a completion that finds the
        // capture idle.
        m_still.MoveTo(E_SIA_EXPOSING);
        const tagYULRESULT result = m_board->InstructCamera(kInstructionExpose);
        // An exposure the board refuses is undone here and told through the return value; no
        // completion report is raised for it.
        if (result != YUL_SUCCESS) {
            StopStillTimer();
            RestorePreCaptureParam();
            ExecSIAPatchProcessInCaptureStop();
            m_state = E_CAMSTATE_READY;
            m_still.MoveTo(E_SIA_IDLE);
            return FailBoard(result);
        }
    }
    m_still.readArmed = 0;
    m_still.MarkStopped(false);
    return 1;
}

// ---------------------------------------------------------------- board thread

void CCameraZeph::ExecCaptureCompleteSingle() {
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return;
    // A completion that arrives after a stop, a time-out or a failure finds another state and is
    // dropped. The part count is then set to 0 because packet positions are counted from the start
    // of each image.
    if (m_still.State() != E_SIA_EXPOSING || !m_board) return;
    m_still.transfers = 0;
    // The state goes first: the head's first part may come before the instruction returns.
    m_still.MoveTo(E_SIA_TRANS_SINGLE);
    const tagYULRESULT sum = static_cast<tagYULRESULT>(ArmStillTransfer(m_singleImageType, true) +
                                                       m_board->InstructCamera(kInstructionReadImage));
    if (sum != YUL_SUCCESS) EndStillCapture(kErrorStillTransfer, 0);
}

// The meaning of the event depends on the state. While exposing, no pre-capture image comes first
// and the transfer starts at once. While waiting to continue, the shifted image is ready and
// starts if the application has given a buffer. During the pre-capture transfer, it is merely
// noted for later.
void CCameraZeph::ExecCaptureCompleteShift() {
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return;
    if (!m_board) return;
    switch (m_still.State()) {
    case E_SIA_EXPOSING: {
        m_still.transfers = 0;
        // The state goes first: the head's first part may come before the instruction returns.
        m_still.MoveTo(E_SIA_TRANS_SHIFT);
        const tagYULRESULT sum = static_cast<tagYULRESULT>(ArmStillTransfer(m_shiftImageType, true) +
                                                           m_board->InstructCamera(kInstructionTransferShift));
        if (sum != YUL_SUCCESS) EndStillCapture(kErrorStillTransfer, 0);
        break;
    }
    case E_SIA_WAIT_CONTINUE:
        m_still.nextComplete = 1;
        StartSIACaptureShiftImage();
        break;
    case E_SIA_TRANS_SINGLE: m_still.nextComplete = 1; break;
    default: break;
    }
}

// Brings two events together: the head has the shifted image ready (nextComplete), and the
// application has supplied a destination (nextRequested). They may come in either order, and
// whichever is second starts the transfer. A 0 may just mean that the other is still awaited. The
// still lock is taken before ShiftLock.
int CCameraZeph::StartSIACaptureShiftImage() {
    std::lock_guard shift(m_still.ShiftLock());
    if (!m_still.nextRequested || !m_still.nextComplete) return 0;
    // The destination size was that of the pre-capture image until now. It is renewed, the
    // pre-capture mark is cleared and the part count restarted before the state lets shifted parts
    // in, because the copy depends on these values.
    StillImageSize(false, &m_still.destWidth, &m_still.destHeight);
    m_processedShift = 0;
    m_still.transfers = 0;
    // The state goes first: the head's first part may come before the instruction returns.
    m_still.MoveTo(E_SIA_TRANS_SHIFT);
    const tagYULRESULT sum = static_cast<tagYULRESULT>(ArmStillTransfer(m_shiftImageType, true) +
                                                       m_board->InstructCamera(kInstructionTransferShift));
    m_still.nextRequested = m_still.nextComplete = 0;
    if (sum != YUL_SUCCESS) {
        EndStillCapture(kErrorStillTransfer, 0);
        return 0;
    }
    return 1;
}

// The state is read here without the still lock, so it can change before the handler runs. That is
// why both handlers test it again once they hold the lock.
void CCameraZeph::ExecSIAReadDataComplete() {
    switch (m_still.State()) {
    case E_SIA_TRANS_SINGLE: ExecSIASingleReadDataComplete(); break;
    case E_SIA_TRANS_SHIFT: ExecSIAShiftReadDataComplete(); break;
    default: break;
    }
}

void CCameraZeph::ExecSIASingleReadDataComplete() {
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return;
    if (m_still.State() != E_SIA_TRANS_SINGLE || !m_board) return;
    // The count becomes the 1-based number of the part that has just arrived, which is how
    // CopySIAPacket finds its place.
    ++m_still.transfers;
    const int32_t type = m_singleImageType;
    const CameraTransferGeometry geometry = SIAGeometry(type);
    if (m_still.transfers < geometry.transfers) {
        m_still.readArmed = 0;
        // The order matters because the parts share one transfer buffer: the scan is stopped, the
        // data is copied out, and only then is the buffer armed for the next part. Asking the head
        // for that part comes last, when the board is ready for it.
        tagYULRESULT sum = m_board->StopScan(0);
        const int copied = CopySIAImageData(type);
        sum = static_cast<tagYULRESULT>(sum + ArmStillTransfer(type, false));
        sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextSingle));
        // A failed part ends the capture at once, whatever the time-out.
        if (sum != YUL_SUCCESS || !copied) EndStillCapture(kErrorStillTransfer, 0);
        return;
    }
    m_still.readArmed = 0;
    tagYULRESULT sum = m_board->StopScan(0);
    sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextSingle));
    // This was the pre-capture image. The state moves to E_SIA_WAIT_CONTINUE before the report
    // goes out, since ContinueSIACapture refuses other states. A parameter of 1 marks the report
    // as the pre-capture image's; the reports from EndStillCapture here carry 0. The timer and the
    // camera state stay as they are, because the capture goes on.
    if (m_preCaptureMode == 1 && m_shiftFlag) {
        const int copied = CopySIAImageData(type);
        if (sum != YUL_SUCCESS || !copied) {
            EndStillCapture(kErrorStillTransfer, 0);
            return;
        }
        m_still.MoveTo(E_SIA_WAIT_CONTINUE);
        FinishSIAImage(type);
        RaiseReport(CAM_CB_SIA_CAPTURE_COMPLETE, 1, CAM_ERROR_NONE);
        return;
    }
    int32_t copiedType = type;
    if (m_siaCCDImageType == 0) {
        // Resizing may change the type, and with it the packet's geometry, so the steps after it
        // use copiedType. These steps work on the transfer buffer and must come before the copy; a
        // CCD readout skips them to keep its raw values.
        copiedType = ResizeSIAImage(type);
        ToneSIAImageData(copiedType);
        ModifySIAImageData(copiedType);
    }
    const int copied = CopySIAImageData(copiedType);
    // The exposure is counted after its copy because the copy picks its operation from the count.
    // Counted earlier, the first exposure would be added to a destination that holds no image yet.
    const int32_t accumulated = m_captureProgress.AddDone();
    if (sum != YUL_SUCCESS || !copied) {
        EndStillCapture(kErrorStillTransfer, 0);
        return;
    }
    // With 4 exposures asked for, the first gives 1 < 4 and exposes again, and the fourth gives 4
    // and ends the capture. The state returns to E_SIA_EXPOSING before the instruction, so the
    // next completion is accepted.
    if (m_accumulateMode != 0 && m_siaCCDImageType == 0 && accumulated < m_accumulateTimes) {
        CorrectSIACaptureCompleteTime(accumulated);
        m_still.MoveTo(E_SIA_EXPOSING);
        if (m_board->InstructCamera(kInstructionExpose) != YUL_SUCCESS) EndStillCapture(kErrorStillTransfer, 0);
        return;
    }
    EndStillCapture(CAM_ERROR_NONE, 0);
}

void CCameraZeph::ExecSIAShiftReadDataComplete() {
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return;
    if (m_still.State() != E_SIA_TRANS_SHIFT || !m_board) return;
    ++m_still.transfers;
    m_still.readArmed = 0;
    const int32_t type = m_shiftImageType;
    const CameraTransferGeometry geometry = SIAGeometry(type);
    if (m_still.transfers < geometry.transfers) {
        tagYULRESULT sum = m_board->StopScan(0);
        const int copied = CopySIAImageData(type);
        sum = static_cast<tagYULRESULT>(sum + ArmStillTransfer(type, false));
        sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextShift));
        if (sum != YUL_SUCCESS || !copied) EndStillCapture(kErrorStillTransfer, 0);
        return;
    }
    tagYULRESULT sum = m_board->StopScan(0);
    sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionShiftDone));
    const int copied = CopySIAImageData(type);
    if (sum != YUL_SUCCESS || !copied) {
        EndStillCapture(kErrorStillTransfer, 0);
        return;
    }
    // The state stays E_SIA_TRANS_SHIFT after the last part. meExecSIAAllShiftedImageComplete,
    // which counts the exposure and decides whether another follows, does nothing in any other
    // state.
    SendEvent(3, 0, nullptr);
}

// ---------------------------------------------------------------- task thread

int32_t CCameraZeph::meExecSIAAllShiftedImageComplete() {
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return YULN_STAY;
    // A stop or time-out may have come between the last part and this call. The capture is idle
    // then, and must be neither counted nor ended a second time.
    if (m_still.State() != E_SIA_TRANS_SHIFT) return YULN_STAY;
    const int32_t accumulated = m_captureProgress.AddDone();
    if (m_accumulateMode != 0 && m_siaCCDImageType == 0 && accumulated < m_accumulateTimes) {
        // The pre-capture image is wanted ahead of the first exposure alone, so it is switched off
        // on the head for the repeats. The flag is set after a successful write, which keeps the
        // third and later exposures from writing again and tells the end of the capture to restore
        // the setting.
        if (m_preCaptureMode == 1 && !m_param66Flag) {
            const uint16_t off = 0;
            if (m_board->SetCameraParam(kParamPreCapture, &off, 2) == YUL_SUCCESS) m_param66Flag = 1;
        }
        CorrectSIACaptureCompleteTime(accumulated);
        m_still.MoveTo(E_SIA_EXPOSING);
        if (m_board->InstructCamera(kInstructionExpose) != YUL_SUCCESS) EndStillCapture(kErrorStillTransfer, 0);
        return YULN_STAY;
    }
    tagCAM_ERROR error = CAM_ERROR_NONE;
    if (m_param66Flag) {
        const uint16_t on = 1;
        // A failed restore makes the whole capture an error. The flag is cleared either way, so
        // that EndStillCapture does not try the write again.
        if (m_board->SetCameraParam(kParamPreCapture, &on, 2) != YUL_SUCCESS) error = kErrorStillTransfer;
        m_param66Flag = 0;
    }
    EndStillCapture(error, 0);
    return YULN_STAY;
}

// Switches the head's pre-capture back on after a capture that switched it off; 0 when the write
// failed.
int CCameraZeph::RestorePreCaptureParam() {
    // With nothing to restore this counts as success. The flag goes down before the write, so a
    // failing write is not repeated. Writing 1 is right because the flag is raised only while
    // m_preCaptureMode is 1.
    if (!m_param66Flag || !m_board) return 1;
    m_param66Flag = 0;
    const uint16_t on = 1;
    return m_board->SetCameraParam(kParamPreCapture, &on, 2) == YUL_SUCCESS;
}

// Ends the capture with report 3: the camera is ready again whatever the error.
void CCameraZeph::EndStillCapture(tagCAM_ERROR error, uint32_t param) {
    // The caller holds the still lock. The scan is stopped before the head is told to stop, and
    // the sub-state must still be the old one at that point, because it decides between the two
    // stop instructions.
    if (m_still.readArmed && m_board) {
        m_board->StopScan(0);
        m_still.readArmed = 0;
    }
    // A capture ended by a failure also ends on the head, which would otherwise wait for the
    // acknowledgement of a part the camera no longer reads.
    if (error != CAM_ERROR_NONE && m_board) {
        m_board->InstructCamera(m_still.State() == E_SIA_EXPOSING ? kInstructionStopExposure
                                                                  : kInstructionStopTransfer);
    }
    // A good image becomes an error if pre-capture could not be switched back on, but an error
    // that is already there is kept, since it names the first cause.
    if (!RestorePreCaptureParam() && error == CAM_ERROR_NONE) error = kErrorStillTransfer;
    ExecSIAPatchProcessInCaptureStop();
    StopStillTimer();
    EndSIACaptureProgressTime();
    // The camera is ready and the sub-state idle before the report is raised, so whoever receives
    // it finds the capture over. The finishing steps and the plug-in call run on success alone,
    // and also before the report.
    m_state = E_CAMSTATE_READY;
    m_still.MoveTo(E_SIA_IDLE);
    if (error == CAM_ERROR_NONE) {
        FinishSIAImage(m_singleImageType);
        PluginStillCall();
    } else {
        Fail(error);
    }
    RaiseReport(CAM_CB_SIA_CAPTURE_COMPLETE, param, error);
}

// Stops at the first step that fails and leaves the rest undone. The callers here ignore the
// result, so a failure in this clean-up does not keep the camera from returning to ready.
int CCameraZeph::ExecSIAPatchProcessInCaptureStop() {
    if (!ChangeIPLUTMode(0, 0)) return 0;
    if (m_expAdjustmentState == 2 && !ChangeEXPAdjustmentState(2)) return 0;
    if (!m_blackBalancer->CorrectCurrentRGBOffset(1, 0)) return FailPart(m_blackBalancer.get());
    return 1;
}

// ---------------------------------------------------------------- continue and stop

int CCameraZeph::ContinueSIACapture(int mode, void* buffer) {
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return 0;
    if (!Enabled(68)) return 0;
    if (m_still.State() != E_SIA_WAIT_CONTINUE) return Fail(CAM_ERROR_NOT_ENABLED);
    if (!m_board) return 1;
    if (!buffer) return Fail(CAM_ERROR_BAD_CALL);
    // The shifted image is the still's own size, trimmed where set: a destination declared smaller
    // is refused and the image stays waiting for a larger one.
    int32_t width = 0, height = 0;
    StillImageSize(false, &width, &height);
    const uint32_t capacity = m_still.Capacity();
    if (capacity != 0 && StillBytesFor(width, height) > capacity) return Fail(CAM_ERROR_REFUSED);
    // From here on the copy writes to the second buffer; the pre-capture image stays in the one
    // given to CaptureSIA.
    m_still.destination = static_cast<uint8_t*>(buffer);
    {
        // The inner scope releases ShiftLock first, because StartSIACaptureShiftImage takes it
        // itself.
        std::lock_guard shift(m_still.ShiftLock());
        m_still.nextRequested = 1;
    }
    // The result is not passed on. A 0 may mean that the head has not finished yet, in which case
    // ExecCaptureCompleteShift starts the transfer later; a transfer that fails is told by the
    // completion report.
    StartSIACaptureShiftImage();
    return 1;
}

int CCameraZeph::StopSIA(int mode) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // A stuck handler holds the lock: the stop fails after its bound instead of waiting for ever.
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return 0;
    if (!Enabled(67)) return 0;
    if (IsCaptureDarkImageOnly()) return StopDarkImageOnly();
    int result = 1;
    if (m_board) {
        if (m_still.readArmed) {
            m_board->StopScan(0);
            m_still.readArmed = 0;
        }
        SIAStopWait();
        const tagE_CAMSTATE_SIA sub = m_still.State();
        // The state picks the instruction: an exposure in progress is broken off, while anything
        // later stops the transfer. It must therefore be read before the move to idle below.
        m_board->InstructCamera(sub == E_SIA_EXPOSING ? kInstructionStopExposure : kInstructionStopTransfer);
        SIAStopWait();
        if (m_param66Flag) {
            const uint16_t on = 1;
            const tagYULRESULT write = m_board->SetCameraParam(kParamPreCapture, &on, 2);
            m_param66Flag = 0;
            // The exposure has stopped either way: the camera returns to ready and says what failed.
            if (write != YUL_SUCCESS) result = FailBoard(write);
        }
        ExecSIAPatchProcessInCaptureStop();
        StopStillTimer();
        EndSIACaptureProgressTime();
    }
    m_still.MarkStopped(true);
    m_state = E_CAMSTATE_READY;
    m_still.MoveTo(E_SIA_IDLE);
    // The lock is released before the last wait, so that handlers held up by this stop can run,
    // find the capture idle and leave. No completion report is raised here; the caller learns the
    // outcome from the return value.
    lock.unlock();
    SIAStopWait();
    return result;
}

// ---------------------------------------------------------------- time-out (timer thread)

void CCameraZeph::ExecSIACaptureMmTimeOutProc(uint32_t timerId) {
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return;
    // The capture may have ended while this thread waited for the lock. The id check and the idle
    // check below keep a late timer from ending it a second time or disturbing the next one.
    if (!m_still.Timeout().Take(timerId)) return;
    const tagE_CAMSTATE_SIA sub = m_still.State();
    if (sub == E_SIA_IDLE) return;
    if (m_board) {
        if (m_still.readArmed) {
            m_board->StopScan(0);
            m_still.readArmed = 0;
        }
        m_board->InstructCamera(sub == E_SIA_EXPOSING ? kInstructionStopExposure : kInstructionStopTransfer);
        RestorePreCaptureParam();
    }
    // The parameter says which image was lost: 1 for the pre-capture image while it was in
    // transfer, otherwise 0. A time-out while waiting for ContinueSIACapture gives 0, because the
    // pre-capture image has been reported by then and the shifted one is missing.
    const uint32_t param = sub == E_SIA_TRANS_SINGLE && m_preCaptureMode == 1 && m_shiftFlag ? 1 : 0;
    ExecSIAPatchProcessInCaptureStop();
    EndSIACaptureProgressTime();
    m_state = E_CAMSTATE_READY;
    m_still.MoveTo(E_SIA_IDLE);
    Fail(kErrorStillTimeout);
    RaiseReport(CAM_CB_SIA_CAPTURE_COMPLETE, param, kErrorStillTimeout);
}

// ---------------------------------------------------------------- settings

int CCameraZeph::SetSIAImageSize(int mode, int32_t width, int32_t height) {
    if (!Enabled(59)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    return ApplySIAImageSize(m_siaBinning, width, height);
}

// The still size at a binning: checked against the model's tables, its transfer size sent to the
// head, then stored. The binning is the caller's, so a binning change is checked before it is kept.
int CCameraZeph::ApplySIAImageSize(int32_t binning, int32_t width, int32_t height) {
    if (!CheckSIAImageSize(width, height)) return Fail(kErrorStillSize);
    const int32_t sizeId = GetSIAImageSizeID(width, height);
    int32_t transferWidth = 0, transferHeight = 0;
    // Not every size goes with every binning, and the head may have to send a different size from
    // the one asked for. The transfer size found here goes to the head, while the members below
    // keep the requested size, which the untrimmed image is measured by.
    if (!GetSIABinningSizeEnable(binning, sizeId) ||
        !GetSIAImageSizeAcceptable(binning, sizeId, &transferWidth, &transferHeight)) {
        return Fail(kErrorStillSizeBinning);
    }
    if (!WriteCameraWord(kParamStillSize, GetSIAImageSizeValueFW(GetSIAImageSizeID(transferWidth, transferHeight)))) return 0;
    // Nothing is stored until the head has accepted the write, so a refused size leaves the old
    // width, height and id together. The converter follows the same id, because it turns trimming
    // regions into still coordinates.
    m_siaWidth = width;
    m_siaHeight = height;
    m_siaSizeId = sizeId;
    m_converter->SetSIAImageSize(sizeId);
    return 1;
}

int CCameraZeph::GetSIAImageSize(int mode, int32_t* width, int32_t* height) {
    if (!Enabled(60)) return 0;
    if (mode == 0 || !width || !height) return Fail(CAM_ERROR_BAD_CALL);
    *width = m_siaWidth;
    *height = m_siaHeight;
    return 1;
}

int CCameraZeph::SetSIABinningMode(int mode, tagCAM_SIA_BINNING_MODE binning) {
    if (!Enabled(61)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (IsOutsideSIABinningModeParam(binning)) return Fail(kErrorStillBinning);
    if (!GetSIABinningSizeEnable(binning, m_siaSizeId)) return Fail(kErrorStillBinningSize);
    // The current size is applied again at the new binning, since the head's transfer size depends
    // on both. m_siaBinning is stored after both writes, so a failed change leaves the old binning
    // in use for later size changes.
    if (!ApplySIAImageSize(binning, m_siaWidth, m_siaHeight)) return Fail(kErrorStillBinningSize);
    if (!WriteCameraWord(kParamStillBinning, static_cast<uint16_t>(binning))) return 0;
    m_siaBinning = binning;
    m_blackBalancer->SetSIABinningMode(binning);
    return 1;
}

int CCameraZeph::GetSIABinningMode(int mode, tagCAM_SIA_BINNING_MODE* binning) {
    if (!Enabled(62)) return 0;
    if (mode == 0 || !binning) return Fail(CAM_ERROR_BAD_CALL);
    *binning = static_cast<tagCAM_SIA_BINNING_MODE>(m_siaBinning);
    return 1;
}

int CCameraZeph::SetSIATrimmingRegion(int mode, const tagCAM_RECTANGLE_EX* region) {
    if (!Enabled(63)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // A null region is the way to switch trimming off. It succeeds, and the stored region stays
    // but is no longer used by the copy.
    if (!region) {
        m_trimmingSet = 0;
        return 1;
    }
    tagCAM_RECTANGLE_EX converted{};
    // The converted area serves for the check alone. Its edges are inclusive, so at a still width
    // of 1360 the last accepted column is 1359.
    if (!m_converter->ConvertTrimmingRegion(*region, &converted, 0)) return Fail(kErrorTrimming);
    // The trimmed area must lie inside the still image, not only have a size that fits.
    if (std::min(converted.left, converted.right) < 0 || std::min(converted.top, converted.bottom) < 0 ||
        std::max(converted.left, converted.right) >= m_siaWidth ||
        std::max(converted.top, converted.bottom) >= m_siaHeight) {
        return Fail(kErrorTrimming);
    }
    // The region is stored as the application gave it, in live view coordinates, and converted
    // again whenever it is used. MemoryLVCondition runs wherever the region is stored, so that the
    // region and the live view it belongs to stay paired.
    m_trimming = *region;
    m_trimmingSet = 1;
    MemoryLVCondition();
    return 1;
}

// The stored region in the live view the application sees now; while a recording runs, the
// region of its start in the live view of that moment.
int CCameraZeph::GetSIATrimmingRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    if (!Enabled(64)) return 0;
    if (mode == 0 || !region) return Fail(CAM_ERROR_BAD_CALL);
    tagCAM_RECTANGLE_EX converted{};
    // During a recording the answer comes from the recording's own origin, converted and then
    // scaled to the live view size of its start. If a conversion fails, in this branch or below,
    // the region is returned unconverted and the call still succeeds.
    if (RecordingGeometry()) {
        const CRecordingMachine::Origin origin = m_recording.GetOrigin();
        *region = origin.trimming;
        if (m_converter->ConvertRegionInCurrentLVCondition(origin.condition, origin.trimming, &converted)) {
            *region = ScaleRecordRegion(converted, m_lvWidth, origin.condition.width, origin.condition.height);
        }
        return 1;
    }
    *region = m_trimming;
    if (m_converter->ConvertRegionInCurrentLVCondition(m_lvCondition, m_trimming, &converted)) *region = converted;
    return 1;
}

// After the live size, zoom or orientation changed: the trimming keeps its place on the sensor,
// so the stored region moves from the live view it was given in to the current one.
int CCameraZeph::RenewSIATrimmingRegion() {
    if (m_trimmingSet) {
        tagCAM_RECTANGLE_EX converted{};
        // A failure leaves both the region and its live view condition as they were, so they still
        // match. MemoryLVCondition comes after the conversion, which needs the old condition as
        // its starting point.
        if (!m_converter->ConvertRegionInCurrentLVCondition(m_lvCondition, m_trimming, &converted)) {
            return Fail(kErrorTrimming);
        }
        m_trimming = converted;
    }
    RenewRecordTrimmingRegions();
    m_recording.MarkTrimmingChanged();
    MemoryLVCondition();
    return 1;
}

// Percent done, exposures done and the capture's exposures, from the progress clock the model
// started with its estimate of the capture's duration.
int CCameraZeph::GetSIACaptureProgress(int mode, int32_t* percent, int32_t* done, int32_t* total) {
    if (!Enabled(func_row::GetSIACaptureProgress)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    const tagCAM_ERROR error =
        m_captureProgress.Answer(NowMs(), m_state.load() == E_CAMSTATE_STILL, percent, done, total);
    return error == CAM_ERROR_NONE ? 1 : Fail(error);
}

int CCameraZeph::GetSIACaptureImageSize(int mode, int32_t* width, int32_t* height, int32_t* preWidth,
                                        int32_t* preHeight) {
    if (!Enabled(65)) return 0;
    if (mode == 0 || !width || !height || !preWidth || !preHeight) return Fail(CAM_ERROR_BAD_CALL);
    if (m_siaCCDImageType != 0) {
        // DetermineSIADestinationSizeForCopy writes its answer into m_still, which also holds the
        // size a capture copies to. The values are saved and put back, so the question leaves no
        // trace. A CCD readout has one image, hence the same answer for both sizes.
        const int32_t savedWidth = m_still.destWidth, savedHeight = m_still.destHeight;
        DetermineSIADestinationSizeForCopy();
        *width = *preWidth = m_still.destWidth;
        *height = *preHeight = m_still.destHeight;
        m_still.destWidth = savedWidth;
        m_still.destHeight = savedHeight;
        return 1;
    }
    // The still, and the image the capture writes first (the pre-capture image where one comes
    // ahead, else the still), each trimmed where set: the sizes the copy writes.
    StillImageSize(false, width, height);
    StillImageSize(PreCaptureImageFirst(), preWidth, preHeight);
    return 1;
}

int CCameraZeph::SetSIAAccumulateMode(int mode, tagCAM_SIA_ACCUMULATE_MODE value) {
    if (!Enabled(51)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // The accepted range matches the three-entry tables that DetermineMMXOperationForSIACopy
    // indexes with this value: 0 copies, 1 adds up and 2 averages.
    if (value < 0 || value > 2) return Fail(kErrorAccumulateMode);
    m_accumulateMode = value;
    return 1;
}

int CCameraZeph::GetSIAAccumulateMode(int mode, tagCAM_SIA_ACCUMULATE_MODE* value) {
    if (!Enabled(52)) return 0;
    if (mode == 0 || !value) return Fail(CAM_ERROR_BAD_CALL);
    *value = static_cast<tagCAM_SIA_ACCUMULATE_MODE>(m_accumulateMode);
    return 1;
}

int CCameraZeph::SetSIAAccumulateTimes(int mode, int32_t times) {
    if (!Enabled(53)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (times < 1 || times > 64) return Fail(kErrorAccumulateTimes);
    m_accumulateTimes = times;
    return 1;
}

int CCameraZeph::GetSIAAccumulateTimes(int mode, int32_t* times) {
    if (!Enabled(54)) return 0;
    if (mode == 0 || !times) return Fail(CAM_ERROR_BAD_CALL);
    *times = m_accumulateTimes;
    return 1;
}

int CCameraZeph::SetSIABytesAChannel(int mode, int32_t bytes) {
    if (!Enabled(55)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (bytes != 1 && bytes != 2) return Fail(kErrorStillBytes);
    // The head holds the depth as bytes minus 1, so 1 byte is sent as 0 and 2 bytes as 1.
    // GetSIABytesAChannel adds the 1 again. The look-up table is switched after the head has taken
    // the new depth.
    if (!WriteCameraWord(kParamStillBytes, bytes == 2 ? 1 : 0)) return 0;
    m_siaBytesPerChannel = bytes;
    m_blackBalancer->SelectLUT(bytes);
    return 1;
}

int CCameraZeph::GetSIABytesAChannel(int mode, int32_t* bytes) {
    if (!Enabled(56)) return 0;
    if (mode == 0 || !bytes) return Fail(CAM_ERROR_BAD_CALL);
    int32_t code = 0;
    if (!ReadCameraChoice(kParamStillBytes, 1, m_siaBytesPerChannel - 1, &code)) return 0;
    *bytes = code + 1;
    return 1;
}

int CCameraZeph::SetSIAShiftBitsFor16(int mode, int32_t bits) {
    if (!Enabled(57)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (bits < -15 || bits > 15) return Fail(kErrorShiftBits);
    // Kept on the camera side and not sent to the head. The copy uses it for two bytes a channel
    // alone, so it has no effect on 24-bit stills.
    m_siaShiftBits = bits;
    return 1;
}

int CCameraZeph::GetSIAShiftBitsFor16(int mode, int32_t* bits) {
    if (!Enabled(58)) return 0;
    if (mode == 0 || !bits) return Fail(CAM_ERROR_BAD_CALL);
    *bits = m_siaShiftBits;
    return 1;
}

int CCameraZeph::SetSIACCDImageType(int mode, tagCAM_SIA_CCD_IMAGE_TYPE type) {
    if (!Enabled(70)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (IsOutsideSIACCDImageImageTypeParam(type)) return Fail(kErrorStillCCDType);
    // The type is stored once the head has accepted it. From then on a value other than 0 changes
    // the destination size, makes the copy raw, and turns off tone, masking and accumulation.
    if (!WriteCameraWord(kParamStillCCDType, GetSIACCDImageTypeValueFW(type))) return 0;
    m_siaCCDImageType = type;
    return 1;
}

int CCameraZeph::GetSIACCDImageType(int mode, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
    if (!Enabled(71)) return 0;
    if (mode == 0 || !type) return Fail(CAM_ERROR_BAD_CALL);
    *type = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(m_siaCCDImageType);
    return 1;
}

int CCameraZeph::SetSIAPreCaptureMode(int mode, tagCAM_SIA_PRECAPTUREMODE preCapture) {
    if (!Enabled(49)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (IsOutsideSIAPreCaptureModeParam(preCapture)) return Fail(static_cast<tagCAM_ERROR>(80));
    if (!WriteCameraWord(kParamPreCapture, static_cast<uint16_t>(preCapture))) return 0;
    // This keeps the application's choice even while a capture has pre-capture switched off on the
    // head, which is how the end of the capture knows that it has to go back on.
    m_preCaptureMode = preCapture;
    return 1;
}

int CCameraZeph::GetSIAPreCaptureMode(int mode, tagCAM_SIA_PRECAPTUREMODE* preCapture) {
    if (!Enabled(50)) return 0;
    if (mode == 0 || !preCapture) return Fail(CAM_ERROR_BAD_CALL);
    *preCapture = static_cast<tagCAM_SIA_PRECAPTUREMODE>(m_preCaptureMode);
    return 1;
}
